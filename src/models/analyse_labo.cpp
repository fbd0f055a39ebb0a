/*
 * Declares the laboratory analysis record as one table of columns and derives its conversions from
 * it. Local rows go through the row side in both directions, so toMap writes under the column
 * names that fromMap reads. Server payloads go through the server side, which leaves out columns
 * without a server reader; fromJson then completes the record with the ids its caller resolved.
 */
#include "models/analyse_labo.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = AnalyseLabo;

// facture_id is never taken from the server: invoices link to local rows only.
const RecordDeclaration<R>& declaration() {
    // Built on the first call, then shared by reference. The numbers given to pushed are places in
    // the push: patient 1, doctor 2, branch 3, then the analysis's own details at 4. A row without
    // a price reads as none, which stays distinct from a price of 0.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_analyse", &R::numeroAnalyse, asIs).server(),
        column("patient_id", &R::patientId, asIs).links("patients").pushed(1).key(Key::Reference).form(),
        column("medecin_id", &R::medecinId, asIs).pushed(2).form(FieldKind::Choice),
        column("type_analyse", &R::typeAnalyse, withDefault("")).server().pushed(4).key(Key::Text).form(),
        column("prix", &R::prix, noneWhenMissing(numberToReal)).server(numberOrNumericTextToReal).pushed(4).form(),
        column("devise", &R::devise, withDefault("CDF")).server().pushed(4).form(FieldKind::Choice),
        column("date_demande", &R::dateDemande, withDefault("")).server().pushed(4).key(Key::Day),
        column("statut", &R::statut, withDefault("demande")).server(),
        column("resultat", &R::resultat, asIs).server().form(FieldKind::MultiLine),
        column("date_resultat", &R::dateResultat, asIs).server(),
        column("facture_id", &R::factureId, asIs),
        column("succursale_id", &R::succursaleId, asIs).server(intOrNumericText).pushed(3).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<AnalyseLabo>& AnalyseLabo::declared() { return declaration(); }

AnalyseLabo AnalyseLabo::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<AnalyseLabo>& AnalyseLabo::rowTable() { return declaration().row(); }

Json AnalyseLabo::toMap() const { return declaration().row().write(*this); }

AnalyseLabo AnalyseLabo::fromJson(const Json& json, std::optional<int64_t> medecinId, int64_t patientId) {
    AnalyseLabo r = declaration().server().read(json);
    // Set after the read because neither column has a server reader. The doctor may be none, while
    // the patient is a plain integer and so has to be resolved beforehand.
    r.medecinId = medecinId;
    r.patientId = patientId;
    return r;
}

} // namespace kesoru
