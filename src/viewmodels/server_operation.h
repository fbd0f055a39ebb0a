#pragma once

#include "core/http.h"
#include "core/json.h"
#include "services/endpoint_action.h"
#include "services/sync/call_session.h"
#include "viewmodels/form_errors.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace kesoru {

// How one request of an operation the server arbitrates ended. Unknown: no readable answer came
// (transport error, time limit, 5xx without a refusal, unreadable body), so the server may have
// applied it. NotSent: nothing went out (no session token).
struct OperationAttempt {
    enum class Outcome { Accepted, Refused, Unknown, NotSent };
    Outcome outcome = Outcome::Unknown;
    QString message;
    Json data;

    static OperationAttempt of(const ServiceResult& reply);
    static OperationAttempt notSent();
};

// What reading the family back from the server found about an operation whose reply was lost.
struct ReadBack {
    bool recorded = false;
    Json record; // the record found: the operation's when recorded, else the nearest one, if any
};

// The server and token an operation started with. Its read-backs ask them, even when the reply
// was lost long enough for a sign-out and a sign-in as someone else: the other user's token never
// settles this press.
using ReadBackSession = sync::CallSession;

// How a press of a server-first button ended, once any verification is done.
struct OperationResult {
    enum class Kind {
        Ignored,     // another request of the operation is under way
        NotSent,     // nothing went (no session to send it with)
        Offline,     // the probe failed: `message` is the operation's refusal
        Accepted,    // `data`: the reply's data
        Refused,     // `message`: the server's
        Recorded,    // the reply was lost, the read-back found it: `data` is the record
        NotRecorded, // the reply was lost, the read-back shows it was not applied
        Unverified,  // the reply was lost and the read-back failed too
    };
    Kind kind = Kind::Ignored;
    QString message;
    Json data; // Recorded (and NotRecorded, when the read-back found a near record): that record

    bool done() const { return kind == Kind::Accepted || kind == Kind::Recorded; }
};

// One operation the server arbitrates (a checkout, a payout, a reservation …), one request at a
// time: busy from the press, before the connectivity probe, to the end of its verification, so a
// second press or a second sheet sends nothing. A lost reply is never shown as a failure the
// user may repeat: the family is read back first and the verdict given; when even that fails,
// the next press reads back before it sends anything, with the read-back of the press left
// unchecked (whatever the next press is for: its own read-back would settle the wrong request).
// A press outlives its owner: once the owner is gone, its read-back still runs with the press's
// session and its result still reaches whoever awaits it (a local mirror takes what the server
// holds). A caller that acts on the session itself checks it is still the press's.
class ServerOperation : public QObject {
    Q_OBJECT
public:
    // Handed the press's session: the request goes with it, whatever the session is by the time
    // it leaves (after a held read-back, a sign-out and another user's sign-in).
    using Send = std::function<QCoro::Task<OperationAttempt>(ReadBackSession)>;
    using Verify = std::function<QCoro::Task<std::optional<ReadBack>>()>; // none: the read-back failed

    explicit ServerOperation(QObject* parent = nullptr);

    bool isBusy() const { return _busy; }
    bool mustReadBackFirst() const { return static_cast<bool>(_unchecked.verify); }

    // Busy at once (an Ignored result when it already was); `offlineMessage` is the result's
    // message when the probe fails (empty: no probe, for the screens that only work online and
    // let the request itself tell). `send` and `verify` run at most once each per attempt.
    // `subject` names the record a press is for (a delivery, a voucher, a client's debt), when
    // one operation serves several: a press left unchecked stands only for a later press on the
    // same subject; before a press on another subject it is settled by its own read-back, and
    // this press goes only once that read-back has told. Empty: every press is for one subject.
    QCoro::Task<OperationResult> run(QString offlineMessage, Send send, Verify verify, QString subject = {});

    static QString verifyingText();  // orange, while reading back
    static QString recordedText();   // green
    static QString notRecordedText(); // orange
    static QString unverifiedText();  // orange

signals:
    void busyChanged(bool busy);
    void verifying();

private:
    // The press whose outcome is still unknown: its read-back and its subject.
    struct Unchecked {
        Verify verify;
        QString subject;
        ReadBackSession session; // the press's own
    };
    static QCoro::Task<OperationResult> _drive(QPointer<ServerOperation> self, Unchecked unchecked, QString offlineMessage,
                                               Send send, Verify verify, QString subject, ReadBackSession session);
    void _end(std::optional<Unchecked> unchecked);

    bool _busy = false;
    Unchecked _unchecked; // no read-back: none unknown
};

// What a form whose check runs the operation shows of its end, under the form: nothing once the
// server holds it (the form closes), a refusal's message (else `refusedFallback`), the verdict or
// the offline refusal; an empty message when ignored, which keeps the form open and says nothing.
FormErrors formErrors(const OperationResult& result, const QString& refusedFallback);

// Sends `call` with the token of `session` (the press's, as `Send` is handed it); NotSent without one.
QCoro::Task<OperationAttempt> sendWithToken(ReadBackSession session, std::function<QCoro::Task<ServiceResult>(QString)> call);

// A read-back list's items as records with a server id; unreadable items are left out (the
// mirrors are refreshed with the rest).
template <class R>
std::vector<R> recordsOf(const Json& list) {
    std::vector<R> out;
    for (const Json& item : list) {
        try {
            R r = R::fromJson(item);
            if (r.syncId) out.push_back(std::move(r));
        } catch (const std::exception&) {
        }
    }
    return out;
}

// A created record looked for in a read-back list: the items read as `R` (unreadable ones
// skipped) that the mirror did not hold before the press (`known` server ids) and `matches`; the
// newest such is the record. Several candidates still mean it was recorded: a second request
// would only add to them.
template <class R, class Matches>
ReadBack findCreated(const Json& list, const std::set<QString>& known, Matches matches) {
    ReadBack found;
    std::optional<R> best;
    for (const Json& item : list) {
        std::optional<R> r;
        try {
            r = R::fromJson(item);
        } catch (const std::exception&) {
            continue;
        }
        if (!r->syncId || known.count(*r->syncId) || !matches(*r)) continue;
        if (!best || best->createdAt < r->createdAt) {
            best = std::move(r);
            found.record = item;
        }
    }
    found.recorded = best.has_value();
    return found;
}

// The session a read-back asks: while an operation starts its verification, the one it started
// with; elsewhere the current one. A read-back that reads again after waiting takes it first.
ReadBackSession readBackSession();

// The read-backs' list read: GET `endpoint` with the read-back session's token and `query`, on its
// server; the accepted reply's `data` array, none on any failure.
QCoro::Task<std::optional<Json>> readBackList(ReadBackSession session, QString endpoint, http::QueryItems query);
QCoro::Task<std::optional<Json>> readBackList(QString endpoint, http::QueryItems query);
// The same for one record: the accepted reply's `data` object.
QCoro::Task<std::optional<Json>> readBackRecord(QString endpoint, http::QueryItems query);
// One record of a list without a read of one, found by its server `id`; none when the list could
// not be read or does not hold it.
QCoro::Task<std::optional<Json>> readBackListItem(QString endpoint, http::QueryItems query, int64_t serverId);
// The item of a read-back list whose server `id` is `serverId`, if any.
const Json* listItem(const Json& list, int64_t serverId);
std::chrono::milliseconds readBackTimeout(); // 15 s
void setReadBackTimeout(std::chrono::milliseconds timeout); // tests; zero restores

} // namespace kesoru
