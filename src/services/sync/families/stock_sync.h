#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace kesoru {
struct StockMovement;
}

namespace kesoru::sync {

// Stock movements (pushed one by one as forms while `is_synced` is 0) and the server's stock
// batches. The endpoint reads the token from the bearer header only: no query at all.
class StockSync {
public:
    static QCoro::Task<void> _syncStockMovementsToServer();
    static QCoro::Task<void> _fetchStockDataFromServer(FetchArgs args);

    // The form of one movement, field order as the server reads it; none while its product has
    // no server id.
    static std::optional<http::FormFields> movementForm(const StockMovement& m, int64_t companyId);
    // How the fetch finds movements whose create had no answer.
    static const Reconciler& reconciler();
};

} // namespace kesoru::sync
