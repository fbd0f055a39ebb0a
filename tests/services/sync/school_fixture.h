/*
 * Puts the school sync tests in their branch and gives them short ways to write and read local
 * rows. An add helper takes the sync columns from state(), lays its own columns over them through
 * with(), and passes the result to insert(), which returns the local id. That local id is what
 * other rows point to and what row() looks up; the server's id is kept apart, as text in sync_id.
 */
#pragma once

#include "doc_sync_fixture.h"

#include "services/database/family_store.h"

#include <string>

namespace kesoru::test {

// A school of company 1 in branch 3 (the current one), its rows written as the screens leave them.
class SchoolSyncTest : public DocSyncTest {
protected:
    void SetUp() override {
        DocSyncTest::SetUp();
        chooseBranch(3, 12);
    }

    int64_t insert(std::string_view table, Json row) {
        if (!row.contains("company_id")) row["company_id"] = 1;
        // The receipts queue has no synchronisation columns: its rows leave once accepted.
        const SyncKind kind = table == "pending_school_payments" ? SyncKind::NotPushed : SyncKind::StateFlag;
        return FamilyStore(service, table, kind).insert(row);
    }
    // A row synced under `syncId`, or waiting with `action` when it has none.
    static Json state(const std::optional<std::string>& syncId, const char* action = "create") {
        return syncId ? Json{{"sync_id", *syncId}, {"is_synced", 1}, {"pending_action", nullptr}}
                      : Json{{"sync_id", nullptr}, {"is_synced", 0}, {"pending_action", action}};
    }
    // Keys of b win over those of a. So addStudent("Refus", "43", ...) with pending_action
    // "delete" and is_synced 0 starts from a synced row and ends as one that has a server id and
    // still waits to be sent.
    static Json with(Json a, const Json& b) {
        for (auto it = b.begin(); it != b.end(); ++it) a[it.key()] = it.value();
        return a;
    }

    int64_t addYear(std::optional<std::string> syncId) {
        return insert("school_years", with(state(syncId), {{"libelle", "2024-2025"}}));
    }
    int64_t addClass(std::optional<std::string> syncId, int64_t branch = 3) {
        return insert("school_classes", with(state(syncId), {{"nom", "6e A"}, {"succursale_id", branch}}));
    }
    int64_t addStudent(const std::string& nom, std::optional<std::string> syncId, Json extra = Json::object()) {
        return insert("students", with(with(state(syncId), {{"nom", nom}, {"succursale_id", 3}}), extra));
    }
    int64_t addParent(const std::string& nom, std::optional<std::string> syncId) {
        return insert("school_parents", with(state(syncId), {{"nom_complet", nom}}));
    }
    int64_t addFee(const std::string& nom, std::optional<std::string> syncId, int64_t yearId, double montant = 150000) {
        return insert("school_fees", with(state(syncId), {{"nom", nom}, {"school_year_id", yearId}, {"montant", montant}}));
    }
    // A placeholder can bind the id but not a table name, which is why the name is joined into the
    // text.
    Json row(const std::string& table, int64_t id) { return one("SELECT * FROM " + table + " WHERE id = ?", {id}); }
    int64_t count(const std::string& table) { return one("SELECT COUNT(*) AS n FROM " + table)["n"].get<int64_t>(); }
};

} // namespace kesoru::test
