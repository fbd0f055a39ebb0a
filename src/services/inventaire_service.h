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

// What the inventory action came back with.
struct InventaireReponse {
    enum class Etat { accepte, refuse, echec };
    Etat etat = Etat::echec;
    QString message; // refused: the server's message (may be empty); failure: "Erreur réseau: …"
    Json reply = Json::object();

    bool accepted() const { return etat == Etat::accepte; }
};

// The stock movements endpoint's inventory action: the server sets each counted product's stock
// and answers with the adjustments it made.
class InventaireService {
public:
    // `comptages` as the form field sends it: [{"product_id":42,"quantite":7.5}], reals with
    // their fractional part.
    static QString comptagesJson(const std::vector<Comptage>& comptages);
    // Never throws; the status is not looked at, the body is read as JSON whatever it is.
    static QCoro::Task<InventaireReponse> envoyer(QString token, std::vector<Comptage> comptages);
    // The same request, its reply read as every server-first action's.
    static QCoro::Task<EndpointActionReply> soumettre(QString token, std::vector<Comptage> comptages);
};

} // namespace kesoru
