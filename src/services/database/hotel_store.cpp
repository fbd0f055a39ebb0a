/*
 * Keeps hotel rooms, lettings and their payments in the local database, one table per kind of
 * record, and turns table rows into typed models. Reads build a filter from the small helpers
 * below and hand it to a table object, which adds the company's scope. Synchronisation goes round
 * in a loop: the unsynced lists supply the rows to push, then each row is marked synced, put in
 * conflict, cleared or deleted according to the answer. Reservations and leases take a longer
 * route through the shared marks, because they carry a pending operation beside their pending
 * action. Work that touches several statements as one unit runs in a transaction of the shared
 * service.
 */
#include "services/database/hotel_store.h"

#include "services/database/database_service.h"
#include "services/database/day_bounds.h"

#include <sqlite3.h>

namespace kesoru {

namespace {
// Hides rows awaiting deletion unless told otherwise, so a list that must show them has to pass
// false explicitly.
RowFilter ordered(const char* orderBy, bool excludePendingDelete = true) {
    return {.orderBy = orderBy, .excludePendingDelete = excludePendingDelete};
}

// The ids travel as one bound JSON array: one statement whatever their number.
RowFilter ofIds(const std::vector<int64_t>& ids, RowFilter filter) {
    // Replaces the condition and values of the filter received and keeps its order and deletion
    // flag, so a filter that already has a condition would lose it. For ids 3 and 7 the bound text
    // is [3,7], which json_each expands into two rows; an id given twice still yields its record
    // once.
    filter.where = "id IN (SELECT value FROM json_each(?))";
    filter.values = {Json(ids).dump()};
    return filter;
}
} // namespace

// The store keeps a reference to the service, which must outlive it. Prices are the one table
// declared as not pushed, and they have no unsynced list or synced mark here.
HotelStore::HotelStore(DatabaseService& service)
    : _service(service), _categories(service, "room_categories", SyncKind::PendingAction),
      _rooms(service, "rooms", SyncKind::PendingAction), _prices(service, "room_prices", SyncKind::NotPushed),
      _reservations(service, "reservations", SyncKind::PendingAction),
      _locataires(service, "locataires", SyncKind::PendingAction),
      _contrats(service, "contrats_location", SyncKind::PendingAction),
      _paiements(service, "paiements_loyer", SyncKind::PendingAction) {}

HotelStore::HotelStore() : HotelStore(DatabaseService::instance()) {}

// --- Reads

std::vector<RoomCategory> HotelStore::getAllRoomCategories(int64_t companyId) const {
    return _categories.listAs<RoomCategory>(companyId, ordered("name ASC", false));
}

std::vector<Room> HotelStore::_withPrices(std::vector<Room> rooms) const {
    // Runs one price query per room, so a list of 20 rooms costs 21 queries; getRoomNumbers avoids
    // this when only the numbers are needed. A room without a local id has nothing to look prices
    // up by and gets an empty list.
    for (Room& room : rooms) room.prices = room.id ? getRoomPrices(*room.id) : std::vector<RoomPrice>{};
    return rooms;
}

std::vector<Room> HotelStore::getAllRooms(int64_t companyId, bool excludePendingDelete) const {
    return _withPrices(_rooms.listAs<Room>(companyId, ordered("room_number ASC", excludePendingDelete)));
}

std::optional<Room> HotelStore::getRoomById(int64_t id, int64_t companyId) const {
    auto room = recordOf<Room>(_rooms.findById(id, companyId));
    // Prices are read only once the room is found for this company, since getRoomPrices itself
    // does not check the company.
    if (room) room->prices = getRoomPrices(id);
    return room;
}

std::vector<RoomPrice> HotelStore::getRoomPrices(int64_t roomId) const {
    // Filters on the room alone and asks for no order, so callers should not rely on the sequence
    // of the prices.
    return recordsOf<RoomPrice>(_prices.select({.where = "room_id = ?", .values = {roomId}}));
}

std::vector<Reservation> HotelStore::getAllReservations(int64_t companyId) const {
    return _reservations.listAs<Reservation>(companyId, ordered("check_in DESC", false));
}

std::vector<Locataire> HotelStore::getAllLocataires(int64_t companyId, bool excludePendingDelete) const {
    return _locataires.listAs<Locataire>(companyId, ordered("nom ASC, prenom ASC", excludePendingDelete));
}

std::optional<Locataire> HotelStore::getLocataireById(int64_t id, int64_t companyId) const {
    return recordOf<Locataire>(_locataires.findById(id, companyId));
}

std::vector<ContratLocation> HotelStore::getAllContratsLocation(int64_t companyId) const {
    return _contrats.listAs<ContratLocation>(companyId, ordered("date_fin ASC", false));
}

std::optional<ContratLocation> HotelStore::getContratLocationById(int64_t id, int64_t companyId) const {
    return recordOf<ContratLocation>(_contrats.findById(id, companyId));
}

std::vector<PaiementLoyer> HotelStore::getAllPaiementsLoyer(int64_t companyId) const {
    return _paiements.listAs<PaiementLoyer>(companyId, ordered("date_paiement DESC", false));
}

std::vector<Reservation> HotelStore::getReservationsMadeOnDays(int64_t companyId, const DateTime& firstDay,
                                                               const DateTime& lastDay) const {
    // The day range applies to the creation time while the order stays on check-in: a booking made
    // on 3 March for a stay in July is found under 3 March, not under July.
    return _reservations.listAs<Reservation>(
        companyId, DayBounds(firstDay, lastDay).narrow(ordered("check_in DESC", false), "created_at"));
}

std::vector<PaiementLoyer> HotelStore::getPaiementsLoyerOfDays(int64_t companyId, const DateTime& firstDay,
                                                               const DateTime& lastDay) const {
    return _paiements.listAs<PaiementLoyer>(
        companyId, DayBounds(firstDay, lastDay).narrow(ordered("date_paiement DESC", false), "date_paiement"));
}

std::vector<ContratLocation> HotelStore::getContratsLocationOf(int64_t companyId, const std::vector<int64_t>& ids) const {
    // An empty list of ids could match nothing, so the query is spared.
    if (ids.empty()) return {};
    return _contrats.listAs<ContratLocation>(companyId, ofIds(ids, ordered("date_fin ASC", false)));
}

std::vector<Locataire> HotelStore::getLocatairesOf(int64_t companyId, const std::vector<int64_t>& ids) const {
    if (ids.empty()) return {};
    // Unlike the leases above, tenants awaiting deletion are left out, so an id asked for may have
    // no entry in the result. Rows come back in name order, not in the order of the ids, and must
    // be matched by id.
    return _locataires.listAs<Locataire>(companyId, ofIds(ids, ordered("nom ASC, prenom ASC")));
}

std::unordered_map<int64_t, QString> HotelStore::getRoomNumbers(int64_t companyId) const {
    // Column positions below follow this list: 0 is the id, 1 the room number.
    auto stmt = _rooms.listStatement(companyId, ordered("room_number ASC"), {"id", "room_number"});
    std::unordered_map<int64_t, QString> out;
    while (stmt->step()) {
        sqlite3_stmt* row = stmt->handle();
        // The text is fetched before its byte count, so that the count is that of the UTF-8 form.
        // The pointer is valid only until the next step, hence the copy into a QString; a NULL
        // number becomes an empty string.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
        out.emplace(sqlite3_column_int64(row, 0), QString::fromUtf8(text, sqlite3_column_bytes(row, 1)));
    }
    return out;
}

// --- Shared marks

void HotelStore::_markSyncedClearing(const FamilyStore& family, int64_t id, const QString& serverId,
                                     const Json& settled) const {
    // The order matters: the second update tests pending_action as markSynced has left it. The
    // transaction keeps the synced mark and the clearing of the settled columns together.
    _service.runInTransaction([&] {
        family.markSynced(id, {.serverId = serverId});
        // A row edited since its push stays queued with its new pending operation; only a row the
        // server took as it stands has nothing left pending.
        family.updateWhere(settled, "id = ? AND pending_action IS NULL", {id});
    });
}

void HotelStore::_markConflict(const FamilyStore& family, int64_t id, const QString& reason) const {
    // The server refused what the push sent; an operation queued since is sent and answered on its own.
    family.clearPendingAction(id, {"pending_operation"}, {{"conflict_reason", reason}});
}

// --- Room categories

std::vector<RoomCategory> HotelStore::getUnsyncedRoomCategories(int64_t companyId) const {
    return recordsOf<RoomCategory>(_categories.unsynced(companyId));
}
void HotelStore::markRoomCategorySynced(int64_t id, const QString& serverId) const {
    _categories.markSynced(id, {.serverId = serverId});
}
void HotelStore::clearRoomCategoryPendingAction(int64_t id) const { _categories.clearPendingAction(id); }
int HotelStore::deleteRoomCategoryLocal(int64_t id) const { return _categories.deleteById(id); }

// --- Rooms

std::vector<Room> HotelStore::getUnsyncedRooms(int64_t companyId) const {
    // The unsynced query reads the room table only, so prices are attached here as for the other
    // room lists.
    return _withPrices(recordsOf<Room>(_rooms.unsynced(companyId)));
}
void HotelStore::markRoomSynced(int64_t id, const QString& serverId) const {
    _rooms.markSynced(id, {.serverId = serverId});
}
void HotelStore::clearRoomPendingAction(int64_t id) const { _rooms.clearPendingAction(id); }

void HotelStore::deleteRoomLocal(int64_t id) const {
    // Foreign keys are not enforced: prices are removed with their room or stay behind orphaned.
    _service.runInTransaction([&] {
        _prices.deleteWhere("room_id = ?", {id});
        _rooms.deleteById(id);
    });
}

// --- Reservations

std::vector<Reservation> HotelStore::getUnsyncedReservations(int64_t companyId) const {
    return recordsOf<Reservation>(_reservations.unsynced(companyId));
}
void HotelStore::markReservationSynced(int64_t id, const QString& serverId) const {
    // Only the operation is settled by acceptance; the conflict reason is not in the list and so
    // survives.
    _markSyncedClearing(_reservations, id, serverId, {{"pending_operation", nullptr}});
}
void HotelStore::markReservationConflict(int64_t id, const QString& reason) const {
    _markConflict(_reservations, id, reason);
}
void HotelStore::clearReservationConflict(int64_t id) const {
    // Erases the reason alone; no pending action is set here, so this call does not itself queue
    // the row again.
    _reservations.updateById(id, {{"conflict_reason", nullptr}});
}

// --- Tenants

std::vector<Locataire> HotelStore::getUnsyncedLocataires(int64_t companyId) const {
    return recordsOf<Locataire>(_locataires.unsynced(companyId));
}
void HotelStore::markLocataireSynced(int64_t id, const QString& serverId) const {
    _locataires.markSynced(id, {.serverId = serverId});
}
void HotelStore::clearLocatairePendingAction(int64_t id) const { _locataires.clearPendingAction(id); }
int HotelStore::deleteLocataireLocal(int64_t id) const { return _locataires.deleteById(id); }

// --- Lease contracts

std::vector<ContratLocation> HotelStore::getUnsyncedContratsLocation(int64_t companyId) const {
    return recordsOf<ContratLocation>(_contrats.unsynced(companyId));
}
void HotelStore::markContratLocationSynced(int64_t id, const QString& serverId) const {
    // The termination date and motive are settled together with the operation they belong to. If
    // the lease was edited during the push, its pending_action is still set after the mark, and
    // the three columns keep their values for the next push.
    _markSyncedClearing(_contrats, id, serverId,
                        {{"pending_operation", nullptr},
                         {"date_resiliation_pending", nullptr},
                         {"motif_resiliation_pending", nullptr}});
}
void HotelStore::markContratLocationConflict(int64_t id, const QString& reason) const {
    // The shared mark names only pending_operation, so the pending termination date and motive
    // stay on the refused lease.
    _markConflict(_contrats, id, reason);
}
void HotelStore::clearContratLocationConflict(int64_t id) const {
    _contrats.updateById(id, {{"conflict_reason", nullptr}});
}

// --- Rent payments

std::vector<PaiementLoyer> HotelStore::getUnsyncedPaiementsLoyer(int64_t companyId) const {
    return recordsOf<PaiementLoyer>(_paiements.unsynced(companyId));
}
void HotelStore::markPaiementLoyerSynced(int64_t id, const QString& serverId) const {
    _paiements.markSynced(id, {.serverId = serverId});
}
// The result of the deletion is dropped here, whereas the category and tenant deletions return
// theirs to the caller.
void HotelStore::deletePaiementLoyerLocal(int64_t id) const { _paiements.deleteById(id); }

} // namespace kesoru
