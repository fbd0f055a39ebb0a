/*
 * Converts a patient invoice between the local row, the server's JSON and the struct, and works
 * out its displayed number and its payment state. The conversions share one column declaration,
 * with the local patient id added by the caller on the server side. The payment state is a
 * separate calculation: no conversion here calls statutPour(), so a caller that changes the paid
 * amount has to store the new state itself.
 */
#include "models/facture_patient.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = FacturePatient;

const RecordDeclaration<R>& declaration() {
    // montant_total, montant_patient, montant_paye and statut are read from the server but not
    // marked as pushed; of the amounts, only montant_assurance is.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_facture", &R::numeroFacture, asIs).server(),
        column("patient_id", &R::patientId, asIs).links("patients").pushed(1).key(Key::Reference).form(),
        column("devise", &R::devise, withDefault("CDF")).server().pushed(3).key(Key::Text, 2).form(FieldKind::Choice),
        column("montant_total", &R::montantTotal, numberToReal).server(numberOrNumericTextToReal),
        column("montant_assurance", &R::montantAssurance, numberToReal).server(numberOrNumericTextToReal).pushed(3).form(),
        column("montant_patient", &R::montantPatient, numberToReal).server(numberOrNumericTextToReal),
        column("montant_paye", &R::montantPaye, numberToReal).server(numberOrNumericTextToReal),
        column("assureur", &R::assureur, asIs).server().pushed(3).form(),
        column("statut", &R::statut, withDefault("impayee")).server(),
        column("date_facture", &R::dateFacture, withDefault("")).server().pushed(3).key(Key::Day, 1),
        column("succursale_id", &R::succursaleId, asIs).server(intOrNumericText).pushed(2).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<FacturePatient>& FacturePatient::declared() { return declaration(); }

FacturePatient FacturePatient::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<FacturePatient>& FacturePatient::rowTable() { return declaration().row(); }

Json FacturePatient::toMap() const { return declaration().row().write(*this); }

// patientId replaces whatever the read left in the field, as patient_id is not declared for the
// server side.
FacturePatient FacturePatient::fromJson(const Json& json, int64_t patientId) {
    FacturePatient f = declaration().server().read(json);
    f.patientId = patientId;
    return f;
}

// Before the server has given a number, the local id stands in: id 12 shows as "FACT-12". With
// neither, the result is the bare prefix "FACT-".
QString FacturePatient::numeroAffiche() const {
    if (numeroFacture) return *numeroFacture;
    return QStringLiteral("FACT-") + (id ? QString::number(*id) : QString());
}

// With a share of 100, paying 0 gives "impayee", 99.99 gives "partiel" because it is below 99.995,
// and 99.996 gives "payee". Overpayment is also "payee". The first test is written as a negation
// so that a NaN payment counts as unpaid too.
QString FacturePatient::statutPour(double montantPaye, double montantPatient) {
    // Nothing paid stays unpaid, even when the insurer covers the whole invoice.
    if (!(montantPaye > 0)) return QStringLiteral("impayee");
    // Sums of cents in doubles land a hair under their total (0.1 + 0.2 paid as 0.30).
    return montantPaye >= montantPatient - 0.005 ? QStringLiteral("payee") : QStringLiteral("partiel");
}

} // namespace kesoru
