#pragma once

#include "core/json.h"
#include "services/endpoint_action.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <vector>

namespace kesoru {

// One counted product: its server id and the quantity found.
struct Comptage {
    int64_t productId = 0;
    double quantite = 0;
};

// The stock movements endpoint's inventory action: the server sets each counted product's stock
// and answers with the adjustments it made.
class InventaireService {
public:
    // `comptages` as the form field sends it: [{"product_id":42,"quantite":7.5}], reals with
    // their fractional part.
    static QString comptagesJson(const std::vector<Comptage>& comptages);
    // The status is not looked at: the reply is read as every server-first action's. It goes to the
    // server and with the token of `session`, the press's.
    static QCoro::Task<ServiceResult> soumettre(sync::CallSession session, std::vector<Comptage> comptages);
};

} // namespace kesoru
