#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/endpoint_action.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace kesoru {

// The cash desk's actions on "mobile_caisse_restaurant.php". The server performs every change to
// the waiters' orders and the tables; the desk sees the result at its next refresh.
class RestaurantService {
public:
    // The desk's and the kitchen's actions, keys in this order: {"action":"send_kitchen","commande_id"};
    // {"action":"pay_order","commande_id","payment_method","devise_paiement","montant_recu" (in that
    // currency),"succursale_id" (left out without a branch)}; {"action":"free_table","table_id"}
    // after a direct sale; {"action":"mark_ready" or "mark_served","commande_id"}.
    static Json sendKitchenBody(int64_t commandeId);
    static Json payOrderBody(int64_t commandeId, QString paymentMethod, QString devise, double montantRecu,
                             std::optional<int64_t> succursaleId);
    static Json freeTableBody(int64_t tableServerId);
    static Json kitchenStepBody(QString action, int64_t commandeId); // "mark_ready" or "mark_served"
    // One of those bodies posted with `token`, the exchange as the server answered it (for the
    // operations whose lost reply is checked with the server); the action's time limit unless given.
    static QCoro::Task<ServiceResult> caisseAction(QString token, Json body,
                                                   std::optional<std::chrono::milliseconds> timeout = std::nullopt);

    // Waiters
    // "serveurs.php" {"action":"create","prenom","nom","email","telephone","mot_de_passe"}; the
    // server answers the waiter's `code_serveur` in `data`. The password goes in this body only.
    struct NouveauServeur {
        QString prenom, nom, email, telephone;
        QString motDePasse; // as typed
    };
    static QCoro::Task<ServiceResult> createServeur(QString token, NouveauServeur serveur);
    // "serveurs.php" {"action":"delete","serveur_id"}: the waiter and its login account.
    static QCoro::Task<ServiceResult> deleteServeur(QString token, int64_t serveurServerId);


    static std::chrono::milliseconds actionTimeout();    // 20 s
    static std::chrono::milliseconds freeTableTimeout(); // 10 s
    static void setTimeouts(std::chrono::milliseconds action, std::chrono::milliseconds freeTable);
    static void resetTimeouts();

    // Order taking and tables
    // {"action":"save_order","table_id","order_id" (an open order only),"client_name","items"}: the
    // whole order as the waiter sees it.
    static QCoro::Task<ServiceResult> saveOrderAction(QString token, Json body);
    // {"action":"create","numero","nom"} on "tables_restaurant.php".
    static QCoro::Task<ServiceResult> createTable(QString token, QString numero, QString nom);
};

inline const QString kSessionInvalide = QStringLiteral("Session invalide");
inline const QString kConnexionRequiseAction = QStringLiteral("Connexion Internet requise pour cette action");
inline const QString kConnexionRequiseCommande = QStringLiteral("Connexion Internet requise pour envoyer la commande");

} // namespace kesoru
