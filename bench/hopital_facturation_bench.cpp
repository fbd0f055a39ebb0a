// The hospital desks over a large branch: 20,000 invoices, 10,000 stays, 100,000 counter sales
// of which 200 are the patient's unpaid ones. Aims: "/hopital_facturation" loaded under 300 ms
// and "/hopital_hospitalisations" under 200 ms (from the load to the first painted list); an
// invoice of 20 lines saved under 5 ms; a payment settling the 200 unpaid sales under 10 ms and
// their detection under 20 ms; a 120-line invoice PDF under 300 ms; the period reports of a
// month (about 6,700 invoices, 3,300 stays) laid out without a stall over 100 ms. Build with
// -DCMAKE_BUILD_TYPE=Release; the data set is made once.
#include "bench_support.h"
#include "module_list_support.h"
#include "core/app_config.h"
#include "screens/hopital/facturation_screen.h"
#include "screens/hopital/hospitalisations_screen.h"
#include "services/database/clients_store.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "documents/hopital_documents.h"
#include "documents/hopital_reports.h"
#include "viewmodels/hopital_facturation.h"
#include "viewmodels/hopital_sejours.h"

#include <QApplication>
#include <QListView>

#include <memory>

using namespace kesoru;

namespace {

// Spread over the 2,000 patients this makes ten invoices each, and the stays make five each.
constexpr int kInvoices = 20000;
constexpr int kStays = 10000;
constexpr int kSales = 100000;
// Must divide kSales exactly. fill() gives client 1 every (kSales / kUnpaid)th sale, here every
// 500th, and the detection benchmark fails on any count other than this one.
constexpr int kUnpaid = 200;
constexpr int kPatients = 2000;

// Owns the data set and the two screens over it. They are created last because they need both the
// open session and the filled tables.
struct Hospital {
    Hospital() : dir(QDir::currentPath() + QStringLiteral("/kesoru-bench-XXXXXX")) {
        bench::openHospitalSession(dir.path());
        fill(DatabaseService::instance().database());
        facturation = bench::shown(std::make_unique<HopitalFacturationScreen>());
        hospitalisations = bench::shown(std::make_unique<HopitalHospitalisationsScreen>());
    }

    // Parents are inserted before the rows that name them: the client before its patient, then
    // service, room and bed before the stays. Everything is written in one transaction.
    static void fill(SQLite::Database& db) {
        SQLite::Transaction tx(db);
        db.exec("INSERT INTO clients (id, first_name, last_name, phone, company_id, is_synced) VALUES (1, 'Jean', 'Kabila', '', 1, 1)");
        SQLite::Statement pa(db, "INSERT INTO patients (id, sync_id, nom, client_id, succursale_id, company_id, is_synced) "
                                 "VALUES (?, ?, ?, ?, 3, 1, 1)");
        for (int i = 1; i <= kPatients; ++i) {
            pa.bind(1, i);
            pa.bind(2, std::to_string(1000 + i));
            pa.bind(3, "Patient " + std::to_string(i));
            // Patient 1 alone is linked to a client, the one whose sales are left unpaid. All the
            // others get NULL, so no other patient leads to counter sales.
            if (i == 1) pa.bind(4, 1);
            else pa.bind(4);
            pa.exec();
            pa.reset();
        }
        // One service, one room and one bed, each with id 1, are enough: every stay below points
        // to them.
        db.exec("INSERT INTO hopital_services (id, sync_id, nom, prix, succursale_id, company_id, is_synced) VALUES "
                "(1, '21', 'Maternité', 25, 3, 1, 1)");
        db.exec("INSERT INTO hopital_chambres (id, sync_id, numero, prix_jour, succursale_id, company_id, is_synced) VALUES "
                "(1, '31', '12', 25, 3, 1, 1)");
        db.exec("INSERT INTO hopital_lits (id, sync_id, chambre_id, numero, statut, succursale_id, company_id, is_synced) "
                "VALUES (1, '51', 1, '1', 'occupe', 3, 1, 1)");
        SQLite::Statement f(db, "INSERT INTO factures_patient (patient_id, devise, montant_total, montant_patient, "
                                "montant_paye, statut, date_facture, succursale_id, company_id, is_synced) "
                                "VALUES (?, ?, 1000, 1000, ?, ?, ?, 3, 1, 1)");
        // Month and payment both follow i % 3: January's invoices are paid, those of February and
        // March are not. Invoice 20 belongs to patient 21, is in USD, unpaid and dated 2025-03-12
        // (20 % 3 = 2, 20 % 18 = 2). March receives 6,667 of them.
        for (int i = 1; i <= kInvoices; ++i) {
            f.bind(1, 1 + i % kPatients);
            f.bind(2, i % 4 == 0 ? "USD" : "CDF");
            f.bind(3, i % 3 == 0 ? 1000.0 : 0.0);
            f.bind(4, i % 3 == 0 ? "payee" : "impayee");
            // The day runs from 10 to 27, so it has two digits without padding and exists in
            // February too.
            f.bind(5, "2025-0" + std::to_string(1 + i % 3) + "-" + std::to_string(10 + i % 18));
            f.exec();
            f.reset();
        }
        SQLite::Statement h(db, "INSERT INTO hospitalisations (patient_id, service_id, chambre_id, lit_id, date_entree, "
                                "statut, succursale_id, company_id, is_synced) VALUES (?, 1, 1, 1, ?, ?, 3, 1, 1)");
        // Same date rule as the invoices, which puts 3,333 stays in March. Even ones are still
        // running, odd ones have ended.
        for (int i = 1; i <= kStays; ++i) {
            h.bind(1, 1 + i % kPatients);
            h.bind(2, "2025-0" + std::to_string(1 + i % 3) + "-" + std::to_string(10 + i % 18));
            h.bind(3, i % 2 == 0 ? "en_cours" : "sortie");
            h.exec();
            h.reset();
        }
        SQLite::Statement v(db, "INSERT INTO ventes (numero_vente, client_id, company_id, date_vente, total_ht, total_apres_remise, tva, "
                                "total_ttc, montant_paye, payment_currency, payment_method, created_by, is_synced) "
                                "VALUES (?, ?, 1, ?, 1000, 1000, 0, 1000, ?, 'CDF', 'cash', 1, 1)");
        for (int i = 1; i <= kSales; ++i) {
            // True for i = 500, 1000 and so on up to 100,000, which makes 200 sales.
            const bool mine = i % (kSales / kUnpaid) == 0;
            v.bind(1, "V" + std::to_string(i));
            // The other sales go to clients 3 to 501, because i % 500 is never 0 for them. None
            // can fall to client 1 and change the expected count.
            if (mine) v.bind(2, 1);
            else v.bind(2, 2 + i % 500);
            v.bind(3, "2025-02-" + std::to_string(10 + i % 18) + "T09:00:00");
            // Every sale totals 1,000, so client 1 owes 200,000 in all while the others owe
            // nothing.
            v.bind(4, mine ? 0.0 : 1000.0);
            v.exec();
            v.reset();
        }
        tx.commit();
    }

    // First member, so it is created before the session needs its path and would be removed only
    // after the screens are gone.
    QTemporaryDir dir;
    std::unique_ptr<HopitalFacturationScreen> facturation;
    std::unique_ptr<HopitalHospitalisationsScreen> hospitalisations;
};

// One instance serves all benchmarks of the program. What one of them writes stays for the next,
// so those that depend on unpaid sales restore them first.
Hospital& hospital() {
    static Hospital& h = bench::keepNew<Hospital>();
    return h;
}

// The argument is evaluated before timeOpened starts, so the first call fills the database outside
// the measurement.
void BM_FacturationOpened(benchmark::State& state) { bench::timeOpened(state, *hospital().facturation); }
void BM_FacturationOpened_Raw(benchmark::State& state) { bench::timeOpenedRaw(state, *hospital().facturation); }

void BM_HospitalisationsOpened(benchmark::State& state) { bench::timeOpened(state, *hospital().hospitalisations); }
void BM_HospitalisationsOpened_Raw(benchmark::State& state) { bench::timeOpenedRaw(state, *hospital().hospitalisations); }

// The in-memory counterpart of the first patient row. Its client, company and branch must agree
// with fill(), since the unpaid sales are found through client 1.
Patient patientOne() {
    Patient p;
    p.id = 1;
    p.nom = QStringLiteral("Patient 1");
    p.clientId = 1;
    p.companyId = 1;
    p.succursaleId = 3;
    return p;
}

void BM_InvoiceOf20LinesSaved(benchmark::State& state) {
    bench::Stall stall(state);
    hospital();
    std::vector<hopital::LigneSaisie> lignes;
    // Amounts are handed over as text, the form that LigneSaisie takes, so reading them as numbers
    // is part of the save.
    for (int i = 0; i < 20; ++i)
        lignes.push_back({QStringLiteral("consultation"), QStringLiteral("Acte %1").arg(i), QStringLiteral("1500")});
    const HospitalCareStore care;
    FacturePatient saisie;
    saisie.patientId = *patientOne().id;
    // A returned invoice without an id counts as a failed save. The saved invoices remain in the
    // database for the benchmarks that follow.
    for (auto _ : stall.loop())
        if (!hopital::enregistrerFacture(saisie, lignes, {1, 3}, care).facture.id)
            state.SkipWithError("not saved");
}

// Each run pays an invoice whose medication lines settle the 200 unpaid sales in full; the
// sales are unpaid again (untimed) before the next run.
void BM_PaymentSettling200Sales(benchmark::State& state) {
    bench::Stall stall(state);
    hospital();
    SQLite::Database& db = DatabaseService::instance().database();
    const HospitalCareStore care;
    const Patient p = patientOne();
    FacturePatient f;
    f.patientId = 1;
    // 200 x 1,000 = 200,000, exactly what the unpaid sales add up to, so a full payment leaves
    // none of them open.
    f.montantTotal = f.montantPatient = kUnpaid * 1000.0;
    f.dateFacture = QStringLiteral("2025-03-07");
    f.succursaleId = 3;
    f.companyId = 1;
    FactureLigne l;
    l.type = QStringLiteral("medicament");
    l.libelle = QStringLiteral("Médicaments");
    // The single medication line carries the whole amount. Only with this share can the payment
    // cover all the sales.
    l.montant = f.montantPatient;
    l.companyId = 1;
    for (auto _ : stall.loop()) {
        stall.pause();
        // Restores just the 200 sales of client 1; those of the other clients stay paid.
        db.exec("UPDATE ventes SET montant_paye = 0 WHERE client_id = 1");
        // The same object serves every iteration, so the amount paid goes back to zero before it
        // is inserted as a new invoice.
        f.montantPaye = 0;
        f.id.reset(); // a new invoice each run
        f.id = care.insertFacturePatientWithLignes(f, {l});
        // The reset's own pages are copied back now, not by the timed commit that crosses the threshold.
        db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        stall.resume();
        FacturePaiement saisie;
        saisie.montant = f.montantPatient;
        const hopital::Paiement paid = hopital::encaisser(f, p, saisie, {1, 3}, care, std::nullopt);
        // The amounts are doubles, so a cent of tolerance is left. Anything below 199,999.99 means
        // some sales were not settled and the time is not comparable.
        if (paid.regleVentes < f.montantPatient - 0.01) state.SkipWithError("not settled");
    }
}

void BM_UnpaidSalesDetected(benchmark::State& state) {
    bench::Stall stall(state);
    hospital();
    const HospitalStore store;
    const ClientsStore clients;
    Patient p = patientOne();
    // The payment benchmark leaves these sales settled after its last iteration, so without this
    // the count would depend on which benchmarks ran before.
    DatabaseService::instance().database().exec("UPDATE ventes SET montant_paye = 0 WHERE client_id = 1");
    for (auto _ : stall.loop()) {
        const auto v = hopital::detecterVentes(p, {1, 3}, store, clients);
        // Covers both an empty result and a wrong number, so a detection that finds too little
        // cannot pass as a fast one.
        if (!v || v->nb != kUnpaid) state.SkipWithError("wrong count");
    }
}

void BM_UnpaidSalesDetected_Raw(benchmark::State& state) {
    hospital();
    const HospitalStore store;
    const ClientsStore clients;
    Patient p = patientOne();
    // The same reset as above, since either benchmark can be selected alone or follow a payment.
    DatabaseService::instance().database().exec("UPDATE ventes SET montant_paye = 0 WHERE client_id = 1");
    bench::timeRaw(state, [&] { hopital::detecterVentes(p, {1, 3}, store, clients); });
}

void BM_InvoicePdfOf120Lines(benchmark::State& state) {
    bench::Stall stall(state);
    hospital();
    // Filled in memory only; its lines are not written to the database, and the loop covers the
    // making of the PDF.
    DocumentFacture doc;
    doc.facture.id = 1;
    doc.patient = patientOne();
    for (int i = 0; i < 120; ++i) {
        FactureLigne l;
        l.libelle = QStringLiteral("Prestation %1").arg(i);
        l.montant = 100;
        doc.lignes.push_back(l);
    }
    for (auto _ : stall.loop()) benchmark::DoNotOptimize(QCoro::waitFor(buildFacturePdfBytes(doc)).size());
}

// The month's report over the desk's rows as loaded: the window waits only for the hand-back.
template <class Donnees>
void timeReport(benchmark::State& state, const Donnees& d, QCoro::Task<QByteArray> (*report)(Donnees, QDate, QDate, CompanyHeader)) {
    // The report takes its data by value, so each iteration works on a fresh copy of d and the
    // copy is part of the time. The period must be March 2025, one of the three months that fill()
    // uses.
    bench::Stall stall(state);
    for (auto _ : stall.loop())
        benchmark::DoNotOptimize(QCoro::waitFor(report(d, QDate(2025, 3, 1), QDate(2025, 3, 31), {})).size());
}

void BM_InvoiceReportOfAMonth(benchmark::State& state) {
    hospital();
    // The rows are read while the arguments are evaluated, before the loop starts. Donnees is
    // deduced from both the rows and the report function, so the two must agree.
    timeReport(state, hopital::chargerFactures({1, 3}, HospitalCareStore(), HospitalStore()), &rapportFacturationPdf);
}

void BM_StayReportOfAMonth(benchmark::State& state) {
    hospital();
    timeReport(state, hopital::chargerSejours({1, 3}, HospitalCareStore(), HospitalStore()), &rapportHospitalisationsPdf);
}

BENCHMARK(BM_FacturationOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacturationOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HospitalisationsOpened)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HospitalisationsOpened_Raw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InvoiceOf20LinesSaved)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaymentSettling200Sales)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpaidSalesDetected)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpaidSalesDetected_Raw)->Unit(benchmark::kMillisecond);
// A fixed three runs, as one report over thousands of rows is long enough to measure by itself.
BENCHMARK(BM_InvoiceReportOfAMonth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_StayReportOfAMonth)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_InvoicePdfOf120Lines)->Unit(benchmark::kMillisecond);

} // namespace

// The two screens are widgets and need a QApplication before hospital() creates them.
KESORU_BENCHMARK_MAIN(QApplication)
