/*
 * Converts a consultation card between the local row, the server's JSON and the struct, and gives
 * the number to show for it. One column declaration serves the conversions, and fromJson()
 * completes the server's record with the local patient id. The card's state is only carried as
 * text here; no method in this code moves it from one state to another.
 */
#include "models/fiche_consultation.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = FicheConsultation;

const RecordDeclaration<R>& declaration() {
    // statut and date_utilisation are read from the server but not marked as pushed, so a change
    // made to them locally isn't part of the declared push. date_achat falls back to an empty
    // text, while date_utilisation stays optional.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_fiche", &R::numeroFiche, asIs).server(),
        column("patient_id", &R::patientId, asIs).links("patients").pushed(1).key(Key::Reference).form(),
        column("montant", &R::montant, numberToReal).server(numberOrNumericTextToReal).pushed(3).key(Key::Money, 3).form(),
        column("devise", &R::devise, withDefault("CDF")).server().pushed(3).form(FieldKind::Choice),
        column("mode_paiement", &R::modePaiement, withDefault("cash")).server().pushed(3).form(FieldKind::Choice),
        column("statut", &R::statut, withDefault("payee")).server(),
        column("date_achat", &R::dateAchat, withDefault("")).server().pushed(3).key(Key::Day, 2),
        column("date_utilisation", &R::dateUtilisation, asIs).server(),
        column("succursale_id", &R::succursaleId, asIs).server(intOrNumericText).pushed(2).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<FicheConsultation>& FicheConsultation::declared() { return declaration(); }

FicheConsultation FicheConsultation::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<FicheConsultation>& FicheConsultation::rowTable() { return declaration().row(); }

Json FicheConsultation::toMap() const { return declaration().row().write(*this); }

// The patient has to be resolved before this call, because the payload's own patient_id is not
// read.
FicheConsultation FicheConsultation::fromJson(const Json& json, int64_t patientId) {
    FicheConsultation f = declaration().server().read(json);
    f.patientId = patientId;
    return f;
}

// A number from the server wins, even an empty one. Otherwise the local id is used, so id 7 shows
// as "FICHE-7"; a card with neither shows "FICHE-".
QString FicheConsultation::numeroAffiche() const {
    if (numeroFiche) return *numeroFiche;
    return QStringLiteral("FICHE-") + (id ? QString::number(*id) : QString());
}

} // namespace kesoru
