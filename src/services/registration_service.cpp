/*
 * Creates an account on the server and turns the reply into the stored session. The request goes
 * out only when the connectivity probe succeeds, and the reply passes through status, shape,
 * acceptance and user checks before any preference is written. The writes then follow an order:
 * the previous account's values are read before saveUser replaces them, and the login flag comes
 * last. Refusals by the server return their own message, while exceptions inside the try block are
 * caught at the end and become a failure result. The timeout is shared by all instances.
 */
#include "services/registration_service.h"

#include "core/app_config.h"
#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/log.h"
#include "core/preferences.h"
#include "core/readers.h"
#include "core/reply_reading.h"
#include "services/auth_service.h"
#include "services/password_verifier.h"
#include "services/sync/server_call.h"

#include <atomic>
#include <stdexcept>

namespace kesoru {

namespace keys = session_keys;

namespace {

constexpr std::chrono::milliseconds kTimeout{30000};
// Held as a bare count so that it can be atomic; a request takes the value when it is built, so a
// later change does not affect it.
std::atomic<std::chrono::milliseconds::rep> gTimeoutMs{kTimeout.count()};

// Strings come back without quotes and other values as their JSON text, so a token sent as the
// number 123 becomes "123".
QString text(const Json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : toQString(v.dump()); }

void removeCurrentBranch(Preferences& p) {
    p.remove(keys::currentSuccursaleId);
    p.remove(keys::currentSuccursaleNom);
    p.remove(keys::currentSecteurId);
}

// The session's user keys from a readable user record, as a sign-in stores them.
void saveUser(const User& user, Preferences& p) {
    p.setString(keys::userObject, toQString(user.toJson().dump()));
    p.setInt(keys::userId, user.id);
    p.setString(keys::userEmail, user.email);
    p.setString(keys::userRole, user.role);
    // registrantOf has already required a company, so both branch keys are written together here.
    // A user without a branch clears both, or the previous user's branch would remain in the
    // session.
    if (user.succursaleId) {
        p.setInt(keys::succursaleId, *user.succursaleId);
        if (user.companyId) p.setInt(keys::succursaleCompanyId, *user.companyId);
    } else {
        p.remove(keys::succursaleId);
        p.remove(keys::succursaleCompanyId);
    }
}

// The registrant's user record with its company, or none. Without both the session would stay
// the previous company's while the new registrant is told it is signed in.
std::optional<User> registrantOf(const Json& reply) {
    const Json* u = lookup(reply, "user");
    if (!u || !u->is_object()) {
        log(QStringLiteral("⚠️ Réponse d'inscription sans utilisateur"));
        return std::nullopt;
    }
    std::optional<User> user;
    // Caught here so that an unreadable user is reported as an invalid reply; passed on, it would
    // reach the outer handler and read as a failure to contact the server.
    try {
        user = User::fromJson(*u);
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Erreur parsing User: ") + QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    // A company id of 0 or below counts as no company.
    if (!user->companyId || *user->companyId <= 0) {
        log(QStringLiteral("⚠️ Réponse d'inscription sans entreprise"));
        return std::nullopt;
    }
    return user;
}

ServiceResult failure(QString message) { return ServiceResult::failure(std::move(message)); }

} // namespace

RegistrationService::RegistrationService(QString endpointsBaseUrl) : _baseUrl(std::move(endpointsBaseUrl)) {
    // Both constructors pass through here, so the stored base ends with a slash whichever one was
    // used.
    if (!_baseUrl.endsWith(QLatin1Char('/'))) _baseUrl += QLatin1Char('/');
}

RegistrationService::RegistrationService() : RegistrationService(AppConfig::endpointsBaseUrl()) {}

std::chrono::milliseconds RegistrationService::timeout() { return std::chrono::milliseconds(gTimeoutMs.load()); }
void RegistrationService::setTimeout(std::chrono::milliseconds t) { gTimeoutMs = t.count(); }
void RegistrationService::resetTimeout() { gTimeoutMs = kTimeout.count(); }

QCoro::Task<ServiceResult> RegistrationService::registerAccount(RegisterRequest request) const {
    // Copies only: the screen's service may go while the request is out.
    return _register(_baseUrl, std::move(request));
}

QCoro::Task<ServiceResult> RegistrationService::_register(QString baseUrl, RegisterRequest request) {
    // As at sign-in, where the password is trimmed too: otherwise a password registered with a
    // surrounding blank could never sign in.
    request.password = request.password.trimmed();

    const bool online = co_await AuthService(baseUrl).hasInternet();
    if (!online) co_return failure(QStringLiteral("Mode hors ligne : impossible de créer un compte."));

    try {
        sync::Call call;
        call.method = http::Method::Post;
        call.base = baseUrl;
        call.endpoint = QStringLiteral("register.php");
        // The call is made without a token: the device may still hold the session of a previous
        // account.
        call.token = sync::TokenPlacement::None;
        call.body = request.toJson();
        call.timeout = timeout();
        auto sending = sync::send(std::move(call));
        const sync::Reply response = co_await sending;
        // Thrown to reach the handler at the end, which adds the "cannot contact the server"
        // prefix. A status other than 200 returns its own message instead.
        if (!response.replied()) throw std::runtime_error(http::redactUrls(response.error).toStdString());
        log(QStringLiteral("Register response status: %1").arg(response.status));
        if (response.status != 200) co_return failure(http::serverErrorMessage(response.status));
        if (!response.isObject()) throw std::runtime_error(http::invalidReplyMessage().toStdString());

        const Json& reply = *response.json;
        // A refusal can arrive with status 200. The server's message is shown if it is a non-empty
        // string, otherwise the general one.
        if (!acceptedReply(reply)) {
            const Json* message = lookup(reply, "message");
            co_return failure(message && message->is_string() && !message->get<std::string>().empty()
                                  ? text(*message)
                                  : QStringLiteral("Erreur lors de l'inscription"));
        }

        // Everything is read and checked before the first write: a reply that cannot open the
        // registrant's session leaves the previous one whole.
        const std::optional<User> user = registrantOf(reply);
        if (!user) co_return failure(http::invalidReplyMessage());
        QString token;
        if (const Json* t = lookup(reply, "token"); t && !t->is_null()) token = text(*t);
        // A missing, null or empty token does not stop the sign-up: a local one is built from the
        // clock in milliseconds, so 1700000000123456 microseconds gives temp_1700000000123.
        if (token.isEmpty()) token = QStringLiteral("temp_%1").arg(Clock::nowMicroseconds() / 1000);
        // Made from the trimmed password and stored below in place of the password itself. An
        // empty verifier is logged and the sign-up goes on.
        const QString verifier = PasswordVerifier::make(request.password);
        if (verifier.isEmpty())
            log(QStringLiteral("⚠️ Empreinte du mot de passe non calculée - connexion hors ligne indisponible"));

        Preferences& p = Preferences::instance();
        p.setString(keys::token, token);
        p.setString(keys::serverToken, token);
        log(QStringLiteral("✅ Token sauvegardé (longueur: %1)").arg(token.size()));

        // These three must be read before saveUser and the company write below, which replace
        // them; read later, they would match the new account and the branch would not be cleared.
        const std::optional<int64_t> previousCompany = p.getInt(keys::companyId);
        const auto previousEmail = p.getString(keys::userEmail);
        const auto previousUserId = p.getInt(keys::userId);
        saveUser(*user, p);
        // With company 3 stored and 7 in the reply, the current branch is removed. With the same
        // company, or none stored, the comparison of accounts decides.
        if ((previousCompany && *previousCompany != *user->companyId) ||
            isAnotherAccount(previousEmail, previousUserId, request.email, user->id))
            removeCurrentBranch(p);
        p.setInt(keys::companyId, *user->companyId);

        // Replaces the address saveUser took from the server's record with the one typed in the
        // request, so it has to come after that call.
        p.setString(keys::userEmail, request.email);
        p.setString(keys::userPassword, verifier);
        p.setBool(keys::isLoggedIn, true);

        // Read back from the preferences, so the log shows what was stored.
        const auto company = p.getInt(keys::companyId);
        log(QStringLiteral("✅ Inscription réussie - company_id: ") +
            (company ? QString::number(*company) : QStringLiteral("null")));

        ServiceResult result;
        result.success = true;
        const Json* message = lookup(reply, "message");
        result.message = message && message->is_string() && !message->get<std::string>().empty()
                             ? text(*message)
                             : QStringLiteral("Compte créé avec succès");
        result.data = reply;
        result.reply = reply;
        co_return result;
    } catch (const std::exception& e) {
        const QString error = http::redactUrls(QString::fromUtf8(e.what()));
        log(QStringLiteral("Erreur register: ") + error);
        co_return failure(QStringLiteral("Impossible de contacter le serveur: ") + error);
    }
}

} // namespace kesoru
