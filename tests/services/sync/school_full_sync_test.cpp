/*
 * Runs one full sync over a school written entirely offline and checks the order of its traffic.
 * The set-up scripts a server that accepts a POST with a fresh id and answers a GET with an empty
 * list; the test then writes one row per family, runs the task and reads the recorded requests
 * back. Pushes are compared as a list of endpoint and action, fetches by the times at which they
 * arrived and were answered.
 */
#include "school_fixture.h"

#include <atomic>

namespace kesoru::test {
namespace {

// Every school family with one row written offline, against a server that takes everything.
class SchoolFullSyncTest : public SchoolSyncTest {
protected:
    void SetUp() override {
        SchoolSyncTest::SetUp();
        signIn(QStringLiteral("company_admin"), QStringLiteral("ecole"));
        // Twelve endpoints serve thirteen families, because school_parents.php takes both the
        // parent (create) and the pupil-parent link (link_child).
        for (const char* ep : {"school_years.php", "school_sections.php", "school_options.php", "school_classes.php",
                               "students.php", "student_enrollments.php", "school_parents.php", "school_fees.php",
                               "school_fee_students.php", "school_reception.php", "school_subjects.php",
                               "school_teachers.php"}) {
            const QString endpoint = QString::fromLatin1(ep);
            server->on(QStringLiteral("POST"), endpoint,
                       [this](const RecordedRequest&) { return FakeReply::json({{"success", true}, {"data", {{"id", ++_ids}}}}); });
            server->reply(QStringLiteral("GET"), endpoint, FakeReply::json({{"success", true}, {"data", Json::array()}}));
        }
    }
    // Shared by the POST handlers of all endpoints, so no two rows get the same server id; the
    // first one given is 101. Being atomic, the count holds even when replies are built on several
    // threads.
    std::atomic<int> _ids{100};
};

TEST_F(SchoolFullSyncTest, PushesTheThirteenFamiliesInOrderAndFetchesTheChainInOneTask) {
    // Rows refer to each other by local id and none has a sync_id yet, so a row can name another
    // to the server only after that other's create was answered. This is what makes the push order
    // matter.
    const int64_t year = addYear(std::nullopt);
    const int64_t section = insert("school_sections", with(state(std::nullopt), {{"nom", "Secondaire"}}));
    insert("school_options", with(state(std::nullopt), {{"nom", "Scientifique"}, {"section_id", section}}));
    const int64_t classe = insert("school_classes", with(state(std::nullopt), {{"nom", "6e A"}, {"succursale_id", 3},
                                                                               {"school_year_id", year},
                                                                               {"section_id", section}}));
    const int64_t pupil = addStudent("Kabila", std::nullopt, {{"classe_actuelle_id", classe}});
    insert("student_enrollments", with(state(std::nullopt), {{"student_id", pupil}, {"school_class_id", classe},
                                                             {"date_inscription", "2024-09-02"}, {"succursale_id", 3}}));
    const int64_t parent = addParent("Marie", std::nullopt);
    insert("student_parents", with(state(std::nullopt), {{"student_id", pupil}, {"parent_id", parent}}));
    const int64_t fee = addFee("Minerval", std::nullopt, year);
    insert("student_fee_dues", with(state(std::nullopt), {{"student_id", pupil}, {"school_fee_id", fee}, {"montant_du", 1}}));
    insert("pending_school_payments", {{"local_batch_id", "REC-1"}, {"student_id", pupil}, {"school_fee_id", fee},
                                       {"montant", 1000}, {"succursale_id", 3}});
    insert("subjects", with(state(std::nullopt), {{"nom", "Chimie"}}));
    insert("teachers", with(state(std::nullopt), {{"nom", "Mukendi"}, {"succursale_id", 3}}));

    EXPECT_EQ(runTask(SyncService::fullSync(), std::chrono::seconds(30)), SyncResult::success);

    QStringList pushed, fetched;
    std::vector<RecordedRequest> chain;
    for (const RecordedRequest& r : server->requests()) {
        // A full sync may talk to other endpoints as well; this keeps the school ones, whose names
        // begin with "school_" or "student".
        if (!r.endpoint.startsWith(QLatin1String("school_")) && !r.endpoint.startsWith(QLatin1String("student")))
            continue;
        if (r.method == QLatin1String("POST")) {
            const QString what = r.endpoint + QLatin1Char(':') + toQString(r.json->value("action", ""));
            // The first send of each endpoint and action fixes its place, so a repeated request
            // does not disturb the comparison.
            if (!pushed.contains(what)) pushed << what;
        } else {
            fetched << r.endpoint;
            chain.push_back(r);
        }
    }
    EXPECT_EQ(pushed, (QStringList{"school_years.php:create", "school_sections.php:create", "school_options.php:create",
                                   "school_classes.php:create", "students.php:create", "student_enrollments.php:create",
                                   "school_parents.php:create", "school_parents.php:link_child", "school_fees.php:create",
                                   "school_fee_students.php:add", "school_reception.php:pay", "school_subjects.php:create",
                                   "school_teachers.php:create"}));
    const QStringList inOneTask{"school_years.php",   "school_sections.php",     "school_options.php",
                                "school_classes.php", "students.php",            "student_enrollments.php",
                                "school_reception.php", "school_fee_students.php"};
    QStringList chained;
    // Points into chain, which must not grow while this loop runs or the pointer would dangle.
    const RecordedRequest* previous = nullptr;
    for (const RecordedRequest& r : chain) {
        if (!inOneTask.contains(r.endpoint) || chained.contains(r.endpoint)) continue;
        // Fetches running side by side would fail here: the next request has to arrive no earlier
        // than the moment the previous one was answered.
        if (previous) EXPECT_LE(*previous->answeredAt, r.receivedAt) << r.endpoint.toStdString() << " waits for the one before";
        chained << r.endpoint;
        previous = &r;
    }
    EXPECT_EQ(chained, inOneTask);
    // These lists are fetched outside the chain, so their presence is checked but not their place.
    for (const char* separate : {"school_parents.php", "school_subjects.php", "school_teachers.php"})
        EXPECT_TRUE(fetched.contains(QString::fromLatin1(separate)));
    EXPECT_EQ(count("pending_school_payments"), 0);
}

} // namespace
} // namespace kesoru::test
