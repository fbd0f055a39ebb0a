#include "models/school_payment_line.h"

#include "core/fields.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
using L = SchoolPaymentLine;

const FieldTable<L>& rowFields() {
    static const FieldTable<L> table{
        readOnly("id", &L::id, asIs),
        readOnly("numero_recu", &L::numeroRecu, withDefault("")),
        readOnly("student_id", &L::studentId, asIs),
        readOnly("student_nom_cache", &L::studentNomCache, withDefault("")),
        readOnly("classe_id", &L::classeId, asIs),
        readOnly("classe_nom_cache", &L::classeNomCache, asIs),
        readOnly("fee_id", &L::feeId, asIs),
        readOnly("fee_nom_cache", &L::feeNomCache, asIs),
        readOnly("montant", &L::montant, numberToReal),
        readOnly("devise", &L::devise, withDefault("CDF")),
        readOnly("mode_paiement", &L::modePaiement, withDefault("cash")),
        readOnly("date_paiement", &L::datePaiement, withDefault("")),
        readOnly("caissier_nom_cache", &L::caissierNomCache, asIs),
        readOnly("statut", &L::statut, withDefault("actif")),
        readOnly("company_id", &L::companyId, asIs),
    };
    return table;
}

// The pupil's names as the server sends them apart, the missing or empty ones left out.
QString pupilName(const Json& payload) {
    QStringList parts;
    for (const char* key : {"student_nom", "student_postnom", "student_prenom"}) {
        const Json* v = lookup(payload, key);
        if (!v) continue;
        const QString part = textFormOf(*v);
        if (!part.isEmpty()) parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

const FieldTable<L>& serverFields() {
    static const FieldTable<L> table{
        readOnly("numero_recu", &L::numeroRecu, withDefault("")),
        {"student_nom_cache", [](L& l, const Json& payload) { l.studentNomCache = pupilName(payload); }, {}},
        readOnly("classe_nom", &L::classeNomCache, asIs),
        readOnly("fee_nom", &L::feeNomCache, asIs),
        readOnly("montant", &L::montant, numberOrNumericTextToReal),
        readOnly("devise", &L::devise, withDefault("CDF")),
        readOnly("mode_paiement", &L::modePaiement, withDefault("cash")),
        readOnly("date_paiement", &L::datePaiement, withDefault("")),
        readOnly("caissier_nom", &L::caissierNomCache, asIs),
        readOnly("statut", &L::statut, withDefault("actif")),
        readOnly("company_id", &L::companyId, intOrNumericText),
    };
    return table;
}
} // namespace

SchoolPaymentLine SchoolPaymentLine::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<SchoolPaymentLine>& SchoolPaymentLine::rowTable() { return rowFields(); }

SchoolPaymentLine SchoolPaymentLine::fromJson(const Json& json, std::optional<int64_t> classeId,
                                              std::optional<int64_t> feeId, std::optional<int64_t> studentId) {
    SchoolPaymentLine l = serverFields().read(json);
    l.classeId = classeId;
    l.feeId = feeId;
    l.studentId = studentId;
    return l;
}

} // namespace kesoru
