/*
 * Checks how edits from a form coexist with synchronisation, when a parent record still has unsent
 * dependents, and which beds a branch's room list shows. Rows are inserted as raw JSON in a chosen
 * sync state, then changed or queried through the hospital store and read back column by column.
 * Several tests depend on order: a push, an admission or an edit is placed between the moment a
 * copy was read and the moment it is written. Some ids are written as literals, which assumes
 * empty tables at the start of each test.
 */
#include "services/database/hospital_store.h"

#include "services/database/family_store.h"
#include "store_fixture.h"

#include <string>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

constexpr int64_t kBranch = 3;
constexpr int64_t kCompany = 1;

// Rows as a screen or the synchronisation leaves them: pushed under `syncId`, else waiting.
class HospitalEditTest : public StoreTest {
protected:
    // Overwrites the branch, company and sync columns of the row it is given, so callers supply
    // only the business columns. With a server id the row counts as pushed and has no pending
    // action; without one it waits as a "create".
    int64_t add(std::string_view table, Json row, const char* syncId = nullptr) {
        row["succursale_id"] = kBranch;
        row["company_id"] = kCompany;
        row["sync_id"] = syncId ? Json(syncId) : Json(nullptr);
        row["is_synced"] = syncId ? 1 : 0;
        row["pending_action"] = syncId ? Json(nullptr) : Json("create");
        return FamilyStore(service, table, SyncKind::StateFlag).insert(row);
    }
    // The table name is joined into the SQL text because a placeholder can bind only values, not
    // identifiers.
    Json row(const std::string& table, int64_t id) { return one("SELECT * FROM " + table + " WHERE id = ?", {id}); }

    HospitalStore store{service};
};

// Each form writes its own columns: what the synchronisation stored meanwhile (server id and
// number, a bed's status, the patient's client) survives the edit.
TEST_F(HospitalEditTest, AnEditWritesTheFormsColumnsAndMarksByTheStoredServerId) {
    // The cast gives both list elements the type const char*; a bare nullptr beside a string
    // literal would leave the loop's list without a common type.
    for (const char* stored : {static_cast<const char*>(nullptr), "812"}) {
        SCOPED_TRACE(stored ? stored : "never pushed");
        const int64_t p = add("patients", {{"nom", "Kabila"}, {"client_id", 44}});
        // A push gave the row its server id after the form read it.
        if (stored)
            service.database().exec("UPDATE patients SET sync_id = '812', numero_dossier = 'D-0042', is_synced = 1, "
                                    "pending_action = NULL WHERE id = " + std::to_string(p));
        Patient edited; // the form's copy, read before the push
        edited.id = p;
        edited.nom = QStringLiteral("Kabila");
        edited.telephone = QStringLiteral("0812");
        // An empty optional is a value to write: the column is expected to become NULL. The client
        // id, also unset in this copy, is not a column of the form and must stay 44.
        edited.sexe = std::nullopt;
        EXPECT_EQ(store.editPatient(edited), 1);
        const Json r = row("patients", p);
        EXPECT_EQ(r["telephone"], "0812");
        EXPECT_TRUE(r["sexe"].is_null());
        EXPECT_EQ(r["client_id"], 44);
        EXPECT_EQ(r["is_synced"], 0);
        // Chosen from the server id in the row, not from the copy, which has none in either round.
        // Queuing a "create" for a patient already pushed would ask the server for a second
        // record.
        EXPECT_EQ(r["pending_action"], stored ? "update" : "create");
        EXPECT_EQ(r["sync_id"], stored ? Json("812") : Json(nullptr));
        EXPECT_EQ(r["numero_dossier"], stored ? Json("D-0042") : Json(nullptr));
    }

    const int64_t room = add("hopital_chambres", {{"numero", "12"}}, "7");
    const int64_t other = add("hopital_chambres", {{"numero", "14"}}, "8");
    const int64_t bed = add("hopital_lits", {{"numero", "1"}, {"chambre_id", room}, {"statut", "libre"}}, "9");
    store.setHopitalLitStatutLocal(bed, QStringLiteral("occupe")); // an admission meanwhile
    HopitalLit lit;
    lit.id = bed;
    lit.numero = QStringLiteral("1B");
    lit.chambreId = other;
    // Stale on purpose: the bed became "occupe" after the form was read, and writing this back
    // would free a bed that is in use.
    lit.statut = QStringLiteral("libre");
    EXPECT_EQ(store.editHopitalLit(lit), 1);
    Json r = row("hopital_lits", bed);
    EXPECT_EQ(r["statut"], "occupe");
    EXPECT_EQ(r["numero"], "1B");
    EXPECT_EQ(r["chambre_id"], other);
    EXPECT_EQ(r["pending_action"], "update");

    // The copy has no server id, yet the row must keep "7" and be queued as an update.
    HopitalChambre c;
    c.id = room;
    c.numero = QStringLiteral("12");
    c.prixJour = 25;
    c.devise = QStringLiteral("USD");
    EXPECT_EQ(store.editHopitalChambre(c), 1);
    r = row("hopital_chambres", room);
    EXPECT_EQ(r["prix_jour"], 25.0);
    EXPECT_EQ(r["sync_id"], "7");
    EXPECT_EQ(r["pending_action"], "update");

    // Added without a server id, so the edit has to leave it a "create" carrying the new values.
    const int64_t svc = add("hopital_services", {{"nom", "Chirurgie"}, {"prix", 10.0}});
    HopitalService s;
    s.id = svc;
    s.nom = QStringLiteral("Curetage");
    s.prix = 12.5;
    EXPECT_EQ(store.editHopitalService(s), 1);
    r = row("hopital_services", svc);
    EXPECT_EQ(r["nom"], "Curetage");
    EXPECT_EQ(r["prix"], 12.5);
    EXPECT_EQ(r["pending_action"], "create");

    const int64_t m = add("hopital_personnel", {{"nom", "Mukendi"}, {"matricule", "PER-3"}}, "5");
    HopitalPersonnel staff;
    staff.id = m;
    // The matricule is left unset in the copy; PER-3 has to survive the edit.
    staff.nom = QStringLiteral("Mukendi");
    staff.status = QStringLiteral("inactif");
    EXPECT_EQ(store.editHopitalPersonnel(staff), 1);
    r = row("hopital_personnel", m);
    EXPECT_EQ(r["status"], "inactif");
    EXPECT_EQ(r["matricule"], "PER-3");
    EXPECT_EQ(r["pending_action"], "update");

    // Without an id there is no row to match, so the edit reports 0 rows changed.
    EXPECT_EQ(store.editPatient(Patient{}), 0) << "a record never stored";
}

// A push that read the row before the edit leaves it queued as an update with the server's id.
TEST_F(HospitalEditTest, AnEditDuringItsPushGoesAgainAsAnUpdate) {
    const int64_t p = add("patients", {{"nom", "Kabila"}});
    // Stands for the push reading the row, before the name changes.
    ASSERT_EQ(store.getUnsyncedPatients(kCompany).size(), 1u);
    Patient edited;
    edited.id = p;
    edited.nom = QStringLiteral("Kabila Jean");
    store.editPatient(edited);
    // The push reports success for the old name. The server id must be kept, but clearing the
    // pending state here would mean the new name is never sent.
    store.markPatientSyncedWithNumero(p, QStringLiteral("812"), QStringLiteral("D-0042"));
    const Json r = row("patients", p);
    EXPECT_EQ(r["sync_id"], "812");
    EXPECT_EQ(r["nom"], "Kabila Jean");
    EXPECT_EQ(r["is_synced"], 0);
    EXPECT_EQ(r["pending_action"], "update");
}

TEST_F(HospitalEditTest, DependentsNotPushedYetNameTheirParent) {
    const int64_t patient = add("patients", {{"nom", "Kabila"}}, "1");
    const int64_t svc = add("hopital_services", {{"nom", "Chirurgie"}}, "2");
    const int64_t room = add("hopital_chambres", {{"numero", "12"}}, "3");
    const int64_t bed = add("hopital_lits", {{"numero", "1"}, {"chambre_id", room}}, "4");
    // Each parent starts with no unsent dependents: the bed in the room has already been pushed.
    // The literal 1 is the id of the first row in the service, room and bed tables.
    for (HospitalParent parent : {HospitalParent::Patient, HospitalParent::Service, HospitalParent::Chambre, HospitalParent::Lit})
        EXPECT_FALSE(store.hasUnpushedDependents(parent, parent == HospitalParent::Patient ? patient : 1));

    // One row for each table that can hold a patient's dependents, with only the columns that
    // table needs besides those set by add.
    const struct {
        const char* table;
        Json row;
    } children[] = {
        {"fiches_consultation", {{"patient_id", patient}, {"montant", 10}, {"date_achat", "2025-03-07"}}},
        {"consultations", {{"patient_id", patient}, {"fiche_id", 1}, {"date_consultation", "2025-03-07"}}},
        {"analyses_labo", {{"patient_id", patient}, {"type_analyse", "NFS"}, {"date_demande", "2025-03-07"}}},
        {"examens_imagerie", {{"patient_id", patient}, {"type_examen", "Radio"}, {"date_demande", "2025-03-07"}}},
        {"factures_patient", {{"patient_id", patient}, {"date_facture", "2025-03-07"}}},
    };
    for (const auto& c : children) {
        SCOPED_TRACE(c.table);
        const int64_t pushed = add(c.table, c.row, "90");
        EXPECT_FALSE(store.hasUnpushedDependents(HospitalParent::Patient, patient)) << "the server has it";
        const int64_t waiting = add(c.table, c.row);
        EXPECT_TRUE(store.hasUnpushedDependents(HospitalParent::Patient, patient));
        // Both rows are removed so that the next table starts clean; a waiting row left behind
        // would make its first check fail.
        service.database().exec("DELETE FROM " + std::string(c.table) + " WHERE id IN (" + std::to_string(pushed) + ", " +
                                std::to_string(waiting) + ")");
    }

    // The stay belongs to patient 99, so it counts for the service, the room and the bed but not
    // for the patient created above.
    add("hospitalisations", {{"patient_id", 99}, {"service_id", svc}, {"chambre_id", room}, {"lit_id", bed},
                             {"date_entree", "2025-03-07"}});
    EXPECT_TRUE(store.hasUnpushedDependents(HospitalParent::Service, svc));
    EXPECT_TRUE(store.hasUnpushedDependents(HospitalParent::Chambre, room));
    EXPECT_TRUE(store.hasUnpushedDependents(HospitalParent::Lit, bed));
    EXPECT_FALSE(store.hasUnpushedDependents(HospitalParent::Patient, patient));
}

TEST_F(HospitalEditTest, TheBedsOfTheListedRoomsInOneRead) {
    const int64_t a = add("hopital_chambres", {{"numero", "1"}});
    const int64_t gone = add("hopital_chambres", {{"numero", "2"}}, "5");
    store.markHopitalChambrePendingDelete(gone);
    // Inserted without the add helper, which would replace branch 9 with kBranch.
    FamilyStore(service, "hopital_chambres", SyncKind::StateFlag)
        .insert({{"numero", "3"}, {"succursale_id", 9}, {"company_id", kCompany}, {"is_synced", 0}});
    // The room just inserted is the third in the table, hence id 3; adding another room before it
    // would break this.
    const int64_t elsewhere = 3;
    const int64_t b10 = add("hopital_lits", {{"numero", "10"}, {"chambre_id", a}});
    const int64_t b2 = add("hopital_lits", {{"numero", "2"}, {"chambre_id", a}}, "6");
    store.markHopitalLitPendingDelete(b2); // stays under its room until the server deleted it
    add("hopital_lits", {{"numero", "1"}, {"chambre_id", gone}});
    // add gives this bed the listed branch although its room belongs to branch 9, so it is left
    // out only if the selection goes by the room's branch and not the bed's.
    add("hopital_lits", {{"numero", "1"}, {"chambre_id", elsewhere}});
    std::vector<int64_t> got;
    for (const HopitalLit& l : store.getLitsDesChambres(kBranch, kCompany)) got.push_back(*l.id);
    // The comparison covers order as well as content: bed "10" comes before bed "2", which sorting
    // by numeric value would reverse.
    EXPECT_EQ(got, (std::vector<int64_t>{b10, b2}));
}

} // namespace
