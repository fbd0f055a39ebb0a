/*
 * Stores returns with their lines, withdrawal vouchers and exchanges, each table through its own
 * FamilyStore built over one shared DatabaseService. Date-bounded lists take their filter from the
 * period helper, while the refund totals run their own grouped SQL on the database. A return's
 * header must exist before its lines, because the lines carry its local id, and writes that touch
 * several rows go through runInTransaction. For syncing, the unsynced readers supply rows to send,
 * and the markSynced methods then record the server's id for vouchers and exchanges; returns have
 * no such method here and change through updateRetour.
 */
#include "services/database/retours_store.h"

#include "core/readers.h"
#include "core/fields.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/day_bounds.h"

#include <string>

namespace kesoru {

namespace {
// Limits only the list from getAllRetraitBons; getUnsyncedRetraitBons does not use it.
constexpr int64_t kRetraitBonsShown = 500;

// The period condition on a date column, each bound as ISO text (the column holds the same form).
FamilyStore::Filter period(const char* dateColumn, const std::optional<DateTime>& debut,
                           const std::optional<DateTime>& fin) {
    // With neither bound given, the filter still carries the newest-first order, which
    // getEchangesContrevaleurOfDays relies on. Rows waiting for deletion stay in the result.
    FamilyStore::Filter f{.orderBy = std::string(dateColumn) + " DESC", .excludePendingDelete = false};
    // Condition and value are added in the same call, so the placeholders and the values keep the
    // same order. With both bounds on date_retour the text becomes "date_retour >= ? AND
    // date_retour <= ?", with debut's value first.
    const auto bound = [&](const char* op, const DateTime& at) {
        if (!f.where.empty()) f.where += " AND ";
        f.where.append(dateColumn).append(op).append(" ?");
        f.values.emplace_back(at.toIsoString());
    };
    // Both bounds are inclusive to the instant, not to the day: a fin at midnight on the 31st
    // leaves out a row dated 08:00 that day.
    if (debut) bound(" >=", *debut);
    if (fin) bound(" <=", *fin);
    return f;
}
} // namespace

RetoursStore::RetoursStore(DatabaseService& service)
    : _service(service), _retours(service, "retours_produits", SyncKind::StateFlag),
      _retourDetails(service, "retour_details", SyncKind::NotPushed),
      _retraitBons(service, "retrait_bons", SyncKind::PendingAction),
      _echanges(service, "echanges_contrevaleur", SyncKind::PendingAction) {}

RetoursStore::RetoursStore() : RetoursStore(DatabaseService::instance()) {}

// --- Returns

std::vector<Json> RetoursStore::getRetours(int64_t companyId, std::optional<DateTime> dateDebut,
                                           std::optional<DateTime> dateFin) const {
    return _retours.list(companyId, period("date_retour", dateDebut, dateFin));
}

std::vector<RetourProduit> RetoursStore::getRetourRecords(int64_t companyId, std::optional<DateTime> dateDebut,
                                                          std::optional<DateTime> dateFin) const {
    return _retours.listAs<RetourProduit>(companyId, period("date_retour", dateDebut, dateFin));
}

std::optional<Json> RetoursStore::getRetour(int64_t id, int64_t companyId) const { return _retours.findById(id, companyId); }

std::optional<RetourProduit> RetoursStore::getRetourRecord(int64_t id, int64_t companyId) const {
    const std::optional<Json> row = getRetour(id, companyId);
    if (!row) return std::nullopt;
    return RetourProduit::fromMap(*row);
}

// Selects by return id alone, so a caller that needs the company checked has to look the return up
// with getRetour first.
std::vector<Json> RetoursStore::getRetourDetails(int64_t retourId) const {
    return _retourDetails.select({.where = "retour_id = ?", .values = {retourId}});
}

int64_t RetoursStore::insertRetour(const Json& row) const { return _retours.insert(row); }

int64_t RetoursStore::insertRetour(const RetourProduit& retour) const { return _retours.insert(retour.toMap()); }

void RetoursStore::updateRetour(int64_t id, const Json& columns) const { _retours.updateById(id, columns); }

void RetoursStore::insertRetourDetails(int64_t retourId, const std::vector<Json>& lines) const {
    _service.runInTransaction([&] {
        for (const Json& line : lines) {
            // The row is copied because the caller's lines are const, and the key is then
            // overwritten: a line that arrives with retour_id 3 is stored under 8 when retourId is
            // 8.
            Json row = line;
            row["retour_id"] = retourId;
            _retourDetails.insert(row);
        }
    });
}

void RetoursStore::insertRetourLines(int64_t retourId, const std::vector<RetourDetail>& lines) const {
    // Every record is converted before insertRetourDetails opens its transaction.
    std::vector<Json> rows;
    rows.reserve(lines.size());
    for (const RetourDetail& line : lines) rows.push_back(line.toMap());
    insertRetourDetails(retourId, rows);
}

void RetoursStore::deleteRetourDetails(int64_t retourId) const {
    _retourDetails.deleteWhere("retour_id = ?", {retourId});
}

void RetoursStore::replaceRetourDetails(int64_t retourId, const std::vector<Json>& lines) const {
    // insertRetourDetails calls runInTransaction again inside this one, so the all-or-nothing
    // result depends on nested calls being accepted and on the inner one not committing the delete
    // by itself. An empty list simply clears the return's lines.
    _service.runInTransaction([&] {
        deleteRetourDetails(retourId);
        insertRetourDetails(retourId, lines);
    });
}

int64_t RetoursStore::insertRetourWithDetails(const Json& row, const std::vector<Json>& lines) const {
    return _service.runInTransaction([&] {
        // The header goes in first because its new local id is what ties the lines to it.
        const int64_t id = insertRetour(row);
        insertRetourDetails(id, lines);
        return id;
    });
}

std::vector<Json> RetoursStore::getUnsyncedRetours(int64_t companyId) const { return _retours.unsynced(companyId); }

std::vector<Json> RetoursStore::getSyncedRetours(int64_t companyId) const {
    return _retours.list(companyId, {.where = "sync_id IS NOT NULL"});
}

// --- Withdrawal vouchers

std::vector<RetraitBon> RetoursStore::getAllRetraitBons(int64_t companyId) const {
    // Vouchers waiting for deletion are listed too, and so take up places within the limit.
    return _retraitBons.listAs<RetraitBon>(
        companyId, {.orderBy = "created_at DESC", .limit = kRetraitBonsShown, .excludePendingDelete = false});
}

int64_t RetoursStore::insertRetraitBon(const RetraitBon& bon) const { return _retraitBons.insert(bon.toMap()); }

void RetoursStore::updateRetraitBon(const RetraitBon& bon) const {
    // A voucher that was never stored has no local id to update; it is ignored without an error,
    // so the caller gets no sign that nothing was written.
    if (!bon.id) return;
    _retraitBons.updateById(*bon.id, bon.toMap(), bon.companyId);
}

std::vector<RetraitBon> RetoursStore::getUnsyncedRetraitBons(int64_t companyId) const {
    return recordsOf<RetraitBon>(_retraitBons.unsynced(companyId));
}

void RetoursStore::markRetraitBonSynced(int64_t id, const QString& serverId, const QString& numeroBon) const {
    // The number is written exactly as given, unlike for exchanges, where it is optional; the
    // caller must therefore hold the final number before calling.
    _retraitBons.markSynced(
        id, {.serverId = serverId, .set = {{"pending_create_payload", nullptr}, {"numero_bon", numeroBon}}});
}

int RetoursStore::deleteRetraitBonLocal(int64_t id) const { return _retraitBons.deleteById(id); }

// --- Counter-value exchanges

std::vector<EchangeContrevaleur> RetoursStore::getAllEchangesContrevaleur(int64_t companyId,
                                                                          std::optional<DateTime> dateDebut,
                                                                          std::optional<DateTime> dateFin) const {
    const FamilyStore::Filter listed = period("date_echange", dateDebut, dateFin);
    // The count takes its whole condition from the filter, whereas the list gets the company as an
    // argument, so the company test is added by hand here. Its value must come first: with both
    // bounds the values are companyId, debut, fin, matching the placeholders. The pending-delete
    // setting equals that of the list, so both cover the same rows.
    FamilyStore::Filter counted{.where = "company_id = ?", .values = {companyId}, .excludePendingDelete = false};
    if (!listed.where.empty()) {
        counted.where += " AND " + listed.where;
        counted.values.insert(counted.values.end(), listed.values.begin(), listed.values.end());
    }
    const int64_t n = _echanges.count(counted);
    const auto& table = EchangeContrevaleur::rowTable();
    // Columns are narrowed to the record's keys only when its table reads no others; otherwise an
    // empty list is passed, naming no columns.
    auto stmt = _echanges.listStatement(companyId, listed,
                                        table.readsOwnKeysOnly() ? table.readKeys() : std::vector<std::string>{});
    return sqlite::readRecords<EchangeContrevaleur>(*stmt, table, size_t(n));
}

std::vector<EchangeContrevaleur> RetoursStore::getEchangesContrevaleurOfDays(int64_t companyId, const DateTime& firstDay,
                                                                           const DateTime& lastDay) const {
    // The period call without bounds supplies only the order and the pending-delete setting;
    // DayBounds adds the day conditions.
    return _echanges.listAs<EchangeContrevaleur>(
        companyId, DayBounds(firstDay, lastDay).narrow(period("date_echange", std::nullopt, std::nullopt), "date_echange"));
}

int64_t RetoursStore::insertEchangeContrevaleur(const EchangeContrevaleur& echange) const {
    return _echanges.insert(echange.toMap());
}

namespace {
// What the returns that meet `where` (the company's condition included) refunded, per sale.
std::unordered_map<int64_t, double> remboursements(SQLite::Database& db, const std::string& where,
                                                   const std::vector<Json>& values) {
    // A sale with a refund of 30, an exchange holding 50 and a return whose amount is NULL totals
    // 30. Returns without a sale fall into one NULL group, which the integer test drops. The
    // condition is pasted into the SQL, so changing data belongs in the bound values, in
    // placeholder order.
    std::unordered_map<int64_t, double> out;
    for (const Json& row : sqlite::query(db,
                                         "SELECT vente_id, SUM(CASE WHEN type_operation = 'echange' THEN 0 "
                                         "ELSE COALESCE(montant_rembourse, 0) END) AS rembourse FROM retours_produits "
                                         "WHERE " + where + " GROUP BY vente_id",
                                         values))
        if (row["vente_id"].is_number_integer()) out[row["vente_id"].get<int64_t>()] = _toDouble(row, "rembourse");
    return out;
}
} // namespace

std::unordered_map<int64_t, double> RetoursStore::getRemboursementsDesVentes(int64_t companyId,
                                                                            const std::vector<int64_t>& venteIds) const {
    // No ids means no statement. Otherwise ids 12 and 15 are bound as the text [12,15], and an id
    // given twice does not double its total, since IN only tests membership. A sale missing from
    // the result had no matching return.
    if (venteIds.empty()) return {};
    // The ids travel as one bound JSON array: one statement whatever their number. The unary plus
    // keeps SQLite off the company index: without statistics it would prefer its equality and read
    // every return of the company.
    return remboursements(_service.database(), "vente_id IN (SELECT value FROM json_each(?)) AND +company_id = ?",
                          {Json(venteIds).dump(), companyId});
}

bool RetoursStore::hasRetourNumero(int64_t companyId, const QString& numeroRetour) const {
    // Returns waiting for deletion are counted as well, so their numbers still read as taken.
    return _retours.count({.where = "company_id = ? AND numero_retour = ?",
                           .values = {companyId, toStd(numeroRetour)},
                           .excludePendingDelete = false}) > 0;
}

bool RetoursStore::hasEchangeNumero(int64_t companyId, const QString& numeroEchange) const {
    return _echanges.count({.where = "company_id = ? AND numero_echange = ?",
                            .values = {companyId, toStd(numeroEchange)},
                            .excludePendingDelete = false}) > 0;
}

std::vector<EchangeContrevaleur> RetoursStore::getUnsyncedEchangesContrevaleur(int64_t companyId) const {
    return recordsOf<EchangeContrevaleur>(_echanges.unsynced(companyId));
}

void RetoursStore::markEchangeContrevaleurSynced(int64_t id, const QString& serverId,
                                                 const std::optional<QString>& numeroEchange) const {
    // Starts as an empty object rather than null, so markSynced receives a map of columns even
    // when there is no number to set.
    Json set = Json::object();
    if (numeroEchange) set["numero_echange"] = *numeroEchange;
    _echanges.markSynced(id, {.serverId = serverId, .set = std::move(set)});
}

} // namespace kesoru
