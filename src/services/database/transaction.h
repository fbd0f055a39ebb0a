#pragma once

#include <type_traits>
#include <utility>

namespace SQLite {
class Database;
}

namespace kesoru {

// One level of runInTransaction: a transaction when the connection has none open, a savepoint
// inside an open one, so an inner failure undoes only its own writes and leaves the outer
// transaction free to go on. Not committed by the time it is destroyed means rolled back.
class TransactionScope {
public:
    explicit TransactionScope(SQLite::Database& db);
    ~TransactionScope();
    TransactionScope(const TransactionScope&) = delete;
    TransactionScope& operator=(const TransactionScope&) = delete;

    void commit();
    bool nested() const { return _nested; }

private:
    SQLite::Database& _db;
    bool _nested;
    bool _done = false;
};

// Runs `work` so that its writes land together or not at all; an exception rolls back and
// propagates. Nests: called inside an open transaction it runs in a savepoint of it.
template <class F>
decltype(auto) runInTransaction(SQLite::Database& db, F&& work) {
    TransactionScope scope(db);
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        work();
        scope.commit();
    } else {
        auto result = work();
        scope.commit();
        return result;
    }
}

} // namespace kesoru
