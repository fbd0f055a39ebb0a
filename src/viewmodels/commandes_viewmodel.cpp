/*
 * Turns stored orders into the rows a screen shows and carries out the actions on them. Reads go
 * from the stores through loadFromLocal() or readRow() to rowOf(), which derives texts, filters
 * and permitted actions once, so that counts() and figures() merely add up. Status changes,
 * cancellations and settlements re-read the order, then store it with a pending action for the
 * synchronisation to send. Delivery differs: it goes to the server at once through
 * ServerOperation, and the mirror is refreshed afterwards. Amounts stay in the order's currency,
 * except the row fields converted by enFrancs() so that they can be summed.
 */
#include "viewmodels/commandes_viewmodel.h"

#include "core/clock.h"
#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/stock_tolerance.h"
#include "services/auth_service.h"
#include "services/commandes_service.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/orders_store.h"
#include "services/sync/sync_service.h"
#include "utils/money_format.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>

namespace kesoru::commandes {

namespace {

const QString kUsd = QStringLiteral("USD");

// An absent value becomes a JSON null, so the key is still present in the map.
Json optText(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(); }
Json optInt(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(); }

const Json& at(const Json& map, const char* key) { return valueAt(map, key); }

} // namespace

// Any currency other than "USD", an empty one included, is taken as francs and returned unchanged.
double enFrancs(double value, const QString& devise) { return devise == kUsd ? value * kTauxUsd : value; }

namespace {
// Appends keys known to be new, in order, without the search an insertion by key makes: the
// screen builds thousands of these maps per load.
class MapBuilder {
public:
    explicit MapBuilder(size_t keys) : _map(Json::object()) { _entries().reserve(keys); }
    // No check is made for a repeated key: adding one twice would leave two entries in the object.
    MapBuilder& add(const char* key, Json value) {
        _entries().emplace_back(key, std::move(value));
        return *this;
    }
    // Moves the map out, so the builder must not be used afterwards.
    Json take() { return std::move(_map); }

private:
    // The object type is a vector of pairs underneath; going through that container is what allows
    // reserve() and appending without a key lookup.
    Json::object_t::Container& _entries() { return _map.get_ref<Json::object_t&>(); }
    Json _map;
};
} // namespace

Json commandeToDisplayMap(const Commande& c, const std::vector<CommandeDetail>& lines, const std::optional<Client>& client) {
    Json items = Json::array();
    items.get_ref<Json::array_t&>().reserve(lines.size());
    for (const CommandeDetail& d : lines)
        items.push_back(MapBuilder(5)
                            .add("produit_id", optInt(d.produitId))
                            .add("nom_produit", optText(d.nomProduit))
                            .add("quantite", d.quantite)
                            .add("prix_unitaire", d.prixUnitaire)
                            .add("total_ligne", d.totalLigne)
                            .take());
    // Both the id on the order and the client record are needed. Otherwise the two name keys are
    // null and client_name is what remains to show.
    const bool linked = c.clientId && client;
    // The count matches the keys added below and sizes the storage once; adjust it when a key is
    // added or removed.
    return MapBuilder(23)
        .add("id", optInt(c.id))
        .add("sync_id", optText(c.syncId))
        .add("numero_commande", c.numeroCommande.toStdString())
        .add("client_id", optInt(c.clientId))
        .add("first_name", linked ? Json(client->firstName.toStdString()) : Json())
        .add("last_name", linked ? Json(client->lastName.toStdString()) : Json())
        .add("client_name", optText(c.clientName))
        .add("client_phone", optText(c.clientPhone))
        .add("date_commande", c.dateCommande.toIsoString())
        .add("statut_livraison", livraisonOf(c).toStdString())
        .add("type_reglement", c.typeReglement.toStdString())
        .add("payment_method", optText(c.paymentMethod))
        .add("devise", deviseOf(c).toStdString())
        .add("total_ttc", c.totalTtc)
        .add("remise_montant", c.remiseMontant)
        .add("montant_paye", c.montantPaye)
        .add("statut", c.statut.toStdString())
        .add("notes", optText(c.notes))
        .add("created_by", c.createdBy)
        .add("is_synced", c.isSynced)
        .add("pending_action", optText(c.pendingAction))
        .add("reste", resteOf(c))
        .add("items", std::move(items))
        .take();
}

bool isSellable(const Product& p) {
    return (p.nature == QLatin1String("product") || p.nature == QLatin1String("service")) && !stockEpuise(p.stock);
}

// Gives the price in francs next to the price as entered. At a rate of 2800, a dollar product sold
// at 10 has price_fc 28000 and price_original 10; a franc product has the same figure in both.
Json productToDisplayMap(const Product& p, double taux) {
    const bool usd = p.currencyId == 1;
    return Json{{"id", optInt(p.id)},
                {"name", p.name.toStdString()},
                {"stock", p.stock},
                {"nature", p.nature.toStdString()},
                {"price_fc", usd ? p.sellingPrice * taux : p.sellingPrice},
                {"price_original", p.sellingPrice},
                {"currency_code", usd ? "USD" : "CDF"},
                {"currency_symbol", usd ? "$" : "FC"}};
}

bool isCancelled(const Commande& order) { return order.statut == QLatin1String("annulee"); }

// An overpaid order owes nothing: 120 paid on a total of 100 gives 0, not -20.
double resteOf(const Commande& order) { return std::max(0.0, order.totalTtc - order.montantPaye); }

// An empty status reads as "en_attente" here, so code that goes through this function, such as the
// filters, badges and menus, agrees on it.
QString livraisonOf(const Commande& order) {
    return order.statutLivraison.isEmpty() ? QStringLiteral("en_attente") : order.statutLivraison;
}

QString deviseOf(const Commande& order) { return order.devise.isEmpty() ? QStringLiteral("CDF") : order.devise; }

// A cancelled order matches neither the delivery filters nor the debt one, just its own. A key not
// tested here, "tous" among them, matches everything.
bool matchesFilter(const Commande& order, const QString& key) {
    if (key == QLatin1String("en_attente") || key == QLatin1String("en_cours") || key == QLatin1String("non_livre"))
        return !isCancelled(order) && livraisonOf(order) == key;
    if (key == QLatin1String("annulees")) return isCancelled(order);
    if (key == QLatin1String("dette")) return !isCancelled(order) && isDebt(resteOf(order));
    return true;
}

QMap<QString, int> counts(const std::vector<CommandeRow>& rows) {
    QMap<QString, int> out;
    // Filters without orders get an explicit 0, so the result holds an entry for each known key.
    for (const QString& key : kFilterKeys) out[key] = 0;
    for (const CommandeRow& r : rows) {
        // "tous" is counted apart because rowOf() leaves it out of the row's filters. One waiting
        // order with a debt therefore adds 1 to "tous", "en_attente" and "dette".
        ++out[QStringLiteral("tous")];
        for (const QString& key : r.filters) ++out[key];
    }
    return out;
}

QString filterLabel(const QString& key) {
    static const QMap<QString, QString> labels{{QStringLiteral("tous"), QStringLiteral("Toutes")},
                                               {QStringLiteral("en_attente"), QStringLiteral("En attente")},
                                               {QStringLiteral("en_cours"), QStringLiteral("En cours")},
                                               {QStringLiteral("non_livre"), QStringLiteral("Non livrées")},
                                               {QStringLiteral("annulees"), QStringLiteral("Annulées")},
                                               {QStringLiteral("dette"), QStringLiteral("Avec dette")}};
    // An unknown key is returned as its own label.
    return labels.value(key, key);
}

QString filterMenuText(const QString& key, int count) {
    const QString label = key == QLatin1String("en_attente") ? QStringLiteral("Commandes en attente") : filterLabel(key);
    return label + QStringLiteral(" (") + QString::number(count) + QLatin1Char(')');
}

// Adds up the franc amounts so that dollar and franc orders can share one figure. Cancelled rows
// are skipped, which matters for the debt because rowOf() fills detteFc for them too.
Figures figures(const std::vector<CommandeRow>& rows) {
    Figures f;
    for (const CommandeRow& r : rows) {
        if (r.cancelled) continue;
        ++f.actives;
        f.montant += r.montantFc;
        f.dette += r.detteFc;
    }
    return f;
}

QString formatDate(const QDate& date) { return date.toString(QStringLiteral("dd/MM/yyyy")); }

DateTime Period::start() const { return DateTime::local(from.year(), from.month(), from.day()); }
// The last day counts in full, up to its final second.
DateTime Period::end() const { return DateTime::local(to.year(), to.month(), to.day(), 23, 59, 59); }

// The range runs from the same day thirty days back up to today: on 31 March it goes from 1 March
// to 31 March.
Period Period::lastThirtyDays() {
    const DateTime now = Clock::now();
    const QDate today(now.year(), now.month(), now.day());
    return {today.addDays(-30), today};
}

std::vector<Json> sellableProducts(int64_t companyId, double taux) {
    std::vector<Json> out;
    for (const Product& p : CatalogueStore().getAllProducts(companyId))
        if (isSellable(p)) out.push_back(productToDisplayMap(p, taux));
    return out;
}

// Builds one row through rowOf(), the same way the full load does, so a refreshed row cannot
// differ in its rules.
std::optional<CommandeRow> readRow(int64_t id, int64_t companyId) {
    std::optional<Commande> c = OrdersStore().getCommandeById(id, companyId);
    if (!c) return std::nullopt;
    std::optional<Client> client;
    if (c->clientId) client = ClientsStore().getClientById(*c->clientId, companyId);
    // The lines are fetched with the id parameter and not through c, whose content is moved away
    // in this same call.
    return rowOf(std::move(*c), OrdersStore().getCommandeDetails(id), std::move(client));
}

// Reports failures in the result's error field instead of throwing. A session without a company is
// reported the same way.
LocalRead loadFromLocal(std::optional<int64_t> companyId, const Period& period) {
    LocalRead read;
    if (!companyId) {
        read.error = QStringLiteral("Session invalide, reconnectez-vous.");
        return read;
    }
    try {
        // The text cut is a day wider on each side (a date written in UTC may fall on another
        // local day); the exact bounds are checked on the parsed dates.
        std::vector<Commande> kept;
        const QString from = period.from.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
        const QString until = period.to.addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
        for (Commande& c : OrdersStore().getCommandesOfDays(*companyId, from, until))
            if (period.contains(c.dateCommande)) kept.push_back(std::move(c));
        std::vector<int64_t> ids;
        ids.reserve(kept.size());
        for (const Commande& c : kept)
            if (c.id) ids.push_back(*c.id);
        // The lines of the kept orders are fetched in one call, keyed by order id, rather than by
        // a query per order.
        const auto lines = OrdersStore().getCommandeDetailsOf(ids);
        std::unordered_map<int64_t, Client> clients;
        bool anyClient = std::any_of(kept.begin(), kept.end(), [](const Commande& c) { return c.clientId.has_value(); });
        // The client list is read only when at least one order refers to a client.
        if (anyClient)
            for (Client& cl : ClientsStore().getAllClients(*companyId))
                if (cl.id) clients.emplace(*cl.id, std::move(cl));
        static const std::vector<CommandeDetail> none;
        // Newest first by the date text; the store's order is already close.
        std::vector<std::pair<std::string, size_t>> order;
        order.reserve(kept.size());
        // Dates are sorted with their index, so the orders themselves are not moved about during
        // the sort. ISO text of one form compares in date order, and the stable sort keeps the
        // store's order for equal dates.
        for (size_t i = 0; i < kept.size(); ++i) order.emplace_back(kept[i].dateCommande.toIsoString(), i);
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        read.orders.reserve(kept.size());
        for (const auto& [date, i] : order) {
            Commande& c = kept[i];
            // The lookups by id and client id have to come before the order is moved into rowOf()
            // below.
            const auto l = c.id ? lines.find(*c.id) : lines.end();
            std::optional<Client> client;
            // The client is copied and not moved, because several orders may refer to the same
            // one.
            if (c.clientId)
                if (const auto it = clients.find(*c.clientId); it != clients.end()) client = it->second;
            read.orders.push_back(rowOf(std::move(c), l == lines.end() ? none : l->second, std::move(client)));
        }
        read.products = sellableProducts(*companyId);
    } catch (...) {
        read.error = QStringLiteral("Erreur de lecture locale : ") + describeError(std::current_exception());
        // Whatever was gathered before the failure is dropped, so the caller gets either a
        // complete read or an error with empty lists. A failure while reading products therefore
        // discards the orders too.
        read.orders.clear();
        read.products.clear();
    }
    return read;
}

// Offers the statuses other than the current one, with delivery last: an order "en_cours" gets
// "en_attente", "non_livre" and "livre". Delivery is added without comparison, since rowOf() sets
// canChange to false for a delivered order.
std::vector<StatusEntry> statusMenu(const Commande& order) {
    const QString current = livraisonOf(order);
    std::vector<StatusEntry> entries;
    const StatusEntry all[] = {{QStringLiteral("en_attente"), QStringLiteral("Remettre en attente")},
                               {QStringLiteral("en_cours"), QStringLiteral("Marquer en cours")},
                               {QStringLiteral("non_livre"), QStringLiteral("Marquer non livrée")}};
    for (const StatusEntry& e : all)
        if (e.key != current) entries.push_back(e);
    entries.push_back({QStringLiteral("livre"), QStringLiteral("Marquer livrée")});
    return entries;
}

// Gathers what the form needs to edit an order. Amounts are left in the order's own currency,
// given in devise; the form's constructor does the conversion to francs.
CommandeEdit editOf(const CommandeRow& row) {
    const Commande& c = row.commande;
    CommandeEdit e;
    e.id = row.id;
    e.typeReglement = c.typeReglement;
    // Without a stored method, the default of CommandeEdit is kept.
    if (c.paymentMethod) e.paymentMethod = *c.paymentMethod;
    e.notes = c.notes.value_or(QString());
    e.clientPhone = c.clientPhone.value_or(QString());
    e.clientId = c.clientId;
    e.clientName = formClientName(c.clientId, c.clientName, row.client);
    e.devise = deviseOf(c);
    e.montantPaye = c.montantPaye;
    // Lines without a product id are left out, because a form line is identified by its product.
    for (const CommandeDetail& d : row.lines)
        if (d.produitId) e.lignes.push_back({*d.produitId, d.nomProduit.value_or(QString()), d.prixUnitaire, d.quantite});
    return e;
}

// Derives what the screen shows from one order, so that later steps read ready values. It takes
// its arguments by value and moves them into the row.
CommandeRow rowOf(Commande commande, std::vector<CommandeDetail> lines, std::optional<Client> client) {
    CommandeRow r;
    r.id = commande.id.value_or(0);
    r.commande = std::move(commande);
    r.lines = std::move(lines);
    // A client passed for an order that has no client id is ignored.
    if (r.commande.clientId) r.client = std::move(client);
    // Refers to the copy inside the row, because the parameter was moved from just above.
    const Commande& c = r.commande;
    const QString livraison = livraisonOf(c);
    const QString dev = deviseOf(c);
    r.cancelled = isCancelled(c);
    r.reste = resteOf(c);
    // Cancellation is tested first, so a cancelled order shows that badge whatever its delivery
    // status. A status not named here falls back to "En attente".
    if (r.cancelled) r.badge = QStringLiteral("Annulée");
    else if (livraison == QLatin1String("livre")) r.badge = QStringLiteral("Livrée");
    else if (livraison == QLatin1String("en_cours")) r.badge = QStringLiteral("En cours");
    else if (livraison == QLatin1String("non_livre")) r.badge = QStringLiteral("Non livrée");
    else r.badge = QStringLiteral("En attente");
    r.date = formatDateTime(c.dateCommande);
    r.clientText = QStringLiteral("Client : ") + clientLabel(c.clientId, c.clientName, r.client, QStringLiteral("Client"));
    QStringList parts;
    for (const CommandeDetail& d : r.lines)
        parts << d.nomProduit.value_or(QString()) + QStringLiteral(" (x") + Product::formatQuantity(d.quantite) + QLatin1Char(')');
    r.linesText = parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
    r.total = QStringLiteral("Total : ") + money::avecSymbole(c.totalTtc, dev);
    // Decides both the remaining-due text and whether settling is shown; a cancelled order gets
    // neither.
    const bool debt = !r.cancelled && isDebt(r.reste);
    if (debt) r.resteText = QStringLiteral("Reste dû : ") + money::avecSymbole(r.reste, dev);
    r.pendingSync = c.pendingAction && !c.pendingAction->isEmpty();
    r.canChange = !r.cancelled && livraison != QLatin1String("livre");
    r.showSettle = debt;
    // Settling requires a row already synced with nothing waiting, so a creation or edit still to
    // be sent blocks it and the hint says why.
    r.settleEnabled = debt && c.isSynced == 1 && !r.pendingSync;
    r.settleHint = r.settleEnabled ? QStringLiteral("Encaisser le reste") : kSyncRequired;
    // Stores the matching keys once, so counting does not have to evaluate the filters again.
    for (const QString& key : kFilterKeys)
        if (key != QLatin1String("tous") && matchesFilter(c, key)) r.filters << key;
    r.montantFc = enFrancs(c.totalTtc, dev);
    r.detteFc = isDebt(r.reste) ? enFrancs(r.reste, dev) : 0;
    r.statuses = statusMenu(c);
    return r;
}

// Same read as loadFromLocal() for callers that expect an exception: the error text is thrown, and
// the products are dropped.
std::vector<CommandeRow> loadRows(std::optional<int64_t> companyId, const Period& period) {
    LocalRead read = loadFromLocal(companyId, period);
    if (read.error) throw std::runtime_error(read.error->toStdString());
    return std::move(read.orders);
}

CommandeInvoice invoiceOf(const CommandeRow& order, CompanyHeader header) {
    return CommandeInvoice::of(commandeToDisplayMap(order.commande, order.lines, order.client), std::move(header));
}

// ---- actions ------------------------------------------------------------------------------

namespace {

// The company of the session and the stored order an action is about to change.
struct Target {
    int64_t companyId = 0;
    Commande row;
};

// Reads the order again from the store, because the copy held by the screen may be older than the
// row. None when the session, the id or the row is missing, and the actions then end with no
// notice and no change.
std::optional<Target> targetOf(const Commande& order) {
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    const std::optional<int64_t> id = order.id;
    if (!company || !id) return std::nullopt;
    std::optional<Commande> row = OrdersStore().getCommandeById(*id, *company);
    if (!row) return std::nullopt;
    return Target{*company, std::move(*row)};
}

// Narrower than anyPending(): a waiting creation or edit does not count, so it does not block a
// status change or a cancellation.
bool settlePending(const Commande& c) { return c.pendingAction && *c.pendingAction == QLatin1String("settle_debt"); }

} // namespace

namespace {

bool anyPending(const Commande& c) { return c.pendingAction && !c.pendingAction->isEmpty(); }

// Whether the row still holds what `waits` looks for once the orders were pushed (when online).
QCoro::Task<bool> stillPendingAfterPush(int64_t id, int64_t companyId, bool (*waits)(const Commande&)) {
    std::optional<Commande> row = OrdersStore().getCommandeById(id, companyId);
    // With nothing waiting, the answer comes without touching the network.
    if (!row || !waits(*row)) co_return false;
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    // Offline, nothing can be pushed, so what was waiting still is.
    if (!co_await probing) co_return true;
    QCoro::Task<SyncResult> pushing = SyncService::syncCommandesOnly();
    (void)co_await pushing;
    // The push may have changed or removed the row, so it is read again. A row that is gone counts
    // as not waiting.
    row = OrdersStore().getCommandeById(id, companyId);
    co_return row && waits(*row);
}

} // namespace

QCoro::Task<bool> settlementStillPending(int64_t id, int64_t companyId) {
    QCoro::Task<bool> checking = stillPendingAfterPush(id, companyId, settlePending);
    co_return co_await checking;
}

namespace {
QCoro::Task<OperationAttempt> envoyerLivree(QString syncId, ReadBackSession session) {
    // Without a usable token the request is not made, and the attempt is reported as not sent
    // rather than as failed.
    if (!session.usableToken()) co_return OperationAttempt::notSent();
    QCoro::Task<ServiceResult> sending = CommandesService::marquerLivree(std::move(session), syncId);
    co_return OperationAttempt::of(co_await sending);
}

// The order as the server holds it now, read by its id: a synchronisation that cannot fetch
// still ends well, and would pass the mirror's old status for the server's.
QCoro::Task<std::optional<ReadBack>> relireLivree(QString syncId) {
    http::QueryItems query;
    query.append({QStringLiteral("get_commande"), syncId});
    QCoro::Task<std::optional<Json>> reading = readBackRecord(QStringLiteral("commandes.php"), std::move(query));
    const std::optional<Json> record = co_await reading;
    // No value means the order could not be read, which is kept apart from a record that was read
    // and is not delivered.
    if (!record) co_return std::nullopt;
    ReadBack found;
    found.recorded = asText(at(*record, "statut_livraison")) == QLatin1String("livre");
    found.record = *record;
    co_return found;
}
} // namespace

namespace {
const QString kConnexionLivraison =
    QStringLiteral("Connexion requise pour marquer une commande comme livrée (vérification du stock en temps réel).");

// Once the probe answered: a change of the order still waiting is pushed first (the server
// delivers the lines it holds: a change still waiting would be delivered old, then refused for
// ever), then the user is asked, then the request goes. `refus` keeps why nothing went.
QCoro::Task<OperationAttempt> livrerSiConfirme(QPointer<ServerOperation> op, int64_t id, int64_t companyId, QString syncId,
                                              std::function<QCoro::Task<bool>()> confirmer,
                                              std::shared_ptr<std::optional<Notice>> refus, ReadBackSession session) {
    // Pushes only when this order has a change waiting, then reads the row again to see whether
    // the push cleared it.
    if (std::optional<Commande> row = OrdersStore().getCommandeById(id, companyId); row && anyPending(*row)) {
        QCoro::Task<SyncResult> pushing = SyncService::syncCommandesOnly();
        (void)co_await pushing;
        row = OrdersStore().getCommandeById(id, companyId);
        if (row && anyPending(*row)) {
            *refus = Notice{kSyncRequired, StatusTone::Warning};
            co_return OperationAttempt::notSent();
        }
    }
    // The screen that asks is gone with its operation.
    if (!op) co_return OperationAttempt::notSent();
    QCoro::Task<bool> asking = confirmer();
    // Declining leaves `refus` empty, so marquerLivree() ends without a notice; the user needs no
    // message about their own choice.
    if (!co_await asking) co_return OperationAttempt::notSent();
    QCoro::Task<OperationAttempt> sending = envoyerLivree(syncId, std::move(session));
    co_return co_await sending;
}
} // namespace

// Marks the order delivered on the server, then refreshes the mirror. The server is addressed by
// sync id, so an order without one is turned away before anything else is tried.
QCoro::Task<ActionResult> marquerLivree(ServerOperation& op, Commande order, std::function<QCoro::Task<bool>()> confirmer) {
    ActionResult result;
    const QString syncId = order.syncId.value_or(QString());
    if (syncId.isEmpty()) {
        result.notice = Notice{QStringLiteral("Cette commande doit d'abord être synchronisée pour être marquée livrée."),
                               StatusTone::Warning};
        co_return result;
    }
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    const std::optional<int64_t> id = order.id;
    if (!company || !id) {
        result.notice = Notice{kSyncRequired, StatusTone::Warning};
        co_return result;
    }
    // Shared between this coroutine and the send callback, which runs inside the operation and has
    // no other way to pass back why nothing was sent.
    auto refus = std::make_shared<std::optional<Notice>>();
    // The lambda is a plain function that copies its captures into the coroutine's parameters, so
    // the coroutine does not depend on the lambda staying alive. The operation is held by a
    // guarded pointer, since it may be deleted during a wait.
    ServerOperation::Send send = [guard = QPointer<ServerOperation>(&op), id = *id, company = *company, syncId, confirmer, refus](ReadBackSession session) {
        return livrerSiConfirme(guard, id, company, syncId, confirmer, refus, std::move(session));
    };
    ServerOperation::Verify verify = [syncId] { return relireLivree(syncId); };
    QCoro::Task<OperationResult> running = op.run(kConnexionLivraison, std::move(send), std::move(verify), QStringLiteral("livree:") + syncId);
    const OperationResult r = co_await running;
    using Kind = OperationResult::Kind;
    switch (r.kind) {
    case Kind::Ignored: co_return result;
    // Holds the reason set by livrerSiConfirme(), or nothing when the user declined.
    case Kind::NotSent: result.notice = *refus; co_return result;
    case Kind::Offline: {
        // Offline, a change still waiting is what stands in the way first.
        const std::optional<Commande> row = OrdersStore().getCommandeById(*id, *company);
        result.notice = Notice{row && anyPending(*row) ? kSyncRequired : r.message, StatusTone::Warning};
        co_return result;
    }
    case Kind::Refused: result.notice = Notice{r.message, StatusTone::Danger}; co_return result;
    case Kind::NotRecorded:
    case Kind::Unverified: result.notice = Notice{r.message, StatusTone::Warning}; co_return result;
    // A reply and a successful read-back both mean the server holds the delivery, so they share
    // the steps below.
    case Kind::Recorded:
    case Kind::Accepted: break;
    }
    result.notice = Notice{r.message, StatusTone::Success};
    // The mirror learns the server's status (and the stock it took) from the orders' fetch.
    QCoro::Task<SyncResult> syncing = SyncService::syncCommandesOnly();
    (void)co_await syncing;
    result.changed = true;
    co_return result;
}

// Stores the new delivery status locally and leaves the sending to the synchronisation the caller
// is asked to start. A settlement still waiting after a push attempt blocks the change, as its
// pending action would otherwise be mixed with this one.
QCoro::Task<ActionResult> changeStatut(Commande order, QString statutLivraison) {
    ActionResult result;
    std::optional<Target> target = targetOf(order);
    if (!target) co_return result;
    QCoro::Task<bool> checking = settlementStillPending(*target->row.id, target->companyId);
    if (co_await checking) {
        result.notice = Notice{kSyncRequired, StatusTone::Warning};
        co_return result;
    }
    // The check above may have pushed orders and rewritten the row, so the copy read before it is
    // out of date.
    target = targetOf(order);
    if (!target) co_return result;
    Commande& c = target->row;
    c.statutLivraison = statutLivraison;
    // An action already waiting is kept: replacing a "create" by "update_statut" would lose the
    // creation of an order the server does not have yet.
    if (!c.pendingAction || c.pendingAction->isEmpty()) {
        c.pendingAction = QStringLiteral("update_statut");
        c.isSynced = 0;
    }
    OrdersStore().updateCommande(c);
    result.changed = true;
    result.startSync = true;
    result.notice = Notice{QStringLiteral("Statut mis à jour"), StatusTone::Success};
    co_return result;
}

// Cancels locally, with the same settlement check and second read as changeStatut(). The
// difference lies in the pending action, which depends on whether the server knows the order.
QCoro::Task<ActionResult> cancelCommande(Commande order) {
    ActionResult result;
    std::optional<Target> target = targetOf(order);
    if (!target) co_return result;
    QCoro::Task<bool> checking = settlementStillPending(*target->row.id, target->companyId);
    if (co_await checking) {
        result.notice = Notice{kSyncRequired, StatusTone::Warning};
        co_return result;
    }
    target = targetOf(order);
    if (!target) co_return result;
    Commande& c = target->row;
    // The sync id tells whether the server has the order. If it does, "cancel" replaces whatever
    // was waiting, because edits to a cancelled order no longer matter.
    const bool synced = c.syncId && !c.syncId->isEmpty();
    c.statut = QStringLiteral("annulee");
    // Never sent: the pending creation is dropped with it.
    c.pendingAction = synced ? std::optional<QString>(QStringLiteral("cancel")) : std::nullopt;
    OrdersStore().updateCommande(c);
    result.changed = true;
    // An order the server never received leaves nothing to send, so no synchronisation is asked
    // for.
    result.startSync = synced;
    result.notice = Notice{QStringLiteral("Commande annulée"), StatusTone::Success};
    co_return result;
}

QCoro::Task<std::optional<Notice>> checkEditable(Commande order) {
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    const std::optional<int64_t> id = order.id;
    // No notice means no objection here, not that the session is valid; CommandeForm::save() makes
    // that check itself.
    if (!company || !id) co_return std::nullopt;
    QCoro::Task<bool> checking = settlementStillPending(*id, *company);
    if (co_await checking) co_return Notice{kSyncRequired, StatusTone::Warning};
    co_return std::nullopt;
}

// ---- settlement ---------------------------------------------------------------------------

Settlement::Settlement(const Commande& order) : reste(resteOf(order)), usd(deviseOf(order) == kUsd) {}

QString Settlement::suffix() const { return usd ? QStringLiteral("$") : QStringLiteral("FC"); }

// Two decimals for dollars and none for francs; the value is in the order's own currency and is
// not converted.
QString Settlement::format(double value) const { return money::fixe(value, usd ? 2 : 0); }

QString Settlement::fieldLabel() const { return QStringLiteral("Montant réglé maintenant (") + suffix() + QLatin1Char(')'); }

double Settlement::amountOf(const QString& text) { return money::lireMontant(text).value_or(0); }

// Describes what would remain if the typed amount were paid, without judging whether it is
// acceptable; refusal() does that.
QString Settlement::afterLine(const QString& text) const {
    const double amount = money::arrondi(amountOf(text), 6);
    // A gap of up to 0.01 counts as settled: with 100 due, 99.99 is enough. Rounding both sides to
    // six decimals keeps binary fractions from tipping the comparison.
    if (amount >= money::arrondi(reste - 0.01, 6)) return QStringLiteral("Dette entièrement soldée après ce règlement.");
    // The clamp keeps the figure between 0 and the amount due, so a negative entry cannot show a
    // larger debt than there is.
    return QStringLiteral("Reste dû après ce règlement : ") + format(std::clamp(reste - amount, 0.0, reste)) +
           QLatin1Char(' ') + suffix();
}

std::optional<QString> Settlement::refusal(const QString& text) const {
    const double amount = money::arrondi(amountOf(text), 6);
    // With 100 due, 100.01 passes, while 100.02 and 0 are refused. Text that gives no amount reads
    // as 0 and is refused as well.
    if (amount <= 0 || amount > money::arrondi(reste + 0.01, 6))
        return QStringLiteral("Montant invalide (entre 0 et ") + format(reste) + QLatin1Char(' ') + suffix() + QLatin1Char(')');
    return std::nullopt;
}

// Records a payment on the stored order and marks it for sending. It does not check the amount, so
// the caller has to consult Settlement::refusal() first; the amount is in the order's currency.
void recordSettlement(int64_t id, int64_t companyId, double amount, const QString& method) {
    std::optional<Commande> row = OrdersStore().getCommandeById(id, companyId);
    if (!row) throw std::runtime_error("Commande introuvable localement");
    Commande& c = *row;
    const QString pending = c.pendingAction.value_or(QString());
    // Decides whether an earlier waiting amount is added further down: 20 already waiting and 15
    // now are sent as 35. Without a waiting settlement the sum starts from 0, whatever the field
    // still holds.
    const bool settling = pending == QLatin1String("settle_debt");
    // Over a creation or an edit not yet sent, the action would be overwritten and lost with it.
    if (!pending.isEmpty() && !settling) throw std::runtime_error(kSyncRequired.toStdString());
    // Absorbs the tolerance that refusal() allows: with 60 paid of 100, a settlement of 40.01 is
    // stored as 100 paid.
    c.montantPaye = std::clamp(c.montantPaye + amount, 0.0, std::max(0.0, c.totalTtc));
    c.paymentMethod = method;
    c.pendingAction = QStringLiteral("settle_debt");
    // Settlements waiting together are sent as one.
    c.pendingSettleAmount = money::arrondi((settling ? c.pendingSettleAmount.value_or(0) : 0) + amount, 6);
    // One method goes with the combined amount, so the latest settlement's method replaces the
    // earlier one.
    c.pendingSettleMethod = method;
    c.isSynced = 0;
    OrdersStore().updateCommande(c);
}

} // namespace kesoru::commandes
