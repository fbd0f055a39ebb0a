/*
 * Pulls the company row, the branch list and the user list from the server into the local
 * database. Each fetch sends one request, checks the reply, turns the server's JSON into rows or
 * records and hands them to a store. Standard exceptions are caught and logged inside each fetch,
 * so a failed request or unreadable reply does not reach the caller. The branch fetch may also set
 * the session's current branch in AuthService. The registration function at the end gives the
 * three fetches to the sync engine with an empty push.
 */
#include "services/sync/families/company_sync.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/readers.h"
#include "models/succursale.h"
#include "services/auth_service.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/user_store.h"
#include "services/succursale_database_service.h"
#include "services/sync/families/families.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <array>
#include <stdexcept>

namespace kesoru::sync {

namespace {

// Each name serves twice, as the key read from the server's object and as the key of the local
// row, so a name added here must be the same on both sides.
constexpr std::array kCompanyTextColumns{"company_name", "phone",         "address",        "tax_number",
                                         "rccm",         "id_national",   "logo",           "invoice_footer",
                                         "invoice_prefix", "heure_arrivee_attendue", "heure_depart_attendue"};

constexpr std::array kUserTextColumns{"username", "email", "first_name", "last_name", "phone",
                                      "role",     "access_level", "status"};

constexpr std::array kUserFlags{"allow_sale",          "delete_sale",          "allow_return",
                                "allow_contre_valeur", "allow_livraison",      "allow_produit_retirer",
                                "allow_sell_by_amount", "manage_fidelite",     "manage_expense",
                                "view_cash_report",    "manage_plan_comptable", "pay_client_cumul",
                                "manage_hr",           "add_edit_product",     "manage_stock_in_out",
                                "transfer_stock",      "manage_room_reception", "manage_room_category",
                                "manage_room_booking", "manage_rooms",         "gestion_locataires",
                                "manage_kitchen",      "manage_clients"};

// A missing key becomes JSON null, so the row has an entry for each column listed. The value keeps
// the type the server gave it.
Json asSent(const Json& map, const char* key) {
    const Json* v = lookup(map, key);
    return v ? *v : Json();
}

// A reply that is not a JSON object has no message to quote, so its raw text is used, with URLs
// redacted before it reaches the log.
QString refusalText(const Reply& reply) { return reply.isObject() ? reply.message() : http::redactUrls(reply.text); }

} // namespace

Json CompanySync::companyRow(const Json& data) {
    Json row = Json::object();
    row["id"] = SyncService::_toInt(data, "id");
    for (const char* column : kCompanyTextColumns) row[column] = asSent(data, column);
    // An absent rate stays null instead of becoming 0, which keeps "not given" apart from a real
    // number.
    const Json* rate = lookup(data, "usd_rate");
    row["usd_rate"] = rate ? Json(SyncService::_toDouble(*rate)) : Json();
    row["updated_at"] = Clock::now().toIsoString();
    return row;
}

QCoro::Task<void> CompanySync::_fetchCompanyFromServer(QString token, int64_t companyId) {
    // Without a positive company id there is nothing to ask for, so no request is sent.
    if (companyId <= 0) co_return;
    try {
        Call call;
        call.endpoint = QStringLiteral("company.php");
        call.addQuery(QStringLiteral("company_id"), QString::number(companyId));
        call.tokenValue = token;
        call.jsonContentType = true;
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        // No reply at all is raised as an exception so that the catch below logs it. An HTTP error
        // or a refusal has its own log line and returns.
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200) {
            log(QStringLiteral("❌ Erreur HTTP %1 pour les infos entreprise").arg(reply.status));
            co_return;
        }
        if (!reply.success()) {
            log(QStringLiteral("❌ Erreur récupération entreprise: ") + refusalText(reply));
            co_return;
        }
        const Json* data = reply.field("data");
        if (!data || !data->is_object()) co_return;
        CompanyStore(SyncService::_db()).upsertCompany(companyRow(*data));
        log(QStringLiteral("✅ Infos entreprise mises à jour localement"));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération entreprise: ") + errorText(e));
    }
}

QCoro::Task<void> CompanySync::_syncSuccursaleFromServer(QString token) {
    try {
        Call call;
        call.endpoint = QStringLiteral("succursales.php");
        call.tokenValue = token;
        call.timeout = timeouts().short_;
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.ok() || !reply.success()) co_return;

        // The branch list is stored before the current branch is looked at, so it is refreshed
        // even when the user has already chosen a branch.
        SuccursaleDatabaseService branches(SyncService::_db());
        for (const Json& element : reply.dataList()) {
            try {
                branches.upsertFromServer(Succursale::fromJson(element));
            } catch (...) {
                // An element that cannot be read or stored is left out; the others go on.
            }
        }

        AuthService& auth = SyncService::_authService();
        const Json* current = reply.field("current");
        // Asked after the reply has arrived, so a choice the user made while the request was under
        // way still wins over the server's.
        if (auth.hasExplicitCurrentSuccursale() || !current || !current->is_object()) co_return;
        // The specific key is preferred: with succursale_id 4 and id 9, branch 4 is taken. If
        // neither key is found the id is 0, and the current branch is left as it was.
        const Json* idValue = lookup(*current, "succursale_id");
        if (!idValue) idValue = lookup(*current, "id");
        const int64_t id = idValue ? SyncService::_toInt(*idValue) : 0;
        if (id <= 0) co_return;
        const Json* nameValue = lookup(*current, "succursale_nom");
        if (!nameValue) nameValue = lookup(*current, "nom");
        // A name that is not a string is kept as its JSON text, so the number 12 gives "12". A
        // missing name gives an empty string.
        const QString name = !nameValue ? QString()
                             : nameValue->is_string() ? toQString(nameValue->get<std::string>())
                                                      : toQString(nameValue->dump());
        const int64_t secteur = SyncService::_toInt(*current, "secteur_id");
        auth.setCurrentSuccursale(id, name, secteur);
        log(QStringLiteral("✅ Succursale active résolue depuis le serveur: %1 (ID: %2)").arg(name).arg(id));
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Erreur récupération succursale: ") + errorText(e));
    }
}

Json CompanySync::userRow(const Json& user, const Json& updatedAt) {
    Json row = Json::object();
    row["id"] = SyncService::_toInt(user, "id");
    for (const char* column : kUserTextColumns) row[column] = asSent(user, column);
    const Json* branch = lookup(user, "succursale_id");
    // Null means the server gave no branch for this user. The flags below have no such case: each
    // goes through _toInt and is stored as a number.
    row["succursale_id"] = branch ? Json(SyncService::_toInt(*branch)) : Json();
    row["updated_at"] = updatedAt;
    for (const char* flag : kUserFlags) row[flag] = SyncService::_toInt(user, flag);
    return row;
}

QCoro::Task<void> CompanySync::_fetchUsersFromServer(QString token) {
    try {
        Call call;
        call.endpoint = QStringLiteral("users.php");
        call.token = TokenPlacement::Bearer;
        call.tokenValue = token;
        call.jsonContentType = true;
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200) {
            log(QStringLiteral("❌ Erreur HTTP %1 pour les utilisateurs").arg(reply.status));
            co_return;
        }
        if (!reply.success()) {
            log(QStringLiteral("❌ Erreur récupération utilisateurs: ") + refusalText(reply));
            co_return;
        }
        // Taken once, so the users of one fetch share the same timestamp.
        const Json updatedAt = Clock::now().toIsoString();
        std::vector<Json> rows;
        // The rows are all built before the store is touched. If one user cannot be converted, the
        // exception skips replaceUsers and the local list stays as it was.
        for (const Json& user : reply.dataList()) rows.push_back(userRow(user, updatedAt));
        UserStore(SyncService::_db()).replaceUsers(rows);
        log(QStringLiteral("✅ %1 utilisateur(s) mis à jour localement").arg(rows.size()));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération utilisateurs: ") + errorText(e));
    }
}

void registerCompanyFamilies() {
    // The lambdas pick the arguments each fetch needs out of FetchArgs. The fetches take the token
    // by value, so the coroutine keeps its own copy after the lambda's argument is gone.
    registerFamily(Family::company,
                   {.name = QStringLiteral("entreprise"),
                    .push = {},
                    .fetch = [](FetchArgs a) { return CompanySync::_fetchCompanyFromServer(a.token, a.companyId); }});
    registerFamily(Family::succursales,
                   {.name = QStringLiteral("succursales"),
                    .push = {},
                    .fetch = [](FetchArgs a) { return CompanySync::_syncSuccursaleFromServer(a.token); }});
    registerFamily(Family::users, {.name = QStringLiteral("utilisateurs"),
                                   .push = {},
                                   .fetch = [](FetchArgs a) { return CompanySync::_fetchUsersFromServer(a.token); }});
}

} // namespace kesoru::sync
