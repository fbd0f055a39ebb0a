// The hotel fetches' merges at scale, without the network: 5,000 reservations held here, each with 3
// payments, merged from a reply that lists them all with 3 payments each (target: under 800 ms);
// 500 rooms with 4 prices each likewise (target: under 100 ms); a rent-payment reply of 20,000
// payments that are all held already (target: under 300 ms). Build with -DCMAKE_BUILD_TYPE=Release.
#include "bench_support.h"
#include "core/json.h"
#include "core/log.h"
#include "services/database/database_service.h"
#include "services/database/transaction.h"
#include "services/sync/sectors/hotel_sync.h"
#include "services/sync/sectors/lettings_sync.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <string>

using namespace kesoru;

namespace {

// The 1 is the same company that the fills write as a literal in their INSERT texts.
const sync::FetchArgs kArgs{QString(), 1, 3};

// The table name is joined into the SQL as it stands, so pass only fixed names. The count is taken
// in the database that DatabaseService holds at the time of the call.
int64_t countOf(const char* table) {
    return DatabaseService::instance().database().execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt64();
}

// `n` rooms (server ids 1000 + i), `perRoom` prices each.
void fillRooms(SQLite::Database& db, int n, int perRoom) {
    runInTransaction(db, [&] {
        // Room ids are set by hand to i + 1, so that the prices here and the stays in
        // fillReservations can name a room without looking it up.
        SQLite::Statement room(db, "INSERT INTO rooms (id, room_number, company_id, sync_id, is_synced) VALUES (?, ?, 1, ?, 1)");
        SQLite::Statement price(db, "INSERT INTO room_prices (room_id, price_type, price) VALUES (?, 'night', 40)");
        for (int i = 0; i < n; ++i) {
            room.bind(1, int64_t(i + 1));
            room.bind(2, "R" + std::to_string(i));
            room.bind(3, std::to_string(1000 + i));
            room.exec();
            room.reset();
            // With perRoom = 0 this loop does nothing, which is how fillReservations gets rooms
            // without prices.
            for (int p = 0; p < perRoom; ++p) {
                price.bind(1, int64_t(i + 1));
                price.exec();
                price.reset();
            }
        }
    });
}

Json roomsReply(int n, int perRoom) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        Json prices = Json::array();
        // The types alternate night, day, night, day, so with 4 prices two of them share a type
        // and the type alone does not identify a price within its room.
        for (int p = 0; p < perRoom; ++p)
            prices.push_back({{"price_type", p % 2 ? "day" : "night"}, {"price", "45.50"}, {"currency_id", 1}});
        list.push_back({{"id", 1000 + i}, {"room_number", "R" + std::to_string(i)}, {"category_id", 7}, {"floor", i % 5},
                        {"status", "available"}, {"guarantee_amount", 20}, {"prices", prices}});
    }
    return list;
}

// 20 rooms, 100 clients, `n` reservations (server ids 50000 + i) with `perStay` payments each.
void fillReservations(SQLite::Database& db, int n, int perStay) {
    // The rooms are in place, under their own transaction, before the one below starts; the stays
    // refer to room ids 1 to 20.
    fillRooms(db, 20, 0);
    runInTransaction(db, [&] {
        SQLite::Statement client(db, "INSERT INTO clients (first_name, last_name, phone, company_id, sync_id, is_synced) "
                                     "VALUES ('Client', 'K', ?, 1, ?, 1)");
        for (int c = 0; c < 100; ++c) {
            client.bind(1, "081" + std::to_string(c));
            // Client c has server id 42 + c, and its local id is taken to be c + 1 by the stays
            // below.
            client.bind(2, std::to_string(42 + c));
            client.exec();
            client.reset();
        }
        SQLite::Statement stay(db, "INSERT INTO reservations (sync_id, client_id, room_id, check_in, check_out, total_price, "
                                   "created_by, company_id, is_synced) VALUES (?, ?, ?, '2025-03-01T14:00:00.000', "
                                   "'2025-03-03T10:00:00.000', 120, 7, 1, 1)");
        SQLite::Statement payment(db, "INSERT INTO hotel_payments (sync_id, reservation_sync_id, amount, payment_date, company_id) "
                                      "VALUES (?, ?, 40, '2025-03-01T14:00:00.000', 1)");
        for (int i = 0; i < n; ++i) {
            const std::string id = std::to_string(50000 + i);
            stay.bind(1, id);
            // Local ids here, server ids in reservationsReply, for the same client and room. Stay
            // 123 has client 24 and room 4 here, and client 65 and room 1003 in the reply.
            stay.bind(2, int64_t(1 + i % 100));
            stay.bind(3, int64_t(1 + i % 20));
            stay.exec();
            stay.reset();
            for (int p = 0; p < perStay; ++p) {
                // Held payments are numbered from 0, those of the reply from 900000, so with 5,000
                // stays no payment matches by id. They hang on the stay through its sync id, not
                // its local row id.
                payment.bind(1, std::to_string(perStay * i + p));
                payment.bind(2, id);
                payment.exec();
                payment.reset();
            }
        }
    });
}

// Dates come with a space and no milliseconds, and amounts as text, unlike the held rows, so the
// merge is timed on values that differ in form from what the file stores.
Json reservationsReply(int n, int perStay) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i) {
        Json payments = Json::array();
        for (int p = 0; p < perStay; ++p)
            payments.push_back({{"id", 900000 + perStay * i + p}, {"amount", "40.00"}, {"payment_method", "cash"},
                                {"currency_code", "USD"}, {"payment_date", "2025-03-01 14:05:00"}});
        list.push_back({{"id", 50000 + i}, {"client_id", 42 + i % 100}, {"room_id", 1000 + i % 20},
                        {"check_in", "2025-03-01 14:00:00"}, {"check_out", "2025-03-03 10:00:00"},
                        {"total_price", "120.00"}, {"amount_paid", 80}, {"status", "checked_in"},
                        {"client_name", "Client K"}, {"room_number", "R1"}, {"payments", payments}});
    }
    return list;
}

// One contract (server id 61) and `n` rent payments held (server ids 70000 + i).
void fillRentPayments(SQLite::Database& db, int n) {
    runInTransaction(db, [&] {
        // The contract goes in first because the payments name it as contrat_id 1, the id it takes
        // as the first row of its table. The reply names it by its server id, 61.
        db.exec("INSERT INTO contrats_location (locataire_id, room_id, numero_contrat, date_debut, date_fin, created_by, "
                "company_id, sync_id, is_synced) VALUES (1, 1, 'CTR-61', '2025-01-01', '2025-12-31', 7, 1, '61', 1)");
        SQLite::Statement p(db, "INSERT INTO paiements_loyer (sync_id, client_uuid, contrat_id, mois, montant, created_by, "
                                "company_id, is_synced) VALUES (?, ?, 1, '2025-03-01T00:00:00.000', 250, 7, 1, 1)");
        for (int i = 0; i < n; ++i) {
            p.bind(1, std::to_string(70000 + i));
            // Both keys of a payment, the server id and the client_uuid, are the same here and in
            // rentPaymentsReply, so each item of the reply has its held row.
            p.bind(2, "k-" + std::to_string(i));
            p.exec();
            p.reset();
        }
    });
}

Json rentPaymentsReply(int n) {
    Json list = Json::array();
    for (int i = 0; i < n; ++i)
        list.push_back({{"id", 70000 + i}, {"client_uuid", "k-" + std::to_string(i)}, {"contrat_id", 61},
                        {"mois", "2025-03-01"}, {"montant", "250.00"}, {"devise", "USD"}, {"prenom", "Awa"},
                        {"nom", "Mbala"}, {"numero_contrat", "CTR-61"}});
    return list;
}

void BM_MergeReservationsWithPayments(benchmark::State& state) {
    // Turned off in each benchmark, since a filter may run just one of them, and console output
    // would weigh on the measured time.
    setLogToConsole(false);
    const int n = int(state.range(0));
    // Built before timeMerge is called, so that the merge callback receives a finished reply.
    const Json reply = reservationsReply(n, 3);
    bench::timeMerge(
        state, [n](SQLite::Database& db) { fillReservations(db, n, 3); }, reply,
        [](const Json& items) {
            sync::HotelSync::mergeReservations(items, kArgs);
            // Counts whole tables, so duplicates show. With n = 5000 the expected pair is {5000,
            // 15000}; since the payment ids of the reply are all new, a merge that only added them
            // would leave 30,000 payments.
            return std::pair<int, int>(int(countOf("reservations")), int(countOf("hotel_payments")));
        },
        {n, 3 * n});
    // The rate is in reservations; the 3 payments of each are part of its cost and are not counted
    // as items.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MergeReservationsWithPayments)->Arg(5000)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_MergeRoomsWithPrices(benchmark::State& state) {
    setLogToConsole(false);
    const int n = int(state.range(0));
    const Json reply = roomsReply(n, 4);
    bench::timeMerge(
        state, [n](SQLite::Database& db) { fillRooms(db, n, 4); }, reply,
        [](const Json& items) {
            sync::HotelSync::mergeRooms(items, kArgs);
            // For 500 rooms the expected pair is {500, 2000}: the 4 prices of the reply have to
            // take the place of the 4 held ones, as adding them would leave 4,000.
            return std::pair<int, int>(int(countOf("rooms")), int(countOf("room_prices")));
        },
        {n, 4 * n});
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_MergeRoomsWithPrices)->Arg(500)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RentPaymentsAlreadyHeld(benchmark::State& state) {
    setLogToConsole(false);
    const int n = int(state.range(0));
    const Json reply = rentPaymentsReply(n);
    bench::timeMerge(
        state, [n](SQLite::Database& db) { fillRentPayments(db, n); }, reply,
        [](const Json& items) { return std::pair<int, int>(sync::LettingsSync::mergePaiementsLoyer(items, kArgs), 0); },
        {0, 0});
    // Counts the payments of the reply, although none of them is new: the rate is that of
    // recognising held rows.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_RentPaymentsAlreadyHeld)->Arg(20000)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

KESORU_BENCHMARK_MAIN(QCoreApplication)
