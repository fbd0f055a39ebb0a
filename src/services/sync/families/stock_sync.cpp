/*
 * Sends local stock movements to the server and brings back its movements and its lots, which
 * arrive in one reply. The push leaves out movements of production runs the server has not taken,
 * makes a movement wait while its product has no server id, and shapes the form by direction. The
 * fetch replaces the lots in one call, then reconciles and merges the movements, translating
 * product ids on the way. A movement whose create was accepted without an id is left for the
 * reconciler to match at a later fetch.
 */
#include "services/sync/families/stock_sync.h"

#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "core/sqlite_helpers.h"
#include "models/stock_batch.h"
#include "models/stock_movement.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/sync/declared_key.h"
#include "services/sync/families/doc_refs.h"
#include "services/sync/families/families.h"
#include "services/sync/merge_fetched.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace kesoru::sync {

namespace {

// What the server's record does not carry (an exit's way out, an arrival's expiry) stays as the
// row holds it: the columns read from no server word, the product aside (the fetch translates it).
void keepUnread(const StockMovement& mine, StockMovement& record) {
    // Copies the listed columns from the local row into the fetched record before it is written;
    // without this, the merge would overwrite them with the blanks of a record that never carried
    // them.
    const fields::RecordDeclaration<StockMovement>& d = StockMovement::declared();
    // The list depends only on the declaration, so it is worked out once and kept. A column
    // qualifies when it has no server word, can be read from a row, holds plain data and links to
    // no other table.
    static const std::vector<std::string> unread = [&d] {
        std::vector<std::string> names;
        for (const fields::Column<StockMovement>& c : d.columns())
            if (!c.server && c.row.read && c.role == fields::Role::Data && c.linkedTable.empty()) names.push_back(c.name);
        return names;
    }();
    d.readInto(record, d.valuesOf(mine, unread), unread);
}

// The numbers of the company's production runs the server has not taken: the server performs a
// run and writes its movements itself, so the run's local movements must never be sent.
std::set<QString> runsNotOnServer(int64_t companyId) {
    // A run counts as not taken when its sync_id is either NULL or empty. Runs without a text
    // number are passed over, as no movement reference could be compared with them.
    std::set<QString> numbers;
    for (const Json& row : sqlite::query(SyncService::_db().database(),
                                         "SELECT numero_production FROM production_mouvements "
                                         "WHERE company_id = ? AND (sync_id IS NULL OR sync_id = '')",
                                         {companyId}))
        if (row["numero_production"].is_string()) numbers.insert(toQString(row["numero_production"].get<std::string>()));
    return numbers;
}

} // namespace

// Builds the form for one movement, or nothing when its product has no server id, which the push
// turns into a wait. All declared values go in first; the words that do not fit the direction are
// then taken out.
std::optional<http::FormFields> StockSync::movementForm(const StockMovement& m, int64_t companyId) {
    // The server would read a local id as one of its own products.
    const std::optional<int64_t> product = docs::productServerId(m.productId, companyId);
    if (!product) return std::nullopt;
    const bool incoming = m.incoming();
    Json body = Json::object();
    body["action"] = incoming ? "in" : "out";
    body.update(StockMovement::declared().pushedValues(m));
    // Must follow the merge of the declared values, so that the server's product id has the last
    // word.
    body["product_id"] = *product;
    // An arrival says its prices and expiry, an exit how and why it leaves.
    if (incoming) {
        // Erasing a word that is absent does nothing, so the list need not match what the
        // declaration produced.
        for (const char* word : {"method", "reason", "destination"}) body.erase(word);
        // An arrival without an expiry leaves the word out instead of sending an empty date.
        if (!m.expiryDate || m.expiryDate->isEmpty()) body.erase("expiry_date");
    } else {
        // An exit whose declared values hold both a selling_price and a destination is thus sent
        // with the destination only.
        for (const char* word : {"purchase_price", "selling_price", "expiry_date"}) body.erase(word);
    }
    return docs::formOf(body);
}

// Sends the pending movements one at a time, each as a create: a movement already on the server is
// not updated from here.
QCoro::Task<void> StockSync::_syncStockMovementsToServer() {
    PushDeclaration<StockMovement> decl;
    decl.family = Family::stockMovements;
    decl.table = "stock_movements";
    decl.noneLine = QStringLiteral("📦 Aucun mouvement de stock à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 mouvement(s) de stock...");
    decl.parents = {Family::products};
    decl.oneAtATime = true;
    decl.pending = [](int64_t companyId) {
        // Read once per listing, not once per movement.
        const std::set<QString> heldRuns = runsNotOnServer(companyId);
        std::vector<StockMovement> rows;
        for (const Json& row : CatalogueStore(SyncService::_db()).getUnsyncedStockMovements(companyId)) {
            StockMovement m = StockMovement::fromMap(row);
            // The link between a movement and its run is the exact text of the reference. With run
            // "P12" not yet taken, a movement with reference "P12" is dropped from the list, so it
            // is neither sent nor reported as waiting; one without a reference is kept.
            if (m.reference && heldRuns.count(*m.reference)) continue;
            rows.push_back(std::move(m));
        }
        return rows;
    };
    decl.rowId = [](const StockMovement& m) { return m.id; };
    decl.isCreate = [](const StockMovement&) { return true; };
    decl.name = [](const StockMovement& m) { return QStringLiteral("Mouvement de stock #%1").arg(m.id.value_or(0)); };
    decl.request = [](const StockMovement& m, int64_t companyId) {
        // No form means that the product is still unknown to the server. The movement waits, which
        // differs from a refusal: no request is made.
        std::optional<http::FormFields> form = movementForm(m, companyId);
        if (!form)
            return Prepared::wait(QStringLiteral("  ⏳ Mouvement de stock #%1 en attente (produit pas encore synchronisé)")
                                      .arg(m.id.value_or(0)));
        Call call;
        call.method = http::Method::Post;
        call.endpoint = QStringLiteral("stock_movements.php");
        call.token = TokenPlacement::Bearer;
        call.body = std::move(*form);
        return Prepared::send(std::move(call));
    };
    decl.read = [](const StockMovement& m, const Reply& reply, int64_t) {
        const int64_t id = m.id.value_or(0);
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync mouvement stock #%1: %2").arg(id).arg(reply.message()));
            return Outcome::refused;
        }
        const std::optional<QString> serverId = SyncService::_idText(reply.field("id"));
        // Without an id the row cannot be marked as synced, even though the server reported
        // success.
        if (!serverId) {
            log(QStringLiteral("  ⚠️ Mouvement de stock #%1 accepté sans identifiant, renvoyé au prochain passage").arg(id));
            // Stored there under an id we were not told: the next fetch finds it by its key.
            return Outcome::unknown;
        }
        CatalogueStore(SyncService::_db()).markStockMovementSynced(id, *serverId);
        log(QStringLiteral("  ✅ Mouvement de stock synchronisé (#%1)").arg(id));
        return Outcome::accepted;
    };
    decl.failureLine = [](const StockMovement& m, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync mouvement stock #%1: %2").arg(m.id.value_or(0)).arg(why);
    };
    auto run = push(std::move(decl));
    co_await run;
}


// One shared instance, used both to match movements left without an id and as the key of the
// merge, so that the two agree on what counts as the same movement.
const Reconciler& StockSync::reconciler() {
    static const Reconciler r{
        .table = "stock_movements",
        .keys = {declaredKey<StockMovement>("stock_movements")},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                // Stores the id exactly as an accepted push does, so the movement keeps its local
                // row and gains the server's identity.
                CatalogueStore(SyncService::_db()).markStockMovementSynced(rowId, serverId);
                log(QStringLiteral("  🔗 Mouvement de stock déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

// Brings in lots and movements from a single request. The checks run from the outside in: a reply
// at all, its status, its JSON, its success flag. Those that throw end in the handler at the
// bottom, the others log their own line and leave; in each case nothing has been written yet.
QCoro::Task<void> StockSync::_fetchStockDataFromServer(FetchArgs args) {
    try {
        Call call;
        call.endpoint = QStringLiteral("stock_movements.php");
        call.token = TokenPlacement::Bearer;
        call.tokenValue = args.token;
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200) {
            log(QStringLiteral("❌ Erreur HTTP %1 pour les mouvements de stock").arg(reply.status));
            co_return;
        }
        if (!reply.json) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        if (!reply.success()) {
            log(QStringLiteral("❌ Erreur récupération stock: ") +
                (reply.isObject() ? reply.message() : http::redactUrls(reply.text)));
            co_return;
        }
        // A list that is missing or is not an array is treated as empty, so one unusable list does
        // not prevent the other from being handled.
        const Json* movementsValue = reply.field("movements");
        const Json* batchesValue = reply.field("batches");
        const Json movements = movementsValue && movementsValue->is_array() ? *movementsValue : Json::array();
        const Json batches = batchesValue && batchesValue->is_array() ? *batchesValue : Json::array();
        const std::map<QString, int64_t> products = SyncService::_buildProductSyncIdMap(args.companyId);
        const CatalogueStore catalogue(SyncService::_db());

        // An empty list skips the replacement, so the lots already stored stay as they are.
        if (!batches.empty()) {
            std::vector<Json> rows;
            rows.reserve(batches.size());
            for (const Json& b : batches) {
                // A lot that is no object is read as one of no field.
                StockBatch batch = StockBatch::fromJson(b.is_object() ? b : Json::object());
                // With server product 30 stored here as row 4, a lot for product 30 is kept under
                // 4. When no product id can be read at all, 0 is stored.
                batch.productId = docs::localOrServer(products, lookup(b, "product_id")).value_or(0);
                batch.isSynced = 1;
                batch.syncId = SyncService::_idText(lookup(b, "id"));
                rows.push_back(batch.toMap());
            }
            // Called once, after every lot has been converted: an error while reading one of them
            // leaves the stored lots untouched.
            catalogue.replaceStockBatches(rows);
        }

        // Done before the table is listed for the merge, so that rows adopted here are seen with
        // their server id. It runs for an empty list too, ahead of the early return.
        reconcileFetched(reconciler(), movements, args.companyId);
        if (movements.empty()) {
            log(QStringLiteral("📦 Aucun mouvement de stock trouvé"));
            co_return;
        }
        const FamilyStore table(SyncService::_db(), "stock_movements", SyncKind::StateFlag);
        int added = 0, updated = 0;
        mergeFetched<StockMovement>(
            movements, table.listAs<StockMovement>(args.companyId),
            {.store = table,
             .build =
                 [&](const Json& item) {
                     StockMovement m = StockMovement::fromJson(item);
                     m.productId = docs::localOrServer(products, lookup(item, "product_id")).value_or(0);
                     // The company comes from the fetch arguments, and the row is flagged as
                     // synced because it came from the server and must not be sent back as a new
                     // movement.
                     m.companyId = args.companyId;
                     m.isSynced = 1;
                     return m;
                 },
             .byKey = &reconciler(),
             .keep = &keepUnread,
             .strictItems = false,
             .afterWrite = [&](const Json&, int64_t, bool inserted) { ++(inserted ? added : updated); }});
        log(QStringLiteral("✅ Mouvements de stock: +%1 ajoutés, %2 mis à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        // Ends the fetch without passing the error on. Lots replaced before the failure stay
        // replaced, as the two halves share no transaction here.
        log(QStringLiteral("❌ Erreur récupération mouvements de stock: ") + errorText(e));
    }
}

// One family covers both kinds of data, but unevenly: the push sends movements only, while the
// fetch also brings the lots.
void registerStockFamily() {
    registerFamily(Family::stockMovements, {.name = QStringLiteral("mouvements de stock"),
                                            .push = &StockSync::_syncStockMovementsToServer,
                                            .fetch = &StockSync::_fetchStockDataFromServer});
}

} // namespace kesoru::sync
