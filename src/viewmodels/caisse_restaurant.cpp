/*
 * Runs a restaurant's cash desk: it shows tables and waiters' orders from the local mirror, sends
 * kitchen and payment actions to the server, and records direct sales locally. Timer ticks and
 * realtime events call _pollCommandesServeurs, which synchronises and rereads the mirror; _refresh
 * synchronises and then reloads the whole desk through _charger. Actions on an order share one
 * ServerOperation, whose verify step rereads the server's list to settle a lost reply. A direct
 * sale goes from the selected table's cart into one local transaction, then a detached coroutine
 * pushes it and frees the table. _charger must have set _companyId before the mirror is read.
 */
#include "viewmodels/caisse_restaurant.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/numbering.h"
#include "services/database/restaurant_store.h"
#include "services/database/sales_store.h"
#include "services/database/succursale_store.h"
#include "services/database/sync_state.h"
#include "services/realtime_service.h"
#include "services/restaurant_service.h"
#include "services/sync/dans_le_delai.h"
#include "services/sync/sync_service.h"
#include "utils/money_format.h"

#include <QCoro/QCoroTimer>
#include <QCoreApplication>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>

namespace kesoru::restaurant {

namespace {
const QString kUsd = QStringLiteral("USD");
const QString kPercentage = QStringLiteral("percentage");
const QString kPaid = QStringLiteral("paid");
const QString kPartial = QStringLiteral("partial");
const QString kCredit = QStringLiteral("credit");
const QString kPret = QStringLiteral("pret_a_servir");
constexpr std::chrono::milliseconds kTick{3000};
// These three are shared by the whole process. The tick is read when demarrer starts the timer, so
// changing it leaves a running timer as it is; the other two are read at the start of a push.
std::atomic<std::chrono::milliseconds::rep> gTickMs{kTick.count()};
std::atomic<std::chrono::milliseconds::rep> gAttemptMs{6000};
std::atomic<std::chrono::milliseconds::rep> gPauseMs{500};

bool estService(const Product& p) { return p.nature == QLatin1String("service"); }
// An order with any other status, even an unknown one, counts as open.
bool estOuverte(const RestaurantOrder& o) {
    return o.status != QLatin1String("paid") && o.status != QLatin1String("cancelled");
}
bool estPrete(const RestaurantOrder& o) { return o.kitchenStatus && *o.kitchenStatus == kPret; }

// The whole number a table's number begins with, 0 without leading digits.
int64_t numeroEntier(const QString& numero) {
    int64_t n = 0;
    int i = 0;
    // Stopping at 18 digits keeps the value below 10^18, within int64_t. "12B" gives 12 and "A3"
    // gives 0.
    for (; i < numero.size() && numero[i].isDigit() && i < 18; ++i) n = n * 10 + numero[i].digitValue();
    return n;
}
// A server id as an integer: "42", " 42 " and "42.0" name the same product.
std::optional<int64_t> idEntier(const QString& text) {
    if (const auto whole = parseWholeText(toStd(text))) return whole;
    const std::optional<double> d = parseDecimalText(toStd(text));
    // A fraction such as 42.5 names no product. Above 9e15, close to 2^53, a double no longer
    // holds neighbouring integers apart, so two ids could be confused.
    if (!d || *d != std::trunc(*d) || std::abs(*d) > 9e15) return std::nullopt;
    return int64_t(*d);
}
} // namespace

// A missing company, a missing rate and a rate of 0 or below all give the default, because
// montantPayeIntegral and montantEnDevise divide by the rate.
double tauxUsd(const std::optional<Json>& company) {
    if (!company) return kTauxParDefaut;
    const Json* rate = lookup(*company, "usd_rate");
    if (!rate) return kTauxParDefaut;
    const double t = _toDouble(rate);
    return t > 0 ? t : kTauxParDefaut;
}

// Text that is not an amount counts as 0: no discount in the discount field, nothing paid in the
// amount field.
double lireNombre(const QString& text) { return money::lireMontant(text).value_or(0); }

// Works in francs throughout; a dollar payment is converted first. With a total of 50000, a
// discount of 10 percent and 10 USD at 2800: remise 5000, net 45000, paye 28000, du 17000, monnaie
// 0, difference -17000, statut partial.
Montants calculerMontants(double totalFc, const QString& remiseType, double remiseValue, double montant,
                          const QString& devise, double taux) {
    Montants m;
    m.total = totalFc;
    // The discount is held between 0 and the total, so the net cannot go below 0 or above the
    // total. The inner max keeps the upper bound from falling under the lower one, which
    // std::clamp requires.
    m.remise = remiseType == kPercentage ? totalFc * std::clamp(remiseValue, 0.0, 100.0) / 100
                                         : std::clamp(remiseValue, 0.0, std::max(totalFc, 0.0));
    m.net = totalFc - m.remise;
    m.paye = devise == kUsd ? montant * taux : montant;
    m.du = std::max(m.net - m.paye, 0.0);
    m.monnaie = std::max(m.paye - m.net, 0.0);
    m.difference = m.paye - m.net;
    // The margin of 0.01 keeps a remainder left by floating-point arithmetic from turning a full
    // payment into a partial one. A net of 0 with nothing paid is also paid.
    m.statut = m.du > 0.01 ? (m.paye > 0 ? kPartial : kCredit) : kPaid;
    return m;
}

// Returns the first problem found, or nothing when the entry can be accepted. The status the
// cashier chose is checked against the amounts from calculerMontants; a credit sale has no amount
// rule here.
std::optional<QString> validerPaiement(const SaisiePaiement& s, double totalFc, double taux) {
    if (s.nom.trimmed().isEmpty()) return kNomRequis;
    if (s.telephone.trimmed().isEmpty()) return kTelephoneRequis;
    const Montants m = calculerMontants(totalFc, s.remiseType, lireNombre(s.remise), lireNombre(s.montant), s.devise, taux);
    if (s.statut == kPaid && m.difference < -0.01) return kMontantInsuffisant;
    // A partial payment lies strictly between 0 and the net: paying the whole net belongs to the
    // paid status, paying nothing to credit.
    if (s.statut == kPartial && (m.paye <= 0 || m.paye >= m.net)) return kPartielInvalide;
    return std::nullopt;
}

// Text of a payment covering the whole net: 28000 francs at 2800 give "10.00" in dollars and
// "28000" in francs. The rate must not be 0 for dollars.
QString montantPayeIntegral(double netFc, const QString& devise, double taux) {
    if (devise == kUsd) return money::fixe(netFc / taux, 2);
    return money::fixe(netFc, 0);
}

std::vector<std::pair<QString, QString>> modesPaiement() {
    return {{QStringLiteral("cash"), QStringLiteral("💰 Espèces")},
            {QStringLiteral("card"), QStringLiteral("💳 Carte")},
            {QStringLiteral("transfer"), QStringLiteral("🏦 Virement")},
            {QStringLiteral("mpesa"), QStringLiteral("📱 M-Pesa")},
            {QStringLiteral("orange_money"), QStringLiteral("📱 Orange Money")},
            {QStringLiteral("airtel_money"), QStringLiteral("📱 Airtel Money")},
            {QStringLiteral("afri_money"), QStringLiteral("📱 Afri Money")}};
}

QString montantDevise(double amount, const QString& currencyCode) { return money::montant(amount, currencyCode); }

QString prixProduit(const Product& p) {
    return p.currencyId == 1 ? money::fixe(p.sellingPrice, 2) + QStringLiteral(" USD")
                             : money::fixe(p.sellingPrice, 0) + QStringLiteral(" FC");
}

// Currency id 1 marks a dollar price; any other id is taken as francs. A price of 5 at 2800
// becomes 14000.
double prixFc(const Product& p, double taux) { return p.currencyId == 1 ? p.sellingPrice * taux : p.sellingPrice; }
// Converts the cost as prixFc converts the price, so that a line's margin subtracts francs from
// francs.
static double achatFc(const Product& p, double taux) {
    return p.currencyId == 1 ? p.purchasePrice * taux : p.purchasePrice;
}

// Falls back from the name to the waiter's code, then to a dash, so the label is not empty.
QString libelleServeur(const Serveur& s) {
    const QString name = s.fullName();
    if (!name.isEmpty()) return name;
    if (s.codeServeur && !s.codeServeur->isEmpty()) return *s.codeServeur;
    return QStringLiteral("—");
}

QString annoncePrete(const RestaurantOrder& o) {
    const QString numero = o.tableNumero && !o.tableNumero->isEmpty() ? *o.tableNumero : QStringLiteral("-");
    return QStringLiteral("🔔 Table ") + numero + QStringLiteral(" : commande prête à servir !");
}

// A kitchen status not listed here is shown as received, on grey.
Badge badgeCuisine(const QString& k) {
    if (k == QLatin1String("en_preparation")) return {QStringLiteral("🍳 En préparation"), QStringLiteral("bluegrey")};
    if (k == kPret) return {QStringLiteral("🔔 Prêt à servir"), QStringLiteral("deeporange")};
    if (k == QLatin1String("servi")) return {QStringLiteral("🍽️ Servi"), QStringLiteral("green")};
    return {k, QStringLiteral("grey")};
}

// What the order costs in the currency chosen for payment. When both are the same the amount is
// returned untouched; otherwise an order of 28000 francs at 2800 costs 10 in dollars, and one of
// 10 dollars costs 28000 in francs. An order whose code is not USD counts as francs.
double montantEnDevise(const RestaurantOrder& o, const QString& devise, double taux) {
    const bool orderUsd = o.currencyCode == kUsd;
    const bool payUsd = devise == kUsd;
    if (orderUsd == payUsd) return o.totalAmount;
    return payUsd ? o.totalAmount / taux : o.totalAmount * taux;
}

QString texteMontantEnDevise(const RestaurantOrder& o, const QString& devise, double taux) {
    return money::fixe(montantEnDevise(o, devise, taux), devise == kUsd ? 2 : 0);
}

// Keeps the entries that have both a product id and a readable stock, and skips the others one by
// one. A reply without the list, passed in as null, gives an empty result.
std::vector<StockServeur> lireStocks(const Json& updatedStocks) {
    std::vector<StockServeur> out;
    if (!updatedStocks.is_array()) return out;
    for (const Json& entry : updatedStocks) {
        if (!entry.is_object()) continue;
        const std::optional<QString> id = SyncService::_idText(lookup(entry, "product_id"));
        const Json* stock = lookup(entry, "stock");
        if (!id || id->isEmpty() || !stock) continue;
        // Tested before _toDouble, so that a null or unreadable stock is skipped instead of being
        // written as a quantity.
        if (!stock->is_number() && !(stock->is_string() && parseDecimalText(stock->get<std::string>()))) continue;
        out.push_back({*id, _toDouble(stock)});
    }
    return out;
}

// Writes the server's stocks onto the local products and returns how many rows were updated. The
// pending sales, the id map and the updates share one transaction, so the products judged free of
// pending sales are the ones written.
int appliquerStocks(int64_t companyId, const std::vector<StockServeur>& stocks) {
    if (stocks.empty()) return 0;
    DatabaseService& db = DatabaseService::instance();
    return db.runInTransaction([&] {
        // A product with a sale the server has not received keeps its local stock. If the server
        // says 10 and 3 units sold here are still to be sent, writing 10 would put those 3 back on
        // the shelf.
        const std::set<int64_t> busy = SyncState(db).getProductIdsWithUnsyncedSales(companyId);
        // Server ids compared as integers: "42" and 42.0 name the same product.
        std::map<int64_t, int64_t> byServerId;
        for (const Json& row : sqlite::query(db.database(),
                                             "SELECT id, sync_id FROM products WHERE company_id = ? AND "
                                             "sync_id IS NOT NULL AND sync_id != ''",
                                             {companyId})) {
            const std::optional<QString> text = SyncService::_idText(lookup(row, "sync_id"));
            const std::optional<int64_t> sid = text ? idEntier(*text) : std::nullopt;
            // Should two local products carry the same server id, the first row read is the one
            // updated.
            if (sid && !byServerId.count(*sid)) byServerId[*sid] = row["id"].get<int64_t>();
        }
        const CatalogueStore catalogue(db);
        int written = 0;
        for (const StockServeur& s : stocks) {
            const std::optional<int64_t> key = idEntier(s.productId);
            if (!key) continue;
            const auto it = byServerId.find(*key);
            // Products unknown locally or with pending sales are passed over and not counted.
            if (it == byServerId.end() || busy.count(it->second)) continue;
            catalogue.updateProductStock(it->second, s.stock);
            ++written;
        }
        return written;
    });
}

// Gathers the server ids of ready orders, whether open or closed; nouvellesPretes applies the test
// for open ones itself.
std::set<int64_t> commandesPretes(const std::vector<RestaurantOrder>& orders) {
    std::set<int64_t> ids;
    for (const RestaurantOrder& o : orders)
        if (estPrete(o) && o.serverId) ids.insert(*o.serverId);
    return ids;
}

// Returns the open orders that became ready since the last call and updates `notified` to match.
// With notified {5}, order 5 back in preparation and order 7 ready, it returns 7 and leaves {7}.
std::vector<RestaurantOrder> nouvellesPretes(const std::vector<RestaurantOrder>& orders, std::set<int64_t>& notified) {
    std::vector<RestaurantOrder> fresh;
    for (const RestaurantOrder& o : orders)
        if (estPrete(o) && o.serverId && estOuverte(o) && !notified.count(*o.serverId)) fresh.push_back(o);
    for (const RestaurantOrder& o : fresh) notified.insert(*o.serverId);
    const std::set<int64_t> ready = commandesPretes(orders);
    // Forgets the orders that are no longer ready, so one that goes back to the kitchen is
    // announced again when it is next ready. The iterator returned by erase keeps the loop valid
    // after a removal.
    for (auto it = notified.begin(); it != notified.end();) it = ready.count(*it) ? std::next(it) : notified.erase(it);
    return fresh;
}

// Turns the end of a server operation into a message and its tone. Nothing is returned for an
// ignored press, nor for an accepted action when `accepted` is empty, which leaves the success
// message to the caller.
std::optional<std::pair<QString, StatusTone>> annonceDe(const OperationResult& r, const QString& accepted) {
    using Kind = OperationResult::Kind;
    switch (r.kind) {
    case Kind::Ignored: return std::nullopt;
    case Kind::NotSent: return std::pair{kSessionInvalide, StatusTone::Danger};
    case Kind::Offline: return std::pair{r.message, StatusTone::Danger};
    case Kind::Refused: return std::pair{r.message.isEmpty() ? QStringLiteral("Erreur") : r.message, StatusTone::Danger};
    case Kind::Accepted:
        if (accepted.isEmpty()) return std::nullopt;
        return std::pair{accepted, StatusTone::Success};
    case Kind::Recorded: return std::pair{r.message, StatusTone::Success};
    case Kind::NotRecorded:
    case Kind::Unverified: return std::pair{r.message, StatusTone::Warning};
    }
    return std::nullopt;
}

namespace {
const QString kCaisseEndpoint = QStringLiteral("mobile_caisse_restaurant.php");

// Drops the entries that are not objects before the list goes to the mirror.
std::vector<Json> objetsDe(const Json& list) {
    std::vector<Json> out;
    for (const Json& item : list)
        if (item.is_object()) out.push_back(item);
    return out;
}
} // namespace

// Rereads the orders from the server to learn whether an action took effect, with `fait` as the
// test on the order. Nothing returned means the list could not be read, so the question stays
// open; a ReadBack without a record means it was read and the order is not in it. `fait` is taken
// by value because the coroutine still needs it after suspending.
QCoro::Task<std::optional<ReadBack>> relireCommande(int64_t companyId, int64_t orderId,
                                                    std::function<bool(const RestaurantOrder&)> fait) {
    QCoro::Task<std::optional<Json>> reading = readBackList(kCaisseEndpoint, {{QStringLiteral("orders"), QStringLiteral("1")}});
    const std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    RestaurantStore store;
    // The whole list goes into the mirror first, since the test below runs on the mirror's row and
    // not on the raw item.
    store.cacheRestaurantOrders(objetsDe(*list), companyId);
    ReadBack found;
    const Json* item = listItem(*list, orderId);
    if (!item) co_return found;
    found.record = *item;
    // Read as the mirror keeps it, the same reading as the cards'.
    for (const Json& row : store.getAllRestaurantOrders(companyId)) {
        // Caught row by row, so that one unreadable order does not stop the search for the wanted
        // one.
        try {
            const RestaurantOrder o = RestaurantOrder::fromMap(row);
            if (o.serverId == orderId) found.recorded = fait(o);
        } catch (const std::exception&) {
            // An unreadable row is not this order as the server holds it.
        }
    }
    co_return found;
}

// Same contract as relireCommande, for a table to be freed. The status is read straight from the
// server's item, and "libre" is the one value that counts as done.
QCoro::Task<std::optional<ReadBack>> relireTableLibre(int64_t companyId, int64_t tableServerId) {
    QCoro::Task<std::optional<Json>> reading = readBackList(kCaisseEndpoint, {{QStringLiteral("tables"), QStringLiteral("1")}});
    const std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    RestaurantStore().cacheRestaurantTables(objetsDe(*list), companyId);
    ReadBack found;
    if (const Json* item = listItem(*list, tableServerId)) {
        found.record = *item;
        const Json* status = lookup(*item, "status");
        found.recorded = status && status->is_string() && status->get<std::string>() == "libre";
    }
    co_return found;
}

// ---- the desk

CaisseRestaurant::CaisseRestaurant(QObject* parent) : QObject(parent) {
    // Wires the timer without starting it: polling begins with demarrer. The task is not awaited,
    // so _pollCommandesServeurs deals with its own failures.
    connect(&_pollTimer, &QTimer::timeout, this, [this] { (void)_pollCommandesServeurs(); });
}

CaisseRestaurant::~CaisseRestaurant() { arreter(); }

// Static, so it applies to every desk, from its next demarrer on.
void CaisseRestaurant::setTickInterval(std::chrono::milliseconds interval) { gTickMs = interval.count(); }
void CaisseRestaurant::resetTickInterval() { gTickMs = kTick.count(); }
void CaisseRestaurant::setPushTimings(PushTimings t) {
    gAttemptMs = t.attempt.count();
    gPauseMs = t.pause.count();
}
void CaisseRestaurant::resetPushTimings() { setPushTimings({}); }

// Can be called again: the timer restarts with the current interval, and the test on the
// subscription prevents a second connection, which would run two polls per event.
void CaisseRestaurant::demarrer() {
    _pollTimer.start(std::chrono::milliseconds(gTickMs.load()));
    if (!_realtimeSubscription)
        _realtimeSubscription = connect(&RealtimeService::instance(), &RealtimeService::eventReceived, this,
                                        [this](const QString&) { (void)_pollCommandesServeurs(); });
}

void CaisseRestaurant::arreter() {
    _pollTimer.stop();
    disconnect(_realtimeSubscription);
    // Emptied so that the test in demarrer finds no subscription and connects again on a later
    // start.
    _realtimeSubscription = {};
}

// Needs _companyId to be set. Tables sort by their leading number, so "2" comes before "10", and
// then by text, so "10A" comes before "10B". Numbers starting with a letter count as 0 and come
// first.
std::vector<RestaurantTable> CaisseRestaurant::_lireTables() const {
    std::vector<RestaurantTable> tables;
    for (const Json& row : RestaurantStore().getAllRestaurantTables(*_companyId)) tables.push_back(RestaurantTable::fromMap(row));
    std::stable_sort(tables.begin(), tables.end(), [](const RestaurantTable& a, const RestaurantTable& b) {
        const int64_t na = numeroEntier(a.numero), nb = numeroEntier(b.numero);
        if (na != nb) return na < nb;
        return a.numero < b.numero;
    });
    return tables;
}

// Needs _companyId to be set. Newest first, comparing the creation dates as text; orders without a
// date come last. _commandeActivePour relies on this order.
std::vector<RestaurantOrder> CaisseRestaurant::_lireCommandes() const {
    std::vector<RestaurantOrder> orders = RestaurantStore().getOrders(*_companyId);
    std::stable_sort(orders.begin(), orders.end(), [](const RestaurantOrder& a, const RestaurantOrder& b) {
        return a.createdAt.value_or(QString()) > b.createdAt.value_or(QString());
    });
    return orders;
}

// Full reload in three steps: session, products, then the desk's own state. Without a company no
// product is read, but the last step still runs and clears _companyId, which stops the polling.
void CaisseRestaurant::_charger() {
    const Session s = _preparer();
    _charger(s, s.companyId ? _lireProduits(DatabaseService::instance(), s) : std::vector<Product>{});
}

CaisseRestaurant::Session CaisseRestaurant::_preparer() {
    AuthService& auth = AuthService::instance();
    Session s{auth.getCompanyId(), auth.getCurrentSuccursale().id};
    // Before the products are read: the backfill gives rows their branch, which the read filters on.
    if (s.companyId && s.succursaleId) SuccursaleStore().backfillNullSuccursaleId(*s.companyId, *s.succursaleId);
    return s;
}

// The session must hold a company. Works from its arguments and leaves the desk's members alone.
// Names are compared by character code, so capitals sort before small letters.
std::vector<Product> CaisseRestaurant::_lireProduits(DatabaseService& db, const Session& s) {
    std::vector<Product> products = CatalogueStore(db).getAllProducts(*s.companyId, ProductFilter::offeredIn(s.succursaleId));
    std::stable_sort(products.begin(), products.end(), [](const Product& a, const Product& b) { return a.name < b.name; });
    return products;
}

// Replaces the desk's state with the given session and products and with what the local database
// holds for the company. `changed` is emitted at the start and again at the end, around the time
// _loading is true.
void CaisseRestaurant::_charger(const Session& s, std::vector<Product> products) {
    _loading = true;
    emit changed();
    // Clears _loading on every way out, including the early return and an exception from a read.
    // Left at true, it would make _pollCommandesServeurs return at once from then on.
    struct Fin {
        CaisseRestaurant* self;
        ~Fin() {
            self->_loading = false;
            emit self->changed();
        }
    } fin{this};
    AuthService& auth = AuthService::instance();
    _companyId = s.companyId;
    _currentUser = auth.getCurrentUser();
    _succursaleId = s.succursaleId;
    // The readers below dereference _companyId.
    if (!_companyId) return;
    (void)RealtimeService::instance().ensureConnected(*_companyId);
    const std::optional<Json> row = CompanyStore().getCompanyLocal(*_companyId);
    _company = row ? *row : Json::object();
    _usdRate = tauxUsd(row);
    _tables = _lireTables();
    _serveurs.clear();
    for (const Json& r : RestaurantStore().getAllServeurs(*_companyId)) _serveurs.push_back(Serveur::fromMap(r));
    _orders = _lireCommandes();
    // Orders already ready at loading count as announced, so opening or refreshing the desk does
    // not repeat them; those that turn ready later are announced by the poll.
    _notifiedReadyOrders = commandesPretes(_orders);
    _products = std::move(products);
    // The index maps a product's id to its position in _products, so it must be rebuilt whenever
    // that vector is replaced or reordered.
    _productIndex.clear();
    for (size_t i = 0; i < _products.size(); ++i)
        if (_products[i].id) _productIndex.emplace(*_products[i].id, i);
}

// False means the synchronisation threw. The SyncResult itself is dropped, so true also covers an
// end such as no connection.
QCoro::Task<bool> synchroniserEnSilence() {
    try {
        QCoro::Task<SyncResult> syncing = SyncService::syncCaisseRestaurantOnly();
        co_await syncing;
    } catch (const std::exception&) {
        co_return false;
    }
    co_return true;
}

// One round of polling: synchronise, reread the mirror, announce the orders newly ready. A failed
// synchronisation ends the round without a message, as the next tick tries again.
QCoro::Task<void> CaisseRestaurant::_pollCommandesServeurs() {
    // A load or refresh in progress rereads the same data, and without a company there is nothing
    // to read.
    if (_loading || _refreshing || !_companyId) co_return;
    // The desk can be destroyed while the synchronisation is awaited; no member may be touched
    // afterwards until this pointer has been tested.
    QPointer<CaisseRestaurant> self(this);
    try {
        auto syncing = SyncService::syncCaisseRestaurantOnly();
        co_await syncing;
    } catch (const std::exception&) {
        co_return;
    }
    if (!self || !_companyId) co_return;
    std::vector<RestaurantOrder> fresh;
    try {
        fresh = _relireMiroirs();
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Lecture caisse restaurant: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    // Announced after _relireMiroirs, so the lists already hold the ready order when its message
    // appears.
    for (const RestaurantOrder& o : fresh) _show(annoncePrete(o), StatusTone::Info);
}

std::vector<RestaurantOrder> CaisseRestaurant::_relireMiroirs() {
    // Both lists are read into locals before any member changes. If a read throws, the desk keeps
    // its tables, its orders and its record of announced orders.
    std::vector<RestaurantTable> tables = _lireTables();
    std::vector<RestaurantOrder> orders = _lireCommandes();
    std::vector<RestaurantOrder> fresh = nouvellesPretes(orders, _notifiedReadyOrders);
    _tables = std::move(tables);
    _orders = std::move(orders);
    // The chosen table follows the mirror (its status may have changed), keyed by local id.
    if (_selectedTable && _selectedTable->id) {
        // A selected table missing from the new list stays selected with its last known values.
        for (const RestaurantTable& t : _tables)
            if (t.id == _selectedTable->id) _selectedTable = t;
    }
    emit changed();
    return fresh;
}

// Synchronises, then reloads the desk whatever the synchronisation gave, so local changes show
// even offline. While _refreshing is true the poll stands aside.
QCoro::Task<void> CaisseRestaurant::_refresh() {
    _refreshing = true;
    emit changed();
    QPointer<CaisseRestaurant> self(this);
    // Starts as an error, so a synchronisation that throws ends like one that failed.
    SyncResult result = SyncResult::error;
    try {
        auto syncing = SyncService::syncCaisseRestaurantOnly();
        result = co_await syncing;
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    // Built after the test on self, since its destructor writes to the desk. It also resets
    // _refreshing when _charger throws.
    struct Fin {
        CaisseRestaurant* self;
        ~Fin() {
            self->_refreshing = false;
            emit self->changed();
        }
    } fin{this};
    _charger();
    // Shown after the reload, and for a missing connection alone; other failures give no message
    // here.
    if (result == SyncResult::noConnection) _show(QStringLiteral("📱 Pas de connexion internet"), StatusTone::Warning);
}

// Orders name their table by its server id, so a table the server does not know yet has none. As
// _orders runs from newest to oldest, the first match is the newest open order.
std::optional<RestaurantOrder> CaisseRestaurant::_commandeActivePour(const RestaurantTable& t) const {
    if (!t.serverId) return std::nullopt;
    for (const RestaurantOrder& o : _orders)
        if (o.tableId == t.serverId && estOuverte(o)) return o;
    return std::nullopt;
}

Tuile CaisseRestaurant::tuile(const RestaurantTable& t) const {
    Tuile out;
    out.selectionnee = _selectedTable && t.id && _selectedTable->id == t.id;
    const std::optional<RestaurantOrder> order = _commandeActivePour(t);
    bool panier = false;
    if (t.id) {
        const auto it = _cartsByTable.find(*t.id);
        // Taking the last product out leaves an empty cart in the map, so finding an entry is not
        // enough.
        panier = it != _cartsByTable.end() && !it->second.empty();
    }
    std::optional<Serveur> serveur;
    if (t.id)
        if (const auto it = _serveursByTable.find(*t.id); it != _serveursByTable.end()) serveur = it->second;
    // An open order, a status other than free or a cart begun at this desk is each enough to mark
    // the table occupied.
    out.occupee = order || !t.isLibre() || panier;
    out.titre = t.nom && !t.nom->isEmpty() ? *t.nom : t.numero;
    // The amount is the order's, without decimals and in its own currency. A cart in progress is
    // not counted and shows "0.00".
    out.montant = order ? money::fixe(order->totalAmount, 0) +
                              (order->currencyCode == kUsd ? QStringLiteral(" USD") : QStringLiteral(" FC"))
                        : QStringLiteral("0.00");
    // The order's waiter comes first, then the cart's waiter or a note that a cart is open, then
    // the plain occupied label. A free table gets no line.
    if (order && !order->serveurFullName().isEmpty()) out.ligne = order->serveurFullName();
    else if (panier) out.ligne = serveur && !serveur->fullName().isEmpty() ? serveur->fullName() : QStringLiteral("Panier en cours");
    else if (out.occupee) out.ligne = QStringLiteral("Occupée");
    return out;
}

std::vector<RestaurantTable> CaisseRestaurant::tablesFiltrees(const QString& search) const {
    const QString q = search.trimmed().toLower();
    if (q.isEmpty()) return _tables;
    std::vector<RestaurantTable> out;
    for (const RestaurantTable& t : _tables) {
        // Searches the title that tuile shows: a table with a name is not found by its number.
        const QString name = t.nom && !t.nom->isEmpty() ? *t.nom : t.numero;
        if (name.toLower().contains(q)) out.push_back(t);
    }
    return out;
}

// ---- waiters' orders

ServerOperation* CaisseRestaurant::operation(int64_t orderKey) {
    // A reference into the map, so the assignment below stores the new operation. There is one per
    // order, created at first use and owned by the desk; kitchen and payment share it, which keeps
    // them from running together on the same order.
    ServerOperation*& op = _operations[orderKey];
    if (!op) {
        op = new ServerOperation(this);
        connect(op, &ServerOperation::busyChanged, this, &CaisseRestaurant::changed);
        connect(op, &ServerOperation::verifying, this, [this] { _show(ServerOperation::verifyingText(), StatusTone::Warning); });
    }
    return op;
}

// Looks the operation up without creating one, so drawing an order leaves the map unchanged.
bool CaisseRestaurant::envoiEnCours(int64_t serverId) const {
    const auto it = _operations.find(serverId);
    return it != _operations.end() && it->second->isBusy();
}

// Sends an order to the kitchen and reports the outcome. The order is taken by value because the
// coroutine outlives the caller's copy, and the two callbacks capture plain ids instead of the
// desk, which may be gone when they run.
QCoro::Task<void> CaisseRestaurant::_envoyerCuisine(RestaurantOrder order) {
    if (!order.serverId) co_return;
    const int64_t id = *order.serverId;
    const int64_t companyId = _companyId.value_or(0);
    QPointer<CaisseRestaurant> self(this);
    ServerOperation::Send send = [id](ReadBackSession session) {
        return sendWithToken(session, [id](QString token) { return RestaurantService::caisseAction(std::move(token), RestaurantService::sendKitchenBody(id)); });
    };
    ServerOperation::Verify verify = [companyId, id] {
        // A lost reply is settled by asking whether the server's order is marked as sent to the
        // kitchen.
        return relireCommande(companyId, id, [](const RestaurantOrder& o) { return o.sentToKitchen(); });
    };
    // One request per order at a time: a second press while it runs, or a lost reply not yet
    // settled, would send it twice.
    QCoro::Task<OperationResult> sending = operation(id)->run(kConnexionRequiseAction, std::move(send), std::move(verify),
                                                              QStringLiteral("send_kitchen"));
    const OperationResult r = co_await sending;
    if (!self) co_return;
    if (const auto annonce = annonceDe(r, QStringLiteral("Envoyé en cuisine ✅"))) _show(annonce->first, annonce->second);
    using Kind = OperationResult::Kind;
    // After these four the server's order may differ from the one shown. A request that was
    // ignored, not sent, offline or refused leaves the desk as it is.
    if (r.kind == Kind::Accepted || r.kind == Kind::Recorded || r.kind == Kind::NotRecorded || r.kind == Kind::Unverified) {
        auto refreshing = _refresh();
        co_await refreshing;
    }
}

// Pays a waiter's order and returns the errors for the form, empty when there are none to attach.
// An error under an empty key belongs to no field. The steps keep their order: pay, apply the
// stocks, refresh, then propose the invoice.
QCoro::Task<FormErrors> CaisseRestaurant::payerCommande(RestaurantOrder order, QString devise, QString mode, QString montant) {
    const double amount = lireNombre(montant);
    if (amount <= 0) {
        _show(QStringLiteral("Montant invalide"), StatusTone::Warning);
        co_return FormErrors{{QStringLiteral("montant"), QStringLiteral("Montant invalide")}};
    }
    const int64_t id = order.serverId.value_or(order.id.value_or(0));
    const int64_t companyId = _companyId.value_or(0);
    // Copied before the first wait, so the payment carries the branch in force when it was asked
    // for.
    const std::optional<int64_t> succursale = _succursaleId;
    QPointer<CaisseRestaurant> self(this);
    ServerOperation::Send send = [id, mode, devise, amount, succursale](ReadBackSession session) {
        const Json body = RestaurantService::payOrderBody(id, mode, devise, amount, succursale);
        return sendWithToken(session, [body](QString token) { return RestaurantService::caisseAction(std::move(token), body); });
    };
    ServerOperation::Verify verify = [companyId, id] {
        return relireCommande(companyId, id, [](const RestaurantOrder& o) { return o.status == kPaid; });
    };
    // As for the kitchen: a second press while the payment runs, or before a lost reply is
    // settled, would pay the order twice.
    QCoro::Task<OperationResult> paying = operation(id)->run(kConnexionRequiseAction, std::move(send), std::move(verify),
                                                             QStringLiteral("pay_order"));
    const OperationResult r = co_await paying;
    if (!self) co_return FormErrors{};
    using Kind = OperationResult::Kind;
    // Another request for this order is still running. The result is not empty but has no text, so
    // this press is not taken for a payment; the running request reports its own end.
    if (r.kind == Kind::Ignored) co_return FormErrors{{QString(), QString()}};
    // Acceptance is announced further down, once it is known whether an invoice can be opened.
    if (r.kind != Kind::Accepted) {
        if (const auto annonce = annonceDe(r, QString())) _show(annonce->first, annonce->second);
    }
    // What the server's answer brings (its own sale and stocks), or what the read-back found of
    // them: the order as the server lists it, which may carry neither.
    Json vente;
    if (r.done()) {
        const Json* v = lookup(r.data, "vente");
        if (v && v->is_object()) vente = *v;
        try {
            // Calling value() on something other than an object would throw, hence the test. A
            // reply without updated_stocks gives null, which ends as no update.
            if (_companyId) appliquerStocks(*_companyId, lireStocks(r.data.is_object() ? r.data.value("updated_stocks", Json()) : Json()));
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ Stocks après paiement restaurant: ") + QString::fromUtf8(e.what()));
        }
    }
    // After any end the desk shows the order as the server now holds it.
    auto refreshing = _refresh();
    co_await refreshing;
    if (!self) co_return FormErrors{};
    // The payment is not confirmed, so the message goes back to the form as well as having been
    // shown.
    if (r.kind == Kind::NotRecorded || r.kind == Kind::Unverified) co_return FormErrors{{QString(), r.message}};
    if (!r.done()) co_return FormErrors{};
    if (vente.is_object()) {
        auto proposing = _proposerFactureCommandeServeur(vente);
        co_await proposing;
    } else if (r.kind == Kind::Recorded) {
        // The read-back gave the order, not its sale: the sales synchronisation brings it.
        _show(kFactureApresSynchro, StatusTone::Success);
    } else {
        _show(QStringLiteral("Commande payée ✅"), StatusTone::Success);
    }
    co_return FormErrors{};
}

// Stores the sale the server made for the order in the local database, then opens its invoice by
// local id. An insertion that gives no id or throws leaves the payment as it stands and just
// changes the message.
QCoro::Task<void> CaisseRestaurant::_proposerFactureCommandeServeur(Json vente) {
    if (!_companyId) co_return;
    std::optional<int64_t> id;
    try {
        id = SyncService::insertVenteFromServerData(vente, *_companyId);
    } catch (const std::exception& e) {
        _show(QStringLiteral("Erreur: ") + QString::fromUtf8(e.what()), StatusTone::Danger);
        co_return;
    }
    if (id) emit ouvrirFacture(*id);
    else _show(QStringLiteral("Commande payée ✅ - facture disponible dans Factures"), StatusTone::Success);
}

// ---- direct sale

void CaisseRestaurant::choisirTable(const RestaurantTable& t) {
    // Keeps a copy, which _relireMiroirs renews from the mirror. From here on the cart and waiter
    // used are this table's.
    _selectedTable = t;
    emit changed();
}

// The cart of the selected table, or the default one when no table with a local id is selected.
// Reading creates no entry: a table without a cart gets a shared empty one.
const Panier& CaisseRestaurant::_cart() const {
    static const Panier empty;
    if (_selectedTable && _selectedTable->id) {
        const auto it = _cartsByTable.find(*_selectedTable->id);
        return it == _cartsByTable.end() ? empty : it->second;
    }
    return _defaultCart;
}

// Same choice as _cart, but creates the table's cart when it has none. Meant for changes.
Panier& CaisseRestaurant::_cartMut() {
    if (_selectedTable && _selectedTable->id) return _cartsByTable[*_selectedTable->id];
    return _defaultCart;
}

// Follows the same rule as the cart: the waiter belongs to the selected table, and the default one
// serves when there is no table.
std::optional<Serveur> CaisseRestaurant::_selectedServeur() const {
    if (_selectedTable && _selectedTable->id) {
        const auto it = _serveursByTable.find(*_selectedTable->id);
        if (it == _serveursByTable.end()) return std::nullopt;
        return it->second;
    }
    return _defaultServeur;
}

void CaisseRestaurant::setSelectedServeur(std::optional<Serveur> s) {
    if (_selectedTable && _selectedTable->id) {
        // Choosing no waiter removes the entry, so tuile finds none for this table.
        if (s) _serveursByTable[*_selectedTable->id] = *s;
        else _serveursByTable.erase(*_selectedTable->id);
    } else {
        _defaultServeur = std::move(s);
    }
    emit changed();
}

std::vector<Product> CaisseRestaurant::_filteredProducts(const QString& search) const {
    const QString q = search.trimmed().toLower();
    if (q.isEmpty()) return _products;
    std::vector<Product> out;
    for (const Product& p : _products)
        if (p.name.toLower().contains(q)) out.push_back(p);
    return out;
}

// Null when the product is not loaded. The pointer leads into _products and is invalid once
// _charger replaces that vector, so it must not be kept across a co_await.
const Product* CaisseRestaurant::produit(int64_t id) const {
    const auto it = _productIndex.find(id);
    return it == _productIndex.end() ? nullptr : &_products[it->second];
}

int64_t CaisseRestaurant::quantiteDans(int64_t productId) const {
    for (const auto& [id, q] : _cart())
        if (id == productId) return q;
    return 0;
}

// Two units at 5 USD and three at 1000 francs, at 2800, make 28000 + 3000 = 31000. A product no
// longer loaded adds nothing here, and _soumettreVenteDirecte refuses to sell such a cart.
double CaisseRestaurant::_cartTotalFc() const {
    double total = 0;
    for (const auto& [id, q] : _cart())
        if (const Product* p = produit(id)) total += prixFc(*p, _usdRate) * double(q);
    return total;
}

// Builds the bill from the current cart without saving anything. The discount and payment are not
// part of it, so totalFc is the full price.
ProForma CaisseRestaurant::proForma(const DateTime& now) const {
    ProForma doc;
    doc.company = _company;
    if (_selectedTable) doc.tableNumero = _selectedTable->numero;
    if (const std::optional<Serveur> s = _selectedServeur()) doc.serveur = s->fullName();
    for (const auto& [id, q] : _cart()) {
        if (const Product* p = produit(id)) doc.lignes.push_back({p->name, q, prixFc(*p, _usdRate)});
        else doc.lignes.push_back({QString(), 0, 0});
    }
    doc.totalFc = _cartTotalFc();
    doc.date = now;
    return doc;
}

// Adds one unit to the current cart. Services have no stock to check; a product without a local id
// cannot be sold and is ignored.
void CaisseRestaurant::_addToCart(const Product& p) {
    if (!p.id) return;
    const int64_t q = quantiteDans(*p.id);
    if (!estService(p)) {
        // The loaded product carries the stock reread after a sale, while the caller's copy may be
        // older.
        const Product* loaded = produit(*p.id);
        const double stock = loaded ? loaded->stock : p.stock;
        // With 3 in stock, a third unit is accepted while the cart holds 2, and a fourth is
        // refused once it holds 3.
        if (!(stock > double(q))) {
            _show(QStringLiteral("Stock insuffisant pour \"") + p.name + QStringLiteral("\""), StatusTone::Warning);
            return;
        }
    }
    // Fetched after the checks, so a refused product does not create a cart for the table.
    Panier& cart = _cartMut();
    const auto it = std::find_if(cart.begin(), cart.end(), [&](const auto& l) { return l.first == *p.id; });
    if (it == cart.end()) cart.emplace_back(*p.id, 1);
    else it->second = q + 1;
    emit changed();
}

void CaisseRestaurant::_decrementCart(int64_t productId) {
    Panier& cart = _cartMut();
    const auto it = std::find_if(cart.begin(), cart.end(), [&](const auto& l) { return l.first == productId; });
    if (it == cart.end()) return;
    // Removing the line at the last unit keeps zero quantities out of the cart, so an empty cart
    // means there is nothing to sell.
    if (it->second - 1 <= 0) cart.erase(it);
    else --it->second;
    emit changed();
}

// Records the current cart as a sale and returns its local id, or nothing when it was not
// recorded. Up to the commit a failure leaves cart and table as they were; after it, later
// problems are logged and the sale stands. The push to the server is started but not awaited, so
// the invoice opens without waiting for the network.
QCoro::Task<std::optional<int64_t>> CaisseRestaurant::_soumettreVenteDirecte(SaisiePaiement in) {
    // A second press during the save would otherwise record the same cart twice.
    if (_saving) co_return std::nullopt;
    if (!_selectedTable) {
        _show(kChoisissezTable, StatusTone::Warning);
        co_return std::nullopt;
    }
    if (_cart().empty()) {
        _show(kPanierVide, StatusTone::Warning);
        co_return std::nullopt;
    }
    _saving = true;
    emit changed();
    // Table, cart and waiter are copied because the originals are cleared after the commit, while
    // the stock reload and the push still need them.
    const RestaurantTable table = *_selectedTable;
    const Panier cart = _cart();
    const std::optional<Serveur> serveur = _selectedServeur();
    std::optional<int64_t> venteId;
    try {
        // Every line's product must still be loaded before anything is written.
        for (const auto& [id, q] : cart)
            if (!produit(id)) throw std::runtime_error(toStd(kProduitIntrouvable));
        const int64_t companyId = _companyId.value_or(0);
        const double total = _cartTotalFc();
        const double remise = lireNombre(in.remise);
        // On credit a typed amount is ignored, so the whole net is due.
        const double montant = in.statut == QLatin1String("credit") ? 0 : lireNombre(in.montant);
        const Montants m = calculerMontants(total, in.remiseType, remise, montant, in.devise, _usdRate);
        QString notes = QStringLiteral("Table ") + table.numero;
        if (serveur) notes += QStringLiteral(" - Serveur ") + serveur->fullName();

        DatabaseService& db = DatabaseService::instance();
        // The sale number, the client, the sale with its lines and the stock taken are written in
        // one transaction, so a failure midway leaves no sale without its stock movement.
        venteId = db.runInTransaction([&]() -> int64_t {
            Vente v;
            v.numeroVente = Numbering(db).genererNumeroVente(companyId);
            v.clientId = ClientsStore(db).getOrCreateClient(companyId, in.nom.trimmed(), in.telephone.trimmed());
            v.dateVente = Clock::now();
            v.totalHt = m.total;
            v.remiseType = in.remiseType;
            v.remiseValue = remise;
            v.remiseMontant = m.remise;
            v.totalApresRemise = m.net;
            v.tva = 0;
            v.totalTtc = m.net;
            v.paymentMethod = in.modePaiement;
            v.paymentCurrency = in.devise;
            // The status comes from the computed amounts and not from the form: a sale entered as
            // paid but short by more than 0.01 is stored as partial.
            v.paymentStatus = m.statut;
            v.montantPaye = m.paye;
            v.monnaie = m.monnaie;
            v.montantDu = m.du;
            v.statut = QStringLiteral("completed");
            v.notes = notes;
            v.createdBy = _currentUser ? _currentUser->id : 0;
            v.companyId = companyId;
            v.succursaleId = _succursaleId;
            v.fidelitePointsUsed = 0;
            v.fidelitePointsEarned = 0;
            v.fideliteDiscount = 0;
            v.createdAt = v.dateVente;
            // Marks the sale as not yet sent; the push started after the commit takes care of it.
            v.isSynced = 0;
            std::vector<VenteDetail> lines;
            std::vector<SalesStore::StockTaken> stock;
            double benefice = 0;
            for (const auto& [id, q] : cart) {
                // Cannot be null: the check before the transaction covered the whole cart, and
                // _products has not changed since.
                const Product& p = *produit(id);
                VenteDetail d;
                d.productId = id;
                d.quantity = double(q);
                // Lines are stored in francs at the current rate. Two units sold at 5 USD and
                // bought at 3, at 2800: unitPrice 14000, totalPrice 28000, purchasePrice 8400,
                // benefice 11200.
                d.unitPrice = prixFc(p, _usdRate);
                d.totalPrice = d.unitPrice * d.quantity;
                d.purchasePrice = achatFc(p, _usdRate);
                d.benefice = (d.unitPrice - d.purchasePrice) * d.quantity;
                d.unitPriceUsd = 0;
                benefice += d.benefice;
                lines.push_back(d);
                // Services are sold without taking stock.
                if (!estService(p)) stock.push_back({id, d.quantity});
            }
            v.beneficeTotal = benefice;
            return SalesStore(db).enregistrerVente(std::move(v), std::move(lines), stock);
        });
    } catch (const std::exception& e) {
        // The cart and the chosen table are kept, so the cashier can correct the entry and submit
        // again.
        _saving = false;
        emit changed();
        _show(QStringLiteral("Erreur: ") + QString::fromUtf8(e.what()), StatusTone::Danger);
        co_return std::nullopt;
    }

    // The sale is committed: whatever follows fails, the table's cart must not be sold twice.
    if (table.id) {
        try {
            // Frees the table in the local mirror at once; the server is told later by
            // _libererTable.
            RestaurantStore().updateRestaurantTableStatusLocal(*table.id);
        } catch (const std::exception& e) {
            log(QStringLiteral("⚠️ Libération locale de la table: ") + QString::fromUtf8(e.what()));
        }
        _cartsByTable.erase(*table.id);
    } else {
        _defaultCart.clear();
    }
    _selectedTable.reset();
    _defaultServeur.reset();
    // What the sale changed, and only that: the sold products' stock and the freed table.
    try {
        CatalogueStore catalogue;
        for (const auto& [id, q] : cart) {
            const auto at = _productIndex.find(id);
            if (at == _productIndex.end()) continue;
            // Replaced in place, so the positions held in _productIndex stay right. A product that
            // can no longer be read keeps its old values.
            if (std::optional<Product> p = catalogue.getProduct(id, _companyId.value_or(0))) _products[at->second] = std::move(*p);
        }
        _tables = _lireTables();
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Rechargement de la caisse après la vente: ") + QString::fromUtf8(e.what()));
    }
    (void)_pushVenteEtLibererTable(*venteId, table, _companyId.value_or(0));
    // The id is set here, as a failed transaction has already returned.
    emit ouvrirFacture(*venteId);
    _saving = false;
    emit changed();
    co_return venteId;
}

// Sends the new sale, then frees its table on the server. It is started without being awaited and
// may outlive the desk, so it works from its own arguments and static members, and lets no
// exception out of the network steps.
QCoro::Task<void> CaisseRestaurant::_pushVenteEtLibererTable(int64_t venteId, RestaurantTable table, int64_t companyId) {
    // Counts the pushes in progress across all desks; the destructor lowers the count on every way
    // out.
    struct Running {
        Running() { ++_pushesEnCours; }
        ~Running() { --_pushesEnCours; }
    } running;
    try {
        auto online = ConnectivityService::hasInternet();
        // Offline, neither the push nor the freeing of the table is attempted; the sale is already
        // in the local database.
        if (!co_await online) co_return;
        const std::chrono::milliseconds limit(gAttemptMs.load());
        const std::chrono::milliseconds pause(gPauseMs.load());
        bool synchronisee = false;
        bool failed = false;
        // Up to three pushes with a pause before the second and third, 500 ms unless changed. The
        // loop ends early once the sale has its server id.
        for (int attempt = 0; attempt < 3 && !synchronisee; ++attempt) {
            if (attempt > 0) {
                QTimer timer;
                timer.setSingleShot(true);
                timer.start(pause);
                co_await timer;
            }
            auto pushing = dansLeDelai(SyncService::syncVentesPushOnly(), limit);
            // A push that did not finish within the limit ends the attempts, so that another is
            // not started beside it.
            if (!co_await pushing) {
                failed = true;
                break;
            }
            // Without a company the sale cannot be looked up, so the push is not confirmed and the
            // wider synchronisation below takes over.
            if (companyId == 0) continue;
            const std::optional<Vente> v = SalesStore().getVenteById(venteId, companyId);
            // The proof of arrival is the server id written on the local sale, not the mere end of
            // the push.
            synchronisee = v && v->syncId && !v->syncId->isEmpty();
        }
        // Left to run by itself, so the freeing of the table does not wait for it.
        if (!synchronisee || failed) (void)SyncService::syncVentesOnly();
    } catch (const std::exception&) {
        (void)SyncService::syncVentesOnly();
    }
    // A table without a server id is unknown there and has nothing to free. Otherwise this step is
    // reached even when the push was not confirmed.
    if (!table.serverId) co_return;
    if (!AuthService::instance().getToken()) co_return;
    try {
        QCoro::Task<OperationResult> freeing = _libererTable(*table.serverId, companyId);
        co_await freeing;
    } catch (const std::exception&) {
    }
}

// Tells the server that a table is free, with relireTableLibre to settle a lost reply and one
// further try when the first was certainly not applied. No cashier is waiting for the outcome, so
// it is logged and not shown.
QCoro::Task<OperationResult> CaisseRestaurant::_libererTable(int64_t tableServerId, int64_t companyId) {
    // Process-wide, as the step outlives the desk that sold at the table.
    static std::map<int64_t, QPointer<ServerOperation>> operations;
    QPointer<ServerOperation>& op = operations[tableServerId];
    // Owned by the application and not by a desk. The map holds a weak pointer, so an operation
    // destroyed meanwhile is seen as null and made again.
    if (!op) op = new ServerOperation(QCoreApplication::instance());
    // A copy kept in the coroutine, tested again before the second run because the operation can
    // be destroyed during the wait.
    const QPointer<ServerOperation> guard = op;
    if (!guard) co_return OperationResult{};
    ServerOperation::Send send = [tableServerId](ReadBackSession session) {
        return sendWithToken(session, [tableServerId](QString token) {
            return RestaurantService::caisseAction(std::move(token), RestaurantService::freeTableBody(tableServerId),
                                                   RestaurantService::freeTableTimeout());
        });
    };
    ServerOperation::Verify verify = [companyId, tableServerId] { return relireTableLibre(companyId, tableServerId); };
    // The callbacks are passed without being moved, as the second try uses them again.
    QCoro::Task<OperationResult> freeing = guard->run(QString(), send, verify);
    OperationResult r = co_await freeing;
    // Not applied, for certain: nothing to pay twice in freeing a table, and no one to press again.
    if (r.kind == OperationResult::Kind::NotRecorded && guard) {
        QCoro::Task<OperationResult> again = guard->run(QString(), send, verify);
        r = co_await again;
    }
    if (r.kind != OperationResult::Kind::Accepted)
        log(QStringLiteral("⚠️ Libération de la table ") + QString::number(tableServerId) + QStringLiteral(": ") + r.message);
    co_return r;
}

} // namespace kesoru::restaurant
