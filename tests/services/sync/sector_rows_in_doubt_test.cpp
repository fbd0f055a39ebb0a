/*
 * Each test takes a local row whose create was sent but never answered, lets a sector fetch run,
 * and checks how the row is settled. A DoubtCase supplies the row, a server record of the same
 * key, the reply around it and the fetch. The fixture's SetUp stores the linked rows first, then
 * the row, and marks it in doubt through SyncKeys. The tests then serve one or two records, run
 * the fetch, and read back both the table and the SyncKeys state. One matching record is adopted;
 * two, or a link the server has not met, leave the row waiting in conflict.
 */
#include "doc_sync_fixture.h"

#include "services/database/family_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/sectors/hospital_billing_sync.h"
#include "services/sync/sectors/hospital_care_sync.h"
#include "services/sync/reconciler.h"
#include "services/sync/sectors/school_pupils_sync.h"

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace kesoru::test {
namespace {

// What the rows in doubt are written beside: a patient, a paid card, a pupil and a parent, all
// known to the server.
struct Registry {
    // Local ids, not server ids, and zero until SetUp inserts the rows. The cases' row functions
    // take the registry as an argument because these ids exist only once a test is running.
    int64_t patient = 0, card = 0, pupil = 0, parent = 0;
};

// A sector family whose fetch reconciles its rows in doubt, then merges the server's list.
struct DoubtCase {
    // Ends the generated test name, so it must be unique within the suite and hold only letters,
    // digits and underscores, as GoogleTest requires.
    const char* name;
    // Pasted into the SQL text of the checks as it stands, so it must be a plain table name.
    const char* table;
    // Not unique to a case: parents and pupil links both come from school_parents.php, and only
    // the shape of the reply tells them apart.
    QString endpoint;
    // The local row, written as the screen leaves it.
    std::function<Json(const Registry&)> row;
    // A server record of that row's key, under `id`.
    std::function<Json(int64_t id)> record;
    // The whole reply holding `records`.
    std::function<Json(const Json& records)> reply;
    // A plain function pointer, so each fetch named in kCases has to be a static member function.
    QCoro::Task<void> (*fetch)(sync::FetchArgs);
    // The record's fields that name another row by its server id.
    std::vector<const char*> links{};
};

// GoogleTest finds this by argument lookup and prints the case name when a test fails, instead of
// the raw bytes of the struct.
void PrintTo(const DoubtCase& c, std::ostream* os) { *os << c.name; }

// Adds the fields the hospital records share. The stamp is two seconds after the 10:00:00 attempt
// SetUp marks, and branch 3 and company 1 are those of the local row and of the fetch arguments.
Json withHospitalScope(Json record) {
    record["created_at"] = "2025-03-07 10:00:02";
    record["succursale_id"] = 3;
    record["company_id"] = 1;
    return record;
}
// Wraps the list one level down: nested("fiches", r) gives {"success": true, "data": {"fiches":
// r}}.
Json nested(const char* key, const Json& records) { return {{"success", true}, {"data", {{key, records}}}}; }

// Row and record must describe the same thing from both sides: the row links by local ids from the
// registry, the record by the server ids SetUp gives those rows, 41 for the patient and the pupil,
// 71 for the card, 51 for the parent.
const DoubtCase kCases[] = {
    {"Card", "fiches_consultation", QStringLiteral("hopital_fiches.php"),
     [](const Registry& r) {
         // The registry card sits in this same table with the same patient and amount, but it is
         // dated 2025-03-01 and already holds server id 71.
         return Json{{"patient_id", r.patient}, {"montant", 5000}, {"date_achat", "2025-03-07"}, {"succursale_id", 3}};
     },
     [](int64_t id) {
         return withHospitalScope({{"id", id}, {"patient_id", 41}, {"montant", 5000}, {"date_achat", "2025-03-07"},
                                   {"statut", "payee"}});
     },
     [](const Json& records) { return nested("fiches", records); }, &sync::HospitalCareSync::_fetchFichesConsultationFromServer,
     {"patient_id"}},
    {"Consultation", "consultations", QStringLiteral("hopital_consultations.php"),
     [](const Registry& r) {
         // Two links here, so both the patient and the card need a server id before the record can
         // be recognised.
         return Json{{"patient_id", r.patient}, {"fiche_id", r.card}, {"date_consultation", "2025-03-07"}, {"succursale_id", 3}};
     },
     [](int64_t id) {
         return withHospitalScope({{"id", id}, {"patient_id", 41}, {"fiche_id", 71}, {"date_consultation", "2025-03-07"}});
     },
     [](const Json& records) { return nested("consultations", records); },
     &sync::HospitalCareSync::_fetchConsultationsFromServer, {"patient_id", "fiche_id"}},
    {"Analysis", "analyses_labo", QStringLiteral("hopital_laboratoire.php"),
     [](const Registry& r) {
         return Json{{"patient_id", r.patient}, {"type_analyse", "NFS"}, {"date_demande", "2025-03-07"}, {"succursale_id", 3}};
     },
     [](int64_t id) {
         return withHospitalScope({{"id", id}, {"patient_id", 41}, {"type_analyse", "NFS"}, {"date_demande", "2025-03-07"},
                                   {"statut", "demande"}});
     },
     [](const Json& records) { return nested("analyses", records); }, &sync::HospitalCareSync::_fetchAnalysesLaboFromServer,
     {"patient_id"}},
    {"Imaging", "examens_imagerie", QStringLiteral("hopital_imagerie.php"),
     [](const Registry& r) {
         return Json{{"patient_id", r.patient}, {"type_examen", "Echographie"}, {"date_demande", "2025-03-07"},
                     {"succursale_id", 3}};
     },
     [](int64_t id) {
         return withHospitalScope({{"id", id}, {"patient_id", 41}, {"type_examen", "Echographie"},
                                   {"date_demande", "2025-03-07"}, {"statut", "demande"}});
     },
     [](const Json& records) { return nested("examens", records); }, &sync::HospitalCareSync::_fetchExamensImagerieFromServer,
     {"patient_id"}},
    {"Invoice", "factures_patient", QStringLiteral("hopital_facturation.php"),
     [](const Registry& r) {
         // The row also writes montant_patient, which the record below leaves out; the two still
         // have to be matched.
         return Json{{"patient_id", r.patient}, {"devise", "USD"}, {"montant_total", 60}, {"montant_patient", 60},
                     {"date_facture", "2025-03-07"}, {"succursale_id", 3}};
     },
     [](int64_t id) {
         return withHospitalScope({{"id", id}, {"patient_id", 41}, {"devise", "USD"}, {"montant_total", 60},
                                   {"date_facture", "2025-03-07"}, {"statut", "impayee"}});
     },
     [](const Json& records) {
         // This reply carries a second list, lignes, left empty, so the one-list helper nested
         // does not fit.
         return Json{{"success", true}, {"data", {{"factures", records}, {"lignes", Json::array()}}}};
     },
     &sync::HospitalBillingSync::_fetchFacturesPatientFromServer, {"patient_id"}},
    {"SchoolParent", "school_parents", QStringLiteral("school_parents.php"),
     [](const Registry&) { return Json{{"nom_complet", "Mama Kabila"}, {"telephone", "0810000001"}}; },
     [](int64_t id) {
         // No link, branch or company in this record. Its name differs from the registry's "Papa
         // Kabila", which is stored in the same table.
         return Json{{"id", id}, {"nom_complet", "Mama Kabila"}, {"telephone", "0810000001"},
                     {"created_at", "2025-03-07 10:00:02"}};
     },
     [](const Json& records) { return Json{{"success", true}, {"data", records}, {"links", Json::array()}}; },
     &sync::SchoolPupilsSync::_fetchSchoolParentsFromServer},
    {"PupilParentLink", "student_parents", QStringLiteral("school_parents.php"),
     [](const Registry& r) { return Json{{"student_id", r.pupil}, {"parent_id", r.parent}}; },
     [](int64_t id) {
         // Served under "links" with an empty "data", so the fetch has no parent to merge and
         // works on the link alone.
         return Json{{"id", id}, {"student_id", 41}, {"parent_id", 51}, {"created_at", "2025-03-07 10:00:02"}};
     },
     [](const Json& records) { return Json{{"success", true}, {"data", Json::array()}, {"links", records}}; },
     &sync::SchoolPupilsSync::_fetchSchoolParentsFromServer, {"student_id", "parent_id"}},
};

// Puts one row in doubt per case. GoogleTest needs WithParamInterface beside DocSyncTest because
// the base fixture takes no parameter itself.
class SectorRowInDoubtTest : public DocSyncTest, public ::testing::WithParamInterface<DoubtCase> {
protected:
    // The order matters: the registry rows go in before the case's row, since c.row reads their
    // ids and would otherwise link to id 0.
    void SetUp() override {
        DocSyncTest::SetUp();
        signIn(QStringLiteral("company_admin"), QStringLiteral("hopital"));
        chooseBranch(3, 13);
        // The linked rows are settled, so the case's row is the only one in doubt.
        const Json synced = {{"is_synced", 1}, {"pending_action", nullptr}};
        registry.patient = insert("patients", with(synced, {{"nom", "Kabila"}, {"sync_id", "41"}, {"succursale_id", 3}}));
        registry.card = insert("fiches_consultation", with(synced, {{"patient_id", registry.patient}, {"sync_id", "71"},
                                                                    {"montant", 5000}, {"date_achat", "2025-03-01"},
                                                                    {"succursale_id", 3}}));
        registry.pupil = insert("students", with(synced, {{"nom", "Kabila"}, {"sync_id", "41"}, {"succursale_id", 3}}));
        registry.parent = insert("school_parents", with(synced, {{"nom_complet", "Papa Kabila"}, {"sync_id", "51"}}));
        // Sent at 10:00, no answer came back.
        const DoubtCase& c = GetParam();
        // The sync fields are laid over the case's own, giving a row still to be created on the
        // server and without a server id.
        mine = insert(c.table, with(c.row(registry), {{"sync_id", nullptr}, {"is_synced", 0}, {"pending_action", "create"}}));
        const SyncKeys keys(service);
        // The two marks together make the row doubtful: an attempt at a known time, then an
        // outcome nobody knows. Without them it would be an ordinary pending create.
        keys.markAttempt(c.table, mine, QStringLiteral("2025-03-07T10:00:00.000"));
        keys.markOutcomeUnknown(c.table, mine);
    }

    // Takes the row by value, so setting the company leaves the caller's object as it was. Returns
    // the local id.
    int64_t insert(std::string_view table, Json row) {
        row["company_id"] = 1;
        return FamilyStore(service, table, SyncKind::StateFlag).insert(row);
    }
    // On a key both hold, the value of `b` wins; `a` is a copy.
    static Json with(Json a, const Json& b) {
        for (auto it = b.begin(); it != b.end(); ++it) a[it.key()] = it.value();
        return a;
    }
    void serve(const Json& records) {
        const DoubtCase& c = GetParam();
        server->reply(QStringLiteral("GET"), c.endpoint, FakeReply::json(c.reply(records)));
    }
    // The condition goes into the SQL as written; count("1") is true for each row and so counts
    // the whole table.
    int64_t count(const std::string& where) {
        return one("SELECT COUNT(*) AS n FROM " + std::string(GetParam().table) + " WHERE " + where)["n"].get<int64_t>();
    }

    Registry registry;
    int64_t mine = 0;
};

// Which of two equal records is the row's cannot be told: neither is stored beside it, and it waits.
TEST_P(SectorRowInDoubtTest, TwoCandidatesAreNeitherStoredAndTheRowWaitsInConflict) {
    const DoubtCase& c = GetParam();
    // The two records differ in nothing but their id, so no field can favour one of them.
    serve(Json::array({c.record(901), c.record(902)}));

    runTask(c.fetch({kSyncToken, 1, 3}));

    EXPECT_EQ(count("sync_id IN ('901', '902')"), 0) << "no copy of the server's beside the waiting row";
    EXPECT_TRUE(one("SELECT sync_id FROM " + std::string(c.table) + " WHERE id = ?", {mine})["sync_id"].is_null());
    const SyncKeys keys(service);
    EXPECT_TRUE(keys.conflictOf(c.table, mine).has_value());
    EXPECT_EQ(keys.unknownOutcomes(c.table).count(mine), 1u) << "still in doubt, not sent again";
}

TEST_P(SectorRowInDoubtTest, OneCandidateIsAdoptedNotStoredTwice) {
    const DoubtCase& c = GetParam();
    // Includes the row in doubt, and in the Card case the registry card too, so the count starts
    // at 2 there.
    const int64_t before = count("1");
    serve(Json::array({c.record(901)}));

    runTask(c.fetch({kSyncToken, 1, 3}));

    EXPECT_EQ(one("SELECT sync_id FROM " + std::string(c.table) + " WHERE id = ?", {mine})["sync_id"], "901");
    EXPECT_EQ(count("sync_id = '901'"), 1);
    // An unchanged total shows that the record became the local row's and was not added beside it.
    EXPECT_EQ(count("1"), before);
    EXPECT_TRUE(SyncKeys(service).unknownOutcomes(c.table).empty());
}

INSTANTIATE_TEST_SUITE_P(SectorFetches, SectorRowInDoubtTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The rows the row links to have no server id here: the server names them by ids we cannot know, so no record can be told to be the row's. A record of its key whose links are
// empty would pass for it by a guess; the row waits, says so, and is neither settled nor sent again
// until its links are on the server, when its key names its record.
class LinkAwaitedTest : public SectorRowInDoubtTest {};

// Deriving the fixture gives this test its own suite, so it can run on the linked cases alone
// without repeating the two tests above.
TEST_P(LinkAwaitedTest, ARowWhoseLinkIsNotOnTheServerWaitsUntilItIsThenTakesItsRecord) {
    const DoubtCase& c = GetParam();
    const char* const linked[] = {"patients", "fiches_consultation", "students", "school_parents"};
    // All four tables are cleared whatever the case, which spares each case a list of the tables
    // it links to.
    for (const char* table : linked) exec("UPDATE " + std::string(table) + " SET sync_id = NULL");
    Json unlinked = c.record(902);
    // Record 902 now has null links, just as the local row has links without a server id, and must
    // not be taken for its match.
    for (const char* field : c.links) unlinked[field] = nullptr;
    serve(Json::array({c.record(901), unlinked}));

    runTask(c.fetch({kSyncToken, 1, 3}));

    const SyncKeys keys(service);
    EXPECT_TRUE(one("SELECT sync_id FROM " + std::string(c.table) + " WHERE id = ?", {mine})["sync_id"].is_null());
    // The exact message is checked because two equal candidates also leave a conflict, for another
    // reason.
    EXPECT_EQ(keys.conflictOf(c.table, mine).value_or(QString()), sync::linkAwaitedMessage());
    EXPECT_EQ(keys.unknownOutcomes(c.table).count(mine), 1u) << "still in doubt, not sent again";

    // Its links reach the server: the key now names one record, the one of the same links.
    exec("UPDATE patients SET sync_id = '41'");
    exec("UPDATE students SET sync_id = '41'");
    exec("UPDATE school_parents SET sync_id = '51'");
    // Restored by id, unlike the others: in the Card case this table also holds the row in doubt,
    // and a blanket update would give it server id 71.
    exec("UPDATE fiches_consultation SET sync_id = '71' WHERE id = ?", {registry.card});
    // The same two records are served again, so the restored links alone account for the different
    // result.
    runTask(c.fetch({kSyncToken, 1, 3}));

    EXPECT_EQ(one("SELECT sync_id FROM " + std::string(c.table) + " WHERE id = ?", {mine})["sync_id"], "901");
    EXPECT_FALSE(keys.conflictOf(c.table, mine).has_value());
    EXPECT_TRUE(keys.unknownOutcomes(c.table).empty());
}

// Leaves out SchoolParent, the one case without links, for which there would be nothing to wait
// for.
std::vector<DoubtCase> linkedCases() {
    std::vector<DoubtCase> out;
    for (const DoubtCase& c : kCases)
        if (!c.links.empty()) out.push_back(c);
    return out;
}

INSTANTIATE_TEST_SUITE_P(SectorFetches, LinkAwaitedTest, ::testing::ValuesIn(linkedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kesoru::test
