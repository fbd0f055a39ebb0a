/*
 * Gives hotel sync tests a signed-in session plus short helpers that write local rows and script
 * the fake server's replies. A test usually seeds rows with the add helpers, sets replies with
 * listing or answering, runs a sync task and reads the database back through row and count. Most
 * add helpers build a row in layers, sync state first, then default fields, then the test's
 * extras, and pass it to insert, which picks the store's sync kind from the table name. Parents
 * are added before their children, because a child row stores the local id its parent's helper
 * returned.
 */
#pragma once

#include "create_body.h"
#include "doc_sync_fixture.h"

#include "services/database/family_store.h"

#include <string>

namespace kesoru::test {

// A hotel of company 1 (sector 1 in branch 3), its rows written as a push finds them: pending with
// an action, or synced under a server id.
class HotelSyncTest : public DocSyncTest {
protected:
    void SetUp() override {
        DocSyncTest::SetUp();
        signIn(QStringLiteral("company_admin"), QStringLiteral("hotel"));
        chooseBranch(3, 1);
    }

    // Returns the new row's local id. A company_id already in `row` is kept, so a test can still
    // write a row of another company.
    int64_t insert(std::string_view table, Json row) {
        // These two tables are not pushed on their own: prices travel inside their room's body,
        // and payments are written by the reservation fetch.
        const bool mirror = table == "room_prices" || table == "hotel_payments";
        // Prices belong to their room alone.
        if (!row.contains("company_id") && table != "room_prices") row["company_id"] = 1;
        const SyncKind kind = mirror ? SyncKind::NotPushed : SyncKind::PendingAction;
        return FamilyStore(service, table, kind).insert(row);
    }
    // Synced under `syncId`, or waiting with `action` when it has none.
    static Json state(const std::optional<std::string>& syncId, const char* action = "create") {
        // Callers merge extras over this, so a row can also be both known to the server and
        // waiting: sync id 21 with pending_action update and is_synced 0.
        return syncId ? Json{{"sync_id", *syncId}, {"is_synced", 1}, {"pending_action", nullptr}}
                      : Json{{"sync_id", nullptr}, {"is_synced", 0}, {"pending_action", action}};
    }
    // Merges `b` over `a`, which is taken by value so the caller's object stays as it was. On a
    // shared key `b` wins, which is why extras are merged last.
    static Json with(Json a, const Json& b) {
        for (auto it = b.begin(); it != b.end(); ++it) a[it.key()] = it.value();
        return a;
    }

    int64_t addRoom(const std::string& number, std::optional<std::string> syncId, Json extra = Json::object()) {
        return insert("rooms", with(with(state(syncId), {{"room_number", number}}), extra));
    }
    void addPrice(int64_t room, const std::string& type, double price) {
        insert("room_prices", {{"room_id", room}, {"price_type", type}, {"price", price}, {"currency_id", 1}});
    }
    // A stay of room `room` from 10 to 12 January 2025, 14:00 to 10:00.
    int64_t addReservation(int64_t room, std::optional<int64_t> client, std::optional<std::string> syncId,
                           Json extra = Json::object(), const char* action = "create") {
        // A missing client is stored as an explicit null. The stay lasts 44 hours; tests that
        // count nights replace both dates through `extra`.
        return insert("reservations",
                      with(with(state(syncId, action), {{"room_id", room},
                                                        {"client_id", client ? Json(*client) : Json()},
                                                        {"check_in", "2025-01-10T14:00:00.000"},
                                                        {"check_out", "2025-01-12T10:00:00.000"},
                                                        {"total_price", 120},
                                                        {"created_by", 7}}),
                           extra));
    }
    int64_t addLocataire(const std::string& nom, std::optional<std::string> syncId, const char* action = "create") {
        return insert("locataires",
                      with(state(syncId, action), {{"nom", nom}, {"prenom", "Awa"}, {"telephone", "0810000001"}}));
    }
    int64_t addContrat(const std::string& numero, int64_t locataire, int64_t room, std::optional<std::string> syncId,
                       Json extra = Json::object(), const char* action = "create") {
        // Both parents are given by local id; the push has to turn them into server ids.
        return insert("contrats_location",
                      with(with(state(syncId, action), {{"numero_contrat", numero},
                                                        {"locataire_id", locataire},
                                                        {"room_id", room},
                                                        {"date_debut", "2025-03-01T00:00:00.000"},
                                                        {"date_fin", "2026-02-28T00:00:00.000"},
                                                        {"loyer_mensuel", 250},
                                                        {"created_by", 7}}),
                           extra));
    }
    int64_t addPaiement(int64_t contrat, const std::string& uuid, std::optional<std::string> syncId = std::nullopt,
                        const std::string& mois = "2025-03-15T00:00:00.000") {
        return insert("paiements_loyer", with(state(syncId), {{"contrat_id", contrat},
                                                              {"client_uuid", uuid},
                                                              {"mois", mois},
                                                              {"montant", 250},
                                                              {"created_by", 7}}));
    }

    Json row(const std::string& table, int64_t id) { return one("SELECT * FROM " + table + " WHERE id = ?", {id}); }
    // The condition is pasted into the SQL as it stands, so text values in it need their own
    // quotes. The default of 1 is true for every row.
    int64_t count(const std::string& table, const std::string& where = "1") {
        return one("SELECT COUNT(*) AS n FROM " + table + " WHERE " + where)["n"].get<int64_t>();
    }
    // Wraps the rows in the success envelope, whereas answering takes the whole body and leaves
    // the success flag to the caller.
    void listing(const QString& endpoint, const Json& data) {
        server->reply(QStringLiteral("GET"), endpoint, FakeReply::json({{"success", true}, {"data", data}}));
    }
    void answering(const QString& endpoint, const Json& body) {
        server->reply(QStringLiteral("POST"), endpoint, FakeReply::json(body));
    }
};

} // namespace kesoru::test
