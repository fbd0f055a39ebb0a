/*
 * Checks how a receipt gets from a server detail to paper or to a shared PDF. The first tests look
 * at the bytes and pages alone: logo size, ticket framing, roll width, file name. The fixture then
 * replaces the printer link, the share service and the server with fakes and runs the whole path:
 * fetch the detail, then print over Bluetooth if it is on, or else build and share the PDF. The
 * chosen printer is remembered in the preferences between receipts, and a flag in the output
 * object keeps two prints from overlapping.
 */
#include "utils/receipt_output.h"

#include "core/preferences.h"
#include "services/connectivity_service.h"
#include "services/database/company_store.h"
#include "services/database/store_fixture.h"
#include "services/receipt_detail.h"
#include "core/http.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "support/fake_print_share.h"
#include "support/fake_printer_link.h"
#include "support/fake_server.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Encodes a real PNG in memory, so the code under test goes through actual image decoding and
// scaling.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The size of the first raster image of a ticket (GS v 0: bytes per row, then rows).
std::optional<QSize> rasterSize(const QByteArray& ticket) {
    // The length 4 is needed because the last byte of the command is a zero, where a plain C
    // string would end and leave only three bytes to search for.
    const qsizetype at = ticket.indexOf(QByteArray("\x1D\x76\x30\x00", 4));
    if (at < 0 || at + 8 > ticket.size()) return std::nullopt;
    // The cast to uchar matters for bytes of 128 and more, which a signed char would turn
    // negative.
    const auto u = [&](qsizetype i) { return int(uchar(ticket.at(at + i))); };
    // Sizes are stored low byte first. The width is in bytes of 8 dots, not in dots: a logo 180
    // dots wide reads as 23.
    return QSize((u(4) + 256 * u(5)), u(6) + 256 * u(7));
}

TEST(ReceiptTicketFrame, LogoIsBoundedTo180By90KeepingItsProportions) {
    struct Case {
        int width, height;
        int dotsWide, dotsHigh;
    };
    // The smaller of 180/width and 90/height sets the scale. 400x100 gives 0.45 and 0.9, so it
    // becomes 180x45; 100x200 is held by its height and becomes 45x90. 120x60 already fits and is
    // not enlarged.
    const Case cases[] = {{600, 300, 180, 90}, {400, 100, 180, 45}, {100, 200, 45, 90}, {120, 60, 120, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        CompanyHeader company;
        company.logo = png(c.width, c.height);
        const QByteArray ticket = buildReceiptTicket(company, {}, [](escpos::Generator&) { return QByteArray(); });
        const std::optional<QSize> size = rasterSize(ticket);
        ASSERT_TRUE(size);
        // Rounds up to whole bytes, since a row cannot end inside one: 45 dots take 6 bytes, 180
        // take 23.
        EXPECT_EQ(size->width(), (c.dotsWide + 7) / 8);
        EXPECT_EQ(size->height(), c.dotsHigh);
    }
}

TEST(ReceiptTicketFrame, CodeTableFirstNameWithoutAccentsBodyThenFeedAndCut) {
    CompanyHeader company;
    company.company = {{"company_name", "Beauté Élégance"}};
    company.logo = QByteArray("not an image");
    // The expected ticket comes from a generator of its own, driven in the same order as the real
    // one. Since the generator remembers its style, the bytes for BODY depend on the bold centred
    // name before it, and reordering these lines changes the result.
    escpos::Generator g;
    const escpos::Style bold{escpos::Align::Center, true};
    QByteArray expected = g.setGlobalCodeTable(); // one statement each: the generator keeps the style
    expected += g.text(QStringLiteral("Beaute Elegance"), bold);
    expected += g.text(QStringLiteral("BODY"));
    expected += g.feed(2);
    expected += g.cut();
    const QByteArray ticket =
        buildReceiptTicket(company, bold, [](escpos::Generator& gen) { return gen.text(QStringLiteral("BODY")); });
    // Compared as hex so that a failure prints readable control bytes.
    EXPECT_EQ(QString::fromLatin1(ticket.toHex()), QString::fromLatin1(expected.toHex())) << "an undecodable logo is left out";
}

TEST(ReceiptPdf, RollIs80mmWideAndTheFileNameIsSafe) {
    // Forty lines must still give one page: the roll grows in height instead of breaking.
    const QByteArray pdf = runTask(buildReceiptRollPdf([](PdfFlow& flow, const PdfTheme& theme) {
        for (int i = 0; i < 40; ++i) flow.text(QStringLiteral("Ligne %1").arg(i), theme.base(9));
    }));
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.pageCount(), 1);
    // 80 mm is 80 / 25.4 * 72 = 226.77 points.
    EXPECT_NEAR(read.pageSizes[0].width(), 226.77, 0.01);
    EXPECT_GT(read.pageSizes[0].height(), 400) << "as tall as its content";
    EXPECT_TRUE(read.text().contains(QStringLiteral("Ligne 39")));

    EXPECT_EQ(receiptPdfFileName(QStringLiteral("service_"), QStringLiteral("S-001")), QStringLiteral("service_S-001.pdf"));
    // The slash, the backslash, the colon and the line break each become a dash, while the dots
    // stay.
    EXPECT_EQ(receiptPdfFileName(QStringLiteral("service_"), QStringLiteral("../a\\b:c\n")),
              QStringLiteral("service_..-a-b-c-.pdf"));
}

// A screen that prints: the fake printer link, the share service, the server for the detail.
class ReceiptOutputTest : public StoreTest {
protected:
    // Each fake is handed over as a unique_ptr, so the raw pointers kept here only observe it and
    // must not be used after TearDown. The second paired printer has no name, and a choice index
    // of 1 picks it.
    void SetUp() override {
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
        auto fake = std::make_unique<FakePrinterLink>();
        link = fake.get();
        PrinterLink::setInstance(std::move(fake));
        link->paired = {{QStringLiteral("MTP-II"), QStringLiteral("AA:BB")}, {QString(), QStringLiteral("CC:DD")}};
        auto share = std::make_unique<FakePrintShare>();
        shares = share.get();
        PrintShareService::setInstance(std::move(share));
        server.installAsAppServer();
        online(true);
        ConnectivityService::resetForTests();
        setSessionProvider([] { return SessionInfo{QStringLiteral("tok-1"), 1, 2, 3}; });
        server.reply("GET", "coiffage.php",
                     FakeReply::json({{"success", true}, {"data", {{"numero", "S-001"}, {"prix", 14000}}}}));
    }
    // Undoes what is shared by the whole process, so the next test starts clean. The detail
    // time-out is included because one test shortens it.
    void TearDown() override {
        server.stop();
        setSessionProvider({});
        ConnectivityService::resetForTests();
        resetReceiptDetailTimeout();
        PrintShareService::setInstance(nullptr);
        PrinterLink::setInstance(nullptr);
        Preferences::setInstance(nullptr);
    }

    // Being online is decided by the answer of ping.php: a 503 counts as offline even though the
    // server can be reached.
    void online(bool on) {
        server.reply("GET", "ping.php", on ? FakeReply::json({{"success", true}}) : FakeReply::empty(503));
    }
    void savePrinter(const QString& mac) { Preferences::instance().setString(QStringLiteral("thermal_printer_mac"), mac); }

    // Gives a body that is easy to recognise in the printed bytes: the detail set in SetUp yields
    // "TICKET S-001".
    static QByteArray ticketOf(const Json& detail) { return "TICKET " + toQString(detail.value("numero", "")).toUtf8(); }
    ReceiptOutput::PdfPath pdfPath() {
        std::shared_ptr<FakePrintContext> ctx = context;
        // The lambda is not a coroutine itself; it only calls one. A coroutine lambda would read
        // its captures from the lambda object after a suspension, when that object may be gone.
        return [ctx](Json detail) -> QCoro::Task<void> { return sharePath(ctx, std::move(detail)); };
    }
    // The parameters are taken by value because they are copied into the coroutine frame and so
    // survive each co_await.
    static QCoro::Task<void> sharePath(std::shared_ptr<FakePrintContext> ctx, Json detail) {
        const QByteArray pdf = co_await buildReceiptRollPdf([](PdfFlow& flow, const PdfTheme& theme) {
            flow.text(QStringLiteral("SERVICE COIFFURE"), theme.bold(13));
        });
        co_await shareReceiptPdf(ctx, pdf, receiptPdfFileName(QStringLiteral("service_"), toQString(detail.value("numero", ""))));
    }
    // Hands over both outcomes, the ticket body and the PDF path, and waits for the end. Which of
    // them is used is left to the output object.
    void autoPrint() {
        runTask(output.autoPrint(QStringLiteral("coiffage.php"), QStringLiteral("get_service"), QStringLiteral("41"),
                                 &ticketOf, pdfPath()));
    }
    QStringList noticeTexts() const {
        QStringList out;
        for (const auto& n : context->notices) out << n.text;
        return out;
    }

    FakeServer server;
    FakePrinterLink* link = nullptr;
    FakePrintShare* shares = nullptr;
    std::shared_ptr<FakePrintContext> context = std::make_shared<FakePrintContext>();
    // Must stay below the context: members are initialised in declaration order, and this one
    // takes the context as its argument.
    ReceiptOutput output{context};
};

TEST_F(ReceiptOutputTest, DetailRequestCarriesTokenAndKeyAndOnlyTheSwitchDecides) {
    struct Case {
        const char* what;
        bool bluetoothOn;
        std::optional<QString> saved;
        // Index into the paired printers offered by the dialog; -1 stands for a dismissed dialog.
        int choice;
        QStringList expectedNotices;
        bool shared;
        QByteArray printed;
        QString savedAfter;
    };
    const Case cases[] = {
        {"off with a printer saved: the PDF is shared", false, QStringLiteral("AA:BB"), 0, {}, true, {}, "AA:BB"},
        {"on, saved printer", true, QStringLiteral("AA:BB"), 0, {QStringLiteral("Reçu envoyé à l'imprimante")}, false,
         "TICKET S-001", "AA:BB"},
        {"on, nothing saved: the choice", true, std::nullopt, 1, {QStringLiteral("Reçu envoyé à l'imprimante")}, false,
         "TICKET S-001", "CC:DD"},
        {"on, choice dismissed: nothing", true, std::nullopt, -1, {}, false, {}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, and the third stores CC:DD by itself, so without this the
        // fourth would find a saved printer and never ask.
        Preferences::instance().remove(QStringLiteral("thermal_printer_mac"));
        if (c.saved) savePrinter(*c.saved);
        link->bluetoothOn = c.bluetoothOn;
        link->written.buffer().clear();
        // Clearing the bytes does not move the write position. Without the seek, the next ticket
        // would be written after a gap.
        link->written.seek(0);
        context->choiceIndex = c.choice;
        context->notices.clear();
        shares->calls.clear();
        server.clearRequests();

        autoPrint();

        const auto request = server.last("coiffage.php");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->method, QStringLiteral("GET"));
        EXPECT_EQ(request->queryValue("token"), QStringLiteral("tok-1"));
        EXPECT_EQ(request->queryValue("get_service"), QStringLiteral("41"));
        EXPECT_EQ(noticeTexts(), c.expectedNotices);
        ASSERT_EQ(shares->of("share").size(), c.shared ? 1 : 0);
        if (c.shared) {
            EXPECT_EQ(shares->calls[0].name, QStringLiteral("service_S-001.pdf"));
            // value(0) gives a default size when the PDF has no readable page, so the check fails
            // instead of reading out of range.
            EXPECT_NEAR(readPdf(shares->calls[0].pdf).pageSizes.value(0).width(), 226.77, 0.01);
        }
        EXPECT_EQ(link->bytes(), c.printed);
        EXPECT_EQ(Preferences::instance().getString(QStringLiteral("thermal_printer_mac")).value_or(QString()), c.savedAfter);
        EXPECT_FALSE(output.printing());
    }
}

TEST_F(ReceiptOutputTest, ChosenPrinterIsKeptForTheNextReceipt) {
    context->choiceIndex = 1;
    autoPrint();
    autoPrint();
    EXPECT_EQ(context->choices, 1) << "the second receipt goes to the stored printer without a dialog";
    ASSERT_EQ(context->offered.size(), 1);
    EXPECT_EQ(context->offered[0], link->paired);
    // Both receipts connect to the printer chosen once, each with a connection of its own. The
    // bytes are not cleared in between, so the two tickets follow each other.
    EXPECT_EQ(link->calls.filter(QStringLiteral("connect:")),
              (QStringList{QStringLiteral("connect:CC:DD"), QStringLiteral("connect:CC:DD")}));
    EXPECT_EQ(link->bytes(), QByteArray("TICKET S-001TICKET S-001"));
}

TEST_F(ReceiptOutputTest, SavedPrinterFailsThenTheSecondChoiceFailsToo) {
    savePrinter(QStringLiteral("AA:BB"));
    context->choiceIndex = 1;
    // One result per attempt: the first refusal is for the saved AA:BB, the second for CC:DD
    // picked in the dialog. The user is asked once, and the only notice comes after the second
    // refusal.
    link->connectResults = {false, false};
    autoPrint();
    EXPECT_EQ(context->choices, 1);
    EXPECT_EQ(noticeTexts(), QStringList{QStringLiteral("Connexion à l'imprimante impossible")});
    EXPECT_EQ(context->notices.value(0).kind, NoticeKind::Error);
    EXPECT_FALSE(link->calls.contains(QStringLiteral("write")));
    EXPECT_EQ(Preferences::instance().getString(QStringLiteral("thermal_printer_mac")), QStringLiteral("CC:DD"))
        << "the new choice stays stored";
    EXPECT_FALSE(output.printing());
}

TEST_F(ReceiptOutputTest, ASecondPrintWhileOneRunsIsDroppedSilently) {
    savePrinter(QStringLiteral("AA:BB"));
    std::optional<QCoro::Task<bool>> second;
    bool secondResult = true;
    // Runs while the first print is connecting, which is the moment when the flag must already be
    // set.
    link->onConnect = [&] {
        // The hook stays installed for the third print too. The optional remains engaged after its
        // task has been moved out, so no further print is started from here.
        if (second) return;
        EXPECT_TRUE(output.printing());
        // A QCoro task starts running as soon as it is called, so the second print meets the flag
        // right here. Its result is collected once the first has ended.
        second = output.printBluetooth([] { return readyTicket("SECOND"); });
    };
    EXPECT_TRUE(runTask(output.printBluetooth([] { return readyTicket("FIRST"); })));
    ASSERT_TRUE(second);
    secondResult = runTask(std::move(*second));
    EXPECT_FALSE(secondResult);
    EXPECT_EQ(link->bytes(), QByteArray("FIRST"));
    EXPECT_EQ(noticeTexts(), QStringList{QStringLiteral("Reçu envoyé à l'imprimante")});
    EXPECT_FALSE(output.printing());
    // Once the first has ended, printing works again.
    EXPECT_TRUE(runTask(output.printBluetooth([] { return readyTicket("THIRD"); })));
}

TEST_F(ReceiptOutputTest, FailedWriteIsReportedAndClearsTheFlag) {
    savePrinter(QStringLiteral("AA:BB"));
    link->writeAccepted = false;
    EXPECT_FALSE(runTask(output.printBluetooth([] { return readyTicket("X"); })));
    EXPECT_EQ(noticeTexts(), QStringList{QStringLiteral("Erreur impression Bluetooth: écriture refusée par l'imprimante")});
    // The link is closed even after a refused write, otherwise the printer would stay connected.
    EXPECT_EQ(link->calls.back(), QStringLiteral("disconnect"));
    EXPECT_FALSE(output.printing());
}

TEST_F(ReceiptOutputTest, NothingIsPrintedWhenTheDetailCannotBeHad) {
    struct Case {
        const char* what;
        bool online;
        std::optional<FakeReply> reply;
        bool requested;
    };
    const Case cases[] = {
        {"offline: no request", false, std::nullopt, false},
        {"refusal", true, FakeReply::json({{"success", false}, {"message", "Introuvable"}}), true},
        {"data not an object", true, FakeReply::json({{"success", true}, {"data", {1, 2}}}), true},
        {"500 with HTML", true, FakeReply::text("<html>", "text/html", 500), true},
        {"time-out", true, FakeReply::json({{"success", true}, {"data", {{"numero", "S"}}}}).after(800ms), true},
    };
    // Well under the 800 ms of the late reply, so the last case really runs into the time-out
    // although its answer is valid.
    setReceiptDetailTimeout(300ms);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset before each case so that connectivity is judged by the new ping answer and not by
        // that of the case before.
        ConnectivityService::resetForTests();
        online(c.online);
        // The offline case keeps the good reply from SetUp, so a request made by mistake would
        // lead to a receipt and be noticed.
        if (c.reply) server.reply("GET", "coiffage.php", *c.reply);
        server.clearRequests();
        autoPrint();
        // Checks only whether a request was made, leaving the number of attempts open.
        EXPECT_EQ(server.count("coiffage.php") > 0, c.requested);
        EXPECT_TRUE(context->notices.isEmpty());
        EXPECT_TRUE(shares->calls.isEmpty());
        EXPECT_FALSE(link->calls.contains(QStringLiteral("write")));
    }
}

TEST_F(ReceiptOutputTest, CompanyRowAndLogoAreLoadedAndAFailedReloadKeepsThem) {
    // The stored logo path mixes parent steps with a backslash, and the image must still be
    // fetched from the server.
    CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Salon Bella"}, {"logo", "../../uploads\\logo.png"}});
    server.reply("GET", "logo.png", FakeReply::text(png(10, 10), "image/png"));
    auto company = std::make_shared<CompanyHeader>();
    runTask(CompanyHeader::reload(company, 1));
    EXPECT_EQ(company->name(), QStringLiteral("Salon Bella"));
    ASSERT_TRUE(company->logo);
    // Copied because the second reload works on the same shared header.
    const QByteArray logo = *company->logo;

    server.reply("GET", "logo.png", FakeReply::empty(404));
    runTask(CompanyHeader::reload(company, 99));
    EXPECT_EQ(company->name(), QStringLiteral("Salon Bella")) << "no row: what was loaded stays";
    EXPECT_EQ(company->logo, logo);
}

} // namespace
