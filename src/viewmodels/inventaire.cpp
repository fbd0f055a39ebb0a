/*
 * Rebuilds a product's stock history from its movement rows and sale lines, and sets the stock of
 * a single product on the server. For the ledger, chargerLedger turns the period into time bounds,
 * reads both lists from the stores and hands them to calculerLedger, which works on its arguments
 * alone. For an adjustment, ajusterStock gives a ServerOperation two closures, one that sends the
 * quantity and one that reads the stock back through relireStocks. The product's own row is
 * written only after that operation reports done.
 */
#include "viewmodels/inventaire.h"

#include "core/clock.h"
#include "core/date_text.h"
#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/sales_store.h"
#include "services/inventaire_service.h"
#include "viewmodels/stock_management.h"

#include <algorithm>
#include <cmath>

namespace kesoru {

namespace inventaire {

namespace {

// A missing, non-text or unreadable date becomes `now`, so the row stays in the ledger and its
// quantity still counts.
DateTime dateOf(const Json& row, const char* key, const DateTime& now) {
    const Json* v = lookup(row, key);
    if (!v || !v->is_string()) return now;
    return DateTime::parse(std::string_view(v->get_ref<const std::string&>())).value_or(now);
}

// A value that is not text is given as its JSON form, so a numeric reference 42 reads "42".
std::optional<QString> textOf(const Json& row, const char* key) {
    const Json* v = lookup(row, key);
    if (!v) return std::nullopt;
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump());
}

} // namespace

// The stable sort leaves products of the same name in the order they were loaded.
std::vector<Product> chargerProduits(int64_t companyId, DatabaseService& db) {
    std::vector<Product> products = stock::chargerProduits(companyId, db);
    std::stable_sort(products.begin(), products.end(), [](const Product& a, const Product& b) { return a.name < b.name; });
    return products;
}

// Whatever the rows do not explain becomes an opening line, so the ledger closes on the product's
// stock. With a stock of 10, an entry of 8 and a sale of 3, net is 5, the gap is 5, and the
// balance ends at 5 + 8 - 3 = 10. When net already reaches or exceeds the stock, no line is added
// and the balance ends at net.
InventaireLedger calculerLedger(const Product& product, const std::vector<Json>& mouvements, const std::vector<Json>& ventes,
                                const DateTime& now) {
    InventaireLedger l;
    l.operations.reserve(mouvements.size() + ventes.size() + 1);
    double net = 0;
    for (const Json& m : mouvements) {
        InventaireOperation op;
        const double q = _toDouble(m, "quantity");
        const Json* t = lookup(m, "movement_type");
        const std::string type = t && t->is_string() ? t->get<std::string>() : std::string();
        // Only "in" adds stock. Every other type, a missing one included, is an exit, labelled
        // "Sortie" unless it is a loss or a damage.
        if (type == "in") {
            op.type = QStringLiteral("Entrée");
            op.entree = q;
        } else {
            op.type = type == "loss" ? QStringLiteral("Perte") : type == "damage" ? QStringLiteral("Avarie") : QStringLiteral("Sortie");
            op.sortie = q;
        }
        op.date = dateOf(m, "created_at", now);
        op.reference = textOf(m, "reference");
        net += op.entree - op.sortie;
        l.operations.push_back(std::move(op));
    }
    for (const Json& v : ventes) {
        InventaireOperation op;
        op.type = QStringLiteral("Vente");
        op.sortie = _toDouble(v, "quantite");
        op.date = dateOf(v, "date_operation", now);
        op.reference = textOf(v, "reference");
        net -= op.sortie;
        l.operations.push_back(std::move(op));
    }
    const double gap = product.stock - net;
    if (gap > 0) {
        InventaireOperation op;
        op.type = QStringLiteral("Stock initial");
        op.entree = gap;
        // The creation date, not its place in the vector, decides where this line goes: appended
        // last, it follows rows of the very same instant.
        op.date = product.createdAt;
        op.reference = QStringLiteral("Création produit");
        l.operations.push_back(std::move(op));
    }
    // The balances below run from line to line, so the order must be final here. At equal dates
    // the movements stay ahead of the sales.
    std::stable_sort(l.operations.begin(), l.operations.end(),
                     [](const InventaireOperation& a, const InventaireOperation& b) { return a.date < b.date; });
    double balance = 0;
    for (InventaireOperation& op : l.operations) {
        // adds() compares the label text, so the labels set above decide the sign: a reworded
        // entry label would be subtracted here.
        if (op.adds()) {
            balance += op.entree;
            l.totalEntrees += op.entree;
        } else {
            balance -= op.sortie;
            l.totalSorties += op.sortie;
        }
        op.solde = balance;
    }
    l.solde = balance;
    return l;
}

// A product without a local id gives an empty ledger. Without a period both bounds stay empty, and
// the clock is read once so that all undated rows share one time.
InventaireLedger chargerLedger(const Product& product, int64_t companyId, const std::optional<Periode>& periode,
                               DatabaseService& db) {
    if (!product.id) return {};
    std::optional<DateTime> start;
    std::optional<DateTime> end;
    if (periode) {
        start = DateTime::local(periode->first.year(), periode->first.month(), periode->first.day());
        end = DateTime::local(periode->second.year(), periode->second.month(), periode->second.day(), 23, 59, 59);
    }
    const std::vector<Json> mouvements = CatalogueStore(db).getStockMovementsForProduct(*product.id, companyId, start, end);
    const std::vector<Json> ventes = SalesStore(db).getVentesForProduct(*product.id, companyId, start, end);
    return calculerLedger(product, mouvements, ventes, Clock::now());
}

// 3 gives "3" and 2.5 gives "2.50". The test is on the exact value, so 2.001 still gets decimals
// and reads "2.00".
QString formatQte(double value) {
    if (value == std::trunc(value)) return QString::number(value, 'f', 0);
    return QString::number(value, 'f', 2);
}

QString formatDateTime(const DateTime& d) { return dayMinuteText(d); }

std::optional<int64_t> syncIdEntier(const std::optional<QString>& syncId) {
    if (!syncId) return std::nullopt;
    const std::string text = syncId->trimmed().toStdString();
    // The whole reading comes first, so a long id never passes through a double and loses digits.
    if (const auto whole = parseWholeText(text)) return whole;
    const auto real = parseDecimalText(text);
    // Below this bound a double holds every whole number exactly, so the cast changes nothing.
    // "42.5" fails the trunc test and gives none.
    if (real && std::isfinite(*real) && *real == std::trunc(*real) && std::abs(*real) < 9.0e15) return int64_t(*real);
    return std::nullopt;
}

// "2,5" gives 2.5, while "1,234.5" becomes "1.234.5" and does not read. A negative quantity such
// as "-3" is accepted.
std::optional<double> lireQuantite(const QString& text) {
    QString t = text.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<QString> verifierAjustement(const std::optional<Product>& product) {
    if (!product) return QStringLiteral("Sélectionnez un produit");
    if (!syncIdEntier(product->syncId)) return QStringLiteral("Ce produit n'est pas encore synchronisé");
    return std::nullopt;
}

namespace {

std::vector<Comptage> uneLigne(int64_t serverId, double quantite) { return std::vector<Comptage>(1, Comptage{serverId, quantite}); }

// The parameters are taken by value because the coroutine can resume after the caller's variables
// are gone.
QCoro::Task<OperationAttempt> envoyerAjustement(int64_t serverId, double nouveauStock, ReadBackSession session) {
    if (!session.usableToken()) co_return OperationAttempt::notSent();
    QCoro::Task<ServiceResult> sending = InventaireService::soumettre(std::move(session), uneLigne(serverId, nouveauStock));
    co_return OperationAttempt::of(co_await sending);
}

} // namespace

// With 12 sent over a stock of 10, a server stock of 12 means recorded, 10 not recorded and 11
// undecided. With several products they must all agree: one at its new count and another at its
// old stock is undecided too.
QCoro::Task<std::optional<ReadBack>> relireStocks(int64_t companyId, std::optional<int64_t> succursaleId,
                                                  std::vector<Comptage> comptages, std::map<int64_t, double> avant) {
    http::QueryItems query;
    query.append({QStringLiteral("company_id"), QString::number(companyId)});
    if (succursaleId) query.append({QStringLiteral("succursale_id"), QString::number(*succursaleId)});
    QCoro::Task<std::optional<Json>> reading = readBackList(QStringLiteral("products.php"), std::move(query));
    const std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    // The tolerance keeps tiny rounding differences between doubles from reading as another stock.
    const auto same = [](double a, double b) { return std::abs(a - b) < 1e-6; };
    ReadBack found;
    found.record = Json::array();
    bool allCounted = true, allAsBefore = true;
    for (const Comptage& c : comptages) {
        const Json* item = listItem(*list, c.productId);
        if (!item) co_return std::nullopt;
        found.record.push_back(*item);
        const double stock = _toDouble(*item, "stock");
        const auto before = avant.find(c.productId);
        allCounted = allCounted && same(stock, c.quantite);
        allAsBefore = allAsBefore && before != avant.end() && same(stock, before->second);
    }
    // When the quantity sent equals the earlier stock both flags hold, and this order makes the
    // answer recorded.
    if (allCounted) found.recorded = true;
    else if (allAsBefore) found.recorded = false;
    else co_return std::nullopt;
    co_return found;
}

QString ajustementReussi() { return QStringLiteral("Stock ajusté avec succès"); }
QString ajustementRefuse() { return QStringLiteral("Erreur lors de l'ajustement"); }

// Both ids are needed: the server's for the request and the read-back, the local one for the final
// write. `product` is a copy, so its id is still there after the wait.
QCoro::Task<OperationResult> ajusterStock(ServerOperation& op, Product product, double nouveauStock) {
    const std::optional<int64_t> serverId = syncIdEntier(product.syncId);
    if (!serverId || !product.id) {
        OperationResult refused;
        refused.kind = OperationResult::Kind::Refused;
        refused.message = QStringLiteral("Ce produit n'est pas encore synchronisé");
        co_return refused;
    }
    const QString serverText = QString::number(*serverId);
    const int64_t companyId = product.companyId;
    // Read before the operation starts, so the read-back asks for this branch even if the current
    // one changes meanwhile.
    const std::optional<int64_t> succursaleId = AuthService::instance().getCurrentSuccursale().id;
    ServerOperation::Send send = [serverId = *serverId, nouveauStock](ReadBackSession session) {
        return envoyerAjustement(serverId, nouveauStock, std::move(session));
    };
    ServerOperation::Verify verify = [companyId, succursaleId, serverId = *serverId, nouveauStock, avant = product.stock] {
        return relireStocks(companyId, succursaleId, uneLigne(serverId, nouveauStock), {{serverId, avant}});
    };
    // The subject holds the product alone, as in "stock:42", so two different quantities for one
    // product share it.
    QCoro::Task<OperationResult> running = op.run(QStringLiteral("Connexion requise pour ajuster le stock"), std::move(send),
                                                  std::move(verify), QStringLiteral("stock:") + serverText);
    const OperationResult r = co_await running;
    // Only the stock: the rest of the row may have changed since the ledger read it.
    if (r.done()) CatalogueStore(DatabaseService::instance()).updateProductStock(*product.id, nouveauStock);
    co_return r;
}

} // namespace inventaire

} // namespace kesoru
