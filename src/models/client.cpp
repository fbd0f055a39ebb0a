/*
 * Converts a customer between its local row and the struct through one column table, and builds a
 * separate JSON object by hand. The two outputs differ: toMap follows the table, while toJson
 * leaves out the creation date and the sync flag. The server's id is kept as text in syncId;
 * toJson falls back on the local id without it, whereas serverId never does.
 */
#include "models/client.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Client;

// Aggregate listings add total_reservations, total_ventes, dette_cdf and dette_usd: not ours to keep.
const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        // Known by its phone, else by its names beside an empty phone (a record with one is another's).
        column("first_name", &R::firstName, withDefault("")).pushed().key({.kind = Key::Text, .set = 1, .place = 1}),
        column("last_name", &R::lastName, withDefault("")).pushed().key({.kind = Key::Text, .set = 1, .place = 2}),
        column("email", &R::email, asIs).pushed(),
        column("phone", &R::phone, withDefault(""))
            .pushed()
            .requiredKey(Key::Text)
            .key({.kind = Key::Text, .set = 1}),
        column("id_card", &R::idCard, asIs).pushed(),
        column("address", &R::address, asIs).pushed(),
        column("company_id", &R::companyId, asIs).role(Role::Scope).pushed(),
        column("created_at", &R::createdAt, nowWhenAbsent),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).role(Role::SyncState),
        column("sync_id", &R::syncId, asIs).role(Role::ServerId),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Client>& Client::declared() { return declaration(); }

Client Client::fromMap(const Json& map) {
    // Starting from Unread avoids a clock reading for each row, but createdAt is then an empty
    // date until the created_at column fills it. Dropping that column from the table would leave
    // it empty.
    Client c{Unread{}};
    declaration().row().read(map, c);
    return c;
}

const fields::FieldTable<Client>& Client::rowTable() { return declaration().row(); }

Json Client::toMap() const { return declaration().row().write(*this); }

Json Client::toJson() const {
    Json j = Json::object();
    // A reader of this object can't tell from "id" alone which id it holds; "sync_id" beside it
    // shows whether the server's id was used.
    j["id"] = syncId ? valueOf(syncId) : valueOf(id);
    j["first_name"] = valueOf(firstName);
    j["last_name"] = valueOf(lastName);
    j["email"] = valueOf(email);
    j["phone"] = valueOf(phone);
    j["id_card"] = valueOf(idCard);
    j["address"] = valueOf(address);
    j["company_id"] = valueOf(companyId);
    j["sync_id"] = valueOf(syncId);
    return j;
}

std::optional<int64_t> Client::serverId() const {
    if (!syncId) return std::nullopt;
    bool ok = false;
    // The whole trimmed text has to be a decimal integer that fits 64 bits: " 42 " gives 42, while
    // "", "12.5" and "42a" give none, as does a number too large. Zero and negative numbers are
    // accepted.
    const qint64 n = syncId->trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return int64_t(n);
}

} // namespace kesoru
