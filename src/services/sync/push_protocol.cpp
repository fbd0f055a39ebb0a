#include "services/sync/push_protocol.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"
#include "services/sync/sync_service.h"

#include <QRegularExpression>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <variant>

namespace kesoru::sync {

namespace {

using RowKey = std::pair<std::string, int64_t>;

struct RunState {
    int depth = 0;
    std::set<RowKey> attempted;           // rows sent (or held back) in this run
    std::set<std::string> reconciled;     // tables whose fetch looked for uncertain creates
    std::set<RowKey> refusedNow;          // refused in this run
};

RunState& state() {
    static RunState s;
    return s;
}

SyncKeys keys() { return SyncKeys(SyncService::_db()); }

// The create carries its key: a server that knows it answers with the record it stored first.
void addKey(Call& call, const QString& key) {
    if (Json* json = std::get_if<Json>(&call.body); json && json->is_object()) (*json)["client_uuid"] = toStd(key);
    else if (auto* form = std::get_if<http::FormFields>(&call.body)) form->append({QStringLiteral("client_uuid"), key});
    else if (auto* raw = std::get_if<http::RawBody>(&call.body); raw && raw->contentType.startsWith("application/json")) {
        // A request stored as text keeps its bytes: the key joins the object at its end.
        const qsizetype end = raw->bytes.lastIndexOf('}');
        if (end < 0) return;
        const bool empty = raw->bytes.left(end).trimmed().endsWith('{');
        raw->bytes.insert(end, (empty ? "" : ",") + QByteArray("\"client_uuid\":\"") + key.toLatin1() + '"');
    }
}

// A payment whose last send had no answer: the server's record says whether it was applied.
// Accepted: applied, and what was sent is cleared. Unknown: the record cannot be read, nothing goes.
// None: it goes again.
QCoro::Task<std::optional<Outcome>> checkPayment(const ErasedPush& decl, const PushItem& item) {
    const SyncKeys bookkeeping = keys();
    if (!item.payment) {
        // Another action took the row's place: what was kept of a payment is no one's any more.
        if (decl.paymentActions && bookkeeping.paymentOf(decl.table, item.id)) bookkeeping.settlePayment(decl.table, item.id);
        co_return std::nullopt;
    }
    const std::optional<SyncKeys::Payment> last = bookkeeping.paymentOf(decl.table, item.id);
    if (!last || !last->unknown) co_return std::nullopt;
    std::optional<PaymentRecord> record;
    try {
        auto reading = item.paymentRecord();
        record = co_await reading;
    } catch (const std::exception&) {
    }
    if (!record) {
        log(QStringLiteral("  ⏳ %1 en attente (paiement envoyé sans réponse, serveur non consulté)").arg(item.name));
        co_return Outcome::unknown;
    }
    if (!paymentTaken({last->amount, last->paidOnceApplied}, *record)) co_return std::nullopt;
    item.paymentApplied(last->amount);
    bookkeeping.settlePayment(decl.table, item.id);
    log(QStringLiteral("  🔗 %1: paiement déjà enregistré sur le serveur").arg(item.name));
    co_return Outcome::accepted;
}

// The record an accepted create made is ours for good: by the server id the row now holds, or,
// for a queue row that left, by its key at the next fetch.
void claimAccepted(const ErasedPush& decl, int64_t rowId, const QString& uuid, const QString& queueKey,
                   const QString& firstAttempt) {
    if (keepsServerIds(decl.table)) {
        const auto rows = sqlite::query(SyncService::_db().database(),
                                        "SELECT sync_id FROM " + std::string(decl.table) + " WHERE id = ?", {rowId});
        if (!rows.empty() && !rows.front()["sync_id"].is_null())
            claims::claim(decl.table, fields::textFormOf(rows.front()["sync_id"]), QString(), uuid);
    } else if (!queueKey.isEmpty()) {
        claims::claimByKey(decl.table, queueKey, uuid, firstAttempt);
    }
}

QCoro::Task<Outcome> attempt(const ErasedPush& decl, const PushItem& item) {
    auto checking = checkPayment(decl, item);
    if (const std::optional<Outcome> checked = co_await checking) co_return *checked;
    Prepared prepared = item.request();
    if (prepared.handled) co_return Outcome::accepted;
    if (!prepared.call) {
        if (!prepared.waitLine.isEmpty()) log(prepared.waitLine);
        co_return Outcome::refused;
    }
    Call call = std::move(*prepared.call);
    QString uuid, queueKey, firstAttempt;
    if (item.create) {
        uuid = keys().keyFor(decl.table, item.id);
        addKey(call, uuid);
        keys().markAttempt(decl.table, item.id, Clock::now().toIso(), signedInSender());
        firstAttempt = keys().firstAttemptOf(decl.table, item.id).value_or(QString());
        // Read before the send: an accepted queue row leaves its table.
        if (decl.reconciler && !keepsServerIds(decl.table)) queueKey = rowKey(*decl.reconciler, item.id).value_or(QString());
    }
    if (item.payment)
        addKey(call, keys().paymentKeyFor(decl.table, item.id, item.payment->amount, item.payment->paidOnceApplied));
    // Sent again after no answer, a deletion the server refuses is one it no longer has.
    const bool deleteSentBefore = item.remove && keys().actionUnknown(decl.table, item.id) == SyncKeys::Action::deletion;
    auto exchange = send(std::move(call));
    const Reply reply = co_await exchange;
    Outcome outcome = Outcome::unknown;
    try {
        if (!reply.replied()) {
            log(item.failureLine(reply.error));
        } else if (item.remove && (reply.status == 404 || (deleteSentBefore && reply.status == 200 && reply.isObject() &&
                                                           !reply.success()))) {
            item.deleteLocal();
            log(QStringLiteral("  ✅ %1 : déjà supprimé(e) côté serveur").arg(item.name));
            outcome = Outcome::accepted;
        } else if (item.status && reply.status < 500 && reply.isObject() && !reply.success() && saysAlreadyReached(reply, *item.status) &&
                   item.statusApplied()) {
            // Sent again after its answer was lost, the action meets the state it sends.
            log(QStringLiteral("  🔗 %1 : statut déjà appliqué sur le serveur").arg(item.name));
            outcome = Outcome::accepted;
        } else if (reply.status != 200) {
            const QString line = item.statusLine(reply.status);
            if (!line.isEmpty()) log(line);
            outcome = reply.status >= 500 ? Outcome::unknown : Outcome::refused;
        } else if (!reply.isObject()) {
            log(item.failureLine(http::invalidReplyMessage()));
        } else if (item.readThen) {
            auto reading = item.readThen(reply);
            outcome = co_await reading;
        } else {
            outcome = item.read(reply);
        }
    } catch (const std::exception& e) {
        log(item.failureLine(errorText(e)));
    }
    if (item.create) {
        if (outcome == Outcome::unknown) keys().markOutcomeUnknown(decl.table, item.id);
        else keys().settle(decl.table, item.id);
        if (outcome == Outcome::accepted) claimAccepted(decl, item.id, uuid, queueKey, firstAttempt);
    }
    // A deletion or a status without an answer is kept with the row until it settles; a row whose
    // action is another one now (or none) keeps no mark of an older one sent.
    if ((item.remove || item.status) && outcome == Outcome::unknown)
        keys().markActionUnknown(decl.table, item.id, item.remove ? SyncKeys::Action::deletion : SyncKeys::Action::status);
    else if (item.remove || item.status || decl.statusActions)
        keys().settleAction(decl.table, item.id);
    if (item.payment) {
        if (outcome == Outcome::unknown) keys().markPaymentUnknown(decl.table, item.id);
        else keys().settlePayment(decl.table, item.id);
    }
    // One mark for every family: a row the server turned down carries its message until it is
    // accepted, for its screen to show and the run's result to report.
    if (outcome == Outcome::refused && reply.replied()) keys().markRefused(decl.table, item.id, refusalText(reply));
    else if (outcome == Outcome::accepted) keys().clearRefusal(decl.table, item.id);
    const RowKey rowKey{std::string(decl.table), item.id};
    if (outcome == Outcome::refused && prepared.call) state().refusedNow.insert(rowKey);
    co_return outcome;
}

QCoro::Task<void> attemptTrapped(const ErasedPush* decl, PushItem item) {
    try {
        auto one = attempt(*decl, item);
        co_await one;
    } catch (const std::exception& e) {
        log(item.failureLine(errorText(e)));
    }
}

FetchArgs fetchArgs(int64_t companyId) {
    FetchArgs args;
    args.token = SyncService::_authService().getToken().value_or(QString());
    args.companyId = companyId;
    args.succursaleId = SyncService::_authService().getCurrentSuccursale().id;
    return args;
}

} // namespace

Prepared Prepared::send(Call call) {
    Prepared p;
    p.call = std::move(call);
    return p;
}

Prepared Prepared::wait(QString line) {
    Prepared p;
    p.waitLine = std::move(line);
    return p;
}

Prepared Prepared::done() {
    Prepared p;
    p.handled = true;
    return p;
}

RunScope::RunScope() {
    RunState& s = state();
    if (s.depth++ > 0) return;
    s.attempted.clear();
    s.reconciled.clear();
    s.refusedNow.clear();
    // Snapshots left by a push that failed would hold back the marks of this run's pushes.
    try {
        SyncService::_db().pushedRows().clear();
    } catch (...) {
    }
}

RunScope::~RunScope() {
    RunState& s = state();
    if (--s.depth > 0) return;
    // Kept with the rows: a row refused at every run is reported after a restart too.
    try {
        keys().recordRun(s.refusedNow, s.attempted);
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur enregistrement des refus: ") + errorText(e));
    }
}

int refusedInRun() { return int(state().refusedNow.size()); }

SyncResult withRefusals(SyncResult ranTo) {
    const int refused = refusedInRun();
    if (ranTo != SyncResult::success || refused == 0) return ranTo;
    log(QStringLiteral("⚠️ %1 élément(s) refusé(s) par le serveur").arg(refused));
    return SyncResult::error;
}

void resetRunState() { state() = RunState{}; }

int refusedAgainCount() { return keys().refusedAgain(); }

QCoro::Task<void> runPush(ErasedPush decl) {
    RunScope scope;
    const std::optional<int64_t> companyId = SyncService::_authService().getCompanyId();
    if (!companyId) co_return;
    if (!SyncService::_authService().getToken()) co_return;
    RunState& s = state();
    const std::string table(decl.table);

    const auto untried = [&] {
        std::vector<PushItem> items;
        for (PushItem& item : decl.pending(*companyId))
            if (!s.attempted.count({table, item.id})) items.push_back(std::move(item));
        return items;
    };
    std::vector<PushItem> items = untried();
    if (items.empty()) {
        // Rows this run already tried are no news: only a family with nothing at all says so.
        if (!decl.noneLine.isEmpty() && decl.pending(*companyId).empty()) log(decl.noneLine);
        co_return;
    }

    // A status action sent without an answer, in this run or one before a restart, may have been
    // applied: the family's fetch shows it.
    const auto statusInDoubt = [&] {
        std::set<int64_t> ids;
        if (!decl.statusActions) return ids;
        const std::set<int64_t> marked = keys().actionsUnknown(decl.table, SyncKeys::Action::status);
        for (const PushItem& item : items)
            if (item.status && marked.count(item.id)) ids.insert(item.id);
        return ids;
    }();
    // A create sent without an answer may be on the server: the family's fetch looks for it first.
    if ((!keys().unknownOutcomes(decl.table).empty() || !statusInDoubt.empty()) && !s.reconciled.count(table)) {
        auto fetch = fetchFamily(decl.family, fetchArgs(*companyId));
        co_await fetch;
        items = untried();
        if (items.empty()) co_return;
    }
    const auto uncertain = keys().unknownOutcomes(decl.table);
    const auto conflicts = keys().conflictsOf(decl.table);
    const bool looked = s.reconciled.count(table) > 0;

    for (Family parent : decl.parents) {
        auto p = pushFamily(parent);
        co_await p;
    }
    if (!decl.startLine.isEmpty()) log(decl.startLine.arg(items.size()));

    std::vector<PushItem> toSend;
    for (PushItem& item : items) {
        s.attempted.insert({table, item.id});
        if (!looked && uncertain.count(item.id)) {
            log(QStringLiteral("  ⏳ %1 en attente (envoi précédent sans réponse, serveur non consulté)").arg(item.name));
            continue;
        }
        if (!looked && item.status && statusInDoubt.count(item.id)) {
            log(QStringLiteral("  ⏳ %1 en attente (statut envoyé sans réponse, serveur non consulté)").arg(item.name));
            continue;
        }
        if (uncertain.count(item.id) && conflicts.count(item.id)) {
            if (conflicts.at(item.id) == linkAwaitedMessage())
                log(QStringLiteral("  ⏳ %1 en attente : enregistrement lié pas encore sur le serveur").arg(item.name));
            else log(QStringLiteral("  ⚠️ %1 en attente : plusieurs enregistrements du serveur lui correspondent").arg(item.name));
            continue;
        }
        toSend.push_back(std::move(item));
    }
    const size_t batch = decl.oneAtATime ? 1 : SyncService::kBatchSize;
    for (size_t start = 0; start < toSend.size(); start += batch) {
        std::vector<QCoro::Task<void>> running;
        const size_t end = std::min(toSend.size(), start + batch);
        for (size_t i = start; i < end; ++i) running.push_back(attemptTrapped(&decl, toSend[i]));
        for (auto& task : running) co_await task;
    }
}

QString signedInSender() {
    const std::optional<User> user = SyncService::_authService().getCurrentUser();
    return user ? user->fullNameUser() : QString();
}

QString refusalText(const Reply& reply) {
    const QString message = reply.isObject() ? reply.message().trimmed() : QString();
    if (!message.isEmpty()) return message;
    if (reply.status != 200) return QStringLiteral("Refusé par le serveur (HTTP %1)").arg(reply.status);
    return QStringLiteral("Refusé par le serveur");
}

std::optional<QString> acceptedServerId(const std::optional<QString>& replyId, const std::optional<QString>& rowSyncId) {
    if (replyId && !replyId->isEmpty()) return replyId;
    if (rowSyncId && !rowSyncId->isEmpty()) return rowSyncId;
    return std::nullopt;
}

Outcome unnamedCreate(const QString& name) {
    log(QStringLiteral("  ⏳ %1 : accepté(e) sans identifiant du serveur, rapproché(e) au prochain chargement").arg(name));
    return Outcome::unknown;
}

bool paymentTaken(const PaymentSent& sent, const PaymentRecord& record) {
    return !record.awaitsPayment && record.paid >= sent.paidOnceApplied - 0.005;
}

namespace {
// Lower case, accents aside, one blank between words.
QString folded(const QString& text) {
    const QString decomposed = text.simplified().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}
} // namespace

// The server's "already" must name the state sent ("Ce patient est déjà sorti" for a discharge,
// "Analyse déjà validée") or the state asked ("déjà à ce statut"): any other "déjà" ("Ce lit est
// déjà occupé") is a refusal like another.
bool saysAlreadyReached(const Reply& reply, const QString& state) {
    QString stem = folded(state).replace(QLatin1Char('_'), QLatin1Char(' '));
    // "sortie" reads "sorti", "sortie", "sortis"; "valide" reads "valide", "validee".
    if (stem.endsWith(QLatin1Char('e'))) stem.chop(1);
    if (stem.isEmpty()) return false;
    static const QString fillers = QStringLiteral("(?:(?:ete|au|a|en|le|la|statut|etat)\\s+|l')*");
    const QRegularExpression said(QStringLiteral("\\bdeja\\s+") + fillers + QStringLiteral("(?:") +
                                  QRegularExpression::escape(stem) + QStringLiteral("e?e?s?\\b|ce statut\\b|cet etat\\b)"));
    return said.match(folded(reply.message())).hasMatch();
}

bool recordShows(const Json& record, const std::string& field, const QString& state) {
    const Json* value = lookup(record, field);
    return value && !value->is_null() && fields::textFormOf(*value).trimmed() == state.trimmed();
}

void statusSettled(std::string_view table, int64_t rowId, const QString& label, const QString& serverId) {
    keys().settleAction(table, rowId);
    log(QStringLiteral("  🔗 %1 #%2 : statut déjà appliqué sur le serveur").arg(label, serverId));
}

void markReconciled(std::string_view table) { state().reconciled.insert(std::string(table)); }

} // namespace kesoru::sync
