/*
 * Checks the profit per product screen at /benefices_produits: who may see it, how franc and
 * dollar products are kept apart, which days are read, and what a failed read shows. Sales are
 * stored through SalesStore in francs, then the page is opened and its cards and figures are
 * compared. The clock is held at 5 March 2025 and the rate is 2800 francs to the dollar, so a sale
 * with the default date is one of today's.
 */
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "screens/caisse/benefices_produits_screen.h"
#include "services/database/database_service.h"
#include "services/database/sales_store.h"
#include "support/fixed_clock.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "widgets/date_range_dialog.h"
#include "widgets/form_fields.h"
#include "widgets/navigator.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Built on ScreenTest directly rather than on the cash fixture, so it prepares no server replies
// and waits for loading only, not for background tasks.
class BeneficesScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        sqlite::exec(db(), "INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'K', 2800)");
    }
    // The window goes first, so that no page is still open when the base class takes down what it
    // set up.
    void TearDown() override {
        closeWindow();
        ScreenTest::TearDown();
    }
    // Only the level varies between tests, and the screen's access depends on it: viewer is
    // refused, company_admin and super_admin are let in.
    void signIn(const char* level) { storeSession(1, userJson(7, 1, 3, QString::fromUtf8(level))); }

    SQLite::Database& db() { return DatabaseService::instance().database(); }

    // A product in its currency (1: dollars, 2: francs) sold once today.
    void sold(int64_t id, const char* name, int currency, double qty, double total, double benefice,
              DateTime at = DateTime::local(2025, 3, 5, 9)) {
        // OR IGNORE lets the same product be sold several times: the first call creates the row,
        // and later ones keep its name and currency.
        sqlite::exec(db(), "INSERT OR IGNORE INTO products (id, name, price, created_at, updated_at, company_id, currency_id) "
                           "VALUES (?, ?, 1, '', '', 1, ?)",
                     {id, name, currency});
        Vente v;
        v.numeroVente = QStringLiteral("V%1").arg(++_n);
        v.companyId = 1;
        v.createdBy = 7;
        v.dateVente = v.createdAt = at;
        v.totalTtc = v.montantPaye = total;
        VenteDetail d;
        d.productId = id;
        d.productName = QString::fromUtf8(name);
        d.quantity = qty;
        // Unit prices are worked back from the totals, so qty must not be zero. For 2.5 units sold
        // at 280 000 with a profit of 56 000, the selling price is 112 000 francs and the purchase
        // price 89 600, or 40 $ and 32 $. A negative profit gives a purchase price above the
        // selling price.
        d.unitPrice = total / qty;
        d.totalPrice = total;
        d.purchasePrice = (total - benefice) / qty;
        d.benefice = benefice;
        SalesStore().enregistrerVente(v, {d});
    }

    // ASSERT cannot be used in a function that returns a value, so a wrong page is recorded by
    // EXPECT and a null pointer is returned. The wait tests the pointer before using it.
    BeneficesProduitsScreen* openScreen(QSize size = QSize(1200, 800)) {
        openRoute(QStringLiteral("/benefices_produits"), size);
        auto* s = qobject_cast<BeneficesProduitsScreen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        return s;
    }
    // Gives an empty string both when the card does not exist and when it is hidden, so a test can
    // check that a figure is not shown without knowing which of the two applies.
    static QString figureOf(BeneficesProduitsScreen* s, const char* label) {
        FigureCard* f = s->figure(QString::fromUtf8(label));
        return f && f->isVisible() ? f->value() : QString();
    }

    FixedClock clock{DateTime::local(2025, 3, 5, 12, 0, 0)};
    int _n = 0;
};

TEST_F(BeneficesScreenTest, ACashierSeesTheRefusalAndNoPeriodButton) {
    signIn("viewer");
    // A sale exists for today, so the empty rows checked below mean that the read was refused, not
    // that there was nothing to find.
    sold(1, "Riz", 2, 1, 1000, 200);
    BeneficesProduitsScreen* s = openScreen();
    EXPECT_TRUE(s->isRestricted());
    EXPECT_FALSE(s->isAdmin());
    EXPECT_FALSE(s->periodeButton()->isVisible());
    EXPECT_TRUE(s->rows().empty()) << "nothing read";
    QStringList texts;
    // findChildren() also returns hidden labels, so visibility has to be tested to keep just what
    // the user sees.
    for (const QLabel* l : s->findChildren<QLabel*>())
        if (l->isVisible()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Accès réservé aux administrateurs")));
    EXPECT_TRUE(texts.contains(QStringLiteral(
        "Le prix d'achat et la marge par produit ne sont visibles que pour les comptes administrateur.")));
}

TEST_F(BeneficesScreenTest, ADollarProductCountsInTheDollarTotalsOnly) {
    signIn("company_admin");
    sold(1, "Whisky", 1, 2.5, 280000, 56000);
    sold(2, "Riz", 2, 4, 10000, 3000);
    sold(3, "Sel", 2, 1, 500, -800);
    BeneficesProduitsScreen* s = openScreen();
    ASSERT_FALSE(s->isErrorShown());
    EXPECT_TRUE(s->periodeButton()->isVisible());
    EXPECT_EQ(s->bandeauLabel()->text(), QStringLiteral("Aujourd'hui (05/03/2025)"));
    EXPECT_FALSE(s->aujourdhuiButton()->isVisible());
    // Rice and salt alone make the franc totals: 10 000 + 500 in sales and 3 000 − 800 in profit.
    // Whisky goes to the dollar totals: 280 000 / 2800 = 100 and 56 000 / 2800 = 20. Amounts have
    // no thousands separator here, unlike on the analysis screen.
    EXPECT_EQ(figureOf(s, "Total ventes (FC)"), QStringLiteral("10500 FC"));
    EXPECT_EQ(figureOf(s, "Bénéfice total (FC)"), QStringLiteral("2200 FC")) << "the loss lowers the total";
    EXPECT_EQ(figureOf(s, "Total ventes (USD)"), QStringLiteral("100.00 $"));
    EXPECT_EQ(figureOf(s, "Bénéfice total (USD)"), QStringLiteral("20.00 $"));

    ASSERT_EQ(s->visibleCount(), 3);
    const CardView whisky = s->cardAt(0);
    EXPECT_EQ(whisky.title, QStringLiteral("Whisky"));
    EXPECT_EQ(whisky.trailing, QStringLiteral("2 vendu(s)"));
    EXPECT_EQ(whisky.lines, (QStringList{QStringLiteral("Prix d'achat : 32.00 $"), QStringLiteral("Prix de vente : 40.00 $"),
                                         QStringLiteral("Total vendu : 100.00 $")}));
    EXPECT_EQ(whisky.amount, QStringLiteral("Bénéfice : 20.00 $"));
    EXPECT_EQ(whisky.amountTone, StatusTone::Success);
    const CardView sel = s->cardAt(2);
    // A loss keeps the same label with a negative amount; the tone is what sets it apart.
    EXPECT_EQ(sel.amount, QStringLiteral("Bénéfice : -800 FC"));
    EXPECT_EQ(sel.amountTone, StatusTone::Danger);
}

TEST_F(BeneficesScreenTest, FrancsOnlyShowNoDollarLineAndNoSaleShowsTheEmptyText) {
    signIn("super_admin");
    BeneficesProduitsScreen* s = openScreen();
    EXPECT_EQ(s->emptyTextShown(), QStringLiteral("Aucune vente sur cette période"));
    // Without any sale even the franc card is absent or hidden, rather than shown with a zero.
    EXPECT_EQ(figureOf(s, "Total ventes (FC)"), QString());

    sold(2, "Riz", 2, 1, 1000, 200);
    // The sale was stored after the page had loaded, so it needs a new read to appear.
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_EQ(figureOf(s, "Total ventes (FC)"), QStringLiteral("1000 FC"));
    EXPECT_EQ(figureOf(s, "Total ventes (USD)"), QString());
    EXPECT_EQ(figureOf(s, "Bénéfice total (USD)"), QString());
}

TEST_F(BeneficesScreenTest, AChosenRangeShowsItsDaysAndTodayComesBack) {
    signIn("company_admin");
    sold(2, "Riz", 2, 1, 1000, 200, DateTime::local(2025, 2, 10, 9));
    sold(4, "Huile", 2, 1, 3000, 900);
    BeneficesProduitsScreen* s = openScreen();
    // The February sale is outside today, so "Huile" alone is listed at first.
    ASSERT_EQ(s->visibleCount(), 1);

    click(s->periodeButton());
    DateRangeDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = DateRangeDialog::openDialog()) != nullptr; }));
    dialog->periodBox()->setPeriod(QDate(2025, 2, 1), QDate(2025, 2, 10));
    click(dialog->okButton());
    // Both conditions are needed: the first load is already over, so isLoading() alone could be
    // satisfied before the chosen range was applied.
    ASSERT_TRUE(waitUntil([&] { return !s->isToday() && !s->isLoading(); }));
    EXPECT_EQ(s->bandeauLabel()->text(), QStringLiteral("Période : 01/02/2025 → 10/02/2025"));
    EXPECT_TRUE(s->aujourdhuiButton()->isVisible());
    // The end is kept as the midnight that opens 10 February, while the sale took place at 9:00
    // that day. It is found only if the read goes on to the end of the day instead of stopping at
    // this value.
    EXPECT_EQ(s->periode().second.toIso(), QStringLiteral("2025-02-10T00:00:00.000"));
    ASSERT_EQ(s->visibleCount(), 1) << "the end day is taken whole";
    EXPECT_EQ(s->cardAt(0).title, QStringLiteral("Riz"));

    click(s->aujourdhuiButton());
    ASSERT_TRUE(waitUntil([&] { return s->isToday() && !s->isLoading(); }));
    EXPECT_EQ(s->bandeauLabel()->text(), QStringLiteral("Aujourd'hui (05/03/2025)"));
    ASSERT_EQ(s->visibleCount(), 1);
    EXPECT_EQ(s->cardAt(0).title, QStringLiteral("Huile"));
}

TEST_F(BeneficesScreenTest, AFailedReadEndsOnTheErrorAndRetry) {
    signIn("company_admin");
    // Dropped after SetUp() and before the opening, so the session and the company row are in
    // place and the page's first read is what fails.
    sqlite::exec(db(), "DROP TABLE vente_details");
    BeneficesProduitsScreen* s = openScreen();
    ASSERT_TRUE(s->isErrorShown());
    EXPECT_TRUE(s->errorLabel()->text().startsWith(QStringLiteral("Erreur de lecture locale : "))) << s->errorLabel()->text().toStdString();
    EXPECT_TRUE(s->retryButton()->isVisible());
}

// Uses the same three sales as the currency test, so the pictures show dollar and franc cards, a
// profit and a loss. Four images are saved, one for each theme and width, each from a page opened
// after the theme was set.
TEST_F(BeneficesScreenTest, Screenshots) {
    signIn("company_admin");
    sold(1, "Whisky 12 ans", 1, 2.5, 280000, 56000);
    sold(2, "Riz parfumé 25 kg", 2, 4, 10000, 3000);
    sold(3, "Sel", 2, 1, 500, -800);
    const QString folder = shotsFolder(QStringLiteral("caisse"));
    for (const bool dark : {false, true})
        for (const int width : {1200, 420}) {
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            BeneficesProduitsScreen* s = openScreen(QSize(width, 800));
            ASSERT_FALSE(s->isErrorShown());
            EXPECT_TRUE(s->grab().save(folder + QStringLiteral("/benefices_%1_%2.png").arg(dark ? "dark" : "light").arg(width)));
            closeWindow();
        }
}

} // namespace
