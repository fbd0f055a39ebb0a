/*
 * Sends a stock count as one form POST: the counted products travel as JSON text inside a single
 * form field, beside the action name, and sendEndpointAction turns the answer into a
 * ServiceResult.
 */
#include "services/inventaire_service.h"

#include "core/http.h"
#include "services/sync/call_session.h"

namespace kesoru {

QString InventaireService::comptagesJson(const std::vector<Comptage>& comptages) {
    // Starting from an explicit array makes an empty count read "[]" and not "null".
    Json list = Json::array();
    for (const Comptage& c : comptages) {
        Json item = Json::object();
        item["product_id"] = c.productId;
        item["quantite"] = c.quantite;
        list.push_back(std::move(item));
    }
    return QString::fromStdString(list.dump());
}

namespace {

// Built outside the coroutine: braced lists of literals do not compile inside one on GCC 12.
sync::Call inventaireCall(const sync::CallSession& session, const std::vector<Comptage>& comptages) {
    http::FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("inventaire")});
    // The form field holds text, so the array is serialised here and not attached as a JSON body.
    fields.append({QStringLiteral("comptages"), InventaireService::comptagesJson(comptages)});
    sync::Call call = sync::tokenCall(QStringLiteral("stock_movements.php"), session, http::kDefaultTimeout);
    call.method = http::Method::Post;
    call.body = std::move(fields);
    return call;
}

} // namespace

QCoro::Task<ServiceResult> InventaireService::soumettre(sync::CallSession session, std::vector<Comptage> comptages) {
    return sendEndpointAction(inventaireCall(session, comptages));
}

} // namespace kesoru
