/*
 * Checks how sales are written, listed, queued for the server, exported, imported and searched.
 * Small builders make a sale and its lines, and the fixture puts the sales store and the catalogue
 * store on one database service, so a sale's effect on stock can be read back. Failures are
 * provoked by a trigger that refuses an insert, to show that a sale, its lines and its stock
 * movements stand or fall together. The export tests add a second database with other local ids.
 * The search tests follow the folded keys and their trigram index through writes, deletes and an
 * upgrade.
 */
#include "services/database/sales_store.h"

#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/search_keys.h"
#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <QDir>

#include <algorithm>
#include <functional>
#include <set>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// The totals fit three units of the lines built below: 3 × 1000 = 3000, paid in full, with a
// profit of 3 × 200 = 600. They are fixed, so tests that use other quantities do not get matching
// totals.
Vente vente(const char* numero, int64_t companyId = 1, DateTime at = DateTime::local(2025, 3, 7, 9, 30)) {
    Vente v;
    v.numeroVente = QString::fromUtf8(numero);
    v.companyId = companyId;
    v.createdBy = 4;
    v.dateVente = at;
    v.createdAt = at;
    v.totalHt = 3000;
    v.totalApresRemise = 3000;
    v.tva = 0;
    v.totalTtc = 3000;
    v.montantPaye = 3000;
    v.beneficeTotal = 600;
    return v;
}

// Profit per unit is 1000 − 800 = 200. Leaving out the name stores none, and reads then show the
// product's current name instead.
VenteDetail line(int64_t productId, double quantity, std::optional<QString> name = {}) {
    VenteDetail d;
    d.productId = productId;
    d.quantity = quantity;
    d.unitPrice = 1000;
    d.totalPrice = 1000 * quantity;
    d.purchasePrice = 800;
    d.benefice = 200 * quantity;
    d.unitPriceUsd = 0.36;
    d.productName = std::move(name);
    return d;
}

class SalesStoreTest : public StoreTest {
protected:
    // Price and selling price are both 1000 and the purchase price 800, so a stock value checked
    // in a test tells which price it was computed with.
    int64_t addProduct(const char* name, double stock) {
        Product p;
        p.name = QString::fromUtf8(name);
        p.companyId = 1;
        p.stock = stock;
        p.price = p.sellingPrice = 1000;
        p.purchasePrice = 800;
        return catalogue.insertProduct(p);
    }
    // Dereferences the result without a check, so the product must exist in company 1.
    double stockOf(int64_t id) { return catalogue.getProduct(id, 1)->stock; }

    // Both stores work on the fixture's one service, which is why a sale written by the first is
    // visible in the stock read by the second.
    SalesStore store{service};
    CatalogueStore catalogue{service};
};

TEST_F(SalesStoreTest, SaleIsWrittenWholeOrNotAtAll) {
    const int64_t riz = addProduct("Riz", 10);
    const int64_t huile = addProduct("Huile", 5);
    // Rice appears on two lines, so its stock must go down twice, by 2 and then by 1; treating the
    // product once would leave a wrong figure.
    const std::vector<VenteDetail> lines{line(riz, 2, QStringLiteral("Riz")), line(huile, 1, QStringLiteral("Huile")),
                                         line(riz, 1, QStringLiteral("Riz"))};
    const std::vector<SalesStore::StockTaken> stock{{riz, 2}, {huile, 1}, {riz, 1}};

    // The condition lets two lines of a sale in and refuses the third. The failure thus comes
    // after the sale and part of its lines are written, where a missing rollback would show.
    failInsertInto("vente_details", "(SELECT COUNT(*) FROM vente_details WHERE vente_id = NEW.vente_id) >= 2");
    EXPECT_THROW(store.enregistrerVente(vente("VENTE202503070001"), lines, stock), SQLite::Exception);
    EXPECT_EQ(countOf("ventes"), 0);
    EXPECT_EQ(countOf("vente_details"), 0);
    EXPECT_DOUBLE_EQ(stockOf(riz), 10);
    EXPECT_DOUBLE_EQ(stockOf(huile), 5);

    db().exec("DROP TRIGGER fail_vente_details");
    // The same number is used again, which also shows that the failed attempt left nothing behind
    // under it.
    const int64_t id = store.enregistrerVente(vente("VENTE202503070001"), lines, stock);
    const auto saved = store.getVenteDetails(id);
    ASSERT_EQ(saved.size(), 3u);
    for (const VenteDetail& d : saved) EXPECT_EQ(d.venteId, id);
    EXPECT_DOUBLE_EQ(stockOf(riz), 7);
    EXPECT_DOUBLE_EQ(stockOf(huile), 4);
    // The stock value is recomputed with the stock: 7 left at the selling price of 1000, not at
    // the purchase price.
    EXPECT_DOUBLE_EQ(catalogue.getProduct(riz, 1)->stockValue, 7000);
}

TEST_F(SalesStoreTest, SaleTakesItsQuantitiesFromTheStockAsItStandsAndLeavesServicesAlone) {
    const int64_t riz = addProduct("Riz", 10);
    Product coupe;
    coupe.name = QStringLiteral("Coupe");
    coupe.companyId = 1;
    coupe.nature = QStringLiteral("service");
    coupe.stock = 0;
    coupe.price = coupe.sellingPrice = 1000;
    // This local id hides the fixture's member of the same name until the end of the test.
    const int64_t service = catalogue.insertProduct(coupe);

    // The cart was read with 10 in stock; a delivery takes 3 before the sale is written.
    catalogue.updateProductStock(riz, 7);
    // The quantity is subtracted from the stored stock: 7 − 2 = 5. Writing back a figure worked
    // out from the cart would give 10 − 2 = 8 and lose the delivery.
    store.enregistrerVente(vente("V1"), {line(riz, 2), line(service, 1)}, {{riz, 2}, {service, 1}});

    const Product after = *catalogue.getProduct(riz, 1);
    EXPECT_DOUBLE_EQ(after.stock, 5);
    EXPECT_DOUBLE_EQ(after.stockValue, 5000);
    // A product of nature "service" has no stock to take from, so it stays at 0 and does not fall
    // to −1.
    EXPECT_DOUBLE_EQ(stockOf(service), 0);
}

TEST_F(SalesStoreTest, ConflictReasonDecidesWhetherASaleIsPushed) {
    struct Case {
        const char* numero;
        std::optional<QString> reason;
        bool pushed;
    };
    const Case cases[] = {
        {"V-NULL", std::nullopt, true},
        {"V-EMPTY", QString(""), true},
        {"V-STOCK", QStringLiteral("Stock insuffisant"), false},
    };
    for (const Case& c : cases) {
        Vente v = vente(c.numero);
        v.conflictReason = c.reason;
        store.insertVente(v);
    }
    // Has no conflict but belongs to company 2, so it must stay out of the queue of company 1.
    store.insertVente(vente("V-OTHER", 2));

    std::vector<QString> pushed;
    for (const Vente& v : store.getUnsyncedVentes(1)) pushed.push_back(v.numeroVente);
    EXPECT_EQ(pushed, (std::vector<QString>{QStringLiteral("V-NULL"), QStringLiteral("V-EMPTY")}));
}

TEST_F(SalesStoreTest, ConflictRetryAndAbandon) {
    const int64_t retried = store.insertVente(vente("V1"));
    const int64_t abandoned = store.insertVente(vente("V2"));
    store.markVenteConflict(retried, QStringLiteral("Stock insuffisant"));
    store.markVenteConflict(abandoned, QStringLiteral("Stock insuffisant"));
    EXPECT_TRUE(store.getUnsyncedVentes(1).empty());

    // Two ways out of a conflict: clearing the reason puts the sale back in the queue, while
    // cancelling it locally also clears the reason but marks the sale synced, so it is never
    // pushed.
    store.clearVenteConflict(retried);
    store.cancelVenteLocal(abandoned);
    const auto queued = store.getUnsyncedVentes(1);
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].id, retried);
    const Vente gone = *store.getVenteById(abandoned, 1);
    EXPECT_TRUE(gone.cancelled);
    EXPECT_EQ(gone.isSynced, 1);
    EXPECT_FALSE(gone.conflictReason);
}

TEST_F(SalesStoreTest, MarkKeepsTheLocalNumberAndLoyaltyFiguresUnlessTheServerSendsThem) {
    Vente v = vente("VENTE202503070001");
    v.fidelitePointsEarned = 3;
    v.fidelitePointsBalance = 40;
    const int64_t a = store.insertVente(v);
    const int64_t b = store.insertVente(vente("VENTE202503070002"));
    // Reads the queue first, in the order of a real push: read, send, mark. The result itself is
    // not needed.
    store.getUnsyncedVentes(1);

    // The two optional figures are the balance and then the points earned, so 12 and 2 below end
    // up as balance 12 and earned 2. Left empty, as here, they keep the 40 and 3 already stored.
    store.markVenteAsSynced(a, QStringLiteral("900"), {}, {}, QString());
    store.markVenteAsSynced(b, QStringLiteral("901"), 12, 2, QStringLiteral("FAC-901"));

    const Vente ma = *store.getVenteById(a, 1);
    EXPECT_EQ(ma.numeroVente, QStringLiteral("VENTE202503070001"));
    EXPECT_EQ(ma.syncId, QStringLiteral("900"));
    EXPECT_EQ(ma.isSynced, 1);
    EXPECT_EQ(ma.fidelitePointsEarned, 3);
    EXPECT_EQ(ma.fidelitePointsBalance, 40);
    const Vente mb = *store.getVenteById(b, 1);
    EXPECT_EQ(mb.numeroVente, QStringLiteral("FAC-901"));
    EXPECT_EQ(mb.fidelitePointsEarned, 2);
    EXPECT_EQ(mb.fidelitePointsBalance, 12);
}

TEST_F(SalesStoreTest, LinesKeepTheNameStoredAtSaleTime) {
    const int64_t renamed = addProduct("Ancien nom", 5);
    const int64_t deleted = addProduct("Savon", 5);
    const int64_t id = store.enregistrerVente(vente("V1"), {line(renamed, 1, QStringLiteral("Ancien nom")),
                                                           line(deleted, 1, QStringLiteral("Savon")),
                                                           line(renamed, 1)});
    // Renames the product by direct SQL after the sale. The line with a stored name must not
    // change, whereas the one without follows the product.
    db().exec("UPDATE products SET name = 'Nouveau nom' WHERE id = " + std::to_string(renamed));
    catalogue.deleteProduct(deleted, 1);

    const auto lines = store.getVenteDetails(id);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].productName, QStringLiteral("Ancien nom"));
    EXPECT_EQ(lines[1].productName, QStringLiteral("Savon"));
    EXPECT_EQ(lines[2].productName, QStringLiteral("Nouveau nom")); // nothing stored: the product's name

    store.deleteVenteDetailById(*lines[0].id);
    EXPECT_EQ(store.getVenteDetails(id).size(), 2u);
}

TEST_F(SalesStoreTest, LinesOfManySalesComeInOneReadGroupedBySaleInLineOrder) {
    const int64_t riz = addProduct("Riz", 50);
    const int64_t huile = addProduct("Huile", 50);
    const int64_t a = store.enregistrerVente(vente("V1"), {line(riz, 1), line(huile, 2, QStringLiteral("Huile 1L"))});
    const int64_t skipped = store.enregistrerVente(vente("V2"), {line(riz, 4)});
    const int64_t b = store.enregistrerVente(vente("V3"), {line(huile, 3), line(riz, 5)});

    // The ids are given out of order and one does not exist. Lines come back by ascending sale,
    // then in line order, the unknown id adds nothing, and the sale lying between the two does not
    // slip in.
    const auto lines = store.getVenteDetailsOf({b, a, 999});
    std::vector<std::pair<int64_t, double>> seen;
    for (const VenteDetail& d : lines) seen.emplace_back(d.venteId, d.quantity);
    EXPECT_EQ(seen, (std::vector<std::pair<int64_t, double>>{{a, 1}, {a, 2}, {b, 3}, {b, 5}}));
    // The same lines, names included, as the one-sale read gives them.
    std::vector<VenteDetail> single = store.getVenteDetails(a);
    for (const VenteDetail& d : store.getVenteDetails(b)) single.push_back(d);
    ASSERT_EQ(single.size(), lines.size());
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].toMap(), single[i].toMap());
    EXPECT_EQ(lines[1].productName, QStringLiteral("Huile 1L"));
    EXPECT_TRUE(store.getVenteDetailsOf({}).empty());
    EXPECT_EQ(store.getVenteDetailsOf({skipped}).size(), 1u);
}

TEST_F(SalesStoreTest, ListsAreScopedToCompanyAndOptionalBranch) {
    Vente a = vente("V1", 1, DateTime::local(2025, 3, 6, 9));
    a.succursaleId = 2;
    Vente b = vente("V2", 1, DateTime::local(2025, 3, 7, 9));
    b.succursaleId = 3;
    // A cancelled sale stays in the general list; it is the product ledger that leaves it out.
    b.cancelled = true;
    store.insertVente(a);
    const int64_t bid = store.insertVente(b);
    const int64_t other = store.insertVente(vente("V3", 2));

    const auto numbers = [&](std::optional<int64_t> branch) {
        std::vector<QString> out;
        for (const Vente& v : store.getAllVentes(1, branch)) out.push_back(v.numeroVente);
        return out;
    };
    EXPECT_EQ(numbers({}), (std::vector<QString>{QStringLiteral("V2"), QStringLiteral("V1")}));
    // Branch 0 means the same as no branch: every branch of the company.
    EXPECT_EQ(numbers(0), numbers({}));
    EXPECT_EQ(numbers(2), std::vector<QString>{QStringLiteral("V1")});
    EXPECT_FALSE(store.getVenteById(other, 1));

    Vente foreign = *store.getVenteById(bid, 1);
    // The update looks for the id together with the company. With company 2 it matches no row and
    // returns 0, the number of rows changed.
    foreign.companyId = 2;
    foreign.notes = QStringLiteral("x");
    EXPECT_EQ(store.updateVente(foreign), 0);
}

TEST_F(SalesStoreTest, SalesFromADayAreTheFullListCutAtThatDay) {
    const struct {
        const char* numero;
        const char* date; // as stored
        // The stored forms differ on purpose: with and without a zone, with a T or a space between
        // date and time. EDGE is the first instant of the day asked for, and OLD the second before
        // it.
        int64_t branch;
    } rows[] = {
        {"OLD", "2025-02-28T23:59:59.000", 2},
        {"EDGE", "2025-03-01T00:00:00.000", 2},
        {"ZONED", "2025-03-01T06:00:00.000Z", 2},
        {"SPACE", "2025-03-04 10:00:00", 2},
        {"OTHER", "2025-03-05T09:00:00.000", 3},
        {"LATE", "2025-03-07T18:00:00.000", 2},
    };
    for (const auto& r : rows) {
        Vente v = vente(r.numero);
        v.succursaleId = r.branch;
        const int64_t id = store.insertVente(v);
        // The date is overwritten by SQL because a sale inserted through the store gets the
        // store's own date format, not the forms under test.
        db().exec("UPDATE ventes SET date_vente = '" + std::string(r.date) + "' WHERE id = " + std::to_string(id));
    }
    store.insertVente(vente("FOREIGN", 2));
    const auto numbers = [](const std::vector<Vente>& list) {
        std::vector<QString> out;
        for (const Vente& v : list) out.push_back(v.numeroVente);
        return out;
    };
    const DateTime day = DateTime::local(2025, 3, 1, 15, 30); // only its date counts
    for (const std::optional<int64_t> branch : {std::optional<int64_t>(), std::optional<int64_t>(0), std::optional<int64_t>(2)}) {
        std::vector<QString> expected;
        // The expected list is the full list less OLD, so the read from a day must agree with it
        // in order as well as in content.
        for (const Vente& v : store.getAllVentes(1, branch))
            if (v.numeroVente != QLatin1String("OLD")) expected.push_back(v.numeroVente);
        EXPECT_EQ(numbers(store.getVentesFromDay(1, day, branch)), expected);
    }
    EXPECT_EQ(numbers(store.getVentesFromDay(1, day, 3)), std::vector<QString>{QStringLiteral("OTHER")});

    // Bounded by a last day too, whatever its time: a past period reads none of the later sales.
    const DateTime lastDay = DateTime::local(2025, 3, 5, 0, 0);
    EXPECT_EQ(numbers(store.getVentesOfDays(1, day, lastDay)),
              (std::vector<QString>{QStringLiteral("OTHER"), QStringLiteral("SPACE"), QStringLiteral("ZONED"),
                                    QStringLiteral("EDGE")}));
    EXPECT_EQ(numbers(store.getVentesOfDays(1, day, DateTime::local(2025, 3, 4, 23, 59), 2)),
              (std::vector<QString>{QStringLiteral("SPACE"), QStringLiteral("ZONED"), QStringLiteral("EDGE")}));
    // A last day before the first gives an empty list, not an error, although OLD was sold on that
    // very day.
    EXPECT_TRUE(store.getVentesOfDays(1, day, DateTime::local(2025, 2, 28, 12, 0)).empty());
}

TEST_F(SalesStoreTest, ProductLedgerSkipsCancelledSalesAndComparesDatesAsText) {
    const int64_t p = addProduct("Farine", 50);
    store.enregistrerVente(vente("V1", 1, DateTime::local(2025, 3, 5, 8)), {line(p, 2)});
    store.enregistrerVente(vente("V2", 1, DateTime::local(2025, 3, 7, 15)), {line(p, 3)});
    Vente cancelled = vente("V3", 1, DateTime::local(2025, 3, 6, 8));
    cancelled.cancelled = true;
    store.enregistrerVente(cancelled, {line(p, 9)});

    const auto all = store.getVentesForProduct(p, 1);
    ASSERT_EQ(all.size(), 2u);
    // The ledger runs from oldest to newest, the reverse of the sales lists.
    EXPECT_EQ(all[0]["reference"], "V1");
    EXPECT_EQ(all[0]["quantite"], 2.0);
    EXPECT_EQ(all[0]["date_operation"], "2025-03-05T08:00:00.000");
    // An end at midnight leaves out the later part of that day.
    EXPECT_EQ(store.getVentesForProduct(p, 1, DateTime::local(2025, 3, 1), DateTime::local(2025, 3, 7)).size(), 1u);
}

class SalesExportTest : public SalesStoreTest {
protected:
    // The target store is a parameter so that the same server row can be created in a second
    // database, where it gets another local id.
    int64_t addSynced(const char* name, const char* serverId, CatalogueStore& into, int64_t companyId = 5) {
        Product p;
        p.name = QString::fromUtf8(name);
        p.companyId = companyId;
        p.stock = 20;
        p.syncId = QString::fromUtf8(serverId);
        p.isSynced = 1;
        return into.insertProduct(p);
    }
    int64_t addClient(const char* first, std::optional<QString> serverId, DatabaseService& into, int64_t companyId = 5) {
        Client c;
        c.firstName = QString::fromUtf8(first);
        c.companyId = companyId;
        c.syncId = serverId;
        // A client without a server id counts as not yet synced, which keeps the two fields
        // consistent.
        c.isSynced = serverId ? 1 : 0;
        return ClientsStore(into).insertClient(c);
    }
    // Two sales of company 5: a synced dollar sale of a client with two lines, and a plain one.
    Json exported() {
        const int64_t riz = addSynced("Riz", "801", catalogue);
        const int64_t marie = addClient("Marie", QStringLiteral("301"), service);
        // The fraction of a second is there to be compared after the round trip, along with the
        // rest of the date.
        Vente a = vente("VENTE202503060001", 5, DateTime::local(2025, 3, 6, 8, 15, 0, 123456));
        a.clientId = marie;
        a.succursaleId = 2;
        a.paymentCurrency = QStringLiteral("USD");
        a.isSynced = 1;
        a.syncId = QStringLiteral("710");
        a.fidelitePointsBalance = 18;
        // One line carries its name and the other does not, and the second quantity is a fraction,
        // so both kinds of line go through the export.
        store.enregistrerVente(a, {line(riz, 2, QStringLiteral("Riz")), line(riz, 0.5)});
        Vente b = vente("VENTE202503070001", 5);
        // Accents and a character outside the basic plane check that the text survives being
        // written as JSON and parsed again.
        b.notes = QStringLiteral("Livrée à domicile 🚚");
        b.conflictReason = QStringLiteral("");
        store.enregistrerVente(b, {});
        return Json::parse(store.exportVentes(5).dump()); // as written to and read back from the file
    }
};

TEST_F(SalesExportTest, AnotherWorkstationImportsEverySaleWithItsOwnClientAndProductIds) {
    const Json file = exported();
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0]["numero_vente"], "VENTE202503070001"); // newest first
    EXPECT_EQ(file[1]["client_sync_id"], "301");
    EXPECT_EQ(file[1]["details"][0]["product_name"], "Riz");
    EXPECT_EQ(file[1]["details"][1]["product_name"], "Riz"); // the product's name when the line has none
    EXPECT_EQ(file[1]["details"][0]["product_sync_id"], "801");

    // The other till holds the same server rows under other local ids.
    QTemporaryDir otherDir;
    // Declared after its temporary folder, so it is destroyed first and the file is closed before
    // the folder is removed.
    DatabaseService other(QDir(otherDir.path()).filePath("kesoru.db"));
    CatalogueStore otherCatalogue(other);
    // Inserted before the rice so that the rice gets a different id here than in the first
    // database. Paul does the same for Marie. Without them the ids could match by chance and a
    // plain copy of the ids would pass.
    const int64_t sucre = addSynced("Sucre", "802", otherCatalogue);
    const int64_t riz = addSynced("Riz", "801", otherCatalogue);
    addClient("Paul", std::nullopt, other);
    const int64_t marie = addClient("Marie", QStringLiteral("301"), other);
    ASSERT_NE(riz, file[1]["details"][0]["product_id"].get<int64_t>()) << "the ids must differ for the test to mean anything";
    SalesStore target(other);
    const SalesStore::ImportResult first = target.importVentes(5, file);
    EXPECT_EQ(first.imported, 2);
    // Importing the same file again adds nothing: both sales are recognised as held.
    const SalesStore::ImportResult second = target.importVentes(5, file);
    EXPECT_EQ(second.imported, 0);
    EXPECT_EQ(second.alreadyHeld, 2);

    const Json again = target.exportVentes(5);
    ASSERT_EQ(again.size(), file.size());
    for (size_t i = 0; i < file.size(); ++i) {
        Json expected = file[i];
        Json actual = again[i];
        // Local ids differ between databases by nature, so they are removed before comparing. The
        // server ids of client and products stay in and prove that the links point to the right
        // rows.
        for (const char* ignored : {"id", "client_id"}) {
            expected.erase(ignored);
            actual.erase(ignored);
        }
        Json expectedLines = expected["details"], actualLines = actual["details"];
        expected.erase("details");
        actual.erase("details");
        EXPECT_EQ(actual, expected) << i;
        ASSERT_EQ(actualLines.size(), expectedLines.size());
        for (size_t j = 0; j < expectedLines.size(); ++j) {
            for (const char* ignored : {"id", "vente_id", "product_id"}) {
                expectedLines[j].erase(ignored);
                actualLines[j].erase(ignored);
            }
            EXPECT_EQ(actualLines[j], expectedLines[j]) << i << "/" << j;
        }
    }
    const std::vector<Vente> sales = target.getAllVentes(5);
    // Index 1 is the older sale, Marie's, which must now carry her id in this database.
    EXPECT_EQ(sales[1].clientId, marie);
    EXPECT_FALSE(sales[0].clientId);
    for (const VenteDetail& d : target.getVenteDetails(*sales[1].id)) EXPECT_EQ(d.productId, riz) << "not " << sucre;
    // The imported lines total 2.5 units of rice, yet the stock stays at 20: an import records
    // sales and does not move goods.
    EXPECT_DOUBLE_EQ(otherCatalogue.getProduct(riz, 5)->stock, 20) << "stock unchanged";
}

TEST_F(SalesExportTest, ASaleIsMatchedByItsContentAndAnotherSaleUnderATakenNumberGetsTheNextFreeOne) {
    Json file = exported();
    Json withoutNumber = file[0];
    withoutNumber.erase("numero_vente");
    // Marked as company 6, so the import into company 5 leaves it out, and company 6 gets no sale
    // either.
    Json foreign = file[0];
    foreign["numero_vente"] = "VENTE202503079999";
    foreign["company_id"] = 6;
    // Another till's sale numbered as this one's: another date and total.
    Json otherTill = file[0];
    otherTill["date_vente"] = "2025-03-07T11:00:00.000";
    otherTill["total_ttc"] = 4200.0;
    Json serverKnown = file[1];
    serverKnown["numero_vente"] = "VENTE-SERVEUR"; // renamed, but the server id says it is held
    // Occupies the number after the one in dispute, so the search for a free number has to go one
    // step further, to 0003.
    store.insertVente([] {
        Vente v = vente("VENTE202503070002", 5);
        v.totalTtc = 1;
        return v;
    }());
    // The other till's sale is listed twice. The first copy is stored under 0003; the second must
    // be recognised by its content, since its own number belongs to a different sale.
    const Json list = Json::array({file[0], withoutNumber, foreign, otherTill, otherTill, serverKnown});

    const SalesStore::ImportResult r = store.importVentes(5, list);
    EXPECT_EQ(r.imported, 1);
    EXPECT_EQ(r.renumbered, 1);
    EXPECT_EQ(r.alreadyHeld, 3) << "the held sale, the second copy and the server's";
    EXPECT_EQ(r.withoutNumber, 1);
    std::vector<QString> numbers;
    for (const Vente& v : store.getAllVentes(5)) numbers.push_back(v.numeroVente);
    EXPECT_EQ(std::count(numbers.begin(), numbers.end(), QStringLiteral("VENTE202503070003")), 1) << "0002 is taken too";
    // The two exported sales, the one that occupies 0002 and the renumbered one.
    EXPECT_EQ(numbers.size(), 4u);
    EXPECT_EQ(store.getAllVentes(6).size(), 0u);
}

TEST_F(SalesExportTest, ALineOfAnUnknownProductRefusesTheWholeFileWithItsName) {
    Json file = exported();
    Json fresh = file[1];
    fresh["numero_vente"] = "IMP-1";
    // With a new number and no server id, this copy is no longer taken for the held sale and would
    // be imported on its own.
    fresh.erase("sync_id");
    Json unknown = fresh;
    unknown["numero_vente"] = "IMP-2";
    // Only the second line is changed, to a server id no product here has. The name in the message
    // comes from the file, the one place where it is known.
    unknown["details"][1]["product_sync_id"] = "999";
    unknown["details"][1]["product_name"] = "Huile";
    Json broken = fresh;
    broken["numero_vente"] = "IMP-3";
    broken["details"][1]["unit_price"] = "beaucoup";

    const int64_t before = countOf("vente_details");
    try {
        // The valid sale comes first, so the checks below would find it if sales were kept one by
        // one as they were read.
        store.importVentes(5, Json::array({fresh, unknown}));
        // Fails the test when no exception comes; without it the catch block would be skipped and
        // the test would pass.
        FAIL() << "imported";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "produit introuvable sur ce poste : Huile (vente IMP-2)");
    }
    EXPECT_THROW(store.importVentes(5, Json::array({fresh, broken})), ConversionError);
    EXPECT_EQ(store.getAllVentes(5).size(), 2u) << "nothing half imported";
    EXPECT_EQ(countOf("vente_details"), before);
}

TEST_F(SalesStoreTest, PaymentAppliedDuringThePushKeepsTheSaleQueued) {
    Vente credit = vente("VENTE202503070001");
    credit.clientId = 8;
    credit.montantPaye = 0;
    const int64_t id = store.insertVente(credit);
    // The queue is read before the payment, as a push does, so the mark that follows concerns the
    // sale as it was then.
    ASSERT_EQ(store.getUnsyncedVentes(1).size(), 1u);

    // The cashier records a payment while the sale is on its way to the server.
    ClientsStore(service).appliquerPaiementVentes(8, 1, 1000);
    store.markVenteAsSynced(id, QStringLiteral("950"), {}, {}, QStringLiteral("FAC-950"));

    const Vente after = *store.getVenteById(id, 1);
    // The mark records the server's id and number but leaves the sale unsynced, because the
    // payment has not been sent yet. Setting it to 1 would keep the payment from ever reaching the
    // server.
    EXPECT_EQ(after.isSynced, 0);
    EXPECT_EQ(after.syncId, QStringLiteral("950")); // pushed again as an update, not a second sale
    EXPECT_EQ(after.numeroVente, QStringLiteral("FAC-950"));
    EXPECT_DOUBLE_EQ(after.montantPaye, 1000);
    EXPECT_EQ(store.getUnsyncedVentes(1).size(), 1u);
}

} // namespace

// The history search's keys follow every write of a sale and its lines, in the write's own
// transaction: the number and the stored line names, lowered and without accents.
TEST_F(SalesStoreTest, SearchKeysFollowEveryWriteOfASaleAndItsLines) {
    const auto keys = [this](int64_t id) {
        // Reads the keys from the table and from the trigram index, and expects the same row or,
        // for a deleted sale, none in both.
        const Json row = one("SELECT cles FROM ventes_recherche WHERE vente_id = ?", {id});
        const Json indexed = one(std::string("SELECT cles FROM ") + search::kTrigramTable + " WHERE rowid = ?", {id});
        EXPECT_EQ(indexed, row) << "the trigram index holds the keys as they stand";
        return row.is_null() ? std::string("<none>") : row["cles"].get<std::string>();
    };
    const int64_t pain = addProduct("Pain", 10);
    const int64_t id =
        store.enregistrerVente(vente("VNT-Été"), {line(pain, 1, QStringLiteral("Crème BRÛLÉE")), line(pain, 1)});
    EXPECT_EQ(keys(id), "vnt-ete\ncreme brulee") << "a line without a stored name is searched by its product";

    // The steps run in order on the same sale, and each expected text builds on the one before, so
    // they cannot be reordered or run alone.
    const struct {
        const char* what;
        std::function<void()> write;
        std::string expected;
    } writes[] = {
        {"a line added",
         [&] {
             VenteDetail d = line(pain, 2, QStringLiteral("Thé"));
             // The sale id is set by hand because this call adds lines to an existing sale and has
             // no sale to take it from.
             d.venteId = id;
             store.insertVenteDetails({d});
         },
         "vnt-ete\ncreme brulee\nthe"},
        {"the server's number",
         [&] { store.markVenteAsSynced(id, QStringLiteral("77"), {}, {}, QStringLiteral("VNT-SRV")); },
         "vnt-srv\ncreme brulee\nthe"},
        {"a line renamed",
         [&] { sqlite::exec(db(), "UPDATE vente_details SET product_name = 'Éclair' WHERE product_name = 'Thé'"); },
         "vnt-srv\ncreme brulee\neclair"},
        {"a line deleted",
         [&] {
             const Json found = one("SELECT id FROM vente_details WHERE product_name = 'Éclair'");
             store.deleteVenteDetailById(found["id"].get<int64_t>());
         },
         "vnt-srv\ncreme brulee"},
        {"a failed write",
         [&] {
             // The condition 1 refuses every new line from here on. The trigger is not dropped, so
             // this step has to stay the last one that inserts lines.
             failInsertInto("vente_details", "1");
             EXPECT_ANY_THROW(store.enregistrerVente(vente("AUTRE"), {line(pain, 1, QStringLiteral("Perdu"))}));
             // The sale row goes in before its line fails, so keys could already exist for it.
             // Finding none shows that they were rolled back with the sale.
             EXPECT_EQ(one("SELECT COUNT(*) AS n FROM ventes_recherche WHERE cles LIKE 'autre%'")["n"], 0);
         },
         "vnt-srv\ncreme brulee"},
    };
    for (const auto& w : writes) {
        w.write();
        EXPECT_EQ(keys(id), w.expected) << w.what;
    }
    sqlite::exec(db(), "DELETE FROM ventes WHERE id = ?", {id});
    EXPECT_EQ(keys(id), "<none>");
}

// A file upgraded to the keys gets those of the sales it already holds.
TEST_F(SalesStoreTest, SearchKeysAreFilledForTheSalesAFileHolds) {
    const int64_t pain = addProduct("Pain", 10);
    const int64_t a = store.enregistrerVente(vente("A-1"), {line(pain, 1, QStringLiteral("Café"))});
    const int64_t b = store.enregistrerVente(vente("B-2"), {});
    // Empties the key table while the sales remain, the state of a file whose sales are older than
    // the keys.
    db().exec("DELETE FROM ventes_recherche");
    search::createKeys(db());
    // A sale without lines gets its number alone as key, with no trailing line break.
    EXPECT_EQ(rows("SELECT vente_id, cles FROM ventes_recherche ORDER BY vente_id"),
              (std::vector<Json>{{{"vente_id", a}, {"cles", "a-1\ncafe"}}, {{"vente_id", b}, {"cles", "b-2"}}}));
}

namespace {

// Sales whose number, lines and customer cover what the search must find, in a file of the
// service given: its matching sale numbers, with the statistics checked to agree.
class HistorySearch {
public:
    explicit HistorySearch(DatabaseService& service) : _store(service) {}

    void fill(DatabaseService& service) {
        CatalogueStore catalogue(service);
        Product eclair;
        eclair.name = QStringLiteral("Éclair café");
        eclair.companyId = 1;
        // All the sales use this one product, but those whose lines store a name are searched by
        // that name. That is why "eclair" finds AB-7 alone.
        const int64_t product = catalogue.insertProduct(eclair);
        Client emile;
        emile.firstName = QStringLiteral("Émile");
        emile.lastName = QStringLiteral("Tshala");
        emile.phone = QStringLiteral("0810000000");
        emile.companyId = 1;
        Vente withClient = vente("VNT-0099");
        withClient.clientId = ClientsStore(service).insertClient(emile);

        _store.enregistrerVente(vente("VNT-0042"),
                                {line(product, 1, QStringLiteral("Crème BRÛLÉE")), line(product, 1, QStringLiteral("Thé vert"))});
        _store.enregistrerVente(vente("VNT-1042"), {line(product, 2, QStringLiteral("Pain \"maison\" 50%"))});
        _store.enregistrerVente(vente("AB-7"), {line(product, 1)}); // found by its product's name
        _store.enregistrerVente(withClient, {line(product, 1, QStringLiteral("Riz 25kg"))});
        // Its number and line name would match "vnt-00" and "crème", so a search that forgot the
        // company would return it.
        _store.enregistrerVente(vente("VNT-0043", 2), {line(product, 1, QStringLiteral("Crème"))}); // another company
    }

    std::set<std::string> find(const char* text) {
        SalesStore::HistoryQuery q;
        q.companyId = 1;
        q.search = QString::fromUtf8(text);
        std::set<std::string> numbers;
        // The query yields lines, and a sale with several matching lines appears several times.
        // The set reduces them to one number per sale, which is also what the statistics must
        // count.
        for (const Json& row : _store.historyLines(_store.historyLineIds(q)))
            numbers.insert(row["numero_vente"].get<std::string>());
        EXPECT_EQ(_store.historyStats(q)["ventes"], numbers.size()) << text << ": the statistics agree";
        return numbers;
    }

private:
    SalesStore _store;
};

using Numbers = std::set<std::string>;

// Looked up by trigrams from three characters, by the scan below: the same "contains" either way.
const struct SearchCase {
    const char* text;
    Numbers expected;
} kSearches[] = {
    {"crème", {"VNT-0042"}},
    {"CREME", {"VNT-0042"}},
    {"rul", {"VNT-0042"}},              // inside a word
    {"ée t", {}},                       // never across two lines' names
    {"the vert", {"VNT-0042"}},
    {"042", {"VNT-0042", "VNT-1042"}},  // numbers
    {"1042", {"VNT-1042"}},
    {"\"maison\"", {"VNT-1042"}},      // quotes are text, not the index's syntax
    {"50%", {"VNT-1042"}},
    {"eclair", {"AB-7"}},               // a line without a stored name, by its product
    {"ile t", {"VNT-0099"}},            // the customer
    {"25KG", {"VNT-0099"}},
    {"vnt-00", {"VNT-0042", "VNT-0099"}},
    {"absent", {}},
    {"42", {"VNT-0042", "VNT-1042"}},   // short: the scan
    {"é", {"VNT-0042", "VNT-1042", "AB-7", "VNT-0099"}},
    {"%", {"VNT-1042"}},
    {"ab", {"AB-7"}},
};

} // namespace

// Both routes must give the same answer, so the cases mix lengths. "ée t" finds nothing because
// the names "creme brulee" and "the vert" are joined by a line break, not a space. "ile t" works
// because first and last name are joined by a space: "emile tshala".
TEST_F(SalesStoreTest, HistorySearchFindsTheTextAnywhereWhateverItsLength) {
    HistorySearch search(service);
    search.fill(service);
    for (const auto& c : kSearches) EXPECT_EQ(search.find(c.text), c.expected) << c.text;
}

// A file from before the trigram index gets the entries of the sales it holds, and keeps them
// from then on.
TEST(HistorySearchUpgrade, AFileFromBeforeTheIndexFindsItsSales) {
    QTemporaryDir dir;
    {
        // The inner scope closes this service before the folder is opened again below, so the
        // upgrade runs on a file nobody else holds.
        const auto service = DatabaseService::inFolder(dir.path());
        HistorySearch(*service).fill(*service);
        SQLite::Database& db = service->database();
        // The triggers that mention the index are found by their SQL and dropped with the table.
        // Left in place, they would refer to a table that is gone.
        for (const Json& trigger :
             sqlite::query(db, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND sql LIKE ?",
                           {std::string("%") + search::kTrigramTable + "%"}))
            db.exec("DROP TRIGGER " + trigger["name"].get<std::string>());
        db.exec(std::string("DROP TABLE ") + search::kTrigramTable);
        // Sets the schema number back, so that the next opening sees an older file and runs the
        // upgrade that builds the index.
        db.exec("PRAGMA user_version = 80");
    }
    const auto service = DatabaseService::inFolder(dir.path());
    HistorySearch search(*service);
    for (const auto& c : kSearches) EXPECT_EQ(search.find(c.text), c.expected) << c.text;

    // A sale written after the upgrade must be found as well, which shows that the triggers were
    // restored along with the entries. Product 1 is the one created by the filling above.
    SalesStore(*service).enregistrerVente(vente("VNT-2042"), {line(1, 1, QStringLiteral("Crème"))});
    EXPECT_EQ(search.find("creme"), (Numbers{"VNT-0042", "VNT-2042"}));
}

TEST(SearchKeys, FoldingAndPattern) {
    EXPECT_EQ(search::folded(QStringLiteral("Crème ÉCLAIR Ça")), QStringLiteral("creme eclair ca"));
    // The text is folded, then %, _ and the backslash are each escaped with a backslash so that
    // they match literally; the outer % signs make it a "contains" search.
    EXPECT_EQ(search::likePattern(QStringLiteral("50%_É\\")), "%50\\%\\_e\\\\%");
    // An empty result means there is no narrowing by candidates, so the search has to look at all
    // sales. A longer, selective text gives a non-empty condition.
    EXPECT_EQ(search::candidateSales(QStringLiteral("ANO"), "?1", "?2", "?3"), "") << "every anonymous sale matches";
    EXPECT_NE(search::candidateSales(QStringLiteral("pain"), "?1", "?2", "?3"), "");
}

// The connection's folding gives what the search folds the typed text to, for the short cut of
// plain ASCII as for texts it remembers from an earlier row.
TEST(SearchKeys, TheConnectionFoldsAsTheSearchDoes) {
    SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
    // Must come before the statements are prepared, since SQLite rejects a statement that calls a
    // function the connection does not know.
    search::registerFolding(db);
    const char* const texts[] = {"VNT-0042 Pain", "Crème BRÛLÉE", "Crème BRÛLÉE", "Ça", "", "ÉTÉ 50%"};
    for (const char* text : texts) {
        SQLite::Statement st(db, "SELECT kesoru_fold(?)");
        st.bind(1, text);
        ASSERT_TRUE(st.executeStep());
        EXPECT_EQ(QString::fromUtf8(st.getColumn(0).getText()), search::folded(QString::fromUtf8(text))) << text;
    }
    // NULL stays NULL and does not turn into an empty text.
    EXPECT_TRUE(db.execAndGet("SELECT kesoru_fold(NULL) IS NULL").getInt());
}
