#include "services/sync/families/clients_sync.h"

#include "core/clock.h"
#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/transaction.h"
#include "services/sync/families/families.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

namespace {

ClientsStore store() { return ClientsStore(SyncService::_db()); }

Json textOrNull(const std::optional<QString>& v) { return v ? Json(toStd(*v)) : Json(); }

std::optional<QString> strictText(const Json& map, std::string_view key) {
    const Json* v = lookup(map, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw std::runtime_error("champ \"" + std::string(key) + "\": texte attendu");
    return toQString(v->get<std::string>());
}

} // namespace

Json ClientsSync::clientBody(const Client& c) {
    Json body = Json::object();
    if (c.syncId) body["id"] = toStd(*c.syncId);
    else body["id"] = c.id ? Json(*c.id) : Json();
    body["first_name"] = toStd(c.firstName);
    body["last_name"] = toStd(c.lastName);
    body["email"] = textOrNull(c.email);
    body["phone"] = toStd(c.phone);
    body["id_card"] = textOrNull(c.idCard);
    body["address"] = textOrNull(c.address);
    body["company_id"] = c.companyId;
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
        const QString serverId = SyncService::_idText(reply.field("id"))
                                     .value_or(c.syncId && !c.syncId->isEmpty() ? *c.syncId : QString::number(*c.id));
        store().markClientAsSynced(*c.id, serverId);
        log(QStringLiteral("  ✅ Client synchronisé: %1 %2").arg(c.firstName, c.lastName));
        return Outcome::accepted;
    };
    decl.failureLine = [](const Client& c, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync client %1: %2").arg(c.firstName, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

const Reconciler& ClientsSync::reconciler() {
    // The phone, else the names of a client without one (a record with a phone is another's).
    static const Reconciler r{
        .table = "clients",
        .keys = {{.parts = {{KeyKind::text, "phone", true}}, .rowSql = "SELECT phone FROM clients WHERE id = ?"},
                 {.parts = {{KeyKind::text, "phone"}, {KeyKind::text, "first_name"}, {KeyKind::text, "last_name"}},
                  .rowSql = "SELECT phone, first_name, last_name FROM clients WHERE id = ?"}},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                store().markClientAsSynced(rowId, serverId);
                log(QStringLiteral("  🔗 Client déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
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
        if (reply.status != 200) co_return;
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        const Json list = reply.dataList();
        reconcileFetched(reconciler(), list, args.companyId);
        if (list.empty()) {
            log(QStringLiteral("📦 Aucun client trouvé"));
            co_return;
        }
        log(QStringLiteral("📦 %1 client(s) reçu(s)").arg(list.size()));

        ClientsStore clients = store();
        // The match list: the company's clients, newest first; clients added here join it.
        std::vector<Client> matchList = clients.getAllClients(args.companyId);
        std::unordered_map<QString, size_t> bySyncId, byPhone;
        const auto index = [&](size_t i) {
            const Client& c = matchList[i];
            if (c.syncId) bySyncId.try_emplace(*c.syncId, i);
            byPhone.try_emplace(c.phone, i);
        };
        for (size_t i = 0; i < matchList.size(); ++i) index(i);

        int added = 0, updated = 0;
        TransactionScope transaction(SyncService::_db().database());
        try {
            for (const Json& item : list) {
                const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
                if (!id) continue;
                const Json* phoneValue = lookup(item, "phone");
                const QString phone = !phoneValue ? QString()
                                      : phoneValue->is_string() ? toQString(phoneValue->get<std::string>())
                                                                : toQString(phoneValue->dump());
                std::optional<size_t> match;
                if (auto it = bySyncId.find(*id); it != bySyncId.end()) match = it->second;
                else if (!phone.isEmpty())
                    if (auto p = byPhone.find(phone); p != byPhone.end()) match = p->second;
                if (match && matchList[*match].isSynced == 0) continue;

                Client c(Client::Unread{});
                c.id = match ? matchList[*match].id : std::nullopt;
                c.firstName = strictText(item, "first_name").value_or(QString());
                c.lastName = strictText(item, "last_name").value_or(QString());
                c.email = strictText(item, "email");
                c.idCard = strictText(item, "id_card");
                c.address = strictText(item, "address");
                c.phone = phone;
                c.companyId = args.companyId;
                c.createdAt = match ? matchList[*match].createdAt : Clock::now();
                c.isSynced = 1;
                c.syncId = *id;
                if (!match) {
                    clients.insertClient(c);
                    // Joins the match list without its new id: a duplicate later in the reply
                    // matches it and writes nothing, so the first one is what stays.
                    matchList.push_back(c);
                    index(matchList.size() - 1);
                    ++added;
                } else {
                    clients.updateClient(c);
                    ++updated;
                }
            }
        } catch (...) {
            // The rows written before the failure stay.
            transaction.commit();
            throw;
        }
        transaction.commit();
        log(QStringLiteral("✅ Clients: +%1 ajoutés, %2 mis à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération clients: ") + errorText(e));
    }
}

void registerClientsFamily() {
    registerFamily(Family::clients, {.name = QStringLiteral("clients"),
                                     .push = &ClientsSync::_syncClientsToServer,
                                     .fetch = &ClientsSync::_fetchClientsFromServer});
}

} // namespace kesoru::sync
