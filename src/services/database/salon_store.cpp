/*
 * Serves the salon's five tables, each through its own FamilyStore, all on one DatabaseService
 * held by reference. A catalogue row (stylist, service, chair) is written locally, handed out by
 * the unsynced lists, then settled by marking it synced, clearing its pending action or deleting
 * it. Services performed and payouts come in through upserts alone; they are read back as records,
 * as light rows or as sums made in SQL. Reads share small filter builders, so that two lists of
 * the same rows agree on their scope and order.
 */
#include "services/database/salon_store.h"

#include "core/conversion_error.h"
#include "core/fields.h"
#include "core/record_declaration.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/day_bounds.h"
#include "services/database/known_to_server.h"
#include "services/database/record_table.h"

#include <QStringList>

#include <sqlite3.h>

#include <map>
#include <set>
#include <string_view>

namespace kesoru {

namespace {
// Where a read also has a row limit, this order is what makes the rows kept the latest ones.
constexpr const char* kNewestFirst = "created_at DESC";
// The stylists' earnings screen weighs recent payouts; older ones are not needed there.
constexpr int64_t kRecentPayouts = 200;

// The branch's services performed, newest first: from the branch's date index, with no sort.
RowFilter servicesOfBranch(int64_t succursaleId) {
    return {.where = "succursale_id = ?", .values = {succursaleId}, .orderBy = kNewestFirst};
}

// The company is not in this filter: callers pass it to listAs beside it. `orderBy` becomes SQL
// text, which cannot be bound as a value, so it must stay a literal written in the code.
RowFilter branchCatalogue(int64_t succursaleId, const char* orderBy, bool excludePendingDelete) {
    return {.where = "succursale_id = ?", .values = {succursaleId}, .orderBy = orderBy,
            .excludePendingDelete = excludePendingDelete};
}
} // namespace

// The sync kind follows who writes the table: PendingAction for the three catalogue tables edited
// here, NotPushed for the two mirrors. The service is kept as a reference and must outlive this
// store.
SalonStore::SalonStore(DatabaseService& service)
    : _service(service), _coiffeurs(service, "coiffeurs", SyncKind::PendingAction),
      _services(service, "services_coiffure", SyncKind::PendingAction),
      _tables(service, "tables_coiffeur", SyncKind::PendingAction),
      _realises(service, "salon_services_realises", SyncKind::NotPushed),
      _paiements(service, "salon_paiements_coiffeurs", SyncKind::NotPushed) {}

SalonStore::SalonStore() : SalonStore(DatabaseService::instance()) {}

std::vector<Coiffeur> SalonStore::getAllCoiffeurs(int64_t succursaleId, int64_t companyId,
                                                  bool excludePendingDelete) const {
    return _coiffeurs.listAs<Coiffeur>(companyId, branchCatalogue(succursaleId, "nom ASC", excludePendingDelete));
}

std::vector<ServiceCoiffure> SalonStore::getAllServicesCoiffure(int64_t succursaleId, int64_t companyId,
                                                                bool excludePendingDelete) const {
    return _services.listAs<ServiceCoiffure>(companyId,
                                             branchCatalogue(succursaleId, "nom ASC", excludePendingDelete));
}

std::vector<TableCoiffeur> SalonStore::getAllTablesCoiffeur(int64_t succursaleId, int64_t companyId,
                                                            bool excludePendingDelete) const {
    return _tables.listAs<TableCoiffeur>(companyId, branchCatalogue(succursaleId, "numero ASC", excludePendingDelete));
}

std::vector<SalonServiceRealise> SalonStore::getAllSalonServicesRealises(int64_t succursaleId,
                                                                         int64_t companyId) const {
    // Every one: the stylists' dues and the day's figures add them all up.
    return _realises.listAs<SalonServiceRealise>(companyId, servicesOfBranch(succursaleId));
}

// Takes the same filter as getAllSalonServicesRealises, which keeps the two lists in step. The
// cell numbers 0 to 3 below follow the column names given to listStatement: reordering one means
// reordering the other.
std::vector<SalonServiceListe> SalonStore::getSalonServicesListes(int64_t succursaleId, int64_t companyId) const {
    // Four columns into a row of four members: a year of a busy salon listed without building each
    // of its services.
    auto stmt = _realises.listStatement(companyId, servicesOfBranch(succursaleId),
                                        {"id", "sync_id", "client_nom", "created_at"});
    sqlite::RowCells cells(*stmt);
    std::vector<SalonServiceListe> out;
    while (stmt->step()) {
        // Once for each row, after step() and before a cell is asked for, so that the cells belong
        // to the current row.
        cells.next();
        sqlite3_stmt* row = stmt->handle();
        SalonServiceListe& s = out.emplace_back();
        s.id = sqlite3_column_int64(row, 0);
        // A null leaves syncId without a value, which is not the same as a stored empty text: that
        // one gives an empty string.
        if (sqlite3_column_type(row, 1) != SQLITE_NULL)
            s.syncId = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(row, 1)),
                                         sqlite3_column_bytes(row, 1));
        // SQLite reports 0 bytes for a null and for an empty text alike, so both count as no
        // client, and the name itself is never copied.
        s.client = sqlite3_column_bytes(row, 2) > 0;
        // As the service's own reading has it: none is now, a text that is no date fails the read.
        try {
            // fromCell writes straight into createdAt; when it returns false the value goes
            // through read instead, so the field is set on both paths or an exception leaves the
            // function.
            if (!fields::nowWhenAbsent.fromCell(cells.cell(3), s.createdAt))
                s.createdAt = fields::nowWhenAbsent.read<DateTime>(cells.at(3));
        } catch (const ConversionError& e) {
            // Thrown again to name the column, with the reason kept. The rows already gathered are
            // lost with it: the caller gets the whole list or none of it.
            throw ConversionError("created_at", e.reason());
        }
    }
    return out;
}

// For ids 4 and 9 the bound text is "[4,9]", which json_each opens into one row per element. IN
// only tests membership, so an id given twice still yields one entry. The map has no order: a
// caller that needs one walks its own list of ids.
std::unordered_map<int64_t, SalonServiceRealise> SalonStore::getSalonServicesRealises(
    int64_t companyId, const std::vector<int64_t>& ids) const {
    std::unordered_map<int64_t, SalonServiceRealise> out;
    if (ids.empty()) return out;
    // The ids travel as one bound JSON array: one statement whatever their number.
    for (SalonServiceRealise& s : _realises.listAs<SalonServiceRealise>(
             companyId, {.where = "id IN (SELECT value FROM json_each(?))", .values = {Json(ids).dump()}}))
        out.emplace(*s.id, std::move(s));
    return out;
}

std::vector<SalonServiceRealise> SalonStore::getSalonServicesRealisesOfDays(int64_t succursaleId, int64_t companyId,
                                                                            const DateTime& firstDay,
                                                                            const DateTime& lastDay) const {
    // The day limits join the branch filter and are applied by the query, so rows of other days
    // are not built into records first.
    return _realises.listAs<SalonServiceRealise>(
        companyId, DayBounds(firstDay, lastDay).narrow(servicesOfBranch(succursaleId), "created_at"));
}

// The limit counts payouts to all stylists together, so one paid long ago may be missing here;
// getSalonPaiementsCoiffeurs counts only those of the stylists it is given.
std::vector<SalonPaiementCoiffeur> SalonStore::getAllSalonPaiementsCoiffeurs() const {
    return recordsOf<SalonPaiementCoiffeur>(_paiements.select({.orderBy = kNewestFirst, .limit = kRecentPayouts}));
}

namespace {

// Rows grouped by the stored stylist id and currency, folded here into integer ids and the two
// currencies: grouping on the computed values would make SQLite sort every row, where the raw
// columns come in order from the covering index.
std::vector<SalonSomme> sommes(DatabaseService& service, const std::string& sql, const std::vector<Json>& values) {
    // The SQL must select stylist, currency and sum in that order, since the cells are read by
    // position, and `values` must follow the order of its "?" marks.
    auto stmt = boundStatement(service, sql, values);
    // Several SQL groups can fold into one key, hence the += below: (7, "CDF", 100), (7, null, 50)
    // and (7, "USD", 20) give 150 in francs and 20 in dollars. The map also fixes the order of the
    // result: by stylist, francs before dollars.
    std::map<std::pair<int64_t, bool>, double> totals; // (stylist, in dollars)
    while (stmt->step()) {
        sqlite3_stmt* row = stmt->handle();
        // As CAST(… AS INTEGER) reads it: "7" and 7 are one stylist.
        const int64_t coiffeur = sqlite3_column_int64(row, 0);
        const auto* devise = reinterpret_cast<const char*>(sqlite3_column_text(row, 1));
        // A null currency comes back as a null pointer, tested before the view is built. The
        // comparison is exact, so "usd" in small letters counts as CDF.
        const bool usd = devise && std::string_view(devise, size_t(sqlite3_column_bytes(row, 1))) == "USD";
        totals[{coiffeur, usd}] += sqlite3_column_double(row, 2);
    }
    std::vector<SalonSomme> out;
    out.reserve(totals.size());
    for (const auto& [key, total] : totals)
        out.push_back({key.first, key.second ? QStringLiteral("USD") : QStringLiteral("CDF"), total});
    return out;
}

} // namespace

std::vector<SalonSomme> SalonStore::sumPartCoiffeurParCoiffeur(int64_t succursaleId, int64_t companyId) const {
    // TOTAL gives 0.0 where SUM would give null for a group of nulls. Rows without a stylist are
    // excluded because sommes would read their null id as stylist 0. A stylist with no row at all
    // gets no entry, not a zero.
    return sommes(_service,
                  "SELECT coiffeur_id, devise, TOTAL(part_coiffeur) FROM salon_services_realises "
                  "WHERE succursale_id = ? AND company_id = ? AND coiffeur_id IS NOT NULL GROUP BY coiffeur_id, devise",
                  {succursaleId, companyId});
}

std::vector<SalonSomme> SalonStore::sumMontantPayeParCoiffeur() const {
    // No row limit, unlike the payout lists: a sum over the latest 200 alone would shrink as older
    // payouts dropped out of it.
    return sommes(_service,
                  "SELECT coiffeur_id, devise, TOTAL(montant_paye) FROM salon_paiements_coiffeurs "
                  "WHERE coiffeur_id IS NOT NULL GROUP BY coiffeur_id, devise",
                  {});
}

std::vector<SalonPaiementCoiffeur> SalonStore::getSalonPaiementsCoiffeurs(const std::vector<int64_t>& coiffeurIds) const {
    // No stylist named means no payout, not the payouts of everyone.
    if (coiffeurIds.empty()) return {};
    // The ids are bound, one "?" each, in batches small enough for SQLite's limit on values.
    QStringList marks;
    std::vector<Json> values;
    for (int64_t id : coiffeurIds) {
        marks << QStringLiteral("?");
        values.emplace_back(id);
    }
    // Ids given twice are counted twice, as each takes its own mark: 900 entries still go to the
    // bound statement, 901 come here.
    if (values.size() > 900) {
        // More stylists than one statement binds: read them all, keep those named.
        std::vector<SalonPaiementCoiffeur> out;
        const std::set<int64_t> wanted(coiffeurIds.begin(), coiffeurIds.end());
        // Read without a limit on purpose: one in SQL would count the payouts of other stylists
        // too, and could leave fewer than 200 of those wanted.
        for (SalonPaiementCoiffeur& p : recordsOf<SalonPaiementCoiffeur>(_paiements.select({.orderBy = kNewestFirst}))) {
            // A payout without a stylist matches nobody and is skipped. As rows arrive newest
            // first, stopping at the 200th kept gives the same choice as the limit of the bound
            // query.
            if (p.coiffeurId && wanted.count(*p.coiffeurId)) out.push_back(std::move(p));
            if (out.size() >= size_t(kRecentPayouts)) break;
        }
        return out;
    }
    // The unary plus keeps SQLite on the date index: it reads back from the latest payout and stops
    // at the limit, where the stylists' index would have it sort every payout of theirs.
    return recordsOf<SalonPaiementCoiffeur>(_paiements.select(
        {.where = "+coiffeur_id IN (" + marks.join(QLatin1Char(',')).toStdString() + ")", .values = values,
         .orderBy = kNewestFirst, .limit = kRecentPayouts}));
}

bool SalonStore::isCoiffeurKnownToServer(int64_t id) const { return isKnownToServer(_service, _coiffeurs, id); }
bool SalonStore::isServiceCoiffureKnownToServer(int64_t id) const { return isKnownToServer(_service, _services, id); }
bool SalonStore::isTableCoiffeurKnownToServer(int64_t id) const { return isKnownToServer(_service, _tables, id); }
void SalonStore::markCoiffeurPendingDelete(int64_t id) const { _coiffeurs.markPendingDelete(id); }
void SalonStore::markServiceCoiffurePendingDelete(int64_t id) const { _services.markPendingDelete(id); }
void SalonStore::markTableCoiffeurPendingDelete(int64_t id) const { _tables.markPendingDelete(id); }

int64_t SalonStore::insertCoiffeur(const Coiffeur& coiffeur) const { return _coiffeurs.insert(coiffeur.toMap()); }
int64_t SalonStore::insertServiceCoiffure(const ServiceCoiffure& service) const {
    return _services.insert(service.toMap());
}
int64_t SalonStore::insertTableCoiffeur(const TableCoiffeur& table) const { return _tables.insert(table.toMap()); }

int SalonStore::updateCoiffeur(const Coiffeur& coiffeur) const { return _coiffeurs.updateRecord(coiffeur); }
int SalonStore::updateServiceCoiffure(const ServiceCoiffure& service) const {
    return _services.updateRecord(service);
}
int SalonStore::updateTableCoiffeur(const TableCoiffeur& table) const { return _tables.updateRecord(table); }

namespace {
// The columns the record's form holds, as the record holds them now.
template <class R>
Json formValues(const R& edited) {
    // Works for a record type whose declared() lists its form columns. Whatever the record carries
    // in other columns is left behind here and cannot overwrite the stored row.
    return R::declared().valuesOf(edited, R::declared().formColumns());
}
} // namespace

int SalonStore::modifierCoiffeur(int64_t id, const Coiffeur& c) const { return editQueued(_coiffeurs, id, formValues(c)); }

int SalonStore::modifierServiceCoiffure(int64_t id, const ServiceCoiffure& sv) const {
    return editQueued(_services, id, formValues(sv));
}

std::vector<Coiffeur> SalonStore::getUnsyncedCoiffeurs(int64_t companyId) const {
    return recordsOf<Coiffeur>(_coiffeurs.unsynced(companyId));
}
std::vector<ServiceCoiffure> SalonStore::getUnsyncedServicesCoiffure(int64_t companyId) const {
    return recordsOf<ServiceCoiffure>(_services.unsynced(companyId));
}
std::vector<TableCoiffeur> SalonStore::getUnsyncedTablesCoiffeur(int64_t companyId) const {
    return recordsOf<TableCoiffeur>(_tables.unsynced(companyId));
}

// `id` is the local one and finds the row; `serverId` is the one the server knows it by.
void SalonStore::markCoiffeurSynced(int64_t id, const QString& serverId) const {
    _coiffeurs.markSynced(id, {.serverId = serverId});
}
void SalonStore::markServiceCoiffureSynced(int64_t id, const QString& serverId) const {
    _services.markSynced(id, {.serverId = serverId});
}
void SalonStore::markTableCoiffeurSynced(int64_t id, const QString& serverId) const {
    _tables.markSynced(id, {.serverId = serverId});
}

void SalonStore::clearCoiffeurPendingAction(int64_t id) const { _coiffeurs.clearPendingAction(id); }
void SalonStore::clearServiceCoiffurePendingAction(int64_t id) const { _services.clearPendingAction(id); }
void SalonStore::clearTableCoiffeurPendingAction(int64_t id) const { _tables.clearPendingAction(id); }

// Takes the row out of the table itself, where markCoiffeurPendingDelete keeps it until the
// deletion has been pushed.
int SalonStore::deleteCoiffeurLocal(int64_t id) const { return _coiffeurs.deleteById(id); }
int SalonStore::deleteServiceCoiffureLocal(int64_t id) const { return _services.deleteById(id); }
int SalonStore::deleteTableCoiffeurLocal(int64_t id) const { return _tables.deleteById(id); }

void SalonStore::upsertSalonServicesRealises(const std::vector<SalonServiceRealise>& services,
                                             int64_t succursaleId, int64_t companyId) const {
    // These two values are the ones the branch reads filter on, so rows stored here are found
    // again under the same pair.
    _realises.upsertRecords(services, {{"succursale_id", succursaleId}, {"company_id", companyId}});
}

void SalonStore::upsertSalonPaiementsCoiffeurs(const std::vector<SalonPaiementCoiffeur>& paiements) const {
    // The empty object means no column is forced. With sync_id as the key, a payout fetched twice
    // updates its row and adds no second one.
    _paiements.upsertRecords(paiements, Json::object(), {"sync_id"});
}

} // namespace kesoru
