/*
 * Checks the ticket and the PDF of a withdrawal voucher, then the silent printing of that ticket
 * over a printer link. Two sample documents, one unpaid and one paid in dollars, go into the
 * builders with a company header and a fixed time, and the results are searched as text or
 * compared with byte rows assembled here. The ticket drops accents and lists legal identifiers,
 * while the PDF keeps accents and leaves those identifiers out. The printing tests replace the
 * global Preferences and PrinterLink instances before each test and reset them afterwards.
 */
#include "documents/retrait_bon_documents.h"

#include "core/preferences.h"
#include "services/bluetooth_printer_service.h"
#include "support/fake_printer_link.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Takes integers so that zero bytes can sit inside a command. A plain C string would end at the
// first zero, and the position bytes of dot 0 are both zero.
QByteArray b(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}
// The text as the printer receives it at a dot position: position, styles, code table, text.
QByteArray at(int position, const QByteArray& styles, const QByteArray& text) {
    // The position goes low byte first: dot 282 gives 282 % 256 = 26 and 282 / 256 = 1, so the
    // command is 1B 24 1A 01. Styles must stay ahead of the code table, since the tests compare
    // the whole sequence.
    return b({0x1B, 0x24, position % 256, position / 256}) + styles + b({0x1C, 0x2E, 0x1B, 0x74, 16}) + text;
}
// The argument is the ASCII digit 2 (0x32), not the value 2. The comparison is on bytes, so the
// two forms are not interchangeable here.
const QByteArray kRight = b({0x1B, 0x61, 0x32});
const QByteArray kBold = b({0x1B, 0x45, 1});

// Day, month, hour and minute all have one digit, so the expected "07/03/2025 09:05" also proves
// the zero padding.
const DateTime kAt = DateTime::local(2025, 3, 7, 9, 5);

// Leaves the payment fields at their defaults, which the tests expect to print as unpaid. The line
// agrees with the total: 3 × 5000 = 15000. The accented names show up as "Jerome" and "parfume" on
// the ticket but unchanged in the PDF.
RetraitBonDocument unpaid() {
    RetraitBonDocument d;
    d.titre = QStringLiteral("BON DE RETRAIT");
    d.numeroBon = QStringLiteral("BRX202503070001");
    d.clientName = QStringLiteral("Jérôme");
    RetraitBonItem riz{QStringLiteral("Riz parfumé"), 3, 5000, 15000};
    d.items.push_back(riz.toMap());
    d.total = 15000;
    return d;
}
// The total stays 15000 francs while the payment is 20 dollars, so the tests can tell that each
// amount is printed in its own currency.
RetraitBonDocument paidInDollars() {
    RetraitBonDocument d = unpaid();
    d.titre = QStringLiteral("BON DE PAIEMENT");
    d.montantPaye = 20;
    d.paymentCurrency = QStringLiteral("USD");
    d.paymentMethod = QStringLiteral("orange_money");
    return d;
}
// The national id holds two blanks instead of being absent, to show that a blank value is treated
// as missing.
const CompanyHeader kCompany{{{"company_name", "Boulangerie Élite"}, {"address", "Av. 1"}, {"phone", "0812"},
                               {"rccm", "R1"}, {"id_national", "  "}, {"tax_number", "T9"}}};

// Latin-1 turns each byte into exactly one character, so command bytes between the texts cannot
// upset the decoding as they could with UTF-8.
QString ticketText(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

// A method without a label of its own comes back as it was given, as "cheque" does.
TEST(RetraitBonDocuments, PaymentMethodLabels) {
    const std::pair<const char*, const char*> cases[] = {
        {"cash", "Especes"},       {"card", "Carte"},        {"transfer", "Virement"},         {"mpesa", "M-Pesa"},
        {"orange_money", "Orange Money"}, {"airtel_money", "Airtel Money"}, {"cheque", "cheque"}};
    for (const auto& [key, label] : cases) EXPECT_EQ(retraitPaymentMethodLabel(key), QString::fromUtf8(label)) << key;
}

// Amount and method are filled in from the start, yet the voucher counts as unpaid until
// paiementEffectue is 1. That flag alone changes the title and makes the payment appear.
TEST(RetraitBonDocuments, TitleAndPaymentFollowTheVoucher) {
    RetraitBon bon;
    bon.numeroBon = QStringLiteral("BR-1");
    bon.items = {RetraitBonItem{QStringLiteral("Riz"), 2, 23000, 46000}};
    bon.montantPaye = 46000;
    bon.paymentMethod = QStringLiteral("cash");
    EXPECT_EQ(RetraitBonDocument::of(bon).titre, QStringLiteral("BON DE RETRAIT"));
    EXPECT_FALSE(RetraitBonDocument::of(bon).isPaid()) << "an unpaid voucher prints no payment";
    bon.paiementEffectue = 1;
    const RetraitBonDocument d = RetraitBonDocument::of(bon);
    EXPECT_EQ(d.titre, QStringLiteral("BON DE PAIEMENT"));
    EXPECT_TRUE(d.isPaid());
    EXPECT_DOUBLE_EQ(d.total, 46000);
    EXPECT_EQ(d.montantPayeText(), QStringLiteral("46000 CDF")) << "no currency stored: CDF";
}

TEST(RetraitBonTicket, UnpaidReservation) {
    const QByteArray t = buildRetraitBonTicketBytes(unpaid(), kCompany, kAt);
    const QString text = ticketText(t);
    EXPECT_TRUE(t.startsWith(b({0x1B, 0x74, 16})));
    EXPECT_TRUE(text.contains(QStringLiteral("Reservation non payee - a regler au retrait")));
    EXPECT_FALSE(text.contains(QStringLiteral("Mode:")));
    EXPECT_TRUE(text.contains(QStringLiteral("Client: Jerome")));
    EXPECT_TRUE(text.contains(QStringLiteral("N. bon: BRX202503070001")));
    EXPECT_TRUE(text.contains(QStringLiteral("Date: 07/03/2025 09:05")));
    EXPECT_TRUE(text.contains(QStringLiteral("Riz parfume\n")));
    // Two legal lines: the blank national id is left out.
    EXPECT_TRUE(text.contains(QStringLiteral("RCCM: R1")));
    EXPECT_TRUE(text.contains(QStringLiteral("N. Impot: T9")));
    EXPECT_FALSE(text.contains(QStringLiteral("ID National")));
    // The order matters: a feed of two lines, five plain line feeds, then the cut. The feeds move
    // the last text past the blade.
    EXPECT_TRUE(t.endsWith(b({0x1B, 0x64, 2}) + QByteArray(5, '\n') + b({0x1D, 0x56, 0x30})));
}

// Each row is compared as one unbroken byte sequence, so an extra command between the columns
// fails the test. The right column starts at 378 − 96 = 282. On the total row the amount has no
// bold command of its own, because bold stays on after "TOTAL" until it is switched off.
TEST(RetraitBonTicket, QuantityRowAndBoldTotalOnTheGrid) {
    const QByteArray t = buildRetraitBonTicketBytes(unpaid(), kCompany, kAt);
    // "3.0 x" from dot 0; "15000 FC" (8 × 12 dots) ending at dot 378.
    const QByteArray quantityRow = at(0, QByteArray(), "3.0 x") + at(378 - 8 * 12, kRight, "15000 FC") + '\n';
    EXPECT_TRUE(t.contains(quantityRow)) << t.toHex().toStdString();
    const QByteArray totalRow = at(0, kBold, "TOTAL") + at(378 - 8 * 12, kRight, "15000 FC") + '\n';
    EXPECT_TRUE(t.contains(totalRow)) << t.toHex().toStdString();
}

TEST(RetraitBonTicket, PaidInDollars) {
    const QString text = ticketText(buildRetraitBonTicketBytes(paidInDollars(), kCompany, kAt));
    EXPECT_TRUE(text.contains(QStringLiteral("Paye: 20.00 USD")));
    EXPECT_TRUE(text.contains(QStringLiteral("Mode: Orange Money")));
    EXPECT_TRUE(text.contains(QStringLiteral("15000 FC")));
    EXPECT_FALSE(text.contains(QStringLiteral("Reservation non payee")));
    RetraitBonDocument cash = paidInDollars();
    cash.paymentMethod = QStringLiteral("cash");
    cash.paymentCurrency = QStringLiteral("CDF");
    // Francs are printed without decimals, so 15000.4 becomes "15000 CDF", whereas dollars keep
    // two as in "20.00 USD".
    cash.montantPaye = 15000.4;
    // The empty header makes the ticket fall back to the name "KESORU".
    const QString cashText = ticketText(buildRetraitBonTicketBytes(cash, CompanyHeader(), kAt));
    EXPECT_TRUE(cashText.contains(QStringLiteral("Mode: Especes")));
    EXPECT_TRUE(cashText.contains(QStringLiteral("Paye: 15000 CDF")));
    EXPECT_TRUE(cashText.contains(QStringLiteral("KESORU")));
}

TEST(RetraitBonPdf, UnpaidAndPaid) {
    // The margins are in points: 56.69 / 72 × 25.4 is about 20 mm on each side.
    const QPageLayout a4(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(56.69, 56.69, 56.69, 56.69),
                         QPageLayout::Point);
    const ReadPdf unpaidPdf = readPdf(runTask(buildRetraitBonPdfBytes(unpaid(), kCompany, a4, kAt)));
    EXPECT_EQ(unpaidPdf.pageCount(), 1);
    const QString u = unpaidPdf.text();
    EXPECT_TRUE(u.contains(QStringLiteral("Réservation non payée - à régler au retrait"))) << u.toStdString();
    EXPECT_TRUE(u.contains(QStringLiteral("BON DE RETRAIT")));
    EXPECT_TRUE(u.contains(QStringLiteral("N° bon: BRX202503070001")));
    EXPECT_TRUE(u.contains(QStringLiteral("Client: Jérôme")));
    EXPECT_TRUE(u.contains(QStringLiteral("Date: 07/03/2025 09:05")));
    // Text extraction folds the two blanks into one.
    EXPECT_TRUE(u.contains(QRegularExpression(QStringLiteral("Riz parfumé\\s+\\(3\\.0 x\\)")))) << u.toStdString();
    EXPECT_TRUE(u.contains(QStringLiteral("Tél: 0812")));
    EXPECT_FALSE(u.contains(QStringLiteral("RCCM"))) << "no legal identifiers on the PDF";
    EXPECT_FALSE(u.contains(QStringLiteral("Mode:")));

    const QByteArray paidBytes = runTask(buildRetraitBonPdfBytes(paidInDollars(), kCompany, a4, kAt));
    const QString p = readPdf(paidBytes).text();
    EXPECT_TRUE(p.contains(QStringLiteral("Payé: 20.00 USD"))) << p.toStdString();
    EXPECT_TRUE(p.contains(QStringLiteral("Mode: Orange Money")));
    EXPECT_TRUE(p.contains(QStringLiteral("15000 FC")));
    savePdf(paidBytes, QStringLiteral("bon_retrait_paye.pdf"));
}

// Gives each test a preference file in its own temporary directory and a fake link, so neither
// user settings nor a real printer are involved.
class RetraitSilentPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
        auto fake = std::make_unique<FakePrinterLink>();
        // The raw pointer has to be taken before the move, which leaves the unique_ptr empty. It
        // does not own the fake and must not be used once TearDown has replaced the instance.
        link = fake.get();
        PrinterLink::setInstance(std::move(fake));
    }
    // Runs before the members are destroyed, so the preferences are replaced while their directory
    // still exists.
    void TearDown() override {
        PrinterLink::setInstance(nullptr);
        Preferences::setInstance(nullptr);
    }
    // Without this key printing returns false, which is the "no saved printer" case below.
    void savePrinter() { Preferences::instance().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB")); }
    bool print() { return runTask(printRetraitBonTicketSilently(unpaid(), kCompany)); }

    QTemporaryDir dir;
    FakePrinterLink* link = nullptr;
};

// The disconnect must be the last call, which shows that the link is released after the write.
TEST_F(RetraitSilentPrintTest, WritesTheTicketToTheSavedPrinter) {
    savePrinter();
    EXPECT_TRUE(print());
    EXPECT_TRUE(link->calls.contains(QStringLiteral("connect:AA:BB")));
    EXPECT_TRUE(link->bytes().contains("Reservation non payee"));
    EXPECT_EQ(link->calls.last(), QStringLiteral("disconnect"));
}

TEST_F(RetraitSilentPrintTest, EveryFailureEndsWithoutWriting) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    const Case cases[] = {
        {"Bluetooth off", [&] { savePrinter(), link->bluetoothOn = false; }},
        {"no saved printer", [] {}},
        {"connection refused", [&] { savePrinter(), link->connectResults = {false}; }},
        {"write throws", [&] { savePrinter(), link->writeError = QStringLiteral("broken pipe"); }},
    };
    for (const Case& c : cases) {
        // One fixture serves all the cases, so changes made by an earlier one are undone first.
        // Otherwise Bluetooth left off by the first case would make the later ones fail for the
        // wrong reason.
        Preferences::instance().remove(QStringLiteral("thermal_printer_mac"));
        link->bluetoothOn = true;
        link->writeError.clear();
        link->written.buffer().clear();
        // Emptying the array does not move the write position, hence the rewind.
        link->written.seek(0);
        c.arrange();
        EXPECT_FALSE(print()) << c.name;
        EXPECT_TRUE(link->bytes().isEmpty()) << c.name;
        // The call list is not cleared between cases, so this check also covers the cases already
        // run.
        EXPECT_FALSE(link->calls.contains(QStringLiteral("paired"))) << c.name << ": no printer choice offered";
        EXPECT_FALSE(link->connectedTo) << c.name << ": never left connected";
    }
}

} // namespace
