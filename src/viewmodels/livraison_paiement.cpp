#include "viewmodels/livraison_paiement.h"

#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/orders_store.h"
#include "services/livraisons_service.h"
#include "services/sync/sync_service.h"
#include "utils/money_format.h"
#include "viewmodels/livraisons_viewmodel.h"

#include <algorithm>
#include <cmath>

namespace kesoru::livraisons {

namespace {

// Comparisons of money are made on values rounded to 6 decimals: 3.22 × 2800 is 9016.000000000002.
double r6(double value) { return money::arrondi(value, 6); }

double typed(const QString& text) { return money::lireMontant(text).value_or(0); }

QString pendingOf(const std::optional<Delivery>& row) { return row && row->pendingAction ? *row->pendingAction : QString(); }

const QString kSessionInvalide = QStringLiteral("Session invalide, reconnectez-vous.");

struct Target {
    int64_t id = 0;
    int64_t company = 0;
};

std::optional<Target> targetOf(const Json& delivery) {
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    const std::optional<int64_t> id = commandes::asId(Json(asText(valueAt(delivery, "id")).toStdString()));
    if (!company || !id) return std::nullopt;
    return Target{*id, *company};
}

QCoro::Task<void> syncDeliveries() {
    QCoro::Task<SyncResult> syncing = SyncService::syncDeliveriesOnly();
    (void)co_await syncing;
}

QString refusalText(const EndpointActionReply& reply) { return reply.message.isEmpty() ? QStringLiteral("Erreur") : reply.message; }

} // namespace

double usdCovering(double francs, double taux) {
    if (taux <= 0) taux = kTauxDefaut;
    return std::ceil(r6(francs / taux * 100)) / 100;
}

// ---- confirmation -------------------------------------------------------------------------

ConfirmCalculator::ConfirmCalculator(double totalBrut_, double taux_)
    : totalBrut(totalBrut_), taux(taux_ > 0 ? taux_ : kTauxDefaut) {
    amountText = money::fixe(total(), 0);
}

double ConfirmCalculator::remiseValue() const { return typed(remiseText); }

double ConfirmCalculator::remiseMontant() const {
    const double v = remiseValue();
    if (remiseType == QLatin1String("fixed")) return std::clamp(v, 0.0, std::max(0.0, totalBrut));
    return totalBrut * std::clamp(v, 0.0, 100.0) / 100;
}

double ConfirmCalculator::total() const { return totalBrut - remiseMontant(); }

double ConfirmCalculator::montantSaisi() const { return typed(amountText); }

double ConfirmCalculator::paid() const {
    if (status == QLatin1String("credit")) return 0;
    return currency == QLatin1String("USD") ? montantSaisi() * taux : montantSaisi();
}

double ConfirmCalculator::reste() const { return r6(total() - paid()); }

QString ConfirmCalculator::totalInCurrency() const {
    if (currency == QLatin1String("USD")) return money::fixe(usdCovering(total(), taux), 2);
    return money::fixe(total(), 0);
}

QString ConfirmCalculator::totalBrutLine() const { return QStringLiteral("Total brut : ") + money::fixe(totalBrut, 0) + QStringLiteral(" FC"); }

QString ConfirmCalculator::totalLine() const {
    return QStringLiteral("Total à payer : ") + money::fixe(total(), 0) + QStringLiteral(" FC (") + money::fixe(total() / taux, 2) +
           QStringLiteral(" USD)");
}

QString ConfirmCalculator::amountLabel() const {
    return currency == QLatin1String("USD") ? QStringLiteral("Montant payé (USD)") : QStringLiteral("Montant payé (FC)");
}

QString ConfirmCalculator::balanceLabel() const { return balanceOwed() ? QStringLiteral("Reste dû") : QStringLiteral("Monnaie à rendre"); }

QString ConfirmCalculator::balanceValue() const { return money::fixe(std::abs(reste()), 0) + QStringLiteral(" FC"); }

std::optional<QString> ConfirmCalculator::refusal() const {
    const double p = r6(paid()), t = r6(total());
    if (status == QLatin1String("paid") && p < t) return QStringLiteral("Montant insuffisant");
    if (status == QLatin1String("partial") && (p <= 0 || p >= t))
        return QStringLiteral("Montant partiel invalide (entre 0 et le total)");
    return std::nullopt;
}

QCoro::Task<PaymentOutcome> confirmPayment(Json delivery, ConfirmCalculator calc) {
    PaymentOutcome out;
    const std::optional<Target> target = targetOf(delivery);
    if (!target) {
        out.notice = Notice{kSessionInvalide, Tone::Error};
        co_return out;
    }
    QString syncId = asText(valueAt(delivery, "sync_id"));
    std::optional<Delivery> row = OrdersStore().getDeliveryById(target->id, target->company);
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    const bool online = co_await probing;
    // The server needs the delivery, and any earlier change of it, before the confirmation.
    if (online && (syncId.isEmpty() || !pendingOf(row).isEmpty())) {
        co_await syncDeliveries();
        row = OrdersStore().getDeliveryById(target->id, target->company);
        if (row && row->syncId) syncId = *row->syncId;
    }
    const QString pending = pendingOf(row);
    // A confirmation written over an unsent creation or edit would replace it and lose it.
    if (syncId.isEmpty() || pending == QLatin1String("create") || pending == QLatin1String("update")) {
        out.notice = Notice{kNotSyncedYet, Tone::Error};
        co_return out;
    }

    const std::optional<QString> token = AuthService::instance().getToken();
    if (online && token) {
        const double amount = calc.status == QLatin1String("credit") ? 0 : calc.montantSaisi();
        QCoro::Task<EndpointActionReply> sending = LivraisonsService::confirmPayment(
            *token, syncId, calc.method, amount, calc.currency, calc.status, calc.remiseType, calc.remiseValue());
        const EndpointActionReply reply = co_await sending;
        if (reply.kind == EndpointActionReply::Kind::Accepted) {
            co_await syncDeliveries();
            out.done = true;
            co_return out;
        }
        if (reply.kind == EndpointActionReply::Kind::Refused) {
            out.notice = Notice{refusalText(reply), Tone::Error};
            co_return out;
        }
        // No readable answer: the server may have confirmed it all the same. A local payment on
        // top would be sent again with the next push.
        co_await syncDeliveries();
        row = OrdersStore().getDeliveryById(target->id, target->company);
        if (row && row->isConfirmed() && pendingOf(row).isEmpty()) {
            out.done = true;
            co_return out;
        }
    }

    row = OrdersStore().getDeliveryById(target->id, target->company);
    if (!row) co_return out;
    Delivery& d = *row;
    const double total = r6(calc.total());
    const double paid = r6(calc.paid());
    double du = calc.status == QLatin1String("credit") ? total : calc.status == QLatin1String("partial") ? total - paid : 0;
    du = std::max(0.0, r6(du));
    d.statut = QStringLiteral("confirmed");
    d.montantDu = du;
    d.montantPaye = r6(total - du);
    d.monnaie = std::max(0.0, r6(paid - total));
    d.paymentMethod = calc.method;
    d.paymentCurrency = calc.currency;
    d.remiseType = calc.remiseType;
    d.remiseValue = calc.remiseValue();
    d.remiseMontant = r6(calc.remiseMontant());
    d.paymentStatus = calc.status;
    d.pendingAction = QStringLiteral("confirm_payment");
    d.pendingConfirmPaymentMethod = calc.method;
    d.pendingConfirmAmountPaid = paid;
    d.pendingConfirmPaymentStatus = calc.status;
    d.pendingConfirmRemiseType = calc.remiseType;
    d.pendingConfirmRemiseValue = calc.remiseValue();
    d.isSynced = 0;
    OrdersStore().updateDelivery(d);
    out.done = true;
    out.notice = Notice{kOfflineConfirm, Tone::Warning};
    co_return out;
}

// ---- settlement ---------------------------------------------------------------------------

SettleCalculator::SettleCalculator(double montantDu_, double taux_)
    : montantDu(montantDu_), taux(taux_ > 0 ? taux_ : kTauxDefaut) {
    amountText = money::fixe(montantDu, 0);
}

double SettleCalculator::montantSaisi() const { return typed(amountText); }

double SettleCalculator::amount() const { return r6(currency == QLatin1String("USD") ? montantSaisi() * taux : montantSaisi()); }

void SettleCalculator::setCurrency(const QString& code) {
    currency = code;
    amountText = code == QLatin1String("USD") ? money::fixe(usdCovering(montantDu, taux), 2) : money::fixe(montantDu, 0);
}

QString SettleCalculator::amountLabel() const {
    return currency == QLatin1String("USD") ? QStringLiteral("Montant réglé maintenant (USD)")
                                            : QStringLiteral("Montant réglé maintenant (FC)");
}

QString SettleCalculator::duText() const { return money::fixe(montantDu, 0) + QStringLiteral(" FC"); }

QString SettleCalculator::afterLine() const {
    const double a = amount();
    if (a >= r6(montantDu - 0.01)) return QStringLiteral("Dette entièrement soldée après ce règlement.");
    return QStringLiteral("Reste dû après ce règlement : ") + money::fixe(std::clamp(montantDu - a, 0.0, montantDu), 0) +
           QStringLiteral(" FC");
}

std::optional<QString> SettleCalculator::refusal() const {
    const double a = amount();
    if (a <= 0 || a > r6(montantDu + 0.01))
        return QStringLiteral("Montant invalide (entre 0 et ") + money::fixe(montantDu, 0) + QStringLiteral(" FC)");
    return std::nullopt;
}

QCoro::Task<PaymentOutcome> settleDebt(Json delivery, SettleCalculator calc) {
    PaymentOutcome out;
    const std::optional<Target> target = targetOf(delivery);
    if (!target) {
        out.notice = Notice{kSessionInvalide, Tone::Error};
        co_return out;
    }
    const QString syncId = asText(valueAt(delivery, "sync_id"));
    if (syncId.isEmpty()) {
        out.notice = Notice{QStringLiteral("Cette livraison n'est pas encore synchronisée."), Tone::Error};
        co_return out;
    }
    const double amount = calc.amount();
    double reste = r6(calc.montantDu - amount);
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    const bool online = co_await probing;
    const std::optional<QString> token = AuthService::instance().getToken();
    bool serverFirst = online && token;
    if (serverFirst && !pendingOf(OrdersStore().getDeliveryById(target->id, target->company)).isEmpty()) {
        // A confirmation or an earlier settlement waiting locally reaches the server first; when
        // it still cannot, this payment joins it locally rather than overtake it.
        co_await syncDeliveries();
        serverFirst = pendingOf(OrdersStore().getDeliveryById(target->id, target->company)).isEmpty();
    }
    if (serverFirst) {
        const std::optional<Delivery> before = OrdersStore().getDeliveryById(target->id, target->company);
        QCoro::Task<EndpointActionReply> sending = LivraisonsService::settleDebt(*token, syncId, calc.method, amount);
        const EndpointActionReply reply = co_await sending;
        if (reply.kind == EndpointActionReply::Kind::Accepted) {
            out.reste = asNum(valueAt(reply.data, "montant_du"));
            co_await syncDeliveries();
            out.done = true;
            co_return out;
        }
        if (reply.kind == EndpointActionReply::Kind::Refused) {
            out.notice = Notice{refusalText(reply), Tone::Error};
            co_return out;
        }
        // No readable answer: when the server's copy now shows the payment, it went through.
        co_await syncDeliveries();
        const std::optional<Delivery> after = OrdersStore().getDeliveryById(target->id, target->company);
        if (before && after && pendingOf(after).isEmpty() && r6(after->montantPaye) >= r6(before->montantPaye + amount - 0.01)) {
            out.reste = after->montantDu;
            out.done = true;
            co_return out;
        }
    }

    std::optional<Delivery> row = OrdersStore().getDeliveryById(target->id, target->company);
    if (!row) co_return out;
    Delivery& d = *row;
    const QString pending = pendingOf(row);
    if (!pending.isEmpty() && pending != QLatin1String("settle_debt") && pending != QLatin1String("confirm_payment")) {
        out.notice = Notice{kNotSyncedYet, Tone::Error};
        co_return out;
    }
    d.montantPaye = r6(d.montantPaye + amount);
    d.montantDu = std::max(0.0, reste);
    d.paymentStatus = reste > 0.01 ? QStringLiteral("partial") : QStringLiteral("paid");
    d.paymentMethod = calc.method;
    d.isSynced = 0;
    if (pending == QLatin1String("confirm_payment")) {
        // The confirmation is still to be sent: it carries this payment too.
        d.pendingConfirmAmountPaid = r6(d.pendingConfirmAmountPaid.value_or(0) + amount);
        d.pendingConfirmPaymentStatus = d.paymentStatus;
    } else {
        // Settlements waiting together are sent as one.
        d.pendingSettleAmount = r6((pending == QLatin1String("settle_debt") ? d.pendingSettleAmount.value_or(0) : 0) + amount);
        d.pendingSettleMethod = calc.method;
        d.pendingAction = QStringLiteral("settle_debt");
    }
    OrdersStore().updateDelivery(d);
    out.reste = d.montantDu;
    out.done = true;
    out.notice = Notice{kOfflineSettle, Tone::Warning};
    co_return out;
}

// ---- deletion -----------------------------------------------------------------------------

std::optional<Notice> deleteDelivery(const Json& delivery) {
    const std::optional<Target> target = targetOf(delivery);
    if (!target) return std::nullopt;
    const OrdersStore store;
    std::optional<Delivery> row = store.getDeliveryById(target->id, target->company);
    if (!row) return std::nullopt;
    DatabaseService::instance().runInTransaction([&] {
        const CatalogueStore catalogue;
        for (const DeliveryItem& item : store.getDeliveryItems(target->id))
            if (item.itemType != QLatin1String("service") && item.productId) catalogue.increaseStock(*item.productId, item.quantity);
        Delivery& d = *row;
        if (d.syncId && !d.syncId->isEmpty()) {
            d.pendingAction = QStringLiteral("delete");
            d.isSynced = 0;
            store.updateDelivery(d);
        } else {
            store.deleteDeliveryLocal(target->id);
        }
    });
    return Notice{QStringLiteral("Livraison supprimée, stock restitué"), Tone::Success};
}

} // namespace kesoru::livraisons
