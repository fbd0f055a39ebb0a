#include "services/sync/families/ventes_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/sales_store.h"
#include "services/database/search_keys.h"
#include "services/database/transaction.h"
#include "services/sync/declared_key.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/fetched_list.h"
#include "services/sync/merge_fetched.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/server_ids.h"
#include "services/sync/sync_service.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

namespace kesoru::sync {

namespace {

using IdMap = std::map<QString, int64_t>;

// Another company's sale has no place among ours; a record that names no company is ours.
bool foreignSale(const Json& record, int64_t companyId) {
    if (!record.is_object()) return false;
    const int64_t company = SyncService::_toInt(record, "company_id");
    return company != 0 && company != companyId;
}

struct SalesMerged {
    int added = 0;
    int updated = 0;
    std::unordered_map<QString, int64_t> written;
};

// Server sales into the local ones (`local`: the company's, newest first), with their lines, in
// one transaction. The signed-in company's sales are matched, so they are stored under it too: a
// record stored elsewhere would be missed by the next fetch and come back as a second row.
SalesMerged mergeSales(const Json& records, std::vector<Vente> local, int64_t companyId) {
    DatabaseService& service = SyncService::_db();
    const IdMap products = SyncService::_buildProductSyncIdMap(companyId);
    const IdMap clients = SyncService::_buildClientSyncIdMap(companyId);
    // A sale a local return cancelled stays cancelled until the return reaches the server: the
    // server's copy does not know of it yet.
    std::set<int64_t> cancelledHere;
    {
        auto stmt = boundStatement(service,
                                   "SELECT v.id FROM ventes v WHERE v.company_id = ? AND v.cancelled = 1 AND EXISTS "
                                   "(SELECT 1 FROM retours_produits r WHERE r.vente_id = v.id AND r.is_synced = 0)",
                                   {companyId});
        while (stmt->step()) cancelledHere.insert(sqlite3_column_int64(stmt->handle(), 0));
    }
    const FamilyStore lines(service, "vente_details", SyncKind::NotPushed);
    FamilyStore::Writer lineRows = lines.writer();

    // Only when another company's records are in the reply is it copied without them.
    const Json* list = &records;
    Json ours;
    if (std::any_of(records.begin(), records.end(), [&](const Json& r) { return foreignSale(r, companyId); })) {
        ours = Json::array();
        for (const Json& r : records)
            if (!foreignSale(r, companyId)) ours.push_back(r);
        list = &ours;
    }

    SalesMerged out;
    // The search keys of the sales written are written once, with them: kept line by line they
    // cost a fetch of many sales most of its time. Nothing else the merge writes has a trigger
    // (the sales it inserts carry their server id, the lines are no keyed table).
    TransactionScope transaction(service.database());
    search::DeferredSaleKeys keys(service.database());
    out.written = mergeFetched<Vente>(
        *list, std::move(local),
        {.store = FamilyStore(service, "ventes", SyncKind::StateFlag),
         .build =
             [&](const Json& record) {
                 Vente built = Vente::fromJson(record);
                 built.companyId = companyId;
                 built.clientId.reset();
                 if (const Json* client = lookup(record, "client_id")) {
                     const auto found = clients.find(*SyncService::_idText(client));
                     if (found != clients.end()) built.clientId = found->second;
                 }
                 built.isSynced = 1;
                 built.conflictReason.reset();
                 return built;
             },
         .byKey = &VentesSync::reconciler(),
         .keep =
             [&](const Vente& mine, Vente& record) {
                 if (mine.cancelled && cancelledHere.count(*mine.id)) record.cancelled = true;
             },
         // A sale the server refused waits on the user, not on a push: the server's copy of it wins
         // and clears the reason.
         .holdsChange = [](const Vente& v) { return v.isSynced == 0 && !v.hasConflict(); },
         // The server's id becomes the local id only when it is free (local ids are shared by every
         // company of the file): a taken id would make the insert fail, and with it every later fetch.
         .newLocalId =
             [&](const QString& serverId) -> std::optional<int64_t> {
                 const std::optional<int64_t> wanted = parseWholeText(serverId.toStdString());
                 if (!wanted || *wanted < 1) return std::nullopt;
                 auto taken = boundStatement(service, "SELECT 1 FROM ventes WHERE id = ?", {*wanted});
                 if (taken->step()) return std::nullopt;
                 return wanted;
             },
         // A record with lines replaces the sale's; one without leaves them as they are.
         .afterWrite =
             [&](const Json& record, int64_t localId, bool inserted) {
                 ++(inserted ? out.added : out.updated);
                 const Json* details = lookup(record, "details");
                 if (!details || !details->is_array() || details->empty()) return;
                 lines.deleteWhere("vente_id = ?", {localId});
                 for (const Json& element : *details) {
                     VenteDetail line = VenteDetail::fromJson(element);
                     line.id.reset();
                     line.venteId = localId;
                     if (const Json* product = lookup(element, "product_id")) {
                         const auto found = products.find(*SyncService::_idText(product));
                         if (found != products.end()) line.productId = found->second;
                     }
                     lineRows.insert(line.toMap());
                 }
             }});
    std::vector<int64_t> written;
    written.reserve(out.written.size());
    for (const auto& [serverId, localId] : out.written) written.push_back(localId);
    std::sort(written.begin(), written.end());
    keys.write(written);
    transaction.commit();
    return out;
}

} // namespace

// ---- push ------------------------------------------------------------------------------------

std::optional<Json> VentesSync::venteBody(const Vente& v, int64_t companyId) {
    DatabaseService& service = SyncService::_db();
    std::optional<Json> clientId = docs::clientRef(v.clientId, companyId);
    if (!clientId) return std::nullopt;

    const CatalogueStore catalogue(service);
    Json lines = Json::array();
    for (const VenteDetail& d : SalesStore(service).getVenteDetails(*v.id)) {
        const std::optional<Product> product = catalogue.getProduct(d.productId, companyId);
        const std::optional<int64_t> productId = product ? serverIdOf(product->syncId) : std::nullopt;
        if (!productId) return std::nullopt;
        Json line = VenteDetail::declared().pushedValues(d);
        line["product_id"] = *productId; // as the server knows it
        lines.push_back(std::move(line));
    }

    // A sale the server knows is named by the id it gave; one whose stored id reads as no number
    // cannot be named, and waits.
    const std::optional<int64_t> serverId = serverIdOf(v.syncId);
    if (hasServerId(v.syncId) && !serverId) return std::nullopt;
    Json body = Json::object();
    body["action"] = serverId ? "update" : "add";
    if (serverId) body["id"] = toStd(*v.syncId); // as stored: the server gave it
    body.update(Vente::declared().pushedValues(v));
    body["client_id"] = std::move(*clientId); // as the server knows it
    body["details"] = std::move(lines);
    return body;
}

QCoro::Task<void> VentesSync::_syncVentesToServer() {
    PushDeclaration<Vente> decl;
    decl.family = Family::ventes;
    decl.table = "ventes";
    decl.noneLine = QStringLiteral("📦 Aucune vente à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 vente(s)...");
    decl.parents = {Family::products, Family::clients};
    decl.pending = [](int64_t companyId) { return SalesStore(SyncService::_db()).getUnsyncedVentes(companyId); };
    decl.rowId = [](const Vente& v) { return v.id; };
    decl.isCreate = [](const Vente& v) { return !hasServerId(v.syncId); };
    decl.name = [](const Vente& v) { return QStringLiteral("Vente ") + v.numeroVente; };
    decl.request = [](const Vente& v, int64_t companyId) {
        if (auto waiting = docs::unreadableServerId(v.syncId, QStringLiteral("Vente ") + v.numeroVente)) return *waiting;
        if (!docs::clientRef(v.clientId, companyId))
            return Prepared::wait(QStringLiteral("  ⏳ Vente %1 en attente (client pas encore synchronisé)").arg(v.numeroVente));
        std::optional<Json> body = venteBody(v, companyId);
        if (!body)
            return Prepared::wait(QStringLiteral("  ⏳ Vente %1 en attente (produit pas encore synchronisé)").arg(v.numeroVente));
        Call call;
        call.method = http::Method::Post;
        call.endpoint = QStringLiteral("ventes.php");
        call.addQuery(QStringLiteral("company_id"), QString::number(companyId));
        call.body = std::move(*body);
        return Prepared::send(std::move(call));
    };
    decl.read = [](const Vente& v, const Reply& reply, int64_t) { return _readVenteReply(v, reply); };
    decl.failureLine = [](const Vente& v, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync vente %1: %2").arg(v.numeroVente, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

Outcome VentesSync::_readVenteReply(const Vente& v, const Reply& reply) {
    const QString number = v.numeroVente;
    const SalesStore sales(SyncService::_db());
    if (reply.success()) {
        const std::optional<QString> serverId = acceptedServerId(SyncService::_idText(reply.field("id")), v.syncId);
        if (!serverId) return unnamedCreate(QStringLiteral("Vente ") + number);
        std::optional<int64_t> earned, balance;
        if (const Json* e = reply.field("fidelite_points_earned")) earned = SyncService::_toInt(*e);
        if (const Json* b = reply.field("fidelite_points_balance")) balance = SyncService::_toInt(*b);
        std::optional<QString> serverNumber;
        if (const Json* n = reply.field("numero_vente")) serverNumber = SyncService::_idText(n);
        sales.markVenteAsSynced(*v.id, *serverId, balance, earned, serverNumber);
        log(QStringLiteral("  ✅ Vente synchronisée: ") + number);
        return Outcome::accepted;
    }
    const Json* conflict = reply.field("conflict");
    if (conflict && conflict->is_boolean() && conflict->get<bool>()) {
        // An empty reason would not hold the sale back: it would be refused again at every push.
        QString reason = reply.message();
        if (reason.isEmpty()) reason = QStringLiteral("Stock insuffisant");
        sales.markVenteConflict(*v.id, reason);
        log(QStringLiteral("  ⚠️ Conflit vente %1: %2").arg(number, reason));
        return Outcome::refused;
    }
    log(QStringLiteral("  ❌ Erreur sync vente %1: %2").arg(number, reply.message()));
    return Outcome::refused;
}

// ---- reconciliation ----------------------------------------------------------------------------

const Reconciler& VentesSync::reconciler() {
    // The server numbers its sales itself: a sale is known by its time to the second, its total,
    // its cashier and its branch, whatever number either side gave it.
    static const Reconciler r{
        .table = "ventes",
        .keys = {declaredKey<Vente>("ventes")},
        .storedAt = "created_at",
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json& record, int64_t) {
                std::optional<QString> serverNumber;
                if (const Json* n = lookup(record, "numero_vente")) serverNumber = SyncService::_idText(n);
                SalesStore(SyncService::_db()).markVenteAsSynced(rowId, serverId, std::nullopt, std::nullopt, serverNumber);
                log(QStringLiteral("  🔗 Vente déjà enregistrée sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// ---- fetch -----------------------------------------------------------------------------------

std::pair<int, int> VentesSync::mergeVentes(const Json& list, int64_t companyId) {
    const SalesMerged merged = mergeSales(list, SalesStore(SyncService::_db()).getAllVentes(companyId), companyId);
    return {merged.added, merged.updated};
}

QCoro::Task<void> VentesSync::_fetchVentesFromServer(FetchArgs args) {
    try {
        Call call;
        call.endpoint = QStringLiteral("ventes.php");
        call.tokenValue = args.token;
        call.addQuery(QStringLiteral("company_id"), QString::number(args.companyId));
        if (args.succursaleId) call.addQuery(QStringLiteral("succursale_id"), QString::number(*args.succursaleId));
        call.jsonContentType = true;
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200) co_return;
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        refuseFailed(reply);
        const Json list = reply.dataList();
        reconcileFetched(reconciler(), list, args.companyId);
        if (list.empty()) {
            log(QStringLiteral("📦 Aucune vente trouvée"));
            co_return;
        }
        log(QStringLiteral("📦 %1 vente(s) reçue(s)").arg(list.size()));
        const auto [added, updated] = mergeVentes(list, args.companyId);
        log(QStringLiteral("✅ Ventes: +%1 ajoutées, %2 mises à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération ventes: ") + errorText(e));
    }
}

std::optional<int64_t> VentesSync::insertVenteFromServerData(const Json& record, int64_t companyId) {
    const std::optional<QString> serverId = SyncService::_idText(lookup(record, "id"));
    if (!serverId || foreignSale(record, companyId)) return std::nullopt;
    DatabaseService& service = SyncService::_db();
    // The sales it could be: its own server id's, and those the server does not know yet.
    const FamilyStore ventes(service, "ventes", SyncKind::StateFlag);
    std::vector<Vente> candidates = ventes.listAs<Vente>(
        companyId, {.where = "(sync_id = ? OR sync_id IS NULL OR sync_id = '')", .values = {toStd(*serverId)},
                    .orderBy = "date_vente DESC", .excludePendingDelete = false});
    const SalesMerged merged = mergeSales(Json::array({record}), std::move(candidates), companyId);
    if (const auto found = merged.written.find(*serverId); found != merged.written.end()) return found->second;
    // Kept as it stands here (a change still to push), or left to the reconciler.
    const std::optional<Json> kept = ventes.findFirst(
        {.where = "company_id = ? AND sync_id = ?", .values = {companyId, toStd(*serverId)}, .excludePendingDelete = false});
    if (!kept) return std::nullopt;
    return (*kept)["id"].get<int64_t>();
}

void registerVentesFamily() {
    registerFamily(Family::ventes, {.name = QStringLiteral("ventes"),
                                    .push = &VentesSync::_syncVentesToServer,
                                    .fetch = &VentesSync::_fetchVentesFromServer});
}

} // namespace kesoru::sync

namespace kesoru {
std::optional<int64_t> SyncService::insertVenteFromServerData(const Json& record, int64_t companyId) {
    return sync::VentesSync::insertVenteFromServerData(record, companyId);
}
} // namespace kesoru
