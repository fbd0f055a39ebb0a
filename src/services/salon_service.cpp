/*
 * Records a performed service and a stylist's payout on the server, and reads either back for a
 * receipt. The two recording calls build their body with the matching static function, then post
 * it with the caller's token under the longer limit. The read-backs take an id alone and leave the
 * request to fetchReceiptDetail. recordedId links the halves: it turns an accepted reply's data
 * into the text id that the read-backs accept.
 */
#include "services/salon_service.h"

#include "services/receipt_detail.h"

#include <chrono>

namespace kesoru {

namespace {
using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kRecordTimeout = 30s;
const QString kCoiffage = QStringLiteral("coiffage.php");
const QString kRevenu = QStringLiteral("revenu_coiffure.php");

// A missing id becomes an explicit JSON null, so its key is still in the body.
Json idOrNull(const std::optional<QString>& id) { return id ? Json(toStd(*id)) : Json(); }
} // namespace

Json SalonService::nouveauServiceBody(const NouveauService& s) {
    Json body = Json::object();
    body["action"] = "nouveau_service";
    body["table_id"] = idOrNull(s.tableId);
    body["coiffeur_id"] = idOrNull(s.coiffeurId);
    body["service_id"] = idOrNull(s.serviceId);
    body["client_nom"] = toStd(s.clientNom);
    body["mode_paiement"] = toStd(s.modePaiement);
    body["succursale_id"] = s.succursaleId;
    body["remise"] = double(s.remise);
    return body;
}

Json SalonService::payerCoiffeurBody(const PaiementCoiffeur& p) {
    Json body = Json::object();
    body["action"] = "payer_coiffeur";
    body["coiffeur_id"] = toStd(p.coiffeurId);
    body["devise"] = toStd(p.devise);
    body["montant"] = double(p.montant);
    body["mode_paiement"] = toStd(p.modePaiement);
    return body;
}

QCoro::Task<ServiceResult> SalonService::nouveau_service(QString token, NouveauService service) {
    Json body = nouveauServiceBody(service);
    QCoro::Task<ServiceResult> sending = postEndpointAction(kCoiffage, std::move(token), std::move(body), kRecordTimeout);
    co_return co_await sending;
}

QCoro::Task<ServiceResult> SalonService::payer_coiffeur(QString token, PaiementCoiffeur paiement) {
    Json body = payerCoiffeurBody(paiement);
    QCoro::Task<ServiceResult> sending = postEndpointAction(kRevenu, std::move(token), std::move(body), kRecordTimeout);
    co_return co_await sending;
}

QCoro::Task<std::optional<Json>> SalonService::get_service(QString id) {
    return fetchReceiptDetail(kCoiffage, QStringLiteral("get_service"), std::move(id));
}

QCoro::Task<std::optional<Json>> SalonService::get_paiement(QString id) {
    return fetchReceiptDetail(kRevenu, QStringLiteral("get_paiement"), std::move(id));
}

// An id of 42 and an id of "42" both give the text 42. Data that is not an object, a missing id
// and a null id give none.
std::optional<QString> SalonService::recordedId(const Json& data) {
    if (!data.is_object()) return std::nullopt;
    const auto it = data.find("id");
    if (it == data.end() || it->is_null()) return std::nullopt;
    // Text is taken before the dump below, which would keep the JSON quotes around it.
    if (it->is_string()) return toQString(it->get<std::string>());
    return toQString(it->dump());
}

} // namespace kesoru
