#include "models/client.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
// Aggregate listings add total_reservations, total_ventes, dette_cdf and dette_usd: not ours to keep.
const FieldTable<Client>& rowFields() {
    static const FieldTable<Client> table{
        col("id", &Client::id, asIs),
        col("first_name", &Client::firstName, withDefault("")),
        col("last_name", &Client::lastName, withDefault("")),
        col("email", &Client::email, asIs),
        col("phone", &Client::phone, withDefault("")),
        col("id_card", &Client::idCard, asIs),
        col("address", &Client::address, asIs),
        col("company_id", &Client::companyId, asIs),
        col("created_at", &Client::createdAt, nowWhenAbsent),
        col("is_synced", &Client::isSynced, withDefault<int64_t>(0)),
        col("sync_id", &Client::syncId, asIs),
    };
    return table;
}
} // namespace

Client Client::fromMap(const Json& map) {
    Client c{Unread{}};
    rowFields().read(map, c);
    return c;
}

const fields::FieldTable<Client>& Client::rowTable() { return rowFields(); }

Json Client::toMap() const { return rowFields().write(*this); }

Json Client::toJson() const {
    Json j = Json::object();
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
    const qint64 n = syncId->trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return int64_t(n);
}

} // namespace kesoru
