/*
 * Sends one operation at a time to the server and settles the doubt when no clear answer comes
 * back. run marks the object busy and hands copies of everything to _drive, which may probe the
 * connection, settles an earlier press left unverified, sends, and reads back from the server if
 * the outcome is unknown. What stays unverified is kept in _unchecked, with its own read-back and
 * session, for the next run. The read-back helpers further down fetch a list or a record with the
 * token of the press being settled.
 */
#include "viewmodels/server_operation.h"

#include "core/readers.h"
#include "services/connectivity_service.h"
#include "services/sync/server_call.h"

#include <exception>

namespace kesoru {

OperationAttempt OperationAttempt::of(const ServiceResult& reply) {
    OperationAttempt a;
    a.message = reply.message;
    a.data = reply.data;
    switch (reply.kind()) {
    case ServiceResult::Kind::Accepted: a.outcome = Outcome::Accepted; break;
    // No reply object: the failure happened before any answer could be read.
    case ServiceResult::Kind::Failed: a.outcome = Outcome::Unknown; break;
    // A 503 with no message becomes Unknown and leads to a read-back; a 503 with a message, or a
    // 400, is a refusal.
    case ServiceResult::Kind::Refused:
        // A failing server that says nothing has not said no.
        a.outcome = reply.status >= 500 && reply.message.isEmpty() ? Outcome::Unknown : Outcome::Refused;
        break;
    }
    return a;
}

OperationAttempt OperationAttempt::notSent() {
    OperationAttempt a;
    a.outcome = Outcome::NotSent;
    return a;
}

ServerOperation::ServerOperation(QObject* parent) : QObject(parent) {}

QString ServerOperation::verifyingText() { return QStringLiteral("Réponse du serveur non reçue — vérification…"); }
QString ServerOperation::recordedText() { return QStringLiteral("Opération enregistrée par le serveur"); }
QString ServerOperation::notRecordedText() { return QStringLiteral("Opération non enregistrée : vous pouvez réessayer"); }
QString ServerOperation::unverifiedText() { return QStringLiteral("Impossible de vérifier : actualisez avant de réessayer"); }

QCoro::Task<OperationResult> ServerOperation::run(QString offlineMessage, Send send, Verify verify, QString subject) {
    // A press during a running operation gets a default result: nothing is sent and no signal is
    // emitted. The lambda captures nothing, so its coroutine does not depend on the temporary
    // closure.
    if (_busy) return []() -> QCoro::Task<OperationResult> { co_return OperationResult{}; }();
    // Set before any suspension, so a second press arriving while this one waits is turned away
    // above.
    _busy = true;
    emit busyChanged(true);
    // The session is captured now, so a change of user or server during the waits does not
    // redirect this press.
    return _drive(QPointer<ServerOperation>(this), _unchecked, std::move(offlineMessage), std::move(send),
                  std::move(verify), std::move(subject), ReadBackSession::current());
}

// None leaves the pending press as it was, while an empty Unchecked clears it. The state is
// updated before the signal, so a slot that starts a new run at once finds the object free.
void ServerOperation::_end(std::optional<Unchecked> unchecked) {
    if (unchecked) _unchecked = std::move(*unchecked);
    _busy = false;
    emit busyChanged(false);
}

namespace {
// The session of the verification being started, for the read-backs it starts at once. Set only
// across a synchronous call: no other coroutine runs while it is set.
thread_local const ReadBackSession* gStartingReadBack = nullptr;

class StartingReadBack {
public:
    // Only the address is kept, so the session must outlive this scope. The previous value is
    // restored on exit, which lets scopes nest.
    explicit StartingReadBack(const ReadBackSession& session) : _previous(gStartingReadBack) { gStartingReadBack = &session; }
    ~StartingReadBack() { gStartingReadBack = _previous; }
    StartingReadBack(const StartingReadBack&) = delete;
    StartingReadBack& operator=(const StartingReadBack&) = delete;

private:
    const ReadBackSession* _previous;
};
} // namespace

// Outside a verification being started, the current session is used.
ReadBackSession readBackSession() { return gStartingReadBack ? *gStartingReadBack : ReadBackSession::current(); }

// Runs on copies and reaches the object only through self, which turns null if the object is
// destroyed during a wait. Whatever happens inside, control comes back to the end, where _end
// frees the object before the result or the error is delivered.
QCoro::Task<OperationResult> ServerOperation::_drive(QPointer<ServerOperation> self, Unchecked unchecked,
                                                     QString offlineMessage, Send send, Verify verify, QString subject,
                                                     ReadBackSession session) {
    OperationResult result;
    std::optional<Unchecked> nextUnchecked; // none: as it was
    std::exception_ptr error;
    // Turns a read-back into this press's result and decides what stays pending. No answer keeps
    // the given press for later; either verdict, recorded or not, settles it and clears the
    // pending one.
    const auto readBack = [&](std::optional<ReadBack> found, Unchecked by) {
        if (!found) {
            result.kind = OperationResult::Kind::Unverified;
            result.message = unverifiedText();
            nextUnchecked = std::move(by);
        } else if (found->recorded) {
            result.kind = OperationResult::Kind::Recorded;
            result.message = recordedText();
            result.data = found->record;
            nextUnchecked = Unchecked{};
        } else {
            result.kind = OperationResult::Kind::NotRecorded;
            result.message = notRecordedText();
            result.data = found->record;
            nextUnchecked = Unchecked{};
        }
    };
    // A press on the unchecked one's subject may repeat it.
    const bool sameSubject = unchecked.verify && (unchecked.subject.isEmpty() || subject.isEmpty() || unchecked.subject == subject);
    // Each read-back asks the server and token of the press it settles, captured at that press.
    const auto verifying = [](Verify by, ReadBackSession of) -> QCoro::Task<std::optional<ReadBack>> {
        try {
            // The optional lets the task outlive the inner block. by() has to start inside it,
            // where readBackSession sees the right session, while the wait has to come after it,
            // so that no other coroutine runs with that session set.
            std::optional<QCoro::Task<std::optional<ReadBack>>> reading;
            {
                const StartingReadBack starting(of);
                reading.emplace(by());
            }
            co_return co_await *reading;
        } catch (const std::exception&) {
            co_return std::nullopt; // a read-back that throws has verified nothing
        }
    };
    try {
        bool online = true;
        // An empty offline message skips the probe, and the operation goes on as if online.
        if (!offlineMessage.isEmpty()) {
            QCoro::Task<bool> probing = ConnectivityService::hasInternet();
            online = co_await probing;
        }
        if (!online && sameSubject) {
            // What a screen does offline (a payment kept to push later) could apply the unknown
            // press a second time: it waits for the read-back.
            result.kind = OperationResult::Kind::Unverified;
            result.message = unverifiedText();
        } else if (!online) {
            // The earlier press concerns another subject, so it stays pending and the caller may
            // apply its offline handling.
            result.kind = OperationResult::Kind::Offline;
            result.message = offlineMessage;
        } else {
            bool mustSend = true;
            if (unchecked.verify) {
                // The last outcome is still unknown: sending again could apply it twice. Its own
                // read-back settles it, not this press's. On the same subject its verdict is this
                // press's; on another, this press goes once that one is known.
                if (self) emit self->verifying();
                QCoro::Task<std::optional<ReadBack>> reading = verifying(unchecked.verify, unchecked.session);
                std::optional<ReadBack> found = co_await reading;
                readBack(std::move(found), unchecked);
                // On the same subject, only a press known not to be recorded is sent again; a
                // recorded one ends here as this press's result. On another subject either verdict
                // lets this press go, and only an unverified one holds it back.
                mustSend = sameSubject ? result.kind == OperationResult::Kind::NotRecorded
                                       : result.kind != OperationResult::Kind::Unverified;
            }
            if (mustSend) {
                QCoro::Task<OperationAttempt> sending = send(session);
                const OperationAttempt attempt = co_await sending;
                // Drops the earlier press's verdict, so its message and data cannot show up in
                // this one's result.
                result = OperationResult{};
                switch (attempt.outcome) {
                case OperationAttempt::Outcome::NotSent: result.kind = OperationResult::Kind::NotSent; break;
                case OperationAttempt::Outcome::Accepted:
                    result.kind = OperationResult::Kind::Accepted;
                    result.message = attempt.message;
                    result.data = attempt.data;
                    break;
                case OperationAttempt::Outcome::Refused:
                    result.kind = OperationResult::Kind::Refused;
                    result.message = attempt.message;
                    break;
                case OperationAttempt::Outcome::Unknown: {
                    if (self) emit self->verifying();
                    // Named, not temporaries of the co_await's full expression (which GCC 12 destroys twice).
                    QCoro::Task<std::optional<ReadBack>> reading = verifying(verify, session);
                    std::optional<ReadBack> found = co_await reading;
                    // Keeps this press's own read-back, subject and session together, so a later
                    // run asks about it with the token it was sent under.
                    Unchecked by{verify, subject, session};
                    readBack(std::move(found), std::move(by));
                    break;
                }
                }
            }
        }
    } catch (...) {
        // Held rather than left to escape, because _end must run first: otherwise the object would
        // stay busy and turn away every later press. A verdict already reached on the earlier
        // press is kept as well.
        error = std::current_exception();
    }
    if (self) self->_end(std::move(nextUnchecked));
    if (error) std::rethrow_exception(error);
    co_return result;
}

// An operation that is done gives no errors. Otherwise the message goes under the empty key, tied
// to no field, and the fallback replaces it only for a refusal without text.
FormErrors formErrors(const OperationResult& r, const QString& refusedFallback) {
    FormErrors errors;
    if (r.done()) return errors;
    errors[QString()] = r.kind == OperationResult::Kind::Refused && r.message.isEmpty() ? refusedFallback : r.message;
    return errors;
}

QCoro::Task<OperationAttempt> sendWithToken(ReadBackSession session, std::function<QCoro::Task<ServiceResult>(QString)> call) {
    // Without a token the call is not even started, so the outcome is known and needs no
    // read-back.
    if (!session.token) co_return OperationAttempt::notSent();
    QCoro::Task<ServiceResult> sending = call(*session.token);
    co_return OperationAttempt::of(co_await sending);
}

namespace {
// Zero stands for the default that readBackTimeout supplies.
std::chrono::milliseconds gReadBackTimeout{0};

QCoro::Task<std::optional<Json>> readBackData(ReadBackSession session, QString endpoint, http::QueryItems query, bool list) {
    if (!session.token) co_return std::nullopt;
    sync::Call call = sync::tokenCall(endpoint, session, readBackTimeout());
    call.query = std::move(query);
    QCoro::Task<ServiceResult> asking = sendEndpointAction(std::move(call));
    const ServiceResult reply = co_await asking;
    if (!reply.success) co_return std::nullopt;
    // A reply of the wrong shape counts as no answer. Taking an object for an empty list would
    // wrongly suggest that the operation was not recorded.
    if (list ? !reply.data.is_array() : !reply.data.is_object()) co_return std::nullopt;
    co_return reply.data;
}
} // namespace

QCoro::Task<std::optional<Json>> readBackList(QString endpoint, http::QueryItems query) {
    // The session is looked up at the call itself, which is why a Verify has to reach this before
    // its first wait.
    return readBackData(readBackSession(), std::move(endpoint), std::move(query), true);
}

QCoro::Task<std::optional<Json>> readBackList(ReadBackSession session, QString endpoint, http::QueryItems query) {
    return readBackData(std::move(session), std::move(endpoint), std::move(query), true);
}

QCoro::Task<std::optional<Json>> readBackRecord(QString endpoint, http::QueryItems query) {
    return readBackData(readBackSession(), std::move(endpoint), std::move(query), false);
}

// None covers both a failed read and a list without that id; a caller cannot tell them apart.
QCoro::Task<std::optional<Json>> readBackListItem(QString endpoint, http::QueryItems query, int64_t serverId) {
    QCoro::Task<std::optional<Json>> reading = readBackList(std::move(endpoint), std::move(query));
    const std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    if (const Json* item = listItem(*list, serverId)) co_return *item;
    co_return std::nullopt;
}

// The pointer refers into the given list and is valid only as long as that list is alive and
// unchanged. Entries that are not objects are skipped, and the first match wins.
const Json* listItem(const Json& list, int64_t serverId) {
    for (const Json& item : list)
        if (item.is_object() && _toInt(item, "id") == serverId) return &item;
    return nullptr;
}

std::chrono::milliseconds readBackTimeout() {
    // A zero or negative setting falls back to 15 seconds.
    return gReadBackTimeout.count() > 0 ? gReadBackTimeout : std::chrono::milliseconds(15000);
}
void setReadBackTimeout(std::chrono::milliseconds timeout) { gReadBackTimeout = timeout; }

} // namespace kesoru
