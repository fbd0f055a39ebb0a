/*
 * Keeps customer orders and deliveries in the local database, each as a header row with line rows
 * that point to it. Header and line writes go through one FamilyStore per table, while line reads
 * use joined SQL so that a missing product name can be filled in. The methods that save a header
 * with its lines call the single-table methods inside runInTransaction, and some of those open it
 * again, so it has to accept nested calls. After a push, the mark methods record the server's id,
 * and the clear methods drop pending values, with variants that take the amount sent into account.
 */
#include "services/database/orders_store.h"

#include <cmath>

#include "core/fields.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/day_bounds.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <iterator>
#include <string_view>

namespace kesoru {

namespace {
// A line's stored product name wins; lines written without one show the product's current name.
constexpr const char* kCommandeDetailsSql =
    "SELECT l.id, l.commande_id, l.produit_id, COALESCE(l.nom_produit, p.name) AS nom_produit, l.quantite, "
    "l.prix_unitaire, l.total_ligne FROM commande_details l LEFT JOIN products p ON l.produit_id = p.id "
    "WHERE l.commande_id = ?";
// The ids arrive as one JSON array in a single parameter, so the SQL text is the same for two
// orders or two thousand. The sort keeps each order's lines in id order.
constexpr const char* kCommandeDetailsOfSql =
    "SELECT l.id, l.commande_id, l.produit_id, COALESCE(l.nom_produit, p.name) AS nom_produit, l.quantite, "
    "l.prix_unitaire, l.total_ligne FROM commande_details l LEFT JOIN products p ON l.produit_id = p.id "
    "WHERE l.commande_id IN (SELECT value FROM json_each(?)) ORDER BY l.commande_id, l.id";
// The left join keeps a line whose product row is gone; its name is then the stored one, or null.
constexpr const char* kDeliveryItemsSql =
    "SELECT l.id, l.delivery_id, l.product_id, COALESCE(l.product_name, p.name) AS product_name, l.quantity, "
    "l.unit_price_original, l.unit_price_fc, l.total_price_fc, l.currency_code, l.item_type "
    "FROM delivery_items l LEFT JOIN products p ON l.product_id = p.id WHERE l.delivery_id = ?";
constexpr const char* kDeliveryItemsOfSql =
    "SELECT l.id, l.delivery_id, l.product_id, COALESCE(l.product_name, p.name) AS product_name, l.quantity, "
    "l.unit_price_original, l.unit_price_fc, l.total_price_fc, l.currency_code, l.item_type "
    "FROM delivery_items l LEFT JOIN products p ON l.product_id = p.id "
    "WHERE l.delivery_id IN (SELECT value FROM json_each(?)) ORDER BY l.delivery_id, l.id";

// The columns are listed by hand, so a new column of `commande_details` is written only once it is
// added here as well.
Json detailRow(const CommandeDetail& d) {
    using fields::valueOf;
    return Json{{"id", valueOf(d.id)},
                {"commande_id", valueOf(d.commandeId)},
                {"produit_id", valueOf(d.produitId)},
                {"nom_produit", valueOf(d.nomProduit)},
                {"quantite", valueOf(d.quantite)},
                {"prix_unitaire", valueOf(d.prixUnitaire)},
                {"total_ligne", valueOf(d.totalLigne)}};
}

// What a pending confirmation or settlement carries to the push.
constexpr std::string_view kDeliveryPendingColumns[] = {
    "pending_confirm_payment_method", "pending_confirm_amount_paid", "pending_confirm_payment_status",
    "pending_confirm_remise_type",    "pending_confirm_remise_value", "pending_settle_amount",
    "pending_settle_method",
};
} // namespace

// Only the two header tables are declared with a pending action; the line tables are NotPushed, so
// the pending state of a document lives on its header.
OrdersStore::OrdersStore(DatabaseService& service)
    : _service(service), _commandes(service, "commandes", SyncKind::PendingAction),
      _commandeDetails(service, "commande_details", SyncKind::NotPushed),
      _deliveries(service, "deliveries", SyncKind::PendingAction),
      _deliveryItems(service, "delivery_items", SyncKind::NotPushed) {}

OrdersStore::OrdersStore() : OrdersStore(DatabaseService::instance()) {}

// --- Orders

std::vector<Commande> OrdersStore::getAllCommandes(int64_t companyId) const {
    return _commandes.listAs<Commande>(companyId, {.orderBy = "date_commande DESC", .excludePendingDelete = false});
}

// Dates are compared as text. With `untilDay` 2024-03-05 the upper bound is "2024-03-05~":
// "2024-03-05T23:59:59" sorts below it because 'T' comes before '~' in ASCII, and "2024-03-06"
// sorts above it because '6' follows '5'. The last day is therefore included whole, whatever time
// follows the date.
std::vector<Commande> OrdersStore::getCommandesOfDays(int64_t companyId, const QString& fromDay,
                                                     const QString& untilDay) const {
    // "yyyy-MM-dd" sorts before any longer text of that day; the day after bounds it.
    return _commandes.listAs<Commande>(companyId, {.where = "date_commande >= ? AND date_commande < ?",
                                                   .values = {fromDay.toStdString(), (untilDay + QLatin1Char('~')).toStdString()},
                                                   .orderBy = "date_commande DESC",
                                                   .excludePendingDelete = false});
}

std::optional<Commande> OrdersStore::getCommandeById(int64_t id, int64_t companyId) const {
    return recordOf<Commande>(_commandes.findById(id, companyId));
}

std::vector<CommandeDetail> OrdersStore::getCommandeDetails(int64_t commandeId) const {
    return recordsOf<CommandeDetail>(sqlite::query(_service.database(), kCommandeDetailsSql, {commandeId}));
}

// An order without lines gets no entry in the map, so look ids up with find rather than expecting
// each one asked for to be there.
std::unordered_map<int64_t, std::vector<CommandeDetail>>
OrdersStore::getCommandeDetailsOf(const std::vector<int64_t>& ids) const {
    std::unordered_map<int64_t, std::vector<CommandeDetail>> out;
    // No ids means no lines, so the database is not touched.
    if (ids.empty()) return out;
    const std::string list = Json(ids).dump();
    SQLite::Statement stmt(_service.database(), kCommandeDetailsOfSql);
    // The list is already text such as [3,7]; wrapping it in Json makes it one string value, which
    // json_each then parses.
    sqlite::bindAll(stmt, {Json(list)});
    while (stmt.executeStep()) {
        CommandeDetail line = CommandeDetail::fromMap(sqlite::currentRow(stmt));
        // The key is read before the line is given away: std::move is only a cast, and the move
        // happens inside push_back. The 0 is a mere fallback, since a null `commande_id` cannot
        // match the IN list.
        out[line.commandeId.value_or(0)].push_back(std::move(line));
    }
    return out;
}

int64_t OrdersStore::insertCommande(const Commande& commande) const { return _commandes.insert(commande.toMap()); }

int OrdersStore::updateCommande(const Commande& commande) const {
    // Zero rows changed is also what updateCommandeWithDetails takes as the sign to leave the
    // lines alone.
    if (!commande.id) return 0;
    return _commandes.updateById(*commande.id, commande.toMap(), commande.companyId);
}

// Each line's `commande_id` is stored as it stands; the methods below that save whole orders set
// it before coming here.
void OrdersStore::insertCommandeDetails(const std::vector<CommandeDetail>& lines) const {
    _service.runInTransaction([&] {
        for (const CommandeDetail& line : lines) _commandeDetails.insert(detailRow(line));
    });
}

void OrdersStore::deleteCommandeDetails(int64_t commandeId) const {
    _commandeDetails.deleteWhere("commande_id = ?", {commandeId});
}

// The lines are taken by value so that the order id can be set on this copy without touching the
// caller's.
void OrdersStore::replaceCommandeDetails(int64_t commandeId, std::vector<CommandeDetail> lines) const {
    for (CommandeDetail& line : lines) line.commandeId = commandeId;
    _service.runInTransaction([&] {
        // The delete has to come first: lines read from the table and passed back still carry
        // their ids, and would meet their own old rows if they were inserted before these were
        // gone.
        deleteCommandeDetails(commandeId);
        insertCommandeDetails(lines);
    });
}

int64_t OrdersStore::insertCommandeWithDetails(const Commande& commande, std::vector<CommandeDetail> lines) const {
    return _service.runInTransaction([&] {
        // The lines can be tied to the order only now, since its id comes from this insert.
        const int64_t id = insertCommande(commande);
        for (CommandeDetail& line : lines) line.commandeId = id;
        insertCommandeDetails(lines);
        return id;
    });
}

int OrdersStore::updateCommandeWithDetails(const Commande& commande, std::vector<CommandeDetail> lines) const {
    return _service.runInTransaction([&] {
        const int changed = updateCommande(commande);
        // A count above zero also proves that `commande.id` is set, because updateCommande returns
        // 0 without it; the dereference relies on that.
        if (changed > 0) replaceCommandeDetails(*commande.id, std::move(lines));
        return changed;
    });
}

std::vector<Commande> OrdersStore::getUnsyncedCommandes(int64_t companyId) const {
    return recordsOf<Commande>(_commandes.unsynced(companyId));
}

void OrdersStore::markCommandeSynced(int64_t id, const QString& serverId,
                                     const std::optional<QString>& numeroCommande) const {
    Json set = Json::object();
    // Without a number the key is left out rather than set to null, so the update does not name
    // the column.
    if (numeroCommande) set["numero_commande"] = *numeroCommande;
    _commandes.markSynced(id, {.serverId = serverId, .set = std::move(set)});
}

// Drops the settlement whatever amount it holds now. After an accepted settlement use
// clearCommandeSettlementSent, which compares with what was sent.
void OrdersStore::clearCommandePendingAction(int64_t id) const {
    _commandes.clearPendingAction(id, {"pending_settle_amount", "pending_settle_method"});
}

// `sent` must be the amount the push carried, not one read again from the row, which may have
// grown since.
void OrdersStore::clearCommandeSettlementSent(int64_t id, double sent) const {
    _commandes.clearSentAmount(id, "pending_settle_amount", sent, {"pending_settle_method"});
}

// --- Deliveries

std::vector<Delivery> OrdersStore::getAllDeliveries(int64_t companyId, bool excludePendingDelete) const {
    return _deliveries.listAs<Delivery>(companyId,
                                        {.orderBy = "date_livraison DESC", .excludePendingDelete = excludePendingDelete});
}

// Uses the same '~' upper bound as getCommandesOfDays, but leaves out rows waiting for deletion,
// which the order version returns.
std::vector<Delivery> OrdersStore::getDeliveriesOfDays(int64_t companyId, const QString& fromDay,
                                                       const QString& untilDay) const {
    return _deliveries.listAs<Delivery>(companyId, {.where = "date_livraison >= ? AND date_livraison < ?",
                                                    .values = {fromDay.toStdString(), (untilDay + QLatin1Char('~')).toStdString()},
                                                    .orderBy = "date_livraison DESC",
                                                    .excludePendingDelete = true});
}

// Rows are chosen by confirmation day but sorted by delivery date: one dated 3 March and confirmed
// on 5 March belongs to the 5th, yet sorts by the 3rd.
std::vector<Delivery> OrdersStore::getConfirmedDeliveriesOfDays(int64_t companyId, const DateTime& firstDay,
                                                                const DateTime& lastDay) const {
    return _deliveries.listAs<Delivery>(
        companyId, DayBounds(firstDay, lastDay)
                       .narrow({.where = "statut = 'confirmed'", .orderBy = "date_livraison DESC", .excludePendingDelete = true},
                               "date_confirmation"));
}

// Works as getCommandeDetailsOf does: one query for all the ids, and no entry for a delivery
// without lines.
std::unordered_map<int64_t, std::vector<DeliveryItem>>
OrdersStore::getDeliveryItemsOf(const std::vector<int64_t>& ids) const {
    std::unordered_map<int64_t, std::vector<DeliveryItem>> out;
    if (ids.empty()) return out;
    const std::string list = Json(ids).dump();
    SQLite::Statement stmt(_service.database(), kDeliveryItemsOfSql);
    sqlite::bindAll(stmt, {Json(list)});
    while (stmt.executeStep()) {
        DeliveryItem line = DeliveryItem::fromMap(sqlite::currentRow(stmt));
        out[line.deliveryId.value_or(0)].push_back(std::move(line));
    }
    return out;
}

std::optional<Delivery> OrdersStore::getDeliveryById(int64_t id, int64_t companyId) const {
    return recordOf<Delivery>(_deliveries.findById(id, companyId));
}

std::vector<DeliveryItem> OrdersStore::getDeliveryItems(int64_t deliveryId) const {
    return recordsOf<DeliveryItem>(sqlite::query(_service.database(), kDeliveryItemsSql, {deliveryId}));
}

int64_t OrdersStore::insertDelivery(const Delivery& delivery) const { return _deliveries.insert(delivery.toMap()); }

int OrdersStore::updateDelivery(const Delivery& delivery) const {
    // As for orders, a record without an id changes nothing, and updateDeliveryWithItems then
    // keeps the old lines.
    if (!delivery.id) return 0;
    return _deliveries.updateById(*delivery.id, delivery.toMap(), delivery.companyId);
}

int64_t OrdersStore::insertDeliveryItem(const DeliveryItem& item) const { return _deliveryItems.insert(item.toMap()); }

void OrdersStore::deleteDeliveryItems(int64_t deliveryId) const {
    _deliveryItems.deleteWhere("delivery_id = ?", {deliveryId});
}

// Delete and inserts share one transaction, so a failing insert brings the old lines back. An
// empty list simply leaves the delivery without lines.
void OrdersStore::replaceDeliveryItems(int64_t deliveryId, std::vector<DeliveryItem> items) const {
    _service.runInTransaction([&] {
        deleteDeliveryItems(deliveryId);
        for (DeliveryItem& item : items) {
            item.deliveryId = deliveryId;
            insertDeliveryItem(item);
        }
    });
}

int64_t OrdersStore::insertDeliveryWithItems(const Delivery& delivery, std::vector<DeliveryItem> items) const {
    return _service.runInTransaction([&] {
        const int64_t id = insertDelivery(delivery);
        for (DeliveryItem& item : items) {
            item.deliveryId = id;
            insertDeliveryItem(item);
        }
        return id;
    });
}

int OrdersStore::updateDeliveryWithItems(const Delivery& delivery, std::vector<DeliveryItem> items) const {
    return _service.runInTransaction([&] {
        const int changed = updateDelivery(delivery);
        // As for orders, a positive count means the id is set.
        if (changed > 0) replaceDeliveryItems(*delivery.id, std::move(items));
        return changed;
    });
}

std::vector<Delivery> OrdersStore::getUnsyncedDeliveries(int64_t companyId) const {
    return recordsOf<Delivery>(_deliveries.unsynced(companyId));
}

void OrdersStore::markDeliverySynced(int64_t id, const QString& serverId,
                                     const std::optional<QString>& numeroLivraison) const {
    Json set = Json::object();
    if (numeroLivraison) set["numero_livraison"] = *numeroLivraison;
    _deliveries.markSynced(id, {.serverId = serverId, .set = std::move(set)});
}

void OrdersStore::clearDeliveryPendingAction(int64_t id) const {
    // The column list is shared with clearDeliveryConfirmationSent, so a new pending column added
    // to it is covered in both places.
    _deliveries.clearPendingAction(id, {std::begin(kDeliveryPendingColumns), std::end(kDeliveryPendingColumns)});
}

void OrdersStore::clearDeliverySettlementSent(int64_t id, double sent) const {
    _deliveries.clearSentAmount(id, "pending_settle_amount", sent, {"pending_settle_method"});
}

// Example: a confirmation went out with 50 and the row now holds 80. The extra 30 becomes a
// pending `settle_debt` of 30 and the confirmation columns are emptied. Had the row still held 50,
// all pending values would be cleared.
void OrdersStore::clearDeliveryConfirmationSent(int64_t id, double sent) const {
    _service.runInTransaction([&] {
        // Read inside the transaction, so that the decision and the write that follows rest on the
        // same state of the row.
        const std::optional<Json> now = _deliveries.findById(id);
        // A missing, null or non-numeric column counts as 0. It dereferences `now`, so it may be
        // called only once the row is known to exist.
        const auto number = [&](const char* key) {
            const auto it = now->find(key);
            return it != now->end() && it->is_number() ? it->get<double>() : 0.0;
        };
        const double grown = now ? number("pending_confirm_amount_paid") - sent : 0;
        // A difference of 0.005 or less counts as no growth, and so does a row amount below
        // `sent`; both go on to the full clear.
        if (now && (*now)["pending_action"] == "confirm_payment" && grown > 0.005) {
            // Joined to the confirmation while it was on its way: it goes next as a settlement.
            const Json method = (*now)["pending_confirm_payment_method"];
            // Rounding to six decimals removes the residue of the subtraction: 0.3 - 0.1 gives
            // 0.19999999999999998, stored as 0.2. A confirmation without a payment method is
            // settled as cash.
            Json set{{"pending_action", "settle_debt"},
                     {"pending_settle_amount", std::round(grown * 1e6) / 1e6},
                     {"pending_settle_method", method.is_string() ? method : Json("cash")}};
            // The shared list also names the two settlement columns just filled in, so only names
            // starting with `pending_confirm_` are set to null.
            for (std::string_view column : kDeliveryPendingColumns)
                if (column.rfind("pending_confirm_", 0) == 0) set[std::string(column)] = nullptr;
            _deliveries.updateById(id, set);
            return;
        }
        _deliveries.clearPendingAction(id, {std::begin(kDeliveryPendingColumns), std::end(kDeliveryPendingColumns)});
    });
    // Reached on both paths, because the early return leaves only the lambda; if the transaction
    // throws, this is skipped.
    _service.pushedRows().forget("deliveries", id);
}

// The count returned is that of the delivery row alone; the lines removed with it are not counted.
int OrdersStore::deleteDeliveryLocal(int64_t id) const {
    return _service.runInTransaction([&] {
        deleteDeliveryItems(id);
        return _deliveries.deleteById(id);
    });
}

} // namespace kesoru
