/*
 * Checks how a form's edit is queued for the server, through four stores that share the fixture's
 * service and so one database. A row is inserted with FamilyStore as either pushed or awaiting
 * creation, a store edits it, and plain SQL reads it back to compare pending_action, is_synced and
 * sync_id. The last test calls RecordTable directly for the edits it turns down: an unknown column
 * throws, and a record without an id changes nothing.
 */
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "services/database/record_table.h"
#include "services/database/rental_store.h"
#include "services/database/salon_store.h"
#include "store_fixture.h"

#include <functional>
#include <stdexcept>
#include <string>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

constexpr int64_t kBranch = 3;
constexpr int64_t kCompany = 1;

class RecordTableTest : public StoreTest {
protected:
    // A row as a screen or the synchronisation leaves it: pushed under `syncId`, else waiting for
    // its creation.
    int64_t add(std::string_view table, Json row, const char* syncId) {
        // The row was taken by value, so the columns filled in below do not reach the caller's
        // Json, and one test case can be inserted twice.
        const FamilyStore rows(service, table, SyncKind::StateFlag);
        if (rows.hasColumn("succursale_id")) row["succursale_id"] = kBranch;
        row["company_id"] = kCompany;
        // These three columns move together. With "812" they become "812", 1 and null, a settled
        // row; with a null syncId they become null, 0 and "create", a row still to be pushed.
        row["sync_id"] = syncId ? Json(syncId) : Json(nullptr);
        row["is_synced"] = syncId ? 1 : 0;
        row["pending_action"] = syncId ? Json(nullptr) : Json("create");
        return rows.insert(row);
    }
    // SQL cannot bind a table name as a parameter, so it is joined into the text, while the id is
    // bound.
    Json row(const std::string& table, int64_t id) { return one("SELECT * FROM " + table + " WHERE id = ?", {id}); }

    HospitalStore hospital{service};
    HospitalCareStore care{service};
    SalonStore salon{service};
    RentalStore rental{service};
};

// R needs id and nom members. Nothing else is set, so a server id found after an edit comes from
// the stored row and not from the record handed to the form.
template <class R>
R withId(int64_t id, const QString& nom) {
    R r;
    r.id = id;
    r.nom = nom;
    return r;
}

// Whichever form edits a row, the queued operation follows the stored server id: a row the server
// has never had is still to be created there, one it has is to be updated.
TEST_F(RecordTableTest, EveryFormsEditQueuesCreateOrUpdateByTheStoredServerId) {
    const QString nom = QStringLiteral("Modifié");
    struct Case {
        const char* table;
        Json row;
        std::function<int(int64_t id)> edit;
    };
    // Each edit returns the number of rows changed; sortir gives a truth value, so it is mapped to
    // 1 or 0. Rooms and beds have a numero instead of a nom, which is why they are built by hand
    // rather than with withId.
    const std::vector<Case> cases = {
        {"patients", {{"nom", "Kabila"}}, [&](int64_t id) { return hospital.editPatient(withId<Patient>(id, nom)); }},
        {"hopital_personnel", {{"nom", "Ilunga"}, {"fonction", "medecin"}},
         [&](int64_t id) { return hospital.editHopitalPersonnel(withId<HopitalPersonnel>(id, nom)); }},
        {"hopital_services", {{"nom", "Radiologie"}, {"prix", 10}, {"devise", "CDF"}},
         [&](int64_t id) { return hospital.editHopitalService(withId<HopitalService>(id, nom)); }},
        {"hopital_chambres", {{"numero", "12"}},
         [&](int64_t id) {
             HopitalChambre c;
             c.id = id;
             c.numero = QStringLiteral("14");
             return hospital.editHopitalChambre(c);
         }},
        {"hopital_lits", {{"numero", "1"}, {"chambre_id", 5}, {"statut", "libre"}},
         [&](int64_t id) {
             HopitalLit l;
             l.id = id;
             l.numero = QStringLiteral("2");
             l.chambreId = 5;
             return hospital.editHopitalLit(l);
         }},
        {"hospitalisations",
         {{"patient_id", 1}, {"service_id", 1}, {"chambre_id", 1}, {"lit_id", 1}, {"date_entree", "2025-03-01"}},
         [&](int64_t id) { return care.sortir(id, QStringLiteral("2025-03-07")) ? 1 : 0; }},
        {"coiffeurs", {{"nom", "Mado"}}, [&](int64_t id) { return salon.modifierCoiffeur(id, withId<Coiffeur>(id, nom)); }},
        {"services_coiffure", {{"nom", "Tresses"}},
         [&](int64_t id) { return salon.modifierServiceCoiffure(id, withId<ServiceCoiffure>(id, nom)); }},
        {"location_categories", {{"nom", "Tentes"}}, [&](int64_t id) { return rental.editLocationCategorie(id, {{"nom", "Bâches"}}); }},
        {"location_materiel", {{"nom", "Chaise"}}, [&](int64_t id) { return rental.editLocationMateriel(id, {{"nom", "Table"}}); }},
        {"location_salles", {{"nom", "Salle A"}}, [&](int64_t id) { return rental.editLocationSalle(id, {{"nom", "Salle B"}}); }},
    };
    for (const Case& c : cases) {
        // The cast gives both list elements the type const char*, which the deduction of the list
        // needs. With null, "create" must survive the edit; with "812", the null action must
        // become "update", is_synced must drop from 1 to 0 and the server id must stay.
        for (const char* stored : {static_cast<const char*>(nullptr), "812"}) {
            SCOPED_TRACE(std::string(c.table) + (stored ? " pushed" : " never pushed"));
            const int64_t id = add(c.table, c.row, stored);
            EXPECT_EQ(c.edit(id), 1);
            const Json r = row(c.table, id);
            EXPECT_EQ(r["pending_action"], stored ? "update" : "create");
            EXPECT_EQ(r["is_synced"], 0);
            EXPECT_EQ(r["sync_id"], stored ? Json(stored) : Json(nullptr));
        }
    }
}

// A push that gave the row its server id after the form read it makes the edit an update.
TEST_F(RecordTableTest, AnEditFollowsTheServerIdStoredSinceTheFormReadTheRow) {
    const int64_t id = add("coiffeurs", {{"nom", "Mado"}}, nullptr);
    const Coiffeur shown = withId<Coiffeur>(id, QStringLiteral("Mado B."));
    // The order matters: the form's record exists before this statement plays the push, so an edit
    // that relied on what the form knew would queue "create" instead of "update".
    sqlite::exec(db(), "UPDATE coiffeurs SET sync_id = '90', is_synced = 1, pending_action = NULL WHERE id = ?", {id});
    EXPECT_EQ(salon.modifierCoiffeur(id, shown), 1);
    const Json r = row("coiffeurs", id);
    EXPECT_EQ(r["pending_action"], "update");
    EXPECT_EQ(r["sync_id"], "90");
    EXPECT_EQ(r["nom"], "Mado B.");
}

TEST_F(RecordTableTest, AnEditNamesOnlyColumnsTheRecordWritesAndTheTableHas) {
    const RecordTable<Patient> patients(service, "patients");
    const int64_t id = add("patients", {{"nom", "Kabila"}}, nullptr);
    const Patient p = withId<Patient>(id, QStringLiteral("Kabila"));
    // The two overloads fail differently. A record with a column list rejects a name the record
    // does not write, while an id with a map of values rejects a name the table does not have.
    EXPECT_THROW(patients.edit(p, {"nom", "pas_une_colonne"}), std::invalid_argument);
    EXPECT_THROW(patients.edit(id, {{"pas_une_colonne", 1}}), UnknownColumnError);
    EXPECT_EQ(row("patients", id)["nom"], "Kabila");
    // A default record has no id, so there is no row to address and the result is 0 rather than an
    // exception.
    Patient never;
    EXPECT_EQ(patients.edit(never, {"nom"}), 0);
}

} // namespace
