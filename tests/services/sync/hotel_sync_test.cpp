/*
 * Exercises the push and fetch of rooms and reservations, and the push of room categories, one
 * task at a time, then the entry point that syncs reservations alone. A test seeds local rows,
 * scripts replies, runs a task and checks the bodies sent, the rows left behind and the log lines.
 * Reservation pushes turn local ids into server ids and leave the queue according to the reply.
 * Fetches translate the other way, keep rows with a pending change untouched and roll back as a
 * whole when one item fails.
 */
#include "hotel_fixture.h"

#include "services/sync/family.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/hotel_sync.h"

#include <string>
#include <vector>

namespace kesoru::test {
namespace {

using sync::HotelSync;
const QString kCategories = QStringLiteral("room_categories.php");
const QString kRooms = QStringLiteral("rooms.php");
const QString kReception = QStringLiteral("mobile_reception.php");

// The fetch tasks are called directly here, outside the entry point, so the token and ids have to
// be passed by hand.
sync::FetchArgs session() { return {kSyncToken, 1, 3}; }

// ---- room categories and rooms ------------------------------------------------------------------

TEST_F(HotelSyncTest, CategoryAndRoomBodiesCarryTheirFieldsAndTheRoomItsPrices) {
    insert("room_categories", with(state(std::nullopt), {{"name", "Suite"}}));
    // Category 7 is sent exactly as stored: the room's body carries 7, whatever id the category
    // above receives.
    const int64_t room = addRoom("101", std::nullopt, {{"category_id", 7}, {"floor", 1}, {"guarantee_amount", 20}});
    addPrice(room, "night", 50);
    addPrice(room, "day", 30.5);
    // The extras override the synced state, giving a room that has server id 21 and still waits
    // with an update.
    addRoom("102", std::string("21"), {{"pending_action", "update"}, {"is_synced", 0}});
    answering(kCategories, {{"success", true}, {"data", {{"id", 9}}}});
    answering(kRooms, {{"success", true}, {"data", {{"id", 31}}}});

    runTask(HotelSync::_syncRoomCategoriesToServer());
    runTask(HotelSync::_syncRoomsToServer());

    const auto categories = posts(kCategories);
    ASSERT_EQ(categories.size(), 1u);
    // Bodies are compared as text, which fixes field order and number type as well as values. Here
    // the missing description has to go out as an empty string, and further down a guarantee
    // stored as 20 as 20.0.
    EXPECT_EQ(withoutKey(categories[0]).dump(), R"({"action":"create","name":"Suite","description":""})");
    const auto rooms = posts(kRooms);
    ASSERT_EQ(rooms.size(), 2u);
    EXPECT_EQ(withoutKey(rooms[0]).dump(),
              R"({"action":"create","room_number":"101","category_id":7,"floor":1,"currency_id":1,)"
              R"("guarantee_amount":20.0,"guarantee_type":"none","prices":[{"price_type":"night","price":50.0,)"
              R"("currency_id":1},{"price_type":"day","price":30.5,"currency_id":1}]})");
    // Compared whole, without withoutKey, so an update may carry nothing beyond these fields. A
    // room without prices sends an empty list, and its server id goes as text.
    EXPECT_EQ(rooms[1].dump(),
              R"({"action":"update","room_id":"21","room_number":"102","category_id":null,"floor":null,)"
              R"("currency_id":1,"guarantee_amount":0.0,"guarantee_type":"none","prices":[]})");
    EXPECT_EQ(row("rooms", room)["sync_id"], "31");
    EXPECT_EQ(count("rooms", "pending_action IS NOT NULL") + count("room_categories", "pending_action IS NOT NULL"), 0);
}

// Four outcomes are covered: a refused create stays queued, an accepted deletion removes the row,
// a refused deletion drops its pending action but keeps the row, and a room deleted before it had
// a server id disappears without a request.
TEST_F(HotelSyncTest, RefusalsAndDeletionsOfRooms) {
    const int64_t refused = addRoom("101", std::nullopt);
    const int64_t gone = addRoom("102", std::string("22"), {{"pending_action", "delete"}, {"is_synced", 0}});
    addPrice(gone, "night", 50);
    const int64_t kept = addRoom("103", std::string("23"), {{"pending_action", "delete"}, {"is_synced", 0}});
    const int64_t never = addRoom("104", std::nullopt, {{"pending_action", "delete"}});
    addPrice(never, "night", 50);
    server->on(QStringLiteral("POST"), kRooms, [](const RecordedRequest& r) {
        if (r.json->value("action", "") == "create") return FakeReply::json({{"success", false}, {"message", "Numéro pris"}});
        // The deletion of server room 22 is accepted; that of 23 is refused, with no message.
        const bool held = r.json->value("room_id", "") == "22";
        return FakeReply::json({{"success", held}});
    });

    runTask(HotelSync::_syncRoomsToServer());
    // The second run shows what stayed queued after the first: room 101 is still to be created,
    // and no deletion is left to send.
    runTask(HotelSync::_syncRoomsToServer());

    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ❌ Erreur sync chambre 101: Numéro pris")));
    EXPECT_EQ(row("rooms", refused)["pending_action"], "create") << "a refused create goes again";
    EXPECT_TRUE(row("rooms", gone).is_null());
    EXPECT_TRUE(row("rooms", never).is_null());
    EXPECT_EQ(count("room_prices"), 0) << "a deleted room takes its prices with it";
    EXPECT_TRUE(row("rooms", kept)["pending_action"].is_null()) << "a refused deletion leaves the queue";
    int deletes = 0;
    for (const Json& b : posts(kRooms)) deletes += b["action"] == "delete";
    EXPECT_EQ(deletes, 2) << "the refused deletion is not sent again, the room never sent is not sent at all";
}

// The listing meets four situations: a synced room whose prices change, a room with a pending
// update, a room listed without a prices field, and a room not yet held here.
TEST_F(HotelSyncTest, RoomFetchReplacesThePricesOfEveryRoomItWritesAndOnlyThose) {
    const int64_t listed = addRoom("101", std::string("21"));
    addPrice(listed, "night", 40);
    addPrice(listed, "day", 25);
    const int64_t pending = addRoom("102", std::string("22"), {{"pending_action", "update"}, {"is_synced", 0}});
    addPrice(pending, "night", 60);
    const int64_t bare = addRoom("103", std::string("23"));
    addPrice(bare, "night", 70);
    // Ids and amounts arrive as numbers or as text and both must work: the text 22 has to match
    // the stored sync id, and the text 45.5 has to be stored as a number.
    listing(kRooms, Json::parse(R"([
        {"id": 21, "room_number": "101", "prices": [{"price_type": "night", "price": "45.5", "currency_id": 2}], "company_id": 9},
        {"id": "22", "room_number": "Serveur", "prices": []},
        {"id": 23, "room_number": "103"},
        {"id": 24, "room_number": "104", "category_id": "7", "est_locative": 1, "loyer_base": 300,
         "prices": [{"price": 55}, {"price_type": "week", "price": 300}]}
    ])"));

    runTask(HotelSync::_fetchRoomsFromServer(session()));

    const auto pricesOf = [&](int64_t room) {
        // Ordered by id, so the comparison also checks that prices are inserted in the order of
        // the listing.
        return rows("SELECT price_type, price, currency_id FROM room_prices WHERE room_id = ? ORDER BY id", {room});
    };
    EXPECT_EQ(Json(pricesOf(listed)).dump(), R"([{"price_type":"night","price":45.5,"currency_id":2}])");
    EXPECT_EQ(row("rooms", listed)["company_id"], 1) << "stored under the company that asked";
    EXPECT_EQ(Json(pricesOf(pending)).dump(), R"([{"price_type":"night","price":60.0,"currency_id":1}])");
    EXPECT_EQ(row("rooms", pending)["room_number"], "102");
    EXPECT_TRUE(pricesOf(bare).empty()) << "listed without prices: none left";
    const Json added = one("SELECT * FROM rooms WHERE sync_id = '24'");
    EXPECT_EQ(added["category_id"], 7) << "the category's server id, untranslated";
    EXPECT_EQ(added["est_locative"], 1);
    // The first price of room 24 names neither type nor currency and is stored as night in
    // currency 1; the second keeps its type, week, and takes the same default currency.
    EXPECT_EQ(Json(pricesOf(added["id"].get<int64_t>())).dump(),
              R"([{"price_type":"night","price":55.0,"currency_id":1},{"price_type":"week","price":300.0,"currency_id":1}])");
}

// The item for room 21 comes before the failing one. Taken alone it would rename the room and
// remove its price of 40, so finding both unchanged proves that the listing is written as one
// unit.
TEST_F(HotelSyncTest, AFailingItemRollsTheRoomsAndTheirPricesBack) {
    const int64_t listed = addRoom("101", std::string("21"));
    addPrice(listed, "night", 40);
    listing(kRooms, Json::parse(R"([{"id": 21, "room_number": "Neuf", "prices": []}, {"id": 25, "prices": {"price": 1}}])"));

    runTask(HotelSync::_fetchRoomsFromServer(session()));

    EXPECT_EQ(row("rooms", listed)["room_number"], "101");
    EXPECT_EQ(count("room_prices"), 1);
    EXPECT_EQ(count("rooms"), 1);
    // One error line stands for the whole listing.
    EXPECT_EQ(logs.count(QStringLiteral("  ❌ Erreur récupération chambres: ")), 1);
}

// ---- reservations: the create -----------------------------------------------------------------

struct CreateCase {
    // Also stored in the row's notes, which ties a sent body back to its case.
    const char* name;
    const char* checkIn;
    const char* checkOut;
    const char* operation; // null: none stored
    // Any amount above zero in these cases, even 0.01, makes the payment choice credit; zero makes
    // it full.
    double credit;
    // A started night counts as one: the 20 hours from 14:00 to 10:00 give 1, and 72 hours give 3.
    int64_t nights;
    // Days are counted from the clock, while hours and minutes are the check-in's time of day.
    // From 7 March 10:30 to 9 March 15:30 this gives 2, 15, 30 and not 2, 5, 0. A check-in already
    // past gives 0 days and keeps its time.
    Json arrival; // {days, hours, minutes}, null when not sent
    const char* choice;
};

TEST_F(HotelSyncTest, CreateBodiesCountNightsArrivalAndPaymentChoice) {
    // The arrival days depend on the current time, so the clock is fixed before the push runs.
    clock.set(DateTime::local(2025, 3, 7, 10, 30));
    const CreateCase cases[] = {
        {"ShortNight", "2025-01-10T14:00:00.000", "2025-01-11T10:00:00.000", nullptr, 0, 1, nullptr, "full"},
        {"ThreeNights", "2025-01-10T12:00:00.000", "2025-01-13T12:00:00.000", "occupy_now", 0.01, 3, nullptr, "credit"},
        {"Future", "2025-03-09T15:30:00.000", "2025-03-10T11:00:00.000", "book_for_future", 0, 1, Json::array({2, 15, 30}),
         "full"},
        {"PastArrival", "2025-03-01T08:05:00.000", "2025-03-02T08:05:00.000", "book_for_future", 5, 1,
         Json::array({0, 8, 5}), "credit"},
    };
    const int64_t room = addRoom("101", std::string("21"));
    const int64_t client = addClient("Jean", std::string("42"));
    for (const CreateCase& c : cases)
        addReservation(room, client, std::nullopt,
                       {{"check_in", c.checkIn},
                        {"check_out", c.checkOut},
                        {"pending_operation", c.operation ? Json(c.operation) : Json()},
                        {"credit_amount", c.credit},
                        {"notes", c.name}});
    // One reply serves the four creates, so the four rows end up with the same server id 500,
    // which the count at the end relies on.
    answering(kReception, {{"success", true}, {"data", {{"id", 500}}}});

    runTask(HotelSync::_syncReservationsToServer());

    const auto sent = posts(kReception);
    // Bodies are matched to cases by position, so the sizes must agree first and the reservations
    // must be sent in the order they were inserted.
    ASSERT_EQ(sent.size(), std::size(cases));
    for (size_t i = 0; i < sent.size(); ++i) {
        const CreateCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const Json& b = sent[i];
        EXPECT_EQ(b["notes"], c.name);
        EXPECT_EQ(b["action"], c.operation ? c.operation : "occupy_now");
        EXPECT_EQ(b["duration_value"], c.nights);
        EXPECT_EQ(b["payment_type_choice"], c.choice);
        // Without a future booking the arrival fields are left out of the body, not sent as null.
        if (c.arrival.is_null()) {
            EXPECT_FALSE(b.contains("arrival_days"));
        } else {
            EXPECT_EQ(b["arrival_days"], c.arrival[0]);
            EXPECT_EQ(b["arrival_hours"], c.arrival[1]);
            EXPECT_EQ(b["arrival_minutes"], c.arrival[2]);
        }
    }
    // Both parents appear under their server ids, 42 and 21. Since the first case stores no
    // operation, this also pins the defaults of a plain create.
    EXPECT_EQ(withoutKey(sent[0]).dump(),
              R"({"action":"occupy_now","client_id":42,"room_id":21,"duration_type":"night","duration_value":1,)"
              R"("payment_method":"cash","amount_paid":0.0,"total_price":120.0,"guarantee_amount":0.0,)"
              R"("reservation_currency":"USD","payment_type_choice":"full","remise_montant":0.0,"notes":"ShortNight"})");
    EXPECT_EQ(count("reservations", "sync_id = '500' AND pending_action IS NULL AND pending_operation IS NULL"),
              int64_t(std::size(cases)));
}

// What decides is whether the parent is held here. A held client or room without a server id makes
// the reservation wait. An id with no local row does not: the client is sent as null and the room
// id is passed on unchanged.
TEST_F(HotelSyncTest, AReservationWaitsForAClientOrRoomTheServerDoesNotKnow) {
    const int64_t room = addRoom("101", std::string("21"));
    const int64_t newRoom = addRoom("102", std::nullopt);
    const int64_t client = addClient("Jean");
    const int64_t waitsForClient = addReservation(room, client, std::nullopt);
    const int64_t waitsForRoom = addReservation(newRoom, std::nullopt, std::nullopt);
    // A client gone from here goes without; a room not held is the server's own id.
    const int64_t unknownClient = addReservation(room, 999, std::nullopt, {{"notes", "client inconnu"}});
    const int64_t serverRoom = addReservation(77, std::nullopt, std::nullopt, {{"notes", "chambre du serveur"}});
    answering(kReception, {{"success", true}, {"data", {{"id", 500}}}});

    runTask(HotelSync::_syncReservationsToServer());

    auto sent = posts(kReception);
    ASSERT_EQ(sent.size(), 2u) << "no request for a reservation that waits";
    EXPECT_EQ(sent[0]["client_id"], nullptr);
    EXPECT_EQ(sent[0]["room_id"], 21);
    EXPECT_EQ(sent[1]["room_id"], 77);
    for (int64_t id : {waitsForClient, waitsForRoom}) {
        EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ Réservation %1 en attente (client ou chambre pas encore synchronisé)").arg(id)));
        EXPECT_EQ(row("reservations", id)["pending_action"], "create");
    }
    EXPECT_EQ(row("reservations", unknownClient)["sync_id"], "500");
    EXPECT_EQ(row("reservations", serverRoom)["sync_id"], "500");

    // Takes the place of the client's own push. The next run must send the reservation that waited
    // for the client, while the one whose room still has no server id keeps waiting.
    exec("UPDATE clients SET sync_id = '42', is_synced = 1 WHERE id = ?", {client});
    runTask(HotelSync::_syncReservationsToServer());

    sent = posts(kReception);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2]["client_id"], 42) << "goes with the client's server id once it has one";
    EXPECT_EQ(row("reservations", waitsForRoom)["pending_action"], "create");
}

TEST_F(HotelSyncTest, ARefusedCreateIsInConflictAndLeavesTheQueue) {
    const int64_t room = addRoom("101", std::string("21"));
    const int64_t withMessage = addReservation(room, std::nullopt, std::nullopt);
    const int64_t without = addReservation(room, std::nullopt, std::nullopt);
    // Replies are used in order, so the first reservation gets the refusal with a message and the
    // second the one without, which falls back to a default reason.
    server->replySequence(QStringLiteral("POST"), kReception,
                          {FakeReply::json({{"success", false}, {"message", "Chambre occupée"}}),
                           FakeReply::json({{"success", false}})});

    runTask(HotelSync::_syncReservationsToServer());
    // A refused reservation is not retried, unlike a refused room create, which stays queued.
    runTask(HotelSync::_syncReservationsToServer());

    EXPECT_EQ(posts(kReception).size(), 2u) << "later runs send neither again";
    for (const auto& [id, reason] : {std::pair{withMessage, "Chambre occupée"}, std::pair{without, "Conflit de synchronisation"}}) {
        const Json r = row("reservations", id);
        EXPECT_EQ(r["conflict_reason"], reason);
        // The row stays here with no server id. Its action and operation are both cleared, and
        // that is what keeps later pushes from picking it up.
        EXPECT_TRUE(r["pending_action"].is_null() && r["pending_operation"].is_null() && r["sync_id"].is_null());
        EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Conflit réservation %1: %2").arg(id).arg(QString::fromUtf8(reason))));
    }
}

// A pending update sends its stored operation, or checkout when none is stored. It needs a server
// id to be addressed to, and its reply decides between synced and conflict.
TEST_F(HotelSyncTest, TransitionsSendTheStoredOperationOnARowTheServerKnows) {
    const int64_t room = addRoom("101", std::string("21"));
    const int64_t checkout = addReservation(room, std::nullopt, std::string("41"),
                                            {{"pending_action", "update"}, {"is_synced", 0}, {"conflict_reason", "ancien"}});
    const int64_t refused = addReservation(room, std::nullopt, std::string("42"),
                                           {{"pending_action", "update"}, {"is_synced", 0}, {"pending_operation", "extend"}});
    // With no server id there is nothing to address the transition to: the row stays pending and
    // no request goes out, yet its old conflict reason is cleared.
    const int64_t unsent = addReservation(room, std::nullopt, std::nullopt, {{"conflict_reason", "ancien"}}, "update");
    // An action this push does not handle: nothing is sent and the row keeps it.
    const int64_t other = addReservation(room, std::nullopt, std::string("43"), {{"pending_action", "archive"}});
    server->on(QStringLiteral("POST"), kReception, [](const RecordedRequest& r) {
        if (r.json->value("reservation_id", "") == "42") return FakeReply::json({{"success", false}, {"message", "Trop tard"}});
        // Id 999 belongs to no row here, so storing it would visibly replace the server id 41.
        return FakeReply::json({{"success", true}, {"data", {{"id", 999}}}});
    });

    runTask(HotelSync::_syncReservationsToServer());

    const auto sent = posts(kReception);
    ASSERT_EQ(sent.size(), 2u);
    // A transition holds just the operation and the reservation's server id, and that id goes as
    // text, whereas a create sends its parent ids as numbers.
    EXPECT_EQ(sent[0].dump(), R"({"action":"checkout","reservation_id":"41"})");
    EXPECT_EQ(sent[1].dump(), R"({"action":"extend","reservation_id":"42"})");
    const Json done = row("reservations", checkout);
    EXPECT_EQ(done["sync_id"], "41") << "the reply's data is not read";
    EXPECT_TRUE(done["pending_action"].is_null());
    EXPECT_EQ(done["is_synced"], 1);
    EXPECT_EQ(done["conflict_reason"], "ancien") << "an accepted push leaves the reason in place";
    EXPECT_EQ(row("reservations", refused)["conflict_reason"], "Trop tard");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⚠️ Conflit extend réservation %1: Trop tard").arg(refused)));
    EXPECT_EQ(row("reservations", unsent)["pending_action"], "update");
    EXPECT_TRUE(row("reservations", unsent)["conflict_reason"].is_null());
    EXPECT_EQ(row("reservations", other)["pending_action"], "archive");
}

// ---- reservations: the fetch ------------------------------------------------------------------

TEST_F(HotelSyncTest, FetchAsksItsWindowAndReplacesEachWrittenReservationsPayments) {
    // The window follows the clock: 30 days back from 31 March is 1 March, and 90 days ahead is 29
    // June.
    clock.set(DateTime::local(2025, 3, 31, 10, 0));
    const int64_t room = addRoom("101", std::string("21"));
    addRoom("102", std::string("22"), {{"pending_action", "delete"}, {"is_synced", 0}});
    const int64_t client = addClient("Jean", std::string("42"));
    const int64_t held = addReservation(room, client, std::string("51"), {{"conflict_reason", "ancien"}});
    const int64_t pending = addReservation(room, client, std::string("52"), {{"pending_action", "update"}, {"is_synced", 0}});
    // Payments are tied to the reservation's server id, not its local one. Reservation 51 starts
    // with two, so the single payment expected afterwards shows that they are replaced and not
    // added to.
    for (const char* reservation : {"51", "51", "52"})
        insert("hotel_payments", {{"reservation_sync_id", reservation}, {"amount", 10}, {"payment_date", "2025-03-01T00:00:00.000"}});
    // Item 51 updates a synced reservation and 52 meets a pending one. Item 53 is new and names
    // parents not held here: client 999 becomes null, while room 77 is kept as it is.
    listing(kReception, Json::parse(R"([
        {"id": 51, "room_id": 21, "client_id": 42, "check_in": "2025-03-30 14:00:00", "check_out": "2025-04-02 10:00:00",
         "total_price": "360", "amount_paid": 100, "status": "checked_in", "client_name": "Jean K",
         "payments": [{"id": 7, "amount": "100", "payment_method": "mpesa", "payment_date": "2025-03-30 14:05:00"}]},
        {"id": 52, "room_id": 21, "total_price": 1, "payments": []},
        {"id": 53, "room_id": "77", "client_id": 999, "original_room_id": 22, "check_in": "2025-04-10", "check_out": "2025-04-11"}
    ])"));

    runTask(HotelSync::_fetchReservationsFromServer(session()));

    const auto asked = gets(kReception);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].queryValue(QStringLiteral("date_from")), QStringLiteral("2025-03-01"));
    EXPECT_EQ(asked[0].queryValue(QStringLiteral("date_to")), QStringLiteral("2025-06-29"));
    const Json updated = row("reservations", held);
    EXPECT_EQ(updated["status"], "checked_in");
    EXPECT_EQ(updated["total_price"], 360.0);
    // The listing's client 42 and room 21 are translated back, so the row points to local ids
    // again.
    EXPECT_EQ(updated["client_id"], client);
    EXPECT_EQ(updated["room_id"], room);
    EXPECT_TRUE(updated["conflict_reason"].is_null()) << "the server's copy clears a local conflict";
    EXPECT_EQ(Json(rows("SELECT sync_id, amount, payment_method, company_id FROM hotel_payments WHERE reservation_sync_id = '51'")).dump(),
              R"([{"sync_id":"7","amount":100.0,"payment_method":"mpesa","company_id":1}])");
    EXPECT_EQ(row("reservations", pending)["total_price"], 120.0) << "a pending reservation keeps its values";
    EXPECT_EQ(count("hotel_payments", "reservation_sync_id = '52'"), 1) << "and its payments";
    const Json added = one("SELECT * FROM reservations WHERE sync_id = '53'");
    EXPECT_EQ(added["room_id"], 77) << "a room not held keeps the server's id";
    EXPECT_TRUE(added["client_id"].is_null());
    EXPECT_TRUE(added["original_room_id"].is_null()) << "a room pending deletion translates nothing";
    EXPECT_EQ(added["company_id"], 1);
}

// Item 51 would set the total to 999 and remove the payment of 10. The unreadable payment date in
// the next item has to undo both, and reservation 54 must not remain either.
TEST_F(HotelSyncTest, AFailingPaymentRollsTheReservationsBack) {
    const int64_t room = addRoom("101", std::string("21"));
    const int64_t held = addReservation(room, std::nullopt, std::string("51"));
    insert("hotel_payments", {{"reservation_sync_id", "51"}, {"amount", 10}, {"payment_date", "2025-03-01T00:00:00.000"}});
    listing(kReception, Json::parse(R"([
        {"id": 51, "room_id": 21, "total_price": 999, "payments": []},
        {"id": 54, "room_id": 21, "payments": [{"id": 8, "payment_date": "pas une date"}]}
    ])"));

    runTask(HotelSync::_fetchReservationsFromServer(session()));

    EXPECT_EQ(row("reservations", held)["total_price"], 120.0);
    EXPECT_EQ(count("hotel_payments"), 1);
    EXPECT_EQ(count("reservations"), 1);
    EXPECT_EQ(logs.count(QStringLiteral("  ❌ Erreur récupération réservations: ")), 1);
}

// ---- the entry point --------------------------------------------------------------------------

TEST_F(HotelSyncTest, ReservationsOnlyPushesReservationsAndFetchesRoomsThenReservations) {
    // A category and a room are waiting to be pushed, so the zero counts below mean they were
    // passed over and not that the queue was empty.
    insert("room_categories", with(state(std::nullopt), {{"name", "Suite"}}));
    // The room needs its server id here, or the reservation would wait and no push would be seen.
    // Its own pending update does not hold the reservation back.
    const int64_t room = addRoom("101", std::string("21"), {{"pending_action", "update"}, {"is_synced", 0}});
    addReservation(room, std::nullopt, std::nullopt);
    answering(kReception, {{"success", true}, {"data", {{"id", 500}}}});
    listing(kReception, Json::array());
    listing(kRooms, Json::parse(R"([{"id": 21, "room_number": "101"}])"));

    EXPECT_EQ(runTask(SyncService::syncReservationsOnly()), SyncResult::success);

    EXPECT_TRUE(logs.hasLine(QStringLiteral("🔄 Synchronisation des réservations uniquement...")));
    EXPECT_EQ(logs.count(QStringLiteral("✅ Synchronisation")), 0) << "no end line";
    EXPECT_EQ(posts(kReception).size(), 1u);
    EXPECT_EQ(posts(kRooms).size(), 0u) << "rooms are fetched, never pushed from here";
    EXPECT_EQ(server->count(kCategories), 0);
    QStringList order;
    // The ping.php requests are left out, so the list holds the data fetches in the order they
    // were received.
    for (const RecordedRequest& r : server->requests())
        if (r.method == QLatin1String("GET") && r.endpoint != QLatin1String("ping.php")) order << r.endpoint;
    // Rooms come first so that a reservation in a room new to this device finds it held and can
    // store its local id.
    EXPECT_EQ(order, (QStringList{kRooms, kReception}));
}

TEST_F(HotelSyncTest, ReservationsOnlyWhileAnotherSynchronisationRunsDoesNothing) {
    // Leaves a reservation ready to go, so the absence of requests comes from the guard and not
    // from an empty queue.
    addReservation(addRoom("101", std::string("21")), std::nullopt, std::nullopt);
    // The outer guard is still held when the inner call asks for it, so the inner one is turned
    // away. It reports success all the same: the result alone does not tell whether anything was
    // synchronised, and the log line does.
    EXPECT_EQ(runTask(SyncService::_withSyncGuard([] { return SyncService::syncReservationsOnly(); })),
              SyncResult::success);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("⚠️ Synchronisation déjà en cours, requête ignorée")));
    EXPECT_EQ(server->count(kReception) + server->count(kRooms), 0);
}

} // namespace
} // namespace kesoru::test
