#pragma once

#include "core/json.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kesoru {

class DatabaseService;

// The cache of the company's users as the server last listed them (keyed by the server's user id).
class UserStore {
public:
    explicit UserStore(DatabaseService& service);
    UserStore();

    // In one transaction: every cached user deleted, then each row inserted (replacing on the
    // same `id`); a failure keeps the previous users.
    void replaceUsers(const std::vector<Json>& rows) const;
    // Every cached user, by first name, last name, username.
    std::vector<Json> getAllUsersLocal() const;
    // "First Last" trimmed; else the username (even empty); else "Utilisateur #" and the id.
    QString getUserDisplayName(int64_t userId) const;

private:
    FamilyStore _users;
};

} // namespace kesoru
