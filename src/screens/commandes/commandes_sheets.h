#pragma once

#include "core/json.h"
#include "services/sync_engine.h"
#include "viewmodels/commandes_viewmodel.h"
#include "viewmodels/livraisons_viewmodel.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace kesoru {

class KesoruScreen;

// What the orders and deliveries screens share: their messages and their sheets.

void notify(QWidget* screen, const commandes::Notice& notice);

// New order (none) or edit: the client, the settlement, the products, the cart. Hands (order
// id, created) to `onSaved` after the save, once the form closed.
void openCommandeForm(KesoruScreen* screen, std::optional<commandes::CommandeRow> order,
                      std::function<void(int64_t, bool)> onSaved);
// New delivery or edit, its products valued at `taux`.
void openLivraisonForm(KesoruScreen* screen, std::optional<livraisons::LivraisonRow> delivery, double taux,
                       std::function<void(int64_t, bool)> onSaved);
// "Encaisser le reste" of an order.
void openCommandeSettlement(KesoruScreen* screen, const commandes::CommandeRow& order, std::function<void()> onSettled);
// "Confirmer le paiement" of a delivery through `op`: hands its id once confirmed.
void openDeliveryPayment(KesoruScreen* screen, ServerOperation* op, const livraisons::LivraisonRow& delivery, double taux,
                         std::function<void(int64_t)> onConfirmed);
// "Régler la dette" of a delivery through `op`: hands (id, amount, method, what remains due).
void openDeliverySettlement(KesoruScreen* screen, ServerOperation* op, const livraisons::LivraisonRow& delivery, double taux,
                            std::function<void(int64_t, double, QString, double)> onSettled);

} // namespace kesoru
