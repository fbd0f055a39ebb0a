/*
 * Seeds a session, a company and a sale in the database, opens the invoice through the navigator
 * as the application would, and checks what the card shows and what the print and share buttons
 * send out. A fake print and share service stands in for the system one and records each PDF,
 * which the tests read back for page size and text. A test arranges its data and the fake first,
 * then opens the screen and waits for its loading to end. Only then does it click or look at
 * widgets.
 */
#include "screens/vente/facture_screen.h"

#include "core/sqlite_helpers.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/sales_store.h"
#include "support/fake_print_share.h"
#include "support/pdf_reader.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

class FactureScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // The service takes ownership below, so the plain pointer is taken before the move and is
        // good only until TearDown replaces the instance.
        auto fake = std::make_unique<FakePrintShare>();
        share = fake.get();
        PrintShareService::setInstance(std::move(fake));
        storeSession(1, userJson(7, 1, 3));
        // The rate of 2800 is what turns the 28 000 of addSale into the "$10.00" expected on the
        // card.
        CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Boulangerie Élite"}, {"usd_rate", 2800.0},
                                      {"rccm", "CD/KIN/R1"}, {"tax_number", "A0912"}, {"address", "Gombe"}});
    }
    void TearDown() override {
        ScreenTest::TearDown();
        PrintShareService::setInstance(nullptr);
    }

    // Stores a one-line sale and returns its id. The product belongs to company 1 whichever
    // company the sale is given.
    int64_t addSale(int64_t company, bool cancelled = false, int64_t isSynced = 0) {
        auto& db = DatabaseService::instance().database();
        sqlite::exec(db, "INSERT INTO products (name, price, created_at, updated_at, company_id) VALUES ('Baguette 🥖', 1000, '', '', 1)");
        Vente v;
        v.numeroVente = QStringLiteral("VENTE20250307-0042");
        v.companyId = company;
        v.createdBy = 7;
        v.dateVente = DateTime::local(2025, 3, 7, 9, 5);
        // Paid equals the total, so nothing is left due and the card has no "Reste à payer:" line.
        v.totalHt = v.totalTtc = v.montantPaye = 28000;
        v.paymentCurrency = QStringLiteral("USD");
        v.cancelled = cancelled;
        v.isSynced = isSynced;
        VenteDetail line;
        // Must run before any other insert on this connection, or the line would point at the
        // wrong row.
        line.productId = db.getLastInsertRowid();
        line.quantity = 2;
        line.totalPrice = 28000;
        return SalesStore().enregistrerVente(v, {line});
    }

    // Returns null, with a failure recorded, when the page on top is not an invoice. Callers
    // therefore assert the pointer before using it.
    FactureScreen* openFacture(int64_t id) {
        // A plain page beneath: the start route checks the session and replaces the whole stack when
        // its check ends, which on a loaded machine comes after the invoice was opened.
        open(new QWidget, QStringLiteral("/accueil_test"));
        (void)navigator()->pushNamed(RouteTable::kFacture, qint64(id));
        auto* screen = qobject_cast<FactureScreen*>(navigator()->currentPage());
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning a pointer cannot do.
        EXPECT_TRUE(screen);
        if (screen) {
            EXPECT_TRUE(waitUntil([&] { return !screen->isLoading(); }));
        }
        return screen;
    }

    FakePrintShare* share = nullptr;
};

// The sale is cancelled and not synchronised, so both notices must show. addSale sets no client
// and no payment method, which gives "Anonyme" and "Espèces".
TEST_F(FactureScreenTest, ShowsTheInvoiceCard) {
    FactureScreen* screen = openFacture(addSale(1, true, 0));
    ASSERT_TRUE(screen);
    const QStringList texts = visibleTexts(screen);
    for (const char* expected : {"Facture", "Boulangerie Élite", "FACTURE", "Gombe", "RCCM: CD/KIN/R1 | N° Impôt: A0912",
                                 "Vente annulée", "Anonyme", "07/03/2025 09:05", "VENTE20250307-0042", "Espèces",
                                 "En attente de synchronisation", "$10.00", "Total Après Remise:", "Merci de votre visite"})
        EXPECT_TRUE(texts.contains(QString::fromUtf8(expected))) << expected << "\n" << texts.join("|").toStdString();
    EXPECT_FALSE(texts.contains(QStringLiteral("Reste à payer:")));
    // A cancelled sale can still be shared and printed.
    EXPECT_TRUE(screen->shareButton()->isVisible());
    EXPECT_TRUE(screen->printButton()->isEnabled());
    EXPECT_TRUE(screen->shareFab()->isVisible());
}

TEST_F(FactureScreenTest, UnknownOrForeignSaleIsNotFoundWithoutActions) {
    const int64_t foreign = addSale(2);
    // The first id exists but belongs to company 2 while the session is for company 1; the second
    // matches no sale. Both must end in the same message.
    for (int64_t id : {foreign, foreign + 50}) {
        FactureScreen* screen = openFacture(id);
        ASSERT_TRUE(screen);
        EXPECT_TRUE(visibleTexts(screen).contains(QStringLiteral("Vente introuvable")));
        EXPECT_FALSE(screen->shareButton()->isVisible());
        EXPECT_FALSE(screen->printButton()->isVisible());
        EXPECT_FALSE(screen->shareFab()->isVisible());
    }
}

TEST_F(FactureScreenTest, FormatMenuChangesTheNextPdf) {
    FactureScreen* screen = openFacture(addSale(1));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->format(), FactureFormat::thermal58);
    EXPECT_EQ(screen->formatButton()->toolTip(), QStringLiteral("Thermique 58mm"));
    QStringList labels;
    for (QAction* a : screen->formatMenu()->actions()) labels << a->text();
    EXPECT_EQ(labels, (QStringList{"Format A4", "Thermique 58mm", "Thermique 80mm"}));
    EXPECT_TRUE(screen->formatMenu()->actions()[1]->isChecked());

    click(screen->shareFab());
    ASSERT_TRUE(waitUntil([&] { return share->calls.size() == 1; }));
    EXPECT_EQ(share->calls[0].name, QStringLiteral("facture_VENTE20250307-0042.pdf"));
    // 58 mm at 72 points to the inch: 58 × 72 / 25.4 = 164.41 points.
    EXPECT_NEAR(readPdf(share->calls[0].pdf).pageSizes.value(0).width(), 164.41, 0.01);

    screen->formatMenu()->actions()[0]->trigger();
    EXPECT_EQ(screen->format(), FactureFormat::a4);
    EXPECT_EQ(screen->formatButton()->toolTip(), QStringLiteral("Format A4"));
    EXPECT_TRUE(screen->formatMenu()->actions()[0]->isChecked());
    EXPECT_TRUE(screen->formatMenu()->actions()[0]->font().bold());
    click(screen->shareButton());
    ASSERT_TRUE(waitUntil([&] { return share->calls.size() == 2; }));
    const ReadPdf a4 = readPdf(share->calls[1].pdf);
    EXPECT_NEAR(a4.pageSizes.value(0).width(), 595, 0.5);
    // The emoji of the product name comes out as a question mark in the PDF text.
    EXPECT_TRUE(a4.text().contains(QStringLiteral("Baguette ?")));
}

TEST_F(FactureScreenTest, SystemPrintUsesTheDialogPaperAndRefusesASecondPrint) {
    // Letter is 8.5 by 11 inches, so 612 by 792 points. The screen's own format is still the 58 mm
    // roll, which shows that the dialog's paper wins.
    share->dialogPage = QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait, QMarginsF(), QPageLayout::Point);
    // Keeps the first print running long enough for the second click to fall inside it.
    share->printDelay = 200ms;
    FactureScreen* screen = openFacture(addSale(1));
    ASSERT_TRUE(screen);
    click(screen->printButton());
    EXPECT_TRUE(screen->isPrinting());
    EXPECT_FALSE(screen->printButton()->isEnabled());
    click(screen->printButton());
    ASSERT_TRUE(waitUntil([&] { return !screen->isPrinting(); }));
    EXPECT_EQ(share->printsStarted, 1);
    ASSERT_EQ(share->of(QStringLiteral("print")).size(), 1);
    const ReadPdf pdf = readPdf(share->calls[0].pdf);
    EXPECT_NEAR(pdf.pageSizes.value(0).width(), 612, 0.5);
    EXPECT_NEAR(pdf.pageSizes.value(0).height(), 792, 0.5);
    EXPECT_TRUE(screen->printButton()->isEnabled());
}

TEST_F(FactureScreenTest, ScreenshotOfTheCard) {
    FactureScreen* screen = openFacture(addSale(1));
    ASSERT_TRUE(screen);
    // Lets pending layout and paint events run before the window is captured.
    QTest::qWait(50);
    saveScreenshot(window(), QStringLiteral("facture_screen"));
}

} // namespace
