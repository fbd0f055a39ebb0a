/*
 * Drives the sale screen from the outside, by typing, clicking and scanning, and checks both what
 * it shows and what ends up in the view model, the database and the requests sent to the fake
 * server. The tests follow a sale along its path: finding a product, filling the cart, setting a
 * discount, paying, then landing on the invoice. Each test seeds its data before opening the
 * screen. Many steps finish asynchronously, so results are awaited with waitUntil, or events are
 * processed, before they are read.
 */
#include "vente_screen_fixture.h"

#include "screens/vente/cart_sheet.h"
#include "widgets/quantity_prompt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

#include <SQLiteCpp/Database.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Checks the breakpoint from both sides: 900 pixels is already desktop, 899 is not yet. The search
// hint changes with the layout, since it mentions scanning a bar code in the narrow one alone.
TEST_F(VenteScreenTest, TheLayoutTurnsDesktopAtNineHundredPixels) {
    addProduct({.name = "Pain"});
    for (const auto& [width, desktop] : {std::pair{900, true}, std::pair{899, false}}) {
        SCOPED_TRACE(width);
        VenteScreen* s = openVente(QSize(width, 800));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->width(), width);
        EXPECT_EQ(s->isDesktopShown(), desktop);
        EXPECT_EQ(s->categoriesColumn()->isVisible(), desktop);
        EXPECT_EQ(s->searchField()->placeholderText(),
                  desktop ? QStringLiteral("Rechercher un produit...")
                          : QStringLiteral("Rechercher un produit ou scanner un code barre..."));
    }
    // Resizing across the breakpoint keeps the cart and the query.
    VenteScreen* s = openVente(QSize(1000, 800));
    // The cart is filled and a query typed while the screen is still wide, so the checks after the
    // resize show that the same state is carried over and not rebuilt empty.
    s->viewModel()->ajouterAuPanier(produit(s, "Pain"));
    typeText(s->searchField(), QStringLiteral("pa"));
    window()->resize(700, 800);
    ASSERT_TRUE(waitUntil([&] { return !s->isDesktopShown(); }));
    EXPECT_EQ(s->searchField()->text(), QStringLiteral("pa"));
    EXPECT_TRUE(s->cartBar()->isVisible());
    EXPECT_EQ(s->cartBarCount()->text(), QStringLiteral("1"));
}

// Follows Enter in the search field through three outcomes. A code that matches nothing leaves the
// text for the user to complete, a match adds the product and empties the field, and a match
// without stock empties it too but adds nothing.
TEST_F(VenteScreenTest, EnterOnABarcodeAddsTheProductEmptiesTheFieldAndKeepsTheFocus) {
    const int64_t lait = addProduct({.name = "Lait", .barcode = QStringLiteral("abc123"), .category = 4});
    addProduct({.name = "Rupture", .stock = 0, .barcode = QStringLiteral("R0")});
    VenteScreen* s = openVente();
    s->selectCategory(9); // another category: Enter ignores the filters
    window()->activateWindow();
    // Keyboard focus is only reported in an active window, so without this wait the focus check
    // further down could fail for reasons unrelated to the screen.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    s->searchField()->setFocus();
    typeText(s->searchField(), QStringLiteral("  ABC12"));
    QTest::keyClick(s->searchField(), Qt::Key_Return);
    EXPECT_TRUE(s->viewModel()->isPanierEmpty()) << "a partial code adds nothing";
    EXPECT_EQ(s->searchField()->text(), QStringLiteral("  ABC12"));

    // typeText adds to what is there, so the field now holds "  ABC123 ". It still finds the bar
    // code abc123: spaces around the code and the case of its letters do not count here.
    typeText(s->searchField(), QStringLiteral("3 "));
    QTest::keyClick(s->searchField(), Qt::Key_Return);
    ASSERT_EQ(s->viewModel()->panier().size(), 1u);
    EXPECT_EQ(s->viewModel()->panier()[0].id, lait);
    EXPECT_TRUE(s->searchField()->text().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return s->searchField()->hasFocus(); }));

    // A reader typing the next code: the refused one still empties the field.
    typeText(s->searchField(), QStringLiteral("R0"));
    QTest::keyClick(s->searchField(), Qt::Key_Return);
    EXPECT_TRUE(s->searchField()->text().isEmpty());
    EXPECT_EQ(lastSnack(), QStringLiteral("Stock insuffisant"));
    EXPECT_EQ(s->viewModel()->panier().size(), 1u);
}

// Narrows the grid step by step. Three products are shown at first, the query "lait" leaves two,
// category 2 leaves one of those, and a longer query leaves none.
TEST_F(VenteScreenTest, TheGridFiltersByCategoryAndQueryAndSaysWhenNothingMatches) {
    addProduct({.name = "Lait entier", .category = 1});
    addProduct({.name = "Savon", .barcode = QStringLiteral("X-LAIT-9"), .category = 2});
    addProduct({.name = "Pain", .category = 2});
    CatalogueStore().insertCategory([] {
        Category c;
        c.name = QStringLiteral("Boissons");
        c.companyId = 1;
        return c;
    }());
    VenteScreen* s = openVente();
    // The tile without a category id stands for the whole catalogue. It is bold on opening because
    // no category has been chosen yet.
    EXPECT_TRUE(s->categoryTile(std::nullopt));
    EXPECT_EQ(s->categoryTile(std::nullopt)->text(), QStringLiteral("Tous les produits"));
    EXPECT_EQ(s->categoryTile(std::nullopt)->font().bold(), true);
    EXPECT_EQ(s->grid()->gridModel()->rowCount(), 3);

    // Two rows match: one by its name, Lait entier, the other by its bar code, X-LAIT-9. The query
    // therefore looks at both fields and ignores case.
    typeText(s->searchField(), QStringLiteral("lait"));
    EXPECT_EQ(s->grid()->gridModel()->rowCount(), 2);
    // The category is combined with the query and does not replace it: category 2 holds Savon and
    // Pain, but just Savon also matches "lait".
    s->selectCategory(2);
    EXPECT_EQ(s->grid()->gridModel()->rowCount(), 1);
    // Appended to the earlier text, which makes the query "laitzz". The message quotes that whole
    // query.
    typeText(s->searchField(), QStringLiteral("zz"));
    EXPECT_TRUE(s->emptyState()->isVisible());
    EXPECT_EQ(s->emptyState()->text(), QStringLiteral("Aucun résultat pour \"laitzz\""));
}

// An empty catalogue gets its own message, different from the one for a search without result.
// With an empty cart the ticket also hides its discount row.
TEST_F(VenteScreenTest, WithNoProductTheGridSaysSo) {
    VenteScreen* s = openVente();
    EXPECT_TRUE(s->emptyState()->isVisible());
    EXPECT_EQ(s->emptyState()->text(), QStringLiteral("Aucun produit disponible"));
    EXPECT_FALSE(s->ticket()->findChild<QWidget*>(QStringLiteral("remiseRow"))->isVisible());
    EXPECT_TRUE(findLabel(s->ticket(), QStringLiteral("Panier vide")));
}

// Covers two separate rights. Selling by amount needs the user's own flag or an administrator
// level, while the view by cashier depends on the level alone: the manager with the flag still
// does not get it.
TEST_F(VenteScreenTest, TheMenuOffersSellByAmountAndCashiersOnlyWithTheRights) {
    struct Case {
        const char* level;
        bool sellByAmount;
        bool montant, caissier;
    };
    for (const Case& c : {Case{"manager", false, false, false}, Case{"manager", true, true, false},
                          Case{"company_admin", false, true, true}, Case{"super_admin", false, true, true}}) {
        SCOPED_TRACE(std::string(c.level) + (c.sellByAmount ? " +montant" : ""));
        // Signs in before the screen is opened, so each round gets a screen built for that user.
        signIn(QString::fromLatin1(c.level), c.sellByAmount);
        VenteScreen* s = openVente();
        const QStringList labels = menuLabels(s);
        EXPECT_EQ(labels.contains(QStringLiteral("Vente au montant")), c.montant);
        EXPECT_EQ(labels.contains(QStringLiteral("Voir par caissier")), c.caissier);
        EXPECT_EQ(labels.first(), QStringLiteral("Historique des ventes"));
        EXPECT_TRUE(labels.contains(QStringLiteral("Vendre par code-barres")));
    }
}

// In this mode a tap on a tile asks for an amount of money and turns it into a quantity, amount
// divided by unit price. The amount is in the product's own currency.
TEST_F(VenteScreenTest, SellingByAmountAddsTheQuantityTheAmountBuys) {
    signIn(QStringLiteral("manager"), true);
    const int64_t sucre = addProduct({.name = "Sucre", .price = 1500});
    const int64_t radio = addProduct({.name = "Radio", .price = 1000});
    const int64_t huile = addProduct({.name = "Huile", .price = 2.5, .currency = 1});
    VenteScreen* s = openVente();
    chooseMenu(s, QStringLiteral("Vente au montant"));
    ASSERT_TRUE(s->modeMontant());
    EXPECT_TRUE(s->modeMontantBanner()->isVisible());

    struct Case {
        int64_t product;
        const char* amount;
        const char* snack;
        double quantity;
    };
    // For 2000 FC at 1500 FC each, 2000 / 1500 gives 1.3333 after rounding to four decimals. For
    // 0,01 at 1000 FC the quotient is 0.00001, which rounds to 0, so the sale is refused. For 10
    // dollars at 2.5 the result is exactly 4.
    const Case cases[] = {
        {sucre, "2000", "1.3333 Sucre ajoutés (2000 FC)", 1.3333},
        {radio, "0,01", "Montant trop faible (prix unitaire : 1000 FC)", 0},
        {huile, "10", "4 Huile ajoutés (10.00 USD)", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.snack);
        clickTile(s, c.product);
        QDialog* d = nullptr;
        // The visibility check matters from the second round on: a dialog that was just closed may
        // still be a child of the screen under the same name.
        ASSERT_TRUE(waitUntil([&] { return (d = s->findChild<QDialog*>(QStringLiteral("montantDialog"))) && d->isVisible(); }));
        auto* field = d->findChild<QLineEdit*>(QStringLiteral("montantField"));
        typeText(field, QString::fromLatin1(c.amount));
        click(findButton(d, QStringLiteral("Valider")));
        // The last message is compared with the expected text, not just checked for presence,
        // because the message of the round before may still be the latest one.
        ASSERT_TRUE(waitUntil([&] { return lastSnack() == QString::fromUtf8(c.snack); })) << lastSnack().toStdString();
        EXPECT_DOUBLE_EQ(s->viewModel()->quantiteDansPanier(c.product), c.quantity);
    }

    // Nothing typed, or not a number: nothing happens.
    const int before = int(SnackBar::recent().size());
    // Text that is not a number is dropped without a message, unlike an amount that is too small.
    // The count of messages taken beforehand is what proves the silence.
    clickTile(s, radio);
    QDialog* d = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (d = s->findChild<QDialog*>(QStringLiteral("montantDialog"))) && d->isVisible(); }));
    typeText(d->findChild<QLineEdit*>(QStringLiteral("montantField")), QStringLiteral("abc"));
    click(findButton(d, QStringLiteral("Valider")));
    QCoreApplication::processEvents();
    EXPECT_EQ(int(SnackBar::recent().size()), before);
    EXPECT_EQ(s->viewModel()->quantiteDansPanier(radio), 0);

    // Enter in the search field still adds one unit; the banner's close button ends the mode.
    click(s->modeMontantBanner()->findChild<QToolButton*>(QStringLiteral("modeMontantClose")));
    EXPECT_FALSE(s->modeMontant());
    // With the mode ended, a tap adds one unit again and asks for nothing.
    clickTile(s, radio);
    EXPECT_EQ(s->viewModel()->quantiteDansPanier(radio), 1);
}

// Checks stock rules by clicking, then the texts of a tile by calling productTileView directly.
// Stock 0 blocks a product but not a service, which has nothing to run out of.
TEST_F(VenteScreenTest, TilesShowWhatTheCartHoldsAndOutOfStockTilesIgnoreTaps) {
    const int64_t riz = addProduct({.name = "Riz", .price = 1200, .stock = 10, .wholesale = 1000});
    const int64_t vide = addProduct({.name = "Vide", .stock = 0, .wholesale = 900});
    const int64_t coupe = addProduct({.name = "Coupe", .price = 3000, .stock = 0, .nature = "service"});
    VenteScreen* s = openVente();

    clickTile(s, vide);
    EXPECT_TRUE(s->viewModel()->isPanierEmpty());
    clickTile(s, coupe);
    EXPECT_EQ(s->viewModel()->quantiteDansPanier(coupe), 1) << "a service with no stock sells";
    clickTile(s, riz);
    clickTile(s, riz);
    // The wholesale chip is a click target of its own inside the tile: these three clicks count as
    // wholesale units, apart from the two retail ones added just before.
    for (int i = 0; i < 3; ++i) clickChip(s, riz);
    EXPECT_EQ(s->viewModel()->quantiteEnGros(riz), 3);

    // The two numbers are the units in the cart and the wholesale units among them: 2 retail and 3
    // wholesale give the pill 5 and the mark x3.
    const ProductTileView v = productTileView(produit(s, "Riz"), 5, 3);
    EXPECT_EQ(v.pill, QStringLiteral("5"));
    EXPECT_EQ(v.wholesale, QStringLiteral("Gros: 1000 FC  x3"));
    EXPECT_TRUE(v.wholesaleFilled);
    EXPECT_EQ(v.statusText, QStringLiteral("Stock: 10"));

    struct Case {
        P product;
        const char* price;
        const char* status;
        bool outOfStock;
        bool wholesale;
    };
    // The second case has a wholesale price of 900 but no chip, since the product is out of stock.
    // In the third, the price of 2.5 dollars is shown rounded to 3 $, while the stock keeps its
    // decimals as 2.25.
    const Case cases[] = {
        {{.name = "S", .stock = 0, .nature = "service"}, "1000 FC", "Service", false, false},
        {{.name = "R", .stock = 0, .wholesale = 900}, "1000 FC", "Rupture", true, false},
        {{.name = "U", .price = 2.5, .stock = 2.25, .currency = 1}, "3 $", "Stock: 2.25", false, false},
    };
    for (const Case& c : cases) {
        Product p;
        p.name = c.product.name;
        p.sellingPrice = c.product.price;
        p.stock = c.product.stock;
        p.nature = c.product.nature;
        p.currencyId = c.product.currency;
        p.wholesalePrice = c.product.wholesale;
        // With zero units in the cart the pill has no value at all, rather than showing a 0.
        const ProductTileView t = productTileView(p, 0, 0);
        EXPECT_EQ(t.price, QString::fromUtf8(c.price));
        EXPECT_EQ(t.statusText, QString::fromUtf8(c.status));
        EXPECT_EQ(t.outOfStock, c.outOfStock);
        EXPECT_EQ(t.wholesale.has_value(), c.wholesale);
        EXPECT_FALSE(t.pill);
    }
}

// Each way of changing a quantity goes through the view model, and the row is then checked against
// it. The minus button has two behaviours: above 1 it does not go below 1, and at exactly 1 it
// removes the line.
TEST_F(VenteScreenTest, TheStepperChangesTheLineThroughTheViewModel) {
    addProduct({.name = "Riz", .stock = 10});
    addProduct({.name = "Sel", .stock = 10});
    VenteScreen* s = openVente();
    auto vm = s->viewModel();
    vm->ajouterAuPanier(produit(s, "Riz"));
    vm->ajouterAuPanier(produit(s, "Sel"));
    // The first argument is the position in the cart, so this changes Sel, the second line. A
    // quantity of 1.5 is set here because the plus and minus buttons move by whole units.
    vm->modifierQuantite(1, 1.5);
    // Looks the row up at each call, so no row widget is held across a change of the cart.
    auto line = [&](int i) { return s->ticketLines()->lines().at(i); };
    QCoreApplication::processEvents();

    click(line(1)->stepper()->minusButton());
    EXPECT_EQ(vm->panier()[1].quantity, 1) << "1.5 - 1 is raised to 1";
    click(line(0)->stepper()->plusButton());
    EXPECT_EQ(vm->panier()[0].quantity, 2);
    EXPECT_EQ(line(0)->totalLabel()->text(), QStringLiteral("2000 FC"));

    click(line(0)->stepper()->quantityButton());
    QuantityPromptDialog* prompt = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (prompt = QuantityPromptDialog::openPrompt()) != nullptr; }));
    // Selecting the text first makes the typed value replace the current quantity; otherwise it
    // would be added to it. The comma is read as a decimal separator.
    prompt->field()->selectAll();
    typeText(prompt->field(), QStringLiteral("2,25"));
    click(prompt->okButton());
    ASSERT_TRUE(waitUntil([&] { return vm->panier()[0].quantity == 2.25; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(line(0)->stepper()->quantityButton()->text(), QStringLiteral("2.25"));

    // A cancelled prompt must leave the quantity at 2.25, which the next checks build on.
    click(line(0)->stepper()->quantityButton());
    ASSERT_TRUE(waitUntil([&] { return (prompt = QuantityPromptDialog::openPrompt()) != nullptr; }));
    click(prompt->cancelButton());
    QCoreApplication::processEvents();
    EXPECT_EQ(vm->panier()[0].quantity, 2.25);

    // Sel was raised to 1 earlier, so this click takes its line out. Riz keeps position 0 and is
    // then removed with its own button.
    click(line(1)->stepper()->minusButton());
    ASSERT_EQ(vm->panier().size(), 1u) << "minus on 1 removes the line";
    click(line(0)->removeButton());
    EXPECT_TRUE(vm->isPanierEmpty());
}

// Checks that VAT is worked out after the discount, and that the same number in the discount field
// changes meaning with its type.
TEST_F(VenteScreenTest, TheDesktopTicketTakesTheDiscountAndEmptiesWithVider) {
    addProduct({.name = "A", .price = 1000, .tva = 16});
    addProduct({.name = "B", .price = 14000});
    VenteScreen* s = openVente();
    auto vm = s->viewModel();
    for (const char* n : {"A", "A", "B"}) vm->ajouterAuPanier(produit(s, n));
    QCoreApplication::processEvents();
    typeText(s->desktopRemise()->field(), QStringLiteral("10"));
    EXPECT_EQ(vm->remiseValeur(), 10);
    // Two A and one B make 16000 FC, and 10 % of that is 1600. A's share falls from 2000 to 1800,
    // so its VAT at 16 % is 288. B has none, and the total is 14400 + 288 = 14688.
    EXPECT_EQ(s->ticketTotals()->amountOf(QStringLiteral("Remise")), QStringLiteral("-1600 FC"));
    EXPECT_EQ(s->ticketTotals()->amountOf(QStringLiteral("TVA")), QStringLiteral("288 FC"));
    EXPECT_EQ(s->ticketTotals()->amountOf(QStringLiteral("TOTAL TTC")), QStringLiteral("14688 FC"));
    // Setting the index from code does not send the activated signal, which Qt keeps for a choice
    // made by the user, so the next line sends it by hand. The 10 in the field then means 10
    // francs instead of 10 %.
    s->desktopRemise()->typeBox()->setCurrentIndex(1);
    emit s->desktopRemise()->typeBox()->activated(1);
    EXPECT_EQ(vm->remiseType(), QStringLiteral("fixed"));
    EXPECT_EQ(vm->remiseMontant(), 10);

    click(s->viderButton());
    EXPECT_TRUE(vm->isPanierEmpty());
    EXPECT_TRUE(findLabel(s->ticket(), QStringLiteral("Panier vide")));
    EXPECT_FALSE(s->viderButton()->isVisible());
}

// Runs one sale from search to invoice and then looks at its traces: the route stack, the message,
// the stored row and the remaining stock.
TEST_F(VenteScreenTest, AWholeSaleByKeyboardAndMouseEndsOnItsInvoice) {
    server().reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json({{"success", true}, {"id", "901"}}));
    const int64_t riz = addProduct({.name = "Riz parfumé", .price = 2500, .stock = 10});
    addProduct({.name = "Savon", .price = 800});
    VenteScreen* s = openVente();

    s->searchField()->setFocus();
    typeText(s->searchField(), QStringLiteral("riz"));
    // Makes sure the query has left a single tile before it is clicked.
    ASSERT_EQ(s->grid()->gridModel()->rowCount(), 1);
    clickTile(s, riz);
    QCoreApplication::processEvents();
    click(s->ticketLines()->lines().at(0)->stepper()->plusButton());
    EXPECT_EQ(s->viewModel()->panier()[0].quantity, 2);
    click(s->encaisserButton());

    PaiementDialog* d = waitForPaiement();
    ASSERT_TRUE(d);
    // Two units at 2500 FC make 5000. Paying 6000 leaves 1000 to hand back, and that change is
    // also stored with the sale.
    EXPECT_EQ(d->totalLabel()->text(), QStringLiteral("5000 FC"));
    typeText(d->amountField(), QStringLiteral("6000"));
    EXPECT_EQ(d->balanceBox()->text(), QStringLiteral("Monnaie à rendre\n1000 FC"));
    click(d->confirmButton());

    ASSERT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == RouteTable::kFacture; }, std::chrono::seconds(10)));
    // The invoice replaces the sale screen instead of lying over it, so going back cannot reach a
    // screen whose sale is already done.
    EXPECT_EQ(navigator()->routeNames().count(QStringLiteral("/vente")), 0) << "the sale screen made way";
    EXPECT_EQ(lastSnack(), QStringLiteral("Vente enregistrée et synchronisée ✅"));
    // Joins the columns into one string so that a single query checks them together. SQLite writes
    // the amounts as 5000.0 and 1000.0, and 901 is the id given by the server's reply.
    const auto sale = DatabaseService::instance().database().execAndGet(
        "SELECT numero_vente || '|' || total_ttc || '|' || monnaie || '|' || sync_id FROM ventes");
    EXPECT_EQ(sale.getString().substr(0, 5), "VENTE");
    EXPECT_NE(sale.getString().find("|5000.0|1000.0|901"), std::string::npos) << sale.getString();
    // Ten in stock less the two sold.
    EXPECT_EQ(CatalogueStore().getProduct(riz, 1)->stock, 8);
}

// Closed while the server takes the sale, deleted or only closed: the sale is stored once, and
// the reply touches neither the dialog nor the screen (no invoice, no message).
TEST_F(VenteScreenTest, AScreenClosedWhileItsSaleIsConfirmedIsNotTouched) {
    // The reply is held back for 600 milliseconds, which leaves time to close the screen while the
    // request is still open.
    server().reply(QStringLiteral("POST"), QStringLiteral("ventes.php"),
                   FakeReply::json({{"success", true}, {"id", "902"}}).after(std::chrono::milliseconds(600)));
    addProduct({.name = "Riz", .price = 2500, .stock = 10});
    for (const bool deleted : {true, false}) {
        SCOPED_TRACE(deleted ? "deleted" : "closed, still alive");
        VenteScreen* s = openVente();
        PaiementDialog* d = payFor(s, QStringLiteral("Riz"));
        ASSERT_TRUE(d);
        typeText(d->amountField(), QStringLiteral("2500"));
        // Forgets the request of the round before; otherwise the wait below would end at once on
        // the old one. The messages are cleared for the same reason.
        server().clearRequests();
        SnackBar::clearRecent();
        click(d->confirmButton());
        // From here on the sale is on its way: the server has the request but has not answered.
        // Closing any earlier would test a different case.
        ASSERT_TRUE(server().waitForRequests(1, std::chrono::seconds(5), QStringLiteral("ventes.php")));
        // Becomes null by itself when the dialog is deleted, so it can be tested safely after the
        // screen has gone.
        QPointer<PaiementDialog> dialog(d);
        if (deleted) {
            (void)navigator()->pushReplacement(new QWidget, QStringLiteral("/ailleurs"));
            // Objects released with deleteLater wait for a DeferredDelete event. Sending those
            // events now makes sure the screen and its dialog are really gone before the reply
            // arrives.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ASSERT_FALSE(dialog);
        } else {
            s->closeScreen();
        }
        // Longer than the 600 milliseconds of the reply, so the checks below run after it has come
        // in.
        QTest::qWait(1000);
        if (dialog) {
            EXPECT_TRUE(dialog->isVisible()) << "the reply does not close a dialog over a closed screen";
        }
        EXPECT_NE(navigator()->currentRouteName(), RouteTable::kFacture);
        EXPECT_TRUE(SnackBar::recent().isEmpty());
    }
    // One row for each of the two rounds: closing the screen neither loses the sale nor stores it
    // twice.
    EXPECT_EQ(DatabaseService::instance().database().execAndGet("SELECT COUNT(*) FROM ventes").getInt(), 2);
}

// Walks through the statuses of a payment in one dialog and checks, for each, the balance text and
// the hint that tells why the sale cannot be confirmed yet.
TEST_F(VenteScreenTest, ThePaymentDialogShowsTheBalanceAndTheHint) {
    addProduct({.name = "Tissu", .price = 14000});
    VenteScreen* s = openVente();
    PaiementDialog* d = payFor(s, "Tissu");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->balanceBox()->text(), QStringLiteral("Reste à payer\n14000 FC"));
    EXPECT_EQ(d->hintLabel()->text(), QStringLiteral("Le montant doit couvrir le total pour valider"));
    EXPECT_TRUE(d->hintLabel()->isVisible());

    // Index 1 is the dollar: 14000 / 2800 gives 5.00 $. The amount typed next is read in that
    // currency, so 5,5 leaves 0.50 $ to hand back.
    d->currencyBox()->setCurrentIndex(1);
    EXPECT_EQ(d->totalLabel()->text(), QStringLiteral("5.00 $"));
    typeText(d->amountField(), QStringLiteral("5,5"));
    EXPECT_EQ(d->balanceBox()->text(), QStringLiteral("Monnaie à rendre\n0.50 $"));
    EXPECT_FALSE(d->hintLabel()->isVisible());

    // A credit sale takes no money now, so the amount field and its hint disappear. What it does
    // need is a client, and that is checked on confirmation.
    click(d->statusChip(QStringLiteral("credit")));
    EXPECT_FALSE(d->amountField()->isVisible());
    EXPECT_EQ(d->balanceBox()->text(), QStringLiteral("Vente à crédit : montant intégralement dû par le client."));
    EXPECT_FALSE(d->hintLabel()->isVisible());

    // A refusal keeps the dialog open and shows why.
    click(d->confirmButton());
    ASSERT_TRUE(waitUntil([] { return lastSnack() == QStringLiteral("Pour crédit/paiement partiel, renseignez le client"); }));
    EXPECT_EQ(PaiementDialog::openDialog(), d);
    click(d->statusChip(QStringLiteral("partial")));
    EXPECT_EQ(d->hintLabel()->text(), QStringLiteral("Saisissez le montant payé pour valider"));
    click(d->cancelButton());
    EXPECT_TRUE(waitUntil([] { return PaiementDialog::openDialog() == nullptr; }));
    // Cancelling the payment keeps the cart as it was.
    EXPECT_EQ(s->viewModel()->panier().size(), 1u);
}

// Follows a client from the suggestions to the loyalty points, then checks that points chosen in a
// dialog that was cancelled do not reach the next sale.
TEST_F(VenteScreenTest, ClientSuggestionsLoadTheLoyaltyAndAReopenedDialogDropsTheRedemption) {
    // The rule gives 1 dollar for 100 points, at 2800 francs to the dollar, and the client has 250
    // points.
    server().reply(QStringLiteral("GET"), QStringLiteral("fidelite.php"),
                   FakeReply::json({{"success", true},
                                    {"regles",
                                     {{"is_active", true}, {"points_required_for_reward", 100}, {"reward_amount", 1},
                                      {"reward_currency", "usd"}, {"usd_rate", 2800}}},
                                    {"client", {{"points_available", 250}}}}));
    server().reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json({{"success", true}, {"id", "7"}}));
    // Seven clients share a first name so that the list has more matches than the five it shows.
    // The number in each name, phone and sync id tells them apart.
    for (int i = 0; i < 7; ++i) {
        Client c;
        c.firstName = QStringLiteral("Marie");
        c.lastName = QStringLiteral("Client %1").arg(i);
        c.phone = QStringLiteral("09900%1").arg(i);
        c.companyId = 1;
        c.syncId = QStringLiteral("4%1").arg(i);
        ClientsStore().insertClient(c);
    }
    addProduct({.name = "Tissu", .price = 14000});
    VenteScreen* s = openVente();
    PaiementDialog* d = payFor(s, "Tissu");
    ASSERT_TRUE(d);

    // One letter is not enough to open the list; the second one is.
    typeText(d->nameField(), QStringLiteral("m"));
    EXPECT_FALSE(d->suggestions()->isVisible());
    typeText(d->nameField(), QStringLiteral("a"));
    ASSERT_TRUE(d->suggestions()->isVisible());
    ASSERT_EQ(d->suggestions()->count(), 5);
    EXPECT_EQ(d->clientSuggestions().front().lastName, QStringLiteral("Client 6")) << "newest first";
    QTest::mouseClick(d->suggestions()->viewport(), Qt::LeftButton, {},
                      d->suggestions()->visualItemRect(d->suggestions()->item(0)).center());
    EXPECT_EQ(d->nameField()->text(), QStringLiteral("Marie Client 6"));
    EXPECT_EQ(d->phoneField()->text(), QStringLiteral("099006"));
    ASSERT_TRUE(waitUntil([&] { return d->fideliteCard()->isVisible(); }));
    // The loyalty request carries the client's sync id, 46, and not the id of the local row.
    EXPECT_EQ(server().last(QStringLiteral("fidelite.php"))->queryValue(QStringLiteral("client_id")), QStringLiteral("46"));
    EXPECT_EQ(d->pointsBox()->text(), QStringLiteral("250 points fidélité disponibles"));
    click(d->pointsBox());
    // The 250 points are worth 2.5 dollars, or 7000 francs, so the total drops from 14000 to 7000.
    // The reward is counted in proportion, not in full hundreds.
    EXPECT_EQ(s->viewModel()->pointsAUtiliser(), 250);
    EXPECT_EQ(d->totalLabel()->text(), QStringLiteral("7000 FC"));

    click(d->cancelButton());
    ASSERT_TRUE(waitUntil([] { return PaiementDialog::openDialog() == nullptr; }));
    s->_openPaiementDialog();
    d = waitForPaiement();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->nameField()->text().isEmpty());
    // Opening the dialog again clears the points. This is awaited because the reset may come
    // shortly after the dialog is shown, and the total is then back to the full 14000.
    ASSERT_TRUE(waitUntil([&] { return s->viewModel()->pointsAUtiliser() == 0; }));
    EXPECT_FALSE(d->fideliteCard()->isVisible());
    EXPECT_EQ(d->totalLabel()->text(), QStringLiteral("14000 FC"));
    typeText(d->amountField(), QStringLiteral("14000"));
    click(d->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == RouteTable::kFacture; }, std::chrono::seconds(10)));
    // The stored sale is the final proof: it must not record points that were chosen and then
    // dropped.
    const auto used = DatabaseService::instance().database().execAndGet("SELECT fidelite_points_used FROM ventes");
    EXPECT_EQ(used.getInt(), 0);
}

// Guards the meaning of Enter in this dialog. It has to confirm with the status already chosen; if
// the key reached the chip for a paid sale instead, the credit would be lost.
TEST_F(VenteScreenTest, EnterInAFieldNeverTurnsACreditSaleBackIntoAPaidOne) {
    addProduct({.name = "Tissu", .price = 14000});
    VenteScreen* s = openVente();
    PaiementDialog* d = payFor(s, "Tissu");
    ASSERT_TRUE(d);
    click(d->statusChip(QStringLiteral("credit")));
    d->nameField()->setFocus();
    // A client name is required for credit, so without it the confirmation would be refused and
    // the invoice would not open.
    typeText(d->nameField(), QStringLiteral("Jean Kasongo"));
    QTest::keyClick(d->nameField(), Qt::Key_Return);
    // Enter confirms the credit sale as it stands.
    ASSERT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == RouteTable::kFacture; }, std::chrono::seconds(10)));
    const auto status = DatabaseService::instance().database().execAndGet("SELECT payment_status FROM ventes");
    EXPECT_EQ(status.getString(), "credit");
}

// Rounding must not trap the customer. 1525 / 2800 is 0.5446, shown as 0.54 $, but 0.54 dollars is
// worth just 1512 francs. The payment therefore has to be compared with the rounded dollar total.
TEST_F(VenteScreenTest, TheDollarTotalShownIsEnoughToPay) {
    addProduct({.name = "Savon", .price = 1525});
    VenteScreen* s = openVente();
    PaiementDialog* d = payFor(s, "Savon");
    ASSERT_TRUE(d);
    d->currencyBox()->setCurrentIndex(1);
    EXPECT_EQ(d->totalLabel()->text(), QStringLiteral("0.54 $"));
    typeText(d->amountField(), QStringLiteral("0.53"));
    EXPECT_EQ(d->balanceBox()->text(), QStringLiteral("Reste à payer\n0.01 $"));
    EXPECT_TRUE(d->hintLabel()->isVisible());
    // typeText adds to the text already there, so the first amount has to be cleared before the
    // second is typed.
    d->amountField()->clear();
    typeText(d->amountField(), QStringLiteral("0.54"));
    EXPECT_EQ(d->balanceBox()->text(), QStringLiteral("Monnaie à rendre\n0.00 $"));
    EXPECT_FALSE(d->hintLabel()->isVisible());
    click(d->confirmButton());
    ASSERT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == RouteTable::kFacture; }, std::chrono::seconds(10)));
}

// A sale is tied to the picked client by its id while the name stays untouched. Once the name is
// edited the link is dropped, and the sale gets a client of its own.
TEST_F(VenteScreenTest, APickedClientIsTheSalesClientUntilItsNameIsEdited) {
    Client c;
    // The client has no phone number, so a lookup by phone could not find it again. The picked id
    // is what prevents a second copy.
    c.firstName = QStringLiteral("Awa");
    c.lastName = QStringLiteral("Kabila");
    c.companyId = 1;
    const int64_t awa = ClientsStore().insertClient(c);
    addProduct({.name = "Tissu", .price = 1000, .stock = 10});
    VenteScreen* s = openVente();
    for (const bool edited : {false, true}) {
        SCOPED_TRACE(edited ? "edited" : "picked");
        PaiementDialog* d = payFor(s, "Tissu");
        ASSERT_TRUE(d);
        typeText(d->nameField(), QStringLiteral("aw"));
        // Still a single match in the second round, which also shows that the first sale did not
        // create a copy.
        ASSERT_EQ(d->suggestions()->count(), 1);
        QTest::mouseClick(d->suggestions()->viewport(), Qt::LeftButton, {},
                          d->suggestions()->visualItemRect(d->suggestions()->item(0)).center());
        EXPECT_EQ(d->clientChoisi(), awa);
        if (edited) {
            typeText(d->nameField(), QStringLiteral(" Jr"));
            EXPECT_FALSE(d->clientChoisi());
        }
        typeText(d->amountField(), QStringLiteral("1000"));
        click(d->confirmButton());
        ASSERT_TRUE(waitUntil([&] { return navigator()->currentRouteName() == RouteTable::kFacture; }, std::chrono::seconds(10)));
        // Reads the newest sale, because the one from the first round is still in the table.
        const auto client = DatabaseService::instance().database().execAndGet(
            "SELECT client_id FROM ventes ORDER BY id DESC LIMIT 1");
        if (edited) EXPECT_NE(client.getInt64(), awa) << "another name, another client";
        else EXPECT_EQ(client.getInt64(), awa) << "no copy of a client without phone";
        // The finished sale has left for the invoice, so the next round needs a new screen and
        // must not use the old pointer.
        s = openVente();
    }
    // The seeded client plus the one made from the edited name.
    EXPECT_EQ(ClientsStore().getAllClients(1).size(), 2u);
}

// Covers the narrow layout, where the cart lies in a sheet over the screen: its discount field,
// dragging by the handle, emptying, and the way to the payment.
TEST_F(VenteScreenTest, TheNarrowCartSheetTakesTheDiscountAndLeadsToThePayment) {
    addProduct({.name = "A", .price = 1000});
    addProduct({.name = "B", .price = 2000});
    addProduct({.name = "C", .price = 3000});
    VenteScreen* s = openVente(QSize(600, 900));
    auto vm = s->viewModel();
    for (const char* n : {"A", "B", "C"}) vm->ajouterAuPanier(produit(s, n));
    vm->setRemise(QStringLiteral("percentage"), 12.5);
    QCoreApplication::processEvents();
    EXPECT_EQ(s->cartBarCount()->text(), QStringLiteral("3"));
    // The three prices add up to 6000, and 12.5 % of that is 750, which leaves 5250. The 3 in the
    // bar counts the lines of the cart.
    EXPECT_EQ(s->cartBarTotal()->text(), QStringLiteral("5250 FC"));
    click(s->cartBar());
    ASSERT_TRUE(waitUntil([&] { return s->cartSheet() && s->cartSheet()->isVisible(); }));
    CartSheet* sheet = s->cartSheet();
    // The field shows 12.5 rounded to 13, but showing it must not write it back: the view model
    // still holds 12.5, or opening the sheet would change the price.
    EXPECT_EQ(sheet->remiseRow()->field()->text(), QStringLiteral("13"));
    EXPECT_EQ(vm->remiseValeur(), 12.5);

    sheet->remiseRow()->field()->selectAll();
    typeText(sheet->remiseRow()->field(), QStringLiteral("10,5"));
    EXPECT_EQ(vm->remiseValeur(), 10.5) << "a decimal comma reads as in every other field";
    sheet->remiseRow()->field()->selectAll();
    typeText(sheet->remiseRow()->field(), QStringLiteral("10"));
    // 10 % of 6000. After the change of type below, the same 10 is a fixed amount of 10 francs.
    EXPECT_EQ(vm->remiseMontant(), 600);
    sheet->remiseRow()->typeBox()->setCurrentIndex(1);
    emit sheet->remiseRow()->typeBox()->activated(1);
    EXPECT_EQ(vm->remiseMontant(), 10);

    // Dragged by its handle: between half and 95 % of the screen, closed when pulled below half.
    QWidget* panel = sheet->sheet();
    // The sheet opens at 85 % of the height. The mouse events go to the whole overlay, so the
    // handle's position is given in its coordinates, 10 pixels below the top of the panel.
    EXPECT_NEAR(double(panel->height()) / sheet->height(), 0.85, 0.01);
    const QPoint handle(sheet->width() / 2, panel->y() + 10);
    QTest::mousePress(sheet, Qt::LeftButton, {}, handle);
    // Pulled almost to the top edge, which would go beyond the limit; the share stops at 0.95.
    QTest::mouseMove(sheet, QPoint(handle.x(), 5));
    QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(handle.x(), 5));
    EXPECT_DOUBLE_EQ(sheet->heightShare(), 0.95);
    EXPECT_TRUE(sheet->isVisible());

    click(sheet->viderButton());
    EXPECT_TRUE(vm->isPanierEmpty());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(findLabel(sheet, QStringLiteral("Panier vide")));
    // Emptying the cart from the sheet removes the lines but keeps the discount value, and the
    // sheet stays open.
    EXPECT_EQ(vm->remiseValeur(), 10);

    vm->ajouterAuPanier(produit(s, "A"));
    QCoreApplication::processEvents();
    click(sheet->encaisserButton());
    EXPECT_TRUE(waitForPaiement());
    // Going on to the payment closes the sheet, after which cartSheet returns null. Old pointers
    // to it must not be used, so the test asks for the sheet again after reopening it.
    EXPECT_TRUE(waitUntil([&] { return !s->cartSheet(); }));
    click(PaiementDialog::openDialog()->cancelButton());
    ASSERT_TRUE(waitUntil([] { return PaiementDialog::openDialog() == nullptr; }));

    click(s->cartBar());
    ASSERT_TRUE(waitUntil([&] { return s->cartSheet() && s->cartSheet()->isVisible(); }));
    sheet = s->cartSheet();
    const QPoint top(sheet->width() / 2, sheet->sheet()->y() + 10);
    QTest::mousePress(sheet, Qt::LeftButton, {}, top);
    // Leaves about 100 pixels of the panel, far less than half the height.
    QTest::mouseMove(sheet, QPoint(top.x(), sheet->height() - 100));
    QTest::mouseRelease(sheet, Qt::LeftButton, {}, QPoint(top.x(), sheet->height() - 100));
    EXPECT_TRUE(waitUntil([&] { return !s->cartSheet(); })) << "pulled below half, it closes";
}

// Tests continuous scanning with a clock moved by hand, so the two-second pause is checked without
// waiting for it.
TEST_F(VenteScreenTest, ScanningAddsAUnitPerCodeWithATwoSecondPauseForTheSameCode) {
    FixedClock clock(DateTime::local(2026, 5, 4, 10, 0, 0));
    const int64_t p123 = addProduct({.name = "Biscuit", .barcode = QStringLiteral("123")});
    const int64_t a = addProduct({.name = "Alpha", .barcode = QStringLiteral("A")});
    const int64_t b = addProduct({.name = "Beta", .barcode = QStringLiteral("B")});
    addProduct({.name = "Vide", .stock = 0, .barcode = QStringLiteral("V0")});
    addProduct({.name = "Coupe", .stock = 0, .nature = "service", .barcode = QStringLiteral("S0")});
    VenteScreen* s = openVente();
    chooseMenu(s, QStringLiteral("Vendre par code-barres"));
    BarcodeScanScreen* scan = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (scan = qobject_cast<BarcodeScanScreen*>(navigator()->currentPage())); }));
    ASSERT_TRUE(scanner && scanner->started);
    auto vm = s->viewModel();

    // The times are in microseconds. The first reading counts, the one at 1.5 seconds is ignored,
    // and the one at exactly 2 seconds counts again. The ignored reading does not restart the
    // pause, as the third comes just half a second after it.
    scanner->read({QStringLiteral("123")});
    clock.advance(1500000);
    scanner->read({QStringLiteral("123")});
    clock.advance(500000);
    scanner->read({QStringLiteral("123")});
    EXPECT_EQ(vm->quantiteDansPanier(p123), 2);
    EXPECT_EQ(scan->feedback(), QStringLiteral("Ajouté : Biscuit"));

    // The clock does not move here, yet the second A counts: the pause applies to the same code
    // read in a row, and B came in between.
    for (const char* code : {"A", "B", "A"}) scanner->read({QString::fromLatin1(code)});
    EXPECT_EQ(vm->quantiteDansPanier(a) + vm->quantiteDansPanier(b), 3);

    scanner->read({QStringLiteral("V0")});
    EXPECT_EQ(scan->feedback(), QStringLiteral("Stock insuffisant : Vide"));
    EXPECT_EQ(scan->feedbackColor(), QColor(0xDC, 0x26, 0x26));
    // Unlike Enter in the search field, which ignores case, the camera path needs an exact match.
    // The upper-case code that follows is accepted, although its product, a service, has no stock.
    scanner->read({QStringLiteral("s0")});
    EXPECT_EQ(scan->feedback(), QStringLiteral("Aucun produit pour le code s0")) << "the camera matches case";
    scanner->read({QStringLiteral("S0")});
    EXPECT_EQ(scan->feedback(), QStringLiteral("Ajouté : Coupe"));
    // A reading without codes and one with an empty code must both change nothing, which the
    // totals below confirm.
    scanner->read({});
    scanner->read({QString()});
    // The pill counts lines, not units: Biscuit, Alpha, Beta and Coupe. The units are 2 + 2 + 1 +
    // 1 = 6, which at 1000 FC each gives the total of 6000.
    EXPECT_EQ(scan->countPill()->text(), QStringLiteral("4"));
    EXPECT_EQ(scan->totalLabel()->text(), QStringLiteral("6000 FC"));

    click(scan->torchButton());
    ASSERT_TRUE(waitUntil([&] { return scan->torchOn(); }));
    EXPECT_EQ(scanner->torchToggles, 1);

    click(scan->terminerButton());
    // The scan page returns to the same sale screen, whose cart was filled while it was covered.
    ASSERT_TRUE(waitUntil([&] { return navigator()->currentPage() == s; }));
    EXPECT_EQ(s->cartBarCount()->text(), QStringLiteral("4"));
}

// Checks both ways out of the reader that takes a single code: a code that was read, or the back
// button with no code.
TEST_F(VenteScreenTest, TheOneShotReaderHandsBackTheFirstCodeOrNothing) {
    VenteScreen* s = openVente();
    for (bool leaveByBack : {false, true}) {
        SCOPED_TRACE(leaveByBack);
        // The outer optional tells whether the reader has finished, the inner one whether it
        // brought a code. Leaving by the back button therefore gives a value that is itself empty.
        std::optional<std::optional<QString>> result;
        // The coroutine takes the caller and the result as parameters and captures nothing:
        // parameters live in the coroutine's own frame, while captures would end with the
        // temporary lambda at the end of this statement.
        auto reading = [](QWidget* caller, std::optional<std::optional<QString>>* out) -> QCoro::Task<void> {
            auto scan = scanBarcodeSimple(caller);
            *out = co_await scan;
        }(s, &result);
        SimpleBarcodeScannerScreen* one = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (one = qobject_cast<SimpleBarcodeScannerScreen*>(navigator()->currentPage())); }));
        if (leaveByBack) {
            click(one->titleBar()->leadingButton());
        } else {
            // The empty code is passed over, the first code of the next reading is taken, and the
            // later reading must not replace it.
            scanner->read({QString()});
            scanner->read({QStringLiteral("4006381333931"), QStringLiteral("x")});
            scanner->read({QStringLiteral("second")});
        }
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, leaveByBack ? std::optional<QString>() : std::optional<QString>("4006381333931"));
        EXPECT_EQ(navigator()->currentPage(), s);
    }
}

} // namespace
