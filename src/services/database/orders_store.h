#pragma once

#include "models/commande.h"
#include "models/delivery.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru {

class DatabaseService;

// Customer orders (`commandes`, lines `commande_details`) and deliveries (`deliveries`, lines
// `delivery_items`). Nothing here moves stock: the screens do that through the catalogue store.
// Lines are always replaced whole, never merged.
class OrdersStore {
public:
    explicit OrdersStore(DatabaseService& service);
    OrdersStore();

    // --- Orders
    // Newest first; cancelled orders and every pending action included.
    std::vector<Commande> getAllCommandes(int64_t companyId) const;
    // Newest first, the orders whose `date_commande` text lies from the day `fromDay` to the day
    // `untilDay` included (both yyyy-MM-dd): a coarse cut by text that the caller refines.
    std::vector<Commande> getCommandesOfDays(int64_t companyId, const QString& fromDay, const QString& untilDay) const;
    std::optional<Commande> getCommandeById(int64_t id, int64_t companyId) const;
    // A line's stored name, else the product's current name (none once the product is gone).
    std::vector<CommandeDetail> getCommandeDetails(int64_t commandeId) const;
    // The lines of several orders in one read, by order id, each order's in row order.
    std::unordered_map<int64_t, std::vector<CommandeDetail>> getCommandeDetailsOf(const std::vector<int64_t>& ids) const;
    int64_t insertCommande(const Commande& commande) const;
    // The whole row, synchronisation columns included, scoped by the record's own company.
    int updateCommande(const Commande& commande) const;
    // All the lines or none; a line without an id gets a new one.
    void insertCommandeDetails(const std::vector<CommandeDetail>& lines) const;
    void deleteCommandeDetails(int64_t commandeId) const;
    // Old lines out, new lines in (their `commande_id` set), in one transaction: a failure keeps
    // the old lines.
    void replaceCommandeDetails(int64_t commandeId, std::vector<CommandeDetail> lines) const;
    // Header and lines in one transaction; the new local id.
    int64_t insertCommandeWithDetails(const Commande& commande, std::vector<CommandeDetail> lines) const;
    // Header update and line replacement in one transaction. When no row of the record's company
    // is updated the lines are left alone; the rows changed.
    int updateCommandeWithDetails(const Commande& commande, std::vector<CommandeDetail> lines) const;

    std::vector<Commande> getUnsyncedCommandes(int64_t companyId) const;
    // The local number stays unless the server sends one.
    void markCommandeSynced(int64_t id, const QString& serverId, const std::optional<QString>& numeroCommande = {}) const;
    void clearCommandePendingAction(int64_t id) const;
    // An accepted settlement of `sent`: a settlement recorded meanwhile stays queued.
    void clearCommandeSettlementSent(int64_t id, double sent) const;

    // --- Deliveries
    // Newest first; a delivery waiting for the server to delete it is hidden unless asked for.
    std::vector<Delivery> getAllDeliveries(int64_t companyId, bool excludePendingDelete = true) const;
    // Newest first, the deliveries not waiting for deletion whose `date_livraison` text lies from
    // the day `fromDay` to the day `untilDay` included: a coarse cut by text that the caller refines.
    std::vector<Delivery> getDeliveriesOfDays(int64_t companyId, const QString& fromDay, const QString& untilDay) const;
    // The confirmed deliveries not waiting for deletion whose `date_confirmation` text lies from the
    // day of `firstDay` to the day of `lastDay` included: a coarse cut by text that the caller refines.
    std::vector<Delivery> getConfirmedDeliveriesOfDays(int64_t companyId, const DateTime& firstDay,
                                                       const DateTime& lastDay) const;
    std::optional<Delivery> getDeliveryById(int64_t id, int64_t companyId) const;
    // A line's stored name, else the product's current name.
    std::vector<DeliveryItem> getDeliveryItems(int64_t deliveryId) const;
    // The lines of several deliveries in one read, by delivery id, each delivery's in row order.
    std::unordered_map<int64_t, std::vector<DeliveryItem>> getDeliveryItemsOf(const std::vector<int64_t>& ids) const;
    int64_t insertDelivery(const Delivery& delivery) const;
    int updateDelivery(const Delivery& delivery) const;
    int64_t insertDeliveryItem(const DeliveryItem& item) const;
    void deleteDeliveryItems(int64_t deliveryId) const;
    void replaceDeliveryItems(int64_t deliveryId, std::vector<DeliveryItem> items) const;
    int64_t insertDeliveryWithItems(const Delivery& delivery, std::vector<DeliveryItem> items) const;
    int updateDeliveryWithItems(const Delivery& delivery, std::vector<DeliveryItem> items) const;

    std::vector<Delivery> getUnsyncedDeliveries(int64_t companyId) const;
    // The pending confirmation and settlement values stay: only clearDeliveryPendingAction drops them.
    void markDeliverySynced(int64_t id, const QString& serverId, const std::optional<QString>& numeroLivraison = {}) const;
    void clearDeliveryPendingAction(int64_t id) const;
    // An accepted settlement of `sent`: a settlement recorded meanwhile stays queued.
    void clearDeliverySettlementSent(int64_t id, double sent) const;
    // An accepted confirmation of `sent`: a payment joined to it meanwhile stays as a settlement.
    void clearDeliveryConfirmationSent(int64_t id, double sent) const;
    // The row and its lines, in one transaction; the number of deliveries deleted.
    int deleteDeliveryLocal(int64_t id) const;

private:
    DatabaseService& _service;
    FamilyStore _commandes;
    FamilyStore _commandeDetails;
    FamilyStore _deliveries;
    FamilyStore _deliveryItems;
};

} // namespace kesoru
