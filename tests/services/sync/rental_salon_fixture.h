#pragma once

#include "doc_sync_fixture.h"

#include "services/database/family_store.h"

#include <string>

namespace kesoru::test {

// A rental or salon business of company 1: branch 3 is both the current branch and the user's own
// branch, rows written as the screens leave them.
class RentalSalonSyncTest : public DocSyncTest {
protected:
    void SetUp() override {
        DocSyncTest::SetUp();
        chooseBranch(3, std::nullopt);
        setOwnBranch(3);
    }

    void setOwnBranch(std::optional<int64_t> branch, int64_t company = 1) {
        auto& p = Preferences::instance();
        if (!branch) {
            p.remove(session_keys::succursaleId);
            return;
        }
        p.setInt(session_keys::succursaleId, *branch);
        p.setInt(session_keys::succursaleCompanyId, company);
    }

    int64_t insert(std::string_view table, Json row) {
        if (!row.contains("company_id")) row["company_id"] = 1;
        return FamilyStore(service, table, SyncKind::StateFlag).insert(row);
    }
    // A row with its server id and no pending action when `action` is null; else waiting with it.
    static Json state(const std::optional<std::string>& syncId, const char* action) {
        return Json{{"sync_id", syncId ? Json(*syncId) : Json()},
                    {"is_synced", action ? 0 : 1},
                    {"pending_action", action ? Json(action) : Json()}};
    }
    static Json with(Json a, const Json& b) {
        for (auto it = b.begin(); it != b.end(); ++it) a[it.key()] = it.value();
        return a;
    }
    Json row(const std::string& table, int64_t id) { return one("SELECT * FROM " + table + " WHERE id = ?", {id}); }
    int64_t count(const std::string& table, const std::string& where = "1") {
        return one("SELECT COUNT(*) AS n FROM " + table + " WHERE " + where)["n"].get<int64_t>();
    }
    // The query of a GET as "k=v" items, in order.
    static QStringList queryOf(const RecordedRequest& r) {
        QStringList items;
        for (const auto& [k, v] : r.query) items << k + QLatin1Char('=') + v;
        return items;
    }
    static FakeReply list(Json items) { return FakeReply::json({{"success", true}, {"data", std::move(items)}}); }
    static FakeReply created(int64_t id) { return FakeReply::json({{"success", true}, {"data", {{"id", id}}}}); }
    static FakeReply refused(const char* message) { return FakeReply::json({{"success", false}, {"message", message}}); }
};

} // namespace kesoru::test
