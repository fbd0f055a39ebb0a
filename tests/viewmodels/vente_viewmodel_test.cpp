/*
 * Checks the sale view model from cart to stored sale: pricing, discounts and stock limits first,
 * then what a confirmation writes to the local database and pushes to the fake server. A test
 * seeds products, calls load, which creates the view model and waits for the rate refresh, and
 * fills the cart from the loaded list. Confirming returns the local id of the sale, or nothing on
 * refusal, and leaves the outcome in a message and its colour. Once stored, a sale stays stored
 * even when its push is refused, late or impossible.
 */
#include "vente_fixture.h"

#include <QSignalSpy>

using namespace kesoru;
using namespace kesoru::test;

namespace {

class VenteCartTest : public VenteTest {};

TEST_F(VenteCartTest, TotalsFollowTheDiscountAndSpreadItOverTheTaxedLines) {
    addProduct({.name = "Biscuit", .price = 1000, .tva = 16});
    addProduct({.name = "Huile", .price = 5, .currency = 1});
    load();
    // Biscuit is 2 x 1000 on one line and Huile 5 dollars at 2800, or 14000, which makes 16000
    // before tax. Biscuit alone is taxed: 16 percent of 2000 is 320.
    vm->ajouterAuPanier(produit("Biscuit"));
    vm->ajouterAuPanier(produit("Biscuit"));
    vm->ajouterAuPanier(produit("Huile"));
    ASSERT_EQ(vm->panier().size(), 2u);
    EXPECT_DOUBLE_EQ(vm->panier()[1].unitPrice, 14000);

    struct Case {
        const char* type;
        double value;
        double remise, tva, ttc;
    };
    // A 10 percent discount takes 1600 off the cart, of which Biscuit bears 200; its tax is then
    // 16 percent of 1800, or 288, and the total 14400 + 288 = 14688. Discounts larger than the
    // cart stop at 16000, and -5 counts as 0.
    const Case cases[] = {
        {"percentage", 0, 0, 320, 16320},
        {"percentage", 10, 1600, 288, 14688},
        {"percentage", 150, 16000, 0, 0},
        {"fixed", 20000, 16000, 0, 0},
        {"fixed", -5, 0, 320, 16320},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.value));
        vm->setRemise(QString::fromLatin1(c.type), c.value);
        EXPECT_DOUBLE_EQ(vm->totalHt(), 16000);
        EXPECT_NEAR(vm->remiseMontant(), c.remise, 1e-9);
        EXPECT_NEAR(vm->totalApresRemise(), 16000 - c.remise, 1e-9);
        EXPECT_NEAR(vm->totalTva(), c.tva, 1e-9);
        EXPECT_NEAR(vm->totalTtc(), c.ttc, 1e-9);
        EXPECT_GE(vm->remiseValeur(), 0);
    }
    vm->retirerDuPanier(1);
    vm->retirerDuPanier(0);
    EXPECT_TRUE(vm->isPanierEmpty());
    EXPECT_EQ(vm->totalHt(), 0);
    EXPECT_EQ(vm->totalTva(), 0);
    EXPECT_EQ(vm->totalTtc(), 0);
}

TEST_F(VenteCartTest, LinesArePricedInFrancsWhenCreatedAndKeepTheirPrice) {
    addProduct({.name = "Dollar", .price = 2.5, .currency = 1, .purchase = 2});
    addProduct({.name = "Franc", .price = 7000, .currency = 2});
    load();
    vm->ajouterAuPanier(produit("Dollar"));
    vm->ajouterAuPanier(produit("Franc"));
    // 2.5 dollars become 7000 FC and the purchase price of 2 dollars 5600 FC. The franc product is
    // converted the other way, 7000 / 2800 = 2.5, so a line carries both prices.
    EXPECT_DOUBLE_EQ(vm->panier()[0].unitPrice, 7000);
    EXPECT_DOUBLE_EQ(vm->panier()[0].unitPriceUsd, 2.5);
    EXPECT_DOUBLE_EQ(vm->panier()[0].purchasePrice, 5600);
    EXPECT_DOUBLE_EQ(vm->panier()[1].unitPriceUsd, 2.5);
}

TEST_F(VenteCartTest, StockLimitsRefuseWithTheirMessages) {
    addProduct({.name = "Riz", .stock = 2, .wholesale = 900});
    addProduct({.name = "Vide", .stock = 0, .wholesale = 900});
    addProduct({.name = "Coupe", .stock = 0, .nature = "service"});
    addProduct({.name = "SansGros", .stock = 5});
    load();

    vm->ajouterAuPanier(produit("Vide"));
    EXPECT_EQ(message(), QStringLiteral("Stock insuffisant"));
    EXPECT_EQ(vm->messageColor(), VenteMessageColor::rouge);
    vm->ajouterAuPanierEnGros(produit("Vide"));
    EXPECT_TRUE(vm->isPanierEmpty());

    vm->clearMessage();
    vm->ajouterAuPanier(produit("Riz"));
    vm->ajouterAuPanier(produit("Riz"));
    // The third addition would make 3 of a stock of 2. The line stays at 2, with the orange limit
    // message and not the red one for a product that has no stock.
    vm->ajouterAuPanier(produit("Riz"));
    EXPECT_EQ(message(), QStringLiteral("Quantité max: 2"));
    EXPECT_EQ(vm->messageColor(), VenteMessageColor::orange);
    EXPECT_EQ(vm->panier()[0].quantity, 2);

    // The wholesale line is apart and may reach the whole stock too.
    vm->ajouterAuPanierEnGros(produit("Riz"));
    vm->ajouterAuPanierEnGros(produit("Riz"));
    ASSERT_EQ(vm->panier().size(), 2u);
    EXPECT_TRUE(vm->panier()[1].isWholesale);
    EXPECT_DOUBLE_EQ(vm->panier()[1].unitPrice, 900);
    EXPECT_EQ(vm->quantiteDansPanier(*produit("Riz").id), 4);
    EXPECT_EQ(vm->quantiteEnGros(*produit("Riz").id), 2);

    // A product already in the cart whose stock is now 0 is refused first.
    Product gone = produit("Riz");
    // The retail line is already at its limit of 2, so this message instead of the maximum shows
    // that zero stock is tested first, and on the product passed in, not on the loaded list.
    gone.stock = 0;
    vm->clearMessage();
    vm->ajouterAuPanier(gone);
    EXPECT_EQ(message(), QStringLiteral("Stock insuffisant"));

    for (int i = 0; i < 5; ++i) vm->ajouterAuPanier(produit("Coupe"));
    EXPECT_EQ(vm->panier()[2].quantity, 5) << "a service has no stock limit";

    QSignalSpy spy(vm.get(), &VenteViewModel::changed);
    // The spy is attached before this call, so the count of 0 covers clearing the message as well
    // as the ignored addition.
    vm->clearMessage();
    vm->ajouterAuPanierEnGros(produit("SansGros"));
    EXPECT_EQ(spy.count(), 0) << "no wholesale price: ignored silently";
    EXPECT_FALSE(vm->message());
    EXPECT_EQ(vm->panier().size(), 3u);
}

TEST_F(VenteCartTest, TheStockLeftByDecimalSalesCanBeSoldWhole) {
    // In binary floating point 0.3 - 0.2 is slightly less than 0.1, so an exact comparison would
    // refuse the sale of the last 0.1.
    addProduct({.name = "Farine", .stock = 0.3 - 0.2});
    load();
    ASSERT_LT(produit("Farine").stock, 0.1);
    EXPECT_TRUE(vm->ajouterAuPanierAvecQuantite(produit("Farine"), 0.1)) << message().toStdString();
    EXPECT_FALSE(vm->ajouterAuPanierAvecQuantite(produit("Farine"), 0.01)) << "beyond the tolerance";
}

TEST_F(VenteCartTest, AQuantityAddedOrTypedStaysWithinItsLimits) {
    addProduct({.name = "Sucre", .price = 1500, .stock = 2});
    load();
    EXPECT_FALSE(vm->ajouterAuPanierAvecQuantite(produit("Sucre"), 0));
    EXPECT_FALSE(vm->ajouterAuPanierAvecQuantite(produit("Sucre"), -1));
    EXPECT_FALSE(vm->message());
    // With no line in the cart the message gives the 2 available. Once 1.5 is there, 1 more would
    // make 2.5 and the message gives the maximum. A refused addition leaves the line at 1.5; it is
    // not cut to fit.
    EXPECT_FALSE(vm->ajouterAuPanierAvecQuantite(produit("Sucre"), 3));
    EXPECT_EQ(message(), QStringLiteral("Stock insuffisant (2 disponibles)"));
    EXPECT_TRUE(vm->ajouterAuPanierAvecQuantite(produit("Sucre"), 1.5));
    EXPECT_FALSE(vm->ajouterAuPanierAvecQuantite(produit("Sucre"), 1));
    EXPECT_EQ(message(), QStringLiteral("Quantité max: 2"));
    EXPECT_DOUBLE_EQ(vm->panier()[0].quantity, 1.5);

    vm->clearMessage();
    // A typed quantity is corrected, not refused: 0.5 and 0 are raised to 1 silently, and 7 is
    // lowered to the stock of 2 with a message. Typing 0 therefore does not remove the line.
    vm->modifierQuantite(0, 0.5);
    EXPECT_EQ(vm->panier()[0].quantity, 1);
    vm->modifierQuantite(0, 0);
    EXPECT_EQ(vm->panier()[0].quantity, 1);
    EXPECT_FALSE(vm->message());
    vm->modifierQuantite(0, 7);
    EXPECT_EQ(vm->panier()[0].quantity, 2);
    EXPECT_EQ(message(), QStringLiteral("Stock max: 2"));
}

TEST_F(VenteCartTest, TheLoadKeepsTheBranchsSellableProductsAndAPositiveRate) {
    // The branch is chosen before load, which filters by it. Ailleurs belongs to branch 9 and
    // Sachet is a consumable, so neither is offered, while a service is. The list comes back
    // sorted by name, not in order of insertion.
    chooseBranch(4, std::nullopt);
    addProduct({.name = "Pain", .branch = 4});
    addProduct({.name = "Ailleurs", .branch = 9});
    addProduct({.name = "Sachet", .nature = "consommable", .branch = 4});
    addProduct({.name = "Coupe", .nature = "service", .branch = 4});
    // A product of no branch belongs to the whole company.
    const int64_t partout = addProduct({.name = "Partout"});
    // Zero, negative and null rates leave 2800 in use. The valid 2850 comes last, so it cannot
    // carry over into the passes that expect 2800.
    for (const Json& rate : {Json(0.0), Json(-3.0), Json(nullptr), Json(2850.0)}) {
        SCOPED_TRACE(rate.dump());
        CompanyStore(service).upsertCompany({{"id", 1}, {"company_name", "Boutique"}, {"usd_rate", rate}});
        load();
        EXPECT_FALSE(vm->isLoading());
        QStringList names;
        for (const Product& p : vm->produits()) names << p.name;
        EXPECT_EQ(names, (QStringList{"Coupe", "Pain", "Partout"}));
        EXPECT_EQ(vm->tauxUsd(), rate.is_number() && rate.get<double>() > 0 ? 2850.0 : 2800.0);
        EXPECT_EQ(vm->succursaleId(), 4);
    }
    EXPECT_TRUE(one("SELECT succursale_id FROM products WHERE id = ?", {partout})["succursale_id"].is_null())
        << "offered, not rewritten";
}

TEST_F(VenteCartTest, ADatabaseFailureWhileLoadingEndsTheLoadWithARedMessage) {
    addProduct({.name = "Pain"});
    // Renaming the table makes the load fail with a real SQL error. The task must still finish and
    // lower the loading flag.
    exec("ALTER TABLE products RENAME TO products_gone");
    vm = VenteViewModel::create();
    runTask(vm->chargerDonnees());
    EXPECT_FALSE(vm->isLoading());
    EXPECT_TRUE(message().startsWith(QStringLiteral("Erreur: ")));
    EXPECT_EQ(vm->messageColor(), VenteMessageColor::rouge);
    EXPECT_TRUE(vm->produits().empty());
}

TEST_F(VenteCartTest, BarcodesAreFoundByHashInTheListsOrder) {
    addProduct({.name = "A premier", .barcode = "abc123"});
    addProduct({.name = "B second", .barcode = "ABC123"});
    addProduct({.name = "C vide", .barcode = ""});
    load();
    ASSERT_TRUE(vm->produitParCodeBarre(QStringLiteral("ABC123")));
    // The plain search ignores case, so both products match and the first in the name-sorted list
    // wins. The exact search tells abc123 from ABC123 and finds nothing for Abc123.
    EXPECT_EQ(vm->produitParCodeBarre(QStringLiteral("ABC123"))->name, QStringLiteral("A premier"));
    EXPECT_EQ(vm->produitParCodeBarreExact(QStringLiteral("ABC123"))->name, QStringLiteral("B second"));
    EXPECT_FALSE(vm->produitParCodeBarreExact(QStringLiteral("Abc123")));
    EXPECT_FALSE(vm->produitParCodeBarre(QString()));
    EXPECT_FALSE(vm->produitParCodeBarre(QStringLiteral("abc12")));
}

TEST_F(VenteCartTest, AfterDisposeNothingIsNotifiedButTheStateStillChanges) {
    addProduct({.name = "Pain"});
    load();
    QSignalSpy spy(vm.get(), &VenteViewModel::changed);
    // Disposing stops the signal, not the model: the product still enters the cart. TearDown
    // disposes the view model again, so a second call must be tolerated.
    vm->dispose();
    vm->ajouterAuPanier(produit("Pain"));
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(vm->panier().size(), 1u);
}

// ---- confirmation ------------------------------------------------------------------------

class VenteConfirmationTest : public VenteTest {
protected:
    void SetUp() override {
        VenteTest::SetUp();
        // By default the server accepts a sale under its own id 901; tests that need a refusal or
        // a delay replace this reply.
        server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"),
                      FakeReply::json({{"success", true}, {"id", "901"}}));
    }
    // 15000 FC: one product at 15000 without tax.
    VenteViewModel& cartOf15000() {
        addProduct({.name = "Radio", .price = 15000});
        load();
        vm->ajouterAuPanier(produit("Radio"));
        return *vm;
    }
};

TEST_F(VenteConfirmationTest, APaidSaleMustCoverItsTotalToTheHalfFranc) {
    cartOf15000();
    // 14999.4 is 0.6 FC short and refused, while 14999.5 is exactly half a franc short and
    // accepted, then stored as a full 15000. The refusal keeps the cart, which is why it can be
    // confirmed again below.
    EXPECT_FALSE(confirm(paid(14999.4)));
    EXPECT_EQ(message(), QStringLiteral("Montant insuffisant : il doit couvrir le total de la vente"));
    EXPECT_EQ(vm->messageColor(), VenteMessageColor::rouge);
    EXPECT_EQ(count("ventes"), 0);
    EXPECT_EQ(vm->panier().size(), 1u);
    EXPECT_FALSE(vm->isSaving());

    const auto id = confirm(paid(14999.5));
    ASSERT_TRUE(id);
    const Json row = one("SELECT * FROM ventes WHERE id = ?", {*id});
    EXPECT_EQ(row["total_ttc"], 15000.0);
    EXPECT_EQ(row["montant_paye"], 15000.0);
    EXPECT_EQ(row["monnaie"], 0.0);
    EXPECT_TRUE(vm->isPanierEmpty());
}

TEST_F(VenteConfirmationTest, PaymentsSplitIntoPaidChangeAndOwed) {
    struct Case {
        const char* status;
        double amount;
        const char* currency;
        double paye, monnaie, du;
    };
    // Amounts are stored in francs whatever the payment currency: 6 dollars are 16800 FC, so 15000
    // is paid and 1800 is change. A partial payment above the total behaves like a full one, and a
    // credit sale ignores the 9000 and owes the whole 15000.
    const Case cases[] = {
        {"paid", 20000, "CDF", 15000, 5000, 0},
        {"paid", 6, "USD", 15000, 1800, 0},
        {"partial", 5000, "CDF", 5000, 0, 10000},
        {"partial", 20000, "CDF", 15000, 5000, 0},
        {"credit", 9000, "CDF", 0, 0, 15000},
    };
    addProduct({.name = "Radio", .price = 15000, .stock = 100});
    load();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + " " + std::to_string(c.amount));
        // A confirmed sale empties the cart, so each case fills it again; the stock of 100 leaves
        // room for the five sales.
        vm->ajouterAuPanier(produit("Radio"));
        ConfirmationVente in = paid(c.amount, QString::fromLatin1(c.currency));
        in.paymentStatus = QString::fromLatin1(c.status);
        in.clientPhone = QStringLiteral("+243810000001");
        const auto id = confirm(in);
        ASSERT_TRUE(id) << message().toStdString();
        const Json row = one("SELECT * FROM ventes WHERE id = ?", {*id});
        EXPECT_EQ(row["payment_status"], c.status);
        EXPECT_EQ(row["payment_currency"], c.currency);
        EXPECT_DOUBLE_EQ(row["montant_paye"].get<double>(), c.paye);
        EXPECT_DOUBLE_EQ(row["monnaie"].get<double>(), c.monnaie);
        EXPECT_DOUBLE_EQ(row["montant_du"].get<double>(), c.du);
    }
    EXPECT_EQ(count("clients"), 1) << "the phone finds the client created by the first sale";
}

TEST_F(VenteConfirmationTest, RefusalsComeBeforeAnyWrite) {
    addProduct({.name = "Radio", .price = 15000});
    load();
    EXPECT_FALSE(confirm(paid(20000)));
    EXPECT_EQ(message(), QStringLiteral("Panier vide"));
    vm->ajouterAuPanier(produit("Radio"));
    ConfirmationVente credit = paid(0);
    credit.paymentStatus = QStringLiteral("credit");
    EXPECT_FALSE(confirm(credit));
    EXPECT_EQ(message(), QStringLiteral("Pour crédit/paiement partiel, renseignez le client"));
    EXPECT_EQ(vm->messageColor(), VenteMessageColor::orange);
    // This sale names a client, so it gets past the check above and fails on its amount of 0. The
    // name must not leave a client row behind.
    ConfirmationVente partial = paid(0);
    partial.paymentStatus = QStringLiteral("partial");
    partial.clientName = QStringLiteral("Jean Mbala");
    EXPECT_FALSE(confirm(partial));
    EXPECT_EQ(message(), QStringLiteral("Montant payé requis pour paiement partiel"));
    EXPECT_EQ(count("ventes"), 0);
    EXPECT_EQ(count("clients"), 0);
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 0);
}

TEST_F(VenteConfirmationTest, TheStoredSaleHasItsNumberLinesAndStock) {
    const int64_t biscuit = addProduct({.name = "Biscuit", .price = 1000, .stock = 10, .tva = 16, .purchase = 600});
    const int64_t coupe = addProduct({.name = "Coupe", .price = 3000, .stock = 0, .nature = "service"});
    const int64_t huile = addProduct({.name = "Huile", .price = 5, .stock = 10, .currency = 1, .wholesale = 4});
    load();
    vm->ajouterAuPanier(produit("Biscuit"));
    vm->ajouterAuPanier(produit("Biscuit"));
    vm->ajouterAuPanier(produit("Coupe"));
    vm->ajouterAuPanier(produit("Huile"));
    vm->ajouterAuPanierEnGros(produit("Huile"));
    ConfirmationVente in = paid(100000);
    in.notes = QStringLiteral("Livrer demain");
    const auto first = confirm(in);
    ASSERT_TRUE(first);

    const Json row = one("SELECT * FROM ventes WHERE id = ?", {*first});
    // The number holds the sale's date, 20250307, and a counter that the second sale below takes
    // to 0002.
    EXPECT_EQ(row["numero_vente"], "VENTE202503070001");
    EXPECT_EQ(row["statut"], "completed");
    EXPECT_EQ(row["notes"], "Livrer demain");
    EXPECT_EQ(row["created_by"], 7);
    EXPECT_EQ(row["company_id"], 1);
    EXPECT_DOUBLE_EQ(row["total_ht"].get<double>(), 2000 + 3000 + 14000 + 11200);
    EXPECT_DOUBLE_EQ(row["tva"].get<double>(), 320);
    // Biscuit earns (1000 - 600) x 2 = 800. The others were given no purchase price, so their
    // whole price counts as profit.
    EXPECT_DOUBLE_EQ(row["benefice_total"].get<double>(), 800 + 3000 + 14000 + 11200);
    EXPECT_TRUE(row["client_id"].is_null());
    EXPECT_EQ(row["date_vente"], "2025-03-07T10:00:00.000");

    const auto lines = rows("SELECT * FROM vente_details WHERE vente_id = ? ORDER BY id", {*first});
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]["product_id"], biscuit);
    // A line's total includes its tax, 2000 + 320 = 2320, while its profit leaves the tax out.
    EXPECT_DOUBLE_EQ(lines[0]["total_price"].get<double>(), 1000 * 2 * 1.16);
    EXPECT_DOUBLE_EQ(lines[0]["tva_amount"].get<double>(), 320);
    EXPECT_DOUBLE_EQ(lines[0]["benefice"].get<double>(), 800);
    EXPECT_EQ(lines[2]["product_id"], huile);
    EXPECT_EQ(lines[3]["product_id"], huile);
    EXPECT_DOUBLE_EQ(lines[3]["unit_price"].get<double>(), 11200);
    EXPECT_DOUBLE_EQ(lines[3]["unit_price_usd"].get<double>(), 4);

    EXPECT_EQ(stockOf(biscuit), 8);
    EXPECT_EQ(stockOf(coupe), 0) << "a service keeps its stock";
    EXPECT_EQ(stockOf(huile), 8) << "retail and wholesale lines both lower it";
    EXPECT_EQ(produit("Huile").stock, 8) << "the products offered follow";

    vm->ajouterAuPanier(produit("Biscuit"));
    const auto second = confirm(paid(100000));
    ASSERT_TRUE(second);
    EXPECT_EQ(one("SELECT numero_vente FROM ventes WHERE id = ?", {*second})["numero_vente"], "VENTE202503070002");
}

TEST_F(VenteConfirmationTest, ADatabaseErrorOnALineLeavesNothingWrittenAndKeepsTheCart) {
    const int64_t a = addProduct({.name = "A", .price = 1000});
    const int64_t b = addProduct({.name = "B", .price = 2000});
    load();
    vm->ajouterAuPanier(produit("A"));
    vm->ajouterAuPanier(produit("B"));
    vm->setRemise(QStringLiteral("fixed"), 500);
    // The trigger fails on B, the second line, so the line of A is written before the error and
    // must be rolled back with the sale and the new client. Being temporary, the trigger belongs
    // to the connection and is not stored in the database file.
    exec("CREATE TEMP TRIGGER fail_line BEFORE INSERT ON main.vente_details WHEN NEW.product_id = " +
         std::to_string(b) + " BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    ConfirmationVente in = paid(5000);
    in.clientName = QStringLiteral("Nouveau Client");

    EXPECT_FALSE(confirm(in));
    EXPECT_TRUE(message().startsWith(QStringLiteral("Erreur: "))) << message().toStdString();
    EXPECT_TRUE(message().contains(QStringLiteral("disque plein")));
    EXPECT_EQ(vm->messageColor(), VenteMessageColor::rouge);
    EXPECT_FALSE(vm->isSaving());
    EXPECT_EQ(count("ventes"), 0);
    EXPECT_EQ(count("vente_details"), 0);
    EXPECT_EQ(count("clients"), 0) << "the client created for it goes back too";
    EXPECT_EQ(stockOf(a), 10);
    EXPECT_EQ(produit("A").stock, 10);
    EXPECT_EQ(vm->panier().size(), 2u);
    EXPECT_EQ(vm->remiseValeur(), 500);
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 0);

    exec("DROP TRIGGER fail_line");
    EXPECT_TRUE(confirm(in)) << "the kept cart is confirmed again";
}

TEST_F(VenteConfirmationTest, OnlineTheSaleIsPushedAtOnceAndTakesItsServerId) {
    cartOf15000();
    const auto id = confirm(paid(15000));
    ASSERT_TRUE(id);
    EXPECT_EQ(one("SELECT sync_id FROM ventes WHERE id = ?", {*id})["sync_id"], "901");
    EXPECT_EQ(message(), QStringLiteral("Vente enregistrée et synchronisée ✅"));
    EXPECT_EQ(vm->messageColor(), VenteMessageColor::vert);
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 1);
    EXPECT_FALSE(vm->isSaving());
    EXPECT_EQ(vm->remiseType(), QStringLiteral("percentage"));
}

TEST_F(VenteConfirmationTest, ASaleTheServerRefusesForStockIsAnnouncedAsAConflictToSettle) {
    server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"),
                  FakeReply::json({{"success", false}, {"conflict", true}, {"message", "Stock insuffisant pour Radio"}}));
    cartOf15000();
    // An id is returned although the server refuses, because the sale was stored before the push.
    // The server's reason goes into both the message and conflict_reason.
    const auto id = confirm(paid(15000));
    ASSERT_TRUE(id);
    EXPECT_EQ(message(), QStringLiteral("⚠️ Vente enregistrée mais refusée par le serveur (Stock insuffisant pour Radio) : "
                                        "conflit à régler dans l'historique des ventes"));
    EXPECT_EQ(vm->messageColor(), VenteMessageColor::orange);
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 1) << "a refused sale is not sent again";
    EXPECT_EQ(one("SELECT conflict_reason FROM ventes WHERE id = ?", {*id})["conflict_reason"],
              "Stock insuffisant pour Radio");
}

TEST_F(VenteConfirmationTest, ADollarPaymentCoversTheTotalAtTheCentsItIsShownIn) {
    struct Case {
        double totalFc;
        double paidUsd;
        bool covers;
    };
    // At 2800 FC the dollar: 1525 FC shows 0.54 $, 406 FC shows 0.15 $.
    const Case cases[] = {
        {1525, 0.54, true}, {1525, 0.53, false}, {406, 0.15, true}, {406, 0.14, false}, {15000, 5.36, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.totalFc);
        // The remainder is in the payment currency, and zero or less means covered. The total is
        // rounded to cents first: 0.54 dollar is 1512 FC, 13 short of 1525 and beyond the half
        // franc tolerated in francs, yet it pays the price as shown.
        EXPECT_EQ(VenteViewModel::resteAPayer(c.paidUsd, QStringLiteral("USD"), c.totalFc, 2800) <= 0, c.covers);
    }
    EXPECT_DOUBLE_EQ(VenteViewModel::resteAPayer(0.50, QStringLiteral("USD"), 1525, 2800), 0.04);
    EXPECT_DOUBLE_EQ(VenteViewModel::resteAPayer(1500, QStringLiteral("CDF"), 1525, 2800), 25);

    addProduct({.name = "Savon", .price = 1525, .stock = 10});
    load();
    vm->ajouterAuPanier(produit("Savon"));
    EXPECT_FALSE(confirm(paid(0.53, QStringLiteral("USD"))));
    EXPECT_EQ(message(), QStringLiteral("Montant insuffisant : il doit couvrir le total de la vente"));
    const auto id = confirm(paid(0.54, QStringLiteral("USD")));
    ASSERT_TRUE(id) << message().toStdString();
    const Json row = one("SELECT * FROM ventes WHERE id = ?", {*id});
    EXPECT_DOUBLE_EQ(row["total_ttc"].get<double>(), 1525);
    // The sale is stored as paid at 1525, not at the 1512 that 0.54 dollar converts to, so
    // rounding leaves no debt.
    EXPECT_DOUBLE_EQ(row["montant_paye"].get<double>(), 1525);
    EXPECT_DOUBLE_EQ(row["montant_du"].get<double>(), 0);
}

TEST_F(VenteConfirmationTest, OfflineTheSaleWaitsForTheNextSynchronisation) {
    cartOf15000();
    // The ping starts failing after the load, which contacts the server itself; that alone keeps
    // the sale from being posted.
    offline();
    const auto id = confirm(paid(15000));
    ASSERT_TRUE(id);
    EXPECT_EQ(message(), QStringLiteral("Vente enregistrée (sera synchronisée dès le retour de connexion)"));
    EXPECT_EQ(vm->messageColor(), VenteMessageColor::orange);
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 0);
    EXPECT_EQ(one("SELECT is_synced FROM ventes WHERE id = ?", {*id})["is_synced"], 0);
    EXPECT_TRUE(vm->isPanierEmpty());
}

TEST_F(VenteConfirmationTest, WhileAFullSynchronisationHoldsTheGuardTheAttemptsReturnAtOnce) {
    cartOf15000();
    // The cart is prepared before the guard is taken, because load waits for the guard to be free
    // and would run into its timeout.
    auto release = std::make_shared<sync::Completer>();
    auto holder = SyncService::_withSyncGuard([release]() -> QCoro::Task<SyncResult> {
        // The completer is passed as a parameter because a coroutine keeps its parameters in its
        // own frame, whereas a lambda's captures die with the lambda object while the coroutine is
        // still suspended.
        return [](std::shared_ptr<sync::Completer> r) -> QCoro::Task<SyncResult> {
            co_await r->wait();
            co_return SyncResult::success;
        }(release);
    });
    ASSERT_TRUE(SyncService::isSyncInProgress());
    const auto id = confirm(paid(15000));
    ASSERT_TRUE(id);
    EXPECT_EQ(message(), QStringLiteral("Vente enregistrée (synchronisation en cours...)"));
    EXPECT_EQ(vm->messageColor(), VenteMessageColor::vert);
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 0);
    // The attempts do not queue behind the guard: each is turned away at once and logged, so at
    // least three entries are expected.
    EXPECT_GE(logs.count(QStringLiteral("⚠️ Synchronisation déjà en cours, requête ignorée")), 3);
    // The holder must be released and run to its end, or the guard would stay taken and TearDown
    // would wait until settle times out.
    release->complete();
    runTask(std::move(holder));
}

TEST_F(VenteConfirmationTest, APushThatOutlastsItsLimitEndsTheAttemptsAtOnce) {
    // The limit of 300 ms is well below the server's delay of 1500 ms, so confirm stops waiting
    // while the request is still under way. Trying again at that point could post the same sale
    // twice. TearDown restores the default timings.
    VenteViewModel::setPushTimings({std::chrono::milliseconds(300), std::chrono::milliseconds(20)});
    server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"),
                  FakeReply::json({{"success", true}, {"id", "901"}}).after(std::chrono::milliseconds(1500)));
    cartOf15000();
    const auto id = confirm(paid(15000));
    ASSERT_TRUE(id);
    EXPECT_EQ(message(), QStringLiteral("Vente enregistrée (synchronisation en cours...)"));
    // The background push still holds the guard here. Waiting for its end lets the delayed answer
    // arrive and be stored before sync_id is read.
    EXPECT_TRUE(settle());
    // Counted once the push has ended: on a loaded machine the request may reach the server after
    // the confirmation has already given up waiting.
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 1) << "no second attempt";
    EXPECT_EQ(one("SELECT sync_id FROM ventes WHERE id = ?", {*id})["sync_id"], "901")
        << "the slow push went on in the background";
}

} // namespace
