/*
 * Converts a hospital stay between its stored row and a record, and builds one from a server
 * payload in two steps. One column list drives both directions of the row conversion as well as
 * the server reading. The payload alone is not enough for a complete record, because the
 * references to other local records come in as arguments of fromJson.
 */
#include "models/hospitalisation.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Hospitalisation;

const RecordDeclaration<R>& declaration() {
    // The pushed() numbers run from 1 to 8 without gap or repeat, but do not follow the
    // declaration order: succursale_id holds 6 although it stands below motif (7) and date_entree
    // (8). A new pushed column needs a number of its own, not just a place in the list.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_hospitalisation", &R::numeroHospitalisation, asIs).server(),
        column("patient_id", &R::patientId, asIs).links("patients").pushed(1).key(Key::Reference).form(),
        column("service_id", &R::serviceId, asIs).pushed(2).form(FieldKind::Choice),
        column("chambre_id", &R::chambreId, asIs).pushed(3).form(FieldKind::Choice),
        column("lit_id", &R::litId, asIs).links("hopital_lits").pushed(4).key(Key::Reference).form(FieldKind::Choice),
        column("medecin_id", &R::medecinId, asIs).pushed(5).form(FieldKind::Choice),
        column("motif", &R::motif, asIs).server().pushed(7).form(),
        column("date_entree", &R::dateEntree, withDefault("")).server().pushed(8).key(Key::Day),
        column("date_sortie", &R::dateSortie, asIs).server(),
        column("statut", &R::statut, withDefault("en_cours")).server(),
        column("succursale_id", &R::succursaleId, asIs).server(intOrNumericText).pushed(6).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Hospitalisation>& Hospitalisation::declared() { return declaration(); }

Hospitalisation Hospitalisation::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Hospitalisation>& Hospitalisation::rowTable() { return declaration().row(); }

Json Hospitalisation::toMap() const { return declaration().row().write(*this); }

Hospitalisation Hospitalisation::fromJson(const Json& json, int64_t chambreId, int64_t litId,
                                          std::optional<int64_t> medecinId, int64_t patientId,
                                          int64_t serviceId) {
    // Read first, then assign: the five columns set below have no server clause, so the arguments
    // are their source here. An empty medecinId leaves the stay without a doctor; the other four
    // are plain integers and cannot express a missing reference.
    Hospitalisation h = declaration().server().read(json);
    h.chambreId = chambreId;
    h.litId = litId;
    h.medecinId = medecinId;
    h.patientId = patientId;
    h.serviceId = serviceId;
    return h;
}

} // namespace kesoru
