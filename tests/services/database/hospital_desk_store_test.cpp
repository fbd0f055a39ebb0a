/*
 * Exercises three hospital operations through the stores and then reads the raw rows back, so both
 * the returned value and what reached the tables are checked. Helpers build beds, stays, patients,
 * sales and invoices with a fixed branch and company, and each test changes only the field it is
 * about. The operations touch several tables at once: a stay and its bed, or a payment, its
 * invoice and the client's sales. For each operation one test makes the last of those writes fail
 * with a trigger and expects the earlier ones to be gone. Beds and sales must exist before the
 * operation that uses them.
 */
#include "services/database/hospital_care_store.h"

#include "models/vente.h"
#include "services/database/clients_store.h"
#include "services/database/hospital_store.h"
#include "services/database/sales_store.h"
#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <string>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

constexpr int64_t kBranch = 3;
constexpr int64_t kCompany = 1;

// The admission, the discharge and the payment of the hospital desks, each with the rows it must
// keep in step.
class HospitalDeskStoreTest : public StoreTest {
protected:
    // The counter gives each bed its own number, B1, B2 and so on. A server id is set only for a
    // synced bed, so isSynced = 0 stands for a bed the server has never seen.
    int64_t addLit(const char* statut, int64_t isSynced, const char* pending = nullptr) {
        HopitalLit l;
        l.chambreId = 1;
        l.numero = QStringLiteral("B%1").arg(++_beds);
        l.statut = QString::fromUtf8(statut);
        l.succursaleId = kBranch;
        l.companyId = kCompany;
        l.isSynced = isSynced;
        if (isSynced) l.syncId = QStringLiteral("L%1").arg(_beds);
        if (pending) l.pendingAction = QString::fromUtf8(pending);
        return registry.insertHopitalLit(l);
    }
    Json lit(int64_t id) { return one("SELECT * FROM hopital_lits WHERE id = ?", {id}); }
    Hospitalisation sejour(int64_t litId) {
        Hospitalisation h;
        h.patientId = 7;
        h.serviceId = h.chambreId = 1;
        h.litId = litId;
        // A null QString rather than an empty one; the admission test expects it to be stored as
        // "" and not as SQL NULL.
        h.motif = QString();
        h.dateEntree = QStringLiteral("2025-03-07");
        h.succursaleId = kBranch;
        h.companyId = kCompany;
        h.pendingAction = QStringLiteral("create");
        return h;
    }
    Patient addPatient() {
        Patient p;
        p.nom = QStringLiteral("Kabila");
        p.prenom = QStringLiteral("Jean");
        p.succursaleId = kBranch;
        p.companyId = kCompany;
        p.pendingAction = QStringLiteral("create");
        p.id = registry.insertPatient(p);
        return p;
    }
    // `day` is a day of March 2025 and decides which sale is settled first. The sale is entered as
    // already synced and without a paid amount, so whatever paidOf returns later comes from the
    // settlement.
    int64_t addSale(int64_t clientId, double total, int day) {
        Vente v;
        v.numeroVente = QStringLiteral("V%1").arg(++_sales);
        v.clientId = clientId;
        v.companyId = kCompany;
        v.dateVente = DateTime::local(2025, 3, day, 9);
        v.totalHt = v.totalApresRemise = v.totalTtc = total;
        v.paymentCurrency = QStringLiteral("CDF");
        v.isSynced = 1;
        v.syncId = QStringLiteral("S%1").arg(_sales);
        return SalesStore(service).insertVente(v);
    }
    // The lookup result is dereferenced unchecked, so the sale must exist under kCompany.
    double paidOf(int64_t vente) { return SalesStore(service).getVenteById(vente, kCompany)->montantPaye; }
    // An invoice of `share` in `devise` whose "medicament" lines make `medicaments`.
    FacturePatient addInvoice(const Patient& p, double share, double medicaments, const char* devise = "CDF",
                              double paye = 0) {
        FacturePatient f;
        f.patientId = *p.id;
        f.devise = QString::fromUtf8(devise);
        f.montantTotal = f.montantPatient = share;
        f.montantPaye = paye;
        // The status follows from the amounts, so an invoice that starts partly paid is consistent
        // from the outset: 0 of 100000 gives "impayee", 90000 of 100000 does not.
        f.statut = FacturePatient::statutPour(paye, share);
        f.dateFacture = QStringLiteral("2025-03-07");
        f.succursaleId = kBranch;
        f.companyId = kCompany;
        f.pendingAction = QStringLiteral("create");
        std::vector<FactureLigne> lignes;
        const auto line = [&](const char* type, double montant) {
            FactureLigne l;
            l.type = QString::fromUtf8(type);
            l.libelle = QStringLiteral("x");
            l.montant = montant;
            l.companyId = kCompany;
            l.pendingAction = QStringLiteral("create");
            lignes.push_back(l);
        };
        if (medicaments > 0) line("medicament", medicaments);
        // The rest of the share becomes a consultation line, e.g. 100000 - 30000 = 70000. When
        // medicines reach or exceed the share no such line is added, so the lines may total more
        // than the invoice: 1500 against 1000.
        if (share - medicaments > 0) line("consultation", share - medicaments);
        f.id = care.insertFacturePatientWithLignes(f, lignes);
        return f;
    }
    // Takes only the id and the currency from the invoice, so the paid amount held by the caller's
    // copy never reaches the store.
    FacturePaiement paiement(const FacturePatient& f, double montant) {
        FacturePaiement p;
        p.factureId = *f.id;
        p.montant = montant;
        p.devise = f.devise;
        p.datePaiement = QStringLiteral("2025-03-07");
        p.succursaleId = kBranch;
        p.companyId = kCompany;
        p.pendingAction = QStringLiteral("create");
        return p;
    }

    // Both stores work on the same service, so a bed or patient written through one is visible to
    // the other.
    HospitalStore registry{service};
    HospitalCareStore care{service};
    int _beds = 0;
    int _sales = 0;
};

TEST_F(HospitalDeskStoreTest, AnAdmissionTakesOnlyAFreeBedTheServerKnows) {
    struct Case {
        const char* name;
        const char* statut;
        int64_t isSynced;
        const char* pending;
        bool taken;
    };
    // Only the first bed meets both conditions, being free and known to the server. Each other row
    // breaks one of them, so a refusal points to a single cause.
    const Case cases[] = {
        {"free and synced", "libre", 1, nullptr, true},
        {"occupied meanwhile", "occupe", 1, nullptr, false},
        {"not pushed yet", "libre", 0, "create", false},
        {"waiting for its deletion", "libre", 1, "delete", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t bed = addLit(c.statut, c.isSynced, c.pending);
        // Counted anew for each case, because the stay admitted in the first case remains in the
        // table.
        const int64_t before = countOf("hospitalisations");
        const std::optional<int64_t> id = care.admettre(sejour(bed));
        EXPECT_EQ(id.has_value(), c.taken);
        EXPECT_EQ(countOf("hospitalisations"), before + (c.taken ? 1 : 0));
        const Json row = lit(bed);
        EXPECT_EQ(row["statut"], c.taken ? "occupe" : c.statut);
        // The bed's own synchronisation state is the registry's, not the stay's.
        EXPECT_EQ(row["is_synced"], c.isSynced);
        EXPECT_EQ(row["pending_action"], c.pending ? Json(c.pending) : Json(nullptr));
        if (!id) continue;
        const Json stay = one("SELECT * FROM hospitalisations WHERE id = ?", {*id});
        EXPECT_EQ(stay["statut"], "en_cours");
        EXPECT_EQ(stay["pending_action"], "create");
        EXPECT_EQ(stay["date_entree"], "2025-03-07");
        EXPECT_EQ(stay["motif"], ""); // an empty reason is a text
    }
}

TEST_F(HospitalDeskStoreTest, AnAdmissionWhoseBedCannotBeWrittenLeavesNoStay) {
    const int64_t bed = addLit("libre", 1);
    // The trigger fires on updates only, so the stay can be inserted before the bed write fails.
    // ABORT undoes just the failing statement; the stay disappears only if both writes share a
    // transaction that is rolled back. A TEMP trigger acts only on the connection that created it,
    // so db() must be the one the store writes through.
    db().exec("CREATE TEMP TRIGGER fail_bed BEFORE UPDATE ON main.hopital_lits BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    EXPECT_THROW(care.admettre(sejour(bed)), SQLite::Exception);
    EXPECT_EQ(countOf("hospitalisations"), 0);
    EXPECT_EQ(lit(bed)["statut"], "libre");
}

TEST_F(HospitalDeskStoreTest, ADischargeQueuesTheStayByItsStoredServerIdAndFreesTheBed) {
    // A stay the server already holds must go out as an update, while one never pushed has to
    // remain a "create", since the server has no record to change.
    for (const bool pushed : {true, false}) {
        SCOPED_TRACE(pushed ? "pushed" : "not pushed");
        const int64_t bed = addLit("libre", 1);
        // Dereferencing is valid because the bed has just been added free and synced, which
        // admettre accepts.
        const int64_t id = *care.admettre(sejour(bed));
        // The push gave the stay its server id after the screen read it.
        if (pushed) care.markHospitalisationSynced(id, QStringLiteral("H9"), QStringLiteral("HOSP-9"));
        ASSERT_TRUE(care.sortir(id, QStringLiteral("2025-03-09")));
        const Json stay = one("SELECT * FROM hospitalisations WHERE id = ?", {id});
        EXPECT_EQ(stay["statut"], "sortie");
        EXPECT_EQ(stay["date_sortie"], "2025-03-09");
        EXPECT_EQ(stay["is_synced"], 0);
        EXPECT_EQ(stay["pending_action"], pushed ? "update" : "create");
        EXPECT_EQ(stay["sync_id"], pushed ? Json("H9") : Json(nullptr));
        EXPECT_EQ(lit(bed)["statut"], "libre");
        // A stay already out is not discharged again.
        EXPECT_FALSE(care.sortir(id, QStringLiteral("2025-03-10")));
        EXPECT_EQ(one("SELECT date_sortie FROM hospitalisations WHERE id = ?", {id})["date_sortie"], "2025-03-09");
    }
}

TEST_F(HospitalDeskStoreTest, ADischargeWhoseBedCannotBeFreedLeavesTheStayInTheHouse) {
    const int64_t bed = addLit("libre", 1);
    const int64_t id = *care.admettre(sejour(bed));
    // Must come after the admission, which itself updates the bed to "occupe" and would otherwise
    // hit the trigger.
    db().exec("CREATE TEMP TRIGGER fail_bed BEFORE UPDATE ON main.hopital_lits BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    EXPECT_THROW(care.sortir(id, QStringLiteral("2025-03-09")), SQLite::Exception);
    const Json stay = one("SELECT * FROM hospitalisations WHERE id = ?", {id});
    EXPECT_EQ(stay["statut"], "en_cours");
    EXPECT_EQ(stay["date_sortie"], nullptr);
    EXPECT_EQ(lit(bed)["statut"], "occupe");
}

TEST_F(HospitalDeskStoreTest, APaymentSettlesTheMedicationShareOfWhatWasDueOldestSaleFirst) {
    struct Case {
        const char* name;
        const char* devise;
        double share, medicaments, alreadyPaid, paid;
        double applied; // francs
        const char* statut;
    };
    // The amount applied is the part of the payment that was still due, times the medicines'
    // portion of the share, in francs. 50000 x 30 % = 15000; 50 dollars x 30 % x 2800 = 42000.
    // With 90000 of 100000 already paid, only 10000 of the 30000 counts, giving 3000. Medicines of
    // 1500 on a share of 1000 are capped at the whole share, so 400 gives 400.
    const Case cases[] = {
        {"francs, 30 % medicines", "CDF", 100000, 30000, 0, 50000, 15000, "partiel"},
        {"dollars at 2800", "USD", 1000, 300, 0, 50, 42000, "partiel"},
        {"overpaid: only the remainder counts", "CDF", 100000, 30000, 90000, 30000, 3000, "payee"},
        {"no medicines", "CDF", 100000, 0, 0, 50000, 0, "partiel"},
        {"medicines beyond the share", "CDF", 1000, 1500, 0, 400, 400, "partiel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Patient p = addPatient();
        // The client has to exist before the sales, which are attached to it by id.
        const int64_t client = registry.ensurePatientClientId(p);
        // The later sale is inserted first, so settling in insertion order would pay the wrong
        // one.
        const int64_t newer = addSale(client, 100000, 5);
        const int64_t older = addSale(client, 10000, 2);
        const FacturePatient f = addInvoice(p, c.share, c.medicaments, c.devise, c.alreadyPaid);

        const auto done = care.encaisser(paiement(f, c.paid), p, 2800);
        EXPECT_DOUBLE_EQ(done.regleVentes, c.applied);
        // The invoice records the full amount received even beyond its total: 90000 + 30000 =
        // 120000 in the overpaid case.
        EXPECT_DOUBLE_EQ(done.facture.montantPaye, c.alreadyPaid + c.paid);
        EXPECT_EQ(done.facture.statut, c.statut);
        // The older sale takes up to its total of 10000 and the newer one gets the rest: 15000
        // splits into 10000 and 5000, while 400 stays entirely on the older.
        const double toOlder = std::min(c.applied, 10000.0);
        EXPECT_DOUBLE_EQ(paidOf(older), toOlder);
        EXPECT_DOUBLE_EQ(paidOf(newer), c.applied - toOlder);
        const Json stored = one("SELECT * FROM factures_patient WHERE id = ?", {*f.id});
        EXPECT_DOUBLE_EQ(stored["montant_paye"].get<double>(), c.alreadyPaid + c.paid);
        EXPECT_EQ(stored["statut"], c.statut);
        // The invoice's own push state is left as it was: the payment travels on its own.
        EXPECT_EQ(stored["pending_action"], "create");
        EXPECT_EQ(one("SELECT COUNT(*) AS n FROM facture_paiements WHERE facture_id = ?", {*f.id})["n"], 1);
    }
}

TEST_F(HospitalDeskStoreTest, APaymentAddsToTheStoredPaidAmountNotTheScreensCopy) {
    Patient p = addPatient();
    const FacturePatient f = addInvoice(p, 100000, 0, "CDF", 50000);
    FacturePatient seen = f;
    seen.montantPaye = 0; // the screen read it before the other payment
    // 50000 stored plus 20000 makes 70000; adding to the stale copy would give 20000 and lose the
    // earlier payment.
    EXPECT_DOUBLE_EQ(care.encaisser(paiement(seen, 20000), p, 2800).facture.montantPaye, 70000);
    EXPECT_DOUBLE_EQ(one("SELECT montant_paye FROM factures_patient WHERE id = ?", {*f.id})["montant_paye"].get<double>(),
                     70000);
}

TEST_F(HospitalDeskStoreTest, CentsAddedUpAsDoublesPayTheInvoice) {
    Patient p = addPatient();
    // As doubles, 0.1 + 0.2 is slightly more than 0.30, so an exact comparison would leave the
    // invoice "partiel" with nothing left to pay.
    const FacturePatient f = addInvoice(p, 0.1 + 0.2, 0);
    EXPECT_EQ(care.encaisser(paiement(f, 0.30), p, 2800).facture.statut, "payee");
}

TEST_F(HospitalDeskStoreTest, APaymentWhoseSettlementFailsLeavesNoPaymentAndTheInvoiceAsItWas) {
    Patient p = addPatient();
    const int64_t client = registry.ensurePatientClientId(p);
    const int64_t sale = addSale(client, 100000, 2);
    // The medicines line matters here: without it nothing would be applied to the sale, the
    // trigger would not fire and the payment would go through.
    const FacturePatient f = addInvoice(p, 100000, 30000);
    db().exec("CREATE TEMP TRIGGER fail_sale BEFORE UPDATE ON main.ventes BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    EXPECT_THROW(care.encaisser(paiement(f, 50000), p, 2800), SQLite::Exception);
    EXPECT_EQ(countOf("facture_paiements"), 0);
    const Json stored = one("SELECT * FROM factures_patient WHERE id = ?", {*f.id});
    EXPECT_DOUBLE_EQ(stored["montant_paye"].get<double>(), 0);
    EXPECT_EQ(stored["statut"], "impayee");
    EXPECT_DOUBLE_EQ(paidOf(sale), 0);
}

TEST_F(HospitalDeskStoreTest, APatientPickedTwiceFromOneListGetsOneClient) {
    const Patient listed = addPatient(); // the screen's copy, read before any link
    Patient first = listed;
    Patient second = listed;
    const int64_t client = registry.ensurePatientClientId(first);
    // `second` still carries no client id, so the link can only come from what the first call
    // stored. Trusting the copy would create a second client and split the patient's sales between
    // the two.
    EXPECT_EQ(registry.ensurePatientClientId(second), client);
    EXPECT_EQ(second.clientId, client);
    EXPECT_EQ(countOf("clients"), 1);
}

} // namespace
