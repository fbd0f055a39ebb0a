#include "school_fixture.h"

#include "services/sync/sectors/school_pupils_sync.h"
#include "services/sync/sectors/school_staff_sync.h"
#include "services/sync/sectors/school_structure_sync.h"

#include <functional>

namespace kesoru::test {
namespace {

using sync::FetchArgs;

// One sector family's list as the server sends it, and how its fetch is run.
struct Family {
    const char* table;
    const char* endpoint;
    const char* nameColumn;
    std::function<QCoro::Task<void>(FetchArgs)> fetch;
    const char* failurePrefix;
    Json branch; // the branch columns of its rows, for a family kept by branch
};

class SectorFetchRefusalTest : public SchoolSyncTest {};

// A reply that says it failed is a failure whatever it carries: the list beside it is merged
// nowhere, and the fetch logs the server's message as it logs any failure. The same list
// accepted is merged, so the refusal alone holds it back. Students are read element by element,
// parents by their own fetch, years and teachers by the common one.
TEST_F(SectorFetchRefusalTest, AReplyThatSaysItFailedMergesNothing) {
    const Family families[] = {
        {"school_years", "school_years.php", "libelle", &sync::SchoolStructureSync::_fetchSchoolYearsFromServer,
         "  ❌ Erreur récupération années scolaires: ", Json::object()},
        {"students", "students.php", "nom", &sync::SchoolPupilsSync::_fetchStudentsFromServer,
         "  ❌ Erreur récupération élèves: ", {{"succursale_id", 3}}},
        {"school_parents", "school_parents.php", "nom_complet", &sync::SchoolPupilsSync::_fetchSchoolParentsFromServer,
         "  ❌ Erreur récupération parents: ", Json::object()},
        {"teachers", "school_teachers.php", "nom", &sync::SchoolStaffSync::_fetchTeachersFromServer,
         "  ❌ Erreur récupération enseignants: ", {{"succursale_id", 3}}},
    };
    const FetchArgs args{kSyncToken, 1, 3};
    for (const Family& f : families) {
        SCOPED_TRACE(f.table);
        const int64_t kept = insert(f.table, with(with(state("7"), {{f.nameColumn, "Ancien"}}), f.branch));
        const Json list = Json::array({with({{"id", 7}, {f.nameColumn, "Changé"}}, f.branch),
                                       with({{"id", 8}, {f.nameColumn, "Nouveau"}}, f.branch)});
        const int64_t before = count(f.table);

        for (const Json& refusal : {Json(false), Json("true"), Json(1)}) {
            SCOPED_TRACE("success " + refusal.dump());
            logs.clear();
            server->reply(QStringLiteral("GET"), QString::fromLatin1(f.endpoint),
                          FakeReply::json({{"success", refusal}, {"message", "Session expirée"}, {"data", list}}));
            runTask(f.fetch(args));
            EXPECT_EQ(count(f.table), before);
            EXPECT_EQ(row(f.table, kept)[f.nameColumn], "Ancien");
            EXPECT_TRUE(logs.hasLine(QString::fromUtf8(f.failurePrefix) + QStringLiteral("Session expirée")));
        }

        server->reply(QStringLiteral("GET"), QString::fromLatin1(f.endpoint), FakeReply::json(ok({{"data", list}})));
        runTask(f.fetch(args));
        EXPECT_EQ(count(f.table), before + 1);
        EXPECT_EQ(row(f.table, kept)[f.nameColumn], "Changé");
    }
}

} // namespace
} // namespace kesoru::test
