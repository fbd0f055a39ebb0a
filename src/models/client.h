#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

struct Client {
    std::optional<int64_t> id;
    QString firstName;
    QString lastName;
    std::optional<QString> email;
    QString phone;
    std::optional<QString> idCard;
    std::optional<QString> address;
    int64_t companyId = 0;
    DateTime createdAt = Clock::now();
    int64_t isSynced = 0;
    std::optional<QString> syncId;

    Client() = default;
    // For the reader, which sets every member itself: skips reading the clock for the defaults.
    struct Unread {};
    explicit Client(Unread) : createdAt() {}

    static Client fromMap(const Json& map);
    static const fields::FieldTable<Client>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row and the push read it.
    static const fields::RecordDeclaration<Client>& declared();
    Json toMap() const;
    Json toJson() const;

    QString fullName() const { return firstName + QLatin1Char(' ') + lastName; }
    // The server's id: `sync_id` read as a decimal integer. None for a client never pushed (its
    // local id means another customer on the server) or whose `sync_id` is not a number.
    std::optional<int64_t> serverId() const;
};

} // namespace kesoru
