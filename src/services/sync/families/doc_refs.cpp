/*
 * Translates between local rows and the ids the server knows, and carries out the requests and
 * date windows the document families share. Reads and writes go through one exchange step that
 * turns a missing or malformed reply into an exception, so callers test only the status and the
 * content. The SQL helpers at the end rely on the bookkeeping of creates whose outcome is unknown.
 */
#include "services/sync/families/doc_refs.h"

#include "core/clock.h"
#include "core/fields.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/auth_service.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sync_service.h"

#include <algorithm>
#include <cmath>

#include <stdexcept>

namespace kesoru::sync::docs {

std::optional<Json> clientRef(const std::optional<int64_t>& clientId, int64_t companyId) {
    if (!clientId) return Json();
    // A client not found for this company gives null, so the document can still be sent without
    // it.
    const std::optional<Client> client = ClientsStore(SyncService::_db()).getClientById(*clientId, companyId);
    if (!client) return Json();
    const auto id = serverIdOf(client->syncId);
    if (!id) return std::nullopt;
    return Json(*id);
}

std::optional<Prepared> unreadableServerId(const std::optional<QString>& syncId, const QString& name) {
    // An id such as "abc" makes the row wait; "42" or no id at all lets it go on.
    if (!hasServerId(syncId) || serverIdOf(syncId)) return std::nullopt;
    return Prepared::wait(QStringLiteral("  ⏳ %1 en attente (identifiant serveur illisible)").arg(name));
}

std::optional<int64_t> productServerId(int64_t productId, int64_t companyId) {
    const std::optional<Product> product = CatalogueStore(SyncService::_db()).getProduct(productId, companyId);
    return product ? serverIdOf(product->syncId) : std::nullopt;
}

std::optional<int64_t> mapped(const std::map<QString, int64_t>& map, const Json* serverId) {
    const std::optional<QString> key = SyncService::_idText(serverId);
    if (!key) return std::nullopt;
    const auto it = map.find(*key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::optional<int64_t> localOrServer(const std::map<QString, int64_t>& map, const Json* serverId) {
    if (!serverId || serverId->is_null()) return std::nullopt;
    // With a map of "42" to 7, 42 gives 7 and 43 gives 43. A caller cannot tell from the result
    // which kind of id it holds.
    if (const std::optional<int64_t> local = mapped(map, serverId)) return local;
    return SyncService::_toInt(*serverId);
}

std::optional<int64_t> localOrServer(const std::map<QString, int64_t>& map, std::optional<int64_t> serverId) {
    if (!serverId) return std::nullopt;
    const Json value = *serverId;
    return localOrServer(map, &value);
}

Json textOr(const std::optional<QString>& value, const QString& fallback) { return value ? *value : fallback; }

http::FormFields formOf(const Json& body) {
    http::FormFields form;
    for (auto it = body.begin(); it != body.end(); ++it)
        if (!it->is_null()) form.append({toQString(it.key()), fields::textFormOf(*it)});
    return form;
}

namespace {
QCoro::Task<Reply> exchange(Call call) {
    auto sent = send(std::move(call));
    Reply reply = co_await sent;
    if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
    // Only status 200 must bring an object; an error page with status 500 is returned for the
    // caller to judge.
    if (reply.status == 200 && !reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
    co_return reply;
}
} // namespace

Call writeCall(QString endpoint, http::Body body) {
    Call call;
    call.method = http::Method::Post;
    call.endpoint = std::move(endpoint);
    call.body = std::move(body);
    return call;
}

QCoro::Task<Reply> postJson(QString endpoint, QString token, Json body, std::chrono::milliseconds timeout) {
    Call call = writeCall(std::move(endpoint), std::move(body));
    call.tokenValue = std::move(token);
    call.timeout = timeout;
    return exchange(std::move(call));
}

QCoro::Task<Reply> getJson(QString endpoint, QString token, http::QueryItems query, std::chrono::milliseconds timeout) {
    Call call;
    call.endpoint = std::move(endpoint);
    call.query = std::move(query);
    call.token = TokenPlacement::Query;
    call.tokenValue = std::move(token);
    call.timeout = timeout;
    return exchange(std::move(call));
}

QCoro::Task<std::optional<Json>> readServerRecord(QString endpoint, QString readKey, QString serverId) {
    const QString token = SyncService::_authService().getToken().value_or(QString());
    http::QueryItems query;
    if (!readKey.isEmpty()) query.append({readKey, serverId});
    try {
        const Reply reply = co_await getJson(std::move(endpoint), token, std::move(query), timeouts().short_);
        if (reply.status != 200) co_return std::nullopt;
        const Json data = reply.data();
        // A single record is taken as it is; only items of a list have their id compared.
        if (data.is_object()) co_return data;
        if (data.is_array())
            for (const Json& item : data)
                if (SyncService::_idText(lookup(item, "id")) == serverId) co_return item;
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

std::optional<PaymentSent> settlementSent(const std::optional<double>& pending, double localPaid) {
    if (!pending) return std::nullopt;
    // Never less than the settlement itself: 200 pending with 500 paid locally expects 500, with
    // 100 paid it expects 200.
    return PaymentSent{*pending, std::max(localPaid, *pending)};
}

http::QueryItems dateWindow(int days) {
    const DateTime now = Clock::now();
    // Widened first: 30 days are 2,592,000,000,000 microseconds, too many for 32 bits.
    const DateTime from = now.addMicroseconds(-int64_t(days) * 24 * 3600 * 1000000);
    return {{QStringLiteral("date_from"), SyncService::_formatDate(from)},
            {QStringLiteral("date_to"), SyncService::_formatDate(now)}};
}

http::QueryItems dateWindowHolding(std::string_view table, std::string_view dateColumn, int days) {
    // Names cannot be bound as SQL parameters, so both go into the query text and must be fixed
    // names from the code.
    const std::string t(table), column(dateColumn);
    const auto rows = sqlite::query(SyncService::_db().database(),
                                    "SELECT MIN(t." + column + ") AS oldest FROM " + t +
                                        " t JOIN sync_row_keys k ON k.table_name = ? AND k.row_id = t.id "
                                        "WHERE k.outcome_unknown = 1",
                                    {t});
    // MIN over no rows yields one row holding null, the usual case when no create is unanswered.
    if (rows.empty() || !rows.front()["oldest"].is_string()) return dateWindow(days);
    const std::optional<DateTime> oldest = DateTime::parse(rows.front()["oldest"].get<std::string>());
    if (!oldest) return dateWindow(days);
    constexpr int64_t kDay = int64_t(24) * 3600 * 1000000;
    // Whole days back to it, and one more for the server's own midnight.
    const int64_t back = (Clock::now() - *oldest) / kDay + 2;
    // The division drops the part day and 2 is added: a row 40.5 days old gives 42, one 3 days old
    // gives 5 and the window stays at `days`. A date in the future cannot shrink it either.
    return dateWindow(int(std::max<int64_t>(days, back)));
}

WorkedOut documentClient(std::string_view table, bool byNameAlone) {
    // NULL when the document has no client, the client is gone or its server id is empty.
    const std::string syncedClient =
        "(SELECT c.sync_id FROM clients c WHERE c.id = " + std::string(table) + ".client_id AND c.sync_id != '')";
    WorkedOut parts{{"client_id", WorkedOutPart{syncedClient}}};
    // Without an ELSE the name becomes NULL once the client has a server id.
    if (byNameAlone) parts["client_name"] = WorkedOutPart{"CASE WHEN " + syncedClient + " IS NULL THEN client_name END"};
    return parts;
}

} // namespace kesoru::sync::docs
