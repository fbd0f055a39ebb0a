/*
 * Drives the desk where a tax payment is taken, from the tax-type cards through the entry sheet to
 * the queued row, the printed provisional receipt and the message shown. The tests seed the local
 * store, open the screen through the shared fixture, fill the sheet, then read the queue table,
 * the recorded print calls and the requests the fake server received. Time stands still at 30 June
 * 2025, 10:00, so batch numbers built from microseconds can be foretold. Loading and printing end
 * later than the call that starts them, so the tests wait for them before reading their results.
 * The last tests bypass the desk and build receipts directly, to read back their text and
 * barcodes.
 */
#include "screens/collecte_taxes/taxes_fixture.h"
#include "support/pdf_reader.h"
#include "utils/barcode_decoder.h"
#include "utils/pdf_helpers.h"
#include "documents/tax_thermal_ticket.h"
#include "widgets/date_range_dialog.h"
#include "widgets/receipt_viewer_screen.h"

#include <QApplication>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace kesoru::test {
namespace {

class TaxesDeskTest : public TaxesScreenTest {
protected:
    void SetUp() override {
        TaxesScreenTest::SetUp();
        // The clock member already fixed this instant at construction; setting it again after the
        // base set-up makes the tests start from it whatever that set-up did with the time.
        clock.set(DateTime::local(2025, 6, 30, 10, 0, 0));
    }
    // Must run before openDesk(), or be followed by a reload, for the cards to show. The desk
    // sorts by name, so "Patente" becomes row 0 and "Taxe marché" row 1, the reverse of the order
    // seeded here. Row 1 is therefore the one to open when a test needs the extra field, and row 0
    // when it needs a type without one.
    void seedDesk() {
        TaxStore().replaceTaxTypes(1, {taxType(5, QStringLiteral("Taxe marché"), QStringLiteral("N° parcelle")),
                                       taxType(6, QStringLiteral("Patente"))});
        // The three names are chosen for the suggestion search: "kab" is found in two of them, at
        // the start of one and inside the other, and not in the third.
        TaxStore().replaceTaxContribuables(3, 1, {contribuable(1, QStringLiteral("KABILA Jean")),
                                                  contribuable(2, QStringLiteral("Mukabo")),
                                                  contribuable(3, QStringLiteral("Tshala"))});
    }
    // Returns null when the route did not lead to the expected screen, so callers assert on the
    // result before using it.
    EncaisserTab* openDesk() {
        auto* s = openTabs<EncaissementScreen>(QStringLiteral("/taxes_encaissement"));
        return s ? s->encaisser() : nullptr;
    }
    // The row count is checked with EXPECT because a fatal assertion can't be used in a function
    // that returns a value. Callers that save several payments must empty the table between them.
    Json onlyPayment() {
        auto rows = sqlite::query(db(), "SELECT * FROM pending_tax_payments ORDER BY id");
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Json() : rows.front();
    }
    // Keys as the keyboard sends them: to the open popup when there is one, else to the focus.
    static void typeAsKeyboard(const QString& text) {
        // The target is looked up again for each character, since the previous key may have opened
        // or closed a popup. The assertion leaves this helper only, not the test that called it.
        for (const QChar c : text) {
            QWidget* target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
            ASSERT_TRUE(target);
            // Only the event's text matters to a line edit here, so one unknown key code serves
            // for letters, digits and spaces alike.
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    static QStringList itemsOf(QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
        return out;
    }
    // Saves a picture of the whole top-level window that holds the widget, not of the widget
    // alone. Pending events run first so that the layout and the latest text are in the image. A
    // name used twice overwrites the first picture, which is why callers put the width or the look
    // into it.
    void hshot(QWidget* w, const QString& name) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->window()->grab().save(shotsFolder(QStringLiteral("taxes")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
    // Batch numbers are compared with Clock::nowMicroseconds() read after the save, which only
    // works while the time does not move.
    FixedClock clock{DateTime::local(2025, 6, 30, 10, 0, 0)};
};

// Covers the desk before and after the tax types arrive, on the same open tab: first the notice
// with no card at all, then the cards once the store is filled.
TEST_F(TaxesDeskTest, WithoutTaxTypeOnlyTheConfigurationNoticeShows) {
    EncaisserTab* tab = openDesk();
    ASSERT_TRUE(tab);
    const QString empty = tab->emptyTextShown();
    EXPECT_TRUE(empty.contains(QStringLiteral("Aucun type de taxe configuré")));
    EXPECT_TRUE(empty.contains(QStringLiteral("Configurez vos taxes depuis le site web")));
    EXPECT_TRUE(empty.contains(QStringLiteral("(Types & tarifs).")));
    EXPECT_EQ(tab->visibleCount(), 0);

    seedDesk();
    // The store was filled behind the open tab, so the tab has to read it again, and the titles
    // may be compared only once that load has settled.
    tab->reload();
    settleTab(tab);
    ASSERT_EQ(titles(tab), (QStringList{QStringLiteral("Patente"), QStringLiteral("Taxe marché")}));
    // A type without an extra label gets no subtitle; one with a label announces what the sheet
    // will ask for.
    EXPECT_TRUE(tab->cardAt(0).subtitle.isEmpty());
    EXPECT_EQ(tab->cardAt(1).subtitle, QStringLiteral("Demande : N° parcelle"));
    ASSERT_TRUE(tab->triggerAction(1, QStringLiteral("encaisser")));
    ASSERT_TRUE(RecordFormSheet::openForm());
    RecordFormSheet::openForm()->close();
}

TEST_F(TaxesDeskTest, TheSheetSuggestsTaxpayersAndRefusesBlankNamesAndAmounts) {
    seedDesk();
    EncaisserTab* tab = openDesk();
    ASSERT_TRUE(tab);
    // Row 1 is "Taxe marché", the type whose label "N° parcelle" makes the sheet carry the "extra"
    // field checked below.
    RecordFormSheet* sheet = tab->openQuickForm(tab->rows()[1]);
    ASSERT_TRUE(sheet);
    auto* title = formWindow()->findChild<QLabel*>(QStringLiteral("sectorFormTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text(), QStringLiteral("Taxe marché - Enregistrement"));
    ASSERT_TRUE(sheet->form()->editor(QStringLiteral("extra")));
    EXPECT_EQ(sheet->form()->label(QStringLiteral("extra"))->text(), QStringLiteral("N° parcelle"));

    QLineEdit* nom = fieldLine(formWindow(), QStringLiteral("nom"));
    nom->setFocus();
    // The search ignores case and matches anywhere in the name: "kab" finds "KABILA Jean" at its
    // start and "Mukabo" in its middle, but not "Tshala".
    type(QStringLiteral("nom"), QStringLiteral("kab"));
    auto* list = formWindow()->findChild<QListWidget*>(QStringLiteral("nomSuggestions"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    EXPECT_EQ(itemsOf(list), (QStringList{QStringLiteral("KABILA Jean"), QStringLiteral("Mukabo")}));
    // Spaces alone count as no search text, so the list closes instead of offering every taxpayer.
    type(QStringLiteral("nom"), QStringLiteral("   "));
    EXPECT_FALSE(list->isVisible());

    // The amount is made valid first, so the name still holding only spaces is the one reason left
    // for the refusal.
    type(QStringLiteral("montant"), QStringLiteral("100"));
    saveForm(tab);
    EXPECT_EQ(lastSnack(), QStringLiteral("Le nom du contribuable est requis"));
    EXPECT_EQ(lastKind(), SnackBarKind::Warning);

    type(QStringLiteral("nom"), QStringLiteral("KABILA Jean"));
    // Text that is no number, nothing, zero and a negative number all end in the same refusal. The
    // name is valid by now, so the message can only come from the amount.
    for (const char* amount : {"abc", "", "0", "-3"}) {
        SCOPED_TRACE(amount);
        // Without this, the message of the previous round would satisfy the check even if this
        // save said nothing.
        SnackBar::clearRecent();
        type(QStringLiteral("montant"), QString::fromLatin1(amount));
        saveForm(tab);
        EXPECT_EQ(lastSnack(), QStringLiteral("Le montant doit être supérieur à 0"));
    }
    // After five refused saves nothing has been queued or printed, and the very same sheet is
    // still open for correction.
    EXPECT_EQ(queueCount(), 0);
    EXPECT_TRUE(shares->calls.isEmpty());
    EXPECT_EQ(RecordFormSheet::openForm(), sheet);
}

// The suggestions under the name never stand over another field, and what is typed after a
// click in another field goes into that field, the list closed.
TEST_F(TaxesDeskTest, TheSuggestionsCoverNoFieldAndKeysGoWhereTheFocusIs) {
    seedDesk();
    // The wide and the narrow window lay the form out differently, so the place of the suggestions
    // is checked in both.
    for (const int width : {1200, 420}) {
        SCOPED_TRACE(width);
        auto* s = openTabs<EncaissementScreen>(QStringLiteral("/taxes_encaissement"), QSize(width, 800));
        ASSERT_TRUE(s);
        EncaisserTab* tab = s->encaisser();
        // The test needs a second text field beside the name, and only row 1 has the extra one.
        RecordFormSheet* sheet = tab->openQuickForm(tab->rows()[1]);
        ASSERT_TRUE(sheet);
        QWidget* window = formWindow();
        QLineEdit* nom = fieldLine(window, QStringLiteral("nom"));
        QLineEdit* etal = fieldLine(window, QStringLiteral("extra"));
        ASSERT_TRUE(nom && etal);
        // A real click gives the focus, and the keys then follow it. Setting the text directly
        // would hide a popup that swallows the typing.
        click(nom);
        typeAsKeyboard(QStringLiteral("Mu"));
        QApplication::processEvents();
        // Whatever shows the suggestions, popup or list, is where the user's eyes are.
        QWidget* shown = QApplication::activePopupWidget();
        // A popup is a window of its own while the list is a child of the form, so both are looked
        // for and the check does not depend on which is used.
        auto* list = window->findChild<QListWidget*>(QStringLiteral("nomSuggestions"));
        if (!shown && list && list->isVisible()) shown = list;
        ASSERT_TRUE(shown) << "Mukabo is suggested";
        {
            // Both rectangles are brought to screen coordinates, because the two widgets need not
            // share a parent and their local positions could not be compared.
            const QRect over(shown->mapToGlobal(QPoint(0, 0)), shown->size());
            EXPECT_FALSE(over.intersects(QRect(etal->mapToGlobal(QPoint(0, 0)), etal->size()))) << "covers the stall field";
        }
        hshot(window, QStringLiteral("Taxes_suggestions_%1").arg(width));

        click(etal);
        typeAsKeyboard(QStringLiteral("Etal 7"));
        // If the suggestions kept the keyboard, "Etal 7" would have been added to the name, giving
        // "MuEtal 7" there and an empty extra field.
        EXPECT_EQ(nom->text(), QStringLiteral("Mu"));
        EXPECT_EQ(etal->text(), QStringLiteral("Etal 7"));
        if (list) EXPECT_FALSE(list->isVisible()) << "closed with the name's focus";
        // Both the sheet and the window go, so the next width starts from a freshly built form and
        // not from a resized one.
        sheet->close();
        closeWindow();
    }
}

// The tabs of the desk and of the reconciliation take the look the screens start with.
TEST_F(TaxesDeskTest, TheTabsAreThemedFromTheFirstShow) {
    for (const char* route : {"/taxes_encaissement", "/taxes_rapprochement"})
        for (const Look& look : kLooks) {
            SCOPED_TRACE(std::string(route) + " " + look.name);
            // The preference is written before the route is opened, so the very first show already
            // has to use it; no later change of theme can repair the tabs.
            prefs().setBool(kDashboardDarkModeKey, look.dark);
            openRoute(QString::fromLatin1(route), QSize(look.width, 800));
            auto* s = qobject_cast<TaxesTabsScreen*>(navigator()->currentPage());
            ASSERT_TRUE(s);
            QTabBar* bar = s->tabs()->tabBar();
            const Lecture l = lectureDe(s, bar);
            // A surface below 128 counts as dark and must go with the dark palette, one at 128 or
            // above with the light one. Comparing the two booleans covers both looks in one check.
            EXPECT_EQ(l.surface < 128, s->usesDarkPalette()) << "surface " << l.surface;
            EXPECT_GT(l.ecart, 100) << "the tabs' names stand out";
            // The leading slash of the route is cut off, as it would otherwise act as a folder
            // separator in the file name.
            hshot(s, QStringLiteral("Tabs_%1_%2").arg(QString::fromLatin1(route).mid(1), QString::fromLatin1(look.name)));
            closeWindow();
        }
}

// One amount as typed, the number expected in the queue, and the raw text of the extra field,
// whose outer spaces are part of the test.
struct AmountCase {
    const char* typed;
    double stored;
    const char* extra;
};

// Follows a payment from the sheet to the queue, the printer and the server, once for each way of
// writing the amount.
TEST_F(TaxesDeskTest, APaymentIsQueuedAloneInItsBatchPrintedThenConfirmed) {
    seedDesk();
    EncaisserTab* tab = openDesk();
    ASSERT_TRUE(tab);
    // The comma is a decimal mark and never groups thousands: "12,5" is stored as 12.5 and "1,000"
    // as 1, not as one thousand.
    const AmountCase cases[] = {{"12,5", 12.5, "  P-42 "}, {"1,000", 1.0, "   "}};
    for (const AmountCase& c : cases) {
        SCOPED_TRACE(c.typed);
        // onlyPayment() accepts a single row, and the wait for a print below must not be met by
        // the previous round's call.
        db().exec("DELETE FROM pending_tax_payments");
        shares->calls.clear();
        SnackBar::clearRecent();
        tab->openQuickForm(tab->rows()[1]);
        type(QStringLiteral("nom"), QStringLiteral("  Nouveau Client  "));
        type(QStringLiteral("extra"), QString::fromLatin1(c.extra));
        type(QStringLiteral("montant"), QString::fromLatin1(c.typed));
        choose(formWindow(), QStringLiteral("devise"), QStringLiteral("USD"));
        choose(formWindow(), QStringLiteral("mode"), QStringLiteral("mpesa"));
        saveForm(tab);
        const Json row = onlyPayment();
        // The clock does not move and the queue was emptied, so both rounds expect the same
        // number. Two payments waiting together get different ones, as the offline test shows.
        EXPECT_EQ(row["local_batch_id"], "TAX-" + std::to_string(Clock::nowMicroseconds()));
        // The spaces typed around the name are gone from the stored row.
        EXPECT_EQ(row["nom"], "Nouveau Client");
        EXPECT_DOUBLE_EQ(row["montant"].get<double>(), c.stored);
        EXPECT_EQ(row["devise"], "USD");
        EXPECT_EQ(row["mode_paiement"], "mpesa");
        EXPECT_EQ(row["tax_type_id"], 5);
        EXPECT_EQ(row["succursale_id"], 3);
        // An extra value of spaces only is stored as null rather than as an empty string;
        // otherwise it is stored trimmed, "  P-42 " becoming "P-42".
        if (QString::fromLatin1(c.extra).trimmed().isEmpty()) EXPECT_TRUE(row["champ_extra_valeur"].is_null());
        else EXPECT_EQ(row["champ_extra_valeur"], "P-42");
        // The row is there as soon as the form is saved, but the receipt is made afterwards, so
        // its call has to be waited for.
        ASSERT_TRUE(waitUntil([&] { return !shares->of(QStringLiteral("print")).isEmpty(); }));
        const QString text = readPdf(shares->of(QStringLiteral("print")).front().pdf).text();
        EXPECT_TRUE(text.contains(QString::fromStdString(row["local_batch_id"].get<std::string>()) + QStringLiteral(" (provisoire)")));
        EXPECT_EQ(lastSnack(), QStringLiteral("Encaissement enregistré"));
        EXPECT_EQ(lastKind(), SnackBarKind::Success);
        EXPECT_FALSE(RecordFormSheet::openForm());
    }
    // Online, the synchronisation pushes the payment at once.
    ASSERT_TRUE(waitUntil([&] {
        // The server answers 503, yet it still records the request. That is enough to prove the
        // push was tried without the test needing a successful one.
        for (const RecordedRequest& r : server().requests(QStringLiteral("tax_collection.php")))
            if (r.method == QLatin1String("POST") && r.json && (*r.json)["action"] == "pay_quick") return true;
        return false;
    }));
}

// Two payments saved while the clock stands still would share a batch number if it came from the
// time alone; the second has to be moved on by one.
TEST_F(TaxesDeskTest, OfflineThePaymentWaitsAndTwoAtOneInstantGetTwoBatches) {
    seedDesk();
    // The server goes away before the desk opens, so that not even the opening can send a request
    // that would spoil the count at the end.
    serverAway();
    EncaisserTab* tab = openDesk();
    ASSERT_TRUE(tab);
    for (int i = 0; i < 2; ++i) {
        tab->openQuickForm(tab->rows()[0]);
        type(QStringLiteral("nom"), QStringLiteral("Client ") + QString::number(i));
        type(QStringLiteral("montant"), QStringLiteral("500"));
        saveForm(tab);
    }
    const auto rows = sqlite::query(db(), "SELECT local_batch_id, champ_extra_valeur FROM pending_tax_payments ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    const int64_t us = Clock::nowMicroseconds();
    // With the clock at microsecond u, the rows carry "TAX-u" and "TAX-(u+1)", in the order they
    // were saved.
    EXPECT_EQ(rows[0]["local_batch_id"], "TAX-" + std::to_string(us));
    EXPECT_EQ(rows[1]["local_batch_id"], "TAX-" + std::to_string(us + 1));
    EXPECT_TRUE(rows[0]["champ_extra_valeur"].is_null()); // a type without extra label
    // Being offline does not hold back the receipts: both are printed although nothing has been
    // sent.
    ASSERT_TRUE(waitUntil([&] { return shares->of(QStringLiteral("print")).size() == 2; }));
    settle(tab);
    EXPECT_EQ(server().count(QStringLiteral("tax_collection.php")), 0);
}

TEST_F(TaxesDeskTest, AFailedInsertSaysSoKeepsTheSheetAndPrintsNothing) {
    seedDesk();
    EncaisserTab* tab = openDesk();
    ASSERT_TRUE(tab);
    // The fault is set after the desk has loaded and before the save, so only the insert of the
    // payment meets it.
    failOn("INSERT", "pending_tax_payments");
    RecordFormSheet* sheet = tab->openQuickForm(tab->rows()[0]);
    type(QStringLiteral("nom"), QStringLiteral("Tshala"));
    type(QStringLiteral("montant"), QStringLiteral("250"));
    saveForm(tab);
    // The message has a fixed beginning followed by the cause, so the two parts are checked
    // separately and the wording between them stays free.
    EXPECT_TRUE(lastSnack().startsWith(QStringLiteral("Erreur : ")));
    EXPECT_TRUE(lastSnack().contains(QStringLiteral("disque plein")));
    EXPECT_EQ(lastKind(), SnackBarKind::Error);
    // The sheet stays open with its text and a button that can be pressed again, so the user may
    // retry without typing everything anew.
    ASSERT_EQ(RecordFormSheet::openForm(), sheet);
    EXPECT_FALSE(sheet->saveButton()->isBusy());
    EXPECT_EQ(fieldLine(formWindow(), QStringLiteral("nom"))->text(), QStringLiteral("Tshala"));
    // The receipt must depend on the insert having succeeded; a printed paper without a queued row
    // would stand for a payment nobody recorded.
    EXPECT_TRUE(shares->calls.isEmpty());
    EXPECT_EQ(queueCount(), 0);
    shot(tab->window(), QStringLiteral("taxes_desk_sheet"));
}

// ---- the receipt

struct RecuCase {
    const char* name;
    double montant;
    const char* devise;
    // An absent reference leaves its row off the receipt, label included, which is why the label
    // itself appears in the lists of expected and forbidden texts.
    std::optional<QString> reference;
    std::optional<QString> agent;
    // Texts the page must contain, then texts it must not contain.
    QStringList shows;
    QStringList hides;
};

TEST_F(TaxesDeskTest, TheProvisionalReceiptPrintsItsFigures) {
    // The cases cover the formatting of each currency and the optional rows. Francs lose their
    // decimals, 1500.4 becoming "1500 CDF", while dollars keep two, 12.5 becoming "12.50 USD". A
    // character outside Latin-1 is printed as a question mark, so "Ωmega" reads "?mega". An empty
    // agent name drops the row here just as an absent one does.
    const RecuCase cases[] = {
        {"francs", 1500.4, "CDF", std::nullopt, QStringLiteral("Jean Agent"),
         {QStringLiteral("1500 CDF"), QStringLiteral("TAX-1 (provisoire)"), QStringLiteral("Agent")}, {QStringLiteral("Référence")}},
        {"dollars", 12.5, "USD", QStringLiteral("P-7"), std::nullopt,
         {QStringLiteral("12.50 USD"), QStringLiteral("Référence"), QStringLiteral("P-7")}, {QStringLiteral("Agent")}},
        {"beyond Latin-1", 10, "CDF", QStringLiteral("Ωmega"), QString(), {QStringLiteral("?mega")}, {QStringLiteral("Agent")}},
    };
    for (const RecuCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray pdf = runTask(buildTaxRecuPdfBytes(c.agent, c.reference, std::nullopt, QStringLiteral("KABILA Jean"),
                                                            QStringLiteral("30/06/2025"), QString::fromLatin1(c.devise),
                                                            c.montant, std::nullopt, QStringLiteral("TAX-1"),
                                                            QStringLiteral("Taxe marché")));
        const ReadPdf read = readPdf(pdf);
        ASSERT_TRUE(read.ok);
        EXPECT_EQ(read.pageCount(), 1);
        EXPECT_TRUE(read.text().contains(QStringLiteral("KESORU")));
        for (const QString& s : c.shows) EXPECT_TRUE(read.text().contains(s)) << s.toStdString();
        for (const QString& s : c.hides) EXPECT_FALSE(read.text().contains(s)) << s.toStdString();
        // A provisional receipt carries no code at all. The page is enlarged and laid on white
        // first, the same way as in the next test, where a code is found, so an empty result means
        // something.
        EXPECT_TRUE(decodeBarcodes(onWhite(renderPdfPage(pdf, 0, 3.0))).isEmpty());
    }
}

TEST_F(TaxesDeskTest, AHistoryReceiptCarriesTheVerificationLinkUnencoded) {
    // The agent's name is empty and the token holds "+" and "&", two characters that URL encoding
    // would change.
    taxes::HistItem item = taxes::HistItem::fromLine(line(QStringLiteral("R-001"), QStringLiteral("2025-06-29"), 2000,
                                                          QStringLiteral("CDF"), QStringLiteral("Taxe marché"),
                                                          QStringLiteral("actif"), QString(), QStringLiteral("ab+&")));
    const PdfTheme theme = runTask(PdfFonts::theme());
    const QByteArray pdf = taxRecuPdf(taxes::recuDe(item, Json{{"company_name", "Mairie"}}, std::nullopt), theme);
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(read.text().contains(QStringLiteral("R-001")));
    EXPECT_FALSE(read.text().contains(QStringLiteral("provisoire")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("Agent"))); // an empty agent name still has its row
    EXPECT_TRUE(read.text().contains(QStringLiteral("Mairie")));
    const QStringList codes = decodeBarcodes(onWhite(renderPdfPage(pdf, 0, 3.0)));
    ASSERT_EQ(codes.size(), 1);
    // The token must come out of the decoded code exactly as it went in. Encoding it would give
    // "ab%2B%26" and make this comparison fail.
    EXPECT_EQ(codes.front(), server().baseUrl() + QStringLiteral("collecte_taxes/verifier_recu.php?qr=ab+&"));
    // Slash, backslash, colon and control characters each become a hyphen, so the receipt number
    // can't point into another folder: the five parts of the input give "A-B-C-D-".
    EXPECT_EQ(taxes::nomFichierRecu(QStringLiteral("A/B\\C:D\x01")), QStringLiteral("recu_A-B-C-D-.pdf"));
    savePdf(pdf, QStringLiteral("taxes_recu_historique.pdf"));
}

} // namespace
} // namespace kesoru::test
