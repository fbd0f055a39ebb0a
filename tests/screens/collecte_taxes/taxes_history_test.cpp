/*
 * Checks the payment history and the report, the second and third tabs of the desk, against the
 * local cache, the queue and the fake server. The tests put lines in the cache or payments in the
 * queue, open a tab, then compare its cards, its message and the requests it sent. A fixed date
 * makes both windows known, so rows can be placed just inside or just outside them. The later
 * tests follow the shared PDF through the worker and check that a fetch waits its turn behind a
 * running synchronisation.
 */
#include "screens/collecte_taxes/taxes_fixture.h"
#include "support/pdf_reader.h"
#include "support/worker_gate.h"
#include "widgets/date_range_dialog.h"
#include "widgets/receipt_viewer_screen.h"

namespace kesoru::test {
namespace {

// 30 June 2025, 10:00: the history's window runs from the 23rd, the report's from 31 May.
class TaxesHistoryTest : public TaxesScreenTest {
protected:
    EncaissementScreen* openDesk() { return openTabs<EncaissementScreen>(QStringLiteral("/taxes_encaissement")); }
    FixedClock clock{DateTime::local(2025, 6, 30, 10, 0, 0)};
};

TEST_F(TaxesHistoryTest, OnlineTheWindowIsFetchedAndAnErrorFallsBackToTheCache) {
    // Both lines are cached, but the history's window starts on the 23rd, so R-2 of the 20th must
    // stay hidden.
    cache(QStringLiteral("2025-06-01"), QStringLiteral("2025-06-30"),
          {line(QStringLiteral("R-1"), QStringLiteral("2025-06-30 17:30:00"), 100, QStringLiteral("CDF")),
           line(QStringLiteral("R-2"), QStringLiteral("2025-06-20"), 100, QStringLiteral("CDF"))});
    EncaissementScreen* s = openDesk();
    ASSERT_TRUE(s);
    auto* tab = static_cast<HistoriqueTaxesTab*>(showTab(s, 1));
    // The fixture's 503 makes this fetch fail. The request is recorded all the same, so its
    // parameters can be read before looking at the fallback.
    const auto fetched = server().last(QStringLiteral("tax_payments_history.php"));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->method, QStringLiteral("GET"));
    EXPECT_EQ(fetched->queryValue(QStringLiteral("token")), QStringLiteral("tok-123"));
    // Seven days before the 30th, which makes eight calendar days with both ends counted.
    EXPECT_EQ(fetched->queryValue(QStringLiteral("date_from")), QStringLiteral("2025-06-23"));
    EXPECT_EQ(fetched->queryValue(QStringLiteral("date_to")), QStringLiteral("2025-06-30"));
    EXPECT_EQ(fetched->queryValue(QStringLiteral("succursale_id")), QStringLiteral("3"));
    EXPECT_EQ(tab->message(), QStringLiteral("Erreur de récupération. Affichage du cache local."));
    // A line with a time of day on the last day is still the last day's.
    EXPECT_EQ(titles(tab), QStringList{QStringLiteral("Client R-1")});

    // Registered over the fixture's 503 for the same page, so the reload below succeeds where the
    // first load failed.
    server().reply(QStringLiteral("GET"), QStringLiteral("tax_payments_history.php"),
                   FakeReply::json({{"success", true},
                                    {"data", Json::array({{{"id", 9}, {"numero_recu", "R-9"}, {"qr_token", "t9"},
                                                           {"contribuable_nom", "Mukabo"}, {"tax_type_nom", "Patente"},
                                                           {"montant", 3000}, {"devise", "CDF"}, {"date_paiement", "2025-06-29"},
                                                           {"statut", "annule"}}})}}));
    tab->reload();
    settleTab(tab);
    EXPECT_TRUE(tab->message().isEmpty());
    // After a good fetch the answer stands alone: R-1 was cached for the same window but is no
    // longer listed.
    ASSERT_EQ(titles(tab), QStringList{QStringLiteral("Mukabo")});
    const CardView c = tab->cardAt(0);
    // The line's status is "annule", which shows as the cancel icon and a neutral amount, though
    // the line itself stays in the history.
    EXPECT_EQ(c.icon, QStringLiteral("cancel"));
    EXPECT_EQ(c.amountTone, StatusTone::Neutral);
    EXPECT_EQ(c.subtitle, QStringLiteral("Patente · 29/06/2025"));
    EXPECT_EQ(c.amount, QStringLiteral("3000 CDF"));

    // The window's picker: 1 January 2024 to tomorrow.
    click(tab->periodButton());
    // The dialog does not have to exist when the click returns, so the test waits for it before
    // looking inside.
    ASSERT_TRUE(waitUntil([] { return DateRangeDialog::openDialog() != nullptr; }));
    DateRangeDialog* picker = DateRangeDialog::openDialog();
    const QList<QDateEdit*> edits = picker->findChildren<QDateEdit*>();
    ASSERT_FALSE(edits.isEmpty());
    EXPECT_EQ(edits.front()->minimumDate(), QDate(2024, 1, 1));
    // The fixed day is 30 June, so the upper limit of tomorrow crosses into July.
    EXPECT_EQ(edits.front()->maximumDate(), QDate(2025, 7, 1));
    // Cancelling leaves the window as it was and takes the dialog away before the picture.
    picker->cancelButton()->click();
    shot(s, QStringLiteral("taxes_history"));
}

// Sets queued payments on both sides of each end of the window, 23 to 30 June, and one cached line
// between them, to check the limits and the order together.
TEST_F(TaxesHistoryTest, OfflineTheQueueShowsByItsLocalDayNewestFirst) {
    serverAway();
    // Half a second before midnight is still the 30th, while the next payment, at midnight
    // exactly, belongs to 1 July and is left out. An upper limit of 23:59:59 sharp would lose this
    // one.
    queued(QStringLiteral("TAX-1"), DateTime::local(2025, 6, 30, 23, 59, 59, 500000), 100, QStringLiteral("Last second"));
    queued(QStringLiteral("TAX-2"), DateTime::local(2025, 7, 1, 0, 0, 0), 100, QStringLiteral("Next day"));
    queued(QStringLiteral("TAX-3"), DateTime::local(2025, 6, 29, 8, 0, 0), 12.5, QStringLiteral("Morning"));
    // One hour before the window opens, so it must not show.
    queued(QStringLiteral("TAX-4"), DateTime::local(2025, 6, 22, 23, 0, 0), 100, QStringLiteral("Before"));
    cache(QStringLiteral("2025-06-01"), QStringLiteral("2025-06-30"),
          {line(QStringLiteral("R-5"), QStringLiteral("2025-06-29 09:00:00"), 50, QStringLiteral("USD"))});
    EncaissementScreen* s = openDesk();
    ASSERT_TRUE(s);
    auto* tab = static_cast<HistoriqueTaxesTab*>(showTab(s, 1));
    // Offline the tab does not even try to fetch, and since nothing failed there is no error
    // message either.
    EXPECT_EQ(server().count(QStringLiteral("tax_payments_history.php")), 0);
    EXPECT_TRUE(tab->message().isEmpty());
    // Queued and cached rows are merged into one order by time: the 30th first, then R-5 at 09:00
    // on the 29th, then the payment of 08:00 the same day.
    ASSERT_EQ(titles(tab), (QStringList{QStringLiteral("Last second"), QStringLiteral("Client R-5"), QStringLiteral("Morning")}));
    // Only the queued payment is marked as waiting; the cached line came from the server's side
    // and is not.
    EXPECT_TRUE(tab->cardAt(0).pendingSync);
    EXPECT_FALSE(tab->cardAt(1).pendingSync);
    EXPECT_EQ(tab->cardAt(1).amount, QStringLiteral("50.00 USD"));

    // The queued payment's receipt: provisional, its agent the user now signed in.
    ReceiptViewerScreen* viewer = tab->openReceipt(tab->rows()[0]);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->titleBar()->title(), QStringLiteral("Reçu TAX-1"));
    ASSERT_TRUE(waitUntil([&] { return viewer->isVisible(); }));
    // The viewer's labels are collected and compared whole, so each text must match exactly and
    // not merely occur within a longer one.
    QStringList texts;
    for (QLabel* l : viewer->findChildren<QLabel*>()) texts << l->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("TAX-1 (provisoire)")));
    EXPECT_TRUE(texts.contains(QStringLiteral("QR de vérification disponible après synchronisation")));
    shot(viewer, QStringLiteral("taxes_receipt_view"));
}

TEST_F(TaxesHistoryTest, TheReportTotalsActiveLinesByCurrencyAndTax) {
    // One line per rule: two currencies under the same tax, a cancelled line that must count
    // nowhere, and a second tax.
    cache(QStringLiteral("2025-05-31"), QStringLiteral("2025-06-30"),
          {line(QStringLiteral("R-1"), QStringLiteral("2025-06-30"), 15000, QStringLiteral("CDF")),
           line(QStringLiteral("R-2"), QStringLiteral("2025-06-29"), 20, QStringLiteral("USD")),
           line(QStringLiteral("R-3"), QStringLiteral("2025-06-28"), 999, QStringLiteral("CDF"), QStringLiteral("Taxe marché"),
                QStringLiteral("annule")),
           line(QStringLiteral("R-4"), QStringLiteral("2025-06-27"), 500, QStringLiteral("CDF"), QStringLiteral("Patente"))});
    // This payment falls inside the window but is still queued. The report leaves it out: with its
    // 777 the total below would be 16277 instead of 15500.
    queued(QStringLiteral("TAX-9"), DateTime::local(2025, 6, 30, 9, 0, 0), 777);
    EncaissementScreen* s = openDesk();
    ASSERT_TRUE(s);
    auto* tab = static_cast<RapportTaxesTab*>(showTab(s, 2));
    EXPECT_EQ(tab->message(), QStringLiteral("Erreur de récupération. Affichage du dernier rapport connu pour cette période."));
    // The totals are the list's first card, scrolling with the taxes under them.
    EXPECT_FALSE(tab->figure(QStringLiteral("Total collecté")));
    ASSERT_EQ(titles(tab), (QStringList{QStringLiteral("Total collecté"), QStringLiteral("Par type de taxe"),
                                        QStringLiteral("Taxe marché"), QStringLiteral("Patente")}));
    // 15000 and 500 francs make 15500; the 20 dollars stand apart, as currencies are never added
    // together. The cancelled 999 is missing, so three payments are counted and not four.
    EXPECT_EQ(tab->cardAt(0).amount, QStringLiteral("15500 CDF / 20.00 USD"));
    EXPECT_EQ(tab->cardAt(0).trailing, QStringLiteral("3 paiement(s)"));
    // The first tax keeps its two currencies side by side in its own card.
    EXPECT_EQ(tab->cardAt(2).trailing, QStringLiteral("15000 CDF / 20.00 USD"));
    ASSERT_TRUE(tab->shareButton()->isEnabled());
    shot(s, QStringLiteral("taxes_report"));

    click(tab->shareButton());
    ASSERT_TRUE(waitUntil([&] { return !shares->of(QStringLiteral("share")).isEmpty(); }));
    const FakePrintShare::Call call = shares->of(QStringLiteral("share")).front();
    // The file name takes the window's dates in ISO form, whereas the page prints them as
    // day/month/year.
    EXPECT_EQ(call.name, QStringLiteral("rapport_taxes_2025-05-31_2025-06-30.pdf"));
    const QString text = readPdf(call.pdf).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Période : 31/05/2025 au 30/06/2025")));
    // The detail counts the same three payments as the card, and the cancelled R-3 appears nowhere
    // in the text.
    EXPECT_TRUE(text.contains(QStringLiteral("Détail des paiements (3)")));
    EXPECT_TRUE(text.contains(QStringLiteral("15000 CDF / 20.00 USD")));
    EXPECT_FALSE(text.contains(QStringLiteral("R-3")));
    savePdf(call.pdf, QStringLiteral("taxes_rapport.pdf"));

    // A failed share says so and gives the button back.
    shares->shareError = QStringLiteral("disque plein");
    click(tab->shareButton());
    ASSERT_TRUE(waitUntil([&] { return lastSnack().startsWith(QStringLiteral("Erreur lors de la génération du PDF : ")); }));
    EXPECT_TRUE(waitUntil([&] { return tab->shareButton()->isEnabled(); }));
}

// The report is laid out on the worker: the button stays busy meanwhile and shares once it is
// made; a window closed meanwhile gets nothing and nothing fails.
TEST_F(TaxesHistoryTest, TheSharedReportIsMadeOnTheWorkerTheButtonBusyMeanwhile) {
    cache(QStringLiteral("2025-05-31"), QStringLiteral("2025-06-30"),
          {line(QStringLiteral("R-1"), QStringLiteral("2025-06-30"), 15000, QStringLiteral("CDF"))});
    EncaissementScreen* s = openDesk();
    ASSERT_TRUE(s);
    auto* tab = static_cast<RapportTaxesTab*>(showTab(s, 2));
    ASSERT_TRUE(tab->shareButton()->isEnabled());
    const auto share = [tab] { click(tab->shareButton()); };
    // The click happens while the worker can't run, so the checks see the button between the
    // request and the result, a moment otherwise too short to catch.
    whileWorkerHeld(share, [&] {
        EXPECT_TRUE(tab->shareButton()->isBusy());
        EXPECT_FALSE(tab->shareButton()->isEnabled());
        EXPECT_TRUE(shares->of(QStringLiteral("share")).isEmpty());
    });
    ASSERT_TRUE(waitUntil([&] { return !shares->of(QStringLiteral("share")).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return tab->shareButton()->isEnabled(); }));
    // One click gives one share. This count is also the base for the check after the window is
    // closed.
    ASSERT_EQ(shares->of(QStringLiteral("share")).size(), 1);
    const QString text = readPdf(shares->of(QStringLiteral("share")).front().pdf).text();
    EXPECT_TRUE(text.contains(QStringLiteral("Détail des paiements (1)")));

    // The window goes while the report is still waiting for the worker. The tab must not be
    // touched after this, as it may be gone with its window.
    whileWorkerHeld(share, [this] { closeWindow(); });
    // There is no event to wait for when nothing should happen, so a short pause lets a late share
    // show itself before the count is read again.
    QTest::qWait(50);
    EXPECT_EQ(shares->of(QStringLiteral("share")).size(), 1);
}

TEST_F(TaxesHistoryTest, AnEmptyOfflineReportSaysSoAndSharesNothing) {
    serverAway();
    EncaissementScreen* s = openDesk();
    ASSERT_TRUE(s);
    auto* tab = static_cast<RapportTaxesTab*>(showTab(s, 2));
    EXPECT_EQ(tab->message(), QStringLiteral("Hors ligne - ce rapport affiche le dernier résultat connu pour cette période "
                                             "(vide si jamais récupéré en ligne)."));
    // An empty report keeps its totals card but drops the heading by tax, and the total is a bare
    // "0" without a currency.
    ASSERT_EQ(tab->visibleCount(), 1) << "the totals alone";
    EXPECT_EQ(tab->cardAt(0).title, QStringLiteral("Total collecté"));
    EXPECT_EQ(tab->cardAt(0).amount, QStringLiteral("0"));
    EXPECT_EQ(tab->cardAt(0).trailing, QStringLiteral("0 paiement(s)"));
    // With no payment in it there is nothing to share, so the button can't be pressed.
    EXPECT_FALSE(tab->shareButton()->isEnabled());
}

TEST_F(TaxesHistoryTest, AFetchThatFindsASynchronisationRunningWaitsForItThenFetches) {
    // The tax synchronisation the desk starts answers late; the report opened meanwhile must
    // not take the guard's "success" for a fetch.
    const auto held = std::make_shared<ReplyGate>();
    // The reply is held until the test releases it, which keeps the synchronisation running for as
    // long as the checks need.
    server().reply(QStringLiteral("GET"), QStringLiteral("tax_collection.php"),
                   FakeReply::json({{"success", false}}).heldBy(held));
    server().reply(QStringLiteral("GET"), QStringLiteral("tax_payments_history.php"),
                   FakeReply::json({{"success", true}, {"data", Json::array()}}));
    // openTabs() would wait for the first tab to settle, and the test needs to go on while the
    // synchronisation is still running.
    openRoute(QStringLiteral("/taxes_encaissement"));
    auto* s = qobject_cast<EncaissementScreen*>(navigator()->currentPage());
    ASSERT_TRUE(s);
    ASSERT_TRUE(waitUntil([] { return SyncService::isSyncInProgress(); }));
    // The index is set directly because showTab() would wait for a load that can't end before the
    // reply is released.
    s->tabs()->setCurrentIndex(2);
    auto* tab = static_cast<RapportTaxesTab*>(s->tab(2));
    // Long enough for a fetch that did not wait to reach the server and be counted.
    QTest::qWait(200);
    EXPECT_EQ(server().count(QStringLiteral("tax_payments_history.php")), 0) << "the report waits for the running one";
    held->release();
    ASSERT_TRUE(waitUntil([&] { return server().count(QStringLiteral("tax_payments_history.php")) == 1; }, std::chrono::seconds(10)));
    settleTab(tab);
    const auto collect = server().last(QStringLiteral("tax_collection.php"));
    const auto history = server().last(QStringLiteral("tax_payments_history.php"));
    ASSERT_TRUE(collect && history && collect->answeredAt);
    // The count alone would not prove the order, so the times are compared: the report's request
    // must reach the server after the held reply was answered.
    EXPECT_GT(history->receivedAt, *collect->answeredAt);
    // An empty but successful answer leaves no message; taking the fallback to the cache would
    // have left one.
    EXPECT_TRUE(tab->message().isEmpty());
}

} // namespace
} // namespace kesoru::test
