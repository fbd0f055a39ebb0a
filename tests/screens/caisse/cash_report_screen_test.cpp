/*
 * Drives the cash report screen through its public surface: each test signs in, writes rows to the
 * local database, opens the screen at its route, then reads back its ledgers, figures and
 * messages. Signing in comes first because role, access level and right decide what the screen
 * shows. The clock stands at noon on 5 March 2025 and the seeded rows carry that day, so the
 * default period holds them. Reads and PDF exports run on a worker, so results are awaited as
 * conditions, and a fake print share records the PDFs it is handed.
 */
#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "screens/caisse/caisse_screen_fixture.h"
#include "screens/caisse/cash_report_screen.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/database/orders_store.h"
#include "services/database/sales_store.h"
#include "support/fake_print_share.h"
#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "support/worker_gate.h"
#include "utils/pdf_helpers.h"
#include "widgets/form_fields.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QTableView>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// The order counts: the online test compares the calls received with this list as a whole, so a
// change in the screen's sync order must be made here too.
const QStringList kSyncEndpoints{QStringLiteral("ventes.php"), QStringLiteral("livraisons.php"), QStringLiteral("depenses.php"),
                                  QStringLiteral("echanges_contrevaleur.php"), QStringLiteral("tax_collection.php")};

// The seeding helpers write straight to the database. A row added after the screen has read
// therefore stays out of the ledgers until the screen reads again.
class CashReportScreenTest : public CaisseScreenTest {
protected:
    CashReportScreenTest() : CaisseScreenTest(kSyncEndpoints) {}
    void SetUp() override {
        CaisseScreenTest::SetUp();
        // PrintShareService takes ownership of the fake; the plain pointer kept here is for
        // looking at the recorded calls and is good until TearDown replaces the instance.
        auto share = std::make_unique<FakePrintShare>();
        prints = share.get();
        PrintShareService::setInstance(std::move(share));
        // User 9 has empty first and last names, so the user list has to fall back to the username
        // "sans".
        sqlite::exec(db(), "INSERT INTO users (id, username, first_name, last_name) VALUES (7, 'awa', 'Awa', 'Kabila'), "
                           "(8, 'paul', 'Paul', 'Ilunga'), (9, 'sans', '', '')");
    }
    void TearDown() override {
        // The window goes first, while the services its screen may still use are in place.
        closeWindow();
        // The font folder and cache outlive a test. Both are put back, since a test that points
        // the folder elsewhere would otherwise spoil the PDFs of the next one.
        PdfFonts::setAssetFolder(QStringLiteral(":/assets/fonts"));
        PdfFonts::resetCache();
        PrintShareService::setInstance(nullptr);
        CaisseScreenTest::TearDown();
    }

    CashReportScreen* openScreen(QSize size = QSize(1200, 800)) {
        return openAt<CashReportScreen>(QStringLiteral("/cash_report"), size);
    }

    SQLite::Database& db() { return DatabaseService::instance().database(); }

    // Stores a sale with a single line whose product name becomes the ledger's label. By default
    // it is paid in cash at 09:00; a later hour places it further down the ledger.
    void sale(int64_t by, double amount, const char* product, const QString& mode = QStringLiteral("cash"), int hour = 9) {
        Vente v;
        v.numeroVente = QStringLiteral("V%1").arg(++_n);
        v.companyId = 1;
        v.createdBy = by;
        v.dateVente = v.createdAt = DateTime::local(2025, 3, 5, hour);
        v.totalTtc = v.montantPaye = amount;
        v.paymentMethod = mode;
        // Stored as already synced, with a sync id built from the counter: the first sale of a
        // test is V1 with sync id 501.
        v.isSynced = 1;
        v.syncId = QString::number(500 + _n);
        VenteDetail d;
        d.quantity = 1;
        d.totalPrice = amount;
        d.productName = QString::fromUtf8(product);
        SalesStore().enregistrerVente(v, {d});
    }
    // The delivery is dated 08:00 but confirmed at 10:00, which lets a test tell by which of the
    // two times the ledger places it. It belongs to user 8 and has no items.
    void delivery(const QString& mode, double total) {
        Delivery d;
        d.numeroLivraison = QStringLiteral("LIV-%1").arg(++_n);
        d.syncId = QString::number(900 + _n);
        d.isSynced = 1;
        d.dateLivraison = d.createdAt = DateTime::local(2025, 3, 5, 8);
        d.dateConfirmation = DateTime::local(2025, 3, 5, 10);
        d.statut = QStringLiteral("confirmed");
        d.paymentMethod = mode;
        d.totalTtc = total;
        d.companyId = 1;
        d.createdBy = 8;
        OrdersStore().insertDeliveryWithItems(d, {});
    }
    // Written in plain SQL and without any user, so no seller's filter can match it. Its currency
    // is CDF, and the row is expected in the FC ledger under the label "Taxe - Marché".
    void taxLine() {
        sqlite::exec(db(), "INSERT INTO tax_payment_lines (numero_recu, contribuable_nom_cache, tax_type_nom_cache, montant, devise, "
                           "mode_paiement, date_paiement, statut, company_id) VALUES ('R1', 'Mama', 'Marché', 1500, 'CDF', 'cash', "
                           "'2025-03-05T11:00:00', 'actif', 1)");
    }
    // Starts at row 1 because row 0 is the opening balance, "SOLDE INITIAL", and not an operation.
    // An empty list therefore means a ledger without operations.
    static QStringList labels(const CashLedgerModel* m) {
        QStringList out;
        for (int r = 1; r < m->rowCount(); ++r) out << m->text(r, 2);
        return out;
    }
    // As a member it is built before SetUp runs, so the time is already fixed when the first row
    // is written.
    FixedClock clock{DateTime::local(2025, 3, 5, 12, 0, 0)};
    FakePrintShare* prints = nullptr;
    // Shared by sales and deliveries, so their numbers stay distinct within a test.
    int _n = 0;
};

TEST_F(CashReportScreenTest, WithoutTheRightTheScreenIsRefusedAndAsksNothing) {
    // The access level "viewer" gives nothing by itself, so the false right decides. A refusal
    // offers no retry, as asking again would change nothing, and no sync call may leave.
    signIn("cashier", "viewer", false);
    CashReportScreen* s = openScreen();
    EXPECT_TRUE(s->isRefusalShown());
    EXPECT_EQ(s->errorLabel()->text(), QStringLiteral("Accès non autorisé à cet écran"));
    EXPECT_FALSE(s->retryButton()->isVisible());
    EXPECT_TRUE(syncCalls().isEmpty());
}

// One signed-in user: the role, the access level and whether the right is given. The name only
// labels the test.
struct RestrictedCase {
    const char* name;
    const char* role;
    const char* level;
    bool right;
};

// Users who may open the screen but are held to their own rows, whether they get in by the right
// or by an administrator's access level.
class RestrictedUsers : public CashReportScreenTest, public ::testing::WithParamInterface<RestrictedCase> {};

TEST_P(RestrictedUsers, SeeOnlyTheirOwnRowsAndNoUserChoice) {
    signIn(GetParam().role, GetParam().level, GetParam().right);
    // User 7 is the one signed in, so the sale of user 8 and the tax line, which has no user, must
    // both stay out. The figure proves it: 3000 and not 8000 or more.
    sale(7, 3000, "Riz");
    sale(8, 5000, "Huile");
    taxLine();
    CashReportScreen* s = openScreen();
    ASSERT_FALSE(s->isErrorShown());
    EXPECT_TRUE(s->isRestrictedUser());
    EXPECT_FALSE(s->userChoice()->isVisible());
    EXPECT_TRUE(s->compteChoice()->isVisible());
    EXPECT_EQ(s->vendeurFiltre(), 7);
    EXPECT_EQ(labels(s->ledgerFcModel()), QStringList{QStringLiteral("Riz")}) << "no tax row for him";
    EXPECT_EQ(s->figure(QStringLiteral("Entrées FC"))->value(), QStringLiteral("3000"));
}

// Two of the three have no right and get in through "company_admin"; their roles still restrict
// them. GoogleTest puts the name into the test's own name, so it must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(CashReport, RestrictedUsers,
                         ::testing::Values(RestrictedCase{"Cashier", "cashier", "viewer", true},
                                           RestrictedCase{"DepositorAdministrator", "depositeur", "company_admin", false},
                                           RestrictedCase{"CashierAdministrator", "cashier", "company_admin", false}),
                         [](const ::testing::TestParamInfo<RestrictedCase>& info) { return std::string(info.param.name); });

TEST_F(CashReportScreenTest, AManagerWithTheRightNarrowsToOneUserAndOneAccount) {
    signIn("manager", "viewer", true);
    sale(7, 3000, "Riz");
    sale(8, 5000, "Huile", QStringLiteral("mpesa"), 10);
    taxLine();
    CashReportScreen* s = openScreen();
    ASSERT_TRUE(s->userChoice()->isVisible());
    // Entry 0 stands for everyone, which is why choosing index 0 further down clears the filter.
    QStringList users;
    for (int i = 0; i < s->userChoice()->count(); ++i) users << s->userChoice()->itemText(i);
    EXPECT_EQ(users, (QStringList{QStringLiteral("Tous les caissiers"), QStringLiteral("sans"), QStringLiteral("Awa Kabila"),
                                  QStringLiteral("Paul Ilunga")}));
    // The rows follow their times: 09:00, 10:00, then the tax at 11:00.
    EXPECT_EQ(labels(s->ledgerFcModel()), (QStringList{QStringLiteral("Riz"), QStringLiteral("Huile"), QStringLiteral("Taxe - Marché")}));

    // Opening has already loaded once or more, so the count is compared with this starting point:
    // one choice must cost exactly one further load.
    const int loadsBefore = s->localLoads();
    // activated is the signal a combo box sends when the user picks an entry. Setting the index
    // from code does not send it, so the test emits it directly.
    s->userChoice()->activated(s->userChoice()->findText(QStringLiteral("Paul Ilunga")));
    EXPECT_EQ(s->vendeurFiltre(), 8);
    EXPECT_FALSE(s->isLoading()) << "a filter change shows no loading page";
    EXPECT_TRUE(waitUntil([&] { return labels(s->ledgerFcModel()) == QStringList{QStringLiteral("Huile")}; }));
    EXPECT_EQ(s->figure(QStringLiteral("Entrées FC"))->value(), QStringLiteral("5000"));
    EXPECT_EQ(s->localLoads(), loadsBefore + 1);

    // The user filter is cleared first; the account filter must then find the M-Pesa sale by
    // itself.
    s->userChoice()->activated(0);
    s->compteChoice()->activated(s->compteChoice()->findText(QStringLiteral("📱 M-Pesa")));
    EXPECT_TRUE(waitUntil([&] { return labels(s->ledgerFcModel()) == QStringList{QStringLiteral("Huile")}; }));
    EXPECT_EQ(s->ledgerFcModel()->text(1, 4), QStringLiteral("📱 M-Pesa"));
    // With both filters back at entry 0, the three rows return.
    s->compteChoice()->activated(0);
    EXPECT_TRUE(waitUntil([&] { return labels(s->ledgerFcModel()).size() == 3; }));
}

// The sources are read on a worker thread: the loading page shows meanwhile; a period chosen during
// the read supersedes it (its answer, come back first, shows nothing), and a filter changed during
// a read is the one its rows follow.
TEST_F(CashReportScreenTest, TheReadRunsOnAWorkerAndOnlyTheLatestRequestShows) {
    signIn("manager", "viewer", true);
    // Without a server there is no refresh after the first load, so the reads counted at the gate
    // are those the test asks for.
    serverAway();
    sale(7, 3000, "Riz");
    WorkerGate gate;
    auto* s = openHeld<CashReportScreen>(*this, QStringLiteral("/cash_report"));
    ASSERT_TRUE(s);
    // Gives a wrongly delivered result time to arrive before its absence is checked.
    QTest::qWait(100);
    EXPECT_TRUE(s->isLoading());
    EXPECT_TRUE(labels(s->ledgerFcModel()).isEmpty()) << "nothing read yet";

    gate.hold();
    // The new period still contains 5 March, so both reads would find the same sale. What
    // separates them is the row added between the two.
    s->setPeriod({QDate(2025, 3, 4), QDate(2025, 3, 5)});
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.reached(1); }));
    QTest::qWait(50);
    EXPECT_TRUE(s->isLoading()) << "the first read's answer shows nothing";
    EXPECT_TRUE(labels(s->ledgerFcModel()).isEmpty());
    // Stored after the first read has answered and before the second is let through. Seeing
    // "Huile" later proves that the rows come from the second read.
    sale(8, 5000, "Huile", QStringLiteral("cash"), 10);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading(); }));
    EXPECT_EQ(labels(s->ledgerFcModel()), (QStringList{QStringLiteral("Riz"), QStringLiteral("Huile")}));

    gate.hold();
    // Two choices in a row while the worker is held: the final rows must be those of Paul, the
    // last one chosen, and not those of Awa.
    s->userChoice()->activated(s->userChoice()->findText(QStringLiteral("Awa Kabila")));
    s->userChoice()->activated(s->userChoice()->findText(QStringLiteral("Paul Ilunga")));
    QTest::qWait(50);
    EXPECT_EQ(labels(s->ledgerFcModel()).size(), 2) << "the rows shown stay while the filter's read waits";
    gate.release();
    EXPECT_TRUE(waitUntil([&] { return labels(s->ledgerFcModel()) == QStringList{QStringLiteral("Huile")}; }));
    // Waits a little longer and looks again, since a late answer to the earlier choice could still
    // replace the right rows.
    QTest::qWait(50);
    EXPECT_EQ(labels(s->ledgerFcModel()), QStringList{QStringLiteral("Huile")});
    EXPECT_EQ(s->vendeurFiltre(), 8);
}

// Closed while its read runs: nothing reaches the screen, and it opens again as usual.
TEST_F(CashReportScreenTest, ClosedDuringItsReadIsHarmless) {
    signIn("admin", "company_admin", false);
    serverAway();
    sale(7, 3000, "Riz");
    {
        // The gate lives in its own block so that it is gone before the screen opens again;
        // otherwise it could hold that read as well.
        WorkerGate gate;
        ASSERT_TRUE(openHeld<CashReportScreen>(*this, QStringLiteral("/cash_report")));
        closeWindow();
        gate.release();
        // Once the pool is idle the read has finished. The short wait then runs the event loop,
        // where an answer meant for the closed screen would be delivered.
        ASSERT_TRUE(waitUntil([&] { return worker_read::pool().activeThreadCount() == 0; }));
        QTest::qWait(50);
    }
    CashReportScreen* s = openScreen();
    ASSERT_TRUE(s);
    EXPECT_EQ(labels(s->ledgerFcModel()), QStringList{QStringLiteral("Riz")});
}

TEST_F(CashReportScreenTest, CardsBalanceChipsAndAnUnknownModeAsItsKey) {
    signIn("admin", "company_admin", false);
    // A mode the screen has no label for. It has to appear under its raw key, both in the chips
    // and in the ledger.
    sale(7, 3000, "Riz", QStringLiteral("crypto"));
    // A total of 0 still makes a ledger row and a chip, but the chip then shows the mode without
    // an amount.
    delivery(QStringLiteral("card"), 0);
    Depense d;
    d.numeroBon = QStringLiteral("SORX1");
    d.motif = QStringLiteral("Carburant");
    d.categorie = QStringLiteral("transport");
    d.montant = 5000;
    d.devise = QStringLiteral("FC");
    d.compteTresorerie = QStringLiteral("cash");
    d.natureSortie = QStringLiteral("charge");
    d.dateDepense = d.createdAt = DateTime::local(2025, 3, 5, 11);
    d.companyId = 1;
    d.createdBy = 7;
    DepensesStore().insertDepense(d);

    CashReportScreen* s = openScreen();
    EXPECT_EQ(s->figure(QStringLiteral("Entrées FC"))->value(), QStringLiteral("3000"));
    EXPECT_EQ(s->figure(QStringLiteral("Sorties FC"))->value(), QStringLiteral("5000"));
    EXPECT_EQ(s->figure(QStringLiteral("Entrées USD"))->value(), QStringLiteral("0.00"));
    // 3000 in minus 5000 out: the balance may go below zero. FC amounts have no decimals, USD
    // amounts have two.
    EXPECT_EQ(s->soldeFcLabel()->text(), QStringLiteral("-2000 FC"));
    EXPECT_EQ(s->soldeUsdLabel()->text(), QStringLiteral("0.00 USD"));
    EXPECT_EQ(s->chipTexts(), (QStringList{QStringLiteral("💳 Carte"), QStringLiteral("crypto  3000 FC")}));
    EXPECT_EQ(s->periodButton()->text(), QStringLiteral("📅  05/03/2025  →  05/03/2025"));

    const CashLedgerModel* fc = s->ledgerFcModel();
    // The opening balance and three operations. Row 1 is the sale of 09:00, so the delivery comes
    // after it, placed by its confirmation at 10:00 and not by its date of 08:00; the expense of
    // 11:00 is row 3.
    ASSERT_EQ(fc->rowCount(), 4);
    EXPECT_EQ(fc->text(0, 2), QStringLiteral("SOLDE INITIAL"));
    EXPECT_EQ(fc->text(0, 7), QStringLiteral("0"));
    EXPECT_EQ(fc->text(1, 1), QStringLiteral("05/03/2025 09:00"));
    EXPECT_EQ(fc->text(1, 4), QStringLiteral("crypto"));
    EXPECT_EQ(fc->text(1, 5), QStringLiteral("3000"));
    EXPECT_EQ(fc->text(1, 6), QStringLiteral("-"));
    EXPECT_EQ(fc->text(3, 6), QStringLiteral("5000"));
    EXPECT_EQ(fc->text(3, 7), QStringLiteral("-2000"));
    EXPECT_EQ(fc->headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Client"));
    // Money in is green and money out is red, taken from the palette the screen is using so that
    // the check holds in dark mode too.
    EXPECT_EQ(fc->data(fc->index(1, 5), Qt::ForegroundRole).value<QColor>(), toneColors(StatusTone::Success, s->usesDarkPalette()).text);
    EXPECT_EQ(fc->data(fc->index(3, 6), Qt::ForegroundRole).value<QColor>(), toneColors(StatusTone::Danger, s->usesDarkPalette()).text);
    EXPECT_TRUE(fc->data(fc->index(0, 2), Qt::BackgroundRole).isValid());
    // No USD operation exists, yet the ledger keeps its opening row.
    EXPECT_EQ(s->ledgerUsdModel()->rowCount(), 1);
    EXPECT_EQ(s->ledgerUsdModel()->text(0, 7), QStringLiteral("0.00"));
}

TEST_F(CashReportScreenTest, NarrowBelow900WideFrom900) {
    signIn("admin", "company_admin", false);
    sale(7, 3000, "Riz");
    // The two widths on either side of the limit: 899 stacks the ledgers and 900 sets them side by
    // side.
    for (const auto& [width, wide] : {std::pair{899, false}, std::pair{900, true}}) {
        CashReportScreen* s = openScreen(QSize(width, 800));
        // If a minimum size had widened the window, the limit would be tested at the wrong width,
        // so the test stops here.
        ASSERT_EQ(s->width(), width);
        EXPECT_EQ(s->isWide(), wide) << width;
        const QRect fc = s->ledgerFcView()->geometry();
        const QRect usd = s->ledgerUsdView()->geometry();
        if (wide) EXPECT_EQ(fc.top(), usd.top()) << "side by side";
        else EXPECT_GT(usd.top(), fc.bottom()) << "one under the other";
        // No date, mode or amount cut short, at either width: each column holds its header and cells.
        for (QTableView* view : {s->ledgerFcView(), s->ledgerUsdView()})
            for (int i = 0; i < CashLedgerModel::kColumns; ++i) {
                const QHeaderView* h = view->horizontalHeader();
                // QTableView makes sizeHintForColumn protected while its base class leaves it
                // public, hence the cast.
                EXPECT_GE(h->sectionSize(i), static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(i)) << width << " column " << i;
                EXPECT_GE(h->sectionSize(i), h->sectionSizeHint(i)) << width << " column " << i;
            }
        closeWindow();
    }
}

// Past a few hundred rows the columns are measured on the cells that may be widest, not on every
// cell: the longest label and client and the largest amounts, wherever they stand, are never cut.
TEST_F(CashReportScreenTest, AColumnHoldsItsWidestCellWhereverItStands) {
    signIn("admin", "company_admin", false);
    // Enough rows to go past the number up to which every cell is measured.
    for (int i = 0; i < 320; ++i) sale(7, 1000, "Riz");
    // At 10:00 it comes after the 320 sales of 09:00, so the widest cells stand in the last row.
    // Its balance is the largest too: 320 × 1000 + 98765432 = 99085432.
    sale(7, 98765432, "Huile de palme raffinée, bidon de 25 litres", QStringLiteral("airtel_money"), 10);
    for (const int width : {1200, 899}) {
        CashReportScreen* s = openScreen(QSize(width, 800));
        const CashLedgerModel* fc = s->ledgerFcModel();
        // The opening balance, 320 small sales and the long one.
        ASSERT_EQ(fc->rowCount(), 322);
        const int last = fc->rowCount() - 1;
        ASSERT_EQ(fc->text(last, 2), QStringLiteral("Huile de palme raffinée, bidon de 25 litres"));
        QTableView* view = s->ledgerFcView();
        // Asks for the hint of the last row's own cells, far below the rows in view, so widths
        // taken from the visible rows alone would fail.
        for (int column = 0; column < CashLedgerModel::kColumns; ++column)
            EXPECT_GE(view->horizontalHeader()->sectionSize(column), view->sizeHintForIndex(fc->index(last, column)).width())
                << width << " column " << column;
        closeWindow();
    }
}

// Wide enough, the ledger's room is shared 1 : 2 : 3 … and nothing scrolls; the columns that
// need more than their share keep what they need.
TEST_F(CashReportScreenTest, AWideLedgerSharesItsRoomByTheColumnsRatios) {
    signIn("admin", "company_admin", false);
    sale(7, 3000, "Riz");
    // Wide enough for the shares to exceed what the compared columns need, so their ratios show.
    CashReportScreen* s = openScreen(QSize(2400, 800));
    QTableView* view = s->ledgerFcView();
    const QHeaderView* h = view->horizontalHeader();
    EXPECT_EQ(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    int total = 0;
    for (int i = 0; i < CashLedgerModel::kColumns; ++i) total += h->sectionSize(i);
    // The sections must fill the viewport without passing it; with the scroll bar off, an overflow
    // would be out of reach.
    EXPECT_NEAR(total, view->viewport()->width(), 1);
    // Widths are whole pixels: one pixel of rounding in the first column counts three times here,
    // hence the tolerance of 3.
    EXPECT_NEAR(h->sectionSize(2), 3 * h->sectionSize(0), 3) << "Libellé three times N°";
    EXPECT_NEAR(h->sectionSize(5), h->sectionSize(6), 1) << "Entrée as wide as Sortie";
    closeWindow();
}

TEST_F(CashReportScreenTest, OfflineOpeningShowsTheLocalFiguresAndSendsNothing) {
    signIn("admin", "company_admin", false);
    serverAway();
    sale(7, 3000, "Riz");
    CashReportScreen* s = openScreen();
    EXPECT_EQ(labels(s->ledgerFcModel()), QStringList{QStringLiteral("Riz")});
    EXPECT_TRUE(syncCalls().isEmpty());
    // One load only, because no refresh took place that could bring new rows.
    EXPECT_EQ(s->localLoads(), 1);
    EXPECT_FALSE(s->isErrorShown());
}

TEST_F(CashReportScreenTest, OnlineTheFiveEntriesRunInOrderAndASuccessReloads) {
    signIn("admin", "company_admin", false);
    CashReportScreen* s = openScreen();
    EXPECT_EQ(syncCalls(), kSyncEndpoints);
    // The second load is what brings the rows received from the server into view.
    EXPECT_EQ(s->localLoads(), 2) << "the first load, then one after the refresh";
}

TEST_F(CashReportScreenTest, FailedEntriesLeaveTheFiguresWithoutAMessage) {
    signIn("admin", "company_admin", false);
    // The refresh is a background matter: when it fails, the local figures stay and the user is
    // not told.
    failEveryEntry();
    sale(7, 3000, "Riz");
    CashReportScreen* s = openScreen();
    EXPECT_FALSE(s->isErrorShown());
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_EQ(labels(s->ledgerFcModel()), QStringList{QStringLiteral("Riz")});
}

TEST_F(CashReportScreenTest, ExportSharesTheShownReportAndSaysWhenThereIsNothing) {
    signIn("admin", "company_admin", false);
    serverAway();
    CashReportScreen* s = openScreen();
    // An empty report is refused before any PDF is made, so the fake receives no call.
    s->_exporterPdf();
    ASSERT_FALSE(SnackBar::recent().isEmpty());
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("Aucune opération à exporter pour cette période"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Warning);
    EXPECT_TRUE(prints->calls.isEmpty());

    sale(7, 3000, "Riz");
    // The export takes what the screen shows, so the new sale must be read in first.
    s->reload();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
    s->_exporterPdf();
    ASSERT_TRUE(waitUntil([&] { return prints->calls.size() == 1; }, 10s));
    EXPECT_EQ(prints->calls[0].name, QStringLiteral("rapport_caisse_2025-03-05.pdf"));
    const ReadPdf read = readPdf(prints->calls[0].pdf);
    ASSERT_TRUE(read.ok);
    // 841.89 points is 297 mm, the long side of A4: the page lies in landscape.
    EXPECT_NEAR(read.pageSizes[0].width(), 841.89, 0.5);
    EXPECT_TRUE(read.text().contains(QStringLiteral("Riz")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("Solde final : 3000 FC / 0.00 USD")));
}

// The report is laid out on the worker while the window stays free: an export asked again
// meanwhile makes no second report, and a window closed meanwhile gets nothing.
TEST_F(CashReportScreenTest, AnExportMadeOnTheWorkerIsSharedOnceAndNotAfterAClose) {
    signIn("admin", "company_admin", false);
    serverAway();
    sale(7, 3000, "Riz");
    CashReportScreen* s = openScreen();
    ASSERT_TRUE(waitUntil([&] { return !s->isLoading() && s->runningTasks() == 0; }));
    const auto exporter = [s] { s->_exporterPdf(); };
    // The second request comes while the first report waits on the worker. It must be dropped,
    // leaving one running task and, after the release, one shared file.
    whileWorkerHeld(exporter, [&] {
        exporter();
        EXPECT_TRUE(prints->calls.isEmpty());
        EXPECT_EQ(s->runningTasks(), 1);
    });
    ASSERT_TRUE(waitUntil([&] { return prints->calls.size() == 1 && s->runningTasks() == 0; }, 10s));
    // Here the window closes while the report waits. From then on the test looks at the fake alone
    // and no longer at the screen.
    whileWorkerHeld(exporter, [this] { closeWindow(); });
    QTest::qWait(50);
    EXPECT_EQ(prints->calls.size(), 1);
}

TEST_F(CashReportScreenTest, AFailingExportSaysSoInRed) {
    signIn("admin", "company_admin", false);
    serverAway();
    sale(7, 3000, "Riz");
    CashReportScreen* s = openScreen();
    // First failure: the PDF is made, but sharing it fails. The message must carry the reason
    // given by the share service.
    prints->shareError = QStringLiteral("disque plein");
    s->_exporterPdf();
    ASSERT_TRUE(waitUntil([&] { return s->runningTasks() == 0 && !SnackBar::recent().isEmpty(); }, 10s));
    EXPECT_EQ(SnackBar::recent().last().text, QStringLiteral("Erreur export PDF : disque plein"));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);

    // Old messages are removed, or the next wait would be met by the previous error.
    SnackBar::clearRecent();
    prints->shareError.clear();
    // Second failure: the fonts cannot be found, so the PDF itself cannot be made. The cache is
    // dropped as well, since fonts already loaded would hide the empty folder.
    PdfFonts::setAssetFolder(dir.path() + QStringLiteral("/no-fonts"));
    PdfFonts::resetCache();
    s->_exporterPdf();
    ASSERT_TRUE(waitUntil([&] { return s->runningTasks() == 0 && !SnackBar::recent().isEmpty(); }, 10s));
    EXPECT_TRUE(SnackBar::recent().last().text.startsWith(QStringLiteral("Erreur export PDF : ")));
    EXPECT_EQ(SnackBar::recent().last().kind, SnackBarKind::Error);
    EXPECT_TRUE(prints->calls.isEmpty());
}

TEST_F(CashReportScreenTest, Screenshots) {
    signIn("manager", "viewer", true);
    serverAway();
    sale(7, 3000, "Riz");
    sale(8, 12500, "Huile de palme 5L", QStringLiteral("mpesa"), 10);
    delivery(QStringLiteral("card"), 4200);
    taxLine();
    // Built by hand because the sale helper leaves the payment currency unset; this one gives the
    // USD ledger a row.
    Vente usd;
    usd.numeroVente = QStringLiteral("VUSD");
    usd.companyId = 1;
    usd.createdBy = 7;
    usd.dateVente = usd.createdAt = DateTime::local(2025, 3, 5, 11);
    usd.totalTtc = usd.montantPaye = 56000;
    usd.paymentCurrency = QStringLiteral("USD");
    SalesStore().enregistrerVente(usd, {});
    const QString folder = shotsFolder(QStringLiteral("caisse"));
    // Two themes by two widths make four pictures, such as cash_report_dark_420.png.
    for (const bool dark : {false, true})
        for (const int width : {1200, 420}) {
            // Set before the screen opens, so that it is built in the theme being pictured.
            prefs().setBool(QStringLiteral("dashboard_dark_mode"), dark);
            CashReportScreen* s = openScreen(QSize(width, 900));
            ASSERT_FALSE(s->isErrorShown());
            EXPECT_TRUE(s->grab().save(folder + QStringLiteral("/cash_report_%1_%2.png").arg(dark ? "dark" : "light").arg(width)));
            closeWindow();
        }
}

} // namespace
