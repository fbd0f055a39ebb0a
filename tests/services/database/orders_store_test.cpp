/*
 * Runs OrdersStore against the database of the StoreTest fixture, first for orders with their
 * lines, then for deliveries with their items. Small builders make records in memory; a test
 * adjusts the fields it cares about, inserts the record through the store and reads it back
 * through the store or by plain SQL. To check that a failed write leaves no trace, a test has the
 * fixture install a trigger that rejects one chosen line, and drops that trigger before its later
 * writes. The sync tests follow the pending action from insert until it is marked synced or
 * cleared.
 */
#include "services/database/orders_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// The pending action "create" makes the order count as unsynced from the start. The id, notes and
// settle fields are left unset, so a test that needs them sets them before the insert.
Commande commande(const char* numero, int64_t companyId = 1) {
    Commande c;
    c.numeroCommande = QString::fromUtf8(numero);
    c.dateCommande = DateTime::local(2025, 3, 7, 9);
    // Copied now, so a test that later moves dateCommande leaves createdAt on 7 March.
    c.createdAt = c.dateCommande;
    c.statutLivraison = QStringLiteral("en_attente");
    c.typeReglement = QStringLiteral("comptant");
    c.devise = QStringLiteral("CDF");
    c.statut = QStringLiteral("active");
    c.totalTtc = 5000;
    c.createdBy = 4;
    c.companyId = companyId;
    c.pendingAction = QStringLiteral("create");
    return c;
}

// commandeId is left unset: the calls that write a header with its lines, and
// replaceCommandeDetails, fill it in. Before insertCommandeDetails the test must set it itself.
CommandeDetail detail(std::optional<int64_t> produitId, std::optional<QString> nom, double quantite) {
    CommandeDetail d;
    d.produitId = produitId;
    d.nomProduit = std::move(nom);
    d.quantite = quantite;
    d.prixUnitaire = 1000;
    // Derived from the fixed price so that tests can check it: a quantity of 3 gives 3000.
    d.totalLigne = 1000 * quantite;
    return d;
}

// The date is a parameter because the delivery list is ordered by it; it serves for createdAt as
// well.
Delivery delivery(const char* numero, DateTime at, int64_t companyId = 1) {
    Delivery d;
    d.numeroLivraison = QString::fromUtf8(numero);
    d.dateLivraison = at;
    d.createdAt = at;
    d.statut = QStringLiteral("pending");
    d.paymentCurrency = QStringLiteral("CDF");
    d.remiseType = QStringLiteral("percentage");
    d.paymentStatus = QStringLiteral("pending");
    d.createdBy = 4;
    d.companyId = companyId;
    d.pendingAction = QStringLiteral("create");
    return d;
}

// As with detail(), the link to the parent is left for the store to fill in, here deliveryId. A
// quantity of 4 gives a total of 2000.
DeliveryItem item(std::optional<int64_t> productId, std::optional<QString> name, double quantity) {
    DeliveryItem i;
    i.productId = productId;
    i.productName = std::move(name);
    i.quantity = quantity;
    i.unitPriceFc = 500;
    i.totalPriceFc = 500 * quantity;
    i.currencyCode = QStringLiteral("CDF");
    i.itemType = QStringLiteral("product");
    return i;
}

// Adds direct SQL changes to the products table, made behind the store's back, and readers that
// reduce lines to their names so that a single comparison covers count, order and content.
class OrdersStoreTest : public StoreTest {
protected:
    // Touches the products row alone, so a new name that shows up in an order or delivery line was
    // looked up at read time.
    void renameProduct(int64_t id, const char* name) {
        sqlite::exec(db(), "UPDATE products SET name = ? WHERE id = ?", {name, id});
    }
    // Lines that refer to the product stay behind with an id that no longer matches anything.
    void deleteProduct(int64_t id) { sqlite::exec(db(), "DELETE FROM products WHERE id = ?", {id}); }

    // Keeps the order in which the store returns the lines. A missing name stays nullopt, which
    // compares as different from an empty string.
    std::vector<std::optional<QString>> detailNames(int64_t commandeId) {
        std::vector<std::optional<QString>> out;
        for (const CommandeDetail& d : store.getCommandeDetails(commandeId)) out.push_back(d.nomProduit);
        return out;
    }
    std::vector<std::optional<QString>> itemNames(int64_t deliveryId) {
        std::vector<std::optional<QString>> out;
        for (const DeliveryItem& i : store.getDeliveryItems(deliveryId)) out.push_back(i.productName);
        return out;
    }

    // Built on the fixture's service, so it works on the same database as db(), and triggers
    // installed there also hit the store's writes.
    OrdersStore store{service};
};

using Names = std::vector<std::optional<QString>>;

// --- Orders

TEST_F(OrdersStoreTest, OrderRoundTripAndListIncludesEveryPendingAction) {
    Commande older = commande("CMDX202503060001");
    // One day before the other order of company 1, so the list has to put this one last.
    older.dateCommande = DateTime::local(2025, 3, 6, 9);
    older.pendingSettleAmount = 1500;
    older.pendingSettleMethod = QStringLiteral("cash");
    const int64_t a = store.insertCommande(older);
    Commande cancelled = commande("CMDX202503070001");
    // An order waiting to be cancelled must still be listed, whereas getAllDeliveries hides a
    // pending delete by default.
    cancelled.pendingAction = QStringLiteral("cancel");
    store.insertCommande(cancelled);
    // Belongs to company 2, so three rows are stored but two are expected below.
    store.insertCommande(commande("CMDX202503070002", 2));

    const auto all = store.getAllCommandes(1);
    // Stops the test here on a wrong size, since the next lines index into the vector.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].numeroCommande, QStringLiteral("CMDX202503070001"));
    EXPECT_EQ(all[1].numeroCommande, QStringLiteral("CMDX202503060001"));

    const Commande read = *store.getCommandeById(a, 1);
    EXPECT_EQ(read.dateCommande, older.dateCommande);
    EXPECT_EQ(read.pendingSettleAmount, 1500);
    EXPECT_EQ(read.pendingSettleMethod, QStringLiteral("cash"));
    // The id exists, but under company 1; asking with another company must give an empty result.
    EXPECT_FALSE(store.getCommandeById(a, 2));
}

TEST_F(OrdersStoreTest, UpdateIsScopedToTheRecordsOwnCompany) {
    const int64_t id = store.insertCommande(commande("CMDX202503070001"));
    // insertCommandeDetails takes no order id of its own, so the lambda builds a line and sets its
    // commandeId on the spot.
    store.insertCommandeDetails({[&] {
        CommandeDetail d = detail({}, QStringLiteral("Pain"), 2);
        d.commandeId = id;
        return d;
    }()});

    // Same id, different company: the update must match on both, so this copy finds no row to
    // change.
    Commande foreign = *store.getCommandeById(id, 1);
    foreign.companyId = 2;
    foreign.notes = QStringLiteral("modifiée ailleurs");
    EXPECT_EQ(store.updateCommande(foreign), 0);
    // With no header matched, the lines must be left alone too. If the store replaced them without
    // looking at the update's row count, "Pain" would turn into "Lait" here.
    EXPECT_EQ(store.updateCommandeWithDetails(foreign, {detail({}, QStringLiteral("Lait"), 1)}), 0);
    EXPECT_FALSE(store.getCommandeById(id, 1)->notes);
    EXPECT_EQ(detailNames(id), (Names{QStringLiteral("Pain")}));

    Commande own = *store.getCommandeById(id, 1);
    own.notes = QStringLiteral("livrer le matin");
    own.pendingAction = QStringLiteral("update");
    // The result counts headers, so it is 1 however many lines are exchanged.
    EXPECT_EQ(store.updateCommandeWithDetails(own, {detail({}, QStringLiteral("Lait"), 1)}), 1);
    EXPECT_EQ(store.getCommandeById(id, 1)->notes, QStringLiteral("livrer le matin"));
    EXPECT_EQ(detailNames(id), (Names{QStringLiteral("Lait")}));
}

TEST_F(OrdersStoreTest, FailedReplacementKeepsTheOldLines) {
    // Two lines, so that a rollback restoring just part of them, or restoring them in another
    // order, would show.
    const int64_t id = store.insertCommandeWithDetails(
        commande("CMDX202503070001"), {detail({}, QStringLiteral("Pain"), 1), detail({}, QStringLiteral("Lait"), 2)});
    ASSERT_EQ(detailNames(id), (Names{QStringLiteral("Pain"), QStringLiteral("Lait")}));

    // The second new line fails, after the old lines were deleted and the first new one written.
    failInsertInto("commande_details", "NEW.nom_produit = 'Sucre'");
    EXPECT_THROW(store.replaceCommandeDetails(id, {detail({}, QStringLiteral("Beurre"), 1),
                                                   detail({}, QStringLiteral("Sucre"), 1)}),
                 SQLite::Exception);
    // The delete of the old lines and the insert of "Beurre" must both be undone, which needs the
    // whole replacement to run in one transaction.
    EXPECT_EQ(detailNames(id), (Names{QStringLiteral("Pain"), QStringLiteral("Lait")}));

    // A header written with lines that fail is not written either.
    EXPECT_THROW(store.insertCommandeWithDetails(commande("CMDX202503070002"), {detail({}, QStringLiteral("Sucre"), 1)}),
                 SQLite::Exception);
    // Just the first order remains: the second header had to go in before its line, so it must be
    // rolled back with it.
    EXPECT_EQ(countOf("commandes"), 1);

    // The trigger is named fail_ plus the table. While it exists, the "Sucre" line below would
    // throw again.
    db().exec("DROP TRIGGER fail_commande_details");
    store.replaceCommandeDetails(id, {detail({}, QStringLiteral("Sucre"), 3)});
    const auto lines = store.getCommandeDetails(id);
    ASSERT_EQ(lines.size(), 1u);
    // detail() set no order id, so this one was filled in by the replacement.
    EXPECT_EQ(lines[0].commandeId, id);
    EXPECT_DOUBLE_EQ(lines[0].quantite, 3);
    // 3 units at the builder's price of 1000.
    EXPECT_DOUBLE_EQ(lines[0].totalLigne, 3000);
}

TEST_F(OrdersStoreTest, LineWithoutStoredNameReadsTheProductsCurrentName) {
    // Three cases are stored for orders and again for deliveries: a line with its own name, a line
    // without one whose product still exists, and a line without one whose product is deleted.
    const int64_t pain = addProductRow("Pain");
    const int64_t gone = addProductRow("Savon");
    const int64_t commandeId =
        store.insertCommandeWithDetails(commande("CMDX202503070001"), {detail(pain, QStringLiteral("Pain blanc"), 1),
                                                                      detail(pain, std::nullopt, 1),
                                                                      detail(gone, std::nullopt, 1)});
    const int64_t deliveryId = store.insertDeliveryWithItems(
        delivery("LIVX202503070001", DateTime::local(2025, 3, 7, 9)),
        {item(pain, QStringLiteral("Pain blanc"), 1), item(pain, std::nullopt, 1), item(gone, std::nullopt, 1)});
    // Done after the inserts on purpose: a store that copied the product's name at insert time
    // would still return "Pain".
    renameProduct(pain, "Pain complet");
    deleteProduct(gone);

    // A stored name wins over the renamed product, a missing one takes the current name, and a
    // deleted product gives nullopt while its line is still returned.
    const Names expected{QStringLiteral("Pain blanc"), QStringLiteral("Pain complet"), std::nullopt};
    EXPECT_EQ(detailNames(commandeId), expected);
    EXPECT_EQ(itemNames(deliveryId), expected);
}

TEST_F(OrdersStoreTest, OrderSyncMarksAndClears) {
    // Inserted twice, as keep and as cleared, with the same number; the ids alone tell the two
    // rows apart.
    Commande c = commande("CMDX202503070001");
    c.pendingAction = QStringLiteral("settle_debt");
    c.pendingSettleAmount = 2000;
    c.pendingSettleMethod = QStringLiteral("mobile_money");
    const int64_t keep = store.insertCommande(c);
    const int64_t renumber = store.insertCommande(commande("CMDX202503070002"));
    const int64_t cleared = store.insertCommande(c);
    Commande done = commande("CMDX202503070004");
    // Without a pending action there is nothing to send, so this order must stay out of the
    // unsynced list: four rows stored, three counted.
    done.pendingAction.reset();
    store.insertCommande(done);
    EXPECT_EQ(store.getUnsyncedCommandes(1).size(), 3u);

    // No server number is passed, so the local number must survive; the next call passes one,
    // which replaces it.
    store.markCommandeSynced(keep, QStringLiteral("71"));
    store.markCommandeSynced(renumber, QStringLiteral("72"), QStringLiteral("CMD-0072"));
    store.clearCommandePendingAction(cleared);

    const Commande k = *store.getCommandeById(keep, 1);
    EXPECT_EQ(k.numeroCommande, QStringLiteral("CMDX202503070001"));
    EXPECT_EQ(k.syncId, QStringLiteral("71"));
    EXPECT_EQ(k.isSynced, 1);
    EXPECT_FALSE(k.pendingAction);
    EXPECT_EQ(store.getCommandeById(renumber, 1)->numeroCommande, QStringLiteral("CMD-0072"));
    const Commande cl = *store.getCommandeById(cleared, 1);
    EXPECT_FALSE(cl.pendingAction);
    // Clearing drops the settle amount and method along with the action, so no half of the request
    // stays behind.
    EXPECT_FALSE(cl.pendingSettleAmount);
    EXPECT_FALSE(cl.pendingSettleMethod);
    EXPECT_TRUE(store.getUnsyncedCommandes(1).empty());
}

// --- Deliveries

TEST_F(OrdersStoreTest, PendingDeleteIsHiddenUnlessAskedFor) {
    store.insertDelivery(delivery("LIVX202503050001", DateTime::local(2025, 3, 5, 9)));
    Delivery doomed = delivery("LIVX202503060001", DateTime::local(2025, 3, 6, 9));
    // A delivery with a sync id that waits for its deletion to be sent, so its row still exists
    // locally.
    doomed.syncId = QStringLiteral("30");
    doomed.pendingAction = QStringLiteral("delete");
    store.insertDelivery(doomed);
    store.insertDelivery(delivery("LIVX202503070001", DateTime::local(2025, 3, 7, 9)));
    store.insertDelivery(delivery("LIVX202503070002", DateTime::local(2025, 3, 7, 9), 2));

    // Returns the numbers in list order. The flag decides whether deliveries with a pending delete
    // are left out.
    const auto numbers = [&](bool exclude) {
        std::vector<QString> out;
        for (const Delivery& d : store.getAllDeliveries(1, exclude)) out.push_back(d.numeroLivraison);
        return out;
    };
    EXPECT_EQ(numbers(true), (std::vector<QString>{QStringLiteral("LIVX202503070001"), QStringLiteral("LIVX202503050001")}));
    // Called without the flag, the list must leave out the pending delete, so the default equals
    // passing true.
    EXPECT_EQ(store.getAllDeliveries(1).size(), 2u);
    // The pending delete reappears in its place by date, between 7 and 5 March; company 2's
    // delivery stays out either way.
    EXPECT_EQ(numbers(false), (std::vector<QString>{QStringLiteral("LIVX202503070001"), QStringLiteral("LIVX202503060001"),
                                                    QStringLiteral("LIVX202503050001")}));
}

TEST_F(OrdersStoreTest, MarkSyncedKeepsLocalNumberAndPendingConfirmation) {
    Delivery d = delivery("LIVX202503070001", DateTime::local(2025, 3, 7, 9));
    d.pendingAction = QStringLiteral("confirm_payment");
    d.pendingConfirmPaymentMethod = QStringLiteral("cash");
    d.pendingConfirmAmountPaid = 4500;
    const int64_t keep = store.insertDelivery(d);
    const int64_t renumber = store.insertDelivery(delivery("LIVX202503070002", DateTime::local(2025, 3, 7, 9)));

    // Without a server number the local one has to stay; the second call shows the replacement.
    store.markDeliverySynced(keep, QStringLiteral("88"));
    store.markDeliverySynced(renumber, QStringLiteral("89"), QStringLiteral("LIV-0089"));

    const Delivery k = *store.getDeliveryById(keep, 1);
    EXPECT_TRUE(k.numeroLivraison.startsWith(QStringLiteral("LIVX")));
    EXPECT_EQ(k.syncId, QStringLiteral("88"));
    EXPECT_EQ(k.isSynced, 1);
    EXPECT_FALSE(k.pendingAction);
    // Marking synced clears the action but keeps the confirmation's method and amount, unlike
    // clearDeliveryPendingAction, which empties them.
    EXPECT_EQ(k.pendingConfirmPaymentMethod, QStringLiteral("cash"));
    EXPECT_EQ(k.pendingConfirmAmountPaid, 4500);
    EXPECT_EQ(store.getDeliveryById(renumber, 1)->numeroLivraison, QStringLiteral("LIV-0089"));
    EXPECT_TRUE(store.getUnsyncedDeliveries(1).empty());
}

TEST_F(OrdersStoreTest, ClearPendingActionClearsEveryPendingColumn) {
    // Every pending column is filled first, because a column that was null from the start would
    // prove nothing.
    Delivery d = delivery("LIVX202503070001", DateTime::local(2025, 3, 7, 9));
    d.pendingAction = QStringLiteral("confirm_payment");
    d.pendingConfirmPaymentMethod = QStringLiteral("cash");
    d.pendingConfirmAmountPaid = 4500;
    d.pendingConfirmPaymentStatus = QStringLiteral("paid");
    d.pendingConfirmRemiseType = QStringLiteral("fixed");
    d.pendingConfirmRemiseValue = 500;
    d.pendingSettleAmount = 1000;
    d.pendingSettleMethod = QStringLiteral("cash");
    const int64_t id = store.insertDelivery(d);

    store.clearDeliveryPendingAction(id);
    // Reads the raw row so that each column is checked for SQL NULL itself, whatever the store's
    // mapping makes of it.
    const Json row = one("SELECT * FROM deliveries WHERE id = ?", {id});
    for (const char* column :
         {"pending_action", "pending_confirm_payment_method", "pending_confirm_amount_paid",
          "pending_confirm_payment_status", "pending_confirm_remise_type", "pending_confirm_remise_value",
          "pending_settle_amount", "pending_settle_method"})
        EXPECT_TRUE(row.at(column).is_null()) << column;
    // Clearing must leave the delivery's own data alone.
    EXPECT_EQ(row.at("numero_livraison"), "LIVX202503070001");
}

TEST_F(OrdersStoreTest, DeliveryLinesAreReplacedWholeAndDeletedWithTheDelivery) {
    const int64_t id = store.insertDeliveryWithItems(delivery("LIVX202503070001", DateTime::local(2025, 3, 7, 9)),
                                                     {item({}, QStringLiteral("Riz"), 2), item({}, QStringLiteral("Huile"), 1)});
    // A second delivery, to show that deleting the first does not take its neighbour's items.
    const int64_t other = store.insertDeliveryWithItems(delivery("LIVX202503070002", DateTime::local(2025, 3, 7, 9)),
                                                        {item({}, QStringLiteral("Sel"), 1)});

    failInsertInto("delivery_items", "NEW.product_name = 'Sucre'");
    EXPECT_THROW(store.replaceDeliveryItems(id, {item({}, QStringLiteral("Farine"), 1), item({}, QStringLiteral("Sucre"), 1)}),
                 SQLite::Exception);
    // "Farine" had already been written when "Sucre" failed; both that insert and the delete
    // before it must be undone.
    EXPECT_EQ(itemNames(id), (Names{QStringLiteral("Riz"), QStringLiteral("Huile")}));
    db().exec("DROP TRIGGER fail_delivery_items");

    // Read back rather than built anew, so it carries the id and company that the update matches
    // on.
    Delivery edited = *store.getDeliveryById(id, 1);
    edited.pendingAction = QStringLiteral("update");
    EXPECT_EQ(store.updateDeliveryWithItems(edited, {item({}, QStringLiteral("Farine"), 4)}), 1);
    const auto items = store.getDeliveryItems(id);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].deliveryId, id);
    EXPECT_DOUBLE_EQ(items[0].quantity, 4);

    // Counts the delivery alone: the result is 1 although an item goes with it.
    EXPECT_EQ(store.deleteDeliveryLocal(id), 1);
    EXPECT_FALSE(store.getDeliveryById(id, 1));
    EXPECT_TRUE(store.getDeliveryItems(id).empty());
    EXPECT_EQ(itemNames(other), (Names{QStringLiteral("Sel")}));
    // Deleting an id that is already gone reports 0 and does not throw.
    EXPECT_EQ(store.deleteDeliveryLocal(id), 0);
}

} // namespace
