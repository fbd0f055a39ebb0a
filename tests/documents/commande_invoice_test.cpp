/*
 * Tests the order invoice in both of its forms, the A4 PDF and the thermal ticket, and then the
 * Bluetooth printing routine that takes any ticket. CommandeInvoice::of() joins the order's JSON
 * with the company header and resolves agent and client labels, so rows it should find must be in
 * the fixture's store beforehand. The printing tests swap in a fake link, preferences and screen
 * context, and send a fixed six-byte ticket, since only the sequence and its messages matter
 * there.
 */
#include "documents/commande_invoice.h"

#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/store_fixture.h"
#include "support/fake_printer_link.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "support/shots.h"
#include "utils/thermal_print.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

QByteArray b(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}

Json order() {
    // The missing client id and name lead to the walk-in label, and user 9 leads to the numbered
    // agent label. The unpaid rest is 10000 - 9999.98 = 0.02, just enough for the invoice to
    // mention it. The currency code CDF is printed as FC.
    return Json::parse(R"({"id":4,"numero_commande":"CMDX202503050001","client_id":null,"client_name":null,
        "client_phone":"0999","date_commande":"2025-03-05T14:07:00.000","created_by":9,"statut_livraison":"livre",
        "devise":"CDF","total_ttc":10000.0,"montant_paye":9999.98,"reste":0.02,
        "items":[{"produit_id":1,"nom_produit":"Farine de manioc X","quantite":2.0,"prix_unitaire":5000.0,"total_ligne":10000.0}]})");
}

CompanyHeader company() {
    CompanyHeader h;
    h.company = {{"company_name", "Boulangerie Élite"}, {"address", "Av. 1"}, {"phone", "081"}, {"rccm", "R1"},
                 {"tax_number", "T1"}};
    return h;
}

class CommandeInvoiceTest : public StoreTest {};

TEST_F(CommandeInvoiceTest, PdfReadsBackOnOneA4Page) {
    const CommandeInvoice invoice = CommandeInvoice::of(order(), company());
    EXPECT_EQ(invoice.agent, QStringLiteral("Utilisateur #9"));
    const QByteArray pdf = runTask(buildCommandeInvoicePdf(invoice, commandeInvoicePage()));
    const ReadPdf read = readPdf(pdf);
    ASSERT_EQ(read.pageCount(), 1);
    EXPECT_NEAR(read.pageSizes[0].width(), 595, 1);
    EXPECT_NEAR(read.pageSizes[0].height(), 842, 1);
    const QString text = read.text();
    for (const char* expected : {"FACTURE COMMANDE", "Client: Client de passage", "Agent: Utilisateur #9",
                                 "RCCM: R1 | N° Impôt: T1", "Statut livraison: Livrée", "PRODUIT", "QTÉ", "2.0",
                                 "PU: 5000 FC", "TOTAL: 10000 FC", "Reste à payer: ", "Tél: 0999", "Merci de votre confiance !"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    savePdf(pdf, QStringLiteral("commande_invoice"));
    renderPdfPage(pdf, 0, 1.5).save(shotsFolder(QStringLiteral("orders")) + QStringLiteral("/invoice_pdf.png"));

    Json settled = order();
    // A rest of 0.01 counts as settled, while the 0.02 of order() is still printed; a rounding
    // difference of one hundredth must not ask the client for money.
    settled["reste"] = 0.01;
    EXPECT_FALSE(readPdf(runTask(buildCommandeInvoicePdf(CommandeInvoice::of(settled, {}), commandeInvoicePage())))
                     .text()
                     .contains(QStringLiteral("Reste à payer")));
}

TEST_F(CommandeInvoiceTest, LabelsOfTheInvoice) {
    // of() receives no database, so the user has to be in the store before it is called; its first
    // and last names then replace the "Utilisateur #" form.
    sqlite::exec(db(), "INSERT INTO users (id, username, first_name, last_name) VALUES (3, 'jm', 'Jean', 'Mbala')");
    Json o = order();
    o["created_by"] = 3;
    o["client_id"] = 5;
    // The typed name is ignored once client_id is set, because the label then depends on the
    // linked client.
    o["client_name"] = "Tapé";
    o["first_name"] = nullptr;
    o["statut_livraison"] = "autre";
    o["devise"] = "USD";
    o["total_ttc"] = 12.5;
    const CommandeInvoice i = CommandeInvoice::of(o, {});
    EXPECT_EQ(i.agent, QStringLiteral("Jean Mbala"));
    EXPECT_EQ(i.clientLabel(), QStringLiteral("Client de passage")); // a linked client missing locally
    EXPECT_EQ(i.statusLabel(), QStringLiteral("En attente"));
    EXPECT_EQ(i.money(12.5), QStringLiteral("12.50 $"));
    // With no creator at all there is no number to show either, so the agent becomes a dash.
    o.erase("created_by");
    EXPECT_EQ(CommandeInvoice::agentOf(o), QStringLiteral("—"));
}

TEST_F(CommandeInvoiceTest, TicketBytes) {
    Json o = order();
    // The extra item pushes each column past its limits: a null name becomes "Produit", and both
    // the quantity and the amount are longer than their columns.
    o["items"].push_back({{"nom_produit", nullptr}, {"quantite", 1000.0}, {"total_ligne", 123456789012.0}});
    const QByteArray t = buildCommandeThermalTicketBytes(CommandeInvoice::of(o, company()));
    EXPECT_TRUE(t.startsWith(b({0x1B, 0x74, 16})));
    EXPECT_TRUE(t.contains(b({0x1B, 0x45, 1, 0x1D, 0x21, 0x11, 0x1C, 0x2E, 0x1B, 0x74, 16}) + "Boulangerie Elite\n"));
    // Here the size byte is 0x01, which doubles the height but not the width, unlike the company
    // name's 0x11.
    EXPECT_TRUE(t.contains(b({0x1D, 0x21, 0x01, 0x1C, 0x2E, 0x1B, 0x74, 16}) + "FACTURE COMMANDE\n"));
    EXPECT_TRUE(t.contains("RCCM: R1 | N\xB0 Impot: T1\n"));
    // An item line is 16 + 4 + 12 = 32 characters, names aligned left and figures right. The
    // expected strings are split at those borders so that each column's padding can be counted.
    EXPECT_TRUE(t.contains(QByteArray("Article         ") + "  Qt" + "       Total" + "\n"));
    // 17 characters print their first 16; 1000 as its first four characters; long amounts cut at 12.
    EXPECT_TRUE(t.contains(QByteArray("Farine de manioc") + " 2.0" + "    10000 FC" + "\n"));
    EXPECT_TRUE(t.contains(QByteArray("Produit         ") + "1000" + "123456789012" + "\n"));
    EXPECT_TRUE(t.contains("Client: Client de passage\n"));
    EXPECT_TRUE(t.contains("Statut livraison: Livree\n"));
    EXPECT_TRUE(t.contains("Tel: 0999\n"));
    // The summary line splits the 32 characters into 16 and 16. The rest of 0.02 is still listed
    // although FC amounts print without decimals, which makes it read 0 FC.
    EXPECT_TRUE(t.contains(QByteArray("Reste a payer   ") + QByteArray(12, ' ') + "0 FC\n"));
    EXPECT_TRUE(t.endsWith(b({0x1B, 0x64, 2}) + QByteArray(5, '\n') + b({0x1D, 0x56, 0x30})));

    o["reste"] = 0.01;
    EXPECT_FALSE(buildCommandeThermalTicketBytes(CommandeInvoice::of(o, {})).contains("Reste a payer"));
}

TEST_F(CommandeInvoiceTest, TicketLogoIsRasteredWithinTheBox) {
    QImage logo(360, 90, QImage::Format_RGB32);
    logo.fill(Qt::black);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    const std::optional<QImage> scaled = ticketLogo(png);
    ASSERT_TRUE(scaled);
    // Halving 360 x 90 to 180 x 45 keeps the 4:1 shape of the logo.
    EXPECT_EQ(scaled->size(), QSize(180, 45));
    CompanyHeader h = company();
    h.logo = png;
    // GS v 0 with 180 / 8 = 23 bytes a row and 45 rows.
    EXPECT_TRUE(buildCommandeThermalTicketBytes(CommandeInvoice::of(order(), h)).contains(b({0x1D, 0x76, 0x30, 0, 23, 0, 45, 0})));
    // Bytes that do not decode as an image leave the logo out, and the ticket is still built.
    h.logo = QByteArray("not an image");
    EXPECT_FALSE(buildCommandeThermalTicketBytes(CommandeInvoice::of(order(), h)).contains(b({0x1D, 0x76, 0x30})));
}

// The printer-choice sequence the documents share.
class ThermalPrintTest : public StoreTest {
protected:
    void SetUp() override {
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
        auto fake = std::make_unique<FakePrinterLink>();
        link = fake.get();
        PrinterLink::setInstance(std::move(fake));
        context = std::make_shared<FakePrintContext>();
    }
    void TearDown() override {
        PrinterLink::setInstance(nullptr);
        Preferences::setInstance(nullptr);
    }
    bool print() {
        // The lambda merely starts the static coroutine, so the running task does not depend on
        // the lambda object staying alive.
        TicketBuilder build = [] { return ticket(); };
        return runTask(printTicketOnBluetooth(context, build, QStringLiteral("Facture envoyée à l'imprimante")));
    }
    static QCoro::Task<QByteArray> ticket() { co_return QByteArray("TICKET"); }
    QStringList notices() const {
        QStringList out;
        for (const auto& n : context->notices) out << n.text;
        return out;
    }

    FakePrinterLink* link = nullptr;
    std::shared_ptr<FakePrintContext> context;
};

TEST_F(ThermalPrintTest, TextsOfEachOutcome) {
    const PairedDevice a{QStringLiteral("P58"), QStringLiteral("AA")};
    const PairedDevice c{QStringLiteral(""), QStringLiteral("CC")};
    // Each row sets up the radio, the paired list, the results of successive connection attempts
    // and whether printer AA is already saved, followed by the one notice expected and whether the
    // ticket arrives.
    const struct {
        const char* name;
        bool on;
        QList<PairedDevice> paired;
        QList<bool> connects;
        bool saved;
        QString notice;
        bool written;
    } cases[] = {
        {"bluetooth off", false, {a}, {}, true, "Activez le Bluetooth de l'appareil", false},
        {"nothing paired", true, {}, {}, false,
         "Aucune imprimante Bluetooth appairée : appairez-la d'abord dans les réglages Bluetooth du téléphone", false},
        {"saved printer", true, {a}, {true}, true, "Facture envoyée à l'imprimante", true},
        {"second failure", true, {a, c}, {false, false}, true, "Connexion à l'imprimante impossible", false},
        {"picked after a failure", true, {c}, {false, true}, true, "Facture envoyée à l'imprimante", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        // The cases share one preferences store, so the saved address is removed first; otherwise
        // the printer of an earlier row would make "nothing paired" start with a saved one.
        Preferences::instance().remove(QStringLiteral("thermal_printer_mac"));
        if (k.saved) runTask(BluetoothPrinterService().saveDevice(a));
        link->bluetoothOn = k.on;
        link->paired = k.paired;
        link->connectResults = k.connects;
        link->written.buffer().clear();
        // Clearing the data does not move the write position. Without the seek, a ticket after an
        // earlier six-byte one would start at offset 6 and no longer equal "TICKET".
        link->written.seek(0);
        context->notices.clear();
        EXPECT_EQ(print(), k.written);
        EXPECT_EQ(notices(), QStringList{k.notice});
        // Comparing against the flag checks both directions: the bytes arrive when expected and
        // stay away otherwise.
        EXPECT_EQ(link->bytes() == "TICKET", k.written);
    }
    // The printer picked after a failed connection stays the default.
    EXPECT_EQ(runTask(BluetoothPrinterService().getSavedPrinterMac()), QStringLiteral("CC"));
}

TEST_F(ThermalPrintTest, AWriteFailureIsShown) {
    runTask(BluetoothPrinterService().saveDevice({QStringLiteral("P"), QStringLiteral("AA")}));
    link->writeError = QStringLiteral("canal fermé");
    EXPECT_FALSE(print());
    // The whole list is compared, so the error must be the only notice and the success text must
    // not appear beside it.
    EXPECT_EQ(notices(), QStringList{QStringLiteral("Erreur impression Bluetooth: canal fermé")});
}

} // namespace
