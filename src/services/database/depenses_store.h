#pragma once

#include "models/depense.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

// Expenses and cash-out vouchers (`depenses`). A recorded expense is never edited here: it is
// created, pushed, and deleted.
class DepensesStore {
public:
    explicit DepensesStore(DatabaseService& service);
    DepensesStore();

    // Newest first; an expense waiting for the server to delete it is hidden unless asked for.
    std::vector<Depense> getAllDepenses(int64_t companyId, bool excludePendingDelete = true) const;
    // The company's expenses dated from `start` to `end`, both included, as instants; the ones
    // awaiting their deletion left out; newest first. A date stored with a zone carries in its
    // text a day that may be the local day before or after: the text bounds are a day wider.
    std::vector<Depense> getDepensesBetween(int64_t companyId, const DateTime& start, const DateTime& end) const;
    // The expenses of getAllDepenses dated on the days from `firstDay` to `lastDay` (see
    // day_bounds.h), in its order.
    std::vector<Depense> getDepensesOfDays(int64_t companyId, const DateTime& firstDay, const DateTime& lastDay) const;
    int64_t insertDepense(const Depense& depense) const;

    std::vector<Depense> getUnsyncedDepenses(int64_t companyId) const;
    // The local voucher number stays unless the server sends one.
    void markDepenseSynced(int64_t id, const QString& serverId, const std::optional<QString>& numeroBon = {}) const;
    // A refused deletion: listed again, no longer pushed.
    void clearDepensePendingAction(int64_t id) const;
    void markDepensePendingDelete(int64_t id) const;
    int deleteDepenseLocal(int64_t id) const;
    // The server holds the row (it has a sync_id now), or may (a push took it and has not yet
    // written its answer): deleting it must go through the server.
    bool isDepenseKnownToServer(int64_t id) const;

private:
    DatabaseService& _service;
    FamilyStore _depenses;
};

} // namespace kesoru
