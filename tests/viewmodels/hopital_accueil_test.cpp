/*
 * Tests the desk logic of a hospital: default card price, card sale, consultation, laboratory and
 * imaging requests, patient and doctor names, and the tickets, PDFs and reports made from them.
 * Tests on the HopitalAccueilTest fixture put rows into the local database, call the desk
 * functions with a session and a store, then read the raw rows back or check what the loaded lists
 * say. The plain TEST cases build their records in memory and check filters, totals, labels, file
 * names and the text extracted from a PDF. Preferences and the printer link are reached through
 * one shared instance, so a test that depends on them sets the state it needs first. A refusal
 * comes back as a value to compare, while a failing database write comes out as an exception.
 */
#include "viewmodels/hopital_consultations.h"
#include "viewmodels/hopital_examens.h"
#include "viewmodels/hopital_facturation.h"
#include "viewmodels/hopital_fiches.h"
#include "viewmodels/hopital_sejours.h"

#include "core/preferences.h"
#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "services/sync/hospital_fixture.h"
#include "support/fake_printer_link.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "documents/hopital_documents.h"
#include "utils/escpos.h"
#include "documents/hopital_reports.h"

#include <QBuffer>
#include <QImage>

#include <cmath>
#include <functional>
#include <tuple>

namespace kesoru::test {
namespace {

using namespace hopital;

// Gives the day as the yyyy-MM-dd text that the rows hold, so a stored date can be compared as a
// plain string.
QString today() { return sector::aujourdhui().toString(QStringLiteral("yyyy-MM-dd")); }

// Builds a card in memory only; nothing is stored. The server's number stays unset, which is why
// the tests below expect the number to be derived from the id, as FICHE-7 for id 7. The text
// arguments go through fromLatin1, one byte per character, so they must stay free of accents.
FicheConsultation fiche(int64_t id, const char* date, double montant, const char* devise, const char* statut = "payee",
                        const char* mode = "cash") {
    FicheConsultation f;
    f.id = id;
    f.patientId = 1;
    f.dateAchat = QString::fromLatin1(date);
    f.montant = montant;
    f.devise = QString::fromLatin1(devise);
    f.statut = QString::fromLatin1(statut);
    f.modePaiement = QString::fromLatin1(mode);
    return f;
}

// A hospital of branch 3 whose patient Kabila Jean is known to the server.
class HopitalAccueilTest : public HospitalSyncTest {
protected:
    // Company 1, branch 3. The branch is optional: tests pass std::nullopt in its place to get a
    // session that may not write.
    static Session session() { return {1, 3}; }
    // The base class goes first because the service and the insert helpers used here come from it.
    // The patient is read back through the store so that it is a loaded record and not a hand-made
    // one; front() relies on no other patient having been added yet. Note the argument order:
    // getAllPatients takes branch 3 before company 1, the reverse of Session.
    void SetUp() override {
        HospitalSyncTest::SetUp();
        patientId = addPatient("Kabila", "41", {{"prenom", "Jean"}, {"numero_dossier", "D-7"}});
        patient = HospitalStore(service).getAllPatients(3, 1).front();
    }
    // Layers three sets of columns, the later ones winning: the sync state, the card's defaults,
    // then extra. So {"succursale_id", 4} in extra moves the card to branch 4 and {"date_achat",
    // "2025-03-01"} replaces the default date. Passing std::nullopt as syncId makes a card the
    // server has no id for.
    int64_t addCard(int64_t patientOf, std::optional<std::string> syncId, Json extra = Json::object()) {
        return insert("fiches_consultation", with(with(state(syncId), {{"patient_id", patientOf}, {"montant", 5000},
                                                                        {"date_achat", "2025-03-07"}}),
                                                  extra));
    }
    // The id of the local row, which other tables refer to; the "41" given in SetUp is the
    // server's id for the same patient.
    int64_t patientId = 0;
    Patient patient;
};

// ---- defaults

TEST_F(HopitalAccueilTest, TheServerDefaultsAreStoredOnlyWhenBothAreThere) {
    // One server reply and whether it is good enough to be stored. The price must be a JSON
    // number, so the text "5000" is rejected, and a currency that is absent or null rejects the
    // price along with it.
    struct Case {
        const char* name;
        Json data;
        bool stored;
    };
    const Case cases[] = {
        {"a number and a currency", {{"prix_defaut", 5000}, {"devise_defaut", "USD"}}, true},
        {"a numeric text", {{"prix_defaut", "5000"}, {"devise_defaut", "USD"}}, false},
        {"no currency", {{"prix_defaut", 5000}}, false},
        {"a null currency", {{"prix_defaut", 5000}, {"devise_defaut", nullptr}}, false},
    };
    AuthService auth(server->endpointsUrl());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are cleared before each reply. Otherwise the 5000 USD stored by the first case
        // would still be read in the later ones and hide that they stored nothing.
        Preferences::instance().remove(kPrixFicheKey);
        Preferences::instance().remove(kDeviseFicheKey);
        list(QStringLiteral("hopital_fiches.php"), c.data);
        const std::optional<DefautsFiche> d = runTask(rafraichirDefautsFiche(auth, Preferences::instance()));
        EXPECT_EQ(d.has_value(), c.stored);
        // Reading works whether or not something was stored: without a stored pair the price is 0
        // and the currency CDF. A price of 0 then gives an empty amount field, not "0.00", while
        // 5000 gives "5000.00".
        const DefautsFiche read = lireDefautsFiche(Preferences::instance());
        EXPECT_DOUBLE_EQ(read.prix, c.stored ? 5000 : 0);
        EXPECT_EQ(read.devise, c.stored ? "USD" : "CDF");
        EXPECT_EQ(montantInitial(read), c.stored ? "5000.00" : "");
    }
    // Looks at the latest of the four requests: it must name the session's branch and carry the
    // token.
    const std::optional<RecordedRequest> asked = server->last(QStringLiteral("hopital_fiches.php"));
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->queryValue(QStringLiteral("succursale_id")), "3");
    EXPECT_EQ(asked->queryValue(QStringLiteral("token")), kSyncToken);

    // A failed reply leaves what was stored.
    Preferences::instance().setDouble(kPrixFicheKey, 2500);
    // The body says success but the HTTP status is 500, so the status has to decide. The price was
    // set by hand just before because the last case of the loop stored nothing that could have
    // been lost.
    server->reply(QStringLiteral("GET"), QStringLiteral("hopital_fiches.php"), FakeReply::json({{"success", true}}, 500));
    EXPECT_FALSE(runTask(rafraichirDefautsFiche(auth, Preferences::instance())));
    EXPECT_DOUBLE_EQ(lireDefautsFiche(Preferences::instance()).prix, 2500);
}

// ---- the sale

TEST_F(HopitalAccueilTest, ASaleNeedsAPatientAndAPositiveAmountAndStoresAPaidCardOfToday) {
    const HospitalStore store(service);
    // The sale as its form hands it over: an amount not read is 0.
    const auto vente = [this](double montant, const char* devise = "CDF", const char* mode = "cash") {
        // The defaults of this helper, CDF and cash, differ from the values used in the stored
        // sale further down, so that sale shows that the form's own currency and payment mode
        // reach the row.
        FicheConsultation f;
        f.patientId = patientId;
        f.montant = montant;
        f.devise = QString::fromLatin1(devise);
        f.modePaiement = QString::fromLatin1(mode);
        return f;
    };
    FicheConsultation sansPatient = vente(5000);
    sansPatient.patientId = 0;
    EXPECT_EQ(vendreFiche(sansPatient, session(), store).refus, kChoisirPatient);
    // NaN is listed because every ordered comparison with it is false: a check written as montant
    // <= 0 would let it through.
    for (const double bad : {0.0, -1.0, std::nan("")}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(vendreFiche(vente(bad), session(), store).refus, kMontantInvalide);
    }
    // A session without a branch is reported in the session field and not in refus, so a caller
    // has to look at both. The count after it proves that no refused sale left a row behind.
    EXPECT_EQ(vendreFiche(vente(5000), {1, std::nullopt}, store).session, sector::kSessionInvalide);
    EXPECT_EQ(count("fiches_consultation"), 0);

    const Vente v = vendreFiche(vente(12.5, "USD", "mpesa"), session(), store);
    ASSERT_TRUE(v.fiche && v.fiche->id);
    const Json r = row("fiches_consultation", *v.fiche->id);
    EXPECT_EQ(r["patient_id"], patientId);
    EXPECT_DOUBLE_EQ(r["montant"].get<double>(), 12.5);
    EXPECT_EQ(r["devise"], "USD");
    EXPECT_EQ(r["mode_paiement"], "mpesa");
    EXPECT_EQ(r["statut"], "payee");
    EXPECT_EQ(r["date_achat"], today().toStdString());
    // A new sale starts as local work still to be sent: not synced, with a pending "create". Its
    // branch comes from the session, since the form's card sets none.
    EXPECT_EQ(r["is_synced"], 0);
    EXPECT_EQ(r["pending_action"], "create");
    EXPECT_EQ(r["succursale_id"], 3);
    EXPECT_EQ(v.fiche->numeroAffiche(), QStringLiteral("FICHE-%1").arg(*v.fiche->id));

    // The temporary trigger makes any insert of a card fail, to show that a storage error reaches
    // the caller as an exception and not as a refusal. The count stays at 1, the card sold above.
    exec("CREATE TEMP TRIGGER fail_card BEFORE INSERT ON main.fiches_consultation "
         "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    EXPECT_ANY_THROW(vendreFiche(vente(5000), session(), store));
    EXPECT_EQ(count("fiches_consultation"), 1);
}

// ---- the ticket and the card's documents

TEST_F(HopitalAccueilTest, TheCardTicketCarriesItsRowsWithoutAccentsAndEndsWithFeedAndCut) {
    FicheConsultation f = fiche(7, "2025-03-07", 5000, "CDF");
    CompanyHeader entete;
    entete.company = {{"company_name", "Hôpital Saint-Joseph"}};
    const QByteArray t = buildFicheTicketBytes(f, patient, entete, std::nullopt);
    EXPECT_TRUE(t.startsWith(QByteArray("\x1B\x74\x10", 3)));
    EXPECT_TRUE(t.contains("Hopital Saint-Joseph"));
    EXPECT_TRUE(t.contains("FICHE DE CONSULTATION"));
    // The card has no server number, so the ticket labels its number as provisional and prints the
    // one made from id 7.
    EXPECT_TRUE(t.contains("N. fiche (provisoire): FICHE-7"));
    EXPECT_TRUE(t.contains("Montant"));
    EXPECT_TRUE(t.contains("5000.00 CDF"));
    EXPECT_TRUE(t.contains("Dossier: D-7"));
    EXPECT_TRUE(t.contains("A presenter au medecin pour la consultation"));
    EXPECT_FALSE(t.contains("Caissier: ")) << "no user";
    // The explicit length of 11 covers the whole ending: 3 bytes, 5 line feeds, 3 bytes. Since
    // endsWith is used, nothing may be added to the ticket after the cut; it would come out on the
    // next one.
    EXPECT_TRUE(t.endsWith(QByteArray("\x1B\x64\x02\n\n\n\n\n\x1D\x56\x30", 11)));
    // Accents are removed from the cashier's name just as from the company's: Désiré is printed as
    // Desire. The line is there only when a user name is given.
    EXPECT_TRUE(buildFicheTicketBytes(f, patient, entete, QStringLiteral("Désiré")).contains("Caissier: Desire"));

    // The logo is fitted into 130 × 90 dots before it is printed.
    const auto logoOf = [](int w, int h) {
        // Makes the logo as PNG bytes in memory, the form in which the header holds it, so the
        // ticket has to decode it as it would a real one.
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(Qt::black);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        img.save(&buffer, "PNG");
        return png;
    };
    const auto ticketWithLogo = [&](int w, int h) {
        CompanyHeader e = entete;
        e.logo = logoOf(w, h);
        return buildFicheTicketBytes(f, patient, e, std::nullopt);
    };
    escpos::Generator g;
    // Given size, then expected size. 400 × 200 is limited by its width: 130 / 400 = 0.325, which
    // gives 130 × 65. 100 × 300 is limited by its height: 90 / 300 = 0.3, which gives 30 × 90. 120
    // × 80 already fits and must not be enlarged.
    const struct {
        int w, h, pw, ph;
    } logos[] = {{400, 200, 130, 65}, {100, 300, 30, 90}, {120, 80, 120, 80}};
    for (const auto& l : logos) {
        SCOPED_TRACE(l.w);
        // Solid black stays solid black at any scale, so the printed bytes can be compared exactly
        // with those of an image drawn directly at the expected size; only the dimensions can make
        // them differ.
        QImage expected(l.pw, l.ph, QImage::Format_RGB32);
        expected.fill(Qt::black);
        EXPECT_TRUE(ticketWithLogo(l.w, l.h).contains(g.image(expected, escpos::Align::Center)));
    }
}

TEST_F(HopitalAccueilTest, WithoutASavedPrinterNothingIsWritten) {
    auto link = std::make_unique<FakePrinterLink>();
    // Ownership of the fake moves to PrinterLink on the next line, so this plain pointer is kept
    // to inspect its calls. It may be used only until the instance is replaced at the end of the
    // test.
    FakePrinterLink* printer = link.get();
    PrinterLink::setInstance(std::move(link));
    printer->bluetoothOn = true;
    const FicheConsultation f = fiche(7, "2025-03-07", 5000, "CDF");
    const Patient p = patient;
    // The ticket is passed as a function of the company header, which the printing task supplies
    // when it calls it. Card and patient are captured by value, so the function does not depend on
    // the test's locals.
    runTask(imprimerTicketHopital([f, p](const CompanyHeader& e) { return buildFicheTicketBytes(f, p, e, std::nullopt); }, 1));
    EXPECT_FALSE(printer->calls.contains(QStringLiteral("write")));
    EXPECT_FALSE(runTask(imprimanteHopitalPrete()));

    // Bluetooth was on from the start, so the saved printer address is the only thing that changes
    // between the silent attempt and the one that prints.
    Preferences::instance().setString(QStringLiteral("thermal_printer_mac"), QStringLiteral("AA:BB"));
    EXPECT_TRUE(runTask(imprimanteHopitalPrete()));
    runTask(imprimerTicketHopital([f, p](const CompanyHeader& e) { return buildFicheTicketBytes(f, p, e, std::nullopt); }, 1));
    EXPECT_TRUE(printer->bytes().contains("N. fiche (provisoire): FICHE-7"));
    // The connection has to be given up once the ticket is out, not held open until the next one.
    EXPECT_TRUE(printer->calls.contains(QStringLiteral("disconnect")));
    // Takes the fake out of the shared instance so that later tests do not print into it. The
    // pointer above must not be used after this.
    PrinterLink::setInstance(nullptr);
}

TEST_F(HopitalAccueilTest, TheCardPdfShowsNoStatusAndItsFileNameIsSafe) {
    FicheConsultation f = fiche(7, "2025-03-07", 5000, "CDF");
    // Marks the card as not yet sent, the case in which a waiting notice could appear; the check
    // further down wants none on the patient's copy.
    f.isSynced = 0;
    const ReadPdf pdf = readPdf(runTask(buildFichePdfBytes(f, patient, CompanyHeader{})));
    ASSERT_TRUE(pdf.ok);
    const QByteArray bytes = runTask(buildFichePdfBytes(f, patient, CompanyHeader{}));
    // Writes the PDF and a picture of its first page (index 0), which helps when judging the
    // layout by eye. The assertion itself covers only that the picture could be saved.
    EXPECT_TRUE(renderPdfPage(bytes, 0).save(savePdf(bytes, QStringLiteral("fiche_consultation.pdf")) + QStringLiteral(".png")));
    EXPECT_EQ(pdf.pageCount(), 1);
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("FICHE DE CONSULTATION")));
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("FICHE-7")));
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("5000.00 CDF")));
    EXPECT_FALSE(pdf.text().contains(QStringLiteral("En attente"))) << "neither status nor synchronisation";
    EXPECT_EQ(nomFichierFiche(f), QStringLiteral("fiche_FICHE-7.pdf"));
    // A server number may contain slashes, which a file name cannot hold: F/25/1 becomes F-25-1,
    // while the number in the card stays as it is.
    f.numeroFiche = QStringLiteral("F/25/1");
    EXPECT_EQ(nomFichierFiche(f), QStringLiteral("fiche_F-25-1.pdf"));
}

// ---- the card period

TEST(HopitalFichesPeriode, BothEndsAreInAndTotalsKeepTheirCurrencies) {
    // Cards 1 and 4 lie one day outside March on either side (29 February exists in 2024), cards 2
    // and 3 exactly on its first and last day. Card 5 is inside but cancelled, and the filter
    // keeps it: cancelled cards are left out of the totals, not of the list.
    const std::vector<FicheConsultation> fiches = {
        fiche(1, "2024-02-29", 1, "CDF"), fiche(2, "2024-03-01", 5000, "CDF"), fiche(3, "2024-03-31", 10, "USD"),
        fiche(4, "2024-04-01", 1, "CDF"), fiche(5, "2024-03-15", 700, "CDF", "annulee")};
    const QDate from(2024, 3, 1), to(2024, 3, 31);
    // The last argument turns the date order round: false gives the oldest first, so 2, 5, 3; true
    // puts card 3 first.
    const std::vector<FicheConsultation> kept = fichesDePeriode(fiches, from, to, false);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().id, 2);
    EXPECT_EQ(kept.back().id, 3);
    EXPECT_EQ(fichesDePeriode(fiches, from, to, true).front().id, 3);

    // Currencies are never added together. From cards 2, 5 and 3 the sums are 5000 CDF and 10 USD,
    // over 2 cards; the cancelled 700 CDF only raises annulees to 1. The split by payment mode
    // keeps currencies apart too, so cash appears once for CDF and once for USD.
    const TotauxFiches t = totauxFiches(kept);
    EXPECT_EQ(bandeFiches(t), QStringLiteral("2 fiche(s) · Total : 5000.00 CDF + 10.00 USD"));
    EXPECT_EQ(bandeFiches(TotauxFiches{}), QStringLiteral("0 fiche(s) · Total : 0.00"));
    ASSERT_EQ(t.parDevise.size(), 2u);
    EXPECT_EQ(t.parDevise[0].devise, "CDF");
    EXPECT_EQ(t.parDevise[0].nombre, 1);
    EXPECT_DOUBLE_EQ(t.parDevise[1].montant, 10);
    ASSERT_EQ(t.parMode.size(), 2u);
    EXPECT_EQ(t.parMode[0].first, QStringLiteral("Espèces (CDF)"));
    EXPECT_EQ(t.parMode[1].first, QStringLiteral("Espèces (USD)"));
    EXPECT_EQ(t.annulees, 1);

    EXPECT_EQ(detailsHistoriqueFiche(fiche(9, "2024-03-02", 5000, "CDF", "utilisee")),
              QStringLiteral("FICHE-9 · 2024-03-02 · 5000.00 CDF · Utilisée"));
    // The report has its own status words, without accents, unlike the history line above with
    // "Utilisée". A status it does not know is shown as "Annulee".
    EXPECT_EQ(statutRapportFiche(QStringLiteral("utilisee")), QStringLiteral("Utilisee"));
    EXPECT_EQ(statutRapportFiche(QStringLiteral("bizarre")), QStringLiteral("Annulee"));

    // The report gets all five cards and applies the period itself, so card 4 must be missing from
    // its text. The detail counts 3 cards because the cancelled one is listed there, although the
    // totals exclude it.
    Fiches d;
    d.fiches = fiches;
    const ReadPdf pdf = readPdf(runTask(rapportFichesPdf(d, from, to, CompanyHeader{})));
    ASSERT_TRUE(pdf.ok);
    const QString text = pdf.text();
    for (const char* s : {"KESORU", "RAPPORT DES FICHES DE CONSULTATION", "Periode du 2024-03-01 au 2024-03-31",
                          "Fiches annulees (exclues des totaux) : 1", "Detail des fiches (3)", "Espèces (USD)", "Annulee"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    EXPECT_FALSE(text.contains(QStringLiteral("2024-04-01")));
    EXPECT_EQ(nomRapportFiches(from, to), QStringLiteral("rapport_fiches_consultation_2024-03-01_2024-03-31.pdf"));
}

// ---- consultations

TEST_F(HopitalAccueilTest, OnlyPaidSyncedCardsNoConsultationNamesAreOfferedFromAnyBranch) {
    const HospitalStore store(service);
    addCard(patientId, std::nullopt); // sold offline
    EXPECT_TRUE(fichesUtilisables(session(), store, patient).empty());
    // Belongs to branch 4 while the session is of branch 3: the patient may use a card bought
    // elsewhere in the company. It is also the older purchase, so it has to come second in the
    // list.
    const int64_t other = addCard(patientId, "72", {{"succursale_id", 4}, {"date_achat", "2025-03-01"}});
    const int64_t newer = addCard(patientId, "73", {{"date_achat", "2025-03-05"}});
    addCard(patientId, "74", {{"statut", "utilisee"}});
    addCard(patientId, "75", {{"statut", "annulee"}});
    // Of the four cards with a server id, 74 is already used and 75 is cancelled, which leaves
    // two.
    std::vector<FicheConsultation> offered = fichesUtilisables(session(), store, patient);
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].id, newer) << "latest purchase first";
    EXPECT_EQ(offered[1].id, other) << "another branch's card";
    EXPECT_EQ(libelleFiche(offered[0]), QStringLiteral("FICHE-%1 - 5000.00 CDF").arg(newer));

    // A consultation that names a card keeps it out, whatever its card row says.
    insert("consultations", with(state(std::nullopt), {{"patient_id", patientId}, {"fiche_id", newer},
                                                       {"date_consultation", "2025-03-07"}}));
    offered = fichesUtilisables(session(), store, patient);
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].id, other);
}

TEST_F(HopitalAccueilTest, AConsultationConsumesItsCardInOneTransactionOrNotAtAll) {
    const HospitalStore store(service);
    const int64_t card = addCard(patientId, "71");
    // The same record is completed field by field, so each attempt gets past the previous check
    // and meets the next: patient, then card, then the branch of the session.
    Consultation s;
    EXPECT_EQ(enregistrerConsultation(s, session(), store).refus, QStringLiteral("Choisissez un patient"));
    s.patientId = *patient.id;
    EXPECT_EQ(enregistrerConsultation(s, session(), store).refus, kChoisirFiche);
    s.ficheId = card;
    EXPECT_EQ(enregistrerConsultation(s, {1, std::nullopt}, store).session, sector::kSessionInvalide);

    // The card write fails: the consultation goes with it.
    exec("CREATE TEMP TRIGGER fail_card BEFORE UPDATE ON main.fiches_consultation "
         "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    EXPECT_ANY_THROW(enregistrerConsultation(s, session(), store));
    EXPECT_EQ(count("consultations"), 0);
    // With the trigger gone the very same record can be saved, which shows that the failed attempt
    // left neither a row nor a used card that would block a retry.
    exec("DROP TRIGGER fail_card");

    // Vital signs are kept as text. The outer spaces go but the comma stays, so " 70,5 " is stored
    // as "70,5". A field left blank, such as pouls, is stored as an empty text and not as null.
    s.poids = QStringLiteral(" 70,5 ");
    s.tension = QStringLiteral("12/8");
    s.motif = QStringLiteral("Fièvre");
    const Enregistrement e = enregistrerConsultation(s, session(), store);
    ASSERT_TRUE(e.consultation && e.consultation->id);
    const Json c = row("consultations", *e.consultation->id);
    EXPECT_TRUE(c["medecin_id"].is_null()) << "-- Non assigné --";
    EXPECT_EQ(c["poids"], "70,5");
    EXPECT_EQ(c["pouls"], "");
    EXPECT_EQ(c["date_consultation"], today().toStdString());
    EXPECT_EQ(c["pending_action"], "create");
    // Saving the consultation also marks the card as used today. The card keeps is_synced = 1, so
    // it is not queued as a change of its own.
    const Json used = row("fiches_consultation", card);
    EXPECT_EQ(used["statut"], "utilisee");
    EXPECT_EQ(used["date_utilisation"], today().toStdString());
    EXPECT_EQ(used["is_synced"], 1) << "the card's state travels with its consultation";

    // The same card once more (another form read it before): refused, nothing written.
    exec("UPDATE fiches_consultation SET statut = 'payee' WHERE id = ?", {card});
    // The card's status was just put back to payee, so a check on the status alone would accept
    // it. The refusal must come from the consultation that already names this card. The separate
    // flag lets a caller tell this case from a missing field.
    const Enregistrement again = enregistrerConsultation(s, session(), store);
    EXPECT_EQ(again.refus, kFicheIndisponible);
    EXPECT_TRUE(again.ficheIndisponible);
    EXPECT_EQ(count("consultations"), 1);
}

TEST_F(HopitalAccueilTest, OnlyActiveDoctorsAreOfferedButAnyMemberNamesAConsultation) {
    // Three members, each differing in one point: an active doctor, an inactive doctor and an
    // active nurse. Only the first may be offered for a new request.
    const int64_t actif = insert("hopital_personnel", with(state("61"), {{"nom", "Mukendi"}, {"fonction", "medecin"},
                                                                         {"status", "actif"}}));
    const int64_t inactif = insert("hopital_personnel", with(state("62"), {{"nom", "Tshala"}, {"fonction", "medecin"},
                                                                           {"status", "inactif"}}));
    insert("hopital_personnel", with(state("63"), {{"nom", "Ilunga"}, {"fonction", "infirmier"}, {"status", "actif"}}));
    const Demandes labo = chargerDemandes(TypeDemande::Analyse, session(), HospitalCareStore(service), HospitalStore(service));
    ASSERT_EQ(labo.medecins.size(), 1u);
    EXPECT_EQ(labo.medecins[0].id, actif);
    EXPECT_EQ(labo.medecinNom(inactif), QString()) << "no row on the document";

    // Consultations look names up in the whole staff, so a doctor who has since become inactive
    // still appears on old records. No doctor and an id that no longer exists both read "Non
    // assigné".
    const Consultations d = chargerConsultations(session(), HospitalStore(service));
    EXPECT_EQ(d.medecinNom(inactif), QStringLiteral("Tshala"));
    EXPECT_EQ(d.medecinNom(std::nullopt), QStringLiteral("Non assigné"));
    EXPECT_EQ(d.medecinNom(999), QStringLiteral("Non assigné"));
    EXPECT_EQ(d.patientNom(999), QStringLiteral("Patient"));
}

// Every desk names its rows' patients by id: patients of one surname keep their own names, a
// patient of another branch and an unknown id read "Patient", and so does every id in a branch
// without patients.
TEST_F(HopitalAccueilTest, EveryDeskNamesThePatientsOfItsBranchById) {
    // Together with Kabila Jean these rows cover what a name can be built from: same surname with
    // another first name, surname alone, a patient of branch 4, and surname with postnom.
    const int64_t marie = addPatient("Kabila", "42", {{"prenom", "Marie"}});
    const int64_t sans = addPatient("Kabila", std::nullopt);
    const int64_t ailleurs = addPatient("Tshisekedi", "44", {{"succursale_id", 4}});
    const int64_t amani = addPatient("Amani", "45", {{"postnom", "Kasongo"}});
    using Nommer = std::function<QString(int64_t)>;
    // Loads the five desks afresh for a given session, so the same checks can run for branch 3 and
    // for a branch that has no patients.
    const auto desks = [&](const Session& s) {
        const HospitalStore store(service);
        const HospitalCareStore care(service);
        // The five loaded types have no common base here, only a patientNom method, so each is
        // wrapped in one function type. The loaded data is moved into the lambda because the
        // wrapper outlives this call, and with it the two local stores.
        const auto nommer = [](auto loaded) { return Nommer([d = std::move(loaded)](int64_t id) { return d.patientNom(id); }); };
        return std::vector<std::pair<const char*, Nommer>>{
            {"fiches", nommer(chargerFiches(s, store))},
            {"consultations", nommer(chargerConsultations(s, store))},
            {"examens", nommer(chargerDemandes(TypeDemande::Analyse, s, care, store))},
            {"factures", nommer(chargerFactures(s, care, store))},
            {"sejours", nommer(chargerSejours(s, care, store))},
        };
    };
    for (const auto& [desk, nom] : desks(session())) {
        SCOPED_TRACE(desk);
        EXPECT_EQ(nom(patientId), QStringLiteral("Kabila Jean"));
        EXPECT_EQ(nom(marie), QStringLiteral("Kabila Marie"));
        EXPECT_EQ(nom(sans), QStringLiteral("Kabila"));
        EXPECT_EQ(nom(amani), QStringLiteral("Amani Kasongo"));
        EXPECT_EQ(nom(ailleurs), QStringLiteral("Patient"));
        // An id far above the last one inserted, so no row of any branch has it.
        EXPECT_EQ(nom(amani + 100), QStringLiteral("Patient"));
    }
    for (const auto& [desk, nom] : desks(Session{1, 9})) {
        SCOPED_TRACE(desk);
        EXPECT_EQ(nom(patientId), QStringLiteral("Patient"));
    }
}

// The lists hold names only: a document asks for the whole file by id.
TEST_F(HopitalAccueilTest, ListsNameThePatientAndADocumentReadsHisWholeFile) {
    addCard(patientId, "901");
    const Fiches d = chargerFiches(session(), HospitalStore(service));
    EXPECT_EQ(d.patientNom(patientId), QStringLiteral("Kabila Jean"));

    const Patient p = patientDe(session(), patientId, HospitalStore(service));
    EXPECT_EQ(p.id, patientId);
    EXPECT_EQ(p.numeroDossier, QStringLiteral("D-7"));
    EXPECT_EQ(p.fullName(), QStringLiteral("Kabila Jean"));
    // All entries must deduce the same tuple type to form one list; patientId + 50 remains an
    // int64_t. In these cases the patient comes back without an id but still with the name
    // "Patient", so a document can be printed without a special case.
    for (const auto& [who, s, id] : {std::tuple{"unknown id", session(), patientId + 50},
                                     std::tuple{"other company", Session{2, 3}, patientId},
                                     std::tuple{"no company", Session{}, patientId}}) {
        const Patient none = patientDe(s, id, HospitalStore(service));
        EXPECT_FALSE(none.id.has_value()) << who;
        EXPECT_EQ(none.fullName(), QStringLiteral("Patient")) << who;
    }
    const std::vector<Patient> offered = patientsAChoisir(session(), HospitalStore(service));
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].numeroDossier, QStringLiteral("D-7")) << "the picker searches the file number";
    EXPECT_TRUE(patientsAChoisir(Session{1, std::nullopt}, HospitalStore(service)).empty());
}

TEST(HopitalConsultationDocuments, TheSheetAndTheReport) {
    Consultation c;
    c.id = 12;
    c.patientId = 1;
    c.dateConsultation = QStringLiteral("2024-03-05");
    c.poids = QStringLiteral("70,5");
    c.tension = QStringLiteral("12/8");
    c.diagnostic = QStringLiteral("Paludisme");
    // The consultation has no server number, prescription or follow-up date. The number is then
    // marked as provisional, and the two empty parts are left out altogether, heading included.
    DocumentConsultation doc{c, Patient{}, QStringLiteral("Non assigné"), CompanyHeader{}};
    doc.patient.nom = QStringLiteral("Patient");
    ReadPdf pdf = readPdf(runTask(buildConsultationPdfBytes(doc)));
    ASSERT_TRUE(pdf.ok);
    EXPECT_EQ(pdf.pageCount(), 1);
    for (const char* s : {"FICHE DE CONSULTATION MÉDICALE", "(provisoire)", "Poids: 70,5 kg", "Tension: 12/8", "Diagnostic",
                          "Non assigné"})
        EXPECT_TRUE(pdf.text().contains(QString::fromUtf8(s))) << s;
    EXPECT_FALSE(pdf.text().contains(QStringLiteral("Prescription")));
    EXPECT_FALSE(pdf.text().contains(QStringLiteral("En attente de synchronisation")));
    EXPECT_FALSE(pdf.text().contains(QStringLiteral("Prochain rendez-vous")));
    EXPECT_EQ(nomFichierConsultation(c), QStringLiteral("consultation_12.pdf"));

    // 4000 distinct words are enough to overflow a page. Finding mot3999 proves that the text
    // flows on without being cut, and the follow-up date has to come after it, on the last page.
    QStringList words;
    for (int i = 0; i < 4000; ++i) words << QStringLiteral("mot%1").arg(i);
    doc.consultation.prescription = words.join(QLatin1Char(' '));
    doc.consultation.dateSuivi = QStringLiteral("2024-03-20");
    doc.consultation.numeroConsultation = QStringLiteral("C/24:9");
    const QByteArray longue = runTask(buildConsultationPdfBytes(doc));
    // Page index 1 is the second page, so this also fails if the long text did not cause a page
    // break.
    EXPECT_TRUE(renderPdfPage(longue, 1).save(savePdf(longue, QStringLiteral("consultation_longue.pdf")) + QStringLiteral(".png")));
    pdf = readPdf(longue);
    EXPECT_GE(pdf.pageCount(), 2);
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("mot3999")));
    EXPECT_TRUE(pdf.pageTexts.last().contains(QStringLiteral("Prochain rendez-vous")));
    // A server number takes the place of the id in the file name, with the slash and the colon
    // both turned into dashes: C/24:9 gives C-24-9.
    EXPECT_EQ(nomFichierConsultation(doc.consultation), QStringLiteral("consultation_C-24-9.pdf"));

    Consultations d;
    HopitalPersonnel m;
    m.id = 5;
    m.nom = QStringLiteral("Mukendi");
    d.personnel = {m};
    const auto at = [](int64_t id, const char* date, std::optional<int64_t> medecin) {
        Consultation x;
        x.id = id;
        x.dateConsultation = QString::fromLatin1(date);
        x.medecinId = medecin;
        return x;
    };
    // Consultations 1 to 3 fall in March, both end days included, and 4 is a day late. Only doctor
    // 5 is on the staff, so 2 counts for Mukendi, while 1 (no doctor) and 3 (unknown id 99) share
    // the "Non assigné" line, giving 1 and 2.
    d.consultations = {at(1, "2024-03-31", std::nullopt), at(2, "2024-03-01", 5), at(3, "2024-03-10", 99),
                       at(4, "2024-04-01", 5)};
    const std::vector<Consultation> kept = consultationsDePeriode(d.consultations, QDate(2024, 3, 1), QDate(2024, 3, 31), false);
    const auto counts = parMedecin(d, kept);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[0], (std::pair<QString, int>{QStringLiteral("Mukendi"), 1}));
    EXPECT_EQ(counts[1], (std::pair<QString, int>{QStringLiteral("Non assigné"), 2})) << "none and removed together";
    // The report receives the unfiltered list and must cut it to the period itself: 3
    // consultations in total, CONS-3 present, CONS-4 absent.
    const ReadPdf report = readPdf(runTask(rapportConsultationsPdf(d, QDate(2024, 3, 1), QDate(2024, 3, 31), CompanyHeader{})));
    ASSERT_TRUE(report.ok);
    EXPECT_TRUE(report.text().contains(QStringLiteral("Total : 3 consultation(s)")));
    EXPECT_TRUE(report.text().contains(QStringLiteral("CONS-3")));
    EXPECT_FALSE(report.text().contains(QStringLiteral("CONS-4")));
    EXPECT_EQ(nomRapportConsultations(QDate(2024, 3, 1), QDate(2024, 3, 31)),
              QStringLiteral("rapport_consultations_2024-03-01_2024-03-31.pdf"));
}

// ---- laboratory and imaging

TEST_F(HopitalAccueilTest, ARequestGoesForwardOneStepAtATimeWritingOnlyItsColumns) {
    // One kind of request: its table, the column that holds its result text, and the buttons in
    // the order they must appear.
    struct Case {
        TypeDemande type;
        const char* table;
        const char* texte;
        std::vector<std::pair<const char*, const char*>> steps; // (button, status it leads to)
    };
    // An analysis passes through a sampling step before its result; an imaging exam goes straight
    // to its report. Both finish with the validation.
    const Case cases[] = {
        {TypeDemande::Analyse, "analyses_labo", "resultat",
         {{"Prélever", "preleve"}, {"Résultat", "analyse"}, {"Valider", "valide"}}},
        {TypeDemande::Examen, "examens_imagerie", "rapport", {{"Rapport", "realise"}, {"Valider", "valide"}}},
    };
    const HospitalCareStore care(service);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        // The desk's request as its form reads what was typed.
        const auto creer = [&](const QString& type, const QString& montant) {
            if (c.type == TypeDemande::Analyse) {
                AnalyseLabo a;
                a.patientId = *patient.id;
                a.typeAnalyse = type;
                a.prix = prixSaisi(montant);
                return creerDemande(a, session(), care);
            }
            ExamenImagerie e;
            e.patientId = *patient.id;
            e.typeExamen = type;
            e.prix = prixSaisi(montant);
            return creerDemande(e, session(), care);
        };
        // A type made only of spaces counts as missing, and the message is the one worded for this
        // kind of request.
        EXPECT_EQ(creer(QStringLiteral("  "), QString()).refus, vocabulaire(c.type).typeRequis);
        const Creation sans = creer(QStringLiteral(" Glycémie "), QStringLiteral("abc"));
        ASSERT_TRUE(sans.id);
        EXPECT_TRUE(row(c.table, *sans.id)["prix"].is_null()) << "letters store no price";
        // The decimal comma is accepted: "12,5" becomes 12.5 and is shown as "12.50 CDF". The
        // spaces around the type are dropped before it is stored.
        const Creation made = creer(QStringLiteral(" Glycémie "), QStringLiteral("12,5"));
        ASSERT_TRUE(made.id);
        Json r = row(c.table, *made.id);
        EXPECT_EQ(r["statut"], "demande");
        EXPECT_EQ(r["pending_action"], "create");
        // Both kinds of row are turned into the common Demande, so the rest of the loop can follow
        // either through its steps.
        Demande d = c.type == TypeDemande::Analyse ? demandeDe(AnalyseLabo::fromMap(r)) : demandeDe(ExamenImagerie::fromMap(r));
        EXPECT_EQ(prixDemande(d), QStringLiteral("12.50 CDF"));
        EXPECT_EQ(d.type, QStringLiteral("Glycémie"));

        // Pushed meanwhile: the steps keep its server id.
        exec("UPDATE " + std::string(c.table) + " SET sync_id = '95', is_synced = 1, pending_action = NULL, "
             "type_" + (c.type == TypeDemande::Analyse ? "analyse" : "examen") + " = 'NFS' WHERE id = ?", {*made.id});
        // The row's type was changed to NFS in the database while d still says Glycémie. A step
        // that wrote the whole record from memory would bring the old type back, which the NFS
        // check inside the loop would catch.
        for (const auto& [label, next] : c.steps) {
            SCOPED_TRACE(label);
            const StatutDemande st = statutDemande(c.type, d.statut);
            ASSERT_TRUE(st.etape);
            EXPECT_EQ(st.etape->label, QString::fromUtf8(label));
            EXPECT_EQ(st.etape->suivant, QString::fromLatin1(next));
            // A step without input only moves the status. One with input saves the text and the
            // new status in a single call.
            if (!st.etape->saisie) avancerDemande(c.type, d.id, st.etape->suivant, std::nullopt, care);
            else if (c.type == TypeDemande::Analyse) {
                // The result as its sheet hands it over: the request's id and the text typed.
                AnalyseLabo a;
                // Only the id and the text are set, and the other fields keep their default
                // values, so saisirResultat must not write those to the row.
                a.id = d.id;
                a.resultat = QStringLiteral("  ");
                saisirResultat(a, st.etape->suivant, care);
            } else {
                ExamenImagerie e;
                e.id = d.id;
                e.rapport = QStringLiteral("  ");
                saisirResultat(e, st.etape->suivant, care);
            }
            r = row(c.table, d.id);
            // The status is taken from the row just written, so the next turn asks for the step
            // that follows what was really stored.
            d.statut = QString::fromStdString(r["statut"].get<std::string>());
            EXPECT_EQ(r["statut"], next);
            // The server id survives and the pending action is "update", not "create": the server
            // already has this request and must not receive it a second time.
            EXPECT_EQ(r["sync_id"], "95");
            EXPECT_EQ(r["pending_action"], "update");
            EXPECT_EQ(r["is_synced"], 0);
            EXPECT_EQ(r["type_" + std::string(c.type == TypeDemande::Analyse ? "analyse" : "examen")], "NFS")
                << "the step writes only its columns";
            if (st.etape->saisie) {
                EXPECT_EQ(r[c.texte], "") << "an empty result is kept";
                EXPECT_EQ(r["date_resultat"], today().toStdString());
            }
        }
        // A validated request offers no further step. Advancing an id that does not exist has to
        // throw, not pass silently as an update of zero rows.
        EXPECT_FALSE(statutDemande(c.type, QStringLiteral("valide")).etape);
        EXPECT_THROW(avancerDemande(c.type, 9999, QStringLiteral("valide"), std::nullopt, care), std::runtime_error);
    }
}

TEST(HopitalDemandeDocuments, ResultPdfTitlesAndTheEmptyResult) {
    Demande d;
    d.id = 3;
    d.type = QStringLiteral("NFS");
    d.dateDemande = QStringLiteral("2025-03-07");
    d.statut = QStringLiteral("valide");
    d.prix = 1500;
    d.devise = QStringLiteral("CDF");
    Patient p;
    p.nom = QStringLiteral("Patient");
    DocumentDemande doc{TypeDemande::Analyse, d, p, QString(), CompanyHeader{}};
    ReadPdf pdf = readPdf(runTask(buildDemandePdfBytes(doc)));
    ASSERT_TRUE(pdf.ok);
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("RÉSULTAT D'ANALYSE N° En attente")));
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("1500.00 CDF")));
    EXPECT_FALSE(pdf.text().contains(QStringLiteral("Médecin")));
    EXPECT_FALSE(pdf.text().contains(QStringLiteral("N° dossier")));
    // Extracted lines can carry spaces at their ends, so they are trimmed to allow comparison of
    // whole lines.
    const auto linesOf = [](const ReadPdf& r) {
        QStringList out;
        for (const QString& l : r.text().split(QLatin1Char('\n'))) out << l.trimmed();
        return out;
    };
    QStringList lines = linesOf(pdf);
    // Finds the heading as a line of its own; the title in capitals does not match. The text below
    // it is then the next entry.
    const qsizetype at = lines.indexOf(QStringLiteral("Résultat"));
    ASSERT_GE(at, 0) << pdf.text().toStdString();
    EXPECT_EQ(lines.value(at + 1).trimmed(), QStringLiteral("-")) << "no result at all";
    EXPECT_EQ(nomFichierDemande(TypeDemande::Analyse, d), QStringLiteral("analyse_En attente.pdf"));
    EXPECT_EQ(titreDemande(TypeDemande::Examen, d), QStringLiteral("Examen En attente"));

    // Assigning an empty text differs from never setting the field: the request now has a result,
    // which happens to be blank, so the dash must disappear.
    doc.demande.texte = QString();
    pdf = readPdf(runTask(buildDemandePdfBytes(doc)));
    lines = linesOf(pdf);
    EXPECT_FALSE(lines.contains(QStringLiteral("-"))) << "an empty result prints an empty line";
    // The same record is reused as an imaging exam, which changes the title and the file name
    // prefix. The slash of IMG/1 stays in the printed title and becomes a dash only in the file
    // name.
    doc.type = TypeDemande::Examen;
    doc.demande.texte = QStringLiteral("Foie normal");
    doc.demande.numero = QStringLiteral("IMG/1");
    doc.medecin = QStringLiteral("Mukendi");
    const QByteArray examen = runTask(buildDemandePdfBytes(doc));
    EXPECT_TRUE(renderPdfPage(examen, 0).save(savePdf(examen, QStringLiteral("examen_imagerie.pdf")) + QStringLiteral(".png")));
    pdf = readPdf(examen);
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("RAPPORT D'IMAGERIE N° IMG/1")));
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("Foie normal")));
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("Mukendi")));
    EXPECT_EQ(nomFichierDemande(TypeDemande::Examen, doc.demande), QStringLiteral("examen_IMG-1.pdf"));
}

} // namespace
} // namespace kesoru::test
