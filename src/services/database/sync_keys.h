#pragma once

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace SQLite {
class Database;
}

namespace kesoru {

class DatabaseService;

// The synchronisation's bookkeeping of rows created here. Every such row of a pushed table gets
// an idempotency key (`client_uuid`) in the very transaction that writes it (a trigger does it, so
// no insert can forget), and the key says whether a create of the row went out without a readable
// answer: the server may hold it, and it is looked for before it is sent again. It also keeps how
// many runs in a row the server refused a row, so that a restart does not forget it, the payment
// action last sent for the row, and any other action of it sent without an answer.
class SyncKeys {
public:
    explicit SyncKeys(DatabaseService& service);

    // The tables whose rows are pushed as creates.
    static const std::vector<std::string_view>& keyedTables();
    // The bookkeeping table and its triggers; rows already waiting get their key.
    static void install(SQLite::Database& db);

    std::optional<QString> keyOf(std::string_view table, int64_t rowId) const;
    // A key made before its row is written (a create the server is asked first): the row takes it
    // with setKey, so every later attempt sends the same.
    QString newKey() const;
    void setKey(std::string_view table, int64_t rowId, const QString& key) const;
    // The row's key, made now when it has none.
    QString keyFor(std::string_view table, int64_t rowId) const;
    // Every key of the table, by row.
    std::unordered_map<int64_t, QString> keysOf(std::string_view table) const;
    // A create went out and no readable answer came back.
    void markOutcomeUnknown(std::string_view table, int64_t rowId) const;
    // The server answered about the row (accepted, or matched to one of its records).
    void settle(std::string_view table, int64_t rowId) const;
    // Rows whose create may be on the server, with their keys.
    std::unordered_map<int64_t, QString> unknownOutcomes(std::string_view table) const;
    // The first time the row's create went out (kept from then on), and who sent it last
    // (`sender`: the signed-in user's name, empty for none); none before it ever went.
    void markAttempt(std::string_view table, int64_t rowId, const QString& at, const QString& sender = {}) const;
    std::optional<QString> firstAttemptOf(std::string_view table, int64_t rowId) const;
    std::optional<QString> senderOf(std::string_view table, int64_t rowId) const;
    // The row's next send is its first attempt again (a resend the user asked for).
    void clearFirstAttempt(std::string_view table, int64_t rowId) const;
    // Several server records could be the row: it waits with `message` (empty: no longer).
    void markConflict(std::string_view table, int64_t rowId, const QString& message) const;
    std::optional<QString> conflictOf(std::string_view table, int64_t rowId) const;
    std::unordered_map<int64_t, QString> conflictsOf(std::string_view table) const;

    // Consecutive runs in which the server refused each row, for the rows refused in the last one.
    std::map<std::pair<std::string, int64_t>, int> refusals() const;
    // The end of a run: each row `refused` counts one more run; a row of `answered` that was not
    // refused starts again. Rows not tried keep their count.
    void recordRun(const std::set<std::pair<std::string, int64_t>>& refused,
                   const std::set<std::pair<std::string, int64_t>>& answered) const;
    // Rows refused in two consecutive runs or more.
    int refusedAgain() const;

    // The server's message for a row it refused that stays here to be shown, until it is accepted.
    void markRefused(std::string_view table, int64_t rowId, const QString& message) const;
    void clearRefusal(std::string_view table, int64_t rowId) const;
    std::optional<QString> refusalOf(std::string_view table, int64_t rowId) const;
    std::unordered_map<int64_t, QString> refusalsOf(std::string_view table) const;
    // Rows of every table left refused.
    int refusedLeft() const;

    // A payment action of a row (a settlement, a confirmation) as it was last sent: its own key,
    // its amount, the paid amount the server's record shows once it is applied, and whether the
    // send had no answer.
    struct Payment {
        QString key;
        double amount = 0;
        double paidOnceApplied = 0;
        bool unknown = false;
    };
    std::optional<Payment> paymentOf(std::string_view table, int64_t rowId) const;
    // The key to send `amount` with: the last one when the same amount goes again, else a new one.
    QString paymentKeyFor(std::string_view table, int64_t rowId, double amount, double paidOnceApplied) const;
    void markPaymentUnknown(std::string_view table, int64_t rowId) const;
    // The server answered about the payment, or its record showed it: nothing of it is kept.
    void settlePayment(std::string_view table, int64_t rowId) const;

    // A non-create action of the row went out without a readable answer: it may have been applied.
    // The mark lasts until the action settles (answered, shown by the fetch, or the row removed),
    // so that the next push, after a restart too, checks before it sends blind.
    enum class Action { deletion, status };
    void markActionUnknown(std::string_view table, int64_t rowId, Action action) const;
    void settleAction(std::string_view table, int64_t rowId) const;
    std::optional<Action> actionUnknown(std::string_view table, int64_t rowId) const;
    // The table's rows marked with `action`.
    std::set<int64_t> actionsUnknown(std::string_view table, Action action) const;

private:
    // A text mark of a row, and every row's of a table ("conflict", "refusal").
    std::optional<QString> markOf(const char* column, std::string_view table, int64_t rowId) const;
    std::unordered_map<int64_t, QString> marksOf(const char* column, std::string_view table) const;

    DatabaseService& _service;
};

} // namespace kesoru
