/*
 * Declares the consultation record as one table of columns and derives its row and server
 * conversions from it. A local row already holds local ids, so fromMap and toMap need nothing
 * else. A server payload is read in two steps: the table fills the medical content, dates and
 * scope, then fromJson adds the card, doctor and patient that its caller resolved.
 */
#include "models/consultation.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Consultation;

const RecordDeclaration<R>& declaration() {
    // The numbers given to pushed are places in the push, and they differ from the order of the
    // columns: patient 1, card 2, doctor 3, branch 4, then the content at 5. The key combines
    // patient, card and consultation day, so changing one of these three changes what the record
    // is matched on.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_consultation", &R::numeroConsultation, asIs).server(),
        column("patient_id", &R::patientId, asIs).links("patients").pushed(1).key(Key::Reference).form(),
        column("medecin_id", &R::medecinId, asIs).pushed(3).form(FieldKind::Choice),
        column("fiche_id", &R::ficheId, asIs).links("fiches_consultation").pushed(2).key(Key::Reference).form(FieldKind::Choice),
        column("motif", &R::motif, asIs).server().pushed(5).form(),
        column("observations", &R::observations, asIs).server().pushed(5).form(FieldKind::MultiLine),
        column("poids", &R::poids, asIs).server().pushed(5).form(),
        column("taille", &R::taille, asIs).server().pushed(5).form(),
        column("tension", &R::tension, asIs).server().pushed(5).form(),
        column("temperature", &R::temperature, asIs).server().pushed(5).form(),
        // The server sends the pulse as a number at times; the column is text.
        column("pouls", &R::pouls, asIs).server(textForm).pushed(5).form(),
        column("diagnostic", &R::diagnostic, asIs).server().pushed(5).form(FieldKind::MultiLine),
        column("prescription", &R::prescription, asIs).server().pushed(5).form(FieldKind::MultiLine),
        column("examens_demandes", &R::examensDemandes, asIs).server().pushed(5).form(FieldKind::MultiLine),
        column("traitement", &R::traitement, asIs).server().pushed(5).form(FieldKind::MultiLine),
        column("date_consultation", &R::dateConsultation, withDefault("")).server().pushed(5).key(Key::Day),
        column("date_suivi", &R::dateSuivi, asIs).server().pushed(5),
        column("succursale_id", &R::succursaleId, asIs).server(intOrNumericText).pushed(4).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Consultation>& Consultation::declared() { return declaration(); }

Consultation Consultation::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Consultation>& Consultation::rowTable() { return declaration().row(); }

Json Consultation::toMap() const { return declaration().row().write(*this); }

Consultation Consultation::fromJson(const Json& json, int64_t ficheId, std::optional<int64_t> medecinId,
                                    int64_t patientId) {
    // The server's "id" goes to syncId, the record is marked as synced, and createdAt becomes the
    // time of reading. The local id stays none.
    Consultation c = declaration().server().read(json);
    // These three columns have no server reader; without the assignments, card and patient would
    // stay 0 and the doctor none. Card and patient are also part of the key, so they have to be
    // local ids before the record is matched. Only the doctor may be left unresolved.
    c.ficheId = ficheId;
    c.medecinId = medecinId;
    c.patientId = patientId;
    return c;
}

} // namespace kesoru
