#pragma once

#include "core/http.h"
#include "core/json.h"
#include "models/user.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace kesoru {

class Preferences;

// The preference keys of the session.
namespace session_keys {
inline const QString token = QStringLiteral("token");
inline const QString serverToken = QStringLiteral("server_token");
inline const QString isLoggedIn = QStringLiteral("is_logged_in");
inline const QString userEmail = QStringLiteral("user_email");
inline const QString userPassword = QStringLiteral("user_password"); // a verifier, never the password
inline const QString companyId = QStringLiteral("company_id");
inline const QString userObject = QStringLiteral("user_object");
inline const QString userData = QStringLiteral("user_data");
inline const QString userId = QStringLiteral("user_id");
inline const QString userRole = QStringLiteral("user_role");
inline const QString succursaleId = QStringLiteral("succursale_id");
inline const QString succursaleCompanyId = QStringLiteral("succursale_company_id");
inline const QString currentSuccursaleId = QStringLiteral("current_succursale_id");
inline const QString currentSuccursaleNom = QStringLiteral("current_succursale_nom");
inline const QString currentSecteurId = QStringLiteral("current_secteur_id");
inline const QString currentSuccursaleCompanyId = QStringLiteral("current_succursale_company_id");
inline const QString offlineAccounts = QStringLiteral("offline_accounts_v1");
} // namespace session_keys

// Whether a sign-in changes the account of the session: the current branch was chosen by
// and for the previous account, so another one (even of the same company) must not inherit it.
// False when no previous account is known.
bool isAnotherAccount(const std::optional<QString>& previousEmail, std::optional<int64_t> previousUserId,
                      const QString& email, std::optional<int64_t> userId);

// The branch the screens work in.
struct CurrentSuccursale {
    std::optional<int64_t> id;
    std::optional<QString> nom;
    std::optional<int64_t> secteurId;

    Json toMap() const; // {"id", "nom", "secteur_id"}, null for what is unknown
    friend bool operator==(const CurrentSuccursale&, const CurrentSuccursale&) = default;
};

// What a sign-in gives the login screen; it never comes as an exception.
struct LoginResult {
    bool success = false;
    QString message;
    std::optional<bool> offline;      // absent on the server's own refusals
    std::optional<QString> token;
    std::optional<User> user;         // online acceptance: the signed-in user, when readable
    std::optional<QString> email;     // offline outcomes: the account now signed in
    std::optional<int64_t> companyId; // offline outcomes: its company, when one is known
    Json data;                        // online acceptance: the server's whole reply

    // The result as one map: success, message, offline, token, user (the user, or
    // {"email", "company_id"} offline), data.
    Json toMap() const;
};

// The session facade. The session lives in the preferences store, not in the object: every
// instance sees the same one, and an instance only carries the endpoints address.
class AuthService {
public:
    explicit AuthService(QString endpointsBaseUrl);
    AuthService(); // the configured endpoints address

    // The process-wide instance, made on first use with the configured address. Tests install
    // a fresh one per case; null drops it so the next use makes a new one.
    static AuthService& instance();
    static void setInstance(std::unique_ptr<AuthService> service);

    // The endpoints address, ending with "/": every endpoint file is appended to it.
    QString baseUrl() const { return _baseUrl; }

    std::optional<int64_t> getCompanyId() const;
    std::optional<QString> getToken() const; // none for a missing or empty token
    bool isLoggedIn() const;
    std::optional<User> getCurrentUser() const; // none when it belongs to another company
    CurrentSuccursale getCurrentSuccursale() const;
    std::optional<int64_t> getSuccursaleId() const; // the user's own branch, in this company
    bool hasExplicitCurrentSuccursale() const;
    void setCurrentSuccursale(int64_t id, QString nom, int64_t secteurId);
    // Closes the session and keeps everything else, for a later offline sign-in.
    void logout();

    QCoro::Task<bool> hasInternet() const;

    // e-mail and password as the form passes them (trimmed).
    QCoro::Task<LoginResult> login(QString email, QString password) const;

    // The session as the server clients read it, without the console lines of the getters.
    static SessionInfo sessionInfo();

    static std::chrono::milliseconds loginTimeout();
    static void setLoginTimeout(std::chrono::milliseconds timeout); // tests
    static void resetLoginTimeout();

private:
    static QCoro::Task<LoginResult> _login(QString baseUrl, QString email, QString password);
    static LoginResult _offlineLogin(Preferences& prefs, const QString& email, const QString& password);
    static LoginResult _errorFallback(Preferences& prefs, const QString& email, const QString& password,
                                      const QString& error);
    static LoginResult _readReply(Preferences& prefs, const Json& reply, const QString& email, const QString& password);

    static void _saveUserObject(const User& user, Preferences& prefs);
    static void _saveUserDataLegacy(const Json& map, Preferences& prefs);
    static void _cacheAccountForOfflineSwitch(Preferences& prefs, const QString& email, const QString& verifier);
    static std::optional<Json> _findCachedAccount(Preferences& prefs, const QString& email, const QString& password);
    static void _activateCachedAccount(Preferences& prefs, const Json& entry);

    QString _baseUrl;
};

} // namespace kesoru
