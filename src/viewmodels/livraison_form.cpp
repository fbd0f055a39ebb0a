/*
 * Fills a delivery form from scratch or from a stored delivery, checks it, and writes it to the
 * local database with its stock moves. The constructor or the client setters fill the fields,
 * errors gives the first refusal, and save turns the cart into delivery lines. Save does not call
 * the checks itself, so they must have been run before it. Creation and edit share the final loop
 * that inserts the lines and lowers the stock; an edit first undoes what its old lines did.
 */
#include "viewmodels/livraison_form.h"

#include "core/clock.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/numbering.h"
#include "services/database/orders_store.h"
#include "viewmodels/commande_form.h"
#include "viewmodels/livraisons_viewmodel.h"

namespace kesoru {

using commandes::asId;
using commandes::asText;
using commandes::valueAt;

namespace {

// Decides both what is taken out and what is given back, so the two stay symmetrical. A line
// without a product id has no stock to move.
bool movesStock(const DeliveryItem& item) { return item.itemType != QLatin1String("service") && item.productId.has_value(); }

// What the stored lines of a delivery took out of stock goes back.
void giveStockBack(int64_t deliveryId) {
    const CatalogueStore catalogue;
    for (const DeliveryItem& item : OrdersStore().getDeliveryItems(deliveryId))
        if (movesStock(item)) catalogue.increaseStock(*item.productId, item.quantity);
}

} // namespace

LivraisonForm::LivraisonForm(std::optional<livraisons::LivraisonEdit> delivery) : _delivery(std::move(delivery)) {
    if (!_delivery) return;
    const livraisons::LivraisonEdit& d = *_delivery;
    livreur = d.livreur;
    _phone = d.clientPhone;
    _clientId = d.clientId;
    _clientName = _clientText = d.clientName;
    for (const livraisons::LivraisonEdit::Ligne& item : d.lignes) {
        CartLine line;
        line.productId = item.produitId;
        line.name = item.nom;
        line.priceFc = item.prixFc;
        line.priceOriginal = item.prixOriginal;
        line.currency = item.devise;
        // A stored service line stays a service: it moves no stock and is never capped.
        line.nature = item.service ? QStringLiteral("service") : QStringLiteral("product");
        line.cap = Cart::kUncapped;
        line.quantite = item.quantite;
        cart.put(std::move(line));
    }
}

// Dropping the id makes save use the trimmed text as the name, and a new delivery is then stored
// without a phone.
void LivraisonForm::setClientText(const QString& text) {
    _clientId.reset();
    _clientText = text;
    _clientName = text;
}

void LivraisonForm::pickClient(const Json& s) {
    _clientId = asId(valueAt(s, "id"));
    // Trimming removes the joining space when one of the two names is missing.
    _clientName = (asText(valueAt(s, "first_name")) + QLatin1Char(' ') + asText(valueAt(s, "last_name"))).trimmed();
    _clientText = _clientName;
    _phone = asText(valueAt(s, "phone"));
}

FormErrors LivraisonForm::errors() const {
    // The cart is checked first, so an empty cart hides a missing delivery person until it is
    // filled.
    if (cart.isEmpty()) return {{QString(), CommandeForm::kCartEmpty}};
    if (livreur.trimmed().isEmpty()) return {{QStringLiteral("livreur"), kLivreurRequired}};
    return {};
}

std::optional<QString> LivraisonForm::validate() const { return firstError(errors()); }

int64_t LivraisonForm::save() const {
    AuthService& auth = AuthService::instance();
    const std::optional<int64_t> company = auth.getCompanyId();
    const std::optional<User> user = auth.getCurrentUser();
    if (!company || !user) throw SessionInvalid();

    const QString name = _clientId ? _clientName : _clientText.trimmed();
    // `this->` is needed because the new local variable hides the method of the same name.
    const double total = this->total();
    std::vector<DeliveryItem> items;
    for (const CartLine& l : cart.lines()) {
        DeliveryItem i;
        i.productId = l.productId;
        i.productName = l.name;
        i.quantity = l.quantite;
        i.unitPriceOriginal = l.priceOriginal;
        i.unitPriceFc = l.priceFc;
        // Line totals are in francs: 3 units at 2800 give 8400.
        i.totalPriceFc = l.priceFc * l.quantite;
        i.currencyCode = l.currency;
        i.itemType = l.isService() ? QStringLiteral("service") : QStringLiteral("product");
        items.push_back(std::move(i));
    }

    const OrdersStore store;
    const CatalogueStore catalogue;
    return DatabaseService::instance().runInTransaction([&]() -> int64_t {
        int64_t id = 0;
        if (!_delivery) {
            Delivery d;
            d.numeroLivraison = Numbering().genererNumeroLivraisonLocal(*company);
            d.clientId = _clientId;
            d.clientName = name;
            // A typed client has no phone field: a new delivery keeps none.
            d.clientPhone = _clientId ? _phone : QString();
            d.livreurNom = livreur.trimmed();
            d.dateLivraison = Clock::now();
            d.totalTtc = total;
            d.statut = QStringLiteral("pending");
            d.paymentCurrency = QStringLiteral("CDF");
            d.createdBy = user->id;
            d.companyId = *company;
            d.isSynced = 0;
            d.pendingAction = QStringLiteral("create");
            d.createdAt = Clock::now();
            d.remiseType = QStringLiteral("percentage");
            d.paymentStatus = QStringLiteral("pending");
            id = store.insertDelivery(d);
        } else {
            // An edited delivery without a positive local id is not looked up and ends in the same
            // exception as a missing row.
            std::optional<Delivery> row = _delivery->id > 0 ? store.getDeliveryById(_delivery->id, *company) : std::nullopt;
            if (!row) throw std::runtime_error("Exception: Livraison introuvable localement");
            Delivery& d = *row;
            id = *d.id;
            // Must come before the deletion, since it reads the stored lines. With 10 in stock and
            // a line edited from 5 to 3, the stock goes to 15 here and to 12 after the final loop.
            giveStockBack(id);
            store.deleteDeliveryItems(id);
            d.clientId = _clientId;
            d.clientName = name;
            d.clientPhone = _phone;
            d.livreurNom = livreur.trimmed();
            d.totalTtc = total;
            d.isSynced = 0;
            // A delivery with no sync id has not been created on the server yet, so after an edit
            // it still waits as a creation.
            d.pendingAction = d.syncId && !d.syncId->isEmpty() ? QStringLiteral("update") : QStringLiteral("create");
            store.updateDelivery(d);
        }
        for (DeliveryItem& item : items) {
            // Set only now, because a new delivery gets its id from the insert above.
            item.deliveryId = id;
            store.insertDeliveryItem(item);
            if (!movesStock(item)) continue;
            // Applied in the statement to the stock as it stands; it may go below 0.
            if (catalogue.getProduct(*item.productId, *company)) catalogue.removeSoldStock(*item.productId, item.quantity);
        }
        return id;
    });
}

} // namespace kesoru
