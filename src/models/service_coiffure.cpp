/*
 * Converts the salon's service catalogue entries between local rows, server payloads and C++
 * records through one column list. Each reading method uses its own side of the list, so a rule
 * changed for the payload does not alter how rows are read, and toMap writes the row side only.
 */
#include "models/service_coiffure.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using S = ServiceCoiffure;

// The two percentages are read independently, so a payload with 60 and 30 is kept as 60 and 30;
// nothing here makes them add up to 100. created_by may be none when the server leaves it out,
// unlike succursale_id and company_id.
const RecordDeclaration<S>& declaration() {
    // Built on the first call and shared by later ones, so the reference declared() returns does
    // not depend on any record's lifetime.
    static const RecordDeclaration<S> declared{
        column("id", &S::id, asIs).role(Role::LocalId),
        column("sync_id", &S::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &S::nom, withDefault("")).server().key(Key::Text).form(),
        column("categorie", &S::categorie, asIs).server().form(),
        column("prix", &S::prix, toDouble).server().form(),
        column("devise", &S::devise, withDefault("CDF")).server().form(FieldKind::Choice),
        column("pourcentage_coiffeur", &S::pourcentageCoiffeur, toDouble).server().form(),
        column("pourcentage_proprietaire", &S::pourcentageProprietaire, toDouble).server().form(),
        column("status", &S::status, withDefault("actif")).server().form(FieldKind::Choice),
        column("succursale_id", &S::succursaleId, asIs).server(toInt).role(Role::Scope),
        column("company_id", &S::companyId, asIs).server(toInt).role(Role::Scope),
        column("created_by", &S::createdBy, asIs).server(noneWhenMissing(toInt)),
        column("is_synced", &S::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &S::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &S::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<ServiceCoiffure>& ServiceCoiffure::declared() { return declaration(); }

ServiceCoiffure ServiceCoiffure::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<ServiceCoiffure>& ServiceCoiffure::rowTable() { return declaration().row(); }

// created_at is the time of reading, not the server's, so it should not be used to order services
// by their creation on the server.
ServiceCoiffure ServiceCoiffure::fromJson(const Json& json) { return declaration().server().read(json); }

Json ServiceCoiffure::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
