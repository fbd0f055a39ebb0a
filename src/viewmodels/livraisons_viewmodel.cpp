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

Json optText(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(); }
Json optInt(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(); }

// Appends keys known to be new, in order: thousands of these maps are built per load.
class MapBuilder {
public:
    explicit MapBuilder(size_t keys) : _map(Json::object()) { _entries().reserve(keys); }
    MapBuilder& add(const char* key, Json value) {
        _entries().emplace_back(key, std::move(value));
        return *this;
    }
    Json take() { return std::move(_map); }

private:
    Json::object_t::Container& _entries() { return _map.get_ref<Json::object_t&>(); }
    Json _map;
};

QString orDefault(const QString& value, const char* fallback) {
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

} // namespace

double tauxOf(const Json& company) {
    const double taux = asNum(at(company, "usd_rate"));
    return taux > 0 ? taux : kTauxDefaut;
}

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

QString formatDateTime(const Json& text) {
    const QString s = commandes::formatDateTime(text);
    if (s.isEmpty() || s == asText(text)) return QStringLiteral("-");
    return s;
}

bool isPaid(const Json& delivery) { return asText(at(delivery, "payment_status")) == QLatin1String("paid"); }

bool matchesPaymentFilter(const Json& delivery, const QString& key) {
    if (key == QLatin1String("payees")) return isPaid(delivery);
    if (key == QLatin1String("non_payees")) return !isPaid(delivery);
    return true;
}

Figures figures(const std::vector<Json>& deliveries) {
    std::vector<LivraisonRow> rows;
    rows.reserve(deliveries.size());
    for (const Json& d : deliveries) rows.push_back(rowOf(d, kTauxDefaut));
    return figures(rows);
}

Figures figures(const std::vector<LivraisonRow>& rows) {
    Figures f;
    for (const LivraisonRow& r : rows) {
        ++f.total;
        f.montant += r.montant;
        if (r.card.pending) ++f.enAttente;
        else ++f.confirmees;
        if (r.paid) ++f.payees;
        else ++f.nonPayees;
    }
    return f;
}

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

std::optional<Json> readDisplayMap(int64_t id, int64_t companyId) {
    const std::optional<Delivery> d = OrdersStore().getDeliveryById(id, companyId);
    if (!d) return std::nullopt;
    std::optional<Client> client;
    if (d->clientId) client = ClientsStore().getClientById(*d->clientId, companyId);
    return deliveryToDisplayMap(*d, OrdersStore().getDeliveryItems(id), client);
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
        const auto lines = OrdersStore().getDeliveryItemsOf(ids);
        std::unordered_map<int64_t, Client> clients;
        if (std::any_of(kept.begin(), kept.end(), [](const Delivery& d) { return d.clientId.has_value(); }))
            for (Client& cl : ClientsStore().getAllClients(*companyId))
                if (cl.id) clients.emplace(*cl.id, std::move(cl));
        static const std::vector<DeliveryItem> none;
        std::vector<std::pair<std::string, size_t>> order;
        order.reserve(kept.size());
        for (size_t i = 0; i < kept.size(); ++i) order.emplace_back(kept[i].dateLivraison.toIsoString(), i);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        read.deliveries.reserve(kept.size());
        for (const auto& [date, i] : order) {
            const Delivery& d = kept[i];
            const auto l = d.id ? lines.find(*d.id) : lines.end();
            std::optional<Client> client;
            if (d.clientId)
                if (const auto it = clients.find(*d.clientId); it != clients.end()) client = it->second;
            read.deliveries.push_back(deliveryToDisplayMap(d, l == lines.end() ? none : l->second, client));
        }
        read.products = commandes::sellableProducts(*companyId, taux);
    } catch (...) {
        read.error = QStringLiteral("Erreur de lecture locale : ") + describeError(std::current_exception());
        read.deliveries.clear();
        read.products.clear();
    }
    return read;
}

CardView cardView(const Json& delivery, double taux) {
    CardView v;
    v.number = asText(at(delivery, "numero_livraison"));
    v.pendingTag = asNum(at(delivery, "is_synced")) == 0;
    v.pending = asText(at(delivery, "statut")) == QLatin1String("pending");
    v.statusBadge = v.pending ? QStringLiteral("En attente") : QStringLiteral("Confirmé");
    if (!v.pending) {
        const QString status = asText(at(delivery, "payment_status"));
        v.paymentBadge = status == QLatin1String("paid")      ? QStringLiteral("Payé")
                         : status == QLatin1String("partial") ? QStringLiteral("Partiel")
                         : status == QLatin1String("credit")  ? QStringLiteral("En compte")
                                                              : QStringLiteral("Non payé");
    }
    v.date = formatDateTime(at(delivery, "date_livraison"));
    v.client = QStringLiteral("Client : ") + commandes::clientLabel(delivery, QStringLiteral("Client externe"));
    const Json& livreur = at(delivery, "livreur_nom");
    v.livreur = QStringLiteral("Livreur : ") + (livreur.is_null() ? QStringLiteral("-") : asText(livreur));
    QStringList parts;
    for (const Json& item : at(delivery, "items"))
        parts << asText(at(item, "product_name")) + QStringLiteral(" (x") + ticket::quantityText(asNum(at(item, "quantity"))) +
                     QLatin1Char(')');
    v.items = parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
    const double total = asNum(at(delivery, "total_ttc"));
    v.total = QStringLiteral("Total : ") + money::fixe(total, 0) + QStringLiteral(" FC (") +
              money::fixe(total / (taux > 0 ? taux : kTauxDefaut), 2) + QStringLiteral(" USD)");
    const double du = asNum(at(delivery, "montant_du"));
    v.showSettle = du > 0;
    if (v.showSettle) v.reste = QStringLiteral("Reste dû : ") + money::fixe(du, 0) + QStringLiteral(" FC");
    return v;
}

LivraisonEdit editOf(const Json& d) {
    LivraisonEdit e;
    e.id = asId(at(d, "id")).value_or(0);
    e.livreur = asText(at(d, "livreur_nom"));
    e.clientPhone = asText(at(d, "client_phone"));
    if (at(d, "client_id").is_null()) {
        e.clientName = asText(at(d, "client_name"));
    } else {
        e.clientId = asId(at(d, "client_id"));
        e.clientName = (asText(at(d, "first_name")) + QLatin1Char(' ') + asText(at(d, "last_name"))).trimmed();
    }
    for (const Json& item : at(d, "items")) {
        const std::optional<int64_t> product = asId(at(item, "product_id"));
        if (!product) continue;
        LivraisonEdit::Ligne l;
        l.produitId = *product;
        l.nom = asText(at(item, "product_name"));
        l.prixFc = asNum(at(item, "unit_price_fc"));
        l.prixOriginal = asNum(at(item, "unit_price_original"));
        if (const QString c = asText(at(item, "currency_code")); !c.isEmpty()) l.devise = c;
        l.service = asText(at(item, "item_type")) == QLatin1String("service");
        const Json& q = at(item, "quantity");
        bool numeric = q.is_number();
        if (q.is_string()) QString::fromStdString(q.get<std::string>()).trimmed().toDouble(&numeric);
        l.quantite = numeric ? asNum(q) : 1;
        e.lignes.push_back(std::move(l));
    }
    return e;
}

LivraisonRow rowOf(const Json& delivery, double taux) {
    LivraisonRow r;
    r.id = asId(at(delivery, "id")).value_or(0);
    r.card = cardView(delivery, taux);
    r.paid = isPaid(delivery);
    r.montant = asNum(at(delivery, "total_ttc"));
    r.montantDu = asNum(at(delivery, "montant_du"));
    r.edit = editOf(delivery);
    r.record = delivery;
    return r;
}

std::vector<LivraisonRow> loadRows(std::optional<int64_t> companyId, const Period& period, double taux) {
    LocalRead read = loadFromLocal(companyId, period, taux);
    if (read.error) throw std::runtime_error(read.error->toStdString());
    std::vector<LivraisonRow> rows;
    rows.reserve(read.deliveries.size());
    for (const Json& d : read.deliveries) rows.push_back(rowOf(d, taux));
    return rows;
}

} // namespace kesoru::livraisons
