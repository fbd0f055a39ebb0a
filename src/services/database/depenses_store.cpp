/*
 * Keeps a company's expenses in the `depenses` table through one FamilyStore, which does the SQL,
 * and turns its rows into Depense objects. A push starts with getUnsyncedDepenses, because the
 * rows remembered there are what markDepenseSynced and clearDepensePendingAction later compare
 * with the stored row. An expense marked for deletion while its creation is on the way thus keeps
 * its deletion.
 */
#include "services/database/depenses_store.h"

#include "services/database/database_service.h"
#include "services/database/day_bounds.h"
#include "services/database/known_to_server.h"

#include <QDate>

#include <algorithm>

namespace kesoru {

DepensesStore::DepensesStore(DatabaseService& service)
    : _service(service), _depenses(service, "depenses", SyncKind::PendingAction) {}

DepensesStore::DepensesStore() : DepensesStore(DatabaseService::instance()) {}

std::vector<Depense> DepensesStore::getAllDepenses(int64_t companyId, bool excludePendingDelete) const {
    return _depenses.listAs<Depense>(companyId,
                                     {.orderBy = "date_depense DESC", .excludePendingDelete = excludePendingDelete});
}

std::vector<Depense> DepensesStore::getDepensesBetween(int64_t companyId, const DateTime& start,
                                                      const DateTime& end) const {
    // For 10 to 12 March the text bounds read from the 9th and stop before the 14th; the exact
    // instants are compared below.
    std::vector<Depense> rows =
        _depenses.listAs<Depense>(companyId, DayBounds(start.addDays(-1), end.addDays(1)).narrow({}, "date_depense"));
    std::erase_if(rows, [&](const Depense& d) { return d.dateDepense < start || d.dateDepense > end; });
    // Sorted on the parsed instants, since the order of the texts is not that of the instants when
    // zones differ; equal dates keep the order they were read in.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const Depense& a, const Depense& b) { return a.dateDepense > b.dateDepense; });
    return rows;
}

std::vector<Depense> DepensesStore::getDepensesOfDays(int64_t companyId, const DateTime& firstDay,
                                                     const DateTime& lastDay) const {
    return _depenses.listAs<Depense>(companyId, DayBounds(firstDay, lastDay).narrow({.orderBy = "date_depense DESC"},
                                                                                     "date_depense"));
}

int64_t DepensesStore::insertDepense(const Depense& depense) const { return _depenses.insert(depense.toMap()); }

std::vector<Depense> DepensesStore::getUnsyncedDepenses(int64_t companyId) const {
    return recordsOf<Depense>(_depenses.unsynced(companyId));
}

void DepensesStore::markDepenseSynced(int64_t id, const QString& serverId,
                                      const std::optional<QString>& numeroBon) const {
    Json set = Json::object();
    // Without a number the map stays empty, so the update does not name the column at all.
    if (numeroBon) set["numero_bon"] = *numeroBon;
    _depenses.markSynced(id, {.serverId = serverId, .set = std::move(set)});
}

void DepensesStore::clearDepensePendingAction(int64_t id) const { _depenses.clearPendingAction(id); }

void DepensesStore::markDepensePendingDelete(int64_t id) const { _depenses.markPendingDelete(id); }

int DepensesStore::deleteDepenseLocal(int64_t id) const { return _depenses.deleteById(id); }

bool DepensesStore::isDepenseKnownToServer(int64_t id) const { return isKnownToServer(_service, _depenses, id); }

} // namespace kesoru
