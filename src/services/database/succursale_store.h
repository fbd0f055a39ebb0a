#pragma once

#include "models/succursale.h"
#include "services/database/family_store.h"

#include <cstdint>
#include <vector>

namespace kesoru {

class DatabaseService;

// The company's branches as stored locally, and the assignment of the current branch to the
// sales and products recorded before any branch was known.
class SuccursaleStore {
public:
    explicit SuccursaleStore(DatabaseService& service);
    SuccursaleStore();

    std::vector<Succursale> getAllSuccursales(int64_t companyId) const; // by name
    // The company's sales and products without a branch get this one; others keep theirs.
    void backfillNullSuccursaleId(int64_t companyId, int64_t succursaleId) const;

private:
    DatabaseService& _service;
    FamilyStore _succursales;
};

} // namespace kesoru
