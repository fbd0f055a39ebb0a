#pragma once

#include "models/succursale.h"

#include <cstdint>
#include <vector>

namespace kesoru {

class DatabaseService;

// The local table `succursales`, as the branch choice and the branch fetch use it. The server's
// branch id is also the local id.
class SuccursaleDatabaseService {
public:
    SuccursaleDatabaseService(); // the process-wide database
    explicit SuccursaleDatabaseService(DatabaseService& database);

    // Insert-or-replace of the whole row: a branch already stored is replaced, its
    // synchronisation columns back to their defaults.
    void upsertFromServer(const Succursale& succursale);
    // The company's branches by name.
    std::vector<Succursale> getSuccursales(int64_t companyId);

private:
    DatabaseService& _database;
};

} // namespace kesoru
