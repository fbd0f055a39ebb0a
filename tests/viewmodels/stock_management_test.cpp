/*
 * Runs the stock movement functions against a test database, then checks both the movement row and
 * the product they leave behind. An entry or exit goes through the same path: a form takes a copy
 * of a stored product, verifierEntree or verifierSortie checks the typed text, and
 * enregistrerEntree or enregistrerSortie saves it. Because the form's copy can be older than the
 * store, some tests change the product between the two steps to show which values a save takes
 * from where. The last three tests need no database and feed literal records to the report,
 * history and access helpers.
 */
#include "viewmodels/stock_management.h"

#include "services/database/catalogue_store.h"
#include "support/fixed_clock.h"
#include "services/database/store_fixture.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Products are inserted and read back under company 1, the same company id the save calls receive.
// A helper that used another company would make the saves look for products that are not theirs.
class StockMovementTest : public StoreTest {
protected:
    // A sync id also sets the synced flag, so a product given "55" starts at isSynced 1 and one
    // without starts at 0. The creation and update times are fixed in January, which lets a test
    // prove that a March movement did not touch updatedAt.
    int64_t addProduct(const QString& name, double stock, double purchase, double selling,
                       std::optional<QString> syncId = std::nullopt, const QString& nature = QStringLiteral("product")) {
        Product p;
        p.name = name;
        p.stock = stock;
        p.purchasePrice = purchase;
        p.sellingPrice = p.price = selling;
        p.companyId = 1;
        p.nature = nature;
        p.createdAt = p.updatedAt = DateTime::local(2025, 1, 2, 8, 0, 0);
        p.syncId = syncId;
        p.isSynced = syncId ? 1 : 0;
        return CatalogueStore(service).insertProduct(p);
    }
    // Reads the store anew on each call, so it serves both as the copy a form holds and as the
    // state after a save. The result is dereferenced unchecked: the id must exist in company 1.
    Product product(int64_t id) { return *CatalogueStore(service).getProduct(id, 1); }
    // Id 7 is the value later expected in created_by.
    User admin() {
        User u;
        u.id = 7;
        u.accessLevel = QStringLiteral("company_admin");
        return u;
    }
};

struct SortieCase {
    const char* name;
    const char* motif;
    const char* method;
    // Kept as typed text, because reading the decimal comma is part of what is tested.
    const char* quantite;
    double purchase;
    double selling;
    const char* type;
    // Cost of the goods leaving: quantity times purchase price, whatever the motive.
    double total;
    // No value means the column must be null, which is different from a revenue of 0.
    std::optional<double> revenue;
    double marge;
    std::optional<double> rowSelling;
};

TEST_F(StockMovementTest, ExitRowsAreValuedAtTheStoredProductsPrices) {
    // The loss takes 4 at a cost of 2.5, so total 10 and margin -10. The sale takes 3 at cost 2
    // and price 5: total 6, revenue 15, margin 15 - 6 = 9. The damage takes 2.5 at cost 2: total
    // 5, margin -5. The sale is the one case with revenue and a selling price on its row; the
    // others leave both null although the product has a price.
    const SortieCase cases[] = {
        {"perte", "perte", "fifo", "4", 2.5, 7, "loss", 10, std::nullopt, -10, std::nullopt},
        {"vente", "vente", "fifo", "3", 2, 5, "out", 6, 15, 9, 5},
        {"avarie lifo", "avarie", "lifo", "2,5", 2, 5, "damage", 5, std::nullopt, -5, std::nullopt},
    };
    for (const SortieCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new product per case keeps the starting stock at 20, so one case's exit cannot shift
        // the next one's result.
        const int64_t id = addProduct(QStringLiteral("P"), 20, c.purchase, c.selling);
        SortieFormulaire form;
        form.product = product(id);
        form.quantite = QString::fromLatin1(c.quantite);
        form.motif = QString::fromLatin1(c.motif);
        form.method = QString::fromLatin1(c.method);
        form.destination = QStringLiteral("  Dépôt  ");
        const MouvementEnregistre done = stock::enregistrerSortie(form, admin(), 1, DateTime::local(2025, 3, 7, 10, 0, 0), service);
        // The row is read back from the table by its id, so the checks cover what was stored and
        // not just what the call returned.
        const Json row = one("SELECT * FROM stock_movements WHERE id = ?", {done.row["id"]});
        EXPECT_EQ(row["movement_type"], c.type);
        EXPECT_EQ(row["reason"], c.motif);
        EXPECT_EQ(row["method"], c.method);
        EXPECT_DOUBLE_EQ(row["total_price"].get<double>(), c.total);
        EXPECT_DOUBLE_EQ(row["marge"].get<double>(), c.marge);
        EXPECT_EQ(row["total_revenue"].is_null(), !c.revenue);
        if (c.revenue) EXPECT_DOUBLE_EQ(row["total_revenue"].get<double>(), *c.revenue);
        EXPECT_EQ(row["selling_price"].is_null(), !c.rowSelling);
        // The surrounding spaces typed in the form are gone, while the accented letters survive
        // the round trip.
        EXPECT_EQ(row["destination"], "Dépôt");
        // The form never set a reference, and that is stored as null, not as empty text.
        EXPECT_TRUE(row["reference"].is_null());
        EXPECT_EQ(row["is_synced"], 0);
        EXPECT_EQ(row["created_by"], 7);
        EXPECT_EQ(row["created_at"], DateTime::local(2025, 3, 7, 10, 0, 0).toIsoString());
        // The same parser turns the typed text into the expected quantity: "2,5" gives 2.5, so
        // 17.5 must remain both in the store and in the returned newStock.
        const double q = stock::quantiteSaisie(QString::fromLatin1(c.quantite));
        EXPECT_DOUBLE_EQ(product(id).stock, 20 - q);
        EXPECT_DOUBLE_EQ(done.newStock, 20 - q);
    }
}

TEST_F(StockMovementTest, AnEntryWritesItsRowRaisesTheStockAndSetsOnlyTheSellingPrice) {
    struct Case {
        const char* name;
        const char* quantite;
        const char* vente;
        // What the movement row must hold; no value stands for null. The product's own price is
        // expected separately because the two can differ.
        std::optional<double> rowSelling;
        double productSelling;
    };
    // A typed price of 0 goes on the row but leaves the product at 4, whereas 5 changes both. In
    // the last case the same text "2,5" is valid as a quantity and unreadable as a price, so the
    // stock rises by 2.5 and the selling price is treated as not given.
    const Case cases[] = {
        {"no selling price", "10", "", std::nullopt, 4},
        {"selling price 5", "10", "5", 5, 5},
        {"selling price 0 is stored, product kept", "10", "0", 0, 4},
        {"a comma makes the price unreadable", "2,5", "2,5", std::nullopt, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting as a synced product makes it visible if an entry were to reset the flag.
        const int64_t id = addProduct(QStringLiteral("Farine"), 3, 2, 4, QStringLiteral("55"));
        EntreeFormulaire form;
        form.product = product(id);
        form.quantite = QString::fromLatin1(c.quantite);
        form.prixAchat = QStringLiteral("3");
        form.prixVente = QString::fromLatin1(c.vente);
        form.reference = QStringLiteral(" BL-9 ");
        form.expiry = QDate(2025, 6, 30);
        // Somebody renames the product after the screen read it: the entry must not undo that.
        sqlite::exec(db(), "UPDATE products SET name = 'Farine T55' WHERE id = ?", {id});
        // Saving without a user is allowed, and leaves created_by null.
        const MouvementEnregistre done = stock::enregistrerEntree(form, std::nullopt, 1, DateTime::local(2025, 3, 7, 10, 0, 0), service);
        const Json row = one("SELECT * FROM stock_movements WHERE id = ?", {done.row["id"]});
        const double q = stock::quantiteSaisie(form.quantite);
        EXPECT_EQ(row["movement_type"], "in");
        EXPECT_DOUBLE_EQ(row["quantity"].get<double>(), q);
        // The total uses the purchase price typed in the form, 3, and not the 2 stored on the
        // product: 10 gives 30, 2.5 gives 7.5.
        EXPECT_DOUBLE_EQ(row["total_price"].get<double>(), q * 3);
        EXPECT_EQ(row["selling_price"].is_null(), !c.rowSelling);
        if (c.rowSelling) EXPECT_DOUBLE_EQ(row["selling_price"].get<double>(), *c.rowSelling);
        EXPECT_EQ(row["reference"], "BL-9");
        EXPECT_EQ(row["expiry_date"], "2025-06-30");
        EXPECT_TRUE(row["created_by"].is_null());
        EXPECT_TRUE(row["method"].is_null());
        const Product after = product(id);
        EXPECT_DOUBLE_EQ(after.stock, 3 + q);
        EXPECT_DOUBLE_EQ(after.sellingPrice, c.productSelling);
        EXPECT_DOUBLE_EQ(after.purchasePrice, 2) << "an entry never changes the purchase price";
        EXPECT_EQ(after.name, QStringLiteral("Farine T55"));
        // Neither the update time nor the synced flag moves: the entry changes the product's stock
        // and perhaps its selling price, without marking the product as edited.
        EXPECT_EQ(after.updatedAt, DateTime::local(2025, 1, 2, 8, 0, 0));
        EXPECT_EQ(after.isSynced, 1);
        // The stock value follows the selling price after the entry: with price 5 and stock 3 +
        // 10, it is 65.
        EXPECT_DOUBLE_EQ(after.stockValue, after.sellingPrice * after.stock);
    }
}

TEST_F(StockMovementTest, FormChecksComeInOrder) {
    const int64_t id = addProduct(QStringLiteral("Riz"), 5, 1, 2);
    EntreeFormulaire e;
    // The form is still wholly empty here, yet the missing product is what gets reported, so that
    // check runs before the quantity and price.
    EXPECT_EQ(stock::verifierEntree(e), QStringLiteral("Sélectionnez un produit"));
    e.product = product(id);
    // Zero, unreadable text, a price with a comma and a negative price share one message,
    // whichever of the two fields is at fault.
    for (const auto& [q, p] : std::vector<std::pair<QString, QString>>{{"0", "3"}, {"abc", "3"}, {"2", "2,5"}, {"2", "-1"}}) {
        e.quantite = q;
        e.prixAchat = p;
        EXPECT_EQ(stock::verifierEntree(e), QStringLiteral("Quantité et prix d'achat doivent être > 0")) << q.toStdString();
    }
    e.quantite = QStringLiteral("2,5");
    // Spaces around the price are tolerated, though a comma in it is not.
    e.prixAchat = QStringLiteral(" 3 ");
    EXPECT_EQ(stock::verifierEntree(e), std::nullopt);

    SortieFormulaire s;
    EXPECT_EQ(stock::verifierSortie(s), QStringLiteral("Sélectionnez un produit"));
    s.product = product(id);
    s.quantite = QStringLiteral("x");
    EXPECT_EQ(stock::verifierSortie(s), QStringLiteral("Quantité invalide"));
    s.quantite = QStringLiteral("5");
    EXPECT_EQ(stock::verifierSortie(s), std::nullopt) << "the whole stock may go";
    s.quantite = QStringLiteral("5,5");
    EXPECT_EQ(stock::verifierSortie(s), QStringLiteral("Stock insuffisant. Disponible: 5"));
}

// The check on the screen is not enough: the save has to compare the quantity with the stock in
// the database at that moment. The form believes 5 are left and asks for 4, but the store holds 2.
TEST_F(StockMovementTest, AnExitAboveTheStoredStockWritesNothing) {
    const int64_t id = addProduct(QStringLiteral("Sucre"), 5, 1, 2);
    SortieFormulaire s;
    s.product = product(id);
    s.quantite = QStringLiteral("4");
    ASSERT_EQ(stock::verifierSortie(s), std::nullopt) << "the screen still holds 5";
    CatalogueStore(service).updateProductStock(id, 2); // a sale on another screen
    // Caught by hand and not with a throw macro because the message must be inspected: it has to
    // quote the stored 2, not the 5 on screen.
    try {
        stock::enregistrerSortie(s, admin(), 1, DateTime::local(2025, 3, 7, 10, 0, 0), service);
        FAIL() << "accepted";
    } catch (const StockInsuffisant& refused) {
        EXPECT_EQ(refused.message(), QStringLiteral("Stock insuffisant. Disponible: 2"));
    }
    EXPECT_EQ(countOf("stock_movements"), 0);
    EXPECT_DOUBLE_EQ(product(id).stock, 2);
}

// Binary doubles make 0.3 - 0.2 about 0.09999999999999998, so asking for the remaining 0.1 exceeds
// the stock by a rounding error. Check and save must both accept that tiny excess, and the save
// must then leave exactly zero.
TEST_F(StockMovementTest, WhatDecimalExitsLeaveCanBeTakenOutWhole) {
    const int64_t id = addProduct(QStringLiteral("Farine"), 0.3, 1, 2);
    SortieFormulaire s;
    s.product = product(id);
    s.quantite = QStringLiteral("0.2");
    stock::enregistrerSortie(s, admin(), 1, DateTime::local(2025, 3, 7, 10, 0, 0), service);
    ASSERT_LT(product(id).stock, 0.1) << "0.3 - 0.2 is read a hair below 0.1";
    s.product = product(id);
    s.quantite = QStringLiteral("0.1");
    EXPECT_EQ(stock::verifierSortie(s), std::nullopt);
    stock::enregistrerSortie(s, admin(), 1, DateTime::local(2025, 3, 7, 10, 5, 0), service);
    // Compared exactly, since a remainder of a few 1e-17 below zero would be a negative stock.
    EXPECT_EQ(product(id).stock, 0.0) << "nothing left, not a trace below zero";
    // The form still asks for 0.1, now against a stock of 0; that gap is far larger than a
    // rounding error and is refused.
    s.product = product(id);
    EXPECT_EQ(stock::verifierSortie(s), QStringLiteral("Stock insuffisant. Disponible: 0")) << "beyond the tolerance";
}

// The movement row and the stock change must be kept or dropped together, whichever is written
// first. A row without its stock change would make the history disagree with the product.
TEST_F(StockMovementTest, AFailingStockUpdateLeavesNoMovementRow) {
    const int64_t id = addProduct(QStringLiteral("Sel"), 5, 1, 2);
    // The trigger aborts an update of the stock column and nothing else, so inserting the movement
    // row can still succeed and has to be undone. Being temporary, it lives only on this
    // connection.
    db().exec("CREATE TEMP TRIGGER fail_stock BEFORE UPDATE OF stock ON main.products BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    EntreeFormulaire e;
    e.product = product(id);
    e.quantite = QStringLiteral("3");
    e.prixAchat = QStringLiteral("1");
    EXPECT_THROW(stock::enregistrerEntree(e, admin(), 1, DateTime::local(2025, 3, 7, 10, 0, 0), service), std::exception);
    SortieFormulaire s;
    s.product = product(id);
    s.quantite = QStringLiteral("1");
    EXPECT_THROW(stock::enregistrerSortie(s, admin(), 1, DateTime::local(2025, 3, 7, 10, 0, 0), service), std::exception);
    EXPECT_EQ(countOf("stock_movements"), 0);
    EXPECT_DOUBLE_EQ(product(id).stock, 5);
}

TEST_F(StockMovementTest, TheProductsAreThoseThatHoldStockInEveryBranch) {
    addProduct(QStringLiteral("Coupe"), 0, 0, 10, std::nullopt, QStringLiteral("service"));
    addProduct(QStringLiteral("Gants"), 4, 1, 2, std::nullopt, QStringLiteral("consommable"));
    // Inserted last but expected first, so the list does not follow insertion order.
    const int64_t other = addProduct(QStringLiteral("Beurre"), 4, 1, 2);
    // Moving the product to branch 9 must not hide it: the load is given a company and no branch.
    sqlite::exec(db(), "UPDATE products SET succursale_id = 9 WHERE id = ?", {other});
    std::vector<QString> names;
    for (const Product& p : stock::chargerProduits(1, service)) names.push_back(p.name);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Beurre"), QStringLiteral("Gants")}));
}

// A movement's product_id may hold a local id or a server id. The owner comes back as an index
// into the product vector, so products and owners have to be used together, in the same order.
TEST(StockOwners, ARowBelongsToTheLocalIdFirstThenToTheServerId) {
    std::vector<Product> products(3);
    products[0].id = 1;
    products[0].name = QStringLiteral("Un");
    products[0].syncId = QStringLiteral("2");
    products[1].id = 2;
    products[1].name = QStringLiteral("Deux");
    products[2].id = 3;
    products[2].name = QStringLiteral("Trois");
    products[2].syncId = QStringLiteral("40");
    const MovementOwners owners(products);
    EXPECT_EQ(owners.ownerOf({{"product_id", 2}}), 1u) << "local id 2 wins over server id \"2\"";
    // No product has local id 40, so the server id "40" decides, and the number and its text find
    // the same product.
    EXPECT_EQ(owners.ownerOf({{"product_id", 40}}), 2u);
    EXPECT_EQ(owners.ownerOf({{"product_id", "40"}}), 2u);
    EXPECT_EQ(owners.ownerOf({{"product_id", 77}}), std::nullopt);
    EXPECT_EQ(stock::productName(products, owners, {{"product_id", 77}}), QStringLiteral("Produit #77"));

    // Product 1 has just a 0.5 exit and a transfer, so it gets no line. Product 3 is reached
    // through its server id 40.
    const std::vector<Json> rows = {
        {{"product_id", 2}, {"movement_type", "in"}, {"quantity", 2.5}},
        {{"product_id", 2}, {"movement_type", "in"}, {"quantity", 1.5}},
        {{"product_id", 2}, {"movement_type", "out"}, {"quantity", 1}},
        {{"product_id", 40}, {"movement_type", "loss"}, {"quantity", 3}},
        {{"product_id", 40}, {"movement_type", "damage"}, {"quantity", 1}},
        {{"product_id", 1}, {"movement_type", "out"}, {"quantity", 0.5}},
        {{"product_id", 1}, {"movement_type", "transfer"}, {"quantity", 9}},
        {{"product_id", 77}, {"movement_type", "in"}, {"quantity", 9}},
    };
    // The report's stock column comes from the product, not from adding up movements, which would
    // give a different figure than 12.
    products[1].stock = 12;
    const std::vector<RapportStockLigne> lines = stock::calculerRapport(products, rows);
    ASSERT_EQ(lines.size(), 2u) << "0.5 truncates to nothing, other kinds count nowhere, 77 is nobody's";
    EXPECT_EQ(lines[0].name, QStringLiteral("Deux"));
    EXPECT_EQ(lines[0].entrees, 3) << "2 + 1, each quantity truncated";
    EXPECT_EQ(lines[0].ventes, 1);
    EXPECT_DOUBLE_EQ(lines[0].stock, 12);
    EXPECT_EQ(lines[1].name, QStringLiteral("Trois"));
    EXPECT_EQ(lines[1].pertes, 3);
    EXPECT_EQ(lines[1].avaries, 1);
}

TEST(StockHistory, PendingStripAndRowTexts) {
    EXPECT_EQ(stock::pendingText(3), QStringLiteral("3 mouvements en attente de synchronisation"));
    EXPECT_EQ(stock::pendingText(1), QStringLiteral("1 mouvement en attente de synchronisation"));
    // The third record is empty and the fourth has a null flag, so reading rows must survive
    // absent fields.
    const std::vector<MouvementStock> rows = stock::mouvements(
        {{{"id", 4}, {"product_id", 9}, {"movement_type", "out"}, {"quantity", 5.0}, {"created_at", "2025-02-01T10:00:00.000"},
          {"is_synced", 0}},
         {{"movement_type", "other"}, {"quantity", 2.5}, {"created_at", "hier"}, {"is_synced", 1}},
         Json::object(),
         {{"is_synced", nullptr}}},
        {});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(stock::pendingCount(rows), 3) << "0, missing and null all wait";
    EXPECT_EQ(rows[0].id, 4);
    EXPECT_EQ(rows[0].produit, QStringLiteral("Produit #9"));
    // Stands in for a movement date that cannot be read: "hier" is shown as 07/03/2025, while the
    // first row keeps its own date.
    const QDate today(2025, 3, 7);
    EXPECT_EQ(stock::historySubtitle(rows[0], today), QStringLiteral("Sortie (vente) - Qté: 5.0 - 01/02/2025"));
    // A movement type without a label is shown as stored.
    EXPECT_EQ(stock::historySubtitle(rows[1], today), QStringLiteral("other - Qté: 2.5 - 07/03/2025"));
    EXPECT_EQ(stock::rapportFileName(QDate(2025, 11, 1), QDate(2025, 11, 30)),
              QStringLiteral("rapport_stock_01-11-2025_30-11-2025.pdf"));
}

// The right and the access level each suffice alone: a manager gets in once manageStockInOut is
// set, a company_admin gets in without it, and no user at all is refused.
TEST(StockAccess, AdministratorsAndTheStockRightOnly) {
    User u;
    EXPECT_FALSE(stock::hasAccess(std::nullopt));
    u.accessLevel = QStringLiteral("manager");
    EXPECT_FALSE(stock::hasAccess(u));
    u.manageStockInOut = true;
    EXPECT_TRUE(stock::hasAccess(u));
    u.manageStockInOut = false;
    u.accessLevel = QStringLiteral("company_admin");
    EXPECT_TRUE(stock::hasAccess(u));
}

} // namespace
