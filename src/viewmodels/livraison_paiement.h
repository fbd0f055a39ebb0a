#pragma once

#include "models/delivery.h"
#include "viewmodels/commandes_viewmodel.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <optional>

namespace kesoru::livraisons {

using commandes::Notice;

// The dollar amount that covers `francs` at `taux`: rounded up to the cent.
double usdCovering(double francs, double taux);

// The payment confirmation sheet's figures, all in francs unless said otherwise.
struct ConfirmCalculator {
    ConfirmCalculator(double totalBrut, double taux);

    double totalBrut = 0;
    double taux = 2800;
    QString remiseText = QStringLiteral("0");
    QString remiseType = QStringLiteral("percentage"); // or "fixed"
    QString status = QStringLiteral("paid");           // "paid", "partial", "credit"
    QString method = QStringLiteral("cash");
    QString currency = QStringLiteral("CDF");
    QString amountText; // in the payment currency

    double remiseValue() const; // as typed, "," read as "."; 0 when not a number
    double remiseMontant() const;
    double total() const; // to pay
    double montantSaisi() const;
    double paid() const; // francs; 0 on credit
    double reste() const; // positive: still owed; negative: change
    // The total to pay in the payment currency as the amount field takes it.
    QString totalInCurrency() const;
    // Fills the amount field with the total to pay (status "paid" chosen, discount or currency
    // changed).
    void refill() { amountText = totalInCurrency(); }

    QString totalBrutLine() const;   // "Total brut : 10000 FC"
    QString totalLine() const;       // "Total à payer : 9000 FC (3.21 USD)"
    QString amountLabel() const;     // "Montant payé (USD)"
    bool balanceOwed() const { return reste() > 0; }
    QString balanceLabel() const;    // "Reste dû" or "Monnaie à rendre"
    QString balanceValue() const;    // "16 FC"

    // The refusal of the confirmation as it stands; none when it may be sent.
    std::optional<QString> refusal() const;
};

// The debt settlement sheet's figures.
struct SettleCalculator {
    SettleCalculator(double montantDu, double taux);

    double montantDu = 0;
    double taux = 2800;
    QString method = QStringLiteral("cash");
    QString currency = QStringLiteral("CDF");
    QString amountText;

    double montantSaisi() const;
    double amount() const; // francs
    void setCurrency(const QString& code); // and refills the amount with the debt in it
    QString amountLabel() const;           // "Montant réglé maintenant (FC)"
    QString duText() const;                // "9000 FC"
    QString afterLine() const;
    std::optional<QString> refusal() const;
};

inline const QString kNotSyncedYet = QStringLiteral("Cette livraison n'a pas encore pu être synchronisée. Réessayez dans un instant.");
inline const QString kOfflineConfirm =
    QStringLiteral("Hors ligne : paiement confirmé localement, envoyé automatiquement au retour de connexion");
inline const QString kOfflineSettle =
    QStringLiteral("Hors ligne : règlement enregistré localement, envoyé automatiquement au retour de connexion");

struct PaymentOutcome {
    bool done = false;               // the sheet closes and the document prints
    std::optional<Notice> notice;    // shown whatever `done`
    double reste = 0;                // settlement: the debt left, for the receipt
};

// The confirmation through `op`: the server first, the local pending change offline or without a
// session. A lost reply is settled by the deliveries read back (confirmed now means it was), never
// by a local change that would be sent again.
QCoro::Task<PaymentOutcome> confirmPayment(ServerOperation& op, Delivery delivery, ConfirmCalculator calc);
// The settlement through `op`, as the confirmation: a lost reply is settled by the delivery's
// paid amount read back, risen by this payment since it went.
QCoro::Task<PaymentOutcome> settleDebt(ServerOperation& op, Delivery delivery, SettleCalculator calc);
// After the user confirmed: the stock comes back, the delivery is marked for deletion (or
// removed when the server never had it), in one transaction. None when nothing was found.
std::optional<Notice> deleteDelivery(const Delivery& delivery);

} // namespace kesoru::livraisons
