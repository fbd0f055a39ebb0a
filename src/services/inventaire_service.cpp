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
http::Request inventaireRequest(const QString& token, const std::vector<Comptage>& comptages) {
    http::QueryItems query;
    query.append({QStringLiteral("token"), token});
    http::FormFields fields;
    fields.append({QStringLiteral("action"), QStringLiteral("inventaire")});
    fields.append({QStringLiteral("comptages"), InventaireService::comptagesJson(comptages)});
    http::Request request;
    request.method = http::Method::Post;
    request.url = http::endpointUrl(QStringLiteral("stock_movements.php"), query);
    request.body = std::move(fields);
    request.timeout = http::kDefaultTimeout;
    return request;
}

} // namespace

QCoro::Task<EndpointActionReply> InventaireService::soumettre(QString token, std::vector<Comptage> comptages) {
    http::Request request = inventaireRequest(token, comptages);
    auto sending = http::send(std::move(request));
    co_return readEndpointReply(co_await sending);
}

} // namespace kesoru
