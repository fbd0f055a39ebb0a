#include "services/sync/families/catalogue_sync.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/stock_snapshot.h"
#include "services/database/sync_state.h"
#include "services/database/transaction.h"
#include "services/sync/families/families.h"
#include "services/sync/push_protocol.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <atomic>
#include <SQLiteCpp/Statement.h>

#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

namespace {

CatalogueStore store() { return CatalogueStore(SyncService::_db()); }

Json textOrNull(const std::optional<QString>& v) { return v ? Json(toStd(*v)) : Json(); }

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

// The product writes of one merge, prepared once: a list of 50 000 rows must not prepare 150 000
// statements. Columns come from the record's own row map, checked against the schema.
class ProductWriter {
public:
    explicit ProductWriter(SQLite::Database& db) : _db(db) {
        Product sample(Product::Unread{});
        const Json row = sample.toMap();
        checkColumns(tableDefinition("products"), row);
        std::string cols, marks, set;
        for (auto it = row.begin(); it != row.end(); ++it) {
            _columns.push_back(it.key());
            if (!cols.empty()) cols += ", ", marks += ", ";
            cols += "\"" + it.key() + "\"";
            marks += "?";
            if (it.key() == "id") continue;
            if (!set.empty()) set += ", ";
            set += "\"" + it.key() + "\" = ?";
        }
        _insert = std::make_unique<SQLite::Statement>(db, "INSERT INTO products (" + cols + ") VALUES (" + marks + ")");
        _update = std::make_unique<SQLite::Statement>(db, "UPDATE products SET " + set + " WHERE id = ? AND company_id = ?");
        _figures = std::make_unique<SQLite::Statement>(
            db, "UPDATE products SET stock_value = selling_price * stock, profit = selling_price - purchase_price, "
                "profit_margin = CASE WHEN purchase_price > 0 THEN ((selling_price - purchase_price) / purchase_price) "
                "* 100 ELSE 0 END WHERE id = ?");
    }

    int64_t insert(const Product& p) {
        const Json row = p.toMap();
        int index = 1;
        for (const std::string& c : _columns) sqlite::bind(*_insert, index++, row[c]);
        _run(*_insert);
        const int64_t id = _db.getLastInsertRowid();
        _refigure(id);
        return id;
    }

    void update(const Product& p) {
        const Json row = p.toMap();
        int index = 1;
        for (const std::string& c : _columns)
            if (c != "id") sqlite::bind(*_update, index++, row[c]);
        sqlite::bind(*_update, index++, *p.id);
        sqlite::bind(*_update, index++, p.companyId);
        _run(*_update);
        _refigure(*p.id);
    }

private:
    void _refigure(int64_t id) {
        _figures->bind(1, static_cast<int64_t>(id));
        _run(*_figures);
    }
    static void _run(SQLite::Statement& s) {
        s.exec();
        s.reset();
        s.clearBindings();
    }

    SQLite::Database& _db;
    std::vector<std::string> _columns;
    std::unique_ptr<SQLite::Statement> _insert, _update, _figures;
};

} // namespace

// ---- categories -------------------------------------------------------------------------

Json CatalogueSync::categoryBody(const Category& c, int64_t companyId) {
    const bool update = hasSyncId(c.syncId);
    Json body = Json::object();
    body["action"] = update ? "update" : "add";
    body["name"] = toStd(c.name);
    body["description"] = textOrNull(c.description);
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
        const QString serverId = SyncService::_idText(reply.field("id")).value_or(QString::number(*c.id));
        store().markCategoryAsSynced(*c.id, companyId, serverId);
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
        .keys = {{.parts = {{KeyKind::text, "name", true}}, .rowSql = "SELECT name FROM categories WHERE id = ?"}},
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

        CatalogueStore catalogue = store();
        const std::vector<Category> locals = catalogue.getAllCategories(args.companyId);
        std::unordered_map<QString, size_t> bySyncId, byName;
        for (size_t i = 0; i < locals.size(); ++i) {
            if (locals[i].syncId) bySyncId.try_emplace(*locals[i].syncId, i);
            byName.try_emplace(locals[i].name.toLower(), i);
        }
        int added = 0, updated = 0;
        TransactionScope transaction(SyncService::_db().database());
        try {
            for (const Json& item : list) {
                const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
                if (!id) continue;
                const QString name = looseText(item, "name").value_or(QStringLiteral("Sans nom"));
                const std::optional<QString> description = strictText(item, "description");
                const Category* match = nullptr;
                if (auto it = bySyncId.find(*id); it != bySyncId.end()) match = &locals[it->second];
                else if (auto byN = byName.find(name.toLower()); byN != byName.end()) match = &locals[byN->second];
                if (match && match->isSynced == 0) continue;

                Category row;
                row.id = match ? match->id : std::nullopt;
                row.name = name;
                row.description = description;
                row.companyId = args.companyId;
                row.isSynced = 1;
                row.syncId = *id;
                if (match) {
                    catalogue.updateCategory(row);
                    ++updated;
                } else {
                    catalogue.insertCategory(row);
                    ++added;
                }
            }
        } catch (...) {
            // The rows written before the failure stay.
            transaction.commit();
            throw;
        }
        transaction.commit();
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
    body["name"] = toStd(p.name);
    body["category_id"] = p.categoryId ? Json(*p.categoryId) : Json();
    body["price"] = toStd(http::formatReal(p.price));
    body["selling_price"] = toStd(http::formatReal(p.sellingPrice));
    body["purchase_price"] = toStd(http::formatReal(p.purchasePrice));
    body["wholesale_price"] = toStd(http::formatReal(p.wholesalePrice));
    body["emplacement"] = textOrNull(p.emplacement);
    body["stock"] = toStd(http::formatReal(stock));
    body["min_stock_alert"] = toStd(http::formatReal(p.minStockAlert));
    body["barcode"] = textOrNull(p.barcode);
    body["nature"] = toStd(p.nature);
    body["tva_rate"] = toStd(http::formatReal(p.tvaRate));
    body["expiry_date"] = p.expiryDate ? Json(p.expiryDate->toDateOnlyString()) : Json();
    body["company_id"] = p.companyId;
    body["succursale_id"] = p.succursaleId ? Json(*p.succursaleId) : Json();
    body["description"] = textOrNull(p.description);
    body["currency_id"] = p.currencyId;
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
        const QString serverId = SyncService::_idText(lookup(data, "id")).value_or(QString::number(*p.id));
        store().markProductAsSynced(*p.id, serverId);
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
        .rowKeys =
            [](int64_t rowId, int64_t companyId) {
                std::vector<QString> keys;
                const std::optional<Product> p = store().getProduct(rowId, companyId);
                if (!p) return keys;
                if (p->barcode && !p->barcode->isEmpty()) keys.push_back(naturalKey("b", {*p->barcode}));
                else keys.push_back(naturalKey("n", {p->name, http::formatReal(p->price)}));
                return keys;
            },
        .recordKeys =
            [](const Json& record) {
                const std::optional<QString> barcode = looseText(record, "barcode");
                if (barcode && !barcode->isEmpty()) return std::vector<QString>{naturalKey("b", {*barcode})};
                const Json* price = lookup(record, "price");
                const Json* selling = lookup(record, "selling_price");
                const double value = SyncService::_toDouble(price ? *price : selling ? *selling : Json());
                return std::vector<QString>{
                    naturalKey("n", {looseText(record, "name").value_or(QString()), http::formatReal(value)})};
            },
        .adopt =
            [](int64_t rowId, const QString& serverId, const Json&, int64_t) {
                store().markProductAsSynced(rowId, serverId);
                log(QStringLiteral("  🔗 Produit déjà enregistré sur le serveur: #%1").arg(serverId));
            },
    };
    return r;
}

std::pair<int, int> CatalogueSync::mergeProducts(const Json& list, int64_t companyId,
                                                 const std::map<int64_t, double>& stocksBefore) {
    DatabaseService& service = SyncService::_db();
    const std::vector<Product> locals = CatalogueStore(service).getAllProducts(companyId);
    const std::set<int64_t> busyStock = SyncState(service).getProductIdsWithUnsyncedSales(companyId);
    std::unordered_map<QString, size_t> bySyncId, byBarcode;
    bySyncId.reserve(locals.size());
    byBarcode.reserve(locals.size());
    for (size_t i = 0; i < locals.size(); ++i) {
        if (locals[i].syncId) bySyncId.try_emplace(*locals[i].syncId, i);
        if (locals[i].barcode && !locals[i].barcode->isEmpty()) byBarcode.try_emplace(*locals[i].barcode, i);
    }

    int added = 0, updated = 0;
    const DateTime now = Clock::now();
    TransactionScope transaction(service.database());
    ProductWriter writer(service.database());
    try {
        for (const Json& item : list) {
            const std::optional<QString> id = SyncService::_idText(lookup(item, "id"));
            if (!id) continue;
            const std::optional<QString> barcode = looseText(item, "barcode");
            const Product* match = nullptr;
            if (auto it = bySyncId.find(*id); it != bySyncId.end()) match = &locals[it->second];
            else if (barcode && !barcode->isEmpty())
                if (auto b = byBarcode.find(*barcode); b != byBarcode.end()) match = &locals[b->second];
            if (match && match->isSynced == 0) {
                // A product made here that the server already holds under its barcode takes the
                // server's id: its local values then go as an update, never as a refused create.
                if (!hasSyncId(match->syncId))
                    sqlite::exec(service.database(), "UPDATE products SET sync_id = ? WHERE id = ?",
                                 {toStd(*id), *match->id});
                continue;
            }

            Product p(Product::Unread{});
            p.id = match ? match->id : std::nullopt;
            p.name = strictText(item, "name").value_or(QString());
            p.categoryId = SyncService::_toInt(item, "category_id");
            const Json* price = lookup(item, "price");
            const Json* selling = lookup(item, "selling_price");
            p.price = SyncService::_toDouble(price ? *price : selling ? *selling : Json());
            p.sellingPrice = SyncService::_toDouble(selling ? *selling : price ? *price : Json());
            p.purchasePrice = SyncService::_toDouble(item, "purchase_price");
            p.wholesalePrice = SyncService::_toDouble(item, "wholesale_price");
            p.emplacement = looseText(item, "emplacement");
            p.stock = match && !takesServerStock(*match->id, match->stock, busyStock, stocksBefore)
                          ? match->stock
                          : SyncService::_toDouble(item, "stock");
            p.minStockAlert = SyncService::_toDouble(item, "min_stock_alert");
            p.barcode = barcode;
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
            p.createdAt = match ? match->createdAt : now;
            p.updatedAt = now;
            p.stockValue = p.profit = p.profitMargin = 0;
            p.loyaltyPoints = 0;
            p.isSynced = 1;
            p.syncId = *id;
            if (match) {
                writer.update(p);
                ++updated;
            } else {
                writer.insert(p);
                ++added;
            }
        }
    } catch (...) {
        // The rows written before the failure stay.
        transaction.commit();
        throw;
    }
    transaction.commit();
    return {added, updated};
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
        const std::map<int64_t, double> stocksBefore = productStocks(SyncService::_db(), args.companyId);
        auto exchange = send(std::move(call));
        const Reply reply = co_await exchange;
        if (!reply.replied()) throw std::runtime_error(toStd(reply.error));
        if (reply.status != 200) {
            log(QStringLiteral("❌ Erreur HTTP %1 pour les produits").arg(reply.status));
            co_return;
        }
        if (!reply.isObject()) throw std::runtime_error(toStd(http::invalidReplyMessage()));
        const Json list = reply.dataList();
        reconcileFetched(productReconciler(), list, args.companyId);
        if (list.empty()) {
            log(QStringLiteral("📦 Aucun produit trouvé"));
            co_return;
        }
        log(QStringLiteral("📦 %1 produit(s) reçu(s)").arg(list.size()));
        const auto [added, updated] = mergeProducts(list, args.companyId, stocksBefore);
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

} // namespace kesoru::sync
