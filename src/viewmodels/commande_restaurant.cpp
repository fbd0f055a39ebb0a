/*
 * Builds the cart of a restaurant table and sends it whole to the server. Loading comes first: it
 * fills the catalogue, an index from server product id to catalogue row, and the cart from the
 * table's pending order. The cart methods then change lines under that same id and emit changed().
 * Sending checks the cart, notes which orders are already known, and gives ServerOperation one
 * callback to send the body and another to look for the order afterwards. _orderId ties these
 * steps together: set by a load or a read-back, it makes the next body name the order it replaces.
 */
#include "viewmodels/commande_restaurant.h"

#include "core/readers.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/restaurant_store.h"
#include "services/restaurant_service.h"
#include "services/sync/sync_service.h"
#include "models/restaurant_order.h"

#include <QPointer>

#include <cmath>
#include <map>

namespace kesoru::restaurant {

namespace {
bool estService(const Product& p) { return p.nature == QLatin1String("service"); }
QString pluriel(bool plural) { return plural ? QStringLiteral("s") : QString(); }
} // namespace

std::optional<int64_t> cleProduit(const Product& p) {
    if (!p.syncId) return std::nullopt;
    return parseWholeText(toStd(p.syncId->trimmed()));
}

std::optional<QString> refusStockAjout(const Product& p, int64_t quantite) {
    // The quantity is the one in the cart before the addition, hence the strict comparison: with a
    // stock of 3, holding 2 allows one more and holding 3 is refused.
    if (estService(p) || double(quantite) < p.stock) return std::nullopt;
    if (p.stock <= 0) return p.name + QStringLiteral(" : rupture de stock");
    return p.name + QStringLiteral(" : stock insuffisant (") + Product::formatQuantity(p.stock) +
           QStringLiteral(" disponible") + pluriel(p.stock > 1) + QStringLiteral(")");
}

std::optional<QString> refusStockEnvoi(const Product& p, int64_t quantite) {
    // Here the quantity is the full amount to send, so equality passes: 3 units go with a stock of
    // 3, and 4 are refused.
    if (estService(p) || !(double(quantite) > p.stock)) return std::nullopt;
    if (p.stock <= 0) return p.name + QStringLiteral(" : rupture de stock, retirez-le de la commande");
    return p.name + QStringLiteral(" : stock insuffisant (") + Product::formatQuantity(p.stock) +
           QStringLiteral(" disponible") + pluriel(p.stock > 1) + QStringLiteral(" pour ") + QString::number(quantite) +
           QStringLiteral(" demandé") + pluriel(quantite >= 2) + QStringLiteral(")");
}

// The operation is created as a child of this object, so Qt deletes it with its parent.
CommandeRestaurant::CommandeRestaurant(RestaurantTable table, QObject* parent)
    : QObject(parent), _table(std::move(table)), _envoi(new ServerOperation(this)) {
    // sending() depends on the operation's busy state, so a change there has to reach the
    // listeners of changed().
    connect(_envoi, &ServerOperation::busyChanged, this, &CommandeRestaurant::changed);
    connect(_envoi, &ServerOperation::verifying, this, [this] { _show(ServerOperation::verifyingText(), StatusTone::Warning); });
}

CommandeRestaurant::~CommandeRestaurant() = default;

void CommandeRestaurant::_charger() {
    const std::optional<int64_t> companyId = _societe();
    // Without a company the database is not read, but the call still goes through, so that the
    // state of an earlier load is cleared.
    _charger(companyId, companyId ? _lireProduits(DatabaseService::instance(), *companyId) : std::vector<Product>{});
}

std::optional<int64_t> CommandeRestaurant::_societe() { return AuthService::instance().getCompanyId(); }

std::vector<Product> CommandeRestaurant::_lireProduits(DatabaseService& db, int64_t companyId) {
    return CatalogueStore(db).getAllProducts(companyId);
}

void CommandeRestaurant::_charger(std::optional<int64_t> companyId, std::vector<Product> products) {
    _loading = true;
    emit changed();
    // The destructor runs on every way out, early returns and exceptions included, so the loading
    // flag cannot stay set and the screen is told once the new state is in place.
    struct Fin {
        CommandeRestaurant* self;
        ~Fin() {
            self->_loading = false;
            emit self->changed();
        }
    } fin{this};
    // Everything from an earlier load is dropped before the first early return, so a session
    // without a company shows no leftover products or lines.
    _products.clear();
    _productByKey.clear();
    _lignes.clear();
    _orderId.reset();
    _clientCharge.clear();
    _companyId = companyId;
    if (!_companyId) return;
    _products = std::move(products);
    // The index stores positions in _products, so it must be rebuilt whenever that vector is
    // replaced. Products without a server id are left out, and emplace keeps the first product
    // when two share an id.
    for (size_t i = 0; i < _products.size(); ++i)
        if (const std::optional<int64_t> cle = cleProduit(_products[i])) _productByKey.emplace(*cle, i);
    // Orders refer to the table by its server id, so a table without one has nothing to be matched
    // with.
    if (!_table.serverId) return;
    // Newest first: the first pending order of the table is its open one.
    for (const Json& row : RestaurantStore().getAllRestaurantOrders(*_companyId)) {
        const RestaurantOrder o = RestaurantOrder::fromMap(row);
        if (o.tableId != _table.serverId || o.status != QLatin1String("pending")) continue;
        _orderId = o.serverId;
        _clientCharge = o.clientName.value_or(QString());
        for (const RestaurantOrderItem& it : o.items) {
            // The cart is keyed by product id, so a stored line without one has no place in it.
            if (!it.productId) continue;
            // Several stored lines of one product make one line of the cart.
            if (LigneCommande* l = _ligne(*it.productId)) {
                // Only the quantity is merged: lines of 2 and 1 give 3, while the name, price and
                // notes stay those of the first line.
                l->quantite += it.quantity;
                continue;
            }
            _lignes.push_back({*it.productId, it.productName.value_or(QStringLiteral("Produit")), it.price, it.quantity,
                               it.notes.value_or(QString())});
        }
        break;
    }
}

// The pointer refers into _lignes and is valid only until a line is added or removed.
LigneCommande* CommandeRestaurant::_ligne(int64_t cle) {
    for (LigneCommande& l : _lignes)
        if (l.cle == cle) return &l;
    return nullptr;
}

int64_t CommandeRestaurant::quantiteDans(const Product& p) const {
    const std::optional<int64_t> cle = cleProduit(p);
    if (!cle) return 0;
    for (const LigneCommande& l : _lignes)
        if (l.cle == *cle) return l.quantite;
    return 0;
}

// The pointer refers into _products, so the next load invalidates it; keep the key rather than the
// pointer.
const Product* CommandeRestaurant::produitDe(int64_t cle) const {
    const auto it = _productByKey.find(cle);
    return it == _productByKey.end() ? nullptr : &_products[it->second];
}

int CommandeRestaurant::rangProduit(int64_t cle) const {
    const auto it = _productByKey.find(cle);
    return it == _productByKey.end() ? -1 : int(it->second);
}

// Adds one unit of the product, creating its line at the first one. A product without a local id
// is ignored silently, while one without a server id gets a warning.
void CommandeRestaurant::_addToCart(const Product& p) {
    if (!p.id) return;
    const std::optional<int64_t> cle = cleProduit(p);
    if (!cle) {
        _show(kProduitNonSynchronise, StatusTone::Warning);
        return;
    }
    LigneCommande* l = _ligne(*cle);
    // A product with no line yet is checked with 0 in the cart, so even the first unit is refused
    // when there is no stock.
    if (const std::optional<QString> refus = refusStockAjout(p, l ? l->quantite : 0)) {
        _show(*refus, StatusTone::Danger);
        return;
    }
    // The line keeps the price it was created with; adding more units does not read the catalogue
    // price again.
    if (l) ++l->quantite;
    else _lignes.push_back({*cle, p.name, p.sellingPrice, 1, QString()});
    emit changed();
}

void CommandeRestaurant::ajouterUn(int64_t cle) {
    if (const Product* p = produitDe(cle)) _addToCart(*p);
}

void CommandeRestaurant::_decrementCart(int64_t cle) {
    for (auto it = _lignes.begin(); it != _lignes.end(); ++it) {
        if (it->cle != cle) continue;
        // Erasing invalidates the iterator, so the method has to return without taking another
        // step of the loop.
        if (--it->quantite <= 0) _lignes.erase(it);
        emit changed();
        return;
    }
}

void CommandeRestaurant::setNotes(int64_t cle, const QString& notes) {
    if (LigneCommande* l = _ligne(cle)) {
        l->notes = notes.trimmed();
        emit changed();
    }
}

// Adds the prices as they are, without any currency conversion: 2 units at 1500 and 1 at 2 give
// 3002, which is why totalTexte() words its label as it does.
double CommandeRestaurant::_totalMixte() const {
    double total = 0;
    for (const LigneCommande& l : _lignes) total += l.prix * double(l.quantite);
    return total;
}

QString CommandeRestaurant::totalTexte() const {
    return QStringLiteral("Total (peut mélanger les devises) : ") + QString::number(std::llround(_totalMixte()));
}

// Checks run from the simplest to the most detailed, and the first refusal wins. The tone goes
// with the text: a warning for something to complete, danger for a lack of stock.
std::optional<std::pair<QString, StatusTone>> CommandeRestaurant::refusEnvoi(const QString& clientName) const {
    if (_lignes.empty()) return std::pair{kPanierVide, StatusTone::Warning};
    if (clientName.trimmed().isEmpty()) return std::pair{kNomClientRequis, StatusTone::Warning};
    if (!_table.serverId) return std::pair{kTableNonSynchronisee, StatusTone::Warning};
    for (const LigneCommande& l : _lignes) {
        const Product* p = produitDe(l.cle);
        // A line brought back from the open order may have no product in the loaded catalogue;
        // there is then no stock to compare, and the line is passed over.
        if (!p) continue;
        if (const std::optional<QString> refus = refusStockEnvoi(*p, l.quantite)) return std::pair{*refus, StatusTone::Danger};
    }
    return std::nullopt;
}

Json CommandeRestaurant::corpsEnvoi(const QString& clientName) const {
    Json body = Json::object();
    body["action"] = "save_order";
    // The fallback of 0 is not reached through _envoyerCommande(), because refusEnvoi() has
    // already stopped a table without a server id.
    body["table_id"] = _table.serverId.value_or(0);
    // Present only when an open order is known: the key then names the order whose lines this cart
    // replaces, and its absence asks for a new one.
    if (_orderId) body["order_id"] = *_orderId;
    body["client_name"] = toStd(clientName.trimmed());
    Json items = Json::array();
    for (const LigneCommande& l : _lignes) {
        Json item = Json::object();
        item["product_id"] = l.cle;
        item["product_name"] = toStd(l.nom);
        item["price"] = l.prix;
        item["quantity"] = l.quantite;
        item["notes"] = toStd(l.notes);
        items.push_back(std::move(item));
    }
    body["items"] = std::move(items);
    return body;
}

namespace {
// Sums by product so that two lists compare equal whatever their line order or splitting: stored
// lines of 2 and 1 for a product match a cart line of 3.
std::map<int64_t, int64_t> quantites(const std::vector<RestaurantOrderItem>& items) {
    std::map<int64_t, int64_t> q;
    for (const RestaurantOrderItem& it : items)
        if (it.productId) q[*it.productId] += it.quantity;
    return q;
}
std::map<int64_t, int64_t> quantites(const std::vector<LigneCommande>& lignes) {
    std::map<int64_t, int64_t> q;
    for (const LigneCommande& l : lignes) q[l.cle] += l.quantite;
    return q;
}
} // namespace

// Static, with its arguments taken by value, because the screen may be destroyed while the request
// is awaited; the object is reached only through the guarded pointer.
QCoro::Task<std::optional<ReadBack>> CommandeRestaurant::_retrouver(QPointer<CommandeRestaurant> self, int64_t tableId,
                                                                    int64_t companyId, std::set<int64_t> connues,
                                                                    std::optional<int64_t> envoyee,
                                                                    std::vector<LigneCommande> lignes) {
    QCoro::Task<std::optional<Json>> reading = readBackList(QStringLiteral("mobile_caisse_restaurant.php"), {{QStringLiteral("orders"), QStringLiteral("1")}});
    const std::optional<Json> list = co_await reading;
    // No value means the list could not be read, which differs from the empty ReadBack returned
    // when the list was read and holds no matching order.
    if (!list) co_return std::nullopt;
    std::vector<Json> objets;
    for (const Json& item : *list)
        if (item.is_object()) objets.push_back(item);
    RestaurantStore store;
    // The fresh list has to be stored before the loop below, which reads the orders from the store
    // and not from the reply.
    store.cacheRestaurantOrders(objets, companyId);
    ReadBack found;
    std::optional<RestaurantOrder> ouverte;
    // Read as the mirror keeps them: the same reading as the table's open order at the load.
    for (const Json& item : store.getAllRestaurantOrders(companyId)) {
        RestaurantOrder o;
        try {
            o = RestaurantOrder::fromMap(item);
        } catch (const std::exception&) {
            // One row that cannot be parsed is skipped so that it does not hide the order being
            // looked for.
            continue;
        }
        if (!o.serverId || o.tableId != tableId || o.status != QLatin1String("pending")) continue;
        // When the send named an order, just that id qualifies. Otherwise an id known before the
        // press is excluded: with 4 and 5 known, a pending 6 is taken as the new one.
        if (envoyee ? *o.serverId != *envoyee : connues.count(*o.serverId) > 0) continue;
        // Among several candidates the highest server id is kept.
        if (!ouverte || *ouverte->serverId < *o.serverId) {
            ouverte = std::move(o);
            found.record = item;
        }
    }
    if (ouverte) {
        // Only products and quantities are compared, so a difference in price or notes does not
        // count against the match.
        found.recorded = quantites(ouverte->items) == quantites(lignes);
        if (self) self->_orderId = ouverte->serverId;
    }
    co_return found;
}

// The name is taken by value because the coroutine still uses it after suspending, when the
// caller's string may be gone.
QCoro::Task<bool> CommandeRestaurant::_envoyerCommande(QString clientName) {
    if (sending()) co_return false;
    if (const auto refus = refusEnvoi(clientName)) {
        _show(refus->first, refus->second);
        co_return false;
    }
    QPointer<CommandeRestaurant> self(this);
    const int64_t tableId = _table.serverId.value_or(0);
    const int64_t companyId = _companyId.value_or(0);
    // Taken before the request leaves, so that the read-back can tell an order created by this
    // send from the earlier ones. Orders of the table count here whatever their status.
    std::set<int64_t> connues;
    for (const Json& row : RestaurantStore().getAllRestaurantOrders(companyId)) {
        const RestaurantOrder o = RestaurantOrder::fromMap(row);
        if (o.serverId && o.tableId == tableId) connues.insert(*o.serverId);
    }
    // Built when it goes: a read-back just before may have found the order to replace.
    ServerOperation::Send send = [self, clientName](ReadBackSession session) -> QCoro::Task<OperationAttempt> {
        if (!self) return []() -> QCoro::Task<OperationAttempt> { co_return OperationAttempt::notSent(); }();
        const Json body = self->corpsEnvoi(clientName);
        return sendWithToken(session, [body](QString token) { return RestaurantService::saveOrderAction(std::move(token), body); });
    };
    ServerOperation::Verify verify = [self, tableId, companyId, connues]() -> QCoro::Task<std::optional<ReadBack>> {
        if (!self) return []() -> QCoro::Task<std::optional<ReadBack>> { co_return std::nullopt; }();
        // The order id and lines are read when the verification starts and copied into the
        // coroutine, which may outlive the object.
        return _retrouver(self, tableId, companyId, connues, self->_orderId, self->_lignes);
    };
    QCoro::Task<OperationResult> sending = _envoi->run(kConnexionRequiseCommande, std::move(send), std::move(verify));
    const OperationResult r = co_await sending;
    // The object may have been destroyed during the wait; from here on its members are touched
    // only if it still exists.
    if (!self) co_return r.done();
    using Kind = OperationResult::Kind;
    // The cases that return leave _envoyee false, so the user can send again. Only Accepted and
    // Recorded, where the server holds the order, go on to the lines below.
    switch (r.kind) {
    case Kind::Ignored:
    case Kind::NotSent: co_return false;
    case Kind::Offline: _show(r.message, StatusTone::Danger); co_return false;
    case Kind::Refused: _show(r.message.isEmpty() ? QStringLiteral("Erreur") : r.message, StatusTone::Danger); co_return false;
    case Kind::NotRecorded:
    case Kind::Unverified: _show(r.message, StatusTone::Warning); co_return false;
    case Kind::Accepted: _show(kCommandeEnvoyee, StatusTone::Success); break;
    case Kind::Recorded: _show(r.message, StatusTone::Success); break;
    }
    // Set before the synchronisation so that sending() stays true once the operation is no longer
    // busy, which blocks a second send.
    _envoyee = true;
    emit changed();
    try {
        auto syncing = SyncService::syncCaisseRestaurantOnly();
        // Second suspension: the object may be gone on resuming, so no member is used after this
        // point.
        co_await syncing;
    } catch (const std::exception&) {
        // The order is on the server; the next refresh brings it.
    }
    co_return true;
}

} // namespace kesoru::restaurant
