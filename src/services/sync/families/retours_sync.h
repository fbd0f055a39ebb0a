#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <optional>

namespace kesoru {
struct RetourProduit;
}

namespace kesoru::sync {

struct Reconciler;

// Customer returns: each waits until its sale is on the server, then goes as a form post. Every
// request carries the token twice (query and bearer header).
class RetoursSync {
public:
    static QCoro::Task<void> _syncRetoursToServer();
    static QCoro::Task<void> _fetchRetoursFromServer(FetchArgs args);

    // The form of one return whose sale has the server id `venteId`. None while a product it
    // names has no server id.
    static std::optional<http::FormFields> retourForm(const RetourProduit& retour, int64_t venteId, int64_t companyId);
    // Finds the returns whose create had no answer among the fetched ones.
    static const Reconciler& reconciler();
};

} // namespace kesoru::sync
