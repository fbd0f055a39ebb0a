/*
 * Signs a test in as a company admin, puts it in branch 3, and gives it helpers to fill the local
 * tables and script the fake server. The add helpers build a row with state() and with() and write
 * it through insert(), whose returned local id serves as the parent link of later rows: a room
 * comes before its bed, a patient before a ticket or an invoice. accept() and list() set what the
 * server answers, while row() and count() read the local tables back.
 */
#pragma once

#include "doc_sync_fixture.h"

#include "services/database/family_store.h"
#include "services/sync/family.h"

#include <string>

namespace kesoru::test {

// A hospital of company 1 in branch 3 (the current one, sector 13), its rows written as the
// screens leave them.
class HospitalSyncTest : public DocSyncTest {
protected:
    void SetUp() override {
        DocSyncTest::SetUp();
        signIn(QStringLiteral("company_admin"), QStringLiteral("hopital"));
        chooseBranch(3, 13);
    }

    // Fills in company 1 and branch 3 when the row names neither, so a test can still place a row
    // elsewhere by giving its own values. An invoice line gets the company but no default branch.
    int64_t insert(std::string_view table, Json row) {
        if (!row.contains("company_id")) row["company_id"] = 1;
        if (!row.contains("succursale_id") && table != "facture_lignes") row["succursale_id"] = 3;
        return FamilyStore(service, table, SyncKind::StateFlag).insert(row);
    }
    // A row synced under `syncId`, or waiting with `action` when it has none.
    static Json state(const std::optional<std::string>& syncId, const char* action = "create") {
        // With an id, `action` is ignored: state("61", "update") gives a synced row with nothing
        // pending. A test that needs a pending update or deletion of a synced row has to set it
        // with SQL afterwards.
        return syncId ? Json{{"sync_id", *syncId}, {"is_synced", 1}, {"pending_action", nullptr}}
                      : Json{{"sync_id", nullptr}, {"is_synced", 0}, {"pending_action", action}};
    }
    // On a shared key the value of `b` wins, which lets `extra` in addPatient() override the
    // defaults. `a` is a copy, so the caller's object stays as it was.
    static Json with(Json a, const Json& b) {
        for (auto it = b.begin(); it != b.end(); ++it) a[it.key()] = it.value();
        return a;
    }

    int64_t addPatient(const std::string& nom, std::optional<std::string> syncId, Json extra = Json::object()) {
        return insert("patients", with(with(state(syncId), {{"nom", nom}}), extra));
    }
    int64_t addStaff(const std::string& nom, std::optional<std::string> syncId) {
        return insert("hopital_personnel", with(state(syncId), {{"nom", nom}}));
    }
    int64_t addService(std::optional<std::string> syncId) {
        return insert("hopital_services", with(state(syncId), {{"nom", "Maternité"}, {"prix", 25000}}));
    }
    int64_t addRoom(const std::string& numero, std::optional<std::string> syncId) {
        return insert("hopital_chambres", with(state(syncId), {{"numero", numero}, {"prix_jour", 15000}}));
    }
    // `room` is the local id returned by addRoom(), not the room's server number.
    int64_t addBed(int64_t room, std::optional<std::string> syncId) {
        return insert("hopital_lits", with(state(syncId), {{"chambre_id", room}, {"numero", "L1"}}));
    }
    int64_t addFiche(int64_t patient, std::optional<std::string> syncId) {
        return insert("fiches_consultation",
                      with(state(syncId), {{"patient_id", patient}, {"montant", 5000}, {"date_achat", "2025-03-07"}}));
    }
    int64_t addInvoice(int64_t patient, std::optional<std::string> syncId, const char* devise = "USD") {
        return insert("factures_patient", with(state(syncId), {{"patient_id", patient}, {"devise", devise},
                                                               {"montant_total", 60}, {"montant_patient", 60},
                                                               {"date_facture", "2025-03-07"}}));
    }
    int64_t addLine(int64_t invoice, const std::string& libelle, double montant,
                    std::optional<std::string> syncId = std::nullopt) {
        return insert("facture_lignes", with(state(syncId), {{"facture_id", invoice}, {"type", "service"},
                                                             {"libelle", libelle}, {"montant", montant}}));
    }

    Json row(const std::string& table, int64_t id) { return one("SELECT * FROM " + table + " WHERE id = ?", {id}); }
    // `where` goes into the SQL as it stands; the default "1" is true for each row and so counts
    // the whole table.
    int64_t count(const std::string& table, const std::string& where = "1") {
        return one("SELECT COUNT(*) AS n FROM " + table + " WHERE " + where)["n"].get<int64_t>();
    }
    // Every POST and GET to the endpoint answered by `post` and an empty list.
    void accept(const QString& endpoint, Json data = {{"id", 41}}) {
        server->reply(QStringLiteral("POST"), endpoint, FakeReply::json(ok({{"data", data}})));
    }
    void list(const QString& endpoint, Json data) {
        server->reply(QStringLiteral("GET"), endpoint, FakeReply::json(ok({{"data", std::move(data)}})));
    }
    static sync::FetchArgs branchArgs() { return {kSyncToken, 1, 3}; }
};

} // namespace kesoru::test
