/*
 * Translates rental records to and from six FamilyStore tables, split by SyncKind. For the three
 * PendingAction tables, an edit queues a row, a getUnsynced call hands it to the push, and a mark
 * or clear call settles the outcome. Deleting from them starts with the known-to-server question,
 * which decides between removing the row and marking it. The three NotPushed tables are filled by
 * the upserts and read back per branch, newest first. The store caches no rows, so each read
 * reflects the database.
 */
#include "services/database/rental_store.h"

#include "services/database/database_service.h"
#include "services/database/day_bounds.h"
#include "services/database/record_table.h"
#include "services/database/known_to_server.h"

namespace kesoru {

namespace {
// Holds one placeholder, so a filter using it supplies the branch as its first value.
constexpr const char* kOfBranch = "succursale_id = ?";
constexpr const char* kByName = "nom ASC";
constexpr const char* kNewestFirst = "created_at DESC";
// The reservation and return screens show recent activity; a branch's whole history is not needed.
constexpr int64_t kRecentMirrorRows = 200;

// Equipment and halls share this filter; categories do not, as they are listed for the whole
// company.
RowFilter branchCatalogue(int64_t succursaleId, bool excludePendingDelete) {
    return {.where = kOfBranch, .values = {succursaleId}, .orderBy = kByName,
            .excludePendingDelete = excludePendingDelete};
}

// The limit works on the newest-first order: with 250 rows and a limit of 200, the 50 oldest are
// left out. Without a limit the whole branch is read, which totals depend on.
RowFilter branchMirror(int64_t succursaleId, std::optional<int64_t> limit) {
    return {.where = kOfBranch, .values = {succursaleId}, .orderBy = kNewestFirst, .limit = limit};
}
} // namespace

// The SyncKind given here separates tables with a push queue from those that only receive server
// data. The service is kept by reference as well, for the known-to-server checks, so it must
// outlive the store.
RentalStore::RentalStore(DatabaseService& service)
    : _service(service),
      _categories(service, "location_categories", SyncKind::PendingAction),
      _materiel(service, "location_materiel", SyncKind::PendingAction),
      _salles(service, "location_salles", SyncKind::PendingAction),
      _reservations(service, "location_reservations", SyncKind::NotPushed),
      _payments(service, "location_payments", SyncKind::NotPushed),
      _retours(service, "location_retours", SyncKind::NotPushed) {}

// Delegates, so that both constructors share one list of tables and kinds.
RentalStore::RentalStore() : RentalStore(DatabaseService::instance()) {}

// Takes no branch: a category belongs to the company, and the same list serves all its branches.
std::vector<LocationCategorie> RentalStore::getAllLocationCategories(int64_t companyId,
                                                                     bool excludePendingDelete) const {
    return _categories.listAs<LocationCategorie>(
        companyId, {.orderBy = kByName, .excludePendingDelete = excludePendingDelete});
}

std::vector<LocationMateriel> RentalStore::getAllLocationMateriel(int64_t succursaleId, int64_t companyId,
                                                                  bool excludePendingDelete) const {
    return _materiel.listAs<LocationMateriel>(companyId, branchCatalogue(succursaleId, excludePendingDelete));
}

std::vector<LocationSalle> RentalStore::getAllLocationSalles(int64_t succursaleId, int64_t companyId,
                                                             bool excludePendingDelete) const {
    return _salles.listAs<LocationSalle>(companyId, branchCatalogue(succursaleId, excludePendingDelete));
}

// Capped, so a count or sum over this result covers the recent rows and not the branch's history.
std::vector<LocationReservation> RentalStore::getAllLocationReservations(int64_t succursaleId,
                                                                         int64_t companyId) const {
    return _reservations.listAs<LocationReservation>(companyId, branchMirror(succursaleId, kRecentMirrorRows));
}

std::vector<LocationPayment> RentalStore::getAllLocationPayments(int64_t succursaleId, int64_t companyId) const {
    // Every payment: the cash report and the day's figures add them all up.
    return _payments.listAs<LocationPayment>(companyId, branchMirror(succursaleId, std::nullopt));
}

// The day bounds on created_at are added to the branch filter, and no limit is set, so a total
// over the period misses no payment because of a cap.
std::vector<LocationPayment> RentalStore::getLocationPaymentsOfDays(int64_t succursaleId, int64_t companyId,
                                                                   const DateTime& firstDay,
                                                                   const DateTime& lastDay) const {
    return _payments.listAs<LocationPayment>(
        companyId, DayBounds(firstDay, lastDay).narrow(branchMirror(succursaleId, std::nullopt), "created_at"));
}

std::vector<LocationRetour> RentalStore::getAllLocationRetours(int64_t succursaleId, int64_t companyId) const {
    return _retours.listAs<LocationRetour>(companyId, branchMirror(succursaleId, kRecentMirrorRows));
}

// Stores the record's map as it stands, pending action included. A record meant for the push must
// therefore arrive with its action already set; inserting does not queue it.
int64_t RentalStore::insertLocationCategorie(const LocationCategorie& categorie) const {
    return _categories.insert(categorie.toMap());
}
int64_t RentalStore::insertLocationMateriel(const LocationMateriel& materiel) const {
    return _materiel.insert(materiel.toMap());
}
int64_t RentalStore::insertLocationSalle(const LocationSalle& salle) const { return _salles.insert(salle.toMap()); }

// Writes back the synchronisation columns along with the rest, so a record read before a push
// finished would put its old state over the new one. Use it when the caller owns that state, and
// the edit methods for a form.
int RentalStore::updateLocationCategorie(const LocationCategorie& categorie) const {
    return _categories.updateRecord(categorie);
}
int RentalStore::updateLocationMateriel(const LocationMateriel& materiel) const {
    return _materiel.updateRecord(materiel);
}
int RentalStore::updateLocationSalle(const LocationSalle& salle) const { return _salles.updateRecord(salle); }

// Takes the company alone, unlike the equipment and hall lists, because one push serves all
// branches. The raw row maps are turned into records here.
std::vector<LocationCategorie> RentalStore::getUnsyncedLocationCategories(int64_t companyId) const {
    return recordsOf<LocationCategorie>(_categories.unsynced(companyId));
}
std::vector<LocationMateriel> RentalStore::getUnsyncedLocationMateriel(int64_t companyId) const {
    return recordsOf<LocationMateriel>(_materiel.unsynced(companyId));
}
std::vector<LocationSalle> RentalStore::getUnsyncedLocationSalles(int64_t companyId) const {
    return recordsOf<LocationSalle>(_salles.unsynced(companyId));
}

// Only the server id is passed on: these tables take no server-given number or other column with
// it.
void RentalStore::markLocationCategorieSynced(int64_t id, const QString& serverId) const {
    _categories.markSynced(id, {.serverId = serverId});
}
void RentalStore::markLocationMaterielSynced(int64_t id, const QString& serverId) const {
    _materiel.markSynced(id, {.serverId = serverId});
}
void RentalStore::markLocationSalleSynced(int64_t id, const QString& serverId) const {
    _salles.markSynced(id, {.serverId = serverId});
}

// Concerns a row that stays stored after the server said no. A later edit queues it again through
// editQueued.
void RentalStore::clearLocationCategoriePendingAction(int64_t id) const { _categories.clearPendingAction(id); }
void RentalStore::clearLocationMaterielPendingAction(int64_t id) const { _materiel.clearPendingAction(id); }
void RentalStore::clearLocationSallePendingAction(int64_t id) const { _salles.clearPendingAction(id); }

// Removes the row at once and leaves nothing to push, so it suits a row the server does not hold,
// or one whose deletion the server has confirmed.
int RentalStore::deleteLocationCategorieLocal(int64_t id) const { return _categories.deleteById(id); }
int RentalStore::deleteLocationMaterielLocal(int64_t id) const { return _materiel.deleteById(id); }
int RentalStore::deleteLocationSalleLocal(int64_t id) const { return _salles.deleteById(id); }

// The answer can change while a push is running, so ask right before choosing between local
// removal and a pending deletion, and do not keep it from when the screen was loaded.
bool RentalStore::isLocationCategorieKnownToServer(int64_t id) const { return isKnownToServer(_service, _categories, id); }
bool RentalStore::isLocationMaterielKnownToServer(int64_t id) const { return isKnownToServer(_service, _materiel, id); }
bool RentalStore::isLocationSalleKnownToServer(int64_t id) const { return isKnownToServer(_service, _salles, id); }
// The row stays in the table so that the push can still find its server id; the catalogue lists
// hide it by default.
void RentalStore::markLocationCategoriePendingDelete(int64_t id) const { _categories.markPendingDelete(id); }
void RentalStore::markLocationMaterielPendingDelete(int64_t id) const { _materiel.markPendingDelete(id); }
void RentalStore::markLocationSallePendingDelete(int64_t id) const { _salles.markPendingDelete(id); }
// A hall without a server id is queued as "create", one with a server id as "update", judged on
// the stored row and not on the form's copy. State columns passed in `columns` are ignored, and an
// id that matches no row gives 0.
int RentalStore::editLocationCategorie(int64_t id, const Json& columns) const { return editQueued(_categories, id, columns); }
int RentalStore::editLocationMateriel(int64_t id, const Json& columns) const { return editQueued(_materiel, id, columns); }
int RentalStore::editLocationSalle(int64_t id, const Json& columns) const { return editQueued(_salles, id, columns); }

// No overriding columns are passed, unlike for payments and returns, so each reservation must
// already carry its succursale_id and company_id. The company argument has no effect.
void RentalStore::upsertLocationReservations(const std::vector<LocationReservation>& reservations,
                                             int64_t /*companyId*/) const {
    // Matched under the company the row is stored with: matching under another one would add the
    // reservation again at every fetch.
    _reservations.upsertRecords(reservations);
}

// The second argument replaces what the payload says: a payment naming branch 9, fetched for
// branch 4, is stored under 4, where getAllLocationPayments(4, ...) will find it. Pass the branch
// the fetch was made for, or the payment lands in another branch's totals.
void RentalStore::upsertLocationPayments(const std::vector<LocationPayment>& payments, int64_t succursaleId,
                                         int64_t companyId) const {
    _payments.upsertRecords(payments, {{"succursale_id", succursaleId}, {"company_id", companyId}});
}

// Same replacement as for payments. Every return is stored, though getAllLocationRetours shows
// just the newest ones.
void RentalStore::upsertLocationRetours(const std::vector<LocationRetour>& retours, int64_t succursaleId,
                                        int64_t companyId) const {
    _retours.upsertRecords(retours, {{"succursale_id", succursaleId}, {"company_id", companyId}});
}

} // namespace kesoru
