#include "services/inventaire_service.h"

#include "core/http.h"

namespace kesoru {

QString InventaireService::comptagesJson(const std::vector<Comptage>& comptages) {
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
sync::Call inventaireCall(const QString& token, const std::vector<Comptage>& comptages) {
    http::FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("inventaire")});
    fields.append({QStringLiteral("comptages"), InventaireService::comptagesJson(comptages)});
    sync::Call call;
    call.method = http::Method::Post;
    call.endpoint = QStringLiteral("stock_movements.php");
    call.tokenValue = token;
    call.body = std::move(fields);
    call.timeout = http::kDefaultTimeout;
    return call;
}

} // namespace

QCoro::Task<ServiceResult> InventaireService::soumettre(QString token, std::vector<Comptage> comptages) {
    return sendEndpointAction(inventaireCall(token, comptages));
}

} // namespace kesoru
