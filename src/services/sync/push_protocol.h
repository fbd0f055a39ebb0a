#pragma once

#include "core/json.h"
#include "services/sync/family.h"
#include "services/sync/reconciler.h"
#include "services/sync/server_call.h"
#include "services/sync_engine.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kesoru::sync {

// What became of one push.
enum class Outcome {
    accepted, // the server took it; the row is marked
    refused,  // the server answered no: nothing was stored there
    unknown,  // no usable answer (transport error, time-out, 5xx, unreadable body): it may be stored
};

// A family's request for one row: the call, the line that says why the row waits this run, or
// nothing to send (the row was settled here, e.g. the deletion of a row the server never had).
struct Prepared {
    std::optional<Call> call;
    QString waitLine;
    bool handled = false;

    static Prepared send(Call call);
    static Prepared wait(QString line);
    static Prepared done();
};

// A payment action as it is sent: its amount, and the paid amount the server's record shows once
// it is applied (0 when its status alone tells).
struct PaymentSent {
    double amount = 0;
    double paidOnceApplied = 0;
};
// The server's record of a row, as a payment sent without an answer is judged by.
struct PaymentRecord {
    double paid = 0;
    bool awaitsPayment = false; // still unconfirmed or unpaid there, whatever its amount
};
// The server's word for a row it turned down, as the row's screen shows it: its message, else a
// plain French text.
QString refusalText(const Reply& reply);

// The name the server books a create under: the signed-in user's, empty with none. A create keeps
// it with its attempts.
QString signedInSender();

// The server id an accepted write leaves the row with: the reply's, else the one the row already
// had (an update). None for a create whose reply named no record: the row's outcome is then left
// to the reconciler at the next fetch (`unnamedCreate`), never an id made up here.
std::optional<QString> acceptedServerId(const std::optional<QString>& replyId, const std::optional<QString>& rowSyncId);
// The outcome of such a create, with the family's line for it.
Outcome unnamedCreate(const QString& name);

// Whether the server applied a payment it was sent, from its record.
bool paymentTaken(const PaymentSent& sent, const PaymentRecord& record);

// A status action (a voucher's or an order's status, a discharge, a lab or imaging step): one
// whose answer was lost may have been applied. After an unknown outcome (kept with the row, across
// restarts) the next push reads the family's fetch before anything goes again (it waits while the
// fetch cannot be read), and the
// action counts as accepted when the server's record already shows the state sent
// (`settleStatusesShown`, called by the fetch), or when the server refuses it as a state already
// reached while the row still holds that state.
template <class Row>
struct StatusRule {
    std::string_view table;
    QString label;          // "Commande", for the lines
    std::string stateField; // the server record's field that holds the state
    // The state the row's pending action sends; none when its action is no status action.
    std::function<std::optional<QString>(const Row&)> sent;
    // What else the record must show besides the state (a lab step's result); empty: nothing.
    std::function<bool(const Row&, const Json& record)> alsoShown{};
    // Settles the row as the family's accepted reply would, when its action still sends the state
    // `row` sent; false when it moved on (a newer state waits to go).
    std::function<bool(const Row&)> applied;
};

// A refusal that says `state`, the state sent, is already reached ("Ce patient est déjà sorti").
bool saysAlreadyReached(const Reply& reply, const QString& state);
// Whether the record's `field` holds `state`.
bool recordShows(const Json& record, const std::string& field, const QString& state);
// The row's status action is settled: the send without an answer is forgotten.
void statusSettled(std::string_view table, int64_t rowId, const QString& label, const QString& serverId);

// The fetch's half of the rule, before its merge: each of `rows` whose status action waits and whose
// record (by its server id) shows the state sent counts as accepted, in `rows` too (the merge that
// follows takes the record). Returns how many were settled.
template <class Row>
int settleStatusesShown(const StatusRule<Row>& rule, const Json& records, std::vector<Row>& rows) {
    if (!records.is_array()) return 0;
    std::unordered_map<QString, const Json*> byId;
    bool indexed = false; // only once a row waits with a status
    int settled = 0;
    for (Row& r : rows) {
        const std::optional<QString> state = rule.sent(r);
        if (!state || !r.id || !r.syncId || r.syncId->isEmpty()) continue;
        if (!indexed) {
            indexed = true;
            for (const Json& record : records)
                if (record.is_object())
                    if (const std::optional<QString> id = recordId(record)) byId.try_emplace(*id, &record);
        }
        const auto found = byId.find(*r.syncId);
        if (found == byId.end() || !recordShows(*found->second, rule.stateField, *state)) continue;
        if (rule.alsoShown && !rule.alsoShown(r, *found->second)) continue;
        if (!rule.applied(r)) continue;
        statusSettled(rule.table, *r.id, rule.label, *r.syncId);
        r.pendingAction.reset();
        r.isSynced = 1;
        ++settled;
    }
    return settled;
}

// What a family declares of its push; the protocol owns the loop, the parents, the one attempt
// per row per run, the key sent with a create, the outcome and the bookkeeping.
template <class Row>
struct PushDeclaration {
    Family family;
    std::string_view table;          // one of SyncKeys::keyedTables()
    // The family's natural key: a queue row accepted without a record named in the reply claims
    // the record of its key at the next fetch.
    const Reconciler* reconciler = nullptr;
    QString noneLine;                // nothing pending (empty: no line)
    QString startLine;               // "%1" is the number of rows (empty: no line)
    std::vector<Family> parents;     // pushed first, when something is pending
    bool oneAtATime = false;         // otherwise five at a time
    std::function<std::vector<Row>(int64_t companyId)> pending;
    std::function<std::optional<int64_t>(const Row&)> rowId;
    std::function<bool(const Row&)> isCreate;
    std::function<QString(const Row&)> name;                 // "Vente V-001", for the protocol's own lines
    std::function<Prepared(const Row&, int64_t companyId)> request;
    // A 200 reply holding a JSON object: the family marks the row and logs.
    std::function<Outcome(const Row&, const Reply&, int64_t companyId)> read;
    // In place of `read`, when reading the reply needs a request of its own (a refetch, a number
    // read back). Values, not references: the reading is a coroutine.
    std::function<QCoro::Task<Outcome>(Row, Reply, int64_t companyId)> readThen;
    // Any other status: the family's line, empty for none.
    std::function<QString(const Row&, int status)> statusLine;
    // No usable reply, or an error on our side: the family's line for `why`.
    std::function<QString(const Row&, const QString& why)> failureLine;
    // Payment actions (settlements, confirmations): what the row's action sends, none for any other
    // action. Each goes with a key of its own; when its last send had no answer, the server's record
    // is read first (none: it cannot be read) and decides whether it was applied — then
    // `paymentApplied` clears the amount sent, as an accepted push does — or goes again.
    std::function<std::optional<PaymentSent>(const Row&)> payment;
    std::function<QCoro::Task<std::optional<PaymentRecord>>(Row)> paymentRecord;
    std::function<void(const Row&, double sent)> paymentApplied;
    // Deletions. One sent without an answer may have been applied: sent again (after a restart
    // too), the server's "no" (or a 404 at any time) means the row is gone there, and `deleteLocal`
    // removes it here.
    std::function<bool(const Row&)> isDelete;
    std::function<void(const Row&)> deleteLocal;
    // Status actions: the family's one rule for them (none: it has none).
    const StatusRule<Row>* status = nullptr;
};

// The erased form the protocol runs; built from a PushDeclaration by push() below.
struct PushItem {
    int64_t id = 0;
    bool create = false;
    QString name;
    std::function<Prepared()> request;
    std::function<Outcome(const Reply&)> read;
    std::function<QCoro::Task<Outcome>(const Reply&)> readThen; // empty: `read`
    std::function<QString(int)> statusLine;
    std::function<QString(const QString&)> failureLine;
    std::optional<PaymentSent> payment;
    std::function<QCoro::Task<std::optional<PaymentRecord>>()> paymentRecord;
    std::function<void(double)> paymentApplied;
    bool remove = false;
    std::function<void()> deleteLocal;
    std::optional<QString> status; // the state a status action sends
    std::function<bool()> statusApplied;
};

struct ErasedPush {
    Family family;
    std::string_view table;
    const Reconciler* reconciler = nullptr;
    QString noneLine, startLine;
    std::vector<Family> parents;
    bool oneAtATime = false;
    bool paymentActions = false;
    bool statusActions = false;
    std::function<std::vector<PushItem>(int64_t companyId)> pending;
};

QCoro::Task<void> runPush(ErasedPush decl);

template <class Row>
QCoro::Task<void> push(PushDeclaration<Row> decl) {
    auto shared = std::make_shared<PushDeclaration<Row>>(std::move(decl));
    ErasedPush erased{shared->family, shared->table, shared->reconciler, shared->noneLine, shared->startLine, shared->parents,
                      shared->oneAtATime, bool(shared->payment), shared->status != nullptr, {}};
    erased.pending = [shared](int64_t companyId) {
        std::vector<PushItem> items;
        for (Row& row : shared->pending(companyId)) {
            const std::optional<int64_t> id = shared->rowId(row);
            if (!id) continue;
            auto kept = std::make_shared<Row>(std::move(row));
            PushItem item;
            item.id = *id;
            item.create = shared->isCreate(*kept);
            item.name = shared->name(*kept);
            item.request = [shared, kept, companyId] { return shared->request(*kept, companyId); };
            if (shared->readThen)
                item.readThen = [shared, kept, companyId](const Reply& r) { return shared->readThen(*kept, r, companyId); };
            else
                item.read = [shared, kept, companyId](const Reply& r) { return shared->read(*kept, r, companyId); };
            item.statusLine = [shared, kept](int status) {
                return shared->statusLine ? shared->statusLine(*kept, status) : QString();
            };
            item.failureLine = [shared, kept](const QString& why) { return shared->failureLine(*kept, why); };
            if (shared->payment) item.payment = shared->payment(*kept);
            item.remove = shared->isDelete && shared->isDelete(*kept);
            if (item.remove) item.deleteLocal = [shared, kept] { shared->deleteLocal(*kept); };
            if (shared->status) item.status = shared->status->sent(*kept);
            if (item.status) item.statusApplied = [shared, kept] { return shared->status->applied(*kept); };
            if (item.payment) {
                item.paymentRecord = [shared, kept] { return shared->paymentRecord(*kept); };
                item.paymentApplied = [shared, kept](double sent) { shared->paymentApplied(*kept, sent); };
            }
            items.push_back(std::move(item));
        }
        return items;
    };
    return runPush(std::move(erased));
}

// A fetch that looked for the table's rows in doubt: this run's push of the table may send them.
void markReconciled(std::string_view table);

// One synchronisation run: every push in it tries each row once, and the push snapshots start
// empty. Runs nest; the outermost one opens and closes the state.
class RunScope {
public:
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

// Rows the server refused in this run and in the run before it: the run's result reports them.
int refusedAgainCount();
// Rows refused in the run under way (or the last one).
int refusedInRun();
// What an entry point's run ends with: `success` only when none of the rows it pushed was refused;
// a refused row waits on its screen with the server's message, so the run says so.
SyncResult withRefusals(SyncResult ranTo);
// Tests: no run under way (what the database keeps of earlier runs stays).
void resetRunState();

} // namespace kesoru::sync
