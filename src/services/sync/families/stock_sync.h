#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <cstdint>

namespace kesoru::sync {

// Stock movements (pushed one by one as forms while `is_synced` is 0) and the server's stock
// batches. The endpoint reads the token from the bearer header only: no query at all.
class StockSync {
public:
    static QCoro::Task<void> _syncStockMovementsToServer();
    static QCoro::Task<void> _fetchStockDataFromServer(FetchArgs args);

    // The form of one movement row, field order as the server reads it.
    static http::FormFields movementForm(const Json& row, int64_t companyId);

private:
    static QCoro::Task<void> _pushMovement(Json row, int64_t companyId);
};

} // namespace kesoru::sync
