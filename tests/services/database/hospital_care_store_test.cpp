/*
 * Tests the store for hospital stays, laboratory analyses, imaging examinations and patient
 * billing. Helpers insert records with a pending create in a default branch and company, and the
 * tests then play the steps of a push: list what is unsynced, perhaps edit, mark or clear, and
 * inspect the raw row. Analyses and examinations share one set of tests through a table of
 * callables. The last tests take server copies the other way and check which local rows they may
 * change.
 */
#include "services/database/hospital_care_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// The default scope of the helpers and lists; rows meant to be filtered out use these values plus
// one.
constexpr int64_t kBranch = 3;
constexpr int64_t kCompany = 1;

class HospitalCareStoreTest : public StoreTest {
protected:
    // Service, room and bed are fixed at 1, so only the patient, date, status and scope tell stays
    // apart. Returns the local id.
    int64_t addStay(int64_t patientId, const char* dateEntree, const char* statut, int64_t branch = kBranch,
                    int64_t company = kCompany) {
        Hospitalisation h;
        h.patientId = patientId;
        h.serviceId = h.chambreId = h.litId = 1;
        h.dateEntree = QString::fromUtf8(dateEntree);
        h.statut = QString::fromUtf8(statut);
        h.succursaleId = branch;
        h.companyId = company;
        h.pendingAction = QStringLiteral("create");
        return store.insertHospitalisation(h);
    }
    // Returns the whole record with its new id, because some tests edit it and write it back. The
    // patient owes the full total.
    FacturePatient addInvoice(double montantPatient, int64_t branch = kBranch) {
        FacturePatient f;
        f.patientId = 7;
        f.montantTotal = f.montantPatient = montantPatient;
        f.dateFacture = QStringLiteral("2025-03-07");
        f.succursaleId = branch;
        f.companyId = kCompany;
        f.pendingAction = QStringLiteral("create");
        f.id = store.insertFacturePatient(f);
        return f;
    }
    // The invoice id is taken as given, which lets a test plant a line on another invoice without
    // creating one.
    int64_t addLine(int64_t factureId, const char* libelle, double montant) {
        FactureLigne l;
        l.factureId = factureId;
        l.libelle = QString::fromUtf8(libelle);
        l.montant = montant;
        l.companyId = kCompany;
        l.pendingAction = QStringLiteral("create");
        return store.insertFactureLigne(l);
    }
    // Branch and company can be varied to plant payments that a scoped list must leave out.
    int64_t addPayment(int64_t factureId, const char* date, double montant, int64_t branch = kBranch,
                       int64_t company = kCompany) {
        FacturePaiement p;
        p.factureId = factureId;
        p.montant = montant;
        p.datePaiement = QString::fromUtf8(date);
        p.succursaleId = branch;
        p.companyId = company;
        p.pendingAction = QStringLiteral("create");
        return store.insertFacturePaiement(p);
    }
    // Keeps the order of the records. The id is dereferenced, so they must be stored rows that
    // have one.
    std::vector<int64_t> ids(const auto& records) {
        std::vector<int64_t> out;
        for (const auto& r : records) out.push_back(*r.id);
        return out;
    }

    HospitalCareStore store{service};
};

TEST_F(HospitalCareStoreTest, APatientsCurrentStayIsTheLatestEntryStillInTheHouse) {
    // The patient's only stay has ended, so there is no current one to return.
    addStay(7, "2025-02-01", "sortie");
    EXPECT_FALSE(store.getHospitalisationEnCoursByPatient(7, kCompany));

    addStay(7, "2025-03-01", "en_cours");
    const int64_t latest = addStay(7, "2025-03-05", "en_cours", kBranch + 1); // any branch
    // The next three stays are all dated after the expected one. Each would win if its filter were
    // absent: status, company, then patient.
    addStay(7, "2025-03-06", "sortie");
    addStay(7, "2025-03-07", "en_cours", kBranch, kCompany + 1);
    addStay(8, "2025-03-07", "en_cours");

    const auto current = store.getHospitalisationEnCoursByPatient(7, kCompany);
    ASSERT_TRUE(current);
    EXPECT_EQ(current->id, latest);
}

TEST_F(HospitalCareStoreTest, ADischargeDuringTheAdmissionPushIsSentAfterIt) {
    const int64_t stay = addStay(7, "2025-03-01", "en_cours");
    // Stands for the moment the admission is picked up for sending; the discharge below comes
    // after it.
    ASSERT_EQ(store.getUnsyncedHospitalisations(kCompany).size(), 1u);

    Hospitalisation h = *store.getHospitalisationEnCoursByPatient(7, kCompany);
    h.statut = QStringLiteral("sortie");
    h.dateSortie = QStringLiteral("2025-03-07");
    // The record was read with its pending create, and the discharge is written back without
    // changing that action.
    store.updateHospitalisation(h);
    // The answer is for the admission only. The server id and number are recorded, while the
    // action turns from create to update so that the discharge goes out next.
    store.markHospitalisationSynced(stay, QStringLiteral("310"), QStringLiteral("HOSP-310"));

    const Json row = one("SELECT * FROM hospitalisations WHERE id = ?", {stay});
    EXPECT_EQ(row["sync_id"], "310");
    EXPECT_EQ(row["numero_hospitalisation"], "HOSP-310");
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_EQ(row["pending_action"], "update");
    EXPECT_EQ(row["statut"], "sortie");
}

// Analyses and examinations move through their status steps the same way.
struct RequestFamily {
    const char* name;
    const char* table;
    // Used as a key into the raw row, where the two tables differ.
    const char* numberColumn;
    // The callables hide the record type, so one test body can run on both families.
    std::function<int64_t(HospitalCareStore&, const char* date, int64_t branch)> insert;
    std::function<void(HospitalCareStore&, int64_t, const char* statut)> step;
    std::function<std::vector<int64_t>(HospitalCareStore&)> list;
    std::function<size_t(HospitalCareStore&)> unsynced;
    // Without a number the mark leaves the number column as it was.
    std::function<void(HospitalCareStore&, int64_t, const QString&, const std::optional<QString>&)> mark;
    std::function<void(HospitalCareStore&, int64_t)> clear;
};

// Does outside the fixture what its ids helper does inside, for lambdas that have no fixture
// object. Each record must have an id.
template <class R>
std::vector<int64_t> idsOf(const std::vector<R>& records) {
    std::vector<int64_t> out;
    for (const R& r : records) out.push_back(*r.id);
    return out;
}

// One family's operations: the two families differ only in their record and type field.
template <class R>
RequestFamily requestFamily(const char* name, const char* table, const char* numberColumn, QString R::*type,
                            int64_t (HospitalCareStore::*insert)(const R&) const,
                            int (HospitalCareStore::*update)(const R&) const,
                            std::vector<R> (HospitalCareStore::*list)(int64_t, int64_t) const,
                            std::vector<R> (HospitalCareStore::*unsynced)(int64_t) const,
                            void (HospitalCareStore::*mark)(int64_t, const QString&, const std::optional<QString>&) const,
                            void (HospitalCareStore::*clear)(int64_t) const) {
    // The lambdas capture the member pointers by value, so they stay usable after this function
    // has returned.
    return {name,
            table,
            numberColumn,
            [=](HospitalCareStore& s, const char* date, int64_t branch) {
                R r;
                r.patientId = 7;
                // The type field has a different name in each record, so it is reached through the
                // pointer to member.
                r.*type = QStringLiteral("Échographie");
                r.dateDemande = QString::fromUtf8(date);
                r.succursaleId = branch;
                r.companyId = kCompany;
                r.pendingAction = QStringLiteral("create");
                return (s.*insert)(r);
            },
            [=](HospitalCareStore& s, int64_t id, const char* statut) {
                // Finds the row by reading the default branch's list and edits a copy, which keeps
                // all other fields when it is written back. An id outside that list changes
                // nothing.
                for (R r : (s.*list)(kBranch, kCompany))
                    if (r.id == id) {
                        r.statut = QString::fromUtf8(statut);
                        // A step queues itself: it lowers the flag and asks for an update,
                        // whatever state the row was in.
                        r.isSynced = 0;
                        r.pendingAction = QStringLiteral("update");
                        (s.*update)(r);
                    }
            },
            [=](HospitalCareStore& s) { return idsOf((s.*list)(kBranch, kCompany)); },
            [=](HospitalCareStore& s) { return (s.*unsynced)(kCompany).size(); },
            [=](HospitalCareStore& s, int64_t id, const QString& serverId, const std::optional<QString>& numero) {
                (s.*mark)(id, serverId, numero);
            },
            [=](HospitalCareStore& s, int64_t id) { (s.*clear)(id); }};
}

// The table and column names must belong to the same family as the member pointers, since the
// tests write through the store but check the raw table by name.
const RequestFamily kRequestFamilies[] = {
    requestFamily<AnalyseLabo>("analyses", "analyses_labo", "numero_analyse", &AnalyseLabo::typeAnalyse,
                               &HospitalCareStore::insertAnalyseLabo, &HospitalCareStore::updateAnalyseLabo,
                               &HospitalCareStore::getAllAnalysesLabo, &HospitalCareStore::getUnsyncedAnalysesLabo,
                               &HospitalCareStore::markAnalyseLaboSynced, &HospitalCareStore::clearAnalyseLaboPending),
    requestFamily<ExamenImagerie>("examens", "examens_imagerie", "numero_examen", &ExamenImagerie::typeExamen,
                                  &HospitalCareStore::insertExamenImagerie, &HospitalCareStore::updateExamenImagerie,
                                  &HospitalCareStore::getAllExamensImagerie,
                                  &HospitalCareStore::getUnsyncedExamensImagerie,
                                  &HospitalCareStore::markExamenImagerieSynced,
                                  &HospitalCareStore::clearExamenImageriePending),
};

class RequestFamilyTest : public HospitalCareStoreTest, public ::testing::WithParamInterface<RequestFamily> {
protected:
    // The table name comes from the constants above and is joined into the text because SQL cannot
    // bind it; the id is bound.
    Json rowOf(int64_t id) {
        return one(std::string("SELECT * FROM ") + GetParam().table + " WHERE id = ?", {id});
    }
};

TEST_P(RequestFamilyTest, ListIsTheBranchsNewestRequestFirst) {
    const RequestFamily& f = GetParam();
    const int64_t a = f.insert(store, "2025-03-01", kBranch);
    const int64_t b = f.insert(store, "2025-03-05", kBranch);
    // Has the same date as the first request. The expected order puts it ahead, so on equal dates
    // the later insertion comes first.
    const int64_t c = f.insert(store, "2025-03-01", kBranch);
    // The newest of all, but in another branch, so it must not appear.
    f.insert(store, "2025-03-06", kBranch + 1);
    EXPECT_EQ(f.list(store), (std::vector<int64_t>{b, c, a}));
}

TEST_P(RequestFamilyTest, AStatusStepIsClearedWithoutTouchingTheServerIdOrNumber) {
    const RequestFamily& f = GetParam();
    const int64_t id = f.insert(store, "2025-03-01", kBranch);
    ASSERT_EQ(f.unsynced(store), 1u);
    // The creation is answered here, which empties the queue; the single entry counted after the
    // step is then the step itself.
    f.mark(store, id, QStringLiteral("44"), QStringLiteral("N-44"));

    f.step(store, id, "valide");
    ASSERT_EQ(f.unsynced(store), 1u);
    // Stands for a step the server has accepted: the flag goes back to 1 and the action is
    // emptied, while the server id and number recorded earlier stay.
    f.clear(store, id);

    const Json row = rowOf(id);
    EXPECT_EQ(row["sync_id"], "44");
    EXPECT_EQ(row[f.numberColumn], "N-44");
    EXPECT_EQ(row["statut"], "valide");
    EXPECT_EQ(row["is_synced"], 1);
    EXPECT_TRUE(row["pending_action"].is_null());
}

TEST_P(RequestFamilyTest, AStepMadeWhileTheLastOneWasOnTheWayIsStillSent) {
    const RequestFamily& f = GetParam();
    const int64_t id = f.insert(store, "2025-03-01", kBranch);
    // Only the reading matters here; it opens the push that the mark below completes.
    f.unsynced(store);
    f.mark(store, id, QStringLiteral("44"), std::nullopt);
    EXPECT_TRUE(rowOf(id)[f.numberColumn].is_null());

    f.step(store, id, "preleve");
    // The first step is listed for sending at this point, and the second one is written after it.
    ASSERT_EQ(f.unsynced(store), 1u);
    f.step(store, id, "valide");
    // Confirms the first step only. Clearing without regard to the later edit would drop the
    // second step from the queue.
    f.clear(store, id);

    const Json row = rowOf(id);
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_EQ(row["pending_action"], "update");
    EXPECT_EQ(f.unsynced(store), 1u);
}

INSTANTIATE_TEST_SUITE_P(HospitalCare, RequestFamilyTest, ::testing::ValuesIn(kRequestFamilies),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Billing

TEST_F(HospitalCareStoreTest, ARepliedLineIdMarksOnlyTheLineAtItsPosition) {
    const FacturePatient facture = addInvoice(300);
    const int64_t l1 = addLine(*facture.id, "Consultation", 100);
    const int64_t l2 = addLine(*facture.id, "Chambre", 150);
    const int64_t l3 = addLine(*facture.id, "Analyse", 50);
    // Belongs to the next invoice id, so neither the lines read nor those marked may include it.
    addLine(*facture.id + 1, "Autre facture", 10);

    ASSERT_EQ(ids(store.getUnsyncedFacturesPatient(kCompany)), std::vector<int64_t>{*facture.id});
    const auto sent = store.getLignesByFactureId(*facture.id);
    // The replies carry no local id and are matched by position, so the lines must come back in
    // the order they were inserted.
    ASSERT_EQ(ids(sent), (std::vector<int64_t>{l1, l2, l3}));

    store.markFactureSynced(*facture.id, QStringLiteral("600"), QStringLiteral("FACT-600"));
    const std::vector<QString> replied{QStringLiteral("61"), QStringLiteral("62")};
    // Stops at the shorter list: with three lines sent and two ids replied, the third line is left
    // unmarked.
    for (size_t i = 0; i < sent.size() && i < replied.size(); ++i) store.markFactureLigneSynced(*sent[i].id, replied[i]);

    const Json invoice = one("SELECT * FROM factures_patient WHERE id = ?", {*facture.id});
    EXPECT_EQ(invoice["sync_id"], "600");
    EXPECT_EQ(invoice["numero_facture"], "FACT-600");
    EXPECT_EQ(invoice["is_synced"], 1);
    const auto lines = rows("SELECT id, sync_id, is_synced, pending_action FROM facture_lignes WHERE facture_id = ? "
                            "ORDER BY id",
                            {*facture.id});
    EXPECT_EQ(lines[0]["sync_id"], "61");
    EXPECT_EQ(lines[1]["sync_id"], "62");
    EXPECT_EQ(lines[0]["is_synced"], 1);
    EXPECT_EQ(lines[1]["is_synced"], 1);
    // The line without a reply keeps its pending create and gets no server id.
    EXPECT_TRUE(lines[2]["sync_id"].is_null());
    EXPECT_EQ(lines[2]["is_synced"], 0);
    EXPECT_EQ(lines[2]["pending_action"], "create");
    // The invoice leaves its queue although one line is still pending, so the invoice's own row
    // decides.
    EXPECT_TRUE(store.getUnsyncedFacturesPatient(kCompany).empty());
}

TEST_F(HospitalCareStoreTest, AnInvoiceIsWrittenWithItsLinesOrNotAtAll) {
    FacturePatient facture;
    facture.patientId = 7;
    facture.montantTotal = facture.montantPatient = 250;
    facture.dateFacture = QStringLiteral("2025-03-07");
    facture.succursaleId = kBranch;
    facture.companyId = kCompany;
    facture.pendingAction = QStringLiteral("create");
    // The lines are built before the invoice has an id, so the store has to fill in the link while
    // writing.
    const auto lineOf = [](const char* libelle, double montant) {
        FactureLigne l;
        l.factureId = 999; // whatever the form held: the new invoice's id replaces it
        l.libelle = QString::fromUtf8(libelle);
        l.montant = montant;
        l.companyId = kCompany;
        l.pendingAction = QStringLiteral("create");
        return l;
    };
    const std::vector<FactureLigne> lignes{lineOf("Consultation", 100), lineOf("Chambre", 150)};

    // Fails on the second line, when the invoice and the first line are already written. Both
    // counts at zero show that everything was undone together.
    failInsertInto("facture_lignes", "NEW.libelle = 'Chambre'");
    EXPECT_THROW(store.insertFacturePatientWithLignes(facture, lignes), SQLite::Exception);
    EXPECT_EQ(countOf("factures_patient"), 0);
    EXPECT_EQ(countOf("facture_lignes"), 0);

    // Removes the trigger installed above, so the same invoice and lines can now go through.
    db().exec("DROP TRIGGER fail_facture_lignes");
    const int64_t id = store.insertFacturePatientWithLignes(facture, lignes);
    ASSERT_EQ(ids(store.getUnsyncedFacturesPatient(kCompany)), std::vector<int64_t>{id});
    const auto stored = store.getLignesByFactureId(id);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].libelle, QStringLiteral("Consultation"));
    // The new invoice's id has replaced the 999 given in the line.
    EXPECT_EQ(stored[1].factureId, id);
}

TEST_F(HospitalCareStoreTest, APaymentDuringTheInvoicePushDoesNotSendTheInvoiceAgain) {
    FacturePatient facture = addInvoice(300);
    addLine(*facture.id, "Consultation", 300);
    ASSERT_EQ(store.getUnsyncedFacturesPatient(kCompany).size(), 1u);

    addPayment(*facture.id, "2025-03-07", 100);
    facture.montantPaye = 100;
    // With 100 paid out of 300 the status is "partiel", as the stored row shows below.
    facture.statut = FacturePatient::statutPour(100, 300);
    store.updateFacturePatient(facture);
    // The invoice changed after it was listed, but only through the payment. Unlike a discharge
    // during an admission push, this does not keep it queued, because the payment is sent from its
    // own queue.
    store.markFactureSynced(*facture.id, QStringLiteral("600"), std::nullopt);

    EXPECT_TRUE(store.getUnsyncedFacturesPatient(kCompany).empty());
    const Json invoice = one("SELECT * FROM factures_patient WHERE id = ?", {*facture.id});
    EXPECT_EQ(invoice["montant_paye"], 100.0);
    EXPECT_EQ(invoice["statut"], "partiel");
    EXPECT_TRUE(invoice["numero_facture"].is_null());
    EXPECT_EQ(store.getUnsyncedFacturePaiements(kCompany).size(), 1u);
}

TEST_F(HospitalCareStoreTest, PaymentsOfAnInvoiceComeNewestFirst) {
    const int64_t facture = *addInvoice(500).id;
    const int64_t early = addPayment(facture, "2025-03-01", 100);
    const int64_t latest = addPayment(facture, "2025-03-07", 100);
    // Shares its date with the first payment and is inserted later, so it is expected ahead of it.
    const int64_t sameDayLater = addPayment(facture, "2025-03-01", 50);
    const int64_t middle = addPayment(facture, "2025-03-04", 100);
    const int64_t otherInvoice = addPayment(facture + 1, "2025-03-07", 10);
    const int64_t otherBranch = addPayment(facture, "2025-03-02", 100, kBranch + 1);
    const int64_t otherCompany = addPayment(facture, "2025-03-03", 100, kBranch, kCompany + 1);

    // Selected by invoice id alone: payments from another branch and another company are included,
    // the one on the next invoice is not.
    EXPECT_EQ(ids(store.getPaiementsByFactureId(facture)),
              (std::vector<int64_t>{latest, middle, otherCompany, otherBranch, sameDayLater, early}));

    // The branch list is compared without regard to order, so it is sorted by id. It spans
    // invoices, which is why the payment on the next one belongs here.
    auto branch = ids(store.getAllFacturePaiements(kBranch, kCompany));
    std::sort(branch.begin(), branch.end());
    EXPECT_EQ(branch, (std::vector<int64_t>{early, latest, sameDayLater, middle, otherInvoice}));
}

// --- Server copies

TEST_F(HospitalCareStoreTest, AStoredPaymentOrLineIsNeverRewrittenByTheServer) {
    const int64_t facture = *addInvoice(500).id;
    // The id 70 is the server's. The currency and the local invoice id are passed beside the JSON.
    const auto paymentCopy = [&](double montant, int64_t company = kCompany) {
        return FacturePaiement::fromJson(Json{{"id", 70},
                                              {"montant", montant},
                                              {"date_paiement", "2025-03-07"},
                                              {"succursale_id", kBranch},
                                              {"company_id", company}},
                                         QStringLiteral("USD"), facture);
    };
    const auto first = store.upsertFacturePaiements({paymentCopy(100)});
    // The same server id again with another amount: the stored row's local id comes back, and the
    // check below finds the first amount, 100, unchanged.
    EXPECT_EQ(store.upsertFacturePaiements({paymentCopy(999)}), first);
    EXPECT_EQ(one("SELECT montant, devise FROM facture_paiements WHERE id = ?", {first[0]})["montant"], 100.0);
    // The same server id in another company is a different payment and gets a row of its own,
    // which makes two in the table.
    EXPECT_NE(store.upsertFacturePaiements({paymentCopy(5, kCompany + 1)}), first);
    EXPECT_EQ(countOf("facture_paiements"), 2);

    const auto lineCopy = [&](const char* libelle) {
        return FactureLigne::fromJson(Json{{"id", 81}, {"libelle", libelle}, {"montant", 10}}, kCompany, facture);
    };
    const auto line = store.upsertFactureLignes({lineCopy("Chambre")});
    // Lines follow the same rule as payments: the second copy returns the existing row and its
    // label is ignored.
    EXPECT_EQ(store.upsertFactureLignes({lineCopy("Autre")}), line);
    EXPECT_EQ(one("SELECT libelle FROM facture_lignes WHERE id = ?", {line[0]})["libelle"], "Chambre");
}

TEST_F(HospitalCareStoreTest, AnInvoiceCopyRefreshesTheLocalInvoiceUnlessItWaitsForItsPush) {
    // The status follows the paid amount: 300 gives "payee", 100 or 0 gives "partiel".
    const auto invoiceCopy = [](const char* serverId, double paid) {
        return FacturePatient::fromJson(Json{{"id", serverId},
                                             {"montant_patient", 300},
                                             {"montant_paye", paid},
                                             {"statut", paid >= 300 ? "payee" : "partiel"},
                                             {"date_facture", "2025-03-07"},
                                             {"succursale_id", kBranch},
                                             {"company_id", kCompany}},
                                        7);
    };
    const int64_t fetched = store.upsertFacturesPatient({invoiceCopy("600", 100)}).front();
    FacturePatient waiting = addInvoice(300);
    store.markFactureSynced(*waiting.id, QStringLiteral("601"), std::nullopt);
    // Read again because the record in hand dates from before the mark and does not carry the
    // server id just stored.
    waiting = FacturePatient::fromMap(one("SELECT * FROM factures_patient WHERE id = ?", {*waiting.id}));
    waiting.isSynced = 0;
    waiting.pendingAction = QStringLiteral("update");
    // The invoice now has a server id and an update waiting, the state in which a server copy must
    // not overwrite it.
    store.updateFacturePatient(waiting);

    const auto ids = store.upsertFacturesPatient({invoiceCopy("600", 300), invoiceCopy("601", 300)});
    // The local ids come back in the order of the copies, including the invoice that was left
    // alone.
    EXPECT_EQ(ids, (std::vector<int64_t>{fetched, *waiting.id}));
    EXPECT_EQ(one("SELECT statut FROM factures_patient WHERE id = ?", {fetched})["statut"], "payee");
    // The copy said "payee", but the local invoice waiting for its push keeps its own status.
    EXPECT_EQ(one("SELECT statut FROM factures_patient WHERE id = ?", {*waiting.id})["statut"], "impayee");

    failInsertInto("factures_patient", "NEW.sync_id = '602'");
    // The first copy would turn the fetched invoice to "partiel" before the second one fails. Its
    // status is still "payee" afterwards, so the whole batch was undone.
    EXPECT_THROW(store.upsertFacturesPatient({invoiceCopy("600", 0), invoiceCopy("602", 0)}), SQLite::Exception);
    EXPECT_EQ(one("SELECT statut FROM factures_patient WHERE id = ?", {fetched})["statut"], "payee");
    EXPECT_EQ(countOf("factures_patient"), 2);
}

} // namespace
