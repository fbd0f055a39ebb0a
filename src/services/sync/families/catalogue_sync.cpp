#include "services/sync/families/catalogue_sync.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/record_declaration.h"
#include "core/sent_forms.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/kept_readers.h"
#include "services/database/stock_snapshot.h"
#include "services/database/sync_keys.h"
#include "services/database/sync_state.h"
#include "services/database/transaction.h"
#include "services/database/worker_read.h"
#include "services/database/worker_write.h"
#include "services/sync/declared_key.h"
#include "services/sync/families/families.h"
#include "services/sync/fetched_list.h"
#include "services/sync/merge_fetched.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/settled_items.h"
#include "services/sync/sync_connection.h"
#include "services/sync/sync_service.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace kesoru::sync {

namespace {

CatalogueStore store() { return CatalogueStore(SyncService::_db()); }

// A field that must be text when present; anything else ends the fetch.
std::optional<QString> strictText(const Json& map, std::string_view key) {
    const Json* v = lookup(map, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw std::runtime_error("champ \"" + std::string(key) + "\": texte attendu");
    return toQString(v->get<std::string>());
}

// A field read as text whatever its kind (numbers written out).
std::optional<QString> looseText(const Json& map, std::string_view key) {
    const Json* v = lookup(map, key);
    if (!v) return std::nullopt;
    return v->is_string() ? toQString(v->get<std::string>()) : toQString(v->dump());
}

std::optional<int64_t> strictInt(const Json& map, std::string_view key) {
    const Json* v = lookup(map, key);
    if (!v) return std::nullopt;
    if (!v->is_number_integer() && !v->is_number_unsigned())
        throw std::runtime_error("champ \"" + std::string(key) + "\": entier attendu");
    return v->get<int64_t>();
}

bool hasSyncId(const std::optional<QString>& id) { return id && !id->isEmpty(); }

} // namespace

// ---- categories -------------------------------------------------------------------------

Json CatalogueSync::categoryBody(const Category& c, int64_t companyId) {
    const bool update = hasSyncId(c.syncId);
    Json body = Json::object();
    body["action"] = update ? "update" : "add";
    body.update(Category::declared().pushedValues(c));
    body["company_id"] = companyId;
    if (update) body["id"] = toStd(*c.syncId);
    return body;
}

QCoro::Task<void> CatalogueSync::_syncCategoriesToServer() {
    PushDeclaration<Category> decl;
    decl.family = Family::categories;
    decl.table = "categories";
    decl.noneLine = QStringLiteral("📦 Aucune catégorie à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 catégorie(s)...");
    decl.pending = [](int64_t companyId) { return store().getUnsynchronizedCategories(companyId); };
    decl.rowId = [](const Category& c) { return c.id; };
    decl.isCreate = [](const Category& c) { return !hasSyncId(c.syncId); };
    decl.name = [](const Category& c) { return QStringLiteral("Catégorie ") + c.name; };
    decl.request = [](const Category& c, int64_t companyId) {
        Call call;
        call.method = http::Method::Post;
        call.endpoint = QStringLiteral("categories.php");
        call.addQuery(QStringLiteral("company_id"), QString::number(companyId));
        call.body = categoryBody(c, companyId);
        return Prepared::send(std::move(call));
    };
    decl.read = [](const Category& c, const Reply& reply, int64_t companyId) {
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync catégorie %1: %2").arg(c.name, reply.message()));
            return Outcome::refused;
        }
        const std::optional<QString> serverId = acceptedServerId(SyncService::_idText(reply.field("id")), c.syncId);
        if (!serverId) return unnamedCreate(QStringLiteral("Catégorie ") + c.name);
        store().markCategoryAsSynced(*c.id, companyId, *serverId);
        log(QStringLiteral("  ✅ Catégorie synchronisée: ") + c.name);
        return Outcome::accepted;
    };
    decl.statusLine = [](const Category& c, int status) {
        return QStringLiteral("  ❌ Erreur HTTP %1 pour %2").arg(status).arg(c.name);
    };
    decl.failureLine = [](const Category& c, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync catégorie %1: %2").arg(c.name, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

const Reconciler& CatalogueSync::categoryReconciler() {
    static const Reconciler r{
        .table = "categories",
        .keys = {declaredKey<Category>("categories")},
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t companyId) {
                store().markCategoryAsSynced(rowId, companyId, serverId);
                log(QStringLiteral("  🔗 Catégorie déjà enregistrée sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

namespace {
std::atomic<int> gCategoriesFetchFailures{0};
}

int CatalogueSync::categoriesFetchFailures() { return gCategoriesFetchFailures.load(); }

QCoro::Task<void> CatalogueSync::_fetchCategoriesFromServer(FetchArgs args) {
    try {
        Call call;
        call.endpoint = QStringLiteral("categories.php");
        call.addQuery(QStringLiteral("company_id"), QString::number(args.companyId));
        call.tokenValue = args.token;
        call.jsonContentType = true;
        call.addHeader("Accept", "application/json");
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200) {
            log(QStringLiteral("❌ Erreur HTTP %1 pour les catégories").arg(reply.status));
            ++gCategoriesFetchFailures;
            co_return;
        }
        if (!reply.success()) {
            log(QStringLiteral("❌ Erreur sync catégories: ") +
                (reply.isObject() ? reply.message() : http::redactUrls(reply.text)));
            ++gCategoriesFetchFailures;
            co_return;
        }
        const Json list = reply.dataList();
        reconcileFetched(categoryReconciler(), list, args.companyId);
        if (list.empty()) {
            log(QStringLiteral("📦 Aucune catégorie trouvée sur le serveur"));
            co_return;
        }

        // Matched by server id, else by name: a category not pushed yet takes the server's id of
        // its name (its push then goes as an update), and so does one whose server record was made
        // again under another id. A category with a change still to push is left as it is.
        DatabaseService& service = SyncService::_db();
        const std::string now = Clock::now().toIsoString();
        int added = 0, updated = 0;
        mergeFetched<Category>(
            list, CatalogueStore(service).getAllCategories(args.companyId),
            {.store = FamilyStore(service, "categories", SyncKind::StateFlag),
             .build =
                 [&](const Json& item) {
                     Category row;
                     row.name = looseText(item, "name").value_or(QStringLiteral("Sans nom"));
                     row.description = strictText(item, "description");
                     row.companyId = args.companyId;
                     row.isSynced = 1;
                     return row;
                 },
             .byKey = &categoryReconciler(),
             .unpushedTakesKey = true,
             .goneRowsTakeKey = true,
             .keepWrittenOnFailure = true,
             .afterWrite =
                 [&](const Json&, int64_t localId, bool inserted) {
                     if (!inserted) {
                         ++updated;
                         return;
                     }
                     ++added;
                     sqlite::exec(service.database(), "UPDATE categories SET created_at = ?, updated_at = ? WHERE id = ?",
                                  {now, now, localId});
                 }});
        log(QStringLiteral("✅ Catégories: +%1 ajoutées, %2 mises à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération catégories: ") + errorText(e));
        ++gCategoriesFetchFailures;
    }
}

// ---- products ---------------------------------------------------------------------------

Json CatalogueSync::productBody(const Product& p) { return productBody(p, p.stock); }

Json CatalogueSync::productBody(const Product& p, double stock) {
    const bool update = hasSyncId(p.syncId);
    Json body = Json::object();
    body["action"] = update ? "update" : "add";
    body.update(Product::declared().pushedValues(p));
    // The stock the server does not apply itself yet, in its place.
    body["stock"] = fields::decimalText(stock);
    if (update) body["id"] = toStd(*p.syncId);
    return body;
}

QCoro::Task<void> CatalogueSync::_syncProductsToServer() {
    PushDeclaration<Product> decl;
    decl.family = Family::products;
    decl.table = "products";
    decl.noneLine = QStringLiteral("📦 Aucun produit à synchroniser");
    decl.startLine = QStringLiteral("📤 Synchronisation de %1 produit(s)...");
    decl.pending = [](int64_t companyId) { return store().getUnsynchronizedProducts(companyId); };
    decl.rowId = [](const Product& p) { return p.id; };
    decl.isCreate = [](const Product& p) { return !hasSyncId(p.syncId); };
    decl.name = [](const Product& p) { return QStringLiteral("Produit ") + p.name; };
    decl.request = [](const Product& p, int64_t companyId) {
        Call call;
        call.method = http::Method::Post;
        call.endpoint = QStringLiteral("products.php");
        call.addQuery(QStringLiteral("company_id"), QString::number(companyId));
        call.body = productBody(p, stockToSend(p, companyId));
        return Prepared::send(std::move(call));
    };
    decl.read = [](const Product& p, const Reply& reply, int64_t) {
        if (!reply.success()) {
            log(QStringLiteral("  ❌ Erreur sync produit %1: %2").arg(p.name, reply.message()));
            return Outcome::refused;
        }
        const Json data = reply.data();
        const std::optional<QString> serverId = acceptedServerId(SyncService::_idText(lookup(data, "id")), p.syncId);
        if (!serverId) return unnamedCreate(QStringLiteral("Produit ") + p.name);
        store().markProductAsSynced(*p.id, *serverId);
        log(QStringLiteral("  ✅ Produit synchronisé: %1 (%2)")
                .arg(p.name, hasSyncId(p.syncId) ? QStringLiteral("update") : QStringLiteral("nouveau")));
        return Outcome::accepted;
    };
    decl.statusLine = [](const Product& p, int status) {
        return QStringLiteral("  ❌ Erreur HTTP %1 pour %2").arg(status).arg(p.name);
    };
    decl.failureLine = [](const Product& p, const QString& why) {
        return QStringLiteral("  ❌ Erreur sync produit %1: %2").arg(p.name, why);
    };
    auto run = push(std::move(decl));
    co_await run;
}

double CatalogueSync::stockToSend(const Product& p, int64_t companyId) {
    if (!p.id) return p.stock;
    // The server applies each of these itself when it is pushed: counted in the stock sent too,
    // it would be applied twice.
    return p.stock - SyncState(SyncService::_db()).pendingStockEffect(*p.id, companyId);
}

const Reconciler& CatalogueSync::productReconciler() {
    static const Reconciler r{
        .table = "products",
        .keys = declaredKeys<Product>("products"),
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                store().markProductAsSynced(rowId, serverId);
                log(QStringLiteral("  🔗 Produit déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

namespace {

// The figures a product's list shows, from its prices and stock.
void refigure(Product& p) {
    p.stockValue = p.sellingPrice * p.stock;
    p.profit = p.sellingPrice - p.purchasePrice;
    p.profitMargin = p.purchasePrice > 0 ? (p.sellingPrice - p.purchasePrice) / p.purchasePrice * 100 : 0;
}

Product productOf(const Json& item, int64_t companyId, const DateTime& now) {
    Product p(Product::Unread{});
    p.name = strictText(item, "name").value_or(QString());
    p.categoryId = SyncService::_toInt(item, "category_id");
    const Json* price = lookup(item, "price");
    const Json* selling = lookup(item, "selling_price");
    p.price = SyncService::_toDouble(price ? *price : selling ? *selling : Json());
    p.sellingPrice = SyncService::_toDouble(selling ? *selling : price ? *price : Json());
    p.purchasePrice = SyncService::_toDouble(item, "purchase_price");
    p.wholesalePrice = SyncService::_toDouble(item, "wholesale_price");
    p.emplacement = looseText(item, "emplacement");
    p.stock = SyncService::_toDouble(item, "stock");
    p.minStockAlert = SyncService::_toDouble(item, "min_stock_alert");
    p.barcode = looseText(item, "barcode");
    p.nature = looseText(item, "nature").value_or(QStringLiteral("product"));
    const Json* tva = lookup(item, "tva_rate");
    p.tvaRate = tva ? SyncService::_toDouble(*tva) : SyncService::_toDouble(item, "tax_rate");
    if (const Json* expiry = lookup(item, "expiry_date")) {
        if (!expiry->is_string()) throw std::runtime_error("champ \"expiry_date\": texte attendu");
        p.expiryDate = DateTime::parse(std::string_view(expiry->get_ref<const std::string&>()));
    }
    p.companyId = strictInt(item, "company_id").value_or(companyId);
    p.succursaleId = strictInt(item, "succursale_id");
    p.description = looseText(item, "description");
    p.currencyId = lookup(item, "currency_id") ? SyncService::_toInt(item, "currency_id") : 1;
    p.imageUrl = looseText(item, "image_url");
    p.createdAt = p.updatedAt = now;
    p.loyaltyPoints = 0;
    p.isSynced = 1;
    refigure(p);
    return p;
}

// The products' merge rule; what it captures by reference outlives it.
MergeRule<Product> productsRule(DatabaseService& service, int64_t companyId, const DateTime& now,
                                const std::set<int64_t>& busyStock, const std::map<int64_t, double>& stocksBefore) {
    return {.store = FamilyStore(service, "products", SyncKind::StateFlag),
            .build = [companyId, &now](const Json& item) { return productOf(item, companyId, now); },
            .byKey = &CatalogueSync::productReconciler(),
            // Stock in flight: a sale or movement not pushed yet, or a stock changed since the
            // request left, is not in the server's figure.
            .keep =
                [&busyStock, &stocksBefore](const Product& mine, Product& record) {
                    if (takesServerStock(*mine.id, mine.stock, busyStock, stocksBefore)) return;
                    record.stock = mine.stock;
                    refigure(record);
                },
            .unpushedTakesKey = true,
            .ignoredInComparison = {"updated_at"},
            .comparesDeclaredColumns = true,
            .keepWrittenOnFailure = true};
}

// What a merge wrote: the local id each server id went to, and the rows it made. The runs of
// one list add up to what the list merged at once would say.
struct Merged {
    std::unordered_map<QString, int64_t> written;
    std::unordered_set<int64_t> inserted;

    void add(Merged&& later) {
        for (auto& [serverId, localId] : later.written) written.insert_or_assign(serverId, localId);
        inserted.merge(later.inserted);
    }
    // {added, updated}, the items found as stored beforehand among the updated.
    std::pair<int, int> counts(size_t settled) const {
        int added = 0;
        for (const auto& [serverId, localId] : written) added += inserted.count(localId) ? 1 : 0;
        return {added, int(written.size()) - added + int(settled)};
    }
};

// The merge of `items` into `rows` on `service`, whose ids were the local rows before it.
template <class Items>
Merged mergeInto(DatabaseService& service, const Items& items, std::vector<Product> rows, int64_t companyId,
                 const std::map<int64_t, double>& stocksBefore) {
    std::unordered_set<int64_t> known;
    known.reserve(rows.size());
    for (const Product& p : rows) known.insert(*p.id);
    const std::set<int64_t> busyStock = SyncState(service).getProductIdsWithUnsyncedSales(companyId);
    const DateTime now = Clock::now();
    Merged out;
    out.written = mergeFetched<Product, Items>(items, std::move(rows),
                                               productsRule(service, companyId, now, busyStock, stocksBefore));
    for (const auto& [serverId, localId] : out.written)
        if (!known.count(localId)) out.inserted.insert(localId);
    return out;
}

// The company's products as a run of transactions on the worker last read them, and the natural
// key of each without a server id: the transactions hand the merge only the rows an item of theirs
// could take, and work a key out again only for a row changed since. A run of several transactions
// reads the rows once and keeps them for the next transactions on the same connection while no
// other connection commits (a sale, a product made here): the run's own writes are then the only
// changes, and the rows they wrote, or that hold a server id they wrote, are read again when asked.
struct RunRows {
    std::unordered_map<int64_t, std::pair<Product, std::optional<QString>>> byRow;
    // Whether the run reads all the rows at once (it has more than one transaction).
    bool whole = false;
    // The rows as last read, in the store's order, and where: the kept connection's number and its
    // data_version then.
    std::vector<Product> stored;
    std::unordered_map<QString, std::vector<size_t>> byServerId;
    std::vector<int64_t> free;
    std::unordered_set<int64_t> written;
    std::unordered_set<QString> writtenIds;
    uint64_t connection = 0;
    int64_t version = -1;

    // The key of `row` as it stands, read through the sync's connection of this thread.
    const std::optional<QString>& of(const Product& row) {
        auto it = byRow.find(*row.id);
        if (it == byRow.end() || !merge_detail::sameColumns(it->second.first, row, {}))
            it = byRow.insert_or_assign(*row.id, std::pair{row, rowKey(CatalogueSync::productReconciler(), *row.id)}).first;
        return it->second.second;
    }
    bool current(DatabaseService& writer, int64_t now) const {
        const uint64_t number = keptConnectionNumber(writer);
        return number != 0 && number == connection && now == version;
    }
    void readOn(DatabaseService& writer, int64_t now, std::vector<Product> rows, bool all) {
        stored = all ? std::move(rows) : std::vector<Product>{};
        byServerId.clear();
        free.clear();
        written.clear();
        writtenIds.clear();
        for (size_t i = 0; i < (all ? stored.size() : rows.size()); ++i) {
            const Product& row = all ? stored[i] : rows[i];
            if (hasSyncId(row.syncId)) {
                byServerId[*row.syncId].push_back(i);
            } else {
                of(row);
                free.push_back(*row.id);
            }
        }
        connection = keptConnectionNumber(writer);
        version = now;
    }
    // The stored rows holding `serverIds`, as they stand on `writer`, whose data_version is `now`.
    std::vector<Product> holding(DatabaseService& writer, int64_t companyId, const std::vector<QString>& serverIds, int64_t now) {
        const CatalogueStore store(writer);
        if (!whole) return store.getProductsHoldingServerIds(companyId, serverIds, false);
        if (!current(writer, now)) readOn(writer, now, store.getAllProducts(companyId), true);
        std::vector<QString> again;
        std::vector<size_t> at;
        for (const QString& id : serverIds) {
            if (writtenIds.count(id)) {
                again.push_back(id);
                continue;
            }
            if (const auto found = byServerId.find(id); found != byServerId.end())
                for (size_t i : found->second)
                    if (!written.count(*stored[i].id)) at.push_back(i);
        }
        std::sort(at.begin(), at.end());
        at.erase(std::unique(at.begin(), at.end()), at.end());
        std::vector<Product> out;
        out.reserve(at.size());
        for (size_t i : at) out.push_back(stored[i]);
        if (!again.empty())
            for (Product& row : store.getProductsHoldingServerIds(companyId, again, false))
                if (std::none_of(out.begin(), out.end(), [&](const Product& p) { return p.id == row.id; }))
                    out.push_back(std::move(row));
        return out;
    }
    // The free rows as they stand on `writer`, whose data_version is `now`.
    const std::vector<int64_t>& freeOn(DatabaseService& writer, int64_t companyId, int64_t now) {
        if (current(writer, now)) return free;
        const CatalogueStore store(writer);
        if (whole) readOn(writer, now, store.getAllProducts(companyId), true);
        else readOn(writer, now, store.getProductsHoldingServerIds(companyId, {}), false);
        return free;
    }
    // What a transaction of the run wrote: its rows now hold a server id, and are read again.
    void bound(const Merged& merged) {
        for (const auto& [serverId, localId] : merged.written) {
            written.insert(localId);
            writtenIds.insert(serverId);
        }
        std::erase_if(free, [&](int64_t id) { return written.count(id) > 0; });
    }
};

// `held` (the stored rows holding the server ids of `items`) and the free rows of `free` whose key
// an item has: the merge could give none of the other free rows an item, and each would cost it a read.
std::vector<Product> withinReach(std::vector<Product> held, const std::vector<int64_t>& free, const ItemsAt& items,
                                 RunRows& keys) {
    std::unordered_set<QString> wanted;
    for (size_t n = 0; n < items.size(); ++n)
        if (items[n].is_object())
            for (QString& key : recordKeys(CatalogueSync::productReconciler(), items[n])) wanted.insert(std::move(key));
    for (int64_t id : free) {
        const auto& [row, key] = keys.byRow.at(id);
        if (key && wanted.count(*key)) held.push_back(row);
    }
    return held;
}

// What a test watches of one transaction on the worker: its rows read and its lock not taken
// yet, then its lock taken.
struct StepWatch {
    std::function<void()> beforeLock;
    std::function<void()> inside;
};

// One transaction of a merge on the worker: nothing written when a product's create turned out
// in doubt meanwhile (the list then goes whole to the user-interface thread's merge).
struct MergeStep {
    Merged merged;
    bool inDoubt = false;
};

// The items `at` of `list`, merged on the worker's connection in one transaction over the rows
// they may touch as they stand in it: the user-interface thread's writes wait for it on the
// file's lock, so what they change before it is judged as it stands and what they change after
// it comes on top. The rows are read before the lock is taken, so that the user-interface thread
// waits only for the writes, and read again under it when another connection wrote in between.
MergeStep mergeStepOn(DatabaseService& writer, const Json& list, std::vector<size_t> at, int64_t companyId,
                      const std::map<int64_t, double>& stocksBefore, RunRows& keys, const StepWatch& watch) {
    // The reconciler's reads and claims reach this connection, inside this transaction.
    const OnConnection here(writer);
    SQLite::Database& db = writer.database();
    const ItemsAt items{&list, std::move(at)};
    std::vector<QString> serverIds;
    serverIds.reserve(items.size());
    for (size_t n = 0; n < items.size(); ++n)
        if (items[n].is_object())
            if (std::optional<QString> id = recordId(items[n])) serverIds.push_back(std::move(*id));
    // Changes whenever another connection commits (never for this one's own writes).
    const auto version = [&db] { return db.execAndGet("PRAGMA data_version").getInt64(); };
    // Rows without a server id are looked at only when an item may take one: an item whose server
    // id no stored row holds (or that has none). Most steps are of stored rows alone.
    const auto read = [&](int64_t now) {
        std::vector<Product> held = keys.holding(writer, companyId, serverIds, now);
        std::unordered_set<QString> found;
        found.reserve(held.size());
        for (const Product& p : held) found.insert(*p.syncId);
        bool eachFound = serverIds.size() == items.size();
        for (size_t n = 0; eachFound && n < serverIds.size(); ++n) eachFound = found.count(serverIds[n]) > 0;
        if (eachFound) return held;
        return withinReach(std::move(held), keys.freeOn(writer, companyId, now), items, keys);
    };
    const int64_t readAt = version();
    std::vector<Product> rows = read(readAt);
    if (watch.beforeLock) watch.beforeLock();
    TransactionScope transaction(db);
    if (const int64_t now = version(); now != readAt) rows = read(now);
    MergeStep out;
    if (!SyncKeys(writer).unknownOutcomes("products").empty()) {
        out.inDoubt = true;
        return out;
    }
    if (watch.inside) watch.inside();
    try {
        out.merged = mergeInto(writer, items, std::move(rows), companyId, stocksBefore);
    } catch (...) {
        // As the merge keeps what it wrote before a bad item, the transaction keeps it too.
        transaction.commit();
        throw;
    }
    transaction.commit();
    keys.bound(out.merged);
    return out;
}

} // namespace

std::pair<int, int> CatalogueSync::mergeProducts(const Json& list, int64_t companyId,
                                                 const std::map<int64_t, double>& stocksBefore) {
    DatabaseService& service = SyncService::_db();
    return mergeInto(service, list, CatalogueStore(service).getAllProducts(companyId), companyId, stocksBefore).counts(0);
}

QCoro::Task<std::pair<int, int>> CatalogueSync::mergeProductsOnWorker(std::shared_ptr<const Json> list,
                                                                      int64_t companyId,
                                                                      std::map<int64_t, double> stocksBefore,
                                                                      MergePace pace) {
    // The list of thousands of records is let go of on the worker, whatever the end.
    struct LetGo {
        std::shared_ptr<const Json>& list;
        ~LetGo() { worker_read::dispose(std::move(list)); }
    } letGo{list};
    DatabaseService& service = SyncService::_db();
    service.database(); // a first use creates the file, which a reader cannot
    (void)productReconciler(); // built here on first use, not on the worker that names it in the rule
    auto before = std::make_shared<const std::map<int64_t, double>>(std::move(stocksBefore));
    const DateTime now = Clock::now();
    auto keys = std::make_shared<RunRows>();
    auto looking = readOnWorker<SettledItems>(service.path(), [list, before, companyId, now, keys](DatabaseService& reader) {
        const std::vector<Product> locals = CatalogueStore(reader).getAllProducts(companyId);
        const std::set<int64_t> busyStock = SyncState(reader).getProductIdsWithUnsyncedSales(companyId);
        SettledItems look = settledItems<Product>(*list, locals, productsRule(reader, companyId, now, busyStock, *before));
        // The items of a stored row first, then the new ones, each in list order: an item of the
        // one kind never takes the row of the other, and the transactions of the first kind
        // then need no row without a server id.
        std::unordered_set<QString> stored;
        stored.reserve(locals.size());
        for (const Product& p : locals)
            if (hasSyncId(p.syncId)) stored.insert(*p.syncId);
        const auto first = std::stable_partition(look.open.begin(), look.open.end(), [&](size_t i) {
            const Json& item = (*list)[i];
            const std::optional<QString> id = item.is_object() ? recordId(item) : std::nullopt;
            return id && stored.count(*id);
        });
        // The keys the new items' transactions ask for, worked out here, beside the writer.
        if (first != look.open.end()) {
            const OnConnection here(reader);
            for (const Product& p : locals)
                if (!hasSyncId(p.syncId)) keys->of(p);
        }
        return look;
    });
    SettledItems look = co_await looking;
    // A row whose create may be on the server holds items by their keys over the whole list: the
    // merge then takes it all, here, as it stands now.
    const auto whole = [&] {
        return mergeInto(service, *list, CatalogueStore(service).getAllProducts(companyId), companyId, *before);
    };
    if (!SyncKeys(service).unknownOutcomes("products").empty()) co_return whole().counts(0);
    if (look.open.empty()) co_return std::pair<int, int>{0, int(look.settled)};
    // The remaining items go to the worker's writer a few hundred at a time, one after the other:
    // between two, this thread takes its turn on the file, so a sale waits one transaction at most.
    const size_t per = std::max<size_t>(pace.perTransaction, 1);
    keys->whole = look.open.size() > per;
    Merged total;
    for (size_t from = 0, n = 0; from < look.open.size(); from += per, ++n) {
        std::vector<size_t> at(look.open.begin() + std::ptrdiff_t(from),
                               look.open.begin() + std::ptrdiff_t(std::min(from + per, look.open.size())));
        StepWatch watch;
        if (pace.beforeLock) watch.beforeLock = [seen = pace.beforeLock, n] { seen(n); };
        if (pace.inTransaction) watch.inside = [seen = pace.inTransaction, n] { seen(n); };
        auto writing = writeOnWorker<MergeStep>(
            service.path(), [list, at = std::move(at), companyId, before, keys, watch = std::move(watch)](DatabaseService& writer) {
                return mergeStepOn(writer, *list, at, companyId, *before, *keys, watch);
            });
        MergeStep step = co_await writing;
        if (step.inDoubt) {
            // What the earlier transactions made is counted as made: the whole merge finds it as
            // its own.
            total.add(whole());
            co_return total.counts(0);
        }
        total.add(std::move(step.merged));
        if (pace.afterTransaction) pace.afterTransaction(n);
    }
    co_return total.counts(look.settled);
}

QCoro::Task<void> CatalogueSync::_fetchProductsFromServer(FetchArgs args) {
    try {
        Call call;
        call.endpoint = QStringLiteral("products.php");
        call.tokenValue = args.token;
        call.addQuery(QStringLiteral("company_id"), QString::number(args.companyId));
        if (args.succursaleId) call.addQuery(QStringLiteral("succursale_id"), QString::number(*args.succursaleId));
        call.jsonContentType = true;
        log(QStringLiteral("🌐 URL produits: ") + loggableUrl(call.endpoint, call.query));
        DatabaseService& service = SyncService::_db();
        service.database();
        // Read away from the window's thread, before the request leaves.
        auto reading = readOnWorker<std::map<int64_t, double>>(
            service.path(), [companyId = args.companyId](DatabaseService& reader) { return productStocks(reader, companyId); });
        std::map<int64_t, double> stocksBefore = co_await reading;
        auto exchange = send(std::move(call));
        Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200) {
            log(QStringLiteral("❌ Erreur HTTP %1 pour les produits").arg(reply.status));
            co_return;
        }
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        refuseFailed(reply);
        // The reply's list itself, not a copy of it; the rest of the reply goes on the worker.
        auto list = std::make_shared<const Json>(reply.takeDataList());
        worker_read::dispose(std::move(reply));
        reconcileFetched(productReconciler(), *list, args.companyId);
        if (list->empty()) {
            log(QStringLiteral("📦 Aucun produit trouvé"));
            co_return;
        }
        log(QStringLiteral("📦 %1 produit(s) reçu(s)").arg(list->size()));
        auto merging = mergeProductsOnWorker(std::move(list), args.companyId, std::move(stocksBefore));
        const auto [added, updated] = co_await merging;
        log(QStringLiteral("✅ Produits: +%1 ajoutés, %2 mis à jour").arg(added).arg(updated));
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération produits: ") + errorText(e));
    }
}

void registerCatalogueFamilies() {
    registerFamily(Family::categories, {.name = QStringLiteral("catégories"),
                                        .push = &CatalogueSync::_syncCategoriesToServer,
                                        .fetch = &CatalogueSync::_fetchCategoriesFromServer});
    registerFamily(Family::products, {.name = QStringLiteral("produits"),
                                      .push = &CatalogueSync::_syncProductsToServer,
                                      .fetch = &CatalogueSync::_fetchProductsFromServer});
}

Call CatalogueSync::deleteCall(const QString& endpoint, const QString& token, int64_t companyId, const QString& id) {
    Call call;
    call.method = http::Method::Delete;
    call.endpoint = endpoint;
    call.tokenValue = token;
    call.addQuery(QStringLiteral("company_id"), QString::number(companyId));
    call.addQuery(QStringLiteral("id"), id);
    call.jsonContentType = true;
    call.timeout = http::kDefaultTimeout;
    return call;
}

} // namespace kesoru::sync
