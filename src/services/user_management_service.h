#pragma once

#include "core/http.h"
#include "services/sync/call_session.h"
#include "services/sync/server_call.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

namespace kesoru {

// Client of the server's user administration ("users.php"). Accounts live on the server only;
// the local users table follows through synchronisation. Each call goes to the server and with the
// token of the session it is given: a press hands its own, a plain list the one of now.
class UserManagementService {
public:
    struct PermissionEntry {
        QString key;
        QString label;
    };
    struct PermissionGroup {
        QString title;
        QList<PermissionEntry> permissions;
    };
    // Permission key -> granted, in the order the form lists them.
    using Permissions = QList<std::pair<QString, bool>>;

    struct UserForm {
        QString email;
        QString firstName;
        QString lastName;
        QString password;   // update: empty keeps the current one
        Permissions permissions;
        QString phone;
        QString role;
        std::optional<int64_t> succursaleId;
        QList<int64_t> succursaleIds;
        QString status;     // update only: "active" or "inactive"
        int64_t userId = 0; // update only
    };

    static QCoro::Task<ServiceResult> listUsers(sync::CallSession session = sync::CallSession::current());
    static QCoro::Task<ServiceResult> addUser(UserForm user, sync::CallSession session);
    static QCoro::Task<ServiceResult> updateUser(UserForm user, sync::CallSession session);
    static QCoro::Task<ServiceResult> deleteUser(int64_t userId, sync::CallSession session);
    static QCoro::Task<ServiceResult> activateUser(int64_t userId, sync::CallSession session);
    static QCoro::Task<ServiceResult> deactivateUser(int64_t userId, sync::CallSession session);

    // The user form's checkboxes: 11 titled groups, 50 keys.
    static const QList<PermissionGroup>& permissionGroups();
    static QStringList allPermissionKeys();

    // Tests shorten the 30 s limit.
    static void setTimeout(std::chrono::milliseconds timeout);
    static void resetTimeout();

private:
    static QCoro::Task<ServiceResult> _postForm(http::FormFields fields, const sync::CallSession& session);
    static QCoro::Task<ServiceResult> _send(sync::Call call, QString action);
    static ServiceResult _decode(const sync::Reply& reply, const QString& action);
};

} // namespace kesoru
