/*
 * Checks hospital billing from typed text to stored row to printed page. Pure helpers come first:
 * totals, currency conversion, length of stay, and the texts proposed for a detected stay or
 * unpaid sales. The fixture tests then save an invoice through a store on the test database, pay
 * it, and link a patient to a client so that his sales can be found. The remaining tests pass
 * in-memory invoices and stays to the summaries, the cash ticket and the PDF builders, then look
 * into the bytes produced. Amounts are text in a typed line and doubles once read.
 */
#include "viewmodels/hopital_facturation.h"

#include "services/database/clients_store.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "services/sync/hospital_fixture.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "documents/hopital_documents.h"
#include "documents/hopital_reports.h"
#include "viewmodels/hopital_sejours.h"

#include <QRegularExpression>

namespace kesoru::test {
namespace {

using namespace hopital;

// Builds typed lines that differ in their amount alone. The other two texts are not blank, so a
// refused or uncounted line is due to its amount unless the test clears the label itself. Amounts
// stay text because reading them is part of what is tested.
std::vector<LigneSaisie> lignes(std::initializer_list<const char*> montants) {
    std::vector<LigneSaisie> out;
    for (const char* m : montants) out.push_back({QStringLiteral("consultation"), QStringLiteral("x"), QString::fromUtf8(m)});
    return out;
}

TEST(HopitalFactureForm, TotalsConversionAndDetectedTexts) {
    struct Case {
        const char* name;
        std::vector<LigneSaisie> lignes;
        const char* assurance;
        double brut, assurance_, patient;
    };
    // The insurer's share is kept between 0 and the total, and the patient owes the rest: 500 on a
    // total of 300 becomes 300 and leaves 0, while -500 becomes 0 and leaves 300. The first case
    // also mixes a point and a comma as decimal sign.
    const Case cases[] = {
        {"cents add up to the cent", lignes({"0.1", "0,2"}), "", 0.30, 0, 0.30},
        {"insurance above the total", lignes({"300"}), "500", 300, 300, 0},
        {"negative insurance", lignes({"300"}), "-500", 300, 0, 300},
        {"unreadable amounts count 0", lignes({"abc", "100"}), "x", 100, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Totaux t = totaux(c.lignes, QString::fromUtf8(c.assurance));
        EXPECT_DOUBLE_EQ(t.brut, c.brut);
        EXPECT_DOUBLE_EQ(t.assurance, c.assurance_);
        EXPECT_DOUBLE_EQ(t.patient, c.patient);
    }

    // With no rate passed, 2800 francs to the dollar apply: 28000 / 2800 = 10.00, and 10.00 × 2800
    // gives 28000.00 back. The lines are rewritten in place, and an empty or zero amount keeps its
    // typed text instead of becoming 0.00.
    std::vector<LigneSaisie> l = lignes({"28000", "", "0"});
    changerDevise(l, QStringLiteral("CDF"), QStringLiteral("USD"), std::nullopt);
    EXPECT_EQ(l[0].montant, "10.00");
    EXPECT_EQ(l[1].montant, "");
    EXPECT_EQ(l[2].montant, "0");
    changerDevise(l, QStringLiteral("USD"), QStringLiteral("CDF"), std::nullopt);
    EXPECT_EQ(l[0].montant, "28000.00");
    EXPECT_DOUBLE_EQ(convertir(QStringLiteral("CDF"), QStringLiteral("USD"), 50, 0.0), 50) << "no division by 0";

    // Full 24-hour periods are counted, rounded down, with a minimum of 1. The current time is an
    // argument, so the results do not depend on the day the test runs. An entry date that cannot
    // be read counts one day, like one in the future.
    const DateTime now = DateTime::local(2025, 3, 7, 12);
    EXPECT_EQ(joursDeSejour(QStringLiteral("2025-03-06T00:00:00"), now), 1); // 36 h
    EXPECT_EQ(joursDeSejour(QStringLiteral("2025-03-05T11:00:00"), now), 2); // 49 h
    EXPECT_EQ(joursDeSejour(QStringLiteral("2025-03-09"), now), 1);          // in the future
    EXPECT_EQ(joursDeSejour(QStringLiteral("n'importe"), now), 1);

    SejourDetecte d;
    // The room is an optional and needs a value before its fields are set through the arrow. The
    // service stays unset, which is why its text comes back empty further down.
    d.chambre = HopitalChambre{};
    d.chambre->numero = QStringLiteral("12");
    d.chambre->prixJour = 25;
    d.chambre->devise = QStringLiteral("USD");
    d.jours = 2;
    d.totalChambre = 50;
    EXPECT_EQ(texteChambreSejour(d), QStringLiteral("Chambre 12 : 2 jour(s) × 25.00 USD = 50.00 USD"));
    EXPECT_EQ(texteServiceSejour(d), QString());
    // The room total is in dollars and the invoice in francs, so it is converted at the rate
    // given: 50 × 2800 = 140000.00.
    const std::vector<LigneSaisie> frais = fraisSejour(d, QStringLiteral("CDF"), 2800.0);
    ASSERT_EQ(frais.size(), 1u) << "a stay without its service adds the room only";
    EXPECT_EQ(frais[0].libelle, QStringLiteral("Chambre 12 (2 jour(s))"));
    EXPECT_EQ(frais[0].montant, "140000.00");

    // The first figure is the amount owed in francs and the last the number of sales.
    EXPECT_EQ(texteVentes({15000, 0, 2}), QStringLiteral("2 vente(s) non soldée(s) : 15000 FC"));
    // A dollar-paid sale is stored in francs: 28,000 FC are 28000.00 FC or 10.00 USD.
    EXPECT_EQ(ligneVentes({28000, 0, 1}, QStringLiteral("CDF"), std::nullopt)->montant, "28000.00");
    EXPECT_EQ(ligneVentes({28000, 0, 1}, QStringLiteral("USD"), std::nullopt)->montant, "10.00");
    EXPECT_EQ(ligneVentes({28000, 0, 1}, QStringLiteral("USD"), std::nullopt)->type, "medicament");
}

// Adds a session and a stored patient to the shared hospital fixture. Both carry company 1 and
// branch 3, so the patient belongs to the branch the session works in; change the two together.
class HopitalFacturationTest : public HospitalSyncTest {
protected:
    static Session session() { return {1, 3}; }
    Patient patient() {
        Patient p;
        p.nom = QStringLiteral("Kabila");
        p.succursaleId = 3;
        p.companyId = 1;
        p.pendingAction = QStringLiteral("create");
        // The id of the new row is put back on the object because the tests dereference it to fill
        // an invoice's patientId.
        p.id = HospitalStore(service).insertPatient(p);
        return p;
    }
};

TEST_F(HopitalFacturationTest, AnInvoiceNeedsAPatientAndALineAndIsWrittenWithAllItsLinesOrNone) {
    const Patient p = patient();
    const HospitalCareStore care(service);
    // The invoice as its form hands it over, for the patient picked.
    FacturePatient saisie;
    saisie.patientId = *p.id;
    saisie.devise = QStringLiteral("CDF");
    FacturePatient sansPatient = saisie;
    sansPatient.patientId = 0;
    // Input errors come back in refus and a session without a branch in session, so a caller has
    // to look at both. A label made of blanks and an amount of 0 each disqualify a line, and an
    // invoice left with no usable line is refused.
    EXPECT_EQ(enregistrerFacture(sansPatient, lignes({"10"}), session(), care).refus, kChoisirPatient);
    std::vector<LigneSaisie> sansLibelle = lignes({"10"});
    sansLibelle[0].libelle = QStringLiteral("  ");
    EXPECT_EQ(enregistrerFacture(saisie, sansLibelle, session(), care).refus, kLigneRequise);
    EXPECT_EQ(enregistrerFacture(saisie, lignes({"0"}), session(), care).refus, kLigneRequise);
    EXPECT_EQ(enregistrerFacture(saisie, lignes({"10"}), {1, std::nullopt}, care).session, sector::kSessionInvalide);
    // The four refused attempts above left no invoice header behind.
    EXPECT_EQ(count("factures_patient"), 0);

    // Makes the second line fail once the save is under way: 10 passes and 20 aborts. Both tables
    // must then be empty, which holds only if the header and its lines share one transaction. The
    // trigger stays in place afterwards, so the amounts used below avoid 20.
    exec("CREATE TEMP TRIGGER fail_line BEFORE INSERT ON main.facture_lignes WHEN NEW.montant = 20 "
         "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    EXPECT_ANY_THROW(enregistrerFacture(saisie, lignes({"10", "20"}), session(), care));
    EXPECT_EQ(count("factures_patient"), 0);
    EXPECT_EQ(count("facture_lignes"), 0);

    // Two lines count, 0.1 + 0.2 = 0.3. The insurer takes 0.1 and the patient owes 0.2, while the
    // 5 without a label appears neither in the total nor among the stored lines.
    std::vector<LigneSaisie> l = lignes({"0.1", "0.2", "5"});
    l[2].libelle.clear(); // typed without a libellé: neither stored nor counted
    saisie.assureur = QStringLiteral(" Mutuelle ");
    saisie.montantAssurance = 0.1;
    const NouvelleFacture f = enregistrerFacture(saisie, l, session(), care);
    ASSERT_TRUE(f.facture.id);
    const Json stored = row("factures_patient", *f.facture.id);
    EXPECT_DOUBLE_EQ(stored["montant_total"].get<double>(), 0.3);
    EXPECT_DOUBLE_EQ(stored["montant_assurance"].get<double>(), 0.1);
    EXPECT_DOUBLE_EQ(stored["montant_patient"].get<double>(), 0.2);
    EXPECT_EQ(stored["assureur"], "Mutuelle");
    EXPECT_EQ(stored["devise"], "CDF");
    EXPECT_EQ(stored["pending_action"], "create");
    EXPECT_EQ(count("facture_lignes"), 2);

    // 0.20 pays it, whatever the sums of doubles say; a payment of none is refused.
    const auto paiement = [](double montant, const char* mode) {
        FacturePaiement saisi;
        saisi.montant = montant;
        saisi.modePaiement = QString::fromLatin1(mode);
        return saisi;
    };
    EXPECT_EQ(encaisser(f.facture, p, paiement(0, ""), session(), care, {}).refus, kMontantInvalide);
    // In doubles 0.3 - 0.1 gives 0.19999999999999998 and 0.1 + 0.1 gives 0.2, so an exact
    // comparison of such results could miss by a hair. The new status is read from the invoice
    // that encaisser returns.
    const Paiement paid = encaisser(f.facture, p, paiement(0.1 + 0.1, ""), session(), care, {});
    EXPECT_EQ(paid.facture.statut, "payee");
    EXPECT_EQ(paid.paiement.modePaiement, "cash") << "no mode chosen is cash";
}

TEST_F(HopitalFacturationTest, PickingAPatientTwiceLinksOneClientAndReadsHisUnpaidSales) {
    const Patient listed = patient();
    // Two copies of the same listed patient, taken before a client is linked. The second still
    // lacks a clientId when its turn comes, as happens when a list was read before the first pick.
    Patient first = listed, second = listed;
    const HospitalStore store(service);
    const ClientsStore clients(service);
    // The result is empty for want of sales, yet the call has already set clientId on the object
    // passed in. The sales inserted next depend on that id.
    EXPECT_FALSE(detecterVentes(first, session(), store, clients)) << "no sale yet";
    ASSERT_TRUE(first.clientId);
    exec("INSERT INTO ventes (numero_vente, client_id, company_id, date_vente, total_ht, total_ttc, montant_paye, "
         "total_apres_remise, tva, payment_method, created_by, payment_currency, is_synced) VALUES ('V1', ?, 1, '2025-03-01', 10000, 10000, 0, 10000, 0, 'cash', 1, 'CDF', 1), "
         "('V2', ?, 1, '2025-03-02', 28000, 28000, 23000, 28000, 0, 'cash', 1, 'USD', 1)",
         {*first.clientId, *first.clientId});
    // What is owed is the total less what was paid: 10000 - 0 for V1 and 28000 - 23000 for V2, so
    // 15000. V2 was paid in USD, but its figures are francs already and are added unconverted.
    const std::optional<VentesNonSoldees> v = detecterVentes(second, session(), store, clients);
    ASSERT_TRUE(v);
    EXPECT_EQ(second.clientId, first.clientId);
    EXPECT_EQ(count("clients"), 1);
    EXPECT_EQ(texteVentes(*v), QStringLiteral("2 vente(s) non soldée(s) : 15000 FC"));
}

TEST(HopitalFactureDocuments, SummaryRowsFileNameTicketAndPeriodFigures) {
    FacturePatient f;
    f.id = 3;
    f.devise = QStringLiteral("CDF");
    f.montantTotal = f.montantPatient = 1000;
    // Leaves 1000 - 999.994 = 0.006 to pay. Two decimals show that as 0.01, but the row keeps the
    // tone of a settled invoice because the remainder is less than a cent.
    f.montantPaye = 999.994;
    const auto labels = [](const std::vector<LigneResume>& rows) {
        QStringList out;
        for (const LigneResume& r : rows) out << r.label;
        return out;
    };
    std::vector<LigneResume> rows = resumeFacture(f);
    EXPECT_FALSE(labels(rows).contains(QStringLiteral("Pris en charge assurance")));
    EXPECT_EQ(rows[3].label, QStringLiteral("Reste à payer"));
    EXPECT_EQ(rows[3].value, QStringLiteral("0.01 CDF"));
    EXPECT_EQ(rows[3].ton, StatusTone::Success);
    // An insured share above 0 adds a row of its own, which moves the remaining amount from index
    // 3 to index 4.
    f.montantAssurance = 0.5;
    f.montantPaye = 0;
    rows = resumeFacture(f);
    EXPECT_TRUE(labels(rows).contains(QStringLiteral("Pris en charge assurance")));
    EXPECT_EQ(rows[4].ton, StatusTone::Danger);

    f.numeroFacture = QStringLiteral("FA/2025/7");
    // The slashes of the invoice number become dashes, since a slash would split the file name
    // into folders.
    EXPECT_EQ(nomFichierFacture(f), QStringLiteral("facture_FA-2025-7.pdf"));

    FacturePaiement p;
    p.montant = 250;
    p.datePaiement = QStringLiteral("2025-03-07");
    Patient patient;
    patient.nom = QStringLiteral("Kabila");
    // The invoice passed to the ticket already includes this payment: 1000 - 250 leaves the 750.00
    // expected below.
    f.montantPaye = 250;
    const QByteArray ticket = buildPaiementTicketBytes(p, f, patient, {}, QStringLiteral("Élodie"));
    // The heading breaks between words: 34 characters do not fit the 32 of the line.
    EXPECT_TRUE(ticket.contains("RECU DE PAIEMENT - FACTURE\n"));
    EXPECT_TRUE(ticket.contains("PATIENT\n"));
    EXPECT_TRUE(ticket.contains("Montant paye"));
    EXPECT_TRUE(ticket.contains("250.00 CDF"));
    EXPECT_TRUE(ticket.contains("Reste a payer"));
    EXPECT_TRUE(ticket.contains("750.00 CDF"));
    // The literal is cut in two because a hex escape takes in all hex digits that follow, and the
    // c and e of "ces" are hex digits. The è is expected as the single byte 0xE8. No mode was set
    // on this payment, and it prints as cash.
    EXPECT_TRUE(ticket.contains("Mode: Esp\xE8" "ces"));
    EXPECT_TRUE(ticket.contains("Caissier: Elodie"));
    EXPECT_TRUE(ticket.contains("KESORU"));
    // Blank lines come first so that the last printed text clears the blade, then the ESC/POS cut
    // command. Text added to the ticket has to go before them.
    EXPECT_TRUE(ticket.endsWith(QByteArray("\n\n\n\n\n\x1D\x56\x30")));
    // A mode without a known label is printed as it is stored.
    p.modePaiement = QStringLiteral("cheque");
    EXPECT_TRUE(buildPaiementTicketBytes(p, f, patient, {}, std::nullopt).contains("Mode: cheque"));

    const auto invoice = [](const char* devise, double share, double paye) {
        FacturePatient i;
        i.devise = QString::fromUtf8(devise);
        i.montantPatient = share;
        i.montantPaye = paye;
        i.dateFacture = QStringLiteral("2025-03-07");
        return i;
    };
    // Amounts in different currencies are not added together. Currencies follow the order in which
    // they first appear: dollars lead here, francs in the band below, where the same invoices come
    // the other way round.
    const std::vector<FacturePatient> both = {invoice("USD", 10, 10), invoice("CDF", 5000, 0)};
    EXPECT_EQ(bandeHistorique({invoice("CDF", 5000, 0), invoice("USD", 10, 10)}),
              QStringLiteral("2 facture(s) · Facturé : 5000.00 CDF + 10.00 USD · Payé : 0.00 CDF + 10.00 USD"));
    const std::vector<TotalDevise> t = totauxParDevise(both);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].devise, "USD");
    EXPECT_EQ(t[1].devise, "CDF");
    EXPECT_DOUBLE_EQ(t[1].reste, 5000);
}

TEST(HopitalSejoursReport, CountsByServiceNameAndPlaceholders) {
    Sejours d;
    HopitalService a, b;
    a.id = 1;
    b.id = 2;
    // Two services share a name, so their stays must be counted together although the ids differ.
    a.nom = b.nom = QStringLiteral("Maternité");
    d.services = {a, b};
    const auto stay = [](int64_t id, int64_t service, const char* entree, const char* statut) {
        Hospitalisation h;
        h.id = id;
        h.serviceId = service;
        h.dateEntree = QString::fromUtf8(entree);
        h.statut = QString::fromUtf8(statut);
        return h;
    };
    // Stay 5 opens March and stays 6 and 7 fall on its last day, one of them with a time. Stay 8
    // is a day too early, and stay 7 names a service that is not in the list.
    d.sejours = {stay(5, 1, "2025-03-01", "en_cours"), stay(6, 2, "2025-03-31", "sortie"),
                 stay(7, 9, "2025-03-31T08:00", "sortie"), stay(8, 1, "2025-02-28", "sortie")};
    const std::vector<Hospitalisation> march = sejoursDePeriode(d.sejours, QDate(2025, 3, 1), QDate(2025, 3, 31), false);
    ASSERT_EQ(march.size(), 3u) << "an entry on either end day is in; one before is not";
    EXPECT_EQ(*march.front().id, 5);
    const ComptesSejours c = compterSejours(d, march);
    ASSERT_EQ(c.parService.size(), 2u);
    // Grouping goes by name: stays 5 and 6 make 2 under the shared name, and the unknown service 9
    // goes under a question mark instead of being dropped.
    EXPECT_EQ(c.parService[0], std::make_pair(QStringLiteral("Maternité"), 2));
    EXPECT_EQ(c.parService[1], std::make_pair(QStringLiteral("?"), 1));
    EXPECT_EQ(totalSejours(c), QStringLiteral("Total : 3 hospitalisation(s) - 1 en cours, 2 sortie(s)"));
    EXPECT_EQ(totalSejours({}), QStringLiteral("Total : 0 hospitalisation(s) - 0 en cours, 0 sortie(s)"));
    EXPECT_EQ(numeroSejour(march.front()), QStringLiteral("HOSP-5"));
    // No patients were loaded, so the lookup falls back on a generic word. Room and bed become
    // question marks in the same way.
    EXPECT_EQ(d.patientNom(5), QStringLiteral("Patient"));
    EXPECT_EQ(detailsHistorique(d, march.front()),
              QStringLiteral("En attente de synchronisation · Maternité · Chambre ? · Lit ? · Entrée: 2025-03-01"));

    // The report receives the full list and applies the period itself, hence the check further
    // down that HOSP-8 is absent.
    const QByteArray pdf = runTask(rapportHospitalisationsPdf(d, QDate(2025, 3, 1), QDate(2025, 3, 31), {}));
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    EXPECT_TRUE(read.text().contains(QStringLiteral("HOSP-5")));
    EXPECT_TRUE(read.text().contains(QStringLiteral("Total : 3 hospitalisation(s) - 1 en cours, 2 sortie(s)")));
    EXPECT_FALSE(read.text().contains(QStringLiteral("HOSP-8")));
    savePdf(pdf, QStringLiteral("rapport_hospitalisations.pdf"));
}

TEST(HopitalFacturePdf, AHundredAndTwentyLinesGoOnOverTwoPages) {
    DocumentFacture doc;
    doc.facture.id = 9;
    doc.facture.devise = QStringLiteral("CDF");
    // The total matches the 120 lines of 100 added below, 12000.
    doc.facture.montantTotal = doc.facture.montantPatient = 120 * 100;
    doc.patient.nom = QStringLiteral("Kabila");
    for (int i = 1; i <= 120; ++i) {
        FactureLigne l;
        l.libelle = QStringLiteral("Prestation n°%1").arg(i);
        l.montant = 100;
        doc.lignes.push_back(l);
    }
    FacturePaiement p;
    p.montant = 500;
    p.datePaiement = QStringLiteral("2025-03-07");
    doc.paiements = {p};
    const QByteArray pdf = runTask(buildFacturePdfBytes(doc));
    const ReadPdf read = readPdf(pdf);
    ASSERT_TRUE(read.ok);
    EXPECT_GE(read.pageCount(), 2);
    // The reader gives the later pages' glyphs one per line: compare without blanks.
    const auto bare = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
    const QString all = bare(read.text());
    // An exact count shows that no row was lost or printed twice at the page break.
    EXPECT_EQ(all.count(QStringLiteral("Prestationn°")), 120);
    EXPECT_TRUE(all.contains(QStringLiteral("Prestationn°120")));
    EXPECT_FALSE(bare(read.pageTexts.first()).contains(QStringLiteral("Prestationn°120"))) << "the table goes on";
    EXPECT_TRUE(bare(read.pageTexts.last()).contains(QStringLiteral("Historiquedespaiements")));
    // The insured share is 0 on this invoice, so its summary row must be left out.
    EXPECT_FALSE(all.contains(QStringLiteral("Prisenchargeassurance")));
    savePdf(pdf, QStringLiteral("facture_120.pdf"));
}

} // namespace
} // namespace kesoru::test
