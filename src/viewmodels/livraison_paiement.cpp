/*
 * Computes and carries out the confirmation of a delivery's payment, the settlement of its
 * remaining debt, and its deletion. The two calculators turn typed text into francs and refusals;
 * confirmPayment and settleDebt then pass a send step and a verify step to the ServerOperation.
 * The send step first synchronises earlier local changes, and the verify step reads the delivery
 * back from the server. When the operation ends as offline or not sent, the payment is written on
 * the local row as a pending action instead. Deletion works on the local database only.
 */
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

// Empty or unreadable text counts as 0, so the refusal checks handle it like a typed zero.
double typed(const QString& text) { return money::lireMontant(text).value_or(0); }

QString pendingOf(const std::optional<Delivery>& row) { return row && row->pendingAction ? *row->pendingAction : QString(); }

const QString kSessionInvalide = QStringLiteral("Session invalide, reconnectez-vous.");

// The local id and the company, which are needed together to look the row up again.
struct Target {
    int64_t id = 0;
    int64_t company = 0;
};

std::optional<Target> targetOf(const Delivery& delivery) {
    const std::optional<int64_t> company = AuthService::instance().getCompanyId();
    const std::optional<int64_t> id = delivery.id;
    if (!company || !id) return std::nullopt;
    return Target{*id, *company};
}

// The result is dropped on purpose: callers that depend on it read the row again to see what is
// still pending.
QCoro::Task<void> syncDeliveries() {
    QCoro::Task<SyncResult> syncing = SyncService::syncDeliveriesOnly();
    (void)co_await syncing;
}

} // namespace

double usdCovering(double francs, double taux) {
    if (taux <= 0) taux = kTauxDefaut;
    // Rounded up to the cent so that the dollars cover the francs: at 2800, 9000 FC is 3.2142…
    // USD, giving 3.22, worth 9016 FC. Rounding to 6 decimals first keeps a result such as
    // 322.0000000001 from becoming 323 cents.
    return std::ceil(r6(francs / taux * 100)) / 100;
}

// ---- confirmation -------------------------------------------------------------------------

ConfirmCalculator::ConfirmCalculator(double totalBrut_, double taux_)
    : totalBrut(totalBrut_), taux(taux_ > 0 ? taux_ : kTauxDefaut) {
    amountText = money::fixe(total(), 0);
}

double ConfirmCalculator::remiseValue() const { return typed(remiseText); }

// The discount stays between 0 and the gross total. On 20000 FC, "fixed" 25000 gives 20000, and 10
// under another type is a percentage, giving 2000. The inner max keeps the upper bound from
// falling below the lower one, which std::clamp does not allow.
double ConfirmCalculator::remiseMontant() const {
    const double v = remiseValue();
    if (remiseType == QLatin1String("fixed")) return std::clamp(v, 0.0, std::max(0.0, totalBrut));
    return totalBrut * std::clamp(v, 0.0, 100.0) / 100;
}

double ConfirmCalculator::total() const { return totalBrut - remiseMontant(); }

double ConfirmCalculator::montantSaisi() const { return typed(amountText); }

// In francs whatever the currency: 5 USD at 2800 is 14000. On credit, whatever the amount field
// holds is ignored.
double ConfirmCalculator::paid() const {
    if (status == QLatin1String("credit")) return 0;
    return currency == QLatin1String("USD") ? montantSaisi() * taux : montantSaisi();
}

// Positive when money is still owed, negative when change is due; balanceValue shows it without
// the sign.
double ConfirmCalculator::reste() const { return r6(total() - paid()); }

QString ConfirmCalculator::totalInCurrency() const {
    // Uses the covering amount, while totalLine formats the plain quotient, so the two dollar
    // figures may differ by a cent.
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

// "paid" accepts more than the total, the excess being change, while "partial" must lie strictly
// between 0 and the total. For 9000 FC, 8999 is refused as "paid" and 9000 is refused as
// "partial". Other statuses, such as "credit", are not checked.
std::optional<QString> ConfirmCalculator::refusal() const {
    const double p = r6(paid()), t = r6(total());
    if (status == QLatin1String("paid") && p < t) return QStringLiteral("Montant insuffisant");
    if (status == QLatin1String("partial") && (p <= 0 || p >= t))
        return QStringLiteral("Montant partiel invalide (entre 0 et le total)");
    return std::nullopt;
}

namespace {

// What a payment sent through the server ended as, for the sheet: a lost reply's verdict keeps
// the sheet open unless the server holds the payment; none: it is written as a pending change
// (offline, or no session to send it with).
std::optional<PaymentOutcome> serverOutcome(const OperationResult& r) {
    PaymentOutcome out;
    using Kind = OperationResult::Kind;
    switch (r.kind) {
    case Kind::Offline:
    case Kind::NotSent: return std::nullopt;
    // Returned as an outcome rather than none, so that the caller stops here and writes nothing
    // locally.
    case Kind::Ignored: return out;
    case Kind::Accepted: out.done = true; return out;
    case Kind::Refused: out.notice = Notice{r.message.isEmpty() ? QStringLiteral("Erreur") : r.message, StatusTone::Danger}; return out;
    case Kind::Recorded:
        out.done = true;
        out.notice = Notice{r.message, StatusTone::Success};
        return out;
    case Kind::NotRecorded:
    case Kind::Unverified: out.notice = Notice{r.message, StatusTone::Warning}; return out;
    }
    return out;
}

// Lets a send step stop before contacting the payment endpoint; the message reaches the sheet as
// an error, and no pending change is written.
OperationAttempt refusedWith(const QString& message) {
    OperationAttempt a;
    a.outcome = OperationAttempt::Outcome::Refused;
    a.message = message;
    return a;
}

// The delivery as the server now holds it, read by its id (however old it is); none when it could
// not be read. Read straight from the server: a synchronisation that cannot fetch still ends
// well, and would pass the mirror's old copy for the server's.
QCoro::Task<std::optional<Delivery>> relireLivraison(QString syncId) {
    http::QueryItems query;
    query.append({QStringLiteral("get_delivery"), syncId});
    QCoro::Task<std::optional<Json>> reading = readBackRecord(QStringLiteral("livraisons.php"), std::move(query));
    const std::optional<Json> record = co_await reading;
    if (!record) co_return std::nullopt;
    // recordsOf takes a list, so the single record is wrapped in one. The id is compared so that
    // another delivery cannot serve as the verdict.
    for (const Delivery& d : recordsOf<Delivery>(Json::array({*record})))
        if (d.syncId == syncId) co_return d;
    co_return std::nullopt;
}

// The delivery read back as the verdict: recorded when `taken` says the server holds the payment.
QCoro::Task<std::optional<ReadBack>> retrouverPaiement(QString syncId, std::function<bool(const Delivery&)> taken) {
    QCoro::Task<std::optional<Delivery>> reading = relireLivraison(std::move(syncId));
    const std::optional<Delivery> d = co_await reading;
    // None means that nothing could be learnt, which differs from a delivery that was read and
    // does not show the payment.
    if (!d) co_return std::nullopt;
    ReadBack found;
    found.recorded = taken(*d);
    found.record = Json{{"id", d->id.value_or(0)}, {"statut", d->statut.toStdString()}, {"montant_paye", d->montantPaye},
                        {"montant_du", d->montantDu}};
    co_return found;
}

// The parameters are taken by value because the coroutine goes on using them after its first
// suspension, when the caller's own copies may be gone.
QCoro::Task<OperationAttempt> envoyerConfirmation(Target target, std::shared_ptr<QString> sent, ConfirmCalculator calc,
                                                  ReadBackSession session) {
    QString syncId = *sent;
    std::optional<Delivery> row = OrdersStore().getDeliveryById(target.id, target.company);
    // The server needs the delivery, and any earlier change of it, before the confirmation.
    if (syncId.isEmpty() || !pendingOf(row).isEmpty()) {
        co_await syncDeliveries();
        // Read again because the synchronisation may have given the delivery its server id and
        // cleared its pending action.
        row = OrdersStore().getDeliveryById(target.id, target.company);
        if (row && row->syncId) syncId = *row->syncId;
    }
    *sent = syncId; // the read-back looks for it under the id it went with
    const QString pending = pendingOf(row);
    // A confirmation written over an unsent creation or edit would replace it and lose it.
    if (syncId.isEmpty() || pending == QLatin1String("create") || pending == QLatin1String("update"))
        co_return refusedWith(kNotSyncedYet);
    // Ends as not sent, which confirmPayment turns into a local pending confirmation.
    if (!session.usableToken()) co_return OperationAttempt::notSent();
    // The amount goes as typed, with its currency beside it; it is not converted to francs as in
    // paid().
    const double amount = calc.status == QLatin1String("credit") ? 0 : calc.montantSaisi();
    QCoro::Task<ServiceResult> sending = LivraisonsService::confirmPayment(
        std::move(session), syncId, calc.method, amount, calc.currency, calc.status, calc.remiseType, calc.remiseValue());
    co_return OperationAttempt::of(co_await sending);
}

} // namespace

QCoro::Task<PaymentOutcome> confirmPayment(ServerOperation& op, Delivery delivery, ConfirmCalculator calc) {
    PaymentOutcome out;
    const std::optional<Target> target = targetOf(delivery);
    if (!target) {
        out.notice = Notice{kSessionInvalide, StatusTone::Danger};
        co_return out;
    }
    const QString syncId = delivery.syncId.value_or(QString());
    // Shared between the two steps: the send step may learn the id during its synchronisation, and
    // the verify step must search under that one.
    auto sent = std::make_shared<QString>(syncId);
    ServerOperation::Send send = [target = *target, sent, calc](ReadBackSession session) {
        return envoyerConfirmation(target, sent, calc, std::move(session));
    };
    // Only an unconfirmed delivery is offered the confirmation: confirmed on the server now, it
    // was this one.
    ServerOperation::Verify verify = [sent] {
        return retrouverPaiement(*sent, [](const Delivery& d) { return d.isConfirmed(); });
    };
    QCoro::Task<OperationResult> running =
        op.run(kOfflineConfirm, std::move(send), std::move(verify), QStringLiteral("confirmation:") + syncId);
    const OperationResult r = co_await running;
    // Handled before serverOutcome, which returns none for this case and would let the local write
    // below go ahead.
    if (r.kind == OperationResult::Kind::Offline) {
        // Offline, an earlier change must still go first: nothing is written over it.
        const QString pending = pendingOf(OrdersStore().getDeliveryById(target->id, target->company));
        if (syncId.isEmpty() || pending == QLatin1String("create") || pending == QLatin1String("update")) {
            out.notice = Notice{kNotSyncedYet, StatusTone::Danger};
            co_return out;
        }
    }
    if (std::optional<PaymentOutcome> served = serverOutcome(r)) {
        if (r.done()) co_await syncDeliveries();
        co_return *served;
    }

    // From here on the payment did not go to the server. The row is read afresh, because the
    // delivery passed in may have aged during the wait.
    std::optional<Delivery> row = OrdersStore().getDeliveryById(target->id, target->company);
    if (!row) co_return out;
    Delivery& d = *row;
    const double total = r6(calc.total());
    const double paid = r6(calc.paid());
    // For a total of 10000: "credit" owes 10000; "partial" with 4000 owes 6000 and records 4000 as
    // paid; "paid" with 12000 owes 0, records 10000 as paid and 2000 as change.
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
    // The row shows the confirmed state at once, while this action and the pendingConfirm fields
    // keep what is still to be sent. The pending amount is the full sum handed over in francs,
    // change included.
    d.pendingAction = QStringLiteral("confirm_payment");
    d.pendingConfirmPaymentMethod = calc.method;
    d.pendingConfirmAmountPaid = paid;
    d.pendingConfirmPaymentStatus = calc.status;
    d.pendingConfirmRemiseType = calc.remiseType;
    d.pendingConfirmRemiseValue = calc.remiseValue();
    d.isSynced = 0;
    OrdersStore().updateDelivery(d);
    out.done = true;
    out.notice = Notice{kOfflineConfirm, StatusTone::Warning};
    co_return out;
}

// ---- settlement ---------------------------------------------------------------------------

SettleCalculator::SettleCalculator(double montantDu_, double taux_)
    : montantDu(montantDu_), taux(taux_ > 0 ? taux_ : kTauxDefaut) {
    amountText = money::fixe(montantDu, 0);
}

double SettleCalculator::montantSaisi() const { return typed(amountText); }

// In francs, rounded like the other sides of the comparisons below.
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
    // A cent of tolerance, matching settleDebt: on a debt of 9000, a payment of 8999.99 clears it,
    // while 4000 leaves 5000.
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

namespace {

// A settlement and the delivery's paid amount in the mirror as it went.
struct Reglement {
    Target target;
    QString syncId;
    double amount = 0;
    // Stays empty until the payment is about to leave; without it the verify step has nothing to
    // compare with and gives no verdict.
    std::optional<double> payeAvant;
};

QCoro::Task<OperationAttempt> envoyerReglement(std::shared_ptr<Reglement> r, QString method, ReadBackSession session) {
    const std::optional<QString> token = session.usableToken();
    // Synchronising is tried only with a usable token and when something is waiting.
    if (token && !pendingOf(OrdersStore().getDeliveryById(r->target.id, r->target.company)).isEmpty()) {
        // A confirmation or an earlier settlement waiting locally reaches the server first.
        co_await syncDeliveries();
    }
    // Read after the synchronisation, which may have cleared the pending action and changed the
    // paid amount.
    const std::optional<Delivery> before = OrdersStore().getDeliveryById(r->target.id, r->target.company);
    // Without a session, or with a change that still cannot go, this payment joins it locally
    // rather than overtake it.
    if (!token || !pendingOf(before).isEmpty()) co_return OperationAttempt::notSent();
    // Taken just before sending, so that earlier payments the synchronisation has just delivered
    // are not mistaken for this one.
    r->payeAvant = before ? std::optional(before->montantPaye) : std::nullopt;
    QCoro::Task<ServiceResult> sending = LivraisonsService::settleDebt(std::move(session), r->syncId, method, r->amount);
    co_return OperationAttempt::of(co_await sending);
}

} // namespace

QCoro::Task<PaymentOutcome> settleDebt(ServerOperation& op, Delivery delivery, SettleCalculator calc) {
    PaymentOutcome out;
    const std::optional<Target> target = targetOf(delivery);
    if (!target) {
        out.notice = Notice{kSessionInvalide, StatusTone::Danger};
        co_return out;
    }
    const QString syncId = delivery.syncId.value_or(QString());
    if (syncId.isEmpty()) {
        out.notice = Notice{QStringLiteral("Cette livraison n'est pas encore synchronisée."), StatusTone::Danger};
        co_return out;
    }
    const double amount = calc.amount();
    // Based on the debt the calculator was given, and used below for the new debt and status of
    // the local row.
    const double reste = r6(calc.montantDu - amount);
    // Held by both steps: the send step records the earlier paid amount in it, and the verify step
    // reads it.
    auto reglement = std::make_shared<Reglement>(Reglement{*target, syncId, amount, std::nullopt});
    ServerOperation::Send send = [reglement, method = calc.method](ReadBackSession session) {
        return envoyerReglement(reglement, method, std::move(session));
    };
    // Recorded when the server's copy shows this payment on top of what was paid when it went.
    ServerOperation::Verify verify = [reglement]() -> QCoro::Task<std::optional<ReadBack>> {
        // The inner lambda captures nothing, so its coroutine can outlive the temporary it was
        // called on.
        if (!reglement->payeAvant) return []() -> QCoro::Task<std::optional<ReadBack>> { co_return std::nullopt; }();
        // With 4000 paid before and 5000 sent, the server must show at least 8999.99; a copy still
        // at 4000 means that the payment is not there.
        const double attendu = r6(*reglement->payeAvant + reglement->amount - 0.01);
        return retrouverPaiement(reglement->syncId, [attendu](const Delivery& d) { return r6(d.montantPaye) >= attendu; });
    };
    QCoro::Task<OperationResult> running =
        op.run(kOfflineSettle, std::move(send), std::move(verify), QStringLiteral("reglement:") + syncId);
    const OperationResult r = co_await running;
    if (std::optional<PaymentOutcome> served = serverOutcome(r)) {
        if (r.done()) {
            // The remaining debt shown comes from the operation's data, not from the local
            // calculation.
            served->reste = asNum(valueAt(r.data, "montant_du"));
            co_await syncDeliveries();
        }
        co_return *served;
    }

    std::optional<Delivery> row = OrdersStore().getDeliveryById(target->id, target->company);
    if (!row) co_return out;
    Delivery& d = *row;
    const QString pending = pendingOf(row);
    // The row holds a single pending action. A settlement can join a waiting settlement or
    // confirmation, but over another action it would replace that one, so it is refused.
    if (!pending.isEmpty() && pending != QLatin1String("settle_debt") && pending != QLatin1String("confirm_payment")) {
        out.notice = Notice{kNotSyncedYet, StatusTone::Danger};
        co_return out;
    }
    d.montantPaye = r6(d.montantPaye + amount);
    d.montantDu = std::max(0.0, reste);
    // A remainder of one cent or less counts as settled, as in afterLine.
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
    out.notice = Notice{kOfflineSettle, StatusTone::Warning};
    co_return out;
}

// ---- deletion -----------------------------------------------------------------------------

std::optional<Notice> deleteDelivery(const Delivery& delivery) {
    // Without a session, a local id or a stored row, nothing is changed and no notice is returned.
    const std::optional<Target> target = targetOf(delivery);
    if (!target) return std::nullopt;
    const OrdersStore store;
    std::optional<Delivery> row = store.getDeliveryById(target->id, target->company);
    if (!row) return std::nullopt;
    DatabaseService::instance().runInTransaction([&] {
        const CatalogueStore catalogue;
        // Read before the row is removed or marked; service lines and lines without a product took
        // nothing out of stock, so they return nothing.
        for (const DeliveryItem& item : store.getDeliveryItems(target->id))
            if (item.itemType != QLatin1String("service") && item.productId) catalogue.increaseStock(*item.productId, item.quantity);
        Delivery& d = *row;
        // A delivery known to the server stays as a row marked for deletion, so that the deletion
        // can still be sent. One without a sync id exists only here and is removed at once.
        if (d.syncId && !d.syncId->isEmpty()) {
            d.pendingAction = QStringLiteral("delete");
            d.isSynced = 0;
            store.updateDelivery(d);
        } else {
            store.deleteDeliveryLocal(target->id);
        }
    });
    return Notice{QStringLiteral("Livraison supprimée, stock restitué"), StatusTone::Success};
}

} // namespace kesoru::livraisons
