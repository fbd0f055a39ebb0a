/*
 * Builds the JSON bodies of the restaurant actions and posts them to three endpoints: the till,
 * the waiters and the tables. The body builders send nothing; their result is meant to be passed
 * to caisseAction with the caller's token. The sending methods are plain functions that return the
 * task of postEndpointAction, so the timeout is read when they are called. Two adjustable timeouts
 * are shared by the whole process.
 */
#include "services/restaurant_service.h"

#include "services/auth_service.h"
#include "services/endpoint_action.h"

#include <atomic>

namespace kesoru {

namespace {
constexpr std::chrono::milliseconds kActionTimeout{20000};
constexpr std::chrono::milliseconds kFreeTableTimeout{10000};
// Bare counts, so that each can be atomic. The two are stored one after the other, not as a pair.
std::atomic<std::chrono::milliseconds::rep> gActionMs{kActionTimeout.count()};
std::atomic<std::chrono::milliseconds::rep> gFreeTableMs{kFreeTableTimeout.count()};
const QString kEndpoint = QStringLiteral("mobile_caisse_restaurant.php");
} // namespace

std::chrono::milliseconds RestaurantService::actionTimeout() { return std::chrono::milliseconds(gActionMs.load()); }
std::chrono::milliseconds RestaurantService::freeTableTimeout() {
    return std::chrono::milliseconds(gFreeTableMs.load());
}
void RestaurantService::setTimeouts(std::chrono::milliseconds action, std::chrono::milliseconds freeTable) {
    gActionMs = action.count();
    gFreeTableMs = freeTable.count();
}
void RestaurantService::resetTimeouts() { setTimeouts(kActionTimeout, kFreeTableTimeout); }


Json RestaurantService::sendKitchenBody(int64_t commandeId) {
    Json body = Json::object();
    body["action"] = "send_kitchen";
    body["commande_id"] = commandeId;
    return body;
}

Json RestaurantService::payOrderBody(int64_t commandeId, QString paymentMethod, QString devise, double montantRecu,
                                     std::optional<int64_t> succursaleId) {
    Json body = Json::object();
    body["action"] = "pay_order";
    body["commande_id"] = commandeId;
    body["payment_method"] = paymentMethod.toStdString();
    body["devise_paiement"] = devise.toStdString();
    body["montant_recu"] = montantRecu;
    // Without a branch the key is left out of the body and not sent as null.
    if (succursaleId) body["succursale_id"] = *succursaleId;
    return body;
}

Json RestaurantService::freeTableBody(int64_t tableServerId) {
    Json body = Json::object();
    body["action"] = "free_table";
    body["table_id"] = tableServerId;
    return body;
}

// The caller names the step: the action is copied into the body without being checked against a
// list.
Json RestaurantService::kitchenStepBody(QString action, int64_t commandeId) {
    Json body = Json::object();
    body["action"] = action.toStdString();
    body["commande_id"] = commandeId;
    return body;
}

QCoro::Task<ServiceResult> RestaurantService::caisseAction(QString token, Json body,
                                                           std::optional<std::chrono::milliseconds> timeout) {
    // Without a timeout the general limit applies, 20 s by default. The shorter free-table limit
    // is not chosen from the body's action: a caller that wants it passes freeTableTimeout()
    // itself.
    return postEndpointAction(kEndpoint, std::move(token), std::move(body), timeout.value_or(actionTimeout()));
}

QCoro::Task<ServiceResult> RestaurantService::createServeur(QString token, NouveauServeur serveur) {
    Json body = Json::object();
    body["action"] = "create";
    body["prenom"] = serveur.prenom.toStdString();
    body["nom"] = serveur.nom.toStdString();
    body["email"] = serveur.email.toStdString();
    body["telephone"] = serveur.telephone.toStdString();
    body["mot_de_passe"] = serveur.motDePasse.toStdString();
    // Neither the body nor the reply is logged: the body holds the waiter's password.
    return postEndpointAction(QStringLiteral("serveurs.php"), std::move(token), std::move(body), actionTimeout());
}

QCoro::Task<ServiceResult> RestaurantService::deleteServeur(QString token, int64_t serveurServerId) {
    Json body = Json::object();
    body["action"] = "delete";
    body["serveur_id"] = serveurServerId;
    return postEndpointAction(QStringLiteral("serveurs.php"), std::move(token), std::move(body), actionTimeout());
}

// Order taking and tables

QCoro::Task<ServiceResult> RestaurantService::saveOrderAction(QString token, Json body) {
    // Takes no timeout of its own, unlike caisseAction, and adds nothing to the body, so the
    // caller must already have put the action in it.
    return postEndpointAction(kEndpoint, std::move(token), std::move(body), actionTimeout());
}

QCoro::Task<ServiceResult> RestaurantService::createTable(QString token, QString numero, QString nom) {
    Json body = Json::object();
    body["action"] = "create";
    // Surrounding blanks are removed, so " 12 " is sent as "12". A number or name made of blanks
    // alone becomes empty and is still sent.
    body["numero"] = numero.trimmed().toStdString();
    body["nom"] = nom.trimmed().toStdString();
    return postEndpointAction(QStringLiteral("tables_restaurant.php"), std::move(token), std::move(body), actionTimeout());
}

} // namespace kesoru
