/*
 * Runs the staff store on a real SQLite file and checks which employees its listings return, what
 * writing face data changes, and how punches are found, ordered and marked. Two builders fill a
 * complete employee or punch, so a test spells out only the values it turns on. Rows go in and
 * come back through the store itself, with no SQL here. Most expectations are about rows that must
 * stay out: another company's, another day's, or those already synced.
 */
#include "services/database/staff_store.h"

#include "store_fixture.h"

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// The embedding has three states: text, a null string held in the optional, and no value at all.
// The roster test uses all three.
Employe employe(const char* first, const char* last, const char* statut, std::optional<QString> embedding,
                int64_t companyId = 1) {
    Employe e;
    e.firstName = QString::fromUtf8(first);
    e.lastName = QString::fromUtf8(last);
    e.sexe = QStringLiteral("F");
    e.poste = QStringLiteral("Caissière");
    e.typeContrat = QStringLiteral("CDI");
    e.dateEmbauche = DateTime::local(2024, 1, 15);
    e.deviseSalaire = QStringLiteral("CDF");
    e.periodicite = QStringLiteral("mensuel");
    e.statut = QString::fromUtf8(statut);
    e.faceEmbedding = std::move(embedding);
    e.companyId = companyId;
    e.createdAt = DateTime::local(2024, 1, 15);
    e.pendingAction = QStringLiteral("create");
    return e;
}

// `at` fills both the punch time and the creation time, so these tests cannot tell which of the
// two a query sorts or filters on.
Pointage pointage(int64_t employeId, const char* type, DateTime at, int64_t companyId = 1) {
    Pointage p;
    p.userId = 4;
    p.employeId = employeId;
    p.companyId = companyId;
    p.succursaleId = 2;
    p.type = QString::fromUtf8(type);
    p.methode = QStringLiteral("visage");
    p.datePointage = at;
    p.createdAt = at;
    p.pendingAction = QStringLiteral("create");
    return p;
}

class StaffStoreTest : public StoreTest {
protected:
    // Keeps the list's order, so comparing the result checks the sorting as well as the members.
    std::vector<QString> names(const std::vector<Employe>& list) {
        std::vector<QString> out;
        for (const Employe& e : list) out.push_back(e.fullName());
        return out;
    }

    StaffStore store{service};
};

TEST_F(StaffStoreTest, RosterHoldsOnlyWorkingEmployeesWithAnEnrolledFace) {
    const QString face = QStringLiteral("[0.12,-0.5,0.33]");
    // Zoé alone meets every condition. Each row after hers breaks just one: status, a null
    // embedding, an absent embedding, status again, then the company.
    store.insertEmploye(employe("Zoé", "Kabila", "actif", face));
    store.insertEmploye(employe("Alain", "Mbuyi", "licencie", face));
    store.insertEmploye(employe("Bea", "Ngoy", "actif", QString()));
    store.insertEmploye(employe("Chris", "Ilunga", "actif", std::nullopt));
    store.insertEmploye(employe("Bea", "Amisi", "suspendu", face));
    store.insertEmploye(employe("Dan", "Kasa", "actif", face, 2));

    EXPECT_EQ(names(store.getEmployesWithEmbedding(1)), std::vector<QString>{QStringLiteral("Zoé Kabila")});
    // The full list still holds suspended staff and those without a face, but not the dismissed
    // Alain. The two Beas went in as Ngoy, then Amisi, and come back the other way round, so the
    // last name settles equal first names.
    EXPECT_EQ(names(store.getAllEmployes(1)),
              (std::vector<QString>{QStringLiteral("Bea Amisi"), QStringLiteral("Bea Ngoy"), QStringLiteral("Chris Ilunga"),
                                    QStringLiteral("Zoé Kabila")}));
}

TEST_F(StaffStoreTest, FaceDataKeepsPhotoUnlessGivenAndLeavesSyncState) {
    Employe e = employe("Bea", "Ngoy", "actif", std::nullopt);
    e.photo = QStringLiteral("uploads/bea.jpg");
    const int64_t id = store.insertEmploye(e);
    // Synced first, so the checks at the end can show that writing face data does not put the
    // employee back among those waiting.
    store.markEmployeSynced(id, QStringLiteral("77"));

    store.updateEmployeFaceData(id, QStringLiteral("[0.1,0.2]"));
    Employe read = store.getAllEmployes(1).front();
    EXPECT_EQ(read.faceEmbedding, QStringLiteral("[0.1,0.2]"));
    EXPECT_EQ(read.photo, QStringLiteral("uploads/bea.jpg"));

    store.updateEmployeFaceData(id, QStringLiteral("[0.3]"), QStringLiteral("faces/77.jpg"));
    read = store.getAllEmployes(1).front();
    EXPECT_EQ(read.faceEmbedding, QStringLiteral("[0.3]"));
    EXPECT_EQ(read.photo, QStringLiteral("faces/77.jpg"));
    EXPECT_EQ(read.syncId, QStringLiteral("77"));
    EXPECT_EQ(read.isSynced, 1);
    EXPECT_FALSE(read.pendingAction);
    EXPECT_TRUE(store.getUnsyncedEmployes(1).empty());
}

TEST_F(StaffStoreTest, LastPunchOfTodayStartsAtLocalMidnight) {
    // The fixture's clock stands at 7 March 2025, 10:00.
    const int64_t a = 11, b = 12, c = 13;
    // One minute before midnight: employee a has punched within the last twelve hours, yet not
    // today.
    store.insertPointage(pointage(a, "entree", DateTime::local(2025, 3, 6, 23, 59)));
    store.insertPointage(pointage(b, "entree", DateTime::local(2025, 3, 7, 8)));
    // Noon is later than the frozen clock, and the punch is still expected back: the search does
    // not stop at the present moment.
    store.insertPointage(pointage(b, "sortie", DateTime::local(2025, 3, 7, 12)));
    // Yesterday's punch is written last and at a later hour than noon, so neither the highest id
    // nor the time of day alone would give the right answer.
    store.insertPointage(pointage(b, "entree", DateTime::local(2025, 3, 6, 13)));
    // Exactly 00:00 belongs to the new day. The 9:00 punch on the next line is later, but it is
    // company 2's and must not hide this one.
    store.insertPointage(pointage(c, "entree", DateTime::local(2025, 3, 7, 0)));
    store.insertPointage(pointage(c, "sortie", DateTime::local(2025, 3, 7, 9), 2));

    EXPECT_FALSE(store.getLastPointageTodayForEmploye(a, 1));
    const auto last = store.getLastPointageTodayForEmploye(b, 1);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->type, QStringLiteral("sortie"));
    EXPECT_EQ(last->datePointage, DateTime::local(2025, 3, 7, 12));
    const auto midnight = store.getLastPointageTodayForEmploye(c, 1);
    ASSERT_TRUE(midnight);
    EXPECT_EQ(midnight->type, QStringLiteral("entree"));
}

TEST_F(StaffStoreTest, PunchesAreListedNewestFirstAndMarkedOneByOne) {
    const int64_t first = store.insertPointage(pointage(11, "entree", DateTime::local(2025, 3, 7, 8)));
    const int64_t second = store.insertPointage(pointage(11, "sortie", DateTime::local(2025, 3, 7, 12)));
    store.insertPointage(pointage(11, "entree", DateTime::local(2025, 3, 7, 9), 2));

    const auto all = store.getAllPointagesForCompany(1);
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, second);
    EXPECT_EQ(all[0].employeId, 11);
    EXPECT_EQ(all[0].methode, QStringLiteral("visage"));

    EXPECT_EQ(store.getUnsyncedPointages(1).size(), 2u);
    store.markPointageSynced(first, QStringLiteral("900"));
    const auto left = store.getUnsyncedPointages(1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].id, second);
    // Index 1 is the 8:00 punch, the older of the two. Marking it gives it the server's id and
    // takes it off the unsynced list, but it stays in the full one.
    EXPECT_EQ(store.getAllPointagesForCompany(1)[1].syncId, QStringLiteral("900"));
}

} // namespace
