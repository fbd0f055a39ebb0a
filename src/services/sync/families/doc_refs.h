#pragma once

#include "core/json.h"
#include "core/readers.h"
#include "services/database/family_store.h"
#include "services/sync/declared_key.h"
#include "services/sync/merge_fetched.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/server_ids.h"
#include "services/sync/sync_service.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kesoru::sync::docs {

// Helpers shared by the document families (orders, deliveries, vouchers, expenses, accounts,
// staff): references between local and server rows, and the steps every push repeats.

// The client a document names as the server knows it: its server id; null without a client or when
// it was deleted here; none while it has no server id yet (the document waits: the server would
// read a local id as one of its own customers).
std::optional<Json> clientRef(const std::optional<int64_t>& clientId, int64_t companyId);
// A product's server id; none when the product is gone or has not reached the server yet.
std::optional<int64_t> productServerId(int64_t productId, int64_t companyId);

// A row the server knows whose stored id reads as no number cannot be named in an update, and sent
// as a create it would be a second copy of it: it waits this run, with the line saying why. None
// when the row can be sent (no server id yet, or one that reads as a number).
std::optional<Prepared> unreadableServerId(const std::optional<QString>& syncId, const QString& name);

// A server id looked up in a sync-id map; none when the map does not know it.
std::optional<int64_t> mapped(const std::map<QString, int64_t>& map, const Json* serverId);
// A server id as the local one through `map`, else the server's value itself (a row of ours not
// fetched yet keeps the server's reference); none when the record gives no value or null.
std::optional<int64_t> localOrServer(const std::map<QString, int64_t>& map, const Json* serverId);
// The same for a server id the record has already read as a number.
std::optional<int64_t> localOrServer(const std::map<QString, int64_t>& map, std::optional<int64_t> serverId);

Json textOr(const std::optional<QString>& value, const QString& fallback = {});

// A body sent as a form: each field's text, in the body's order; a null field is not sent.
http::FormFields formOf(const Json& body);

// A write to an endpoint as a declared push sends it: a POST, the session's token in the query.
Call writeCall(QString endpoint, http::Body body);

// Sends a JSON write with the token in the query and awaits it. A reply that did not arrive or is
// not a JSON object at status 200 throws (the row's own trap logs it); any other status comes back
// as it is, for the caller to leave the row pending.
QCoro::Task<Reply> postJson(QString endpoint, QString token, Json body, std::chrono::milliseconds timeout);
// The same for a read of one endpoint with query parameters after the token.
QCoro::Task<Reply> getJson(QString endpoint, QString token, http::QueryItems query, std::chrono::milliseconds timeout);

// The server's record of one document, read to judge a payment sent without an answer: GET
// `endpoint` with `readKey` = `serverId` (the family's read of one; empty: its whole list, where
// the item with that id is taken). None when it cannot be read or is not there.
QCoro::Task<std::optional<Json>> readServerRecord(QString endpoint, QString readKey, QString serverId);
// A settlement as it goes: its amount, and the paid amount the server shows once it is applied —
// the local one, which already holds it.
std::optional<PaymentSent> settlementSent(const std::optional<double>& pending, double localPaid);

// The window's start and end as the server reads them: `days` × 24 h back from now, and now.
http::QueryItems dateWindow(int days);
// The same, reaching further back to the oldest row of `table` whose create had no answer: a server
// that keeps the row's own date lists its copy only in a window that holds that date.
http::QueryItems dateWindowHolding(std::string_view table, std::string_view dateColumn, int days);

// How a row of `table` names its client in a document's key (models/document_keys.h): by the
// client's server id once the server knows the client; by the typed-in name, in a key that names
// the client by its name alone, only while the server does not (a server may make a client of it).
WorkedOut documentClient(std::string_view table, bool byNameAlone);

// What a document whose create had no answer is matched by: the keys its declaration gives, in
// order, the client worked out as above, and `workedOut` the family's own (a total that is no
// column).
template <class R>
std::vector<NaturalKey> documentKeys(std::string_view table, const WorkedOut& workedOut = {}) {
    const fields::RecordDeclaration<R>& d = R::declared();
    std::vector<NaturalKey> keys;
    for (int set : d.keySets()) {
        bool byId = false;
        for (const auto& part : d.keyParts(set)) byId = byId || part.column->name == "client_id";
        WorkedOut parts = documentClient(table, !byId);
        for (const auto& [column, part] : workedOut) parts[column] = part;
        keys.push_back(declaredKey<R>(table, set, parts));
    }
    return keys;
}

// A document from its server item: its client translated through `clients` (none when unknown
// here), its lines left to `serverLines`.
template <class Doc>
Doc serverDocument(const Json& item, const std::map<QString, int64_t>& clients) {
    Doc d = Doc::fromJson(item);
    d.clientId = mapped(clients, lookup(item, "client_id"));
    d.items.reset();
    return d;
}

// A document's lines from its server item ("items"), each with a new local id and its product
// (`productKey`) translated through `products`: one unknown here keeps the server's id.
template <class Line>
std::vector<Line> serverLines(const Json& item, const std::map<QString, int64_t>& products, const char* productKey,
                              std::optional<int64_t> Line::*product) {
    std::vector<Line> lines;
    if (const Json* items = lookup(item, "items"); items && items->is_array()) {
        for (const Json& element : *items) {
            Line line = Line::fromJson(element);
            line.id.reset();
            if (const auto local = mapped(products, lookup(element, productKey))) line.*product = *local;
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

// What a document fetch writes through the one merge: the rows of `table` (a pending-action
// family), matched by server id then by `key`. {added, updated}: each item written counts once.
template <class Row>
struct DocumentMerge {
    std::string_view table;
    const Reconciler* key = nullptr;
    std::function<Row(const Json& item)> build;
    // The document's lines replaced from its item, for every document written.
    std::function<void(const Json& item, int64_t localId)> lines{};
    bool keepWrittenOnFailure = false;
};

template <class Row>
std::pair<int, int> mergeDocuments(const Json& data, std::vector<Row> local, const DocumentMerge<Row>& m) {
    int added = 0, updated = 0;
    mergeFetched<Row>(data, std::move(local),
                      {.store = FamilyStore(SyncService::_db(), m.table, SyncKind::PendingAction),
                       .build = m.build,
                       .byKey = m.key,
                       .keepWrittenOnFailure = m.keepWrittenOnFailure,
                       .afterWrite =
                           [&](const Json& item, int64_t localId, bool inserted) {
                               ++(inserted ? added : updated);
                               if (m.lines) m.lines(item, localId);
                           }});
    return {added, updated};
}

} // namespace kesoru::sync::docs
