#include "services/registration_service.h"

#include "core/app_config.h"
#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/log.h"
#include "core/preferences.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/password_verifier.h"

#include <atomic>
#include <stdexcept>

namespace kesoru {

namespace keys = session_keys;

namespace {

constexpr std::chrono::milliseconds kTimeout{30000};
std::atomic<std::chrono::milliseconds::rep> gTimeoutMs{kTimeout.count()};

QString text(const Json& v) { return v.is_string() ? QString::fromStdString(v.get<std::string>()) : toQString(v.dump()); }

std::optional<int64_t> integer(const Json& map, const char* key) {
    const Json* v = lookup(map, key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<int64_t>();
}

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
    if (user.companyId && *user.companyId > 0) p.setInt(keys::companyId, *user.companyId);
    if (user.succursaleId) {
        p.setInt(keys::succursaleId, *user.succursaleId);
        if (user.companyId) p.setInt(keys::succursaleCompanyId, *user.companyId);
    } else {
        p.remove(keys::succursaleId);
        p.remove(keys::succursaleCompanyId);
    }
}

// The raw user map of a reply that the record cannot read; only well-typed values are kept.
void saveUserLegacy(const Json& map, Preferences& p) {
    if (!map.is_object()) throw std::runtime_error("utilisateur illisible dans la réponse");
    p.setString(keys::userData, toQString(map.dump()));
    p.remove(keys::userObject);
    if (const auto id = integer(map, "id")) p.setInt(keys::userId, *id);
    if (const Json* e = lookup(map, "email"); e && e->is_string()) p.setString(keys::userEmail, text(*e));
    if (const Json* r = lookup(map, "role"); r && r->is_string()) p.setString(keys::userRole, text(*r));
    const auto company = integer(map, "company_id");
    if (company && *company > 0) p.setInt(keys::companyId, *company);
    if (const auto branch = integer(map, "succursale_id")) {
        p.setInt(keys::succursaleId, *branch);
        if (company) p.setInt(keys::succursaleCompanyId, *company);
    } else {
        p.remove(keys::succursaleId);
        p.remove(keys::succursaleCompanyId);
    }
}

// A registration under another company must not keep the former company's branch.
void adoptCompany(std::optional<int64_t> previous, std::optional<int64_t> company, Preferences& p) {
    if (!company) return;
    if (previous && *previous != *company) removeCurrentBranch(p);
    p.setInt(keys::companyId, *company);
}

ServiceResult failure(QString message) { return ServiceResult::failure(std::move(message)); }

} // namespace

RegistrationService::RegistrationService(QString endpointsBaseUrl) : _baseUrl(std::move(endpointsBaseUrl)) {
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
        const http::Response response =
            co_await http::postJson(QUrl(baseUrl + QStringLiteral("register.php")), request.toJson(), timeout());
        if (!response.replied()) throw std::runtime_error(http::redactUrls(response.error).toStdString());
        log(QStringLiteral("Register response status: %1").arg(response.status));
        if (response.status != 200) co_return failure(http::serverErrorMessage(response.status));
        if (!response.isJsonObject()) throw std::runtime_error(http::invalidReplyMessage().toStdString());

        const Json& reply = *response.json;
        const Json* success = lookup(reply, "success");
        if (!success || !success->is_boolean() || !success->get<bool>()) {
            const Json* message = lookup(reply, "message");
            co_return failure(message && message->is_string() && !message->get<std::string>().empty()
                                  ? text(*message)
                                  : QStringLiteral("Erreur lors de l'inscription"));
        }

        Preferences& p = Preferences::instance();
        QString token;
        if (const Json* t = lookup(reply, "token"); t && !t->is_null()) token = text(*t);
        if (token.isEmpty()) token = QStringLiteral("temp_%1").arg(Clock::nowMicroseconds() / 1000);
        p.setString(keys::token, token);
        p.setString(keys::serverToken, token);
        log(QStringLiteral("✅ Token sauvegardé (longueur: %1)").arg(token.size()));

        const std::optional<int64_t> previousCompany = p.getInt(keys::companyId);
        if (const Json* u = lookup(reply, "user"); u && !u->is_null()) {
            try {
                const User user = User::fromJson(*u);
                saveUser(user, p);
                adoptCompany(previousCompany, user.companyId, p);
            } catch (const std::exception& e) {
                log(QStringLiteral("⚠️ Erreur parsing User: ") + QString::fromUtf8(e.what()));
                saveUserLegacy(*u, p);
                adoptCompany(previousCompany, integer(*u, "company_id"), p);
            }
        }

        p.setString(keys::userEmail, request.email);
        const QString verifier = PasswordVerifier::make(request.password);
        if (verifier.isEmpty())
            log(QStringLiteral("⚠️ Empreinte du mot de passe non calculée - connexion hors ligne indisponible"));
        p.setString(keys::userPassword, verifier);
        p.setBool(keys::isLoggedIn, true);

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
