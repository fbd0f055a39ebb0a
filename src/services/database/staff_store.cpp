/*
 * Reads and writes two local tables through one FamilyStore each, turning models into column maps
 * on insert and rows back into models on read. The unsynced lists and the mark methods are the two
 * ends of a push: one gives the rows to send, the other stores the server id a row received. List
 * reads switch off the pending-delete filter, since nothing here deletes a row.
 */
#include "services/database/staff_store.h"

#include "core/clock.h"
#include "services/database/database_service.h"

namespace kesoru {

StaffStore::StaffStore(DatabaseService& service)
    : _employes(service, "employes", SyncKind::PendingAction), _pointages(service, "pointages", SyncKind::PendingAction) {}

StaffStore::StaffStore() : StaffStore(DatabaseService::instance()) {}

// --- Employees

std::vector<Employe> StaffStore::getAllEmployes(int64_t companyId) const {
    // A row whose statut is NULL is left out too, as NULL != 'licencie' is not true in SQL.
    return _employes.listAs<Employe>(
        companyId, {.where = "statut != 'licencie'", .orderBy = "first_name, last_name", .excludePendingDelete = false});
}

std::vector<Employe> StaffStore::getEmployesWithEmbedding(int64_t companyId) const {
    return _employes.listAs<Employe>(
        companyId, {.where = "statut = 'actif' AND face_embedding IS NOT NULL AND face_embedding != ''",
                    .excludePendingDelete = false});
}

// SyncKeys lists this table, so its insert trigger gives a row without a sync_id its idempotency
// key.
int64_t StaffStore::insertEmploye(const Employe& employe) const { return _employes.insert(employe.toMap()); }

void StaffStore::updateEmployeFaceData(int64_t employeId, const QString& faceEmbedding,
                                       const std::optional<QString>& photo) const {
    Json set{{"face_embedding", faceEmbedding}};
    // No photo leaves the column out of the update and keeps the stored one; an empty string given
    // as photo overwrites it.
    if (photo) set["photo"] = *photo;
    _employes.updateById(employeId, set);
}

std::vector<Employe> StaffStore::getUnsyncedEmployes(int64_t companyId) const {
    return recordsOf<Employe>(_employes.unsynced(companyId));
}

void StaffStore::markEmployeSynced(int64_t id, const QString& serverId) const {
    _employes.markSynced(id, {.serverId = serverId});
}

// --- Attendance punches

std::vector<Pointage> StaffStore::getAllPointagesForCompany(int64_t companyId) const {
    return _pointages.listAs<Pointage>(companyId, {.orderBy = "date_pointage DESC", .excludePendingDelete = false});
}

int64_t StaffStore::insertPointage(const Pointage& pointage) const { return _pointages.insert(pointage.toMap()); }

std::optional<Pointage> StaffStore::getLastPointageTodayForEmploye(int64_t employeId, int64_t companyId) const {
    // Punches are stored as local ISO text, so text order is time order.
    const Json midnight = Clock::now().startOfDay().toIsoString();
    // At 14:20 the bound is that day's 00:00: a punch at 23:50 the evening before sorts below it
    // and is ignored, one at exactly midnight counts. There is no upper bound, so a punch dated
    // later than now would come first.
    return recordOf<Pointage>(_pointages.findFirst({.where = "employe_id = ? AND company_id = ? AND date_pointage >= ?",
                                                    .values = {employeId, companyId, midnight},
                                                    .orderBy = "date_pointage DESC",
                                                    .excludePendingDelete = false}));
}

std::vector<Pointage> StaffStore::getUnsyncedPointages(int64_t companyId) const {
    return recordsOf<Pointage>(_pointages.unsynced(companyId));
}

void StaffStore::markPointageSynced(int64_t id, const QString& serverId) const {
    _pointages.markSynced(id, {.serverId = serverId});
}

} // namespace kesoru
