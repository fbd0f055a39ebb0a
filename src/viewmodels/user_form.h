#pragma once

#include "core/http.h"
#include "core/json.h"
#include "models/succursale.h"
#include "services/user_management_service.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kesoru::users {

struct Role {
    QString key;
    QString label;
};
// The nine roles, in the order of the "Rôle" list.
const QList<Role>& roles();
bool isRole(const QString& key);
// The role's label; a key outside the nine is shown as it stands.
QString roleLabel(const QString& key);

// The user form's state, from the opening of the dialog to its closing.
struct UserFormState {
    bool editing = false;
    int64_t userId = 0;
    QString email;
    QString firstName;
    QString lastName;
    QString phone;
    QString password; // never trimmed, never kept past the dialog
    QString role = QStringLiteral("cashier");
    QString status = QStringLiteral("active");
    std::optional<int64_t> succursaleId;
    QList<int64_t> accessibles; // insertion order, each id once
    UserManagementService::Permissions permissions;

    bool granted(const QString& key) const;
    void setGranted(const QString& key, bool on);
    // Every permission checkbox is locked while the role is "admin".
    bool permissionsLocked() const { return role == QLatin1String("admin"); }
    // Ticked among the accessible branches: in the set, or the assigned branch (locked).
    bool accessibleTicked(int64_t id) const { return accessibles.contains(id) || succursaleId == id; }
    void setAccessible(int64_t id, bool on);
};

// A new user (none) or a user as the server listed it. No preset runs at opening.
UserFormState openForm(const std::optional<Json>& existant);
// Picking a role, even the same one again: every flag off, all on for "admin", the kitchen for
// "cuisine".
void applyRoleToPermissions(UserFormState& state, const QString& role);
// What the service sends: identity trimmed, the password as typed.
UserManagementService::UserForm toRequest(const UserFormState& state);
// Add or update, as the state says, with the token of `session`.
QCoro::Task<ServiceResult> enregistrer(UserFormState state, sync::CallSession session);
// The same through `op`. A lost reply is settled by the users list read back: a new user is found
// by its e-mail among the users not in `connus` (the ids listed when the form opened); an edited one
// is recorded when the listed user holds what was sent.
QCoro::Task<OperationResult> enregistrer(ServerOperation& op, UserFormState state, std::set<int64_t> connus);
// A card's action on a listed user through `op`: its deletion, or its status set to active
// (`activer`) or inactive. A lost reply is settled by the users list read back: a deleted user is
// no longer listed; a status is recorded when the listed user holds it (a user no longer listed
// tells nothing of it).
QCoro::Task<OperationResult> supprimer(ServerOperation& op, int64_t userId);
QCoro::Task<OperationResult> changerStatut(ServerOperation& op, int64_t userId, bool activer);

// One card of the users list.
struct UserRow {
    int64_t id = 0;
    QString role;      // as stored, "cashier" when absent
    bool active = true;
    QString name;      // first and last names, trimmed
    QString header;    // the name, else the user name
    QString email;
    QString phone;
    std::optional<int64_t> succursaleId;
    Json record;       // as listed: what the form opens on
};
UserRow userRow(const Json& record);
std::vector<UserRow> userRows(const Json& data);
// The branch's name in the local list; "Toutes les succursales" for none, 0 or an unknown id.
QString succursaleNom(const std::vector<Succursale>& branches, std::optional<int64_t> id);

// The users list: the server's answer, or the failure's message ("Erreur de chargement" when the
// server gave none).
struct UsersLoad {
    bool ok = false;
    std::vector<UserRow> rows;
    QString message;
};
UsersLoad readUsers(const ServiceResult& result);

} // namespace kesoru::users
