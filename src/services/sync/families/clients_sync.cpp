/*
 * Pushes local client changes to clients.php and merges the server's client list back into the
 * local table. The push is a set of callbacks handed to `push`: which rows wait, what request each
 * becomes, and what its reply changes in the store. The fetch first reconciles the received list
 * with creates that had no answer, then merges it. An accepted push and a reconciled create both
 * store the server id through `markClientAsSynced`. Errors thrown during a fetch end in its log
 * line and do not reach the caller.
 */
#include "services/sync/families/clients_sync.h"

#include "core/clock.h"
#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "services/auth_service.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/sync/declared_key.h"
#include "services/sync/families/families.h"
#include "services/sync/fetched_list.h"
#include "services/sync/merge_fetched.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace kesoru::sync {

namespace {

ClientsStore store() { return ClientsStore(SyncService::_db()); }

// Gives nothing when the key is not found and throws when the value is not text: an `email` of 5
// raises an error instead of being stored as "5". During a fetch that error ends up in the log of
// `_fetchClientsFromServer`.
std::optional<QString> strictText(const Json& map, std::string_view key) {
    const Json* v = lookup(map, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw std::runtime_error("champ \"" + std::string(key) + "\": texte attendu");
    return toQString(v->get<std::string>());
}

// A server's client as the row it is written as, in the company of the request.
Client clientOf(const Json& item, int64_t companyId, const DateTime& now) {
    Client c(Client::Unread{});
    // A missing name becomes empty text, while a missing email, card or address stays unset.
    c.firstName = strictText(item, "first_name").value_or(QString());
    c.lastName = strictText(item, "last_name").value_or(QString());
    c.email = strictText(item, "email");
    c.idCard = strictText(item, "id_card");
    c.address = strictText(item, "address");
    // A phone sent as a number is kept as its digits.
    const Json* phone = lookup(item, "phone");
    // The phone skips `strictText`, so a value that is not text does not end the fetch. The number
    // 612345678 becomes "612345678"; a leading zero survives only when the server sends text,
    // since JSON numbers cannot have one.
    c.phone = !phone ? QString() : phone->is_string() ? toQString(phone->get<std::string>()) : toQString(phone->dump());
    c.companyId = companyId;
    c.createdAt = now;
    // These values come from the server, so the row has no change to push.
    c.isSynced = 1;
    return c;
}

} // namespace

// The `id` is the server's when the client has one, else the local row id, or null for a client
// without a row. The declared values are merged in last and would replace an `id` of their own
// name.
Json ClientsSync::clientBody(const Client& c) {
    Json body = Json::object();
    if (c.syncId) body["id"] = toStd(*c.syncId);
    else body["id"] = c.id ? Json(*c.id) : Json();
    body.update(Client::declared().pushedValues(c));
    return body;
}

QCoro::Task<void> ClientsSync::_syncClientsToServer() {
    PushDeclaration<Client> decl;
    decl.family = Family::clients;
    decl.table = "clients";
    decl.noneLine = QStringLiteral("📦 Aucun client à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 client(s)...");
    decl.pending = [](int64_t companyId) { return store().getUnsyncedClients(companyId); };
    decl.rowId = [](const Client& c) { return c.id; };
    // An empty server id counts as none. `request` makes the same test to choose between POST and
    // PUT, so the two must change together.
    decl.isCreate = [](const Client& c) { return !c.syncId || c.syncId->isEmpty(); };
    decl.name = [](const Client& c) { return QStringLiteral("Client %1 %2").arg(c.firstName, c.lastName); };
    decl.request = [](const Client& c, int64_t companyId) {
        const bool update = c.syncId && !c.syncId->isEmpty();
        Call call;
        call.method = update ? http::Method::Put : http::Method::Post;
        call.endpoint = QStringLiteral("clients.php");
        call.addQuery(QStringLiteral("company_id"), QString::number(companyId));
        call.token = TokenPlacement::Both;
        call.body = clientBody(c);
        return Prepared::send(std::move(call));
    };
    decl.read = [](const Client& c, const Reply& reply, int64_t) {
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync client: ") + reply.message());
            return Outcome::refused;
        }
        // The id in the reply is weighed against the one already held. When no usable id comes
        // out, the row is not marked and `unnamedCreate` decides the outcome.
        const std::optional<QString> serverId = acceptedServerId(SyncService::_idText(reply.field("id")), c.syncId);
        if (!serverId) return unnamedCreate(QStringLiteral("Client %1 %2").arg(c.firstName, c.lastName));
        store().markClientAsSynced(*c.id, *serverId);
        log(QStringLiteral("  ✅ Client synchronisé: %1 %2").arg(c.firstName, c.lastName));
        return Outcome::accepted;
    };
    decl.failureLine = [](const Client& c, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync client %1: %2").arg(c.firstName, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

// Built on the first call and shared afterwards: the fetch uses it for unanswered creates, and
// `mergeClients` uses its keys to match clients.
const Reconciler& ClientsSync::reconciler() {
    static const Reconciler r{
        .table = "clients",
        .keys = declaredKeys<Client>("clients"),
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                store().markClientAsSynced(rowId, serverId);
                log(QStringLiteral("  🔗 Client déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

std::pair<int, int> ClientsSync::mergeClients(const Json& list, int64_t companyId) {
    DatabaseService& service = SyncService::_db();
    std::vector<Client> locals = store().getAllClients(companyId);
    std::set<int64_t> known;
    // The ids are noted before `locals` is moved into the merge; they are what separates added
    // rows from updated ones afterwards.
    for (const Client& c : locals) known.insert(*c.id);
    const DateTime now = Clock::now();
    const std::unordered_map<QString, int64_t> written = mergeFetched<Client>(
        list, std::move(locals),
        {.store = FamilyStore(service, "clients", SyncKind::StateFlag),
         .build = [&](const Json& item) { return clientOf(item, companyId, now); },
         .byKey = &reconciler(),
         .strictItems = false,
         // A client made here whose phone the server already holds is that client: its push updates it.
         .unpushedTakesKey = true,
         // A field of the wrong kind ends the fetch; the clients written before it stay.
         .keepWrittenOnFailure = true});
    int added = 0;
    // A written row whose local id was not known before is an addition. With locals 1 and 2, and
    // rows 2 and 3 written, row 3 is new and the result is {1, 1}.
    for (const auto& [serverId, localId] : written) added += !known.count(localId);
    return {added, int(written.size()) - added};
}

QCoro::Task<void> ClientsSync::_fetchClientsFromServer(FetchArgs args) {
    try {
        Call call;
        call.endpoint = QStringLiteral("clients.php");
        call.addQuery(QStringLiteral("company_id"), QString::number(args.companyId));
        call.token = TokenPlacement::Both;
        call.tokenValue = args.token;
        call.jsonContentType = true;
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        // Any status but 200 ends the fetch without a log line and leaves the local clients as
        // they are.
        if (reply.status != 200) co_return;
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        refuseFailed(reply);
        const Json list = reply.dataList();
        // Must come before the merge, so that a client created without an answer gets its server
        // id first. It also runs for an empty list, ahead of the early return below.
        reconcileFetched(reconciler(), list, args.companyId);
        if (list.empty()) {
            log(QStringLiteral("📦 Aucun client trouvé"));
            co_return;
        }
        log(QStringLiteral("📦 %1 client(s) reçu(s)").arg(list.size()));

        const auto [added, updated] = mergeClients(list, args.companyId);
        log(QStringLiteral("✅ Clients: +%1 ajoutés, %2 mis à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération clients: ") + errorText(e));
    }
}

// Ties the push and the fetch to `Family::clients`.
void registerClientsFamily() {
    registerFamily(Family::clients, {.name = QStringLiteral("clients"),
                                     .push = &ClientsSync::_syncClientsToServer,
                                     .fetch = &ClientsSync::_fetchClientsFromServer});
}

} // namespace kesoru::sync
