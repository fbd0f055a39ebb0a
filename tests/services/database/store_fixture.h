#pragma once

#include "core/json.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/sync_state.h"
#include "support/fixed_clock.h"

#include <SQLiteCpp/Database.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kesoru::test {

// A fresh database file installed as the process-wide service, and the clock frozen on a Friday
// morning, 7 March 2025.
class StoreTest : public ::testing::Test {
protected:
    StoreTest() : service(DatabaseService::install(DatabaseService::inFolder(dir.path()))) {}
    ~StoreTest() override { DatabaseService::resetInstance(); }

    SQLite::Database& db() { return service.database(); }
    std::vector<Json> rows(const std::string& sql, const std::vector<Json>& values = {}) {
        return sqlite::query(db(), sql, values);
    }
    Json one(const std::string& sql, const std::vector<Json>& values = {}) {
        const auto found = rows(sql, values);
        return found.empty() ? Json() : found.front();
    }
    int64_t countOf(const std::string& table) {
        return one("SELECT COUNT(*) AS n FROM " + table)["n"].get<int64_t>();
    }
    // A bare product of company 1, for document lines that fall back on their product's name.
    int64_t addProductRow(const std::string& name) {
        sqlite::exec(db(),
                     "INSERT INTO products (name, price, created_at, updated_at, company_id) VALUES (?, 1000, '', '', 1)",
                     {name});
        return db().getLastInsertRowid();
    }
    // Makes the next INSERT into `table` that meets `when` fail, as a full disk or a constraint would.
    void failInsertInto(const std::string& table, const std::string& when) {
        db().exec("CREATE TEMP TRIGGER fail_" + table + " BEFORE INSERT ON main." + table + " WHEN " + when +
                  " BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
    }

    QTemporaryDir dir;
    DatabaseService& service;
    FixedClock clock{DateTime::local(2025, 3, 7, 10, 0, 0)};
};

} // namespace kesoru::test
