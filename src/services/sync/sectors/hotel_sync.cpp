/*
 * Sends locally changed room categories, rooms and reservations to the server and merges the
 * server's lists back into the local tables. Little runs here directly: small builders fill in
 * push and fetch descriptions, and the shared sector code drives them, calling back into the
 * lambdas for pending rows, request bodies and the marking of accepted rows. Categories and rooms
 * take the ordinary push, while reservations take the one that can park a refused row in conflict.
 * Order matters between families: a reservation is sent and merged by translating its room and
 * client between local and server ids, so those rows have to be known first.
 */
#include "services/sync/sectors/hotel_sync.h"

#include "core/clock.h"
#include "core/fields.h"
#include "core/http.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "models/hotel_payment.h"
#include "services/database/database_service.h"
#include "services/database/hotel_store.h"
#include "services/database/transaction.h"
#include "services/sync/sectors/hotel_rows.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/sync_service.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <unordered_map>

namespace kesoru::sync {

namespace {

const QString kCategories = QStringLiteral("room_categories.php");
const QString kRooms = QStringLiteral("rooms.php");
const QString kReception = QStringLiteral("mobile_reception.php");
// One day in microseconds, 86,400,000,000. That exceeds 32 bits, so the first factor is widened to
// int64_t before the multiplication rather than after it.
constexpr int64_t kDay = int64_t(24) * 3600 * 1000000;

// Made anew at each call from the service's current database, so the callbacks below need capture
// no store and hold none between runs.
HotelStore store() { return HotelStore(SyncService::_db()); }
// Direct access to a child table (prices, payments). These rows have no push of their own; they
// are rewritten along with their parent.
FamilyStore table(std::string_view name) { return FamilyStore(SyncService::_db(), name, SyncKind::NotPushed); }

// Keeps the key in the body with a null value when there is no number, instead of leaving the key
// out.
Json numberOrNull(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(); }

// ---- room categories and rooms ------------------------------------------------------------

SectorPush<RoomCategory> categoriesPush() {
    // A category refers to no other row, so its fields are never held back: the lambda returns a
    // body in every case, and the same one for a create and an update.
    SectorPush<RoomCategory> p;
    p.family = Family::roomCategories;
    p.table = "room_categories";
    p.endpoint = kCategories;
    p.idKey = "category_id";
    p.label = QStringLiteral("catégorie chambre");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression catégorie chambre: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedRoomCategories(companyId); };
    p.name = [](const RoomCategory& c) { return c.name; };
    p.fields = [](const RoomCategory& c, bool) {
        Json f = Json::object();
        f["name"] = toStd(c.name);
        // A missing description is sent as an empty text, not as null.
        f["description"] = toStd(c.description.value_or(QString()));
        return std::optional<Json>(std::move(f));
    };
    p.mark = [](const RoomCategory& c, const QString& id, const Json&) { store().markRoomCategorySynced(*c.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteRoomCategoryLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearRoomCategoryPendingAction(id); };
    return p;
}

// Describes the push of a room together with its whole price list. Prices have no request of their
// own, so a changed price reaches the server only through the room that holds it.
SectorPush<Room> roomsPush() {
    SectorPush<Room> p;
    p.family = Family::rooms;
    p.table = "rooms";
    p.endpoint = kRooms;
    p.idKey = "room_id";
    p.label = QStringLiteral("chambre");
    p.deletePrefix = QStringLiteral("  ❌ Erreur suppression chambre: ");
    p.pending = [](int64_t companyId) { return store().getUnsyncedRooms(companyId); };
    p.name = [](const Room& r) { return r.roomNumber; };
    p.fields = [](const Room& r, bool) {
        Json f = Json::object();
        f["room_number"] = toStd(r.roomNumber);
        // The category's server id, as stored.
        f["category_id"] = numberOrNull(r.categoryId);
        f["floor"] = numberOrNull(r.floor);
        f["currency_id"] = r.currencyId;
        f["guarantee_amount"] = r.guaranteeAmount;
        f["guarantee_type"] = toStd(r.guaranteeType);
        Json prices = Json::array();
        // A room whose price list is not set sends an empty array, exactly as a room with zero
        // prices does; the body cannot tell the two apart.
        for (const RoomPrice& price : r.prices.value_or(std::vector<RoomPrice>{})) prices.push_back(price.toJson());
        f["prices"] = std::move(prices);
        return std::optional<Json>(std::move(f));
    };
    p.mark = [](const Room& r, const QString& id, const Json&) { store().markRoomSynced(*r.id, id); };
    p.deleteLocal = [](int64_t id) { store().deleteRoomLocal(id); };
    p.clearPendingAction = [](int64_t id) { store().clearRoomPendingAction(id); };
    return p;
}

// The server's items merged as the frame merges them and, in the same transaction, the children of
// every row the merge wrote replaced through `children` (the item, its row's local id, its server
// id). An item the merge leaves alone (no id, a local change pending) keeps its children.
template <class Row>
void mergeWithChildren(const Json& items, std::vector<Row> local, std::string_view tableName,
                       const std::function<Row(const Json&)>& build,
                       const std::function<void(const Json& item, int64_t localId, const QString& serverId)>& children) {
    // The lambda captures by reference, which holds because the merge calls it before returning.
    // Its last argument is ignored: children are replaced whichever way the row was written.
    mergeFetched<Row>(items, std::move(local),
                      {.store = FamilyStore(SyncService::_db(), tableName, SyncKind::StateFlag),
                       .build = build,
                       .afterWrite = [&](const Json& item, int64_t localId, bool) {
                           // The id can be dereferenced without a test because an item lacking one
                           // is not written and so never gets here.
                           children(item, localId, *recordId(item));
                       }});
}

// The list a fetched item holds under `key`, empty when absent or null.
Json childList(const Json& item, const char* key) {
    const Json* list = lookup(item, key);
    if (!list) return Json::array();
    // A value of another type throws instead of counting as empty. Both callers delete the old
    // children before reading this list, so they depend on the surrounding transaction to bring
    // those rows back when it throws.
    if (!list->is_array()) throw std::runtime_error(std::string(key) + " n'est pas une liste");
    return *list;
}

// Categories have no children, so the frame's plain merge is enough here, unlike rooms and
// reservations.
SectorFetch categoriesFetch() {
    SectorFetch f;
    f.endpoint = kCategories;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération catégories chambres: ");
    f.reconciler = &HotelSync::categoriesReconciler();
    f.merge = [](const Json& data, const FetchArgs& args) {
        SectorFrame::merge<RoomCategory>(data, store().getAllRoomCategories(args.companyId), HotelSync::categoriesReconciler(),
                                         [&](const Json& item) {
                                             RoomCategory c = RoomCategory::fromJson(item);
                                             // The company is the one the fetch was made for,
                                             // whatever the item itself says.
                                             c.companyId = args.companyId;
                                             return c;
                                         });
    };
    return f;
}

SectorFetch roomsFetch() {
    SectorFetch f;
    f.endpoint = kRooms;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération chambres: ");
    f.reconciler = &HotelSync::roomsReconciler();
    f.merge = &HotelSync::mergeRooms;
    return f;
}

// ---- reservations -------------------------------------------------------------------------

// Whole 24-hour days from `from` to `to`, cut toward zero.
int64_t wholeDays(const DateTime& from, const DateTime& to) { return (to - from) / kDay; }

// Builds the request that creates a reservation, or a wait when either the client or the room is
// held here without a server id. It reads the row and the parents only, so a waiting reservation
// can be tried again unchanged on a later run.
Prepared reservationCreate(const Reservation& r, int64_t companyId) {
    // A reference the server does not know yet waits; a local id never goes in its place.
    const hotel::SentRef client = hotel::sentRef("clients", r.clientId, companyId, Json());
    // The fallback differs from the client's null: when mergeReservations finds no local room, it
    // leaves the server's own id in roomId, so that value can be sent as it stands.
    const hotel::SentRef room = hotel::sentRef("rooms", r.roomId, companyId, Json(r.roomId));
    if (client.waits || room.waits)
        return Prepared::wait(
            QStringLiteral("  ⏳ Réservation %1 en attente (client ou chambre pas encore synchronisé)").arg(*r.id));
    // The operation doubles as the request's action. A create that names none is an immediate
    // occupation, whereas an update that names none becomes a checkout (see reservationsPush).
    const QString operation = r.pendingOperation.value_or(QStringLiteral("occupy_now"));
    Json b = Json::object();
    b["action"] = toStd(operation);
    b["client_id"] = client.value;
    b["room_id"] = room.value;
    b["duration_type"] = "night";
    // At least one night is sent. A stay from 20:00 to 10:00 the next day lasts 14 hours, which
    // divides to 0 and is raised to 1; a stay of exactly 72 hours gives 3.
    b["duration_value"] = std::max<int64_t>(1, wholeDays(r.checkIn, r.checkOut));
    b["payment_method"] = toStd(r.paymentMethod.value_or(QStringLiteral("cash")));
    b["amount_paid"] = r.amountPaid;
    b["total_price"] = r.totalPrice;
    b["guarantee_amount"] = r.guaranteeAmount;
    b["reservation_currency"] = toStd(r.reservationCurrency);
    // Any positive credit makes the whole reservation a credit one; zero or less is sent as paid
    // in full.
    b["payment_type_choice"] = r.creditAmount > 0 ? "credit" : "full";
    b["remise_montant"] = r.remiseMontant;
    b["notes"] = toStd(r.notes.value_or(QString()));
    if (operation == QStringLiteral("book_for_future")) {
        const DateTime arrival = r.checkIn.toLocal();
        // A check-in already past counts as today: 30 hours ago divides to -1, which is raised to
        // 0.
        b["arrival_days"] = std::max<int64_t>(0, wholeDays(Clock::now(), r.checkIn));
        b["arrival_hours"] = arrival.hour();
        b["arrival_minutes"] = arrival.minute();
    }
    return Prepared::send(SectorFrame::writeCall(kReception, std::move(b)));
}

// Describes the reservation queue for hotel::conflictDeclaration, which decides between create and
// update, and calls markConflict on a refusal or clearConflict on an update whose row has no
// server id yet.
hotel::ConflictPush<Reservation> reservationsPush() {
    hotel::ConflictPush<Reservation> p;
    p.family = Family::reservations;
    p.table = "reservations";
    p.endpoint = kReception;
    p.label = QStringLiteral("réservation");
    p.idKey = "reservation_id";
    p.defaultOperation = QStringLiteral("checkout");
    p.pending = [](int64_t companyId) { return store().getUnsyncedReservations(companyId); };
    p.name = [](const Reservation& r) { return QString::number(*r.id); };
    p.create = &reservationCreate;
    // An operation needs nothing beyond its action and the reservation's id, so local edits to
    // other fields of an existing reservation are not sent.
    p.operationFields = [](const Reservation&, const QString&) { return Json::object(); };
    p.mark = [](int64_t id, const QString& serverId) { store().markReservationSynced(id, serverId); };
    p.markConflict = [](int64_t id, const QString& reason) { store().markReservationConflict(id, reason); };
    p.clearConflict = [](int64_t id) { store().clearReservationConflict(id); };
    return p;
}

// Computes the date range at the time it is called, so it moves with the clock. At noon on 31
// March it runs from 1 March to 29 June.
http::QueryItems reservationWindow() {
    const DateTime now = Clock::now();
    http::QueryItems q;
    q.append(std::make_pair(QStringLiteral("date_from"), SyncService::_formatDate(now.addMicroseconds(-30 * kDay))));
    q.append(std::make_pair(QStringLiteral("date_to"), SyncService::_formatDate(now.addMicroseconds(90 * kDay))));
    return q;
}

// The query is passed as a function, not as a finished value, so a fetch does not reuse dates
// computed when the description was built.
SectorFetch reservationsFetch() {
    SectorFetch f;
    f.endpoint = kReception;
    f.failurePrefix = QStringLiteral("  ❌ Erreur récupération réservations: ");
    f.query = &reservationWindow;
    f.reconciler = &HotelSync::reservationsReconciler();
    f.merge = &HotelSync::mergeReservations;
    return f;
}

} // namespace

// ---- HotelSync ------------------------------------------------------------------------------

QCoro::Task<void> HotelSync::_syncRoomCategoriesToServer() { return push(SectorFrame::declaration(categoriesPush())); }
QCoro::Task<void> HotelSync::_syncRoomsToServer() { return push(SectorFrame::declaration(roomsPush())); }
QCoro::Task<void> HotelSync::_syncReservationsToServer() { return push(hotel::conflictDeclaration(reservationsPush())); }

QCoro::Task<void> HotelSync::_fetchRoomCategoriesFromServer(FetchArgs args) {
    return SectorFrame::fetch(categoriesFetch(), std::move(args));
}
QCoro::Task<void> HotelSync::_fetchRoomsFromServer(FetchArgs args) { return SectorFrame::fetch(roomsFetch(), std::move(args)); }
QCoro::Task<void> HotelSync::_fetchReservationsFromServer(FetchArgs args) {
    return SectorFrame::fetch(reservationsFetch(), std::move(args));
}

// Writes rooms and replaces the prices of each one written. Price rows are tied to the local room
// id, which is why they can be handled only once the merge has given the room its row.
void HotelSync::mergeRooms(const Json& data, const FetchArgs& args) {
    const FamilyStore prices = table("room_prices");
    mergeWithChildren<Room>(
        data, store().getAllRooms(args.companyId, false), "rooms",
        [&](const Json& item) {
            Room r = Room::fromJson(item);
            r.companyId = args.companyId;
            return r;
        },
        // A room listed without prices has none left.
        [&](const Json& item, int64_t roomId, const QString&) {
            // Deleting first keeps repeated fetches from piling up rows: a room with three stored
            // prices whose item lists two ends with those two.
            prices.deleteWhere("room_id = ?", {roomId});
            for (const Json& element : childList(item, "prices")) {
                const RoomPrice price = RoomPrice::fromJson(element);
                // Only these four columns are stored, with the local room id in place of any the
                // element carries. A price's own server id is not kept, so prices cannot be
                // matched one by one later.
                Json stored = Json::object();
                stored["room_id"] = roomId;
                stored["price_type"] = toStd(price.priceType);
                stored["price"] = price.price;
                stored["currency_id"] = price.currencyId;
                prices.insert(stored);
            }
        });
}

// Turns the server's room and client ids into local ones before a reservation is stored, then
// replaces its payments. Rooms and clients should be merged beforehand, since an id not found here
// stays untranslated.
void HotelSync::mergeReservations(const Json& data, const FetchArgs& args) {
    // Rooms pending deletion translate nothing; a room or client not held keeps the server's room
    // id and no client.
    const auto rooms = hotel::firstIds(store().getAllRooms(args.companyId, true));
    const std::map<QString, int64_t> clients = SyncService::_buildClientSyncIdMap(args.companyId);
    const FamilyStore payments = table("hotel_payments");
    mergeWithChildren<Reservation>(
        data, store().getAllReservations(args.companyId), "reservations",
        [&](const Json& item) {
            Reservation r = Reservation::fromJson(item);
            // With a local room 7 known to the server as 40, an item naming room 40 is stored with
            // roomId 7. Without such a room the 40 read from the item remains.
            if (const auto room = hotel::localOf(rooms, item, "room_id")) r.roomId = *room;
            // Assigned without a test, unlike roomId: an original room not held here leaves the
            // field empty.
            r.originalRoomId = hotel::localOf(rooms, item, "original_room_id");
            // Cleared before the lookup, so that a server id read from the item cannot remain and
            // be mistaken for the local id of some other client.
            r.clientId.reset();
            if (const std::optional<QString> client = SectorFrame::idOf(item, "client_id"))
                if (const auto found = clients.find(*client); found != clients.end()) r.clientId = found->second;
            r.companyId = args.companyId;
            return r;
        },
        [&](const Json& item, int64_t, const QString& serverId) {
            // Payments hang on the reservation's server id and company, not on its local id. The
            // loop below stamps both on each new row; without them the next fetch would miss those
            // rows here and insert them a second time.
            payments.deleteWhere("reservation_sync_id = ? AND company_id = ?", {toStd(serverId), args.companyId});
            for (const Json& element : childList(item, "payments")) {
                HotelPayment payment = HotelPayment::fromJson(element);
                payment.reservationSyncId = serverId;
                payment.companyId = args.companyId;
                payments.insert(payment.toMap());
            }
        });
}

// Built at the first call and kept for the life of the program, so the fetch description can hold
// its address. The callback records a server id on a local row through the same mark the push
// uses.
const Reconciler& HotelSync::categoriesReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<RoomCategory>(
        "room_categories", [](int64_t rowId, const QString& serverId) { store().markRoomCategorySynced(rowId, serverId); });
    return r;
}

const Reconciler& HotelSync::roomsReconciler() {
    static const Reconciler r = SectorFrame::keyReconciler<Room>(
        "rooms", [](int64_t rowId, const QString& serverId) { store().markRoomSynced(rowId, serverId); });
    return r;
}

const Reconciler& HotelSync::reservationsReconciler() {
    // The server sets the stay's own times: its room, its client and its price name it.
    static const Reconciler r = SectorFrame::keyReconciler<Reservation>(
        "reservations", [](int64_t rowId, const QString& serverId) { store().markReservationSynced(rowId, serverId); });
    return r;
}

// Ties each Family value to its push and fetch functions, so that callers such as
// syncReservationsOnly name families instead of functions.
void registerHotelFamilies() {
    registerFamily(Family::roomCategories, {.name = QStringLiteral("catégories chambres"),
                                            .push = &HotelSync::_syncRoomCategoriesToServer,
                                            .fetch = &HotelSync::_fetchRoomCategoriesFromServer});
    registerFamily(Family::rooms, {.name = QStringLiteral("chambres"),
                                   .push = &HotelSync::_syncRoomsToServer,
                                   .fetch = &HotelSync::_fetchRoomsFromServer});
    registerFamily(Family::reservations, {.name = QStringLiteral("réservations"),
                                          .push = &HotelSync::_syncReservationsToServer,
                                          .fetch = &HotelSync::_fetchReservationsFromServer});
}

} // namespace kesoru::sync

namespace kesoru {

using sync::Family;
using sync::SectorFrame;

// Runs reservations without the rest of the sync. As rooms and clients are not pushed, a new
// reservation that refers to one still unknown to the server stays waiting until a run that sends
// it. Rooms come before reservations in the fetch list because the reservation merge looks them up
// locally.
QCoro::Task<SyncResult> SyncService::syncReservationsOnly() {
    // Rooms are fetched for the reservations to translate, never pushed from here.
    return SectorFrame::runEntry(
        {QStringLiteral("🔄 Synchronisation des réservations uniquement..."), QString(),
         QStringLiteral("❌ Erreur sync réservations: ")},
        [] { return SectorFrame::pushThenFetch({Family::reservations}, {Family::rooms, Family::reservations}); });
}

} // namespace kesoru
