#pragma once

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <functional>
#include <string>
#include <string_view>

namespace kesoru::test {

// How many statements whose text holds `part` ran on `db` (a connection of this thread) while
// `during` ran.
inline int statementsRun(SQLite::Database& db, std::string_view part, const std::function<void()>& during) {
    struct Count {
        std::string part;
        int n = 0;
    } count{std::string(part)};
    sqlite3_trace_v2(
        db.getHandle(), SQLITE_TRACE_STMT,
        [](unsigned, void* ctx, void* stmt, void*) {
            auto* c = static_cast<Count*>(ctx);
            if (std::string_view(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt))).find(c->part) != std::string_view::npos) ++c->n;
            return 0;
        },
        &count);
    during();
    sqlite3_trace_v2(db.getHandle(), 0, nullptr, nullptr);
    return count.n;
}

} // namespace kesoru::test
