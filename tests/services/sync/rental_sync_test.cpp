/*
 * Checks the rental sector's synchronisation against a fake server: pushes of categories, halls
 * and equipment, fetches that merge the catalogue into local rows, mirrors of reservations,
 * returns and payments, and the public entries that chain a push and a fetch. A test writes rows
 * in a chosen sync state, sets the server's replies, runs one task to its end, then reads the
 * recorded requests, the database and the log. A row's `sync_id` and `pending_action` decide what
 * is sent and whether a fetched item may take the row over. Replies must be set before the task
 * runs.
 */
#include "create_body.h"
#include "rental_salon_fixture.h"

#include "services/sync/family.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/rental_sync.h"

#include <string>
#include <vector>

namespace kesoru::test {
namespace {

using sync::RentalSync;
const QString kCategories = QStringLiteral("location_categories.php");
const QString kSalles = QStringLiteral("location_salles.php");
const QString kMateriel = QStringLiteral("location_materiel.php");
// Payments are read from this endpoint as well, told apart by `get_payments=1` in the query.
const QString kReservations = QStringLiteral("location_reservations.php");
const QString kRetours = QStringLiteral("location_retours.php");
const QString kPost = QStringLiteral("POST");
const QString kGet = QStringLiteral("GET");

// Adds row builders for the rental tables to the shared fixture. Each takes the server id and the
// pending action apart, so a test can build a row never sent, one known to the server, or one
// edited before its first push.
class RentalSyncTest : public RentalSalonSyncTest {
protected:
    // Without an action the row has nothing to send. With no `syncId` either, it is a free row
    // that a fetch may adopt by name.
    int64_t addCategory(const std::string& nom, std::optional<std::string> syncId, const char* action = nullptr) {
        return insert("location_categories", with(state(syncId, action), {{"nom", nom}}));
    }
    // `categoryId` is the local id of the category, not the server's; an empty one is stored as
    // null. The price of 150 is the value later tests see sent or overwritten.
    int64_t addSalle(const std::string& nom, std::optional<int64_t> categoryId, std::optional<std::string> syncId,
                     const char* action) {
        return insert("location_salles", with(state(syncId, action),
                                              {{"nom", nom}, {"categorie_id", categoryId ? Json(*categoryId) : Json()},
                                               {"prix_jour", 150.0}, {"caution", 50.0}, {"succursale_id", 3}}));
    }
    int64_t addMateriel(const std::string& nom, std::optional<std::string> syncId, const char* action) {
        return insert("location_materiel", with(state(syncId, action), {{"nom", nom},
                                                                        {"quantite_totale", 12.0},
                                                                        {"prix_jour", 5.0},
                                                                        {"succursale_id", 3}}));
    }
    // Branch and company are 9 on purpose, while the fetches are called with branch 3 and company
    // 1: a stored 9 would show that the item's own values were used. Both dates carry a time, so
    // that cutting them to the day can be seen.
    static Json reservation(int64_t id) {
        return {{"id", id},
                {"numero_reservation", "RES-" + std::to_string(id)},
                {"first_name", "Aline"},
                {"last_name", "Mbuyi"},
                {"date_sortie", "2025-03-01 08:00:00"},
                {"date_retour", "2025-03-03 18:00:00"},
                {"montant_total", 300},
                {"succursale_id", 9},
                {"company_id", 9}};
    }
};

// ---- pushes -----------------------------------------------------------------------------------

TEST_F(RentalSyncTest, AHallInANewCategoryGoesAfterItWithTheCategoryServerIdAsAnInteger) {
    const int64_t category = addCategory("Salles de fête", std::nullopt, "create");
    const int64_t salle = addSalle("Salle Kivu", category, std::nullopt, "create");
    // The two ids differ from each other and from the local ids, so a mix-up between category,
    // hall and local row shows in the assertions.
    server->reply(kPost, kCategories, created(41));
    server->reply(kPost, kSalles, created(51));

    // Only the hall push is called. The category is expected to go out as well, because pushing
    // halls first pushes the categories they depend on.
    runTask(RentalSync::_syncLocationSallesToServer());

    const auto all = server->requests();
    std::vector<QString> order;
    for (const auto& r : all)
        if (r.method == kPost) order.push_back(r.endpoint);
    EXPECT_EQ(order, (std::vector<QString>{kCategories, kSalles}));
    EXPECT_EQ(withoutKey(posts(kCategories).at(0)), Json::parse(R"({"action":"create","nom":"Salles de fête"})"));
    // Compared as text, not as parsed JSON, so key order and number types count too: `41` must
    // have no quotes although `sync_id` holds the text "41", and unset prices must be sent as null
    // rather than left out.
    EXPECT_EQ(withoutKey(posts(kSalles).at(0)).dump(),
              R"({"action":"create","nom":"Salle Kivu","categorie_id":41,"capacite":null,"prix_jour":150.0,)"
              R"("prix_6h":null,"prix_soiree":null,"caution":50.0,"devise":"CDF","etat":"disponible","code_barre":"",)"
              R"("description":"","equipements_inclus":"","succursale_id":3})");
    EXPECT_EQ(row("location_categories", category)["sync_id"], "41");
    EXPECT_EQ(row("location_salles", salle)["sync_id"], "51");
    // With the action cleared, the next run has nothing to send for this hall.
    EXPECT_EQ(row("location_salles", salle)["pending_action"], nullptr);
}

TEST_F(RentalSyncTest, AHallWhoseCategoryWasRefusedWaitsOneWithoutCategoryGoesWithNull) {
    // Three halls cover the three cases: a category that exists but has no server id yet, no
    // category at all, and a local id, 999, that matches no row.
    const int64_t category = addCategory("Bâches", std::nullopt, "create");
    const int64_t waiting = addSalle("Salle Tanganyika", category, std::nullopt, "create");
    addSalle("Salle sans catégorie", std::nullopt, std::nullopt, "create");
    addSalle("Salle catégorie disparue", 999, std::nullopt, "create");
    // The refusal leaves the category without a server id, so the first hall has nothing valid to
    // refer to.
    server->reply(kPost, kCategories, refused("Nom déjà utilisé"));
    server->reply(kPost, kSalles, created(52));

    runTask(RentalSync::_syncLocationSallesToServer());

    const auto sent = posts(kSalles);
    // Two of three halls go out. Only the one whose category can still be accepted later is held
    // back; a category that no longer exists would block its hall for good.
    ASSERT_EQ(sent.size(), 2u);
    for (const Json& body : sent) {
        EXPECT_NE(body["nom"], "Salle Tanganyika");
        // The key must be present and null. A body that left it out would fail here, since
        // `contains` is tested first.
        EXPECT_TRUE(body.contains("categorie_id") && body["categorie_id"].is_null()) << body.dump();
    }
    // Still pending, so a later run tries the hall again once its category is accepted.
    EXPECT_EQ(row("location_salles", waiting)["pending_action"], "create");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync catégorie location Bâches: Nom déjà utilisé")));
}

TEST_F(RentalSyncTest, EquipmentEditedBeforeItsFirstPushGoesAsCreateAnUpdateWithoutTheBranch) {
    // The row is marked `update` but has no server id: there is nothing to update on the server,
    // so the missing id decides and the push becomes a create.
    const int64_t fresh = addMateriel("Chaises", std::nullopt, "update");
    const int64_t known = addMateriel("Tables", std::string("77"), "update");
    // Here the new id comes nested under `data`, and it must still be found and stored as "78".
    server->reply(kPost, kMateriel, FakeReply::json({{"success", true}, {"data", {{"id", 78}}}}));

    runTask(RentalSync::_syncLocationMaterielToServer());

    const auto sent = posts(kMateriel);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(withoutKey(sent[0]).dump(),
              R"({"action":"create","nom":"Chaises","categorie_id":null,"quantite_totale":12.0,"prix_jour":5.0,)"
              R"("caution":0.0,"devise":"CDF","etat":"disponible","code_barre":"","description":"","succursale_id":3})");
    EXPECT_EQ(sent[1]["action"], "update");
    // The server id travels as text in `item_id`, just as it is stored.
    EXPECT_EQ(sent[1]["item_id"], "77");
    // The branch is sent on creation only; the create body above ends with `succursale_id`, the
    // update must not have it.
    EXPECT_FALSE(sent[1].contains("succursale_id"));
    EXPECT_EQ(row("location_materiel", fresh)["sync_id"], "78");
    EXPECT_EQ(row("location_materiel", known)["is_synced"], 1);
}

TEST_F(RentalSyncTest, ARefusedDeletionShowsAgainIsNotResentAndTheNextFetchRefreshesIt) {
    // Known to the server as 51 and deleted locally, so the push sends a `delete` with that id.
    const int64_t salle = addSalle("Salle Kivu", std::nullopt, std::string("51"), "delete");
    server->reply(kPost, kSalles, refused("Salle réservée"));

    runTask(RentalSync::_syncLocationSallesToServer());
    // Clears what was kept for the first run, so the single POST expected below is owed to the
    // row's own state and not to a memory of having tried already.
    sync::resetRunState();
    runTask(RentalSync::_syncLocationSallesToServer());

    ASSERT_EQ(posts(kSalles).size(), 1u);
    EXPECT_EQ(posts(kSalles)[0], Json::parse(R"({"action":"delete","item_id":"51"})"));
    // The refusal drops the deletion but keeps the server id. That makes the row an ordinary
    // synced one again, which a fetch can match by id.
    EXPECT_EQ(row("location_salles", salle)["pending_action"], nullptr);
    EXPECT_EQ(row("location_salles", salle)["sync_id"], "51");

    server->reply(kGet, kSalles,
                  list(Json::array({{{"id", 51}, {"nom", "Salle Kivu"}, {"prix_jour", 200}, {"succursale_id", 3}}})));
    runTask(RentalSync::_fetchLocationSallesFromServer({kSyncToken, 1, 3}));
    // Item 51 matches the kept `sync_id`, so the same local row goes from 150 to 200. A row still
    // pending deletion would not show that the refusal was undone.
    EXPECT_EQ(row("location_salles", salle)["prix_jour"], 200.0);
    EXPECT_EQ(row("location_salles", salle)["is_synced"], 1);
}

TEST_F(RentalSyncTest, ARefusedHallIsLoggedAndStays) {
    const int64_t salle = addSalle("Salle Kivu", std::nullopt, std::nullopt, "create");
    server->reply(kPost, kSalles, refused("Prix manquant"));

    runTask(RentalSync::_syncLocationSallesToServer());

    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync salle Salle Kivu: Prix manquant")));
    // Unlike a refused deletion, a refused creation keeps its action: the server has no copy to
    // fall back on, and clearing it would leave the hall unsent.
    EXPECT_EQ(row("location_salles", salle)["pending_action"], "create");
}

// ---- catalogue fetches ------------------------------------------------------------------------

TEST_F(RentalSyncTest, CategoryFetchAdoptsOnlyAFreeRowByNameAndStoresTheCallersCompany) {
    // Three local rows meet four server items. "Son" already belongs to server id 5, "Lumière" is
    // free, and "Tentes" waits for its own creation, so only "Lumière" may take a fetched id.
    const int64_t synced = addCategory("Son", std::string("5"));
    const int64_t free = addCategory("Lumière", std::nullopt);
    const int64_t pending = addCategory("Tentes", std::nullopt, "create");
    server->reply(kGet, kCategories, list(Json::array({{{"id", 6}, {"nom", "Son"}, {"company_id", 9}},
                                                       {{"id", 7}, {"nom", "Lumière"}, {"nb_items", "4"}},
                                                       {{"id", 8}, {"nom", "Lumière"}},
                                                       {{"id", 9}, {"nom", "Tentes"}}})));

    runTask(RentalSync::_fetchLocationCategoriesFromServer({kSyncToken, 1, std::nullopt}));

    EXPECT_EQ(row("location_categories", synced)["sync_id"], "5") << "never re-keyed";
    EXPECT_EQ(row("location_categories", free)["sync_id"], "7");
    // The count arrives as the text "4" and is stored as a number.
    EXPECT_EQ(row("location_categories", free)["nb_items"], 4);
    EXPECT_EQ(row("location_categories", pending)["sync_id"], nullptr);
    EXPECT_EQ(row("location_categories", pending)["pending_action"], "create");
    // Three rows existed. Item 7 takes the free "Lumière", after which item 8 finds no free row
    // left; with 6 and 9 that makes three insertions, and 3 + 3 = 6.
    EXPECT_EQ(count("location_categories"), 6) << "Son 6, the second Lumière and Tentes 9 are new rows";
    // Item 6 says company 9, yet all six rows carry company 1, the one passed in the call.
    EXPECT_EQ(count("location_categories", "company_id = 1"), 6);
    EXPECT_EQ(gets(kCategories).at(0).query.size(), 1) << "the token alone";
}

TEST_F(RentalSyncTest, AFreeRowTakesTheItemOfItsNameWhateverItsCaseAccentsAndSpaces) {
    // The local name has accents and two inner spaces; the server's has a leading space, mixed
    // case and no accents. Both must reduce to the same key, or a second row would appear.
    const int64_t free = addCategory("Éclairage  scène", std::nullopt);
    server->reply(kGet, kCategories, list(Json::array({{{"id", 7}, {"nom", " eclairage SCENE"}}})));

    runTask(RentalSync::_fetchLocationCategoriesFromServer({kSyncToken, 1, std::nullopt}));

    EXPECT_EQ(row("location_categories", free)["sync_id"], "7");
    EXPECT_EQ(count("location_categories"), 1);
}

TEST_F(RentalSyncTest, TwoServerHallsWithOneNameGiveTwoRowsUnderTheItemsBranch) {
    // First row of its table, so its local id is 1. The hall with server category 41 must end up
    // pointing at 1.
    addCategory("Salles", std::string("41"));
    server->reply(kGet, kSalles,
                  list(Json::array({{{"id", 51}, {"nom", "Salle A"}, {"categorie_id", 41}, {"succursale_id", 3}},
                                    {{"id", 52}, {"nom", "Salle A"}, {"categorie_id", "99"}}})));

    runTask(RentalSync::_fetchLocationSallesFromServer({kSyncToken, 1, 3}));

    // Ordered by local id, so the rows come in the order they were inserted: hall 51 first, then
    // 52. Equal names do not merge two items that have different server ids.
    const auto stored = rows("SELECT sync_id, categorie_id, succursale_id, company_id FROM location_salles ORDER BY id");
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0]["categorie_id"], 1);
    EXPECT_EQ(stored[1]["categorie_id"], nullptr) << "a category unknown here";
    EXPECT_EQ(stored[1]["succursale_id"], 3) << "the call's branch when the item has none";
    EXPECT_EQ(queryOf(gets(kSalles).at(0)), (QStringList{"token=" + kSyncToken, "succursale_id=3"}));
}

TEST_F(RentalSyncTest, ACatalogueItemOfTheWrongKindRollsTheWholeFetchBack) {
    // The first item is valid and the second has a number as its name. Putting the bad one last
    // shows that what was written before it is undone as well.
    server->reply(kGet, kMateriel, list(Json::array({{{"id", 61}, {"nom", "Chaises"}, {"succursale_id", 3}},
                                                     {{"id", 62}, {"nom", 12}, {"succursale_id", 3}}})));

    runTask(RentalSync::_fetchLocationMaterielFromServer({kSyncToken, 1, 3}));

    // Zero and not one: the items are stored together or not at all.
    EXPECT_EQ(count("location_materiel"), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("  ❌ Erreur récupération matériel location: ")));
}

// ---- operation mirrors ------------------------------------------------------------------------

TEST_F(RentalSyncTest, ReservationsRefusedOrUnreadableChangeNothing) {
    // The refusal still carries a well-formed reservation, so an empty table shows that `success`
    // is checked before the data is used.
    server->reply(kGet, kReservations, FakeReply::json({{"success", false}, {"data", Json::array({reservation(1)})}}));
    runTask(RentalSync::_fetchLocationReservationsFromServer({kSyncToken, 1, 3}));
    EXPECT_EQ(count("location_reservations"), 0);

    // Now the reply is accepted but its second item lacks the return date. Reservation 1 must not
    // be kept on its own, and this time the failure is logged.
    Json noReturn = reservation(2);
    noReturn.erase("date_retour");
    server->reply(kGet, kReservations, list(Json::array({reservation(1), noReturn})));
    runTask(RentalSync::_fetchLocationReservationsFromServer({kSyncToken, 1, 3}));
    EXPECT_EQ(count("location_reservations"), 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("  ❌ Erreur récupération réservations location: ")));
}

TEST_F(RentalSyncTest, ReservationsAreUpsertedUnderTheCallsBranchAndCompanyAndItemsWithoutIdSkipped) {
    // A missing id only skips that item, whereas a missing return date, as in the test before,
    // fails the whole fetch.
    Json noId = reservation(3);
    noId.erase("id");
    server->reply(kGet, kReservations, list(Json::array({reservation(1), noId})));

    runTask(RentalSync::_fetchLocationReservationsFromServer({kSyncToken, 1, 3}));
    // The local id is read between two identical fetches. Deleting and inserting again could give
    // the row another id while the count stayed at 1.
    const int64_t id = one("SELECT id FROM location_reservations")["id"].get<int64_t>();
    runTask(RentalSync::_fetchLocationReservationsFromServer({kSyncToken, 1, 3}));

    ASSERT_EQ(count("location_reservations"), 1);
    const Json r = one("SELECT * FROM location_reservations");
    EXPECT_EQ(r["id"], id) << "updated in place";
    // Built from `first_name` and `last_name`, joined by a space.
    EXPECT_EQ(r["client_nom"], "Aline Mbuyi");
    // The server sent "2025-03-03 18:00:00"; only the day is stored.
    EXPECT_EQ(r["date_retour"], "2025-03-03");
    EXPECT_EQ(r["succursale_id"], 3);
    EXPECT_EQ(r["company_id"], 1);
}

TEST_F(RentalSyncTest, ReturnsAndPaymentsAskTheWholeHistoryToToday) {
    // Half an hour before midnight, local time. `date_to` must be this local day: converted to UTC
    // from a zone west of it, the moment would fall on 6 March.
    clock.set(DateTime::local(2025, 3, 5, 23, 30, 0));
    server->on(kGet, kReservations, [](const RecordedRequest&) {
        return list(Json::array({{{"id", 71}, {"reservation_id", 1}, {"montant", "150.5"}}, {{"montant", 20}}}));
    });
    server->reply(kGet, kRetours, list(Json::array({{{"id", 81}, {"numero_retour", "RET-1"}}})));

    runTask(RentalSync::_fetchLocationPaymentsFromServer({kSyncToken, 1, 3}));
    runTask(RentalSync::_fetchLocationRetoursFromServer({kSyncToken, 1, 3}));

    // The list is compared whole, so names, values and order of the parameters are all fixed. The
    // lower bound 2000-01-01 stands for no lower limit in practice.
    EXPECT_EQ(queryOf(gets(kReservations).at(0)),
              (QStringList{"token=" + kSyncToken, "get_payments=1", "succursale_id=3", "date_from=2000-01-01",
                           "date_to=2025-03-05"}));
    EXPECT_EQ(queryOf(gets(kRetours).at(0)), (QStringList{"token=" + kSyncToken, "succursale_id=3",
                                                          "date_from=2000-01-01", "date_to=2025-03-05"}));
    EXPECT_EQ(count("location_payments"), 1) << "the payment without id is not stored";
    // The amount came as the text "150.5" and must be readable as a number.
    EXPECT_EQ(one("SELECT montant FROM location_payments")["montant"], 150.5);
    EXPECT_EQ(count("location_retours", "succursale_id = 3 AND company_id = 1"), 1);
}

// ---- entries ----------------------------------------------------------------------------------

TEST_F(RentalSyncTest, WithoutAnOwnBranchOnlyTheCategoriesEntryRuns) {
    // Rows are left pending on purpose: with nothing to send, a missing request would not show
    // that the entries stopped early.
    setOwnBranch(std::nullopt);
    addMateriel("Chaises", std::nullopt, "create");
    addCategory("Son", std::nullopt, "create");
    server->reply(kPost, kCategories, created(5));
    server->reply(kGet, kCategories, list(Json::array()));

    // Each of these entries needs a branch. Without one they still report success, so a caller
    // cannot tell a skipped run from a completed one by the result.
    for (auto entry : {&SyncService::syncLocationMaterielOnly, &SyncService::syncLocationSallesOnly,
                       &SyncService::syncLocationReservationsOnly, &SyncService::syncLocationRetoursOnly,
                       &SyncService::syncLocationPaymentsOnly})
        EXPECT_EQ(runTask(entry()), SyncResult::success);
    // The pending category is not sent either, so the entries return before any push, including
    // the push of what their family depends on.
    EXPECT_EQ(server->count(kMateriel) + server->count(kCategories) + server->count(kReservations) +
                  server->count(kRetours) + server->count(kSalles),
              0);
    // Not even the opening line of the equipment entry is logged.
    EXPECT_FALSE(logs.contains(QStringLiteral("matériel location")));

    // Categories are not tied to a branch, so the same session without one pushes the pending
    // category and then fetches the list.
    EXPECT_EQ(runTask(SyncService::syncLocationCategoriesOnly()), SyncResult::success);
    EXPECT_EQ(posts(kCategories).size(), 1u);
    EXPECT_EQ(gets(kCategories).size(), 1u);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("🔄 Synchronisation des catégories location uniquement...")));
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Synchronisation des catégories location terminée")));
}

TEST_F(RentalSyncTest, TheEquipmentEntryPushesItsFamilyAndFetchesWithTheOwnBranch) {
    // Branch 8 is chosen while the user's own branch remains 3, so the query below shows which of
    // the two the entry uses.
    chooseBranch(8, std::nullopt);
    addMateriel("Chaises", std::nullopt, "create");
    server->reply(kPost, kMateriel, created(61));
    server->reply(kGet, kMateriel, list(Json::array()));

    EXPECT_EQ(runTask(SyncService::syncLocationMaterielOnly()), SyncResult::success);

    EXPECT_EQ(posts(kMateriel).size(), 1u);
    EXPECT_EQ(gets(kMateriel).at(0).queryValue(QStringLiteral("succursale_id")), QStringLiteral("3"));
    EXPECT_EQ(server->count(kCategories), 0) << "no category pending, none fetched";
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Synchronisation du matériel location terminée")));
}

} // namespace
} // namespace kesoru::test
