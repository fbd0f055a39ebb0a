/*
 * Runs a whole `SyncService::fullSync()` for three sectors against a fake server and checks which
 * requests reach it and in what order. Each test signs in with a sector and chooses a branch; the
 * rental and salon tests then write offline rows with a pending `create`. The fixture answers each
 * POST with a new id and each GET with an empty list, and its request log is turned into short
 * strings the tests compare. Pushes are compared in exact order because later rows can refer to
 * earlier ones, while fetches are compared as a sorted set.
 */
#include "rental_salon_fixture.h"

#include <atomic>

namespace kesoru::test {
namespace {

// A business of one sector, every row written offline, against a server that takes everything
// and lists nothing back.
class SectorFullSyncTest : public RentalSalonSyncTest {
protected:
    // Registers both answers for each endpoint before the sync starts. The POST handler ignores
    // the action and the body, so a test learns what was sent from the recorded requests, not from
    // the reply.
    void serve(std::initializer_list<const char*> endpoints) {
        for (const char* ep : endpoints) {
            const QString endpoint = QString::fromLatin1(ep);
            // Pre-increment makes the first created row 101, the second 102, and so on, whichever
            // endpoint was called.
            server->on(QStringLiteral("POST"), endpoint, [this](const RecordedRequest&) { return created(++_ids); });
            server->reply(QStringLiteral("GET"), endpoint, list(Json::array()));
        }
    }
    // The requests to `endpoints`, as "METHOD endpoint[:action]" in the order they came.
    QStringList seen(const QStringList& endpoints) const {
        QStringList out;
        for (const RecordedRequest& r : server->requests()) {
            if (!endpoints.contains(r.endpoint)) continue;
            QString what = r.method + QLatin1Char(' ') + r.endpoint;
            // Only a body with an `action` gets the suffix, so a create reads "POST
            // coiffeurs.php:create" and a fetch stays "GET coiffeurs.php".
            if (r.json && r.json->contains("action")) what += QLatin1Char(':') + toQString((*r.json)["action"].get<std::string>());
            out << what;
        }
        return out;
    }
    // Last id handed out. One counter serves all endpoints, so no two created rows share a server
    // id, and starting at 100 keeps these ids apart from the small local ones.
    std::atomic<int> _ids{100};
};

TEST_F(SectorFullSyncTest, RentalPushesCategoriesHallsEquipmentInTurnThenFetchesTheBranch) {
    signIn(QStringLiteral("company_admin"), QStringLiteral("location_materiel"));
    chooseBranch(3, 10);
    serve({"location_categories.php", "location_salles.php", "location_materiel.php", "location_reservations.php",
           "location_retours.php"});
    // The hall and the equipment below store this local id as their `categorie_id`. The push has
    // to replace it with the server's id, which exists only once the category's own create was
    // answered.
    const int64_t category = insert("location_categories", with(state(std::nullopt, "create"), {{"nom", "Fêtes"}}));
    insert("location_salles", with(state(std::nullopt, "create"),
                                   {{"nom", "Salle Kivu"}, {"categorie_id", category}, {"succursale_id", 3}}));
    insert("location_materiel", with(state(std::nullopt, "create"),
                                     {{"nom", "Chaises"}, {"categorie_id", category}, {"succursale_id", 3}}));

    EXPECT_EQ(runTask(SyncService::fullSync(), std::chrono::seconds(30)), SyncResult::success);

    const QStringList endpoints{"location_categories.php", "location_salles.php", "location_materiel.php",
                                "location_reservations.php", "location_retours.php"};
    const QStringList all = seen(endpoints);
    QStringList pushes, fetches;
    // Splits the log in two while keeping the order inside each half: the pushes can then be
    // checked as a sequence and the fetches as a set.
    for (const QString& s : all) (s.startsWith(QLatin1String("POST")) ? pushes : fetches) << s;
    EXPECT_EQ(pushes, (QStringList{"POST location_categories.php:create", "POST location_salles.php:create",
                                   "POST location_materiel.php:create"}));
    // The category is pushed first and gets 101, so the hall must carry 101. Its local id here
    // would mean the reference was sent untranslated.
    EXPECT_EQ(posts(QStringLiteral("location_salles.php")).at(0)["categorie_id"], 101);
    // Fetched in batches side by side: which one arrives first is the network's.
    fetches.removeDuplicates();
    // Sorting removes the arrival order, so the expected list below has to be alphabetical too.
    fetches.sort();
    EXPECT_EQ(fetches, (QStringList{"GET location_categories.php", "GET location_materiel.php",
                                    "GET location_reservations.php", "GET location_retours.php",
                                    "GET location_salles.php"}));
    // `removeDuplicates` above hides that this endpoint is asked twice, so the number of requests
    // is checked apart.
    EXPECT_EQ(gets(QStringLiteral("location_reservations.php")).size(), 2u) << "reservations and payments";
    // Each table holds one row and the fetched lists are empty, so each count is at most 1 and the
    // sum reaches 3 only when all three rows lost their pending action.
    EXPECT_EQ(count("location_categories", "pending_action IS NULL") + count("location_salles", "pending_action IS NULL") +
                  count("location_materiel", "pending_action IS NULL"),
              3);
}

TEST_F(SectorFullSyncTest, SalonPushesStylistsServicesChairsInTurnThenFetchesTheFive) {
    signIn(QStringLiteral("company_admin"), QStringLiteral("salon_beaute"));
    chooseBranch(3, 11);
    serve({"coiffeurs.php", "services_coiffure.php", "tables_coiffeur.php", "coiffage.php", "revenu_coiffure.php"});
    insert("coiffeurs", with(state(std::nullopt, "create"), {{"nom", "Mado"}, {"succursale_id", 3}}));
    insert("services_coiffure", with(state(std::nullopt, "create"), {{"nom", "Tresses"}, {"succursale_id", 3}}));
    insert("tables_coiffeur", with(state(std::nullopt, "create"), {{"numero", "1"}, {"succursale_id", 3}}));

    EXPECT_EQ(runTask(SyncService::fullSync(), std::chrono::seconds(30)), SyncResult::success);

    QStringList pushes, fetches;
    for (const QString& s : seen({"coiffeurs.php", "services_coiffure.php", "tables_coiffeur.php", "coiffage.php",
                                  "revenu_coiffure.php"}))
        (s.startsWith(QLatin1String("POST")) ? pushes : fetches) << s;
    EXPECT_EQ(pushes, (QStringList{"POST coiffeurs.php:create", "POST services_coiffure.php:create",
                                   "POST tables_coiffeur.php:create"}));
    fetches.removeDuplicates();
    fetches.sort();
    EXPECT_EQ(fetches, (QStringList{"GET coiffage.php", "GET coiffeurs.php", "GET revenu_coiffure.php",
                                    "GET services_coiffure.php", "GET tables_coiffeur.php"}));
    // One row per table again, so 3 means that each of them stored the id its create was answered
    // with.
    EXPECT_EQ(count("coiffeurs", "sync_id IS NOT NULL") + count("services_coiffure", "sync_id IS NOT NULL") +
                  count("tables_coiffeur", "sync_id IS NOT NULL"),
              3);
}

TEST_F(SectorFullSyncTest, RestaurantPushesNothingAndRefreshesItsThreeMirrors) {
    signIn(QStringLiteral("company_admin"), QStringLiteral("restaurant"));
    chooseBranch(3, 3);
    // One endpoint serves all three mirrors and the query flag tells them apart. Only `tables`
    // returns a row, so the count at the end shows that the reply was stored and not just
    // requested.
    server->on(QStringLiteral("GET"), QStringLiteral("mobile_caisse_restaurant.php"), [](const RecordedRequest& r) {
        if (r.queryValue(QStringLiteral("tables")))
            return list(Json::array({{{"id", 11}, {"numero", "1"}}}));
        return list(Json::array());
    });

    EXPECT_EQ(runTask(SyncService::fullSync(), std::chrono::seconds(30)), SyncResult::success);

    QStringList flags;
    for (const RecordedRequest& r : server->requests(QStringLiteral("mobile_caisse_restaurant.php"))) {
        EXPECT_EQ(r.method, QStringLiteral("GET"));
        // The token is the first query parameter and the flag the second, so index 1 names the
        // mirror being asked for.
        flags << r.query.at(1).first;
    }
    flags.sort();
    // Duplicates are not removed here, so a mirror fetched twice would fail the comparison.
    EXPECT_EQ(flags, (QStringList{"orders", "serveurs", "tables"}));
    EXPECT_EQ(count("restaurant_tables"), 1);
}

} // namespace
} // namespace kesoru::test
