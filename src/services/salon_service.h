#pragma once

#include "core/json.h"
#include "services/endpoint_action.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru {

// A service performed, as the checkout sends it: the chair, stylist and service by their server
// ids (null while one has not been pushed), the discount already clamped to the price.
struct NouveauService {
    std::optional<QString> tableId;
    std::optional<QString> coiffeurId;
    std::optional<QString> serviceId;
    QString clientNom;
    QString modePaiement = QStringLiteral("cash");
    int64_t succursaleId = 0;
    double remise = 0;
};

// A payout to a stylist, named by the stylist's server id.
struct PaiementCoiffeur {
    QString coiffeurId;
    QString devise;
    double montant = 0;
    QString modePaiement = QStringLiteral("cash");
};

// What the salon asks the server to record, and the recorded detail it reads back for receipts.
// Recording goes out once per attempt (30 s); a reply is read whatever its status.
class SalonService {
public:
    static Json nouveauServiceBody(const NouveauService& service);
    static Json payerCoiffeurBody(const PaiementCoiffeur& paiement);

    static QCoro::Task<ServiceResult> nouveau_service(QString token, NouveauService service);
    static QCoro::Task<ServiceResult> payer_coiffeur(QString token, PaiementCoiffeur paiement);
    // The recorded service's or payout's detail (15 s); none on any failure, silently.
    static QCoro::Task<std::optional<Json>> get_service(QString id);
    static QCoro::Task<std::optional<Json>> get_paiement(QString id);

    // The recorded operation's id from an accepted reply's `data`, as text; none when absent.
    static std::optional<QString> recordedId(const Json& data);
};

} // namespace kesoru
