// The hospital fetches at scale: N server patients (half already local by server id) merged into
// a file holding N/2 of them; a billing reply of 10,000 invoices with 40,000 lines and 20,000
// payments merged into a file holding half of the invoices and their lines.
#include "bench_support.h"
#include "core/json.h"
#include "services/database/database_service.h"
#include "services/database/transaction.h"
#include "services/sync/sectors/hospital_billing_sync.h"
#include "services/sync/sectors/hospital_registry_sync.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>

using namespace kesoru;

namespace {

// The INSERT texts below spell out branch 3 and company 1 as literals, while the JSON replies take
// the branch from here. Change both together, or the held rows and the reply would name different
// branches.
constexpr int64_t kBranch = 3;
const sync::FetchArgs kArgs{QString(), 1, kBranch};

// The query must give a row, as a COUNT does: execAndGet throws on an empty result.
int64_t countOf(SQLite::Database& db, const std::string& sql) { return db.execAndGet(sql).getInt64(); }

// N/2 patients of branch 3, the i-th known to the server as 1000000 + 2i.
void fillPatients(SQLite::Database& db, int n) {
    // One transaction around the whole loop, so that SQLite commits once and not for each row.
    runInTransaction(db, [&] {
        SQLite::Statement patient(db, "INSERT INTO patients (nom, succursale_id, company_id, sync_id, is_synced) "
                                      "VALUES (?, 3, 1, ?, 1)");
        // Steps by two, so only the even offsets are held: n = 2000 gives 1,000 rows with sync ids
        // 1000000, 1000002 and so on to 1001998. The odd ones are left for the merge to insert.
        for (int i = 0; i < n; i += 2) {
            patient.bind(1, "Patient local " + std::to_string(i));
            patient.bind(2, std::to_string(1000000 + i));
            patient.exec();
            patient.reset();
        }
    });
}

// Ids run without gaps from 1000000, so the even ones meet the rows of fillPatients and the odd
// ones are new. The name prefix tells an updated row from one still called "Patient local".
Json patientsReply(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"id", 1000000 + i},
                        {"numero_dossier", "DOS-" + std::to_string(i)},
                        {"nom", "Patient serveur " + std::to_string(i)},
                        {"prenom", "Jean"},
                        {"sexe", "M"},
                        {"date_naissance", "1990-05-01"},
                        {"telephone", "0810000000"},
                        {"groupe_sanguin", "O+"},
                        {"succursale_id", kBranch},
                        {"company_id", 1}});
    return list;
}

void BM_MergePatientsFetch(benchmark::State& state) {
    // Must be even: n = 5 would hold 3 patients (offsets 0, 2, 4) where the checks count on n / 2
    // = 2.
    const int n = int(state.range(0));
    const Json reply = patientsReply(n);
    bench::timeMerge(
        state, [n](SQLite::Database& db) { fillPatients(db, n); }, reply,
        [n](const Json& items) {
            sync::HospitalRegistrySync::mergePatients(items, kArgs);
            SQLite::Database& db = DatabaseService::instance().database();
            // The pair is the rows added, then the held rows overwritten. For n = 2000 the
            // expected result is {1000, 1000}; a merge that inserted every item would leave 3,000
            // rows and give {2000, 0}.
            const int all = int(countOf(db, "SELECT COUNT(*) FROM patients"));
            // Relies on the fill's rows having taken ids 1 to n / 2, so that the bound leaves out
            // the rows the merge has just inserted.
            const int renamed = int(countOf(db, "SELECT COUNT(*) FROM patients WHERE id <= " + std::to_string(n / 2) +
                                                    " AND nom LIKE 'Patient serveur%'"));
            return std::pair{all - n / 2, renamed};
        },
        {n / 2, n / 2});
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MergePatientsFetch)->Arg(2000)->Arg(10000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

constexpr int kInvoices = 10000;
constexpr int kLinesPerInvoice = 4;
constexpr int kPaymentsPerInvoice = 2;
constexpr int kPatients = 1000;

// 1,000 patients and every other invoice of the reply, with its lines.
void fillBilling(SQLite::Database& db) {
    // The fill skips every other offset, so twice the count is needed to get 1,000 patients.
    fillPatients(db, 2 * kPatients);
    runInTransaction(db, [&] {
        SQLite::Statement invoice(db, "INSERT INTO factures_patient (patient_id, devise, date_facture, succursale_id, "
                                      "company_id, sync_id, is_synced) VALUES (?, 'USD', '2025-03-07', 3, 1, ?, 1)");
        SQLite::Statement line(db, "INSERT INTO facture_lignes (facture_id, type, libelle, montant, company_id, "
                                   "sync_id, is_synced) VALUES (?, 'service', 'Acte', 10, 1, ?, 1)");
        for (int i = 0; i < kInvoices; i += 2) {
            // The local id of the patient that billingReply names by server id: invoice 1234 has
            // row 235 here and 1000000 + 2 * 234 = 1000468 there.
            invoice.bind(1, int64_t(1 + i % kPatients));
            invoice.bind(2, std::to_string(2000000 + i));
            invoice.exec();
            invoice.reset();
            // Read before the lines go in, because each line's insert changes the last row id.
            const int64_t id = db.getLastInsertRowid();
            for (int l = 0; l < kLinesPerInvoice; ++l) {
                line.bind(1, id);
                line.bind(2, std::to_string(3000000 + i * kLinesPerInvoice + l));
                line.exec();
                line.reset();
            }
        }
    });
}

Json billingReply() {
    Json factures = Json::array(), lignes = Json::array(), paiements = Json::array();
    for (int i = 0; i < kInvoices; ++i) {
        // The amounts agree with the rows below: 4 lines of 10 make the total of 40, and 2
        // payments of 10 the 20 paid.
        factures.push_back({{"id", 2000000 + i}, {"patient_id", 1000000 + 2 * (i % kPatients)},
                            {"numero_facture", "FAC-" + std::to_string(i)}, {"devise", "USD"}, {"montant_total", 40},
                            {"montant_assurance", 0}, {"montant_patient", 40}, {"montant_paye", 20}, {"statut", "partiel"},
                            {"date_facture", "2025-03-07"}, {"succursale_id", kBranch}, {"company_id", 1}});
        for (int l = 0; l < kLinesPerInvoice; ++l)
            lignes.push_back({{"id", 3000000 + i * kLinesPerInvoice + l}, {"facture_id", 2000000 + i},
                              {"type", "service"}, {"libelle", "Acte"}, {"montant", 10}});
        for (int p = 0; p < kPaymentsPerInvoice; ++p)
            paiements.push_back({{"id", 4000000 + i * kPaymentsPerInvoice + p}, {"facture_id", 2000000 + i},
                                 {"montant", 10}, {"mode_paiement", "cash"}, {"date_paiement", "2025-03-07"},
                                 {"succursale_id", kBranch}, {"company_id", 1}});
    }
    return {{"factures", factures}, {"lignes", lignes}, {"paiements", paiements}};
}

// Both fetches of one billing reply: invoices with their lines, then the payments.
void BM_MergeBillingReply(benchmark::State& state) {
    const Json reply = billingReply();
    bench::timeMerge(
        state, &fillBilling, reply,
        [](const Json& r) {
            // Invoices go first: the payments refer to them by server id, and the fill holds only
            // 5,000 of the 10,000.
            sync::HospitalBillingSync::mergeFactures(r["factures"], r["lignes"], kArgs);
            sync::HospitalBillingSync::mergePaiements(r["paiements"], kArgs);
            SQLite::Database& db = DatabaseService::instance().database();
            const int64_t invoices = countOf(db, "SELECT COUNT(*) FROM factures_patient");
            const int64_t lines = countOf(db, "SELECT COUNT(*) FROM facture_lignes");
            const int64_t payments = countOf(db, "SELECT COUNT(*) FROM facture_paiements");
            // The pair has two places for three counts, so the lines are folded into the first:
            // anything but 10,000 invoices with 40,000 lines turns it into -1. The fill holds no
            // payment, so all 20,000 must come from the reply.
            const bool whole = invoices == kInvoices && lines == kInvoices * kLinesPerInvoice;
            return std::pair{whole ? int(invoices) : -1, int(payments)};
        },
        {kInvoices, kInvoices * kPaymentsPerInvoice});
    // Each invoice counts as 7 items with its 4 lines and 2 payments, so one pass is 70,000 items.
    state.SetItemsProcessed(state.iterations() * kInvoices * (1 + kLinesPerInvoice + kPaymentsPerInvoice));
}
BENCHMARK(BM_MergeBillingReply)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
