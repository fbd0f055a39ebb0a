#pragma once

#include "models/contrat_location.h"
#include "models/locataire.h"
#include "models/paiement_loyer.h"
#include "models/reservation.h"
#include "models/room.h"
#include "models/room_category.h"
#include "models/room_price.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace kesoru {

class DatabaseService;

// Hotel rooms, their prices and reservations, and lettings (tenants, leases, rent payments). The
// sector synchronisation fills these tables and pushes the rows carrying a pending action; the
// home figures and the cash report read them.
class HotelStore {
public:
    explicit HotelStore(DatabaseService& service);
    HotelStore();

    // --- Reads. Rooms come with their prices (an empty list for none).
    std::vector<RoomCategory> getAllRoomCategories(int64_t companyId) const; // pending deletes included
    std::vector<Room> getAllRooms(int64_t companyId, bool excludePendingDelete = true) const;
    std::optional<Room> getRoomById(int64_t id, int64_t companyId) const;
    std::vector<RoomPrice> getRoomPrices(int64_t roomId) const;
    std::vector<Reservation> getAllReservations(int64_t companyId) const; // latest check-in first
    std::vector<Locataire> getAllLocataires(int64_t companyId, bool excludePendingDelete = true) const;
    std::optional<Locataire> getLocataireById(int64_t id, int64_t companyId) const;
    std::vector<ContratLocation> getAllContratsLocation(int64_t companyId) const; // earliest end first
    std::optional<ContratLocation> getContratLocationById(int64_t id, int64_t companyId) const;
    std::vector<PaiementLoyer> getAllPaiementsLoyer(int64_t companyId) const; // newest payment first
    // The same lists narrowed to the days from `firstDay` to `lastDay` (see day_bounds.h): the
    // reservations by the day they were made, the rent payments by their payment day.
    std::vector<Reservation> getReservationsMadeOnDays(int64_t companyId, const DateTime& firstDay,
                                                       const DateTime& lastDay) const;
    std::vector<PaiementLoyer> getPaiementsLoyerOfDays(int64_t companyId, const DateTime& firstDay,
                                                       const DateTime& lastDay) const;
    // The company's leases and tenants of these local ids, as the whole lists hold them.
    std::vector<ContratLocation> getContratsLocationOf(int64_t companyId, const std::vector<int64_t>& ids) const;
    std::vector<Locataire> getLocatairesOf(int64_t companyId, const std::vector<int64_t>& ids) const;
    // The numbers of the rooms getAllRooms lists, by local id, without their prices.
    std::unordered_map<int64_t, QString> getRoomNumbers(int64_t companyId) const;

    // --- Room categories
    std::vector<RoomCategory> getUnsyncedRoomCategories(int64_t companyId) const;
    void markRoomCategorySynced(int64_t id, const QString& serverId) const;
    void clearRoomCategoryPendingAction(int64_t id) const;
    int deleteRoomCategoryLocal(int64_t id) const; // its rooms keep their category_id

    // --- Rooms
    std::vector<Room> getUnsyncedRooms(int64_t companyId) const;
    void markRoomSynced(int64_t id, const QString& serverId) const;
    void clearRoomPendingAction(int64_t id) const;
    // The room and its prices together, in one transaction.
    void deleteRoomLocal(int64_t id) const;

    // --- Reservations. Being marked synchronised leaves a conflict reason in place.
    std::vector<Reservation> getUnsyncedReservations(int64_t companyId) const;
    void markReservationSynced(int64_t id, const QString& serverId) const;
    // The server refused the row: it leaves the push set and keeps the reason until cleared.
    void markReservationConflict(int64_t id, const QString& reason) const;
    void clearReservationConflict(int64_t id) const;

    // --- Tenants
    std::vector<Locataire> getUnsyncedLocataires(int64_t companyId) const;
    void markLocataireSynced(int64_t id, const QString& serverId) const;
    void clearLocatairePendingAction(int64_t id) const;
    int deleteLocataireLocal(int64_t id) const; // contracts keep their locataire_id

    // --- Lease contracts. A pending termination is cleared by acceptance, kept by a conflict.
    std::vector<ContratLocation> getUnsyncedContratsLocation(int64_t companyId) const;
    void markContratLocationSynced(int64_t id, const QString& serverId) const;
    void markContratLocationConflict(int64_t id, const QString& reason) const;
    void clearContratLocationConflict(int64_t id) const;

    // --- Rent payments
    std::vector<PaiementLoyer> getUnsyncedPaiementsLoyer(int64_t companyId) const;
    void markPaiementLoyerSynced(int64_t id, const QString& serverId) const;
    void deletePaiementLoyerLocal(int64_t id) const;

private:
    std::vector<Room> _withPrices(std::vector<Room> rooms) const;
    // The mark of a row whose accepted push also settles the pending columns listed.
    void _markSyncedClearing(const FamilyStore& family, int64_t id, const QString& serverId,
                             const Json& settled) const;
    void _markConflict(const FamilyStore& family, int64_t id, const QString& reason) const;

    DatabaseService& _service;
    FamilyStore _categories;
    FamilyStore _rooms;
    FamilyStore _prices;
    FamilyStore _reservations;
    FamilyStore _locataires;
    FamilyStore _contrats;
    FamilyStore _paiements;
};

} // namespace kesoru
