/*
 * Checks the product ledger, the physical count model and the text helpers around them against a
 * store database. Ledger tests insert a product, then movements and sales at chosen dates, and ask
 * chargerLedger which lines, totals and balance come out. Count tests seed four products, type
 * text into ComptageModel, take a snapshot with soumission, then feed back the sent texts or a
 * list of adjustments. The snapshot has to be taken before any further typing, because
 * viderEnvoyes compares the current fields with it.
 */
#include "viewmodels/inventaire.h"
#include "viewmodels/inventaire_comptage.h"

#include "services/database/catalogue_store.h"
#include "services/database/store_fixture.h"
#include "support/pdf_reader.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Fills the store behind the ledger. The Product passed to chargerLedger is the copy made at
// insertion, so its stock stays the number given to addProduct whatever movements follow; each
// test thereby chooses how far stock and operations disagree.
class LedgerTest : public StoreTest {
protected:
    // The id from the insert is put into the returned copy, since the other helpers need it. The
    // creation date lies before every movement used below and is the date expected on an opening
    // line.
    Product addProduct(double stock, std::optional<QString> syncId = std::nullopt) {
        Product p;
        p.name = QStringLiteral("Farine");
        p.stock = stock;
        p.companyId = 1;
        p.createdAt = p.updatedAt = DateTime::local(2025, 1, 2, 8, 0, 0);
        p.syncId = syncId;
        p.id = CatalogueStore(service).insertProduct(p);
        return p;
    }
    // The quantity is Json rather than a double so that a test can store text such as "2.5" or
    // "abc" in its place. Without a reference the key is left out of the row.
    void addMovement(int64_t product, const char* type, const Json& quantity, const DateTime& at, const char* reference = nullptr) {
        Json row = {{"product_id", product}, {"movement_type", type}, {"quantity", quantity}, {"unit_price", 1},
                    {"total_price", 1},      {"company_id", 1},        {"created_at", at.toIsoString()}};
        if (reference) row["reference"] = reference;
        CatalogueStore(service).insertStockMovement(row);
    }
    // The header row goes in first because the detail row needs its id, which is read before
    // another insert can replace it. The amounts are fillers; the ledger tests look at quantities
    // and references.
    void addSale(int64_t product, double quantity, const DateTime& at, bool cancelled, const char* numero) {
        sqlite::exec(db(),
                     "INSERT INTO ventes (numero_vente, date_vente, total_ht, total_apres_remise, tva, total_ttc, payment_method,"
                     " created_by, company_id, cancelled) VALUES (?, ?, 0, 0, 0, 0, 'cash', 1, 1, ?)",
                     {numero, at.toIsoString(), cancelled ? 1 : 0});
        const int64_t vente = db().getLastInsertRowid();
        sqlite::exec(db(), "INSERT INTO vente_details (vente_id, product_id, quantity, unit_price, total_price) VALUES (?, ?, ?, 1, 1)",
                     {vente, product, quantity});
    }
};

TEST_F(LedgerTest, AStockWithoutOperationsOpensWithOneInitialLine) {
    // No operation explains the stock of 10, so the gap of 10 - 0 becomes a single entry dated at
    // the product's creation.
    const Product p = addProduct(10);
    const InventaireLedger l = inventaire::chargerLedger(p, 1, std::nullopt, service);
    ASSERT_EQ(l.operations.size(), 1u);
    EXPECT_EQ(l.operations[0].type, QStringLiteral("Stock initial"));
    EXPECT_DOUBLE_EQ(l.operations[0].entree, 10);
    EXPECT_EQ(l.operations[0].reference, QStringLiteral("Création produit"));
    EXPECT_EQ(l.operations[0].date, p.createdAt);
    EXPECT_DOUBLE_EQ(l.operations[0].solde, 10);
    // Three texts joined: "10" in, "0" out and a balance of "10" read 10010. Whole numbers
    // therefore print without decimals.
    EXPECT_EQ(inventaire::formatQte(l.totalEntrees) + inventaire::formatQte(l.totalSorties) + inventaire::formatQte(l.solde),
              QStringLiteral("10010"));
}

TEST_F(LedgerTest, OperationsRunOldestFirstAndCancelledSalesNeverShow) {
    // The operations net 8 - 3 - 2.5 - 0 = 2.5, more than the stock of 2, so there is no shortfall
    // for an opening line to fill.
    const Product p = addProduct(2);
    addMovement(*p.id, "in", 8, DateTime::local(2025, 2, 1, 9, 0, 0), "BL-1");
    addSale(*p.id, 3, DateTime::local(2025, 2, 3, 9, 0, 0), false, "VENTE1");
    // Large on purpose: if this cancelled sale were counted, the balance would fall to -47.5.
    addSale(*p.id, 50, DateTime::local(2025, 2, 4, 9, 0, 0), true, "VENTE2");
    addMovement(*p.id, "out", Json("2.5"), DateTime::local(2025, 2, 5, 9, 0, 0), "PRODX202502050001");
    // A quantity that cannot be read keeps its line in the ledger but weighs 0, so it must not
    // disturb the totals.
    addMovement(*p.id, "damage", Json("abc"), DateTime::local(2025, 2, 6, 9, 0, 0));
    const InventaireLedger l = inventaire::chargerLedger(p, 1, std::nullopt, service);
    std::vector<QString> types;
    for (const auto& op : l.operations) types.push_back(op.type);
    EXPECT_EQ(types, (std::vector<QString>{QStringLiteral("Entrée"), QStringLiteral("Vente"), QStringLiteral("Sortie"),
                                           QStringLiteral("Avarie")}))
        << "no opening line: the operations explain more than the stock";
    EXPECT_EQ(l.operations[1].reference, QStringLiteral("VENTE1"));
    EXPECT_DOUBLE_EQ(l.operations[2].sortie, 2.5) << "a quantity stored as text";
    EXPECT_DOUBLE_EQ(l.operations[3].sortie, 0) << "text that is no number";
    EXPECT_DOUBLE_EQ(l.solde, 2.5) << "the net, not the stock";
    EXPECT_DOUBLE_EQ(l.totalSorties, 5.5);
}

TEST_F(LedgerTest, APeriodEndingTodayReachesItsLastSecond) {
    // The clock stands on the last second of the day, the same instant as the second movement, so
    // an upper bound that stopped at midnight or one second early would lose that movement.
    FixedClock at(DateTime::local(2025, 3, 7, 23, 59, 59));
    // With a stock of 0 and a net of 5 no opening line is added, so the totals below come from the
    // two movements alone.
    const Product p = addProduct(0);
    addMovement(*p.id, "in", 2, DateTime::local(2025, 3, 6, 12, 0, 0));
    addMovement(*p.id, "in", 3, DateTime::local(2025, 3, 7, 23, 59, 59));
    const auto today = QDate(2025, 3, 7);
    const InventaireLedger all = inventaire::chargerLedger(p, 1, std::nullopt, service);
    ASSERT_EQ(all.operations.size(), 2u);
    EXPECT_DOUBLE_EQ(inventaire::chargerLedger(p, 1, Periode{today.addDays(-1), today}, service).totalEntrees, 5)
        << all.operations[1].date.toIsoString();
    // Both bounds on the same day still cover that whole day: the 3 of today counts, the 2 of the
    // day before does not.
    EXPECT_DOUBLE_EQ(inventaire::chargerLedger(p, 1, Periode{today, today}, service).totalEntrees, 3) << "yesterday excluded";
}

// Two decimals appear only for a fraction. A server id may arrive as "42" or "42.0" and is the
// same integer; text that is no number, or no id, gives nullopt rather than 0, which could pass
// for a real id.
TEST(InventaireText, NumbersAndServerIds) {
    EXPECT_EQ(inventaire::formatQte(12.5), QStringLiteral("12.50"));
    EXPECT_EQ(inventaire::formatQte(-3), QStringLiteral("-3"));
    EXPECT_EQ(inventaire::syncIdEntier(QStringLiteral("42")), 42);
    EXPECT_EQ(inventaire::syncIdEntier(QStringLiteral("42.0")), 42);
    EXPECT_EQ(inventaire::syncIdEntier(QStringLiteral("abc")), std::nullopt);
    EXPECT_EQ(inventaire::syncIdEntier(std::nullopt), std::nullopt);
    // Typed quantities may have spaces around them and a comma as decimal separator.
    EXPECT_EQ(inventaire::lireQuantite(QStringLiteral(" 12,5 ")), 12.5);
    EXPECT_EQ(inventaire::lireQuantite(QStringLiteral("douze")), std::nullopt);
    // The quantity is written as a floating number even when whole, so 7 becomes 7.0, while the
    // product id stays an integer.
    EXPECT_EQ(InventaireService::comptagesJson({{42, 7.5}, {43, 7}}),
              QStringLiteral("[{\"product_id\":42,\"quantite\":7.5},{\"product_id\":43,\"quantite\":7.0}]"));
}

// ---- count model --------------------------------------------------------------------------

class CountModelTest : public StoreTest {
protected:
    // Loads the model with products that cover the combinations the tests need: Riz and Thé have a
    // server id and can be sent, Sucre and Sel have none, and Riz and Sel carry a barcode. The ids
    // vector follows the same order as the model's rows, so ids[3] and index(3) are both Thé.
    void SetUp() override {
        std::vector<Product> products;
        const struct {
            const char* name;
            double stock;
            const char* syncId;
            const char* barcode;
        } seeds[] = {{"Riz", 10, "42", "611"}, {"Sucre", 5, nullptr, nullptr}, {"Sel", 2, nullptr, "622"}, {"Thé", 1, "43", nullptr}};
        for (const auto& s : seeds) {
            Product p;
            p.name = QString::fromUtf8(s.name);
            p.stock = s.stock;
            p.companyId = 1;
            if (s.syncId) p.syncId = QString::fromLatin1(s.syncId);
            if (s.barcode) p.barcode = QString::fromLatin1(s.barcode);
            p.id = CatalogueStore(service).insertProduct(p);
            ids.push_back(*p.id);
            products.push_back(p);
        }
        model.setProducts(products);
    }
    ComptageModel model;
    std::vector<int64_t> ids;
};

TEST_F(CountModelTest, DifferencesAreCountedBeyondATenThousandth) {
    // Against a stock of 10 this is 0.00005 away, under the 0.0001 threshold; 10.0002 is 0.0002
    // away and counts.
    model.setCountText(ids[0], QStringLiteral("10.00005"));
    EXPECT_EQ(model.nbEcarts(), 0);
    model.setCountText(ids[0], QStringLiteral("10.0002"));
    EXPECT_EQ(model.nbEcarts(), 1);
    model.setCountText(ids[1], QStringLiteral(" 12,5 "));
    EXPECT_EQ(model.nbEcarts(), 2);
    model.setCountText(ids[2], QStringLiteral("deux"));
    EXPECT_EQ(model.nbEcarts(), 2) << "no number: not counted";
    // Equal to the stock, so it adds no difference, yet it is a valid count and is still part of
    // the submission below.
    model.setCountText(ids[3], QStringLiteral("1"));
    EXPECT_EQ(model.nbEcarts(), 2);

    const QModelIndex thé = model.index(3);
    EXPECT_EQ(thé.data(ComptageModel::EcartRole).toString(), QStringLiteral("+0"));
    EXPECT_EQ(thé.data(ComptageModel::EcartColorRole).value<QColor>(), QColor(0x9E, 0x9E, 0x9E));
    // 12.5 counted against 5 in stock.
    EXPECT_EQ(model.index(1).data(ComptageModel::EcartRole).toString(), QStringLiteral("+7.50"));
    EXPECT_EQ(model.index(1).data(ComptageModel::EcartColorRole).value<QColor>(), QColor(0x35, 0xD0, 0xA0));
    // Text that is no number shows a dash, which keeps it apart from a count that matches the
    // stock.
    EXPECT_EQ(model.index(2).data(ComptageModel::EcartRole).toString(), QStringLiteral("—"));

    // A search hides rows but not their counts.
    model.setFilter(QStringLiteral("62"));
    ASSERT_EQ(model.visibleCount(), 1);
    EXPECT_EQ(model.productAt(0).name, QStringLiteral("Sel")) << "found by barcode";
    EXPECT_EQ(model.nbEcarts(), 2);
    // Riz and Thé. Sucre has a count but no server id, and the text typed for Sel is no number.
    EXPECT_EQ(model.soumission().comptages.size(), 2u);
}

TEST_F(CountModelTest, OnlyFieldsStillHoldingTheSentTextAreEmptied) {
    model.setCountText(ids[0], QStringLiteral("8"));
    model.setCountText(ids[3], QStringLiteral("3"));
    model.setCountText(ids[1], QStringLiteral("4"));
    // The snapshot holds both the counts to send and the texts as typed; the latter are what
    // viderEnvoyes compares later.
    const ComptageSoumission s = model.soumission();
    ASSERT_EQ(s.comptages.size(), 2u);
    EXPECT_EQ(s.comptages[0].productId, 42);
    EXPECT_EQ(s.nonSynchronises, QStringList{QStringLiteral("Sucre")});
    model.setCountText(ids[3], QStringLiteral("3,5")); // typed while the request ran
    // Riz still reads "8" as sent and is emptied. Thé changed from "3" to "3,5" in the meantime
    // and must survive, or the new entry would be lost.
    model.viderEnvoyes(s.textes);
    EXPECT_EQ(model.countText(ids[0]), QString());
    EXPECT_EQ(model.countText(ids[3]), QStringLiteral("3,5"));
    EXPECT_EQ(model.countText(ids[1]), QStringLiteral("4")) << "never sent";
}

TEST_F(CountModelTest, AdjustmentsSetOnlyTheStockOfTheMatchingProducts) {
    // The row is renamed behind the model, which still holds "Riz". Writing the whole product back
    // would undo the new name.
    sqlite::exec(db(), "UPDATE products SET name = 'Riz long' WHERE id = ?", {ids[0]});
    // Product ids come as a floating number, as text and as an id nobody has; the first two must
    // match server ids 42 and 43, the last is passed over.
    const Json ajustements = Json::array({{{"product_id", 42.0}, {"compte", 7}, {"ecart", -3}},
                                          {{"product_id", "43"}, {"compte", 2.5}, {"ecart", 1.5}},
                                          {{"product_id", 999}, {"compte", 1}, {"ecart", 1}}});
    model.appliquerAjustements(ajustements, service);
    const auto stored = [&](int64_t id) { return *CatalogueStore(service).getProduct(id, 1); };
    EXPECT_DOUBLE_EQ(stored(ids[0]).stock, 7);
    EXPECT_EQ(stored(ids[0]).name, QStringLiteral("Riz long")) << "only the stock is written";
    EXPECT_DOUBLE_EQ(stored(ids[3]).stock, 2.5);
    EXPECT_DOUBLE_EQ(stored(ids[1]).stock, 5);
    // The model's own copy follows the database, so later differences are computed from the new
    // stock.
    EXPECT_DOUBLE_EQ(model.products()[0].stock, 7);
}

TEST_F(CountModelTest, AFailingAdjustmentChangesNoProduct) {
    // Lets the update of Riz through and aborts the one of Thé, which comes second in the list.
    db().exec("CREATE TEMP TRIGGER fail_thé BEFORE UPDATE OF stock ON main.products WHEN NEW.name = 'Thé'"
              " BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    const Json ajustements = Json::array({{{"product_id", 42}, {"compte", 7}}, {{"product_id", 43}, {"compte", 9}}});
    EXPECT_THROW(model.appliquerAjustements(ajustements, service), std::exception);
    // The write of 7 had already succeeded when the second failed, so finding 10 again shows it
    // was rolled back.
    EXPECT_DOUBLE_EQ(CatalogueStore(service).getProduct(ids[0], 1)->stock, 10) << "one transaction";
}

TEST(CountReport, TextsTotalsAndFileName) {
    EXPECT_EQ(comptage::ecartRapport(3), QStringLiteral("+3.0"));
    EXPECT_EQ(comptage::ecartRapport(-2.5), QStringLiteral("-2.5"));
    EXPECT_EQ(comptage::ecartRapport(0), QStringLiteral("+0.0"));
    EXPECT_EQ(comptage::ecartTexte(3), QStringLiteral("+3"));
    // Surpluses and shortages are summed apart: 3 on one side, 2.5 on the other as a positive
    // amount, with 0 adding to neither.
    const Json a = Json::array({{{"ecart", 3}}, {{"ecart", -2.5}}, {{"ecart", 0}}});
    EXPECT_DOUBLE_EQ(comptage::totalPositif(a), 3);
    EXPECT_DOUBLE_EQ(comptage::totalNegatif(a), 2.5);
    EXPECT_EQ(comptage::rapportFileName(QStringLiteral("A/B")), QStringLiteral("inventaire_physique_A-B.pdf"));
    // Backslash, colon and line break each become a dash, like the slash above, since they cannot
    // stand in a file name everywhere.
    EXPECT_EQ(comptage::rapportFileName(QStringLiteral("x\\y:z\n1")), QStringLiteral("inventaire_physique_x-y-z-1.pdf"));
    EXPECT_EQ(comptage::numeroDe({{"numero", 12}}, DateTime::local(2025, 3, 7)), QStringLiteral("12"));
    const DateTime now = DateTime::local(2025, 3, 7, 10, 0, 0);
    // Without a number from the server the report is named after the given moment in milliseconds.
    EXPECT_EQ(comptage::numeroDe(Json::object(), now), QStringLiteral("INV-") + QString::number(now.millisecondsSinceEpoch()));
    // The second paragraph appears only when some products will be left out.
    EXPECT_EQ(comptage::confirmation(1, 2), QStringLiteral("1 produit(s) seront ajustés au stock compté.\n\n"
                                                           "2 produit(s) non synchronisé(s) seront ignorés."));
    EXPECT_EQ(comptage::confirmation(3, 0), QStringLiteral("3 produit(s) seront ajustés au stock compté."));
}

} // namespace
