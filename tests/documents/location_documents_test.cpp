/*
 * Checks the printed papers of the location module: tickets and PDF receipts for reservations and
 * returns, and the two PDF reports. A JSON reservation or return goes to a line builder or a PDF
 * builder; ticket lines are compared as exact padded text, while PDFs are run as tasks and read
 * back as text and page sizes. Tickets are expected without accents and 32 columns wide, PDFs with
 * their accents, so one fact can have two spellings. The reports take typed records instead of
 * JSON.
 */
#include "documents/location_documents.h"

#include "support/fixed_clock.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <QPageSize>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;
using namespace kesoru::location;

namespace {

CompanyHeader company() {
    CompanyHeader h;
    h.company = {{"company_name", "Location Élite"}, {"address", "Av. 1"}, {"phone", "081"},
                 {"rccm", "R1"}, {"id_national", " "}};
    return h;
}

// The data holds awkward values: a blank phone, a return date that is no date, a refund of 50
// without a deposit, a fractional quantity, a price sent as text and a payment without a date.
// Tests overwrite single keys of the result.
Json reservation(const char* devise, double total, double paye) {
    Json d = Json::parse(R"({"first_name":"Awa","last_name":"Diallo","phone":" ","numero_reservation":"R-12",
        "date_sortie":"2025-03-07","date_retour":"pas une date","statut":"en_attente","caution_totale":0,
        "caution_remboursee":50,
        "items":[{"nom":"Chaises pliantes bleues","quantite":2.5,"prix_unitaire":1234.5,"prix_total":3086.25},
                 {"nom":"Tables","quantite":2,"prix_unitaire":"10","prix_total":20}],
        "payments":[{"type":"caution_encaissee","montant":10,"created_at":"2025-03-07 14:07:00"},
                    {"type":"autre","montant":5}]})");
    // A null devise leaves the key out altogether, and the ticket then writes its amounts in FC,
    // as it does for CDF.
    if (devise) d["devise"] = devise;
    d["montant_total"] = total;
    d["montant_paye"] = paye;
    return d;
}

QStringList texts(const std::vector<LigneTicket>& lines) {
    QStringList out;
    for (const auto& l : lines) out << (l.rule ? QString(32, QLatin1Char('-')) : l.text);
    return out;
}

TEST(LocationTicket, ReservationAmountsInTheCurrencyItemPricesWhole) {
    const DateTime now = DateTime::local(2025, 3, 7, 15, 4);
    // The amount left decides the balance line: 100 - 99.995 leaves 0.005 and counts as settled,
    // while 100 - 99.98 leaves 0.02, which is still owed although it prints as 0 FC. The limit
    // lies between the two and is applied to the unrounded amount.
    const struct {
        const char* devise;
        double total, paye;
        const char* totalLine;
        const char* resteLine;
        const char* payment;
    } cases[] = {
        {"USD", 120, 100, "TOTAL                 120.00 USD", "Reste a payer          20.00 USD",
         "07/03/2025 14:07 Caution encaissee: 10.00 USD"},
        {nullptr, 100, 99.995, "TOTAL                     100 FC", "* Soldee", "07/03/2025 14:07 Caution encaissee: 10 FC"},
        {"CDF", 100, 99.98, "TOTAL                     100 FC", "Reste a payer               0 FC",
         "07/03/2025 14:07 Caution encaissee: 10 FC"},
    };
    for (const auto& c : cases) {
        const QStringList t = texts(lignesTicketReservation(reservation(c.devise, c.total, c.paye), company(), now));
        EXPECT_TRUE(t.contains(QString::fromUtf8(c.totalLine))) << c.totalLine << "\n" << t.join('\n').toStdString();
        EXPECT_TRUE(t.contains(QString::fromUtf8(c.resteLine))) << c.resteLine;
        EXPECT_TRUE(t.contains(QString::fromUtf8(c.payment))) << c.payment;
        EXPECT_TRUE(t.contains(QStringLiteral("Chaises pliantes bleues"))) << t.join('\n').toStdString();
        // Item prices are rounded to whole numbers in either currency: 1234.5 gives 1235 and
        // 3086.25 gives 3086. The last figure is the stored prix_total, since 2.5 x 1235 would
        // give 3087.5. No day count appears, as the return date can't be read.
        EXPECT_TRUE(t.contains(QStringLiteral("2.5 x 1235 = 3086").rightJustified(32)));
        EXPECT_TRUE(t.contains(QStringLiteral("2 x 10 = 20").rightJustified(32)));
        // A payment type without a label of its own prints as it stands, and the dash takes the
        // place of the missing created_at.
        EXPECT_TRUE(t.contains(QStringLiteral("- autre: 5") + (c.devise && QByteArray(c.devise) == "USD" ? ".00 USD" : " FC")));
    }
    const QStringList t = texts(lignesTicketReservation(reservation("CDF", 100, 0), company(), now));
    EXPECT_EQ(t.at(0), QStringLiteral("Location Elite"));
    EXPECT_TRUE(t.contains(QStringLiteral("R1")) || t.contains(QStringLiteral("RCCM: R1")));
    EXPECT_TRUE(t.contains(QStringLiteral("Statut : en attente")));
    EXPECT_TRUE(t.contains(QStringLiteral("Sortie : 07/03/2025")));
    EXPECT_TRUE(t.contains(QStringLiteral("Retour prevu : pas une date")));
    EXPECT_FALSE(t.join('\n').contains(QStringLiteral("Telephone"))); // a phone of blanks
    // No deposit received: neither deposit line, the refund of 50 included.
    EXPECT_FALSE(t.join('\n').contains(QStringLiteral("Caution percue")));
    EXPECT_FALSE(t.join('\n').contains(QStringLiteral("Caution rembours.")));
    // The ticket closes with the moment passed in as now, so this test needs no fixed clock.
    EXPECT_EQ(t.last(), QStringLiteral("07/03/2025 15:04"));
}

// Each line says the days it was priced for, on the ticket and on the PDF; a line priced once
// (a hall's six-hour rate) over a longer reservation shows none.
TEST(LocationTicket, EachLineShowsTheDaysItWasPricedFor) {
    // From 7 to 9 March is two days. 1 x 300000 x 2 equals the stored 600000, so that line shows 2
    // j; the VIP hall's 80000 is not 1 x 80000 x 2, so it shows no days. The ticket writes a plain
    // x where the PDF writes ×.
    const struct {
        const char* name;
        const char* retour;
        const char* items;
        QStringList ticket;
        QStringList pdf;
    } cases[] = {
        {"a hall over two days", "2025-03-09",
         R"([{"nom":"Salle Jardin","quantite":1,"prix_unitaire":300000,"prix_total":600000},
             {"nom":"Chaises","quantite":100,"prix_unitaire":500,"prix_total":100000},
             {"nom":"Salle VIP","quantite":1,"prix_unitaire":80000,"prix_total":80000}])",
         {"1 x 300000 x 2 j = 600000", "100 x 500 x 2 j = 100000", "1 x 80000 = 80000"},
         {"1 × 300000 × 2 j = 600000", "100 × 500 × 2 j = 100000", "1 × 80000 = 80000"}},
        {"one day", "2025-03-08", R"([{"nom":"Chaises","quantite":20,"prix_unitaire":500,"prix_total":10000}])",
         {"20 x 500 x 1 j = 10000"}, {"20 × 500 × 1 j = 10000"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json d = reservation("CDF", 100, 0);
        d["date_retour"] = c.retour;
        d["items"] = Json::parse(c.items);
        const QStringList t = texts(lignesTicketReservation(d, company(), DateTime::local(2025, 3, 7)));
        for (const QString& line : c.ticket) EXPECT_TRUE(t.contains(line.rightJustified(32))) << line.toStdString() << "\n"
                                                                                            << t.join('\n').toStdString();
        const QString text = readPdf(runTask(recuReservationPdf(d, company(), pageRecu()))).text();
        for (const QString& line : c.pdf) EXPECT_TRUE(text.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    }
}

// A row is 14 characters of name and three columns of 6, 32 in all. A value that is too long is
// cut instead of widening the row: the name ends at "Chaises pliant", and 1234567 keeps its first
// six digits, which then touch the 1 of the column before.
TEST(LocationTicket, ReturnNamesCutAtFourteenAndNoAddedLineWithoutAnAmount) {
    Json d = Json::parse(R"({"numero_retour":"RT-3","numero_reservation":"R-12","created_at":"n'importe",
        "montant_total":100,"montant_paye":100,"montant_frais_supplementaires":20,"montant_caution_remboursee":0,
        "montant_ajoute_solde":0,"items":[{"nom":"Chaises pliantes bleues","quantite_retournee":2,
        "quantite_endommagee":1,"quantite_manquante":1234567}]})");
    QStringList t = texts(lignesTicketRetour(d, CompanyHeader{}, DateTime::local(2025, 3, 7)));
    // An empty header falls back to KESORU, and a missing client name to the word Client.
    EXPECT_EQ(t.at(0), QStringLiteral("KESORU"));
    EXPECT_TRUE(t.contains(QStringLiteral("Client : Client")));
    EXPECT_TRUE(t.contains(QStringLiteral("Date : -")));
    EXPECT_TRUE(t.contains(QStringLiteral("Article         Ret.Endom. Manq.")));
    EXPECT_TRUE(t.contains(QStringLiteral("Chaises pliant     2     1123456"))) << t.join('\n').toStdString();
    // A refund of zero is still printed, whereas an added amount of zero drops its line.
    EXPECT_TRUE(t.contains(QStringLiteral("Caution rembours.           0 FC")));
    EXPECT_FALSE(t.join('\n').contains(QStringLiteral("Ajoute au solde")));
    EXPECT_TRUE(t.contains(QStringLiteral("* Location soldee")));
    // With 70 paid of 100, 30 is due. The 30 added to the balance is already within that total:
    // the client owes 30, not 60.
    d["montant_ajoute_solde"] = 30;
    d["montant_paye"] = 70;
    t = texts(lignesTicketRetour(d, CompanyHeader{}, DateTime::local(2025, 3, 7)));
    EXPECT_TRUE(t.contains(QStringLiteral("Ajoute au solde            30 FC")));
    EXPECT_TRUE(t.contains(QStringLiteral("TOTAL DU CLIENT            30 FC")));
}

// The code table must be chosen before the first character is printed, and the cut must come after
// the last line has been fed out. An empty return with a null date still yields a whole ticket.
TEST(LocationTicket, BytesStartWithTheCodeTableAndEndFedAndCut) {
    const QByteArray bytes = encoderTicket(lignesTicketRetour(Json::object(), CompanyHeader{}, DateTime()), CompanyHeader{});
    EXPECT_TRUE(bytes.startsWith(QByteArray("\x1B\x74\x10", 3)));
    EXPECT_TRUE(bytes.endsWith(QByteArray("\x1D\x56\x30", 3)));
    EXPECT_TRUE(bytes.contains("RECU DE RETOUR"));
}

QPageLayout a5() {
    return QPageLayout(QPageSize(QPageSize::A5), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
}

TEST(LocationRecuPdf, ReservationOnThePageTheDialogGives) {
    const QByteArray a4 = runTask(recuReservationPdf(reservation("USD", 100, 99.995), company(), pageRecu()));
    const ReadPdf read = readPdf(a4);
    ASSERT_TRUE(read.ok);
    ASSERT_EQ(read.pageCount(), 1);
    EXPECT_NEAR(read.pageSizes[0].width(), 595.28, 1);
    const QString text = read.text();
    EXPECT_TRUE(text.contains(QStringLiteral("RÉSERVATION LOCATION")));
    EXPECT_TRUE(text.contains(QStringLiteral("Soldée")));
    // Unlike the ticket, the PDF prints the refund of 50 though no deposit was received; the
    // deposit line itself, being zero, is left out.
    EXPECT_TRUE(text.contains(QStringLiteral("Caution remboursée: 50.00 USD"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Caution perçue")));
    EXPECT_TRUE(text.contains(QStringLiteral("Caution encaissée: 10.00 USD")));
    EXPECT_TRUE(text.contains(QStringLiteral("Statut: en attente")));
    const ReadPdf small = readPdf(runTask(recuReservationPdf(reservation("USD", 100, 0), company(), a5())));
    ASSERT_TRUE(small.ok);
    EXPECT_NEAR(small.pageSizes[0].width(), 419.5, 1);
    EXPECT_TRUE(small.text().contains(QStringLiteral("Reste à payer: 100.00 USD")));
}

// The total due is 100 - 50 = 50. The 20 added to the balance has its own line but is not counted
// again, which would give 70.
TEST(LocationRecuPdf, ReturnSaysWhatIsAddedAndWhatIsStillDue) {
    const Json d = Json::parse(R"({"numero_retour":"RT-3","devise":"USD","montant_total":100,"montant_paye":50,
        "montant_frais_supplementaires":20,"montant_caution_remboursee":0,"montant_ajoute_solde":20})");
    const QString text = readPdf(runTask(recuRetourPdf(d, company(), pageRecu()))).text();
    EXPECT_TRUE(text.contains(QStringLiteral("REÇU DE RETOUR")));
    EXPECT_TRUE(text.contains(QStringLiteral("Ajouté au reste à payer: 20.00 USD")));
    EXPECT_TRUE(text.contains(QStringLiteral("TOTAL DÛ PAR LE CLIENT: 50.00 USD")));
    EXPECT_TRUE(text.contains(QStringLiteral("Date: -")));
}

TEST(LocationRapports, ReturnsReportTotalsPerCurrencyAndItsFileName) {
    // The builder is given no date for its "Généré le" line and takes it from the clock, so the
    // clock must be fixed before the report runs.
    FixedClock clock(DateTime::local(2025, 3, 7, 10));
    LocationRetour fc;
    fc.numeroRetour = QStringLiteral("RT-1");
    fc.montantFraisSupplementaires = 1500;
    fc.createdAt = DateTime::local(2025, 3, 6, 9);
    QString text = readPdf(runTask(rapportRetoursPdf({fc}, std::nullopt))).text();
    EXPECT_TRUE(text.contains(QStringLiteral("RETOURS LOCATION")));
    EXPECT_TRUE(text.contains(QStringLiteral("toutes dates confondues")));
    EXPECT_TRUE(text.contains(QStringLiteral("FC — Frais : 1500"))) << text.toStdString();
    // The one return names no currency and counts as FC; a currency without returns gets no total
    // line.
    EXPECT_FALSE(text.contains(QStringLiteral("USD — Frais : ")));
    EXPECT_TRUE(text.contains(QStringLiteral("Généré le 07/03/2025")));
    EXPECT_EQ(nomRapportRetours(QDate(2025, 3, 7)), QStringLiteral("retours_location_2025-03-07.pdf"));
    EXPECT_EQ(nomRapportReservations(QDate(2025, 3, 7)), QStringLiteral("reservations_location_2025-03-07.pdf"));
}

TEST(LocationRapports, ReservationsReportRowsAndBothTotalLines) {
    FixedClock clock(DateTime::local(2025, 3, 7, 10));
    LocationReservation a;
    a.numeroReservation = QStringLiteral("R-1");
    a.clientNom = QStringLiteral("Awa");
    a.montantTotal = 150000;
    a.montantPaye = 100000;
    a.statut = QStringLiteral("annulee");
    LocationReservation b = a;
    b.numeroReservation = QStringLiteral("R-2");
    b.devise = QStringLiteral("USD");
    b.montantTotal = 120;
    b.montantPaye = 100;
    b.statut = QStringLiteral("confirmee");
    const QString text =
        readPdf(runTask(rapportReservationsPdf({a, b}, Periode{QDate(2025, 3, 1), QDate(2025, 3, 7)}))).text();
    EXPECT_TRUE(text.contains(QStringLiteral("RÉSERVATIONS LOCATION")));
    EXPECT_TRUE(text.contains(QStringLiteral("Période : 01/03/2025 au 07/03/2025")));
    // Each row shows what is left to pay: 150000 - 100000 = 50000 FC for R-1 and 120 - 100 = 20.00
    // USD for R-2.
    EXPECT_TRUE(text.contains(QStringLiteral("50000 FC")));
    EXPECT_TRUE(text.contains(QStringLiteral("20.00 USD")));
    EXPECT_TRUE(text.contains(QStringLiteral("Annulée")));
    EXPECT_TRUE(text.contains(QStringLiteral("2 réservation(s)")));
    // Totals are kept apart by currency, and a cancelled reservation still counts: R-1 is annulee,
    // yet it makes up the whole FC line.
    EXPECT_TRUE(text.contains(QStringLiteral("Total FC : 150000 — Payé : 100000")));
    EXPECT_TRUE(text.contains(QStringLiteral("Total USD : 120.00 — Payé : 100.00")));
}

} // namespace
