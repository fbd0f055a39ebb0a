/*
 * Exercises SchoolPaymentsStore on a test database: payment lines that are replaced window by
 * window, receipts queued offline, and fees and dues with their push states. Small builders make
 * the records, the store writes them, and the assertions read them back through the store or by
 * plain SQL. The last group compares the reads that fetch columns directly with the general record
 * reader, turning records or a conversion error into strings so that either outcome can be
 * compared. Some tests there overwrite cells by hand, and those changes add up within a test.
 */
#include "services/database/school_payments_store.h"

#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

#include <algorithm>
#include <string>
#include <variant>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

// Makes a line for pupil 1 of company 1 unless told otherwise. The date is passed on as text, with
// or without a time part, because how the store cuts it into days is what several tests look at.
SchoolPaymentLine line(const char* recu, const char* date, std::optional<int64_t> studentId = 1,
                       int64_t companyId = 1) {
    SchoolPaymentLine l;
    l.numeroRecu = QString::fromUtf8(recu);
    l.datePaiement = QString::fromUtf8(date);
    l.studentId = studentId;
    l.studentNomCache = QStringLiteral("Kalala Mbuyi");
    l.feeNomCache = QStringLiteral("Minerval");
    l.montant = 25000;
    l.companyId = companyId;
    return l;
}

// Makes one line of an offline receipt; lines with the same batch belong to one receipt. Without a
// fee id the line is a general payment and gets the matching label. The pupil is 5 in each case.
PendingSchoolPayment queued(const char* batch, std::optional<int64_t> feeId, double montant, int64_t companyId = 1,
                            int64_t branch = 3) {
    PendingSchoolPayment p;
    p.localBatchId = QString::fromUtf8(batch);
    p.studentId = 5;
    p.schoolFeeId = feeId;
    p.feeNomCache = feeId ? QStringLiteral("Minerval") : QStringLiteral("Paiement général");
    p.montant = montant;
    p.succursaleId = branch;
    p.companyId = companyId;
    return p;
}

class SchoolPaymentsStoreTest : public StoreTest {
protected:
    // Returns the receipt numbers in the order in which the store gives them, so a caller that
    // checks only the content must sort them first.
    std::vector<QString> receiptsIn(const char* from, const char* to, int64_t companyId = 1) {
        std::vector<QString> out;
        for (const SchoolPaymentLine& l :
             store.getAllSchoolPaymentLines(companyId, QString::fromUtf8(from), QString::fromUtf8(to)))
            out.push_back(l.numeroRecu);
        return out;
    }
    // The bounds enclose any ordinary date when compared as text, so this reads the company's
    // lines whatever their day.
    std::vector<QString> allReceipts() { return receiptsIn("0000-00-00", "9999-99-99"); }

    SchoolPaymentsStore store{service};
};

// --- Payment-line windows

TEST_F(SchoolPaymentsStoreTest, AWindowReplacementTouchesExactlyTheDaysOfTheWindow) {
    // Fills three months with lines on both sides of June's limits. Two of them carry a time: as
    // plain text "2025-06-30 18:45:00" sorts after "2025-06-30", so a comparison of the whole
    // value would leave the late line outside June. Only the first ten characters may decide the
    // day.
    store.replaceSchoolPaymentLinesForWindow(1, "2025-05-01", "2025-07-31",
                                             {line("R-MAY31", "2025-05-31"), line("R-JUN01", "2025-06-01"),
                                              line("R-JUN30", "2025-06-30"),
                                              line("R-JUN30-LATE", "2025-06-30 18:45:00"),
                                              line("R-JUL01", "2025-07-01T00:00:00")});
    const auto idOf = [&](const char* recu) {
        return one("SELECT id FROM school_payment_lines WHERE numero_recu = ?", {recu})["id"];
    };
    // The id is kept to show later that the late line was deleted and inserted again, not merely
    // left in place.
    const Json lateIdBefore = idOf("R-JUN30-LATE");

    // The server's second answer for June: the late line again, and one new line.
    store.replaceSchoolPaymentLinesForWindow(1, "2025-06-01", "2025-06-30",
                                             {line("R-JUN30-LATE", "2025-06-30 18:45:00"),
                                              line("R-JUN15", "2025-06-15")});

    auto receipts = allReceipts();
    std::sort(receipts.begin(), receipts.end());
    // R-JUN01 and R-JUN30 were in the window but not in the second answer, so they are gone.
    // R-MAY31 and R-JUL01 lie just outside it and stay.
    EXPECT_EQ(receipts, (std::vector<QString>{"R-JUL01", "R-JUN15", "R-JUN30-LATE", "R-MAY31"}));
    EXPECT_NE(idOf("R-JUN30-LATE"), lateIdBefore);
}

TEST_F(SchoolPaymentsStoreTest, ReadsTakeTheWholeLastDayLatestFirst) {
    // R-4 is dated in July although the call names June. The store takes the line as given and
    // does not drop it, so the reads below also show that the upper bound keeps it out.
    store.replaceSchoolPaymentLinesForWindow(1, "2025-06-01", "2025-06-30",
                                             {line("R-1", "2025-06-10"), line("R-3", "2025-06-30 08:00:00"),
                                              line("R-2", "2025-06-10"), line("R-4", "2025-07-01")});
    // The latest day comes first, and within 10 June the higher receipt number comes first, so R-2
    // precedes R-1. R-3 is included despite its time of 08:00 on the last day.
    EXPECT_EQ(receiptsIn("2025-06-10", "2025-06-30"), (std::vector<QString>{"R-3", "R-2", "R-1"}));
    // The home figures ask for today alone.
    EXPECT_EQ(receiptsIn("2025-06-30", "2025-06-30"), std::vector<QString>{"R-3"});
    // Both neighbouring days hold lines, 10 and 30 June, so an empty result shows that the bounds
    // do not reach beyond the days asked for.
    EXPECT_TRUE(receiptsIn("2025-06-11", "2025-06-29").empty());
}

TEST_F(SchoolPaymentsStoreTest, AnEmptyAnswerEmptiesTheWindowOnlyForTheCompany) {
    store.replaceSchoolPaymentLinesForWindow(1, "2025-06-01", "2025-06-30",
                                             {line("R-IN", "2025-06-05"), line("R-OUT", "2025-07-05")});
    store.replaceSchoolPaymentLinesForWindow(2, "2025-06-01", "2025-06-30", {line("R-OTHER", "2025-06-05", 1, 2)});

    // An empty list is a valid answer that means the window holds no payments; it must not be
    // taken for nothing to do. R-IN goes, R-OUT stays because of its date and R-OTHER because of
    // its company.
    store.replaceSchoolPaymentLinesForWindow(1, "2025-06-01", "2025-06-30", {});

    EXPECT_EQ(allReceipts(), std::vector<QString>{"R-OUT"});
    EXPECT_EQ(receiptsIn("2025-06-01", "2025-06-30", 2), std::vector<QString>{"R-OTHER"});
}

TEST_F(SchoolPaymentsStoreTest, ALineKeepsTheCompanyTheServerGaveIt) {
    // The call is made for company 1 but the line says company 7. The stored row follows the line,
    // so company 1 reads nothing afterwards.
    store.replaceSchoolPaymentLinesForWindow(1, "2025-06-01", "2025-06-30", {line("R-FOREIGN", "2025-06-05", 1, 7)});
    EXPECT_TRUE(allReceipts().empty());
    EXPECT_EQ(one("SELECT company_id FROM school_payment_lines")["company_id"], 7);
}

TEST_F(SchoolPaymentsStoreTest, AFetchNarrowedToOnePupilReplacesOnlyThatPupilsLines) {
    store.replaceSchoolPaymentLinesForWindow(1, "2025-06-01", "2025-06-30",
                                             {line("R-A1", "2025-06-05", 10), line("R-B1", "2025-06-06", 20),
                                              line("R-A-JULY", "2025-07-02", 10)});

    // The last argument limits the deletion to pupil 10. R-A1 goes, R-B1 stays because it belongs
    // to pupil 20, and R-A-JULY stays because the window still applies to pupil 10.
    store.replaceSchoolPaymentLinesForWindow(1, "2025-06-01", "2025-06-30", {line("R-A2", "2025-06-07", 10)}, 10);

    auto receipts = allReceipts();
    std::sort(receipts.begin(), receipts.end());
    EXPECT_EQ(receipts, (std::vector<QString>{"R-A-JULY", "R-A2", "R-B1"}));
}

TEST_F(SchoolPaymentsStoreTest, AFailedReplacementKeepsTheWindowsLines) {
    store.replaceSchoolPaymentLinesForWindow(1, "2025-06-01", "2025-06-30", {line("R-OLD", "2025-06-05")});
    // Makes the insertion of the row R-BAD fail while others pass. R-BAD is the second line sent,
    // so at the moment of failure the old line may already be deleted and R-NEW already inserted;
    // finding only R-OLD afterwards proves that both were undone together.
    failInsertInto("school_payment_lines", "NEW.numero_recu = 'R-BAD'");

    EXPECT_THROW(store.replaceSchoolPaymentLinesForWindow(
                     1, "2025-06-01", "2025-06-30", {line("R-NEW", "2025-06-05"), line("R-BAD", "2025-06-06")}),
                 SQLite::Exception);
    EXPECT_EQ(allReceipts(), std::vector<QString>{"R-OLD"});
}

TEST_F(SchoolPaymentsStoreTest, StoredLinesReadBackAsSent) {
    // The pupil is left empty and the optional fields are filled, so that a null and the values of
    // each column make the round trip.
    SchoolPaymentLine sent = line("R-1", "2025-06-05 10:00:00", std::nullopt);
    sent.classeId = 4;
    sent.classeNomCache = QStringLiteral("6e A");
    sent.feeId = 9;
    sent.montant = 12.5;
    sent.devise = QStringLiteral("USD");
    sent.modePaiement = QStringLiteral("mobile_money");
    sent.caissierNomCache = QStringLiteral("Caissière");
    sent.statut = QStringLiteral("annule");
    store.replaceSchoolPaymentLinesForWindow(1, "2025-06-01", "2025-06-30", {sent});

    const auto read = store.getAllSchoolPaymentLines(1, "2025-06-05", "2025-06-05");
    ASSERT_EQ(read.size(), 1u);
    SchoolPaymentLine expected = sent;
    // The database assigns the id, so it is taken from the line read; the other fields must match
    // what was sent.
    expected.id = read[0].id;
    // A tuple makes the record comparable field by field. A field added to SchoolPaymentLine is
    // checked here only once it is listed.
    const auto fields = [](const SchoolPaymentLine& l) {
        return std::make_tuple(l.id, l.numeroRecu, l.studentId, l.studentNomCache, l.classeId, l.classeNomCache,
                               l.feeId, l.feeNomCache, l.montant, l.devise, l.modePaiement, l.datePaiement,
                               l.caissierNomCache, l.statut, l.companyId);
    };
    EXPECT_EQ(fields(read[0]), fields(expected));
}

// --- Offline receipts

TEST_F(SchoolPaymentsStoreTest, ReceiptsComeBackWholeInTheOrderTheyWereTaken) {
    // Three lines of one receipt, then one of another company, then two from branch 4. Reading for
    // company 1 gives five lines in this order: the branch does not narrow the list, the company
    // does.
    store.insertPendingSchoolPayment(queued("REC-1", 11, 100));
    store.insertPendingSchoolPayment(queued("REC-1", 12, 50));
    store.insertPendingSchoolPayment(queued("REC-1", std::nullopt, 20));
    store.insertPendingSchoolPayment(queued("REC-X", 11, 70, 2));
    store.insertPendingSchoolPayment(queued("REC-2", 11, 30, 1, 4)); // another branch of the company
    store.insertPendingSchoolPayment(queued("REC-2", std::nullopt, 10, 1, 4));

    std::vector<QString> batches;
    for (const PendingSchoolPayment& p : store.getAllPendingSchoolPayments(1)) batches.push_back(p.localBatchId);
    EXPECT_EQ(batches, (std::vector<QString>{"REC-1", "REC-1", "REC-1", "REC-2", "REC-2"}));
    // Index 2 is the third line inserted, the one without a fee. Its missing fee must come back as
    // an empty optional and not as 0.
    const PendingSchoolPayment general = store.getAllPendingSchoolPayments(1)[2];
    EXPECT_EQ(general.schoolFeeId, std::nullopt);
    EXPECT_EQ(general.feeNomCache, QStringLiteral("Paiement général"));
    // The builder sets no createdAt, so a fixed moment is expected here rather than a value the
    // test sent.
    EXPECT_EQ(general.createdAt, DateTime::local(2025, 3, 7, 10, 0, 0));

    store.deletePendingSchoolPaymentsByBatch("REC-1");
    // Deleting a batch that does not exist is harmless: it neither throws nor touches the receipts
    // that remain.
    store.deletePendingSchoolPaymentsByBatch("REC-UNKNOWN");
    batches.clear();
    for (const PendingSchoolPayment& p : store.getAllPendingSchoolPayments(1)) batches.push_back(p.localBatchId);
    EXPECT_EQ(batches, (std::vector<QString>{"REC-2", "REC-2"}));
    EXPECT_EQ(store.getAllPendingSchoolPayments(2).size(), 1u);
}

// --- Fees and dues

TEST_F(SchoolPaymentsStoreTest, AReceiptIsQueuedWholeOrNotAtAll) {
    // The line without a fee is put last on purpose. The trigger rejects only that one, so the
    // first two are accepted before the failure and would remain if the receipt were not written
    // in one transaction.
    const std::vector<PendingSchoolPayment> receipt{queued("REC-1", 11, 100), queued("REC-1", 12, 50),
                                                    queued("REC-1", std::nullopt, 20)};
    failInsertInto("pending_school_payments", "NEW.school_fee_id IS NULL");
    EXPECT_THROW(store.insertPendingSchoolReceipt(receipt), SQLite::Exception);
    EXPECT_TRUE(store.getAllPendingSchoolPayments(1).empty());

    // The trigger would reject the same line again, so it has to go before the second attempt.
    db().exec("DROP TRIGGER fail_pending_school_payments");
    const auto ids = store.insertPendingSchoolReceipt(receipt);
    const auto stored = store.getAllPendingSchoolPayments(1);
    ASSERT_EQ(stored.size(), 3u);
    for (size_t i = 0; i < stored.size(); ++i) {
        // The returned ids stand in the order of the receipt's lines, which lets a caller match
        // each id to its line by index.
        EXPECT_EQ(stored[i].id, ids[i]);
        EXPECT_EQ(stored[i].montant, receipt[i].montant);
    }
}

TEST_F(SchoolPaymentsStoreTest, FeesNarrowToAYearAndHideThoseAwaitingDeletion) {
    const auto addFee = [&](const char* nom, std::optional<int64_t> year) {
        SchoolFee f;
        f.nom = QString::fromUtf8(nom);
        f.schoolYearId = year;
        f.companyId = 1;
        f.pendingAction = QStringLiteral("create");
        return store.insertSchoolFee(f);
    };
    // The names are inserted out of alphabetical order, so the sorted results below cannot come
    // from insertion order.
    const int64_t transport = addFee("Transport", 1);
    const int64_t minerval = addFee("Minerval", 1);
    const int64_t old = addFee("Ancien", 2);
    const int64_t removed = addFee("Cantine", 1);
    store.markSchoolFeePendingDelete(removed);

    const auto ids = [](const std::vector<SchoolFee>& fees) {
        std::vector<int64_t> out;
        for (const SchoolFee& f : fees) out.push_back(*f.id);
        return out;
    };
    // Year 1 without the fee marked for deletion, by name. Leaving out the year adds "Ancien" of
    // year 2 at the front, and passing false as third argument brings back "Cantine", which sorts
    // before "Minerval".
    EXPECT_EQ(ids(store.getAllSchoolFees(1, 1)), (std::vector<int64_t>{minerval, transport}));
    EXPECT_EQ(ids(store.getAllSchoolFees(1)), (std::vector<int64_t>{old, minerval, transport}));
    EXPECT_EQ(ids(store.getAllSchoolFees(1, 1, false)), (std::vector<int64_t>{removed, minerval, transport}));
    // The fee marked for deletion still counts, since its deletion has to be pushed to the server
    // too.
    EXPECT_EQ(store.getUnsyncedSchoolFees(1).size(), 4u);
}

TEST_F(SchoolPaymentsStoreTest, ADueGoesThroughThePushStates) {
    StudentFeeDue due;
    due.studentId = 5;
    due.schoolFeeId = 11;
    due.montantDu = due.reste = 100;
    due.companyId = 1;
    due.pendingAction = QStringLiteral("create");
    // The id must be kept in the record, because marking and updating find the row by it.
    due.id = store.insertStudentFeeDue(due);
    ASSERT_EQ(store.getUnsyncedStudentFeeDues(1).size(), 1u);

    store.markStudentFeeDueSynced(*due.id, QStringLiteral("D1"));
    EXPECT_TRUE(store.getUnsyncedStudentFeeDues(1).empty());

    // The due is read back so that the edited copy carries the sync id D1; the first copy was made
    // before the mark and has none. The last assertion checks that the update keeps it, since the
    // server's record is known by that id.
    due = store.getAllStudentFeeDues(1).front();
    due.montantDu = due.reste = 80;
    // Changing the amounts alone does not queue the due. The caller sets both the flag and the
    // pending action before writing.
    due.isSynced = 0;
    due.pendingAction = QStringLiteral("update");
    EXPECT_EQ(store.updateStudentFeeDue(due), 1);
    EXPECT_EQ(store.getUnsyncedStudentFeeDues(1).front().montantDu, 80);
    EXPECT_EQ(store.getUnsyncedStudentFeeDues(1).front().syncId, QStringLiteral("D1"));
}

// --- Straight reads: the same records, or the same refusal, as the record reader

template <class Read>
std::variant<std::vector<std::string>, std::string> outcome(Read read) {
    // Only a ConversionError becomes a result, reduced to its key; other exceptions pass through
    // and fail the test. Index 0 of the variant therefore means records and index 1 a refusal, and
    // two reads are equal only if both gave the same list or both refused with the same key.
    try {
        return read();
    } catch (const ConversionError& e) {
        return e.key();
    }
}

// Lists just the fields that the balance read promises, so the whole record and the lean one can
// be compared. Amounts are written with the six decimals of std::to_string: 0.004 becomes
// 0.004000, and smaller differences than that go unnoticed.
std::string balanceOf(const StudentFeeDue& d) {
    return std::to_string(d.id.value_or(-1)) + "|" + std::to_string(d.studentId) + "|" + std::to_string(d.schoolFeeId) +
           "|" + std::to_string(d.reste) + "|" + d.devise.toStdString() + "|" + std::to_string(d.montantDu) + "|" +
           std::to_string(d.montantPaye);
}

// An empty optional is written as "-", so a null differs from an empty text in the comparison.
std::string wholeLine(const SchoolPaymentLine& l) {
    const auto id = [](const std::optional<int64_t>& v) { return v ? std::to_string(*v) : std::string("-"); };
    const auto text = [](const std::optional<QString>& v) { return v ? v->toStdString() : std::string("-"); };
    return id(l.id) + "|" + l.numeroRecu.toStdString() + "|" + id(l.studentId) + "|" + l.studentNomCache.toStdString() +
           "|" + id(l.classeId) + "|" + text(l.classeNomCache) + "|" + id(l.feeId) + "|" + text(l.feeNomCache) + "|" +
           std::to_string(l.montant) + "|" + l.devise.toStdString() + "|" + l.modePaiement.toStdString() + "|" +
           l.datePaiement.toStdString() + "|" + text(l.caissierNomCache) + "|" + l.statut.toStdString() + "|" +
           std::to_string(l.companyId);
}

TEST_F(SchoolPaymentsStoreTest, TheBalancesOfTheDuesAreThoseOfTheWholeRecords) {
    const auto due = [&](int64_t student, int64_t fee, const char* devise, double du, double paye, int64_t company = 1) {
        StudentFeeDue d;
        d.studentId = student;
        d.schoolFeeId = fee;
        d.devise = QString::fromUtf8(devise);
        d.montantDu = du;
        d.montantPaye = paye;
        // Computed without rounding: 30 less 0.004 leaves 29.996, a balance that shows whether one
        // of the two reads rounds amounts differently from the other.
        d.reste = du - paye;
        d.companyId = company;
        return store.insertStudentFeeDue(d);
    };
    due(5, 11, "CDF", 100, 40);
    due(5, 12, "USD", 30, 0.004);
    due(6, 11, "FC", 50, 0);
    // The inner call inserts the due and returns its id, which is marked at once. Together with
    // the due of company 2 this leaves three of the five dues visible.
    store.markStudentFeeDuePendingDelete(due(6, 12, "CDF", 10, 0));
    due(7, 11, "CDF", 80, 0, 2);
    const auto balances = [&] {
        std::vector<std::string> out;
        for (const StudentFeeDue& d : store.getStudentFeeDueBalances(1)) out.push_back(balanceOf(d));
        return out;
    };
    const auto whole = [&] {
        std::vector<std::string> out;
        for (const StudentFeeDue& d : store.getAllStudentFeeDues(1)) out.push_back(balanceOf(d));
        return out;
    };
    // std::get throws if the read was refused, so the comparison below cannot pass merely because
    // both reads fail in the same way. The count also rules out two empty lists.
    ASSERT_EQ(std::get<0>(outcome(balances)).size(), 3u);
    EXPECT_EQ(outcome(balances), outcome(whole));

    // Values written by hand, which the record reader refuses or takes as they are.
    for (const char* change : {"UPDATE student_fee_dues SET reste = 60 WHERE student_id = 5",
                               "UPDATE student_fee_dues SET montant_paye = 7 WHERE student_id = 6",
                               "UPDATE student_fee_dues SET devise = 'usd' WHERE student_id = 6",
                               "UPDATE student_fee_dues SET reste = 'soixante' WHERE school_fee_id = 12",
                               "UPDATE student_fee_dues SET school_fee_id = 'onze' WHERE student_id = 6",
                               "UPDATE student_fee_dues SET devise = 840 WHERE student_id = 5"}) {
        sqlite::exec(db(), change);
        // The changes are not undone between rounds, so each comparison runs on the sum of those
        // before it. Once a text such as 'soixante' sits in a number column, both reads must
        // refuse, and with the same key.
        EXPECT_EQ(outcome(balances), outcome(whole)) << change;
    }
    // Confirms that the rounds really reached a refusal; otherwise the equal outcomes would have
    // covered only readable rows.
    EXPECT_TRUE(std::holds_alternative<std::string>(outcome(balances)));
}

// Who holds a fee, as an assignment reads it, is what the balances give for those fees: another
// company's rows and those awaiting deletion hold nothing; a cell written by hand is the balances'
// reader's to judge, its error included.
TEST_F(SchoolPaymentsStoreTest, TheFeeHoldersAreThoseOfTheBalances) {
    const auto due = [&](int64_t student, int64_t fee, int64_t company = 1) {
        StudentFeeDue d;
        d.studentId = student;
        d.schoolFeeId = fee;
        d.montantDu = d.reste = 100;
        d.companyId = company;
        return store.insertStudentFeeDue(d);
    };
    // Only pupils 5 and 6 qualify: pupil 7 holds fee 13, which is not asked for, the due of pupil
    // 8 awaits deletion, and pupil 9 belongs to company 2.
    due(5, 11);
    due(6, 12);
    due(7, 13);
    store.markStudentFeeDuePendingDelete(due(8, 11));
    due(9, 11, 2);
    const std::vector<int64_t> fees{11, 12};
    const auto holders = [&] {
        std::vector<std::string> out;
        for (const auto& [pupil, fee] : store.getFeeHolders(1, fees)) out.push_back(std::to_string(pupil) + ">" + std::to_string(fee));
        return out;
    };
    // The reference filters by fee only after the balances have been read. A cell that cannot be
    // converted therefore refuses the whole read, even in a row that the filter would have
    // dropped.
    const auto balances = [&] {
        std::vector<std::string> out;
        for (const StudentFeeDue& d : store.getStudentFeeDueBalances(1))
            if (std::find(fees.begin(), fees.end(), d.schoolFeeId) != fees.end())
                out.push_back(std::to_string(d.studentId) + ">" + std::to_string(d.schoolFeeId));
        return out;
    };
    EXPECT_EQ(outcome(holders), (std::variant<std::vector<std::string>, std::string>(std::vector<std::string>{"5>11", "6>12"})));
    // An empty list of fees means no holders, not the holders of whatever fee there is.
    EXPECT_TRUE(store.getFeeHolders(1, {}).empty());
    // The first change touches a row outside the fees asked for, where the text reads as a number.
    // The other two put words into the pupil and the fee of rows that were holders until then, and
    // the earlier changes stay in place.
    for (const char* change : {"UPDATE student_fee_dues SET school_fee_id = '12' WHERE student_id = 7",
                               "UPDATE student_fee_dues SET student_id = 'cinq' WHERE student_id = 5",
                               "UPDATE student_fee_dues SET school_fee_id = 'onze' WHERE student_id = 6"}) {
        sqlite::exec(db(), change);
        EXPECT_EQ(outcome(holders), outcome(balances)) << change;
    }
}

TEST_F(SchoolPaymentsStoreTest, WindowLinesReadStraightAreThoseOfTheRecordReader) {
    SchoolPaymentLine full = line("R-2", "2025-06-05 10:00:00");
    full.classeId = 4;
    full.classeNomCache = QStringLiteral("6e A");
    full.feeId = 9;
    full.caissierNomCache = QStringLiteral("Caissière");
    // Four of the six lines are in company 1's June. R-9 is dated 30 May and R-OTHER belongs to
    // company 2. Two lines share the number R-1 and the date and differ in the pupil, so neither
    // read may treat the receipt number as unique.
    store.replaceSchoolPaymentLinesForWindow(1, "2025-06-01", "2025-06-30",
                                             {full, line("R-1", "2025-06-05"), line("R-1", "2025-06-05", std::nullopt),
                                              line("R-3", "2025-06-04", 8), line("R-9", "2025-05-30"),
                                              line("R-OTHER", "2025-06-05", 1, 2)});
    const auto straight = [&] {
        std::vector<std::string> out;
        for (const SchoolPaymentLine& l : store.getAllSchoolPaymentLines(1, "2025-06-01", "2025-06-30"))
            out.push_back(wholeLine(l));
        return out;
    };
    // The reference states the window in plain SQL: the first ten characters of the date decide
    // the day, then the latest date and the highest receipt number come first. The store's own
    // query has to keep to these same rules.
    const auto reader = [&] {
        std::vector<std::string> out;
        for (const Json& row : rows("SELECT * FROM school_payment_lines WHERE company_id = 1 AND "
                                    "substr(date_paiement, 1, 10) BETWEEN '2025-06-01' AND '2025-06-30' "
                                    "ORDER BY date_paiement DESC, numero_recu DESC"))
            out.push_back(wholeLine(SchoolPaymentLine::fromMap(row)));
        return out;
    };
    ASSERT_EQ(std::get<0>(outcome(straight)).size(), 4u);
    EXPECT_EQ(outcome(straight), outcome(reader));

    // Each change stays for the next round. The null date in the first takes R-3 out of the
    // window, since BETWEEN is not true for a null, so later rounds compare the remaining lines.
    // The others try a null in an optional column, a number where text is expected, and at last a
    // word as an amount.
    for (const char* change : {"UPDATE school_payment_lines SET student_nom_cache = NULL, date_paiement = NULL "
                               "WHERE numero_recu = 'R-3'",
                               "UPDATE school_payment_lines SET classe_nom_cache = NULL, montant = 12 WHERE numero_recu = 'R-2'",
                               "UPDATE school_payment_lines SET caissier_nom_cache = 42 WHERE numero_recu = 'R-1'",
                               "UPDATE school_payment_lines SET montant = 'douze' WHERE numero_recu = 'R-2'"}) {
        sqlite::exec(db(), change);
        EXPECT_EQ(outcome(straight), outcome(reader)) << change;
    }
    // The word in the amount of R-2 must end in a refusal, which shows that the error path was
    // compared too.
    EXPECT_TRUE(std::holds_alternative<std::string>(outcome(straight)));
}

} // namespace
