/*
 * Checks the voucher's thermal ticket at two levels: the exact ESC/POS bytes, and the Bluetooth
 * sequence that delivers them. The byte tests compose their expectation from small command
 * constants and line(), then compare it with buildTicketBytes() or with the output of a bare
 * escpos::Generator. The printing tests replace the printer link, the preferences and the screen
 * context with fakes, run the whole print task, and look at the recorded calls, the notices and
 * the saved printer. Both levels share voucher(), so the bytes sent can be compared with the bytes
 * built.
 */
#include "documents/bon_thermal_ticket.h"

#include "core/preferences.h"
#include "services/bluetooth_printer_service.h"
#include "utils/escpos.h"
#include "support/fake_printer_link.h"
#include "support/run_task.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Takes ints so that values above 127 can be listed without a narrowing error; the cast to char
// keeps the same eight bits. Zero bytes are kept too, because the array carries its own length.
QByteArray b(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

// One text line as the printer receives it: position, changed styles, code table, text, LF.
QByteArray line(const QByteArray& styles, const QByteArray& text, int position = 0) {
    // The position goes low byte first: 282 gives 282 % 256 = 26 and 282 / 256 = 1, that is 0x1A
    // 0x01. The styles argument must hold only what differs from the line before, because the
    // generator does not resend a style that is still in force.
    return b({0x1B, 0x24, position % 256, position / 256}) + styles + b({0x1C, 0x2E, 0x1B, 0x74, 16}) + text + '\n';
}

const QByteArray kRule(32, '-');
// ESC a takes the alignment as the digit characters 0x30 to 0x32, while ESC E for bold takes the
// plain numbers 1 and 0.
const QByteArray kLeft = b({0x1B, 0x61, 0x30});
const QByteArray kCentre = b({0x1B, 0x61, 0x31});
const QByteArray kRight = b({0x1B, 0x61, 0x32});
const QByteArray kBold = b({0x1B, 0x45, 1});
const QByteArray kPlain = b({0x1B, 0x45, 0});
// GS ! packs two factors into one byte, width in the high half and height in the low half, so 0x11
// doubles both and 0x00 restores the normal size.
const QByteArray kDouble = b({0x1D, 0x21, 0x11});
const QByteArray kNormal = b({0x1D, 0x21, 0x00});

BonContent voucher() {
    BonContent c;
    c.cashierName = QStringLiteral("Jean");
    c.fields = {{QStringLiteral("Motif"), QStringLiteral("Achat farine")}};
    c.company = {{"company_name", "Boulangerie Élite"}, {"address", "Av. 1"}, {"phone", ""}};
    c.date = DateTime::local(2025, 3, 7, 9, 5);
    c.amountText = QStringLiteral("15000 FC");
    c.amountLabel = QStringLiteral("Montant");
    c.number = QStringLiteral("BS-1");
    c.title = QStringLiteral("BON DE SORTIE");
    c.legalInfoLines = QStringList{QStringLiteral("RCCM: R1"), QStringLiteral("N° Impôt: T9")};
    return c;
}

TEST(BonThermalTicketBytes, WholeTicket) {
    // Styles carry over from line to line. The name sets centre, bold and double size; the address
    // only switches the last two off, being centred already. After the amount row both bold and
    // right alignment are still on, so the next rule has to reset both. When styles change
    // together, the order is alignment, bold, size. The accents of Élite and Impôt are dropped,
    // but the degree sign stays as the single byte 0xB0.
    const QByteArray expected =
        b({0x1B, 0x74, 16}) + line(kCentre + kBold + kDouble, "Boulangerie Elite") + line(kPlain + kNormal, "Av. 1") +
        line({}, QByteArray("RCCM: R1 | N\xB0 Impot: T9")) + line(kLeft, kRule) + line(kCentre + kBold, "BON DE SORTIE") +
        line(kLeft + kPlain, kRule) + line(kCentre, "N.: BS-1") + line({}, "Date: 07/03/2025 09:05") + line(kLeft, kRule) +
        line({}, "Motif: Achat farine") + line({}, "Caissier(ere): Jean") + line({}, kRule) +
        // Two halves on one line: 378 - 12 x 8 = 282 = 0x011A for the right one.
        b({0x1B, 0x24, 0, 0}) + kBold + b({0x1C, 0x2E, 0x1B, 0x74, 16}) + "Montant" + b({0x1B, 0x24, 0x1A, 0x01}) + kRight +
        b({0x1C, 0x2E, 0x1B, 0x74, 16}) + "15000 FC" + '\n' + line(kLeft + kPlain, kRule) +
        line(kCentre, "Merci de votre confiance !") + b({0x1B, 0x64, 2}) + QByteArray(5, '\n') + b({0x1D, 0x56, 0x30});
    const QByteArray ticket = runTask(BonThermalTicket::buildTicketBytes(voucher()));
    EXPECT_EQ(ticket.toHex(' '), expected.toHex(' '));
}

TEST(BonThermalTicketBytes, MissingCompanyFieldsAndNoFields) {
    BonContent c = voucher();
    c.company = Json::object();
    c.fields.clear();
    // Resetting removes the optional list altogether, which differs from passing an empty one.
    c.legalInfoLines.reset();
    const QByteArray ticket = runTask(BonThermalTicket::buildTicketBytes(c));
    EXPECT_TRUE(ticket.startsWith(b({0x1B, 0x74, 16}) + line(kCentre + kBold + kDouble, "KESORU")));
    // No address, phone or legal line: the rule follows the name.
    EXPECT_TRUE(ticket.contains(line(kCentre + kBold + kDouble, "KESORU") + line(kLeft + kPlain + kNormal, kRule)));
    EXPECT_TRUE(ticket.contains(line(kLeft, kRule) + line({}, "Caissier(ere): Jean") + line({}, kRule)));
}

TEST(EscPosRow, LongHalvesContinueOnTheNextLine) {
    escpos::Generator g;
    // The left text has 20 characters and its half takes 15, so "se ab" moves to a second line.
    // The empty right half is still positioned there, at 378 - 0 = 0x017A. Bold is sent once for
    // both lines, whereas left alignment must be sent again after the right half. The first line
    // needs no left command, since a fresh generator already starts at the left.
    const QByteArray row = g.row({{QStringLiteral("Montant rembourse ab"), 6, {escpos::Align::Left, true, false}},
                                  {QStringLiteral("15000 FC"), 6, {escpos::Align::Right, true, false}}});
    const QByteArray table = b({0x1C, 0x2E, 0x1B, 0x74, 16});
    const QByteArray expected = b({0x1B, 0x24, 0, 0}) + kBold + table + "Montant rembour" + b({0x1B, 0x24, 0x1A, 0x01}) +
                                kRight + table + "15000 FC" + '\n' + b({0x1B, 0x24, 0, 0}) + kLeft + table + "se ab" +
                                b({0x1B, 0x24, 0x7A, 0x01}) + kRight + table + '\n';
    EXPECT_EQ(row.toHex(' '), expected.toHex(' '));
}

TEST(EscPosRow, ColumnsOnTheTwelveUnitGrid) {
    escpos::Generator g;
    // 4 | 4 | 4: columns start at 0, 127 and 255; a centred text sits in the middle of its column.
    const QByteArray row = g.row({{QStringLiteral("A"), 4, {}},
                                  {QStringLiteral("BB"), 4, {escpos::Align::Center, false, false}},
                                  {QStringLiteral("C"), 4, {escpos::Align::Right, false, false}}});
    EXPECT_TRUE(row.contains(b({0x1B, 0x24, 0, 0})));
    // Half the column is 61.5 and half of BB's 24 units is 12, so 127 + 61.5 - 12 = 176.5, which
    // lround takes up to 177. Plain truncation would give 176 and miss the bytes.
    const int centre = int(std::lround(127 + (250 - 127) / 2.0 - 12.0));
    EXPECT_TRUE(row.contains(b({0x1B, 0x24, centre % 256, centre / 256}) + kCentre));
    // C is one character of 12 units and ends at the right edge: 378 - 12 = 366, sent as 0x6E
    // 0x01.
    EXPECT_TRUE(row.contains(b({0x1B, 0x24, (378 - 12) % 256, (378 - 12) / 256}) + kRight));
}

TEST(EscPosImage, RasterOfDarkDots) {
    QImage img(10, 2, QImage::Format_RGB32);
    img.fill(Qt::white);
    img.setPixel(0, 0, qRgb(0, 0, 0));
    img.setPixel(9, 1, qRgb(0, 0, 0));
    escpos::Generator g;
    // Ten dots need two bytes a row, the last six bits being padding. The dot at x = 0 is the top
    // bit of the first byte, 0x80; the dot at x = 9 is the second bit of the second byte, 0x40.
    // The header gives the width in bytes but the height in dots.
    const QByteArray raster = g.image(img, escpos::Align::Left);
    EXPECT_EQ(raster.toHex(' '), (b({0x1D, 0x76, 0x30, 0, 2, 0, 2, 0, 0x80, 0, 0, 0x40}) + '\n').toHex(' '));
}

class BonThermalPrintTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The preferences file lives in this fixture's own temporary directory, so a printer saved
        // by one test is not seen by the next.
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
        auto fake = std::make_unique<FakePrinterLink>();
        link = fake.get();
        PrinterLink::setInstance(std::move(fake));
        // The second printer has no name on purpose: choosing it shows that the address alone is
        // enough to connect and to be saved.
        link->paired = {{QStringLiteral("MTP-II"), QStringLiteral("AA:BB")}, {QString(), QStringLiteral("CC:DD")}};
    }
    void TearDown() override {
        PrinterLink::setInstance(nullptr);
        Preferences::setInstance(nullptr);
    }

    bool print() {
        // A named local keeps the ticket's data alive until runTask returns, whether or not the
        // task holds references to it.
        const BonContent c = voucher();
        return runTask(BonThermalTicket::print(context, c.cashierName, c.fields, c.company, c.date, c.amountText,
                                               c.amountLabel, c.number, c.title, c.legalInfoLines));
    }
    QStringList noticeTexts() const {
        QStringList out;
        for (const auto& n : context->notices) out << n.text;
        return out;
    }

    QTemporaryDir dir;
    FakePrinterLink* link = nullptr;
    std::shared_ptr<FakePrintContext> context = std::make_shared<FakePrintContext>();
};

TEST_F(BonThermalPrintTest, SavedPrinterGetsTheTicketThenIsDisconnected) {
    Preferences::instance().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    EXPECT_TRUE(print());
    // The full list fixes the order: Bluetooth state and permissions are checked before the link
    // is touched, and the disconnect follows the write.
    EXPECT_EQ(link->calls, (QStringList{"isOn", "permissions", "isConnected", "connect:AA:BB", "write", "disconnect"}));
    EXPECT_EQ(link->bytes(), runTask(BonThermalTicket::buildTicketBytes(voucher())));
    ASSERT_EQ(context->notices.size(), 1);
    EXPECT_EQ(context->notices[0].text, QStringLiteral("Bon envoyé à l'imprimante"));
    EXPECT_EQ(context->notices[0].kind, NoticeKind::Success);
    EXPECT_EQ(context->choices, 0);
}

TEST_F(BonThermalPrintTest, BluetoothOffStopsBeforeAnyPrinterList) {
    link->bluetoothOn = false;
    EXPECT_FALSE(print());
    // Comparing the whole list shows that not even the permissions are asked for once Bluetooth is
    // found to be off.
    EXPECT_EQ(link->calls, QStringList{"isOn"});
    ASSERT_EQ(context->notices.size(), 1);
    EXPECT_EQ(context->notices[0].text, QStringLiteral("Activez le Bluetooth de l'appareil"));
    EXPECT_EQ(context->notices[0].kind, NoticeKind::Error);
}

TEST_F(BonThermalPrintTest, NoSavedPrinterAndNonePaired) {
    link->paired.clear();
    EXPECT_FALSE(print());
    ASSERT_EQ(context->notices.size(), 1);
    EXPECT_EQ(context->notices[0].text,
              QStringLiteral("Aucune imprimante Bluetooth appairée : appairez-la d'abord dans les réglages Bluetooth du téléphone"));
    EXPECT_EQ(context->notices[0].kind, NoticeKind::Warning);
    EXPECT_FALSE(link->calls.contains("write"));
}

TEST_F(BonThermalPrintTest, ChosenPrinterIsSavedAndUsed) {
    context->choiceIndex = 1;
    EXPECT_TRUE(print());
    EXPECT_EQ(context->offered.value(0), link->paired);
    EXPECT_TRUE(link->calls.contains("connect:CC:DD"));
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("thermal_printer_mac")), QStringLiteral("CC:DD"));
    // The paired name is a null QString. Qt treats null and empty strings as equal, so this holds
    // for either form.
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("thermal_printer_name")), QString(""));
}

TEST_F(BonThermalPrintTest, NoChoiceGivesFalseSilently) {
    // An index of -1 stands for closing the dialog without a choice. That counts as the user's
    // decision, so there is no notice and nothing is saved.
    context->choiceIndex = -1;
    EXPECT_FALSE(print());
    EXPECT_TRUE(context->notices.isEmpty());
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("thermal_printer_mac")));
}

TEST_F(BonThermalPrintTest, TwoFailedConnectsGiveTheConnectionMessage) {
    Preferences::instance().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    // The first failure belongs to the saved printer and leads to the dialog; the second belongs
    // to the printer chosen there and ends the attempt, hence exactly one choice and one notice.
    link->connectResults = {false, false};
    EXPECT_FALSE(print());
    EXPECT_EQ(context->choices, 1);
    EXPECT_EQ(noticeTexts(), QStringList{QStringLiteral("Connexion à l'imprimante impossible")});
    EXPECT_FALSE(link->calls.contains("write"));
    // The printer chosen in the dialog stays saved.
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("thermal_printer_mac")), QStringLiteral("AA:BB"));
}

TEST_F(BonThermalPrintTest, ScreenClosedDuringTheFirstConnect) {
    Preferences::instance().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    link->connectResults = {false};
    // The hook runs while the connection is being tried, so the screen is gone by the time the
    // failure comes back. Neither a dialog nor a notice may then be shown.
    link->onConnect = [this] { context->shown = false; };
    EXPECT_FALSE(print());
    EXPECT_EQ(context->choices, 0);
    EXPECT_TRUE(context->notices.isEmpty());
}

TEST_F(BonThermalPrintTest, AFailedWriteIsReportedAndThePrinterIsDisconnectedAllTheSame) {
    Preferences::instance().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    // A write can fail in two ways: with an error text, which is quoted in the notice, or by
    // returning false without one, which gets a fixed wording.
    struct Case {
        const char* what;
        QString error;
        bool accepted;
        const char* notice;
    };
    const Case cases[] = {
        {"thrown", QStringLiteral("socket fermé"), true, "Erreur impression Bluetooth: socket fermé"},
        {"refused", QString(), false, "Erreur impression Bluetooth: écriture refusée par l'imprimante"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link->calls.clear();
        context->notices.clear();
        // Both settings are assigned in each round, so the null error of the second case also
        // clears the text left by the first.
        link->writeError = c.error;
        link->writeAccepted = c.accepted;
        EXPECT_FALSE(print());
        EXPECT_EQ(noticeTexts(), QStringList{QString::fromUtf8(c.notice)}) << "never the sent message";
        ASSERT_FALSE(link->calls.isEmpty());
        EXPECT_EQ(link->calls.back(), QStringLiteral("disconnect"));
        EXPECT_FALSE(link->connectedTo);
    }
}

} // namespace
