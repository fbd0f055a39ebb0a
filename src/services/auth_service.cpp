/*
 * Signs a user in against the server or, when it gives no usable answer, against what earlier
 * sign-ins left in the preferences. The session lives in the preferences rather than in the
 * object, so each getter reads them afresh and instances share one session. A sign-in first probes
 * the connection; an accepted reply is read whole, then written, and the account is added to a
 * list that later permits switching accounts offline. Branches are stored with the company they
 * belong to and count only while that company is the current one.
 */
#include "services/auth_service.h"

#include "core/app_config.h"
#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/log.h"
#include "core/preferences.h"
#include "core/readers.h"
#include "core/reply_reading.h"
#include "services/connectivity_service.h"
#include "services/password_verifier.h"
#include "services/sync/server_call.h"

#include <QStringList>

#include <atomic>
#include <stdexcept>

namespace kesoru {

namespace keys = session_keys;

namespace {

constexpr std::chrono::milliseconds kLoginTimeout{30000};
// The timeout is kept as a plain count in an atomic, so setting and reading it from different
// threads needs no lock.
std::atomic<std::chrono::milliseconds::rep> gLoginTimeoutMs{kLoginTimeout.count()};

// The slot is created on first use, so it does not depend on the order in which global objects are
// built. It may hold null, which instance() fills.
std::unique_ptr<AuthService>& instanceSlot() {
    static std::unique_ptr<AuthService> slot;
    return slot;
}

void installSessionProvider() {
    // The static's initialiser runs once per process, so repeated calls cost nothing. The provider
    // calls a static method and captures no instance, so replacing the service does not invalidate
    // it.
    static const bool installed = [] {
        setSessionProvider([] { return AuthService::sessionInfo(); });
        return true;
    }();
    (void)installed;
}

Preferences& prefs() { return Preferences::instance(); }

// Throws when the value is not a string, so callers check is_string() first or rely on a check
// made earlier.
QString text(const Json& v) { return QString::fromStdString(v.get<std::string>()); }
QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
QString idText(const std::optional<int64_t>& v) { return v ? QString::number(*v) : QStringLiteral("null"); }

// The getters' quiet forms: the public ones print a console line on each call.
std::optional<QString> storedToken(const Preferences& p) {
    // An empty token counts as none, so callers have a single case to test.
    auto t = p.getString(keys::token);
    if (!t || t->isEmpty()) return std::nullopt;
    return t;
}

// A session token the server can still accept: one that was cut short when it was stored
// (an ellipsis in it) cannot.
bool tokenUsable(const Preferences& p) {
    const auto t = storedToken(p);
    return t && !t->contains(QLatin1String("..."));
}

// The email must match exactly, including case. The stored value is a verifier made from the
// password, so the typed password is checked through PasswordVerifier and not by comparing
// strings.
bool storedCredentialsMatch(const Preferences& p, const QString& email, const QString& password) {
    const auto storedEmail = p.getString(keys::userEmail);
    if (!storedEmail || *storedEmail != email) return false;
    const auto verifier = p.getString(keys::userPassword);
    return verifier && PasswordVerifier::verify(*verifier, password);
}

// The branch assigned to the user, valid only under the company it was stored with. With branch 3
// stored under company 5 and company 7 now current, the result is empty rather than 3.
std::optional<int64_t> userBranchOf(const Preferences& p) {
    const auto company = p.getInt(keys::companyId);
    const auto branchCompany = p.getInt(keys::succursaleCompanyId);
    if (!company || !branchCompany || *company != *branchCompany) return std::nullopt;
    return p.getInt(keys::succursaleId);
}

// Same rule for the branch picked on this device: both company ids must be present and equal,
// otherwise the choice is ignored though its keys still exist.
bool currentBranchValid(const Preferences& p) {
    const auto company = p.getInt(keys::companyId);
    const auto chosenUnder = p.getInt(keys::currentSuccursaleCompanyId);
    return company && chosenUnder && *company == *chosenUnder;
}

CurrentSuccursale currentBranchOf(const Preferences& p) {
    CurrentSuccursale s;
    if (currentBranchValid(p)) {
        s.id = p.getInt(keys::currentSuccursaleId);
        s.nom = p.getString(keys::currentSuccursaleNom);
        s.secteurId = p.getInt(keys::currentSecteurId);
    }
    // Without a valid choice the user's own branch stands in, with its id alone. For example, a
    // choice made under company 5 while company 7 is current yields the user's branch, with no
    // name and no sector.
    if (!s.id) s.id = userBranchOf(p);
    return s;
}

// The company recorded with the choice stays behind. Without an id it has no effect:
// hasExplicitCurrentSuccursale() is false and currentBranchOf() falls back on the user's own
// branch.
void removeCurrentBranch(Preferences& p) {
    p.remove(keys::currentSuccursaleId);
    p.remove(keys::currentSuccursaleNom);
    p.remove(keys::currentSecteurId);
}

// A value of the wrong type in a server reply ends the sign-in in its error fallback.
[[noreturn]] void wrongType(const char* key) {
    throw std::runtime_error(std::string("valeur de type inattendu pour \"") + key + "\" dans la réponse");
}

// An absent key gives an empty result, while a value that is present but not an integer throws: 12
// is read, "12" and 12.0 are refused.
std::optional<int64_t> strictInt(const Json& map, const char* key) {
    const Json* v = lookup(map, key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer()) wrongType(key);
    return v->get<int64_t>();
}

std::optional<QString> strictText(const Json& map, const char* key) {
    const Json* v = lookup(map, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) wrongType(key);
    return text(*v);
}

// Called only for its exceptions; the values read are dropped. Running it before the first write
// is what keeps a half-stored user out of the preferences.
void checkLegacyUserTypes(const Json& map) {
    strictInt(map, "id");
    strictInt(map, "company_id");
    strictInt(map, "succursale_id");
    strictText(map, "email");
    strictText(map, "role");
}

// Ids of 0 or less mean no id: 12 stays 12, while 0 and -1 become empty.
std::optional<int64_t> positive(std::optional<int64_t> v) {
    if (v && *v > 0) return v;
    return std::nullopt;
}

// The user is left unset, so toMap() builds a short user from the email and company. The token may
// be empty, in which case the map has no "token" key.
LoginResult offlineSuccess(QString message, std::optional<QString> token, QString email,
                           std::optional<int64_t> companyId) {
    LoginResult r;
    r.success = true;
    r.message = std::move(message);
    r.offline = true;
    r.token = std::move(token);
    r.email = std::move(email);
    r.companyId = companyId;
    return r;
}

LoginResult offlineFailure(QString message) {
    LoginResult r;
    r.message = std::move(message);
    r.offline = true;
    return r;
}

// Unlike offlineFailure(), this does not mark the result as offline: the server did answer, and
// its refusal is final for this attempt.
LoginResult onlineFailure(QString message) {
    LoginResult r;
    r.message = std::move(message);
    return r;
}

// Shown when the email and password are right but the stored token cannot be used, so only an
// online sign-in can help.
const QString kRelogin = QStringLiteral("Mode hors ligne: Veuillez vous reconnecter avec internet.");

// A probe that fails with an error counts as the server not answering.
QCoro::Task<bool> probeServer() {
    // The await stands inside the try, so an error raised while the probe is running is caught
    // here as well and login carries on in offline mode.
    try {
        co_return co_await ConnectivityService::hasInternet();
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Erreur vérification connexion: ") + http::redactUrls(QString::fromUtf8(e.what())));
        co_return false;
    }
}

} // namespace

bool isAnotherAccount(const std::optional<QString>& previousEmail, std::optional<int64_t> previousUserId,
                      const QString& email, std::optional<int64_t> userId) {
    // Without a known previous account no one else chose the branch.
    if (!previousEmail && !previousUserId) return false;
    // Both the email and the id must match. An empty optional differs from any value, so a
    // previous id of 4 against a new user whose id could not be read counts as another account,
    // which leans towards resetting the branch.
    return previousEmail != email || previousUserId != userId;
}

// ---- results -----------------------------------------------------------------------------

Json CurrentSuccursale::toMap() const {
    // The three keys are written in every case, with null for what is unknown, so a reader can
    // tell "no branch" without testing for missing keys.
    Json m = Json::object();
    m["id"] = id ? Json(*id) : Json();
    m["nom"] = nom ? Json(toStd(*nom)) : Json();
    m["secteur_id"] = secteurId ? Json(*secteurId) : Json();
    return m;
}

Json LoginResult::toMap() const {
    Json m = Json::object();
    m["success"] = success;
    m["message"] = toStd(message);
    if (offline) m["offline"] = *offline;
    if (token) m["token"] = toStd(*token);
    if (user) {
        // The order matters: a full user wins over the bare email, and the explicit null is left
        // for a success that has neither. A failure without user or email gets no "user" key at
        // all.
        m["user"] = user->toJson();
    } else if (email) {
        m["user"] = Json{{"email", toStd(*email)}, {"company_id", companyId ? Json(*companyId) : Json()}};
    } else if (success) {
        m["user"] = nullptr; // accepted, but the reply's user could not be read
    }
    if (!data.is_null()) m["data"] = data;
    return m;
}

// ---- instance ----------------------------------------------------------------------------

AuthService::AuthService(QString endpointsBaseUrl) : _baseUrl(std::move(endpointsBaseUrl)) {
    // Endpoint names are appended directly to the base, so the separator has to be there: "base"
    // becomes "base/" and then "base/login.php".
    if (!_baseUrl.endsWith(QLatin1Char('/'))) _baseUrl += QLatin1Char('/');
}

AuthService::AuthService() : AuthService(AppConfig::endpointsBaseUrl()) {}

// Builds the default service on first use and again after setInstance() was given null. The
// reference is valid only until the next setInstance().
AuthService& AuthService::instance() {
    installSessionProvider();
    auto& slot = instanceSlot();
    if (!slot) slot = std::make_unique<AuthService>();
    return *slot;
}

// The previous service is destroyed here. A sign-in it started goes on, since _login() works on
// its own copies of the base address and credentials.
void AuthService::setInstance(std::unique_ptr<AuthService> service) {
    installSessionProvider();
    instanceSlot() = std::move(service);
}

// Read from the preferences at each call, so a new sign-in or another branch shows at once. It
// uses the quiet token read to avoid a console line on every call.
SessionInfo AuthService::sessionInfo() {
    const Preferences& p = prefs();
    SessionInfo info;
    info.token = storedToken(p);
    info.companyId = p.getInt(keys::companyId);
    info.succursaleId = currentBranchOf(p).id;
    info.userId = p.getInt(keys::userId);
    return info;
}

std::chrono::milliseconds AuthService::loginTimeout() { return std::chrono::milliseconds(gLoginTimeoutMs.load()); }
// Takes effect from the next sign-in; a request already sent keeps the timeout it was given.
void AuthService::setLoginTimeout(std::chrono::milliseconds timeout) { gLoginTimeoutMs = timeout.count(); }
void AuthService::resetLoginTimeout() { gLoginTimeoutMs = kLoginTimeout.count(); }

// ---- reads -------------------------------------------------------------------------------

std::optional<int64_t> AuthService::getCompanyId() const {
    const auto id = prefs().getInt(keys::companyId);
    log(QStringLiteral("🔍 getCompanyId() retourne: ") + idText(id));
    return id;
}

std::optional<QString> AuthService::getToken() const {
    const auto token = storedToken(prefs());
    if (token)
        log(QStringLiteral("🔑 Token valide (longueur: %1)").arg(token->size()));
    else
        log(QStringLiteral("⚠️ Token manquant"));
    return token;
}

// Needs both the flag and a non-empty token. The token is looked up, and its console line printed,
// only when the flag is set.
bool AuthService::isLoggedIn() const {
    const bool open = prefs().getBool(keys::isLoggedIn).value_or(false);
    return open && getToken().has_value();
}

std::optional<User> AuthService::getCurrentUser() const {
    const Preferences& p = prefs();
    const auto stored = p.getString(keys::userObject);
    if (!stored) return std::nullopt;
    // Parsing is done without exceptions: unreadable text gives a discarded value, which the next
    // line turns into "no user".
    const Json map = Json::parse(toStd(*stored), nullptr, false);
    if (map.is_discarded() || !map.is_object()) return std::nullopt;
    std::optional<User> user;
    try {
        user = User::fromJson(map);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // A stored user of another company is not returned. If either company id is missing there is
    // nothing to compare and the user is accepted.
    const auto company = p.getInt(keys::companyId);
    if (company && user->companyId && *user->companyId != *company) return std::nullopt;
    return user;
}

CurrentSuccursale AuthService::getCurrentSuccursale() const { return currentBranchOf(prefs()); }

// The branch assigned to the user, whatever branch was picked; getCurrentSuccursale() gives the
// one in use.
std::optional<int64_t> AuthService::getSuccursaleId() const { return userBranchOf(prefs()); }

// True only for a branch that was picked under the current company, not when the user's own branch
// is standing in for it.
bool AuthService::hasExplicitCurrentSuccursale() const {
    const Preferences& p = prefs();
    return currentBranchValid(p) && p.getInt(keys::currentSuccursaleId).has_value();
}

void AuthService::setCurrentSuccursale(int64_t id, QString nom, int64_t secteurId) {
    Preferences& p = prefs();
    p.setInt(keys::currentSuccursaleId, id);
    p.setString(keys::currentSuccursaleNom, nom);
    p.setInt(keys::currentSecteurId, secteurId);
    // Records the company the choice was made under. Without it currentBranchValid() would ignore
    // the choice.
    if (const auto company = p.getInt(keys::companyId)) p.setInt(keys::currentSuccursaleCompanyId, *company);
    log(QStringLiteral("✅ Succursale courante sauvegardée: %1 (ID: %2)").arg(nom).arg(id));
}

void AuthService::logout() {
    // Only the flag changes. The token, the verifier and the identity keys must stay, because
    // _offlineLogin() checks the next sign-in against them.
    prefs().setBool(keys::isLoggedIn, false);
    log(QStringLiteral("🔓 Utilisateur déconnecté (session locale conservée pour reconnexion hors ligne)"));
}

QCoro::Task<bool> AuthService::hasInternet() const { return probeServer(); }

// ---- user-record writes ------------------------------------------------------------------

void AuthService::_saveUserObject(const User& user, Preferences& p) {
    p.setString(keys::userObject, toQString(user.toJson().dump()));
    p.setInt(keys::userId, user.id);
    p.setString(keys::userEmail, user.email);
    p.setString(keys::userRole, user.role);
    // A missing or non-positive company leaves the stored one alone; _readReply() writes the
    // accepted company afterwards.
    if (user.companyId && *user.companyId > 0) {
        p.setInt(keys::companyId, *user.companyId);
        log(QStringLiteral("✅ _saveUserObject - company_id: %1").arg(*user.companyId));
    }
    // A user without a branch clears both keys, otherwise the branch of the previous user would
    // still be found.
    if (!user.succursaleId) {
        p.remove(keys::succursaleId);
        p.remove(keys::succursaleCompanyId);
    } else {
        p.setInt(keys::succursaleId, *user.succursaleId);
        if (user.companyId) p.setInt(keys::succursaleCompanyId, *user.companyId);
    }
}

void AuthService::_saveUserDataLegacy(const Json& map, Preferences& p) {
    // Every type is checked before the first write, so a bad reply leaves the session as it was.
    checkLegacyUserTypes(map);
    const auto id = strictInt(map, "id");
    const auto company = strictInt(map, "company_id");
    const auto branch = strictInt(map, "succursale_id");
    const auto email = strictText(map, "email");
    const auto role = strictText(map, "role");

    p.setString(keys::userData, toQString(map.dump()));
    // When the map does not make a User, the stored object is removed so that getCurrentUser()
    // cannot return the user of an earlier sign-in.
    try {
        p.setString(keys::userObject, toQString(User::fromJson(map).toJson().dump()));
    } catch (const std::exception&) {
        p.remove(keys::userObject);
    }
    if (id) p.setInt(keys::userId, *id);
    if (email) p.setString(keys::userEmail, *email);
    if (role) p.setString(keys::userRole, *role);
    if (company && *company > 0) {
        p.setInt(keys::companyId, *company);
        log(QStringLiteral("✅ _saveUserDataLegacy - company_id: %1").arg(*company));
    }
    if (!branch) {
        p.remove(keys::succursaleId);
        p.remove(keys::succursaleCompanyId);
    } else {
        p.setInt(keys::succursaleId, *branch);
        if (company) p.setInt(keys::succursaleCompanyId, *company);
    }
}

// ---- offline account list ----------------------------------------------------------------

void AuthService::_cacheAccountForOfflineSwitch(Preferences& p, const QString& email, const QString& verifier) {
    const QStringList stored = p.getStringList(keys::offlineAccounts).value_or(QStringList());
    QStringList kept;
    for (const QString& item : stored) {
        const Json entry = Json::parse(toStd(item), nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) {
            log(QStringLiteral("⚠️ Erreur mise en cache multi-comptes: entrée illisible"));
            // Leaves before anything is written, so the stored list stays exactly as it was and
            // this account is not added.
            return;
        }
        const Json* e = lookup(entry, "email");
        // Drops the account's older entry, which keeps one entry per email. With A, B, C stored, a
        // new sign-in as A gives B, C, A.
        if (e && e->is_string() && text(*e) == email) continue;
        kept << item;
    }
    // Token, company and user are read back from the preferences, so the caller must have stored
    // them for this account first.
    const auto token = p.getString(keys::token);
    const auto company = p.getInt(keys::companyId);
    const auto userObject = p.getString(keys::userObject);
    Json entry = Json::object();
    entry["email"] = toStd(email);
    entry["password"] = toStd(verifier);
    entry["token"] = token ? Json(toStd(*token)) : Json();
    entry["company_id"] = company ? Json(*company) : Json();
    entry["user_object"] = userObject ? Json(toStd(*userObject)) : Json();
    kept << toQString(entry.dump());
    p.setStringList(keys::offlineAccounts, kept);
}

std::optional<Json> AuthService::_findCachedAccount(Preferences& p, const QString& email, const QString& password) {
    const QStringList stored = p.getStringList(keys::offlineAccounts).value_or(QStringList());
    for (const QString& item : stored) {
        const Json entry = Json::parse(toStd(item), nullptr, false);
        if (entry.is_discarded() || !entry.is_object()) {
            log(QStringLiteral("⚠️ Erreur lecture cache multi-comptes: entrée illisible"));
            return std::nullopt;
        }
        const Json* e = lookup(entry, "email");
        const Json* v = lookup(entry, "password");
        if (!e || !e->is_string() || text(*e) != email) continue;
        // An email match with a wrong password does not end the search; only a matching verifier
        // returns the entry. The entry is returned as a copy, independent of the stored list.
        if (v && v->is_string() && PasswordVerifier::verify(text(*v), password)) return entry;
    }
    return std::nullopt;
}

void AuthService::_activateCachedAccount(Preferences& p, const Json& entry) {
    // Read before the keys are overwritten below, since the comparison that decides on the picked
    // branch needs the old values.
    const auto previousEmail = p.getString(keys::userEmail);
    const auto previousUserId = p.getInt(keys::userId);

    // The entry must come from _findCachedAccount(), which has checked that both "email" and
    // "password" are strings; at() and text() would throw otherwise.
    const QString email = text(entry.at("email"));
    p.setString(keys::userEmail, email);
    // The entry's verifier becomes the main one, so the next offline sign-in to this account
    // matches directly without searching the list.
    p.setString(keys::userPassword, text(entry.at("password")));
    if (const Json* t = lookup(entry, "token"); t && t->is_string()) {
        p.setString(keys::token, text(*t));
        p.setString(keys::serverToken, text(*t));
    }
    if (const Json* c = lookup(entry, "company_id"); c && c->is_number_integer()) p.setInt(keys::companyId, c->get<int64_t>());

    // The identity keys come from the account's own user, so nothing of the previous user
    // (its id, role or branch) carries over to this one.
    std::optional<User> user;
    if (const Json* u = lookup(entry, "user_object"); u && u->is_string()) {
        p.setString(keys::userObject, text(*u));
        const Json map = Json::parse(u->get<std::string>(), nullptr, false);
        if (!map.is_discarded() && map.is_object()) {
            try {
                user = User::fromJson(map);
            } catch (const std::exception&) {
            }
        }
    } else {
        p.remove(keys::userObject);
    }
    // Identity keys are either all set from this user or removed. An entry whose user is missing
    // or unreadable therefore opens with no id, role or branch instead of the previous user's.
    if (user) {
        p.setInt(keys::userId, user->id);
        p.setString(keys::userRole, user->role);
        if (user->succursaleId) {
            p.setInt(keys::succursaleId, *user->succursaleId);
            if (user->companyId)
                p.setInt(keys::succursaleCompanyId, *user->companyId);
            else
                p.remove(keys::succursaleCompanyId);
        } else {
            p.remove(keys::succursaleId);
            p.remove(keys::succursaleCompanyId);
        }
    } else {
        p.remove(keys::userId);
        p.remove(keys::userRole);
        p.remove(keys::succursaleId);
        p.remove(keys::succursaleCompanyId);
    }
    const std::optional<int64_t> newUserId = user ? std::optional<int64_t>(user->id) : std::nullopt;
    // Stricter than isAnotherAccount(): an unknown previous account also resets the picked branch.
    // Signing in again to the same email and id keeps it.
    if (previousEmail != email || previousUserId != newUserId) removeCurrentBranch(p);

    p.setBool(keys::isLoggedIn, true);
}

// ---- sign-in -----------------------------------------------------------------------------

QCoro::Task<LoginResult> AuthService::login(QString email, QString password) const {
    // The work runs on copies, so a screen's own service may go while the request is out.
    return _login(_baseUrl, std::move(email), std::move(password));
}

// The parameters are taken by value because a coroutine outlives the call that started it;
// references could dangle after the first await.
QCoro::Task<LoginResult> AuthService::_login(QString baseUrl, QString email, QString password) {
    const bool online = co_await probeServer();
    log(QStringLiteral("🔍 Vérification connexion internet: ") + boolText(online));
    if (!online) co_return _offlineLogin(prefs(), email, password);

    const QString endpoint = baseUrl + QStringLiteral("login.php");
    log(QStringLiteral("🌐 Mode en ligne - Tentative de connexion à: ") + http::redactUrls(endpoint));
    log(QStringLiteral("📧 Email: ") + email);

    Json body = Json::object();
    body["email"] = toStd(email);
    body["password"] = toStd(password);
    sync::Call call;
    call.method = http::Method::Post;
    call.base = baseUrl;
    call.endpoint = QStringLiteral("login.php");
    // No session token is sent: the credentials in the body are what this request is judged on.
    call.token = sync::TokenPlacement::None;
    call.body = std::move(body);
    call.timeout = loginTimeout();
    auto sending = sync::send(std::move(call));
    const sync::Reply response = co_await sending;
    if (!response.replied()) co_return _errorFallback(prefs(), email, password, response.error);
    log(QStringLiteral("📡 Réponse serveur: %1").arg(response.status));

    // Any other status is still an answer from the server, so a 500 is shown as an error and the
    // offline accounts are not tried. Only a missing or unusable reply leads to _errorFallback().
    if (response.status != 200) co_return onlineFailure(http::serverErrorMessage(response.status));
    if (!response.isObject()) co_return _errorFallback(prefs(), email, password, http::invalidReplyMessage());
    try {
        // Type errors raised while reading the reply arrive here and end in the offline fallback,
        // with the stored session not yet touched by the reply.
        co_return _readReply(prefs(), *response.json, email, password);
    } catch (const std::exception& e) {
        co_return _errorFallback(prefs(), email, password, QString::fromUtf8(e.what()));
    }
}

LoginResult AuthService::_readReply(Preferences& p, const Json& reply, const QString& email, const QString& password) {
    if (!acceptedReply(reply)) {
        const Json* allowed = lookup(reply, "offline_fallback_allowed");
        // Local access after a refusal takes an explicit boolean true from the server, a stored
        // token and the credentials of the last session. The list of other cached accounts is not
        // searched here.
        if (allowed && allowed->is_boolean() && allowed->get<bool>() && storedToken(p) &&
            storedCredentialsMatch(p, email, password)) {
            p.setBool(keys::isLoggedIn, true);
            log(QStringLiteral("✅ Entreprise désactivée mais session locale valide - accès hors ligne"));
            return offlineSuccess(QStringLiteral("Accès distant désactivé - connecté avec les données locales"),
                                  storedToken(p), p.getString(keys::userEmail).value_or(QString()),
                                  p.getInt(keys::companyId));
        }
        return onlineFailure(strictText(reply, "message").value_or(QStringLiteral("Email ou mot de passe incorrect")));
    }

    QString token;
    // A token that is not a string is kept as its JSON text, so the number 12345 becomes "12345".
    if (const Json* t = lookup(reply, "token")) token = t->is_string() ? text(*t) : toQString(t->dump());
    if (token.isEmpty()) {
        // Microseconds divided by 1000 give milliseconds: 1700000000123456 becomes
        // "temp_1700000000123". The session then has a non-empty token, which isLoggedIn()
        // requires.
        token = QStringLiteral("temp_%1").arg(Clock::nowMicroseconds() / 1000);
        log(QStringLiteral("⚠️ Token non fourni par le serveur, génération d'un token temporaire"));
    }
    log(QStringLiteral("✅ Token reçu (longueur: %1)").arg(token.size()));

    // Read everything before writing anything: a reply that cannot be stored leaves the
    // session of the previous sign-in whole.
    std::optional<User> user;
    Json legacy = Json::object();
    if (const Json* u = lookup(reply, "user")) {
        if (!u->is_object()) wrongType("user");
        try {
            user = User::fromJson(*u);
        } catch (const ConversionError& e) {
            log(QStringLiteral("⚠️ Erreur parsing User: ") + QString::fromUtf8(e.what()));
            legacy = *u;
            checkLegacyUserTypes(legacy);
        }
    }
    // The user's own company comes first, then the one at the top of the reply. A user with
    // company 0 in a reply with company_id 12 gives 12.
    std::optional<int64_t> company = user ? positive(user->companyId) : positive(strictInt(legacy, "company_id"));
    if (!company) company = positive(_toInt(reply, "company_id"));
    if (!company) {
        // Falling back on some default company would open another company's local data.
        log(QStringLiteral("❌ Réponse de connexion sans entreprise - session non ouverte"));
        return onlineFailure(http::invalidReplyMessage());
    }

    // Computed before the writes; this verifier is what gets stored, not the password. If it is
    // empty the online sign-in still goes on.
    const QString verifier = PasswordVerifier::make(password);
    if (verifier.isEmpty()) log(QStringLiteral("⚠️ Empreinte du mot de passe non calculée - connexion hors ligne indisponible"));

    // The previous identity must be read before the user is saved, because saving overwrites these
    // same keys and a change could no longer be seen.
    const auto previousCompany = p.getInt(keys::companyId);
    const auto previousEmail = p.getString(keys::userEmail);
    const auto previousUserId = p.getInt(keys::userId);
    const std::optional<int64_t> userId = user ? std::optional<int64_t>(user->id) : strictInt(legacy, "id");
    if (user)
        _saveUserObject(*user, p);
    else
        _saveUserDataLegacy(legacy, p);
    // Going from company 5 to 7 resets the picked branch whoever signs in. Within one company, or
    // with no previous company known, the account decides.
    if (previousCompany && *previousCompany != *company) {
        removeCurrentBranch(p);
        log(QStringLiteral("🔄 Changement d'entreprise détecté (%1 -> %2) - secteur/succursale actif réinitialisé")
                .arg(*previousCompany)
                .arg(*company));
    } else if (isAnotherAccount(previousEmail, previousUserId, email, userId)) {
        // A restricted user must not open on the branch another user of the company chose.
        removeCurrentBranch(p);
        log(QStringLiteral("🔄 Changement d'utilisateur détecté - succursale active réinitialisée"));
    }
    p.setString(keys::token, token);
    p.setString(keys::serverToken, token);
    p.setBool(keys::isLoggedIn, true);
    // The typed email replaces the one from the user record, since storedCredentialsMatch() will
    // compare it with what is typed next time.
    p.setString(keys::userEmail, email);
    p.setString(keys::userPassword, verifier);
    // Written even if the user save already did so, because the company may have come from the top
    // of the reply.
    p.setInt(keys::companyId, *company);
    // Has to follow the writes above: the cached entry copies the token, company and user from the
    // preferences.
    _cacheAccountForOfflineSwitch(p, email, verifier);

    log(QStringLiteral("✅ Company_ID: %1").arg(*company));
    log(QStringLiteral("💾 Données sauvegardées"));

    LoginResult r;
    r.success = true;
    r.message = QStringLiteral("Connexion réussie");
    r.offline = false;
    r.token = token;
    // Empty when the user had to be saved the legacy way; toMap() then reports a success with a
    // null user.
    r.user = user;
    r.data = reply;
    return r;
}

LoginResult AuthService::_offlineLogin(Preferences& p, const QString& email, const QString& password) {
    log(QStringLiteral("📱 Mode hors ligne activé"));
    // The last session is tried before the cached accounts. If its credentials match but its token
    // is unusable, the answer is to sign in online again, without searching the list.
    if (storedCredentialsMatch(p, email, password)) {
        if (tokenUsable(p)) {
            p.setBool(keys::isLoggedIn, true);
            log(QStringLiteral("✅ Connexion hors ligne - Identifiants et session en cache valides"));
            return offlineSuccess(QStringLiteral("Mode hors ligne - Connecté avec la dernière session"), storedToken(p),
                                  p.getString(keys::userEmail).value_or(email), p.getInt(keys::companyId));
        }
        log(QStringLiteral("⚠️ Connexion hors ligne mais token manquant/invalide"));
        return offlineFailure(kRelogin);
    }
    if (const auto entry = _findCachedAccount(p, email, password)) {
        const Json* t = lookup(*entry, "token");
        // The cached account is activated only if it has a non-empty token; otherwise the
        // preferences stay untouched and the failure below is returned.
        if (t && t->is_string() && !t->get<std::string>().empty()) {
            _activateCachedAccount(p, *entry);
            log(QStringLiteral("✅ Connexion hors ligne - Bascule vers un autre compte en cache"));
            const Json* c = lookup(*entry, "company_id");
            // Token, email and company are taken from the entry itself, so the result describes
            // the account just activated.
            return offlineSuccess(QStringLiteral("Mode hors ligne - Connecté (compte précédemment utilisé)"), text(*t),
                                  text(entry->at("email")),
                                  c && c->is_number_integer() ? std::optional<int64_t>(c->get<int64_t>()) : std::nullopt);
        }
    }
    return offlineFailure(QStringLiteral("Mode hors ligne. Veuillez vous connecter une première fois avec internet."));
}

// Follows the same order as _offlineLogin(), last session first and cached accounts second, for a
// server that seemed reachable but gave no usable reply.
LoginResult AuthService::_errorFallback(Preferences& p, const QString& email, const QString& password,
                                        const QString& error) {
    log(QStringLiteral("❌ Erreur de connexion: ") + http::redactUrls(error));
    if (storedCredentialsMatch(p, email, password)) {
        // Reported as a success only with a session that the synchronisation can use.
        if (!tokenUsable(p)) {
            log(QStringLiteral("⚠️ Connexion hors ligne mais token manquant/invalide"));
            return offlineFailure(kRelogin);
        }
        p.setBool(keys::isLoggedIn, true);
        log(QStringLiteral("✅ Fallback mode hors ligne"));
        // The result carries no token here, so toMap() omits it; the session's token remains in
        // the preferences, where getToken() finds it.
        return offlineSuccess(QStringLiteral("Mode hors ligne - Connecté avec données locales"), std::nullopt, email,
                              p.getInt(keys::companyId));
    }
    if (const auto entry = _findCachedAccount(p, email, password)) {
        const Json* t = lookup(*entry, "token");
        // As in offline mode, a cached account without a token is not activated, and the user is
        // told that the server could not be reached.
        if (t && t->is_string() && !t->get<std::string>().empty()) {
            _activateCachedAccount(p, *entry);
            log(QStringLiteral("✅ Fallback mode hors ligne - Bascule vers un autre compte en cache"));
            const Json* c = lookup(*entry, "company_id");
            return offlineSuccess(QStringLiteral("Mode hors ligne - Connecté (compte précédemment utilisé)"),
                                  std::nullopt, text(entry->at("email")),
                                  c && c->is_number_integer() ? std::optional<int64_t>(c->get<int64_t>()) : std::nullopt);
        }
    }
    return offlineFailure(QStringLiteral("Impossible de contacter le serveur. Vérifiez votre connexion internet."));
}

} // namespace kesoru
