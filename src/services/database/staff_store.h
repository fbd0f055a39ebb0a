#pragma once

#include "models/employe.h"
#include "models/pointage.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

// Employees (`employes`, with their face embedding) and attendance punches (`pointages`). Neither
// family is ever deleted locally.
class StaffStore {
public:
    explicit StaffStore(DatabaseService& service);
    StaffStore();

    // --- Employees
    // Every status but "licencie", by first then last name.
    std::vector<Employe> getAllEmployes(int64_t companyId) const;
    // The kiosk's roster: working employees whose face is enrolled.
    std::vector<Employe> getEmployesWithEmbedding(int64_t companyId) const;
    int64_t insertEmploye(const Employe& employe) const;
    // The embedding always, the photo only when given. The server already holds both, so the row
    // is not queued for a push.
    void updateEmployeFaceData(int64_t employeId, const QString& faceEmbedding,
                               const std::optional<QString>& photo = {}) const;

    std::vector<Employe> getUnsyncedEmployes(int64_t companyId) const;
    void markEmployeSynced(int64_t id, const QString& serverId) const;

    // --- Attendance punches
    // Newest first.
    std::vector<Pointage> getAllPointagesForCompany(int64_t companyId) const;
    int64_t insertPointage(const Pointage& pointage) const;
    // The employee's latest punch since today's local midnight, or none.
    std::optional<Pointage> getLastPointageTodayForEmploye(int64_t employeId, int64_t companyId) const;

    std::vector<Pointage> getUnsyncedPointages(int64_t companyId) const;
    void markPointageSynced(int64_t id, const QString& serverId) const;

private:
    FamilyStore _employes;
    FamilyStore _pointages;
};

} // namespace kesoru
