/*
 * Checks, records, lists and reports stock movements. A typed form is parsed into numbers and
 * turned into a JSON row, which is then inserted together with the stock change in one database
 * transaction. Rows read back are tied to their products through `MovementOwners`, which serves
 * both the history cards and the report totals. The report path reads a period's rows, adds them
 * up per product and lays the result out as a PDF. The functions keep no state between calls:
 * company, user, time and database are passed in.
 */
#include "viewmodels/stock_management.h"

#include "core/clock.h"
#include "core/http.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "core/stock_tolerance.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "utils/document_layout.h"
#include "utils/report_pdf.h"

#include <algorithm>
#include <cmath>

namespace kesoru {

namespace {

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

// Blank text is stored as null, not as an empty string.
Json textOrNull(const QString& text) {
    const auto t = trimmedOrNone(text);
    return t ? Json(t->toStdString()) : Json();
}

// The columns entries and exits share. A new row starts with `is_synced` 0 and no server id, so
// `mouvement` shows it as pending.
Json commonColumns(const std::optional<User>& user, int64_t companyId, const DateTime& now) {
    Json row = Json::object();
    row["created_by"] = user ? Json(user->id) : Json();
    row["company_id"] = companyId;
    row["created_at"] = now.toIsoString();
    row["is_synced"] = 0;
    row["sync_id"] = Json();
    return row;
}

// The product as stored now; the screen's copy may be stale.
Product storedProduct(const CatalogueStore& catalogue, int64_t id, int64_t companyId) {
    const std::optional<Product> p = catalogue.getProduct(id, companyId);
    if (!p) throw std::runtime_error("produit introuvable");
    return *p;
}

QString quantityText(const Json& q) {
    // As stored: a real keeps its decimal part (5.0).
    if (q.is_number_float()) {
        // Fifteen significant digits: 5.0 prints as "5" and gets ".0" back, 2.5 stays as it is,
        // and an exponent form such as "1e+20" is left alone because a suffix would make it
        // unreadable.
        QString t = QString::number(q.get<double>(), 'g', 15);
        if (!t.contains(QLatin1Char('.')) && !t.contains(QLatin1Char('e'))) t += QStringLiteral(".0");
        return t;
    }
    if (q.is_number()) return QString::number(q.get<int64_t>());
    if (q.is_string()) return QString::fromStdString(q.get<std::string>());
    return QStringLiteral("null");
}

} // namespace

// `what()` keeps a fixed short text, while `message()` carries the sentence for the user with the
// quantity available.
StockInsuffisant::StockInsuffisant(double disponible)
    : std::runtime_error("stock insuffisant"),
      _message(QStringLiteral("Stock insuffisant. Disponible: ") + Product::formatQuantity(disponible)),
      _disponible(disponible) {}

// The maps hold positions in `products`, not copies, so they are valid only with that same vector
// in the same order. When two products share an id, the first one keeps it; an empty server id is
// not indexed, or unrelated products would meet under it.
MovementOwners::MovementOwners(const std::vector<Product>& products) {
    for (size_t i = 0; i < products.size(); ++i) {
        const Product& p = products[i];
        if (p.id && !_byId.contains(*p.id)) _byId.insert(*p.id, i);
        if (p.syncId && !p.syncId->isEmpty() && !_bySyncId.contains(*p.syncId)) _bySyncId.insert(*p.syncId, i);
    }
}

std::optional<size_t> MovementOwners::ownerOf(const Json& row) const {
    const Json* id = row.is_object() && row.contains("product_id") ? &row["product_id"] : nullptr;
    if (!id || id->is_null()) return std::nullopt;
    // An integer that matches no local id is not given up: it falls through and is tried as text
    // among the server ids, so 42 is looked up as "42".
    if (id->is_number_integer()) {
        const auto it = _byId.constFind(id->get<int64_t>());
        if (it != _byId.constEnd()) return *it;
    }
    // A text id is compared with server ids only, even when it is made of digits.
    const QString text = id->is_string() ? QString::fromStdString(id->get<std::string>())
                                         : QString::number(_toInt(id));
    const auto it = _bySyncId.constFind(text);
    if (it != _bySyncId.constEnd()) return *it;
    return std::nullopt;
}

namespace stock {

bool hasAccess(const std::optional<User>& user) { return user && (user->isAdmin() || user->canManageStockInOut()); }

QString refusalText() {
    return QStringLiteral("Accès réservé - vous n'avez pas la permission de gérer les entrées/sorties de stock.");
}

std::vector<Product> chargerProduits(int64_t companyId, DatabaseService& db) {
    std::vector<Product> all = CatalogueStore(db).getAllProducts(companyId);
    std::vector<Product> kept;
    kept.reserve(all.size());
    for (Product& p : all)
        if (p.isProduct() || p.isConsommable()) kept.push_back(std::move(p));
    return kept;
}

std::vector<Json> chargerMouvements(int64_t companyId, DatabaseService& db) {
    return CatalogueStore(db).getStockMovements(companyId);
}

// The products are read first because the movements take their names from them.
StockLu lire(int64_t companyId, DatabaseService& db) {
    StockLu lu;
    lu.products = chargerProduits(companyId, db);
    lu.movements = mouvements(chargerMouvements(companyId, db), lu.products);
    return lu;
}

std::optional<double> nombreTel(const QString& text) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Only the comma is replaced, so "1,234.5" becomes "1.234.5", which does not read and gives 0. The
// form checks then refuse it, since they require a quantity above 0.
double quantiteSaisie(const QString& text) {
    QString t = text;
    return nombreTel(t.replace(QLatin1Char(','), QLatin1Char('.'))).value_or(0);
}

std::optional<QString> verifierEntree(const EntreeFormulaire& form) {
    if (!form.product) return QStringLiteral("Sélectionnez un produit");
    // The price is read without the comma replacement the quantity gets: "2,5" passes as a
    // quantity, but as a price it counts as 0 and is refused.
    if (quantiteSaisie(form.quantite) <= 0 || nombreTel(form.prixAchat).value_or(0) <= 0)
        return QStringLiteral("Quantité et prix d'achat doivent être > 0");
    return std::nullopt;
}

std::optional<QString> verifierSortie(const SortieFormulaire& form) {
    if (!form.product) return QStringLiteral("Sélectionnez un produit");
    const double q = quantiteSaisie(form.quantite);
    if (q <= 0) return QStringLiteral("Quantité invalide");
    // An early answer based on the form's copy of the product, which may be stale.
    // `enregistrerSortie` repeats the check on the stored stock and has the last word. The
    // exception is built only for its message, so both refusals read the same.
    if (!stockSuffit(form.product->stock, q)) return StockInsuffisant(form.product->stock).message();
    return std::nullopt;
}

// Expects a form that passed `verifierEntree`: unreadable numbers become 0 here instead of
// failing. A quantity of "2,5" at a price of "400" gives a total of 1000.
Json ligneEntree(const EntreeFormulaire& form, const std::optional<User>& user, int64_t companyId, const DateTime& now) {
    const double quantity = quantiteSaisie(form.quantite);
    const double unit = nombreTel(form.prixAchat).value_or(0);
    // A blank selling price and an unreadable one both end as null, which `enregistrerEntree`
    // takes as leaving the product's price alone.
    const std::optional<double> selling = form.prixVente.trimmed().isEmpty() ? std::nullopt : nombreTel(form.prixVente);
    Json row = Json::object();
    row["product_id"] = form.product && form.product->id ? Json(*form.product->id) : Json();
    row["movement_type"] = "in";
    row["quantity"] = quantity;
    row["unit_price"] = unit;
    row["selling_price"] = selling ? Json(*selling) : Json();
    row["total_price"] = quantity * unit;
    row["total_revenue"] = Json();
    row["marge"] = Json();
    row["method"] = Json();
    row["reason"] = Json();
    row["reference"] = textOrNull(form.reference);
    row["notes"] = textOrNull(form.notes);
    row["destination"] = Json();
    row["expiry_date"] = form.expiry ? Json(form.expiry->toString(QStringLiteral("yyyy-MM-dd")).toStdString()) : Json();
    row.update(commonColumns(user, companyId, now));
    return row;
}

// The prices come from `product`, not from `form.product`, so the caller decides which copy
// counts; `enregistrerSortie` passes the one it has just read from the database.
Json ligneSortie(const SortieFormulaire& form, const Product& product, const std::optional<User>& user, int64_t companyId,
                 const DateTime& now) {
    const double quantity = quantiteSaisie(form.quantite);
    const bool vente = form.motif == QLatin1String("vente");
    const double cost = quantity * product.purchasePrice;
    const double revenue = quantity * product.sellingPrice;
    Json row = Json::object();
    row["product_id"] = product.id ? Json(*product.id) : Json();
    // Any reason other than "vente" or "perte" is filed as damage; the `reason` column still keeps
    // the original text.
    row["movement_type"] = vente ? "out" : form.motif == QLatin1String("perte") ? "loss" : "damage";
    row["quantity"] = quantity;
    row["unit_price"] = product.purchasePrice;
    row["selling_price"] = vente ? Json(product.sellingPrice) : Json();
    row["total_price"] = cost;
    row["total_revenue"] = vente ? Json(revenue) : Json();
    // A sale earns the difference and any other exit loses its whole cost. For 3 units bought at
    // 100 and sold at 150, the margin is 450 - 300 = 150; the same 3 units lost give -300, with no
    // revenue recorded.
    row["marge"] = vente ? revenue - cost : -cost;
    row["method"] = form.method.toStdString();
    row["reason"] = form.motif.toStdString();
    row["reference"] = Json();
    row["notes"] = textOrNull(form.notes);
    row["destination"] = textOrNull(form.destination);
    row["expiry_date"] = Json();
    row.update(commonColumns(user, companyId, now));
    return row;
}

MouvementEnregistre enregistrerEntree(const EntreeFormulaire& form, const std::optional<User>& user, int64_t companyId,
                                      const DateTime& now, DatabaseService& db) {
    // Checked before the transaction opens, since the optional values are dereferenced right
    // after.
    if (!form.product || !form.product->id) throw std::runtime_error("aucun produit choisi");
    const int64_t productId = *form.product->id;
    const CatalogueStore catalogue(db);
    Json row = ligneEntree(form, user, companyId, now);
    return db.runInTransaction([&] {
        storedProduct(catalogue, productId, companyId); // a product deleted meanwhile gets no row
        row["id"] = catalogue.insertStockMovement(row);
        catalogue.increaseStock(productId, row["quantity"].get<double>());
        // Read again after the increase, so this copy holds the new stock. One taken earlier would
        // carry the old figure, both into the price update below and into the result.
        Product stored = storedProduct(catalogue, productId, companyId);
        const Json& selling = row["selling_price"];
        // A null, zero or negative selling price leaves the product's price as it is.
        if (selling.is_number() && selling.get<double>() > 0) {
            // Only the price changes: the row as stored now, with its dates and sync state.
            stored.sellingPrice = selling.get<double>();
            // Anything but one updated row is thrown as an error, so the movement and the stock
            // increase are undone with it and no half-recorded entry remains.
            if (catalogue.updateProduct(stored) != 1) throw std::runtime_error("prix de vente non enregistré");
        }
        return MouvementEnregistre{row, stored.stock};
    });
}

MouvementEnregistre enregistrerSortie(const SortieFormulaire& form, const std::optional<User>& user, int64_t companyId,
                                      const DateTime& now, DatabaseService& db) {
    if (!form.product || !form.product->id) throw std::runtime_error("aucun produit choisi");
    const int64_t productId = *form.product->id;
    const CatalogueStore catalogue(db);
    return db.runInTransaction([&] {
        // Read inside the transaction, so the stock check, the prices in the row and the decrease
        // all rest on the stored product rather than on the form's copy.
        const Product stored = storedProduct(catalogue, productId, companyId);
        const double quantity = quantiteSaisie(form.quantite);
        // Checked before the insert, with the quantity parsed the same way as in `ligneSortie`, so
        // the amount tested is the amount recorded.
        if (!stockSuffit(stored.stock, quantity)) throw StockInsuffisant(stored.stock);
        Json row = ligneSortie(form, stored, user, companyId, now);
        row["id"] = catalogue.insertStockMovement(row);
        // The decrease can still refuse after the row is inserted. Throwing here rolls that row
        // back; returning normally would leave a movement without its stock change.
        if (!catalogue.decreaseStock(productId, quantity)) throw StockInsuffisant(stored.stock);
        // The stock is read back rather than computed as stored minus quantity, so the caller gets
        // what the database really holds.
        return MouvementEnregistre{row, storedProduct(catalogue, productId, companyId).stock};
    });
}

// An unknown type is shown as stored, so its row still has a label.
QString typeLabel(const QString& t) {
    if (t == QLatin1String("in")) return QStringLiteral("Entrée");
    if (t == QLatin1String("out")) return QStringLiteral("Sortie (vente)");
    if (t == QLatin1String("loss")) return QStringLiteral("Perte");
    if (t == QLatin1String("damage")) return QStringLiteral("Avarie");
    return t;
}

QString productName(const std::vector<Product>& products, const MovementOwners& owners, const Json& row) {
    // The position is used unchecked: `owners` must have been built from this same `products`
    // vector.
    if (const auto i = owners.ownerOf(row)) return products[*i].name;
    const Json id = row.is_object() ? row.value("product_id", Json()) : Json();
    // Without an owner, the stored id stands in for the name: 7 gives "Produit #7", a text id is
    // shown as it is, and a missing id gives "Produit #null".
    return QStringLiteral("Produit #") + (id.is_string() ? QString::fromStdString(id.get<std::string>()) : quantityText(id));
}

// Tolerates damaged rows: each field that is missing or has the wrong type falls back by itself,
// and a row that is not an object gives a default movement instead of an exception, so one bad row
// cannot stop the list from loading.
MouvementStock mouvement(const Json& row, const std::vector<Product>& products, const MovementOwners& owners) {
    MouvementStock m;
    if (!row.is_object()) return m;
    m.id = _toInt(row, "id");
    m.produit = productName(products, owners, row);
    if (row.contains("movement_type") && row["movement_type"].is_string())
        m.type = QString::fromStdString(row["movement_type"].get<std::string>());
    m.quantite = quantityText(row.value("quantity", Json()));
    if (row.contains("created_at") && row["created_at"].is_string())
        if (const auto at = DateTime::parse(std::string_view(row["created_at"].get_ref<const std::string&>())))
            m.date = QDate(at->year(), at->month(), at->day());
    // Only a value of 1 counts as synced; a missing or null column leaves the movement among the
    // pending ones.
    m.synced = row.contains("is_synced") && !row["is_synced"].is_null() && _toInt(&row["is_synced"]) == 1;
    return m;
}

std::vector<MouvementStock> mouvements(const std::vector<Json>& rows, const std::vector<Product>& products) {
    // Built once for all the rows, so each row costs a hash lookup instead of a search through the
    // products.
    const MovementOwners owners(products);
    std::vector<MouvementStock> out;
    out.reserve(rows.size());
    for (const Json& row : rows) out.push_back(mouvement(row, products, owners));
    return out;
}

int64_t pendingCount(const std::vector<MouvementStock>& movements) {
    return std::count_if(movements.begin(), movements.end(), [](const MouvementStock& m) { return !m.synced; });
}

// The plural starts at 2, as in French: "0 mouvement", "1 mouvement", "2 mouvements".
QString pendingText(int64_t count) {
    return QString::number(count) + QStringLiteral(" mouvement") + (count >= 2 ? QStringLiteral("s") : QString()) +
           QStringLiteral(" en attente de synchronisation");
}

QString historySubtitle(const MouvementStock& m, const QDate& today) {
    return typeLabel(m.type) + QStringLiteral(" - Qté: ") + m.quantite + QStringLiteral(" - ") + formatDate(m.date.value_or(today));
}

// `totals` runs parallel to `products`, one line per position, so the owner's index leads straight
// to its line and the report keeps the products' order. Rows without a known owner or a text type
// are skipped.
std::vector<RapportStockLigne> calculerRapport(const std::vector<Product>& products, const std::vector<Json>& rows) {
    std::vector<RapportStockLigne> totals(products.size());
    const MovementOwners owners(products);
    for (const Json& row : rows) {
        const auto owner = owners.ownerOf(row);
        if (!owner) continue;
        const Json* type = row.contains("movement_type") ? &row["movement_type"] : nullptr;
        if (!type || !type->is_string()) continue;
        const std::string& t = type->get_ref<const std::string&>();
        // Each quantity is cut to a whole number before it is added, so fractions do not build up
        // across rows: 1.5 twice counts as 2, not 3.
        const int64_t q = truncateToInt(_toDouble(row, "quantity"));
        RapportStockLigne& l = totals[*owner];
        if (t == "in") l.entrees += q;
        else if (t == "out") l.ventes += q;
        else if (t == "loss") l.pertes += q;
        else if (t == "damage") l.avaries += q;
    }
    std::vector<RapportStockLigne> kept;
    for (size_t i = 0; i < products.size(); ++i) {
        RapportStockLigne& l = totals[i];
        // Products with no counted movement are left out, including those whose quantities were
        // all cut to 0.
        if (l.entrees == 0 && l.ventes == 0 && l.pertes == 0 && l.avaries == 0) continue;
        l.name = products[i].name;
        // This is the stock held by the product passed in, not the stock at the end of the period.
        l.stock = products[i].stock;
        kept.push_back(std::move(l));
    }
    return kept;
}

QString formatDate(const QDate& d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

QString rapportFileName(const QDate& debut, const QDate& fin) {
    QString name = QStringLiteral("rapport_stock_") + formatDate(debut) + QLatin1Char('_') + formatDate(fin) +
                   QStringLiteral(".pdf");
    // The slashes of the dates would split the name into folders; with dashes, November 2025 gives
    // "rapport_stock_01-11-2025_30-11-2025.pdf".
    return name.replace(QLatin1Char('/'), QLatin1Char('-'));
}

std::vector<Json> mouvementsPeriode(int64_t companyId, const QDate& debut, const QDate& fin, DatabaseService& db) {
    const DateTime start = DateTime::local(debut.year(), debut.month(), debut.day());
    // The last day is included up to 23:59:59. Both bounds are written with `toIsoString`, as
    // `created_at` is in `commonColumns`, so the query compares values of one format.
    const DateTime end = DateTime::local(fin.year(), fin.month(), fin.day(), 23, 59, 59);
    // Only the columns the report adds up: a period may hold a hundred thousand rows.
    return sqlite::query(db.database(),
                         "SELECT product_id, movement_type, quantity FROM stock_movements"
                         " WHERE company_id = ? AND created_at >= ? AND created_at <= ? ORDER BY created_at DESC",
                         {companyId, start.toIsoString(), end.toIsoString()});
}

QByteArray renderRapport(const PdfTheme& theme, const Json& company, const std::vector<RapportStockLigne>& lignes,
                         const QDate& debut, const QDate& fin) {
    ReportWriter report(theme, ReportOrientation::Landscape, 24);
    // A company that is not an object or has no name is tolerated: the heading then falls back to
    // the default title.
    const std::optional<QString> name = companyFieldOrNull(company.is_object() ? company.value("company_name", Json()) : Json());
    report.headerText(name && !name->isEmpty() ? *name : QStringLiteral("KESORU"), 18, true);
    report.headerSpace(6);
    report.headerRule();
    report.headerText(QStringLiteral("RAPPORT DE STOCK"), 15, true);
    report.headerText(QStringLiteral("Du ") + formatDate(debut) + QStringLiteral(" au ") + formatDate(fin), 10);
    report.headerRule();
    report.headerSpace(6);
    // The footer bears the day the report is laid out, whatever period it covers.
    report.setFooter(QStringLiteral("Généré le ") + formatDate(QDate::currentDate()));

    ReportTable table;
    table.columns = {{QStringLiteral("Produit"), 3},  {QStringLiteral("Entrées"), 1.4}, {QStringLiteral("Ventes"), 1.4},
                     {QStringLiteral("Pertes"), 1.4}, {QStringLiteral("Avariés"), 1.4}, {QStringLiteral("Stock actuel"), 1.6}};
    table.headingOnEveryPage = false;
    table.gridColor = QColor(0xBD, 0xBD, 0xBD);
    table.headingColor = QColor(0xE0, 0xE0, 0xE0);
    table.fontSize = 9;
    table.padding = 5;
    table.rows.reserve(lignes.size());
    // The cells follow the order of `table.columns` above; a column added or moved there must
    // change here too.
    for (const RapportStockLigne& l : lignes)
        table.rows.push_back({l.name, QString::number(l.entrees), QString::number(l.ventes), QString::number(l.pertes),
                              QString::number(l.avaries), http::formatReal(l.stock)});
    report.table(table);
    return report.render();
}

// The company and the lines are taken by value and moved on, so the layout does not depend on data
// the caller may change or release meanwhile. `renderRapport` works from its arguments and reads
// no database, so the rows must be loaded and totalled beforehand.
QCoro::Task<QByteArray> buildRapport(Json company, std::vector<RapportStockLigne> lignes, QDate debut, QDate fin) {
    return layOutOnWorker(&renderRapport, std::move(company), std::move(lignes), debut, fin);
}

} // namespace stock

} // namespace kesoru
