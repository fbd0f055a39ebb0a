#include "services/database/transaction.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <string>

namespace kesoru {

namespace {
// Savepoints may share a name: RELEASE and ROLLBACK TO act on the innermost one.
constexpr const char* kSavepoint = "kesoru_nested";

bool inTransaction(SQLite::Database& db) { return sqlite3_get_autocommit(db.getHandle()) == 0; }
} // namespace

TransactionScope::TransactionScope(SQLite::Database& db) : _db(db), _nested(inTransaction(db)) {
    // IMMEDIATE takes the write lock up front: two connections that both start by reading and
    // then write would otherwise fail with SQLITE_BUSY instead of waiting.
    _db.exec(_nested ? std::string("SAVEPOINT ") + kSavepoint : std::string("BEGIN IMMEDIATE"));
}

void TransactionScope::commit() {
    _db.exec(_nested ? std::string("RELEASE ") + kSavepoint : std::string("COMMIT"));
    _done = true;
}

TransactionScope::~TransactionScope() {
    if (_done) return;
    // SQLite rolls the whole transaction back by itself after some errors (a full disk, an
    // interrupt); then there is nothing left to undo here.
    if (!inTransaction(_db)) return;
    try {
        if (_nested) {
            _db.exec(std::string("ROLLBACK TO ") + kSavepoint);
            _db.exec(std::string("RELEASE ") + kSavepoint);
        } else {
            _db.exec("ROLLBACK");
        }
    } catch (...) {
        // A destructor runs while an exception is already on its way; the caller sees that one.
    }
}

} // namespace kesoru
