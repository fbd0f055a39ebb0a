#include "models/production_mouvement.h"

#include "core/record_declaration.h"
#include "core/sent_forms.h"

namespace kesoru {
using namespace fields;

namespace {
const RecordDeclaration<ProductionMouvement>& declaration() {
    using P = ProductionMouvement;
    static const RecordDeclaration<P> declared{
        column("id", &P::id, asIs).role(Role::LocalId),
        column("sync_id", &P::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_production", &P::numeroProduction, asIs).server(withDefault("")),
        // A run is known by its recipe, its reference quantity, its notes, its branch and who ran it:
        // no day, the server dates it when it receives it.
        column("recette_id", &P::recetteId, asIs).server(noneWhenMissing(toInt)).links("production_recettes").pushed().requiredKey(Key::Reference),
        column("recette_nom", &P::recetteNom, asIs).server(),
        column("unite_produit", &P::uniteProduit, asIs).server(),
        column("quantite_reference_saisie", &P::quantiteReferenceSaisie, toDouble).server().pushed().key(Key::Number),
        column("multiplicateur", &P::multiplicateur, toDouble).server(),
        column("quantite_produite_reelle", &P::quantiteProduiteReelle, toDouble).server(),
        column("cout_total_matieres", &P::coutTotalMatieres, toDouble).server(),
        column("notes", &P::notes, asIs).server().pushedAs(textOrEmpty).key(Key::Text),
        column("created_by", &P::createdBy, asIs).server(noneWhenMissing(toInt)).key(Key::Reference, 1),
        column("company_id", &P::companyId, asIs).server(toInt).role(Role::Scope),
        column("succursale_id", &P::succursaleId, asIs).server(noneWhenMissing(toInt)).role(Role::Scope).pushed().key(Key::Reference),
        column("is_synced", &P::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &P::pendingAction, asIs).role(Role::SyncState),
        // A run keeps the server's time: it is when the batch was made, not when it was fetched.
        column("created_at", &P::createdAt, nowWhenAbsent).server(),
    };
    return declared;
}
} // namespace

ProductionMouvement ProductionMouvement::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::RecordDeclaration<ProductionMouvement>& ProductionMouvement::declared() { return declaration(); }

const fields::FieldTable<ProductionMouvement>& ProductionMouvement::rowTable() { return declaration().row(); }

ProductionMouvement ProductionMouvement::fromJson(const Json& json) { return declaration().server().read(json); }

Json ProductionMouvement::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
