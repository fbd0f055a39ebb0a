/*
 * Keeps the server's user rows as plain JSON in one table and turns a user id into a name to show,
 * with a fallback text when the id is unknown.
 */
#include "services/database/user_store.h"

#include "core/fields.h"
#include "services/database/database_service.h"

namespace kesoru {

UserStore::UserStore(DatabaseService& service) : _users(service, "users", SyncKind::NotPushed) {}
UserStore::UserStore() : UserStore(DatabaseService::instance()) {}

void UserStore::replaceUsers(const std::vector<Json>& rows) const { _users.replaceAll(rows, {}, OnConflict::Replace); }

std::vector<Json> UserStore::getAllUsersLocal() const {
    return _users.select({.orderBy = "first_name, last_name, username"});
}

QString UserStore::getUserDisplayName(int64_t userId) const {
    const auto user = _users.findById(userId);
    const QString fallback = QStringLiteral("Utilisateur #%1").arg(userId);
    if (!user) return fallback;
    const auto text = [&](const char* key) {
        const Json* v = lookup(*user, key);
        return v ? fields::textFormOf(*v) : QString();
    };
    // The space is added even when a part is missing, so trimming turns "Ada " into "Ada" and a
    // lone space into nothing, which leads on to the username.
    const QString name = (text("first_name") + QLatin1Char(' ') + text("last_name")).trimmed();
    if (!name.isEmpty()) return name;
    if (lookup(*user, "username")) return text("username");
    return fallback;
}

} // namespace kesoru
