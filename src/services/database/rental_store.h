#pragma once

#include "models/location_categorie.h"
#include "models/location_materiel.h"
#include "models/location_payment.h"
#include "models/location_reservation.h"
#include "models/location_retour.h"
#include "models/location_salle.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace kesoru {

class DatabaseService;

// Equipment and hall rental. The catalogue (categories, equipment, halls) is written here first
// and pushed; reservations, payments and returns are made on the server and only mirrored here,
// each mirrored row keyed by the server's id within its company and never deleted locally.
class RentalStore {
public:
    explicit RentalStore(DatabaseService& service);
    RentalStore();

    // --- Catalogue lists, by name; rows waiting for the server's deletion are hidden by default.
    std::vector<LocationCategorie> getAllLocationCategories(int64_t companyId, bool excludePendingDelete = true) const;
    std::vector<LocationMateriel> getAllLocationMateriel(int64_t succursaleId, int64_t companyId,
                                                         bool excludePendingDelete = true) const;
    std::vector<LocationSalle> getAllLocationSalles(int64_t succursaleId, int64_t companyId,
                                                    bool excludePendingDelete = true) const;

    // --- Mirror reads, newest first: the 200 newest reservations and returns, every payment.
    std::vector<LocationReservation> getAllLocationReservations(int64_t succursaleId, int64_t companyId) const;
    std::vector<LocationPayment> getAllLocationPayments(int64_t succursaleId, int64_t companyId) const;
    // The payments made on the days from `firstDay` to `lastDay` (see day_bounds.h), newest first.
    std::vector<LocationPayment> getLocationPaymentsOfDays(int64_t succursaleId, int64_t companyId,
                                                           const DateTime& firstDay, const DateTime& lastDay) const;
    std::vector<LocationRetour> getAllLocationRetours(int64_t succursaleId, int64_t companyId) const;

    // --- Catalogue writes: the record's synchronisation state is the caller's. Inserts return the
    // new local id, updates (every column, by the record's id) the rows changed.
    int64_t insertLocationCategorie(const LocationCategorie& categorie) const;
    int64_t insertLocationMateriel(const LocationMateriel& materiel) const;
    int64_t insertLocationSalle(const LocationSalle& salle) const;
    int updateLocationCategorie(const LocationCategorie& categorie) const;
    int updateLocationMateriel(const LocationMateriel& materiel) const;
    int updateLocationSalle(const LocationSalle& salle) const;

    // --- Catalogue synchronisation: rows with a pending action, of every branch of the company.
    std::vector<LocationCategorie> getUnsyncedLocationCategories(int64_t companyId) const;
    std::vector<LocationMateriel> getUnsyncedLocationMateriel(int64_t companyId) const;
    std::vector<LocationSalle> getUnsyncedLocationSalles(int64_t companyId) const;
    void markLocationCategorieSynced(int64_t id, const QString& serverId) const;
    void markLocationMaterielSynced(int64_t id, const QString& serverId) const;
    void markLocationSalleSynced(int64_t id, const QString& serverId) const;
    // After a refused deletion: the row comes back into the lists, still unsynchronised.
    void clearLocationCategoriePendingAction(int64_t id) const;
    void clearLocationMaterielPendingAction(int64_t id) const;
    void clearLocationSallePendingAction(int64_t id) const;
    // That row only: items keep the category they name.
    int deleteLocationCategorieLocal(int64_t id) const;
    int deleteLocationMaterielLocal(int64_t id) const;
    int deleteLocationSalleLocal(int64_t id) const;
    // The server holds the row, or may (a server id, a push carrying it, a create without an
    // answer): its deletion must reach the server, so it is marked rather than removed.
    bool isLocationCategorieKnownToServer(int64_t id) const;
    bool isLocationMaterielKnownToServer(int64_t id) const;
    bool isLocationSalleKnownToServer(int64_t id) const;
    void markLocationCategoriePendingDelete(int64_t id) const;
    void markLocationMaterielPendingDelete(int64_t id) const;
    void markLocationSallePendingDelete(int64_t id) const;
    // An edit writes the columns its form changed, never the whole row it read: a push may have
    // given the row its server id meanwhile. It is queued by editQueued's rule.
    int editLocationCategorie(int64_t id, const Json& columns) const;
    int editLocationMateriel(int64_t id, const Json& columns) const;
    int editLocationSalle(int64_t id, const Json& columns) const;

    // --- Mirror upserts, each in one transaction: a failure leaves the mirror as it was.
    // A reservation keeps the branch and company of the server's payload, and is matched within
    // that company.
    void upsertLocationReservations(const std::vector<LocationReservation>& reservations, int64_t companyId) const;
    // Stored under the given branch and company whatever the payload names.
    void upsertLocationPayments(const std::vector<LocationPayment>& payments, int64_t succursaleId,
                                int64_t companyId) const;
    void upsertLocationRetours(const std::vector<LocationRetour>& retours, int64_t succursaleId,
                               int64_t companyId) const;

private:
    DatabaseService& _service;
    FamilyStore _categories;
    FamilyStore _materiel;
    FamilyStore _salles;
    FamilyStore _reservations;
    FamilyStore _payments;
    FamilyStore _retours;
};

} // namespace kesoru
