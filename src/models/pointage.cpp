/*
 * Converts clock-in and clock-out punches between the local row, the server's record and the
 * struct. All conversions go through one shared column list: fromMap and toMap use its row side,
 * fromJson its server side.
 */
#include "models/pointage.h"

#include "core/record_declaration.h"
#include "core/sent_forms.h"

namespace kesoru {
using namespace fields;

namespace {
const RecordDeclaration<Pointage>& declaration() {
    using R = Pointage;
    // Row and server differ in their fallbacks. A server record without a type is read as "entree"
    // and one without a date gets the current time, whereas the row side names no default for
    // either. The type and the date are required key parts; the employee is an ordinary one, as it
    // may be none. The employee is part of the key but is not pushed by this list.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("user_id", &R::userId, withDefault<int64_t>(0)).server(toInt),
        // A punch is known by its employee, its kind and its moment to the second.
        column("employe_id", &R::employeId, asIs).server(noneWhenMissing(toInt)).links("employes").key(Key::Reference),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        // The push sends the punch, then its branch.
        column("succursale_id", &R::succursaleId, asIs).server(toInt).role(Role::Scope).pushed(1),
        column("type", &R::type, asIs).server(withDefault("entree")).pushed().requiredKey(Key::Text),
        column("methode", &R::methode, withDefault("empreinte")).server().pushed(),
        column("date_pointage", &R::datePointage, isoDateTime).server(nowWhenAbsent).pushed().requiredKey(Key::DateTime),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Pointage>& Pointage::declared() { return declaration(); }

Pointage Pointage::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Pointage>& Pointage::rowTable() { return declaration().row(); }

Pointage Pointage::fromJson(const Json& json) { return declaration().server().read(json); }

Json Pointage::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
