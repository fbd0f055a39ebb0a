/*
 * Builds receipt lines from local rows or from the server's payload; there is no way back to a row
 * here, and the columns are declared with readColumn. The server side fills amounts, texts and
 * copied names, after which fromJson adds the local ids of class, fee and pupil.
 */
#include "models/school_payment_line.h"

#include "core/record_declaration.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
using L = SchoolPaymentLine;

// The pupil's names as the server sends them apart, the missing or empty ones left out.
QString pupilName(const Json& payload) {
    // Collecting the parts before joining avoids stray spaces: with "A" as student_nom, no
    // student_postnom and "C" as student_prenom the result is "A C". With no usable part it is an
    // empty text.
    QStringList parts;
    for (const char* key : {"student_nom", "student_postnom", "student_prenom"}) {
        const Json* v = lookup(payload, key);
        // lookup gives a null pointer for a key it cannot supply, so this test must come before
        // the dereference below.
        if (!v) continue;
        const QString part = textFormOf(*v);
        if (!part.isEmpty()) parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

// The payload's classe_nom, fee_nom and caissier_nom go into columns ending in _cache. id has no
// server source, and no column keeps the server's id of the line.
const RecordDeclaration<L>& declaration() {
    static const RecordDeclaration<L> declared{
        readColumn("id", &L::id, asIs).role(Role::LocalId),
        readColumn("numero_recu", &L::numeroRecu, withDefault("")).server(),
        readColumn("student_id", &L::studentId, asIs),
        readColumn("student_nom_cache", &L::studentNomCache, withDefault("")).serverFrom(pupilName),
        readColumn("classe_id", &L::classeId, asIs),
        readColumn("classe_nom_cache", &L::classeNomCache, asIs).server("classe_nom", asIs),
        readColumn("fee_id", &L::feeId, asIs),
        readColumn("fee_nom_cache", &L::feeNomCache, asIs).server("fee_nom", asIs),
        readColumn("montant", &L::montant, numberToReal).server(numberOrNumericTextToReal),
        readColumn("devise", &L::devise, withDefault("CDF")).server(),
        readColumn("mode_paiement", &L::modePaiement, withDefault("cash")).server(),
        readColumn("date_paiement", &L::datePaiement, withDefault("")).server(),
        readColumn("caissier_nom_cache", &L::caissierNomCache, asIs).server("caissier_nom", asIs),
        readColumn("statut", &L::statut, withDefault("actif")).server(),
        readColumn("company_id", &L::companyId, asIs).server(intOrNumericText).role(Role::Scope),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<SchoolPaymentLine>& SchoolPaymentLine::declared() { return declaration(); }

SchoolPaymentLine SchoolPaymentLine::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<SchoolPaymentLine>& SchoolPaymentLine::rowTable() { return declaration().row(); }

SchoolPaymentLine SchoolPaymentLine::fromJson(const Json& json, std::optional<int64_t> classeId,
                                              std::optional<int64_t> feeId, std::optional<int64_t> studentId) {
    SchoolPaymentLine l = declaration().server().read(json);
    // These ids share one type and come in the order class, fee, pupil, which differs from the
    // order of the struct's fields; a swapped pair would compile unnoticed.
    l.classeId = classeId;
    l.feeId = feeId;
    l.studentId = studentId;
    return l;
}

} // namespace kesoru
