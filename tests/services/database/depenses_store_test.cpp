/*
 * Checks how expenses are listed, read by day range, and carried through the marks of a push,
 * against the database the fixture supplies. Each test inserts rows that wait for their creation
 * to be sent, moves them with the mark and clear methods, then reads them back through the lists
 * and the unsynced queue. The range test plants date texts by direct SQL, because its subject is
 * the stored form of an instant.
 */
#include "services/database/depenses_store.h"

#include "store_fixture.h"

#include <algorithm>
#include <cstdlib>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// The same instant fills the expense date and the creation date. The row starts with a pending
// create, so a test that needs a synchronised row must mark it first.
Depense depense(const char* numero, DateTime at, int64_t companyId = 1) {
    Depense d;
    d.numeroBon = QString::fromUtf8(numero);
    d.motif = QStringLiteral("Carburant");
    d.categorie = QStringLiteral("transport");
    d.montant = 25000;
    d.devise = QStringLiteral("FC");
    d.compteTresorerie = QStringLiteral("cash");
    d.natureSortie = QStringLiteral("charge");
    d.dateDepense = at;
    d.createdAt = at;
    d.createdBy = 4;
    d.companyId = companyId;
    d.pendingAction = QStringLiteral("create");
    return d;
}

class DepensesStoreTest : public StoreTest {
protected:
    // Keeps the order the store returned, so comparing the result also checks the sort. Passing
    // false brings back rows waiting for their deletion.
    std::vector<QString> numbers(bool excludePendingDelete = true) {
        std::vector<QString> out;
        for (const Depense& d : store.getAllDepenses(1, excludePendingDelete)) out.push_back(d.numeroBon);
        return out;
    }

    DepensesStore store{service};
};

TEST_F(DepensesStoreTest, ListIsNewestFirstAndScopedToTheCompany) {
    store.insertDepense(depense("SORX202503050001", DateTime::local(2025, 3, 5, 9)));
    const int64_t id = store.insertDepense(depense("SORX202503070001", DateTime::local(2025, 3, 7, 9)));
    // Company 2's row is dated between the two others, so a leak would show in the middle of the
    // list.
    store.insertDepense(depense("SORX202503060001", DateTime::local(2025, 3, 6, 9), 2));

    EXPECT_EQ(numbers(), (std::vector<QString>{QStringLiteral("SORX202503070001"), QStringLiteral("SORX202503050001")}));
    const Depense read = store.getAllDepenses(1).front();
    EXPECT_EQ(read.id, id);
    EXPECT_EQ(read.dateDepense, DateTime::local(2025, 3, 7, 9));
    EXPECT_DOUBLE_EQ(read.montant, 25000);
    EXPECT_EQ(read.devise, QStringLiteral("FC"));
}

// The instant written with the zone offset ±12 hours: its text shows another day than the local one.
std::string inZone(const DateTime& at, int hours) {
    // Moves the clock by the offset that is then written beside it, so the instant stays the same:
    // 22:00 UTC with 12 is written as 10:00 of the next day, +12:00.
    const DateTime shown = at.toUtc().addSeconds(int64_t(hours) * 3600);
    return QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.000%c%02d:00", shown.year(), shown.month(), shown.day(),
                             shown.hour(), shown.minute(), shown.second(), hours < 0 ? '-' : '+', std::abs(hours))
        .toStdString();
}

TEST_F(DepensesStoreTest, AnExpenseIsReadOnTheLocalDayOfItsInstantWhateverTheZoneOfItsText) {
    const DateTime start = DateTime::local(2025, 3, 5);
    const DateTime end = DateTime::local(2025, 3, 5, 23, 59, 59);
    // Both bounds belong to the range and the end counts to its exact second: 23:59:59 is listed,
    // half a second later is not.
    const struct {
        const char* numero;
        std::string stored;
        bool listed;
    } cases[] = {
        {"LATE_EVENING_TEXT_NEXT_DAY", inZone(DateTime::local(2025, 3, 5, 23, 30), 12), true},
        {"EARLY_MORNING_TEXT_DAY_BEFORE", inZone(DateTime::local(2025, 3, 5, 0, 30), -12), true},
        {"UTC_FORM", DateTime::local(2025, 3, 5, 12).toUtc().toIsoString(), true},
        {"LOCAL_FORM", DateTime::local(2025, 3, 5, 23, 59, 59).toIsoString(), true},
        {"DAY_BEFORE_TEXT_SAME_DAY", inZone(DateTime::local(2025, 3, 4, 23, 30), 12), false},
        {"DAY_AFTER_TEXT_SAME_DAY", inZone(DateTime::local(2025, 3, 6, 0, 30), -12), false},
        {"HALF_A_SECOND_LATE", DateTime::local(2025, 3, 5, 23, 59, 59, 500000).toIsoString(), false},
    };
    std::vector<QString> expected;
    for (const auto& c : cases) {
        const int64_t id = store.insertDepense(depense(c.numero, DateTime::local(2025, 3, 5, 9)));
        // The store takes a DateTime, so a chosen text can only be put in the column by an update
        // behind its back.
        sqlite::exec(db(), "UPDATE depenses SET date_depense = ? WHERE id = ?", {c.stored, id});
        if (c.listed) expected.push_back(QString::fromUtf8(c.numero));
    }
    std::vector<QString> listed;
    for (const Depense& d : store.getDepensesBetween(1, start, end)) listed.push_back(d.numeroBon);
    // This comparison is about which rows are listed, so both sides are sorted; the order is
    // checked separately below.
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);

    // Newest first, by instant rather than by text.
    const std::vector<Depense> newest = store.getDepensesBetween(1, start, end);
    for (size_t i = 1; i < newest.size(); ++i) EXPECT_GE(newest[i - 1].dateDepense, newest[i].dateDepense);
    EXPECT_EQ(newest.front().numeroBon, QStringLiteral("LOCAL_FORM"));
}

TEST_F(DepensesStoreTest, RefusedDeletionListsTheExpenseAgainWithoutPushingIt) {
    const int64_t id = store.insertDepense(depense("SORX202503070001", DateTime::local(2025, 3, 7, 9)));
    // Marked first, so that whatever enters the queue later comes from the deletion alone.
    store.markDepenseSynced(id, QStringLiteral("610"));
    ASSERT_TRUE(store.getUnsyncedDepenses(1).empty());

    store.markDepensePendingDelete(id);
    EXPECT_TRUE(numbers().empty());
    EXPECT_EQ(numbers(false), std::vector<QString>{QStringLiteral("SORX202503070001")});
    ASSERT_EQ(store.getUnsyncedDepenses(1).size(), 1u);
    EXPECT_EQ(store.getUnsyncedDepenses(1).front().pendingAction, QStringLiteral("delete"));

    // The row leaves the queue although isSynced stays 0: for expenses the pending action decides
    // what is pushed, not the flag.
    store.clearDepensePendingAction(id);
    EXPECT_EQ(numbers(), std::vector<QString>{QStringLiteral("SORX202503070001")});
    EXPECT_TRUE(store.getUnsyncedDepenses(1).empty());
    EXPECT_EQ(store.getAllDepenses(1).front().isSynced, 0);

    EXPECT_EQ(store.deleteDepenseLocal(id), 1);
    EXPECT_TRUE(numbers(false).empty());
}

TEST_F(DepensesStoreTest, MarkKeepsLocalNumberUnlessTheServerSendsOne) {
    const int64_t keep = store.insertDepense(depense("SORX202503070001", DateTime::local(2025, 3, 7, 9)));
    // One hour earlier than the other row, which puts it at index 1 of the newest-first list read
    // below.
    const int64_t renumber = store.insertDepense(depense("SORX202503070002", DateTime::local(2025, 3, 7, 8)));
    store.markDepenseSynced(keep, QStringLiteral("611"));
    store.markDepenseSynced(renumber, QStringLiteral("612"), QStringLiteral("SOR-612"));

    const auto all = store.getAllDepenses(1);
    EXPECT_EQ(all[0].numeroBon, QStringLiteral("SORX202503070001"));
    EXPECT_EQ(all[0].syncId, QStringLiteral("611"));
    EXPECT_EQ(all[0].isSynced, 1);
    EXPECT_FALSE(all[0].pendingAction);
    EXPECT_EQ(all[1].numeroBon, QStringLiteral("SOR-612"));
}

} // namespace
