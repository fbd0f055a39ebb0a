/*
 * Turns stored deliveries into ready-made list rows, and those rows into figures, filter texts, an
 * edit form and printed documents. loadFromLocal reads a period's deliveries, lines and clients in
 * bulk, readRow a single delivery; both hand the records to rowOf, which works out the texts and
 * flags once. figures and matchesPaymentFilter then read those flags, while editOf, documentOf and
 * receiptOf go back to the record kept inside the row. The stores are only read here, so after a
 * change the row has to be read again to show it.
 */
#include "viewmodels/livraisons_viewmodel.h"

#include "core/fields.h"
#include "core/log.h"
#include "services/database/clients_store.h"
#include "services/database/orders_store.h"
#include "utils/money_format.h"
#include "utils/ticket_lines.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>

namespace kesoru::livraisons {

namespace {

const Json& at(const Json& map, const char* key) { return valueAt(map, key); }

// An absent value becomes a JSON null, so its key still stands in the map instead of going
// missing.
Json optText(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(); }
Json optInt(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(); }

// Appends keys known to be new, in order: thousands of these maps are built per load.
class MapBuilder {
public:
    // Entries go straight into the vector under the object, which skips the key lookup of a normal
    // insert: a key added twice would be stored twice. `keys` only reserves room, so a wrong count
    // costs memory or a reallocation, not an entry.
    explicit MapBuilder(size_t keys) : _map(Json::object()) { _entries().reserve(keys); }
    MapBuilder& add(const char* key, Json value) {
        _entries().emplace_back(key, std::move(value));
        return *this;
    }
    // Moves the map out, so it must end the chain: nothing may be added to the builder afterwards.
    Json take() { return std::move(_map); }

private:
    Json::object_t::Container& _entries() { return _map.get_ref<Json::object_t&>(); }
    Json _map;
};

// Only an empty text takes the fallback; an unknown code passes through unchanged.
QString orDefault(const QString& value, const char* fallback) {
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

double tauxOf(const Json& company) {
    const double taux = asNum(at(company, "usd_rate"));
    // Written as `taux > 0` so that a NaN fails the test too and takes the default.
    return taux > 0 ? taux : kTauxDefaut;
}

// Empty codes get their defaults here, so a document sees "pending" or "CDF" where the record
// holds an empty text. The reserved counts, 8 per line and 24 for the delivery, match the keys
// added below; keep them in step when adding one.
Json deliveryToDisplayMap(const Delivery& d, const std::vector<DeliveryItem>& items, const std::optional<Client>& client) {
    Json lines = Json::array();
    lines.get_ref<Json::array_t&>().reserve(items.size());
    for (const DeliveryItem& i : items)
        lines.push_back(MapBuilder(8)
                            .add("product_id", optInt(i.productId))
                            .add("product_name", optText(i.productName))
                            .add("quantity", i.quantity)
                            .add("unit_price_original", i.unitPriceOriginal)
                            .add("unit_price_fc", i.unitPriceFc)
                            .add("total_price_fc", i.totalPriceFc)
                            .add("currency_code", orDefault(i.currencyCode, "CDF").toStdString())
                            .add("item_type", orDefault(i.itemType, "product").toStdString())
                            .take());
    // Both are needed: a client passed for a delivery without a client id is ignored, and an id
    // whose client was not found gives null first and last names.
    const bool linked = d.clientId && client;
    return MapBuilder(24)
        .add("id", optInt(d.id))
        .add("sync_id", optText(d.syncId))
        .add("numero_livraison", d.numeroLivraison.toStdString())
        .add("client_id", optInt(d.clientId))
        .add("first_name", linked ? Json(client->firstName.toStdString()) : Json())
        .add("last_name", linked ? Json(client->lastName.toStdString()) : Json())
        .add("client_name", optText(d.clientName))
        .add("client_phone", optText(d.clientPhone))
        .add("livreur_nom", optText(d.livreurNom))
        .add("created_by", d.createdBy)
        .add("date_livraison", d.dateLivraison.toIsoString())
        .add("total_ttc", d.totalTtc)
        .add("statut", orDefault(d.statut, "pending").toStdString())
        .add("montant_paye", d.montantPaye)
        .add("monnaie", d.monnaie)
        .add("payment_method", optText(d.paymentMethod))
        .add("remise_type", orDefault(d.remiseType, "percentage").toStdString())
        .add("remise_value", d.remiseValue)
        .add("remise_montant", d.remiseMontant)
        .add("payment_status", orDefault(d.paymentStatus, "pending").toStdString())
        .add("montant_du", d.montantDu)
        .add("is_synced", d.isSynced)
        .add("pending_action", optText(d.pendingAction))
        .add("items", std::move(lines))
        .take();
}

// A partly paid or on-account delivery counts as unpaid, since rowOf sets `paid` for the status
// "paid" alone. A key that is neither of the two tested lets each row through, which is how "tous"
// works.
bool matchesPaymentFilter(const LivraisonRow& delivery, const QString& key) {
    if (key == QLatin1String("payees")) return delivery.paid;
    if (key == QLatin1String("non_payees")) return !delivery.paid;
    return true;
}

// Each row falls on one side of both splits, so enAttente + confirmees and payees + nonPayees both
// equal total. Three rows, two pending and one paid, give enAttente 2, confirmees 1, payees 1 and
// nonPayees 2.
Figures figures(const std::vector<LivraisonRow>& rows) {
    Figures f;
    for (const LivraisonRow& r : rows) {
        ++f.total;
        f.montant += r.montant;
        if (r.pending) ++f.enAttente;
        else ++f.confirmees;
        if (r.paid) ++f.payees;
        else ++f.nonPayees;
    }
    return f;
}

// Only the wording for "tous" differs from the menu's; the counted texts come from
// paymentMenuText, so label and menu show the same number.
QString paymentFilterLabel(const QString& key, const Figures& f) {
    if (key == QLatin1String("tous")) return QStringLiteral("Toutes les livraisons");
    return paymentMenuText(key == QLatin1String("payees") ? key : QStringLiteral("non_payees"), f);
}

QString paymentMenuText(const QString& key, const Figures& f) {
    if (key == QLatin1String("payees")) return QStringLiteral("Payées (%1)").arg(f.payees);
    if (key == QLatin1String("non_payees")) return QStringLiteral("Non payées (%1)").arg(f.nonPayees);
    return QStringLiteral("Toutes");
}

std::optional<QString> paymentTag(const QString& key) {
    if (key == QLatin1String("payees")) return QStringLiteral("Payées");
    if (key == QLatin1String("non_payees")) return QStringLiteral("Non payées");
    return std::nullopt;
}

// The lines are fetched by delivery id alone, so the first read, which also takes the company, has
// to succeed before them. Unlike loadFromLocal, this lets a store's exception reach the caller.
std::optional<LivraisonRow> readRow(int64_t id, int64_t companyId, double taux) {
    std::optional<Delivery> d = OrdersStore().getDeliveryById(id, companyId);
    if (!d) return std::nullopt;
    std::optional<Client> client;
    if (d->clientId) client = ClientsStore().getClientById(*d->clientId, companyId);
    return rowOf(std::move(*d), OrdersStore().getDeliveryItems(id), std::move(client), taux);
}

LocalRead loadFromLocal(std::optional<int64_t> companyId, const Period& period, double taux) {
    LocalRead read;
    if (!companyId) {
        read.error = QStringLiteral("Session invalide, reconnectez-vous.");
        return read;
    }
    try {
        // A day wider on each side by text (a date written in UTC may fall on another local
        // day); the exact bounds are checked on the parsed dates.
        std::vector<Delivery> kept;
        const QString from = period.from.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
        const QString until = period.to.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
        for (Delivery& d : OrdersStore().getDeliveriesOfDays(*companyId, from, until))
            if (period.contains(d.dateLivraison)) kept.push_back(std::move(d));
        std::vector<int64_t> ids;
        ids.reserve(kept.size());
        for (const Delivery& d : kept)
            if (d.id) ids.push_back(*d.id);
        // One call for the lines of all the kept deliveries, instead of one per delivery. A
        // delivery without an id is not asked for and gets an empty list below.
        const auto lines = OrdersStore().getDeliveryItemsOf(ids);
        std::unordered_map<int64_t, Client> clients;
        // The client list is read only when at least one kept delivery is linked; the map then
        // saves searching that list once per delivery.
        if (std::any_of(kept.begin(), kept.end(), [](const Delivery& d) { return d.clientId.has_value(); }))
            for (Client& cl : ClientsStore().getAllClients(*companyId))
                if (cl.id) clients.emplace(*cl.id, std::move(cl));
        static const std::vector<DeliveryItem> none;
        std::vector<std::pair<std::string, size_t>> order;
        order.reserve(kept.size());
        // The ISO text is made once per delivery because the sort compares it many times, and
        // sorting text with an index leaves the heavier records in place. On equal dates the
        // stable sort keeps the order in which the store returned them.
        for (size_t i = 0; i < kept.size(); ++i) order.emplace_back(kept[i].dateLivraison.toIsoString(), i);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        read.deliveries.reserve(kept.size());
        for (const auto& [date, i] : order) {
            Delivery& d = kept[i];
            const auto l = d.id ? lines.find(*d.id) : lines.end();
            std::optional<Client> client;
            if (d.clientId)
                if (const auto it = clients.find(*d.clientId); it != clients.end()) client = it->second;
            // Each index occurs once in `order`, so each record is moved out of `kept` a single
            // time; the lookups above must stay before this move.
            read.deliveries.push_back(rowOf(std::move(d), l == lines.end() ? none : l->second, std::move(client), taux));
        }
        read.products = commandes::sellableProducts(*companyId, taux);
    } catch (...) {
        // Partial results are dropped: if the product read fails after the rows were built, the
        // caller gets the error and two empty lists.
        read.error = QStringLiteral("Erreur de lecture locale : ") + describeError(std::current_exception());
        read.deliveries.clear();
        read.products.clear();
    }
    return read;
}

LivraisonRow rowOf(Delivery delivery, std::vector<DeliveryItem> items, std::optional<Client> client, double taux) {
    LivraisonRow r;
    // 0 stands for a record that has no id.
    r.id = delivery.id.value_or(0);
    r.delivery = std::move(delivery);
    r.items = std::move(items);
    // A client given for an unlinked delivery is dropped. This comes before clientText, which is
    // built from r.client.
    if (r.delivery.clientId) r.client = std::move(client);
    const Delivery& d = r.delivery;
    // Two separate waits: `pendingTag` follows the sync flag and `pending` the confirmation, so a
    // row can show either one without the other.
    r.pendingTag = d.isSynced == 0;
    r.pending = orDefault(d.statut, "pending") == QLatin1String("pending");
    r.statusBadge = r.pending ? QStringLiteral("En attente") : QStringLiteral("Confirmé");
    // A pending delivery gets no payment badge at all. Once confirmed, a status outside the three
    // known ones, an empty one included, reads "Non payé".
    if (!r.pending) {
        const QString& status = d.paymentStatus;
        r.paymentBadge = status == QLatin1String("paid")      ? QStringLiteral("Payé")
                         : status == QLatin1String("partial") ? QStringLiteral("Partiel")
                         : status == QLatin1String("credit")  ? QStringLiteral("En compte")
                                                              : QStringLiteral("Non payé");
    }
    r.date = commandes::formatDateTime(d.dateLivraison);
    r.clientText = QStringLiteral("Client : ") +
                   commandes::clientLabel(d.clientId, d.clientName, r.client, QStringLiteral("Client externe"));
    r.livreur = QStringLiteral("Livreur : ") + d.livreurNom.value_or(QStringLiteral("-"));
    QStringList parts;
    for (const DeliveryItem& i : r.items)
        parts << i.productName.value_or(QString()) + QStringLiteral(" (x") + ticket::quantityText(i.quantity) + QLatin1Char(')');
    r.itemsText = parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
    // `taux` divides, so the default is applied again for callers that did not go through tauxOf.
    // 9000 francs at 2800 give 9000 / 2800 = 3.214, shown as "Total : 9000 FC (3.21 USD)".
    r.total = QStringLiteral("Total : ") + money::fixe(d.totalTtc, 0) + QStringLiteral(" FC (") +
              money::fixe(d.totalTtc / (taux > 0 ? taux : kTauxDefaut), 2) + QStringLiteral(" USD)");
    // Follows the amount owed and not the payment status; `reste` is filled exactly when the
    // settlement is offered.
    r.showSettle = d.montantDu > 0;
    if (r.showSettle) r.reste = QStringLiteral("Reste dû : ") + money::fixe(d.montantDu, 0) + QStringLiteral(" FC");
    r.paid = d.paymentStatus == QLatin1String("paid");
    r.montant = d.totalTtc;
    r.montantDu = d.montantDu;
    return r;
}

LivraisonEdit editOf(const LivraisonRow& row) {
    const Delivery& d = row.delivery;
    LivraisonEdit e;
    e.id = row.id;
    e.livreur = d.livreurNom.value_or(QString());
    e.clientPhone = d.clientPhone.value_or(QString());
    e.clientId = d.clientId;
    e.clientName = commandes::formClientName(d.clientId, d.clientName, row.client);
    for (const DeliveryItem& item : row.items) {
        // A form line is tied to its product by id, so a stored line without one is left out of
        // the form.
        if (!item.productId) continue;
        LivraisonEdit::Ligne l;
        l.produitId = *item.productId;
        l.nom = item.productName.value_or(QString());
        l.prixFc = item.unitPriceFc;
        l.prixOriginal = item.unitPriceOriginal;
        // Same default as in deliveryToDisplayMap, so the form and the printed document agree on
        // the currency of a line stored without one.
        l.devise = orDefault(item.currencyCode, "CDF");
        l.service = item.itemType == QLatin1String("service");
        l.quantite = item.quantity;
        e.lignes.push_back(std::move(l));
    }
    return e;
}

// The throwing face of loadFromLocal: its error text becomes the exception's message. The products
// are read as well and discarded, so a failure in that read fails this call too.
std::vector<LivraisonRow> loadRows(std::optional<int64_t> companyId, const Period& period, double taux) {
    LocalRead read = loadFromLocal(companyId, period, taux);
    if (read.error) throw std::runtime_error(read.error->toStdString());
    // The explicit move matters: a member of a local is not moved implicitly on return, and the
    // rows would be copied.
    return std::move(read.deliveries);
}

DeliveryDocument documentOf(const LivraisonRow& delivery, CompanyHeader header) {
    return DeliveryDocument::of(deliveryToDisplayMap(delivery.delivery, delivery.items, delivery.client), std::move(header));
}

// Uses the same map as documentOf, so receipt and invoice describe the delivery alike. The
// payment's own fields keep their defaults until the caller sets them.
DebtReceipt receiptOf(const LivraisonRow& delivery, CompanyHeader header) {
    DebtReceipt receipt;
    receipt.header = std::move(header);
    receipt.delivery = deliveryToDisplayMap(delivery.delivery, delivery.items, delivery.client);
    return receipt;
}

} // namespace kesoru::livraisons
