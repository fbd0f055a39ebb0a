/*
 * Stores sales and their lines in SQLite and reads them back for the till, the push to the server,
 * the sales history and transfer between workstations. Header writes go through one family store
 * and line writes through another, while the larger reads are SQL built here. A sale is recorded
 * in one transaction: the header first, since its new id is what the lines must carry. Pushing
 * reads the unsynced sales, then marks each one synced or in conflict, and a conflict holds the
 * sale back until it is cleared. The history works in two steps, line ids first and full rows for
 * chosen ids after. Export and import replace local client and product ids with server ids, since
 * local ids differ from one workstation to another.
 */
#include "services/database/sales_store.h"

#include "core/conversion_error.h"
#include "core/fields.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/day_bounds.h"
#include "services/database/schema/schema.h"
#include "services/database/search_keys.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <QRegularExpression>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <tuple>
#include <unordered_map>
#include <string>

namespace kesoru {

namespace {
// Pushable sales: a conflict the server reported keeps a sale out until the user retries it.
constexpr const char* kNoConflict = "(conflict_reason IS NULL OR conflict_reason = '')";

// The line columns with the name stored at sale time kept over the product's current one, so a
// line of a product deleted since still shows what was sold.
const std::string& detailsSql() {
    // Built on first use from the schema definition, so a column added to the table reaches these
    // reads without an edit here. The text stops after "WHERE ", so each caller must append a
    // condition on `vd` or `p`.
    static const std::string sql = [] {
        std::string columns;
        for (const schema::Column& c : tableDefinition("vente_details").columns) {
            // `product_name` is left out because the COALESCE below supplies it; listing it here
            // too would return two columns of that name.
            if (c.name == "product_name" || c.leftToStep) continue;
            columns.append("vd.").append(c.name).append(", ");
        }
        // Each column was appended with its trailing ", ", for example "vd.quantity, ", so the
        // COALESCE can follow directly.
        return "SELECT " + columns +
               "COALESCE(vd.product_name, p.name) AS product_name FROM vente_details vd "
               "LEFT JOIN products p ON vd.product_id = p.id WHERE ";
    }();
    return sql;
}

// Gives one record per element of "details", in the same order. importVentes relies on this when
// it pairs line i with element i of the raw array. A sale without "details" gives an empty list,
// while a value that is not an array throws.
std::vector<VenteDetail> readLines(const Json& element) {
    std::vector<VenteDetail> lines;
    const Json* details = lookup(element, "details");
    if (!details) return lines;
    if (!details->is_array())
        throw ConversionError("details", std::string("liste attendue, reçu ") + fields::kindName(*details));
    for (const Json& line : *details) {
        VenteDetail d = VenteDetail::fromMap(line);
        // The id in the element numbers a row of the database it was exported from, so it must not
        // reach an insert here.
        d.id.reset();
        lines.push_back(std::move(d));
    }
    return lines;
}
} // namespace

// The store keeps a reference to the service, which must outlive it. Sale headers carry a push
// state; lines are declared as not pushed on their own.
SalesStore::SalesStore(DatabaseService& service)
    : _service(service), _ventes(service, "ventes", SyncKind::StateFlag),
      _details(service, "vente_details", SyncKind::NotPushed) {}

SalesStore::SalesStore() : SalesStore(DatabaseService::instance()) {}

// The lines are taken by value so that the new sale id can be written into them without changing
// the caller's list.
int64_t SalesStore::enregistrerVente(Vente vente, std::vector<VenteDetail> lines,
                                     const std::vector<StockTaken>& stock) const {
    return _service.runInTransaction([&] {
        const int64_t id = insertVente(vente);
        // Built on the same service, so the stock changes belong to this transaction and are
        // undone with the sale if a later line fails.
        const CatalogueStore catalogue(_service);
        for (const StockTaken& s : stock) catalogue.removeSoldStock(s.productId, s.quantity);
        for (VenteDetail& line : lines) line.venteId = id;
        insertVenteDetails(lines);
        return id;
    });
}

int64_t SalesStore::insertVente(const Vente& vente) const { return _ventes.insert(vente.toMap()); }

// Opens no transaction of its own. enregistrerVente and importVentes both call it inside
// runInTransaction, so a line that throws takes its header back with it.
int SalesStore::insertVenteDetails(const std::vector<VenteDetail>& lines) const {
    int inserted = 0;
    for (const VenteDetail& line : lines) {
        _details.insert(line.toMap());
        ++inserted;
    }
    return inserted;
}

int SalesStore::updateVente(const Vente& vente) const {
    // A record without a local id names no row, so 0 comes back without touching the database.
    if (!vente.id) return 0;
    return _ventes.updateById(*vente.id, vente.toMap(), vente.companyId);
}

std::vector<Vente> SalesStore::getAllVentes(int64_t companyId, std::optional<int64_t> succursaleId) const {
    FamilyStore::Filter f{.orderBy = "date_vente DESC"};
    // A branch id of 0 or less means no branch filter. _ventesOfDays and saleConditions apply the
    // same test, so a change to this rule has to be made in all three.
    if (succursaleId && *succursaleId >= 1) {
        f.where = "succursale_id = ?";
        f.values.emplace_back(*succursaleId);
    }
    return _ventes.listAs<Vente>(companyId, f);
}

std::vector<Vente> SalesStore::getVentesFromDay(int64_t companyId, const DateTime& day,
                                                std::optional<int64_t> succursaleId) const {
    return _ventesOfDays(companyId, day, std::nullopt, succursaleId);
}

std::vector<Vente> SalesStore::getVentesOfDays(int64_t companyId, const DateTime& firstDay, const DateTime& lastDay,
                                               std::optional<int64_t> succursaleId) const {
    return _ventesOfDays(companyId, firstDay, lastDay, succursaleId);
}

// With a last day the period is closed and DayBounds supplies the date condition; without one it
// runs from the first day onwards. Condition and value are appended together, because the bare "?"
// marks are matched to the values by position.
std::vector<Vente> SalesStore::_ventesOfDays(int64_t companyId, const DateTime& firstDay,
                                             const std::optional<DateTime>& lastDay,
                                             std::optional<int64_t> succursaleId) const {
    // The unary plus keeps SQLite off the company and branch indexes: without statistics it
    // would prefer their equality and visit every sale of the company.
    std::string sql = "SELECT " + _ventes.columnList(Vente::rowTable().readKeys()) + " FROM ventes WHERE ";
    std::string where = "+company_id = ?";
    std::vector<Json> values{companyId};
    if (lastDay) {
        DayBounds(firstDay, *lastDay).addTo(where, values, "date_vente");
    } else {
        where += " AND date_vente >= ?";
        // A date alone sorts before any timestamp of the same day: "2025-03-07" is less than
        // "2025-03-07T08:15:00", so the whole first day is included.
        values.emplace_back(firstDay.toDateOnlyString());
    }
    sql += where;
    if (succursaleId && *succursaleId >= 1) {
        sql += " AND +succursale_id = ?";
        values.emplace_back(*succursaleId);
    }
    sql += " ORDER BY date_vente DESC";
    return queryRecords<Vente>(_service, sql, values);
}

// The company is part of the condition, so the id of another company's sale gives no record.
std::optional<Vente> SalesStore::getVenteById(int64_t id, int64_t companyId) const {
    static const std::string sql = "SELECT " + _ventes.columnList(Vente::rowTable().readKeys()) +
                                   " FROM ventes WHERE id = ? AND company_id = ? LIMIT 1";
    return queryRecord<Vente>(_service, sql, {id, companyId});
}

// Columns are read by position below, so the order of the SELECT list and the getColumn indexes
// must change together. The company is written as ?1 in both places and is therefore bound once.
std::vector<SalesStore::ReturnableVente> SalesStore::getReturnableVentes(int64_t companyId) const {
    SQLite::Statement q(_service.database(),
                        "SELECT id, numero_vente, client_id, date_vente, total_ttc, payment_currency FROM ventes "
                        "WHERE company_id = ?1 AND (cancelled IS NULL OR cancelled = 0) AND client_id IS NOT NULL "
                        "AND sync_id IS NOT NULL AND sync_id <> '' "
                        // A sale returned once is never refunded twice, whatever a fetch wrote over
                        // its `cancelled` meanwhile.
                        "AND NOT EXISTS (SELECT 1 FROM retours_produits r WHERE r.vente_id = ventes.id "
                        "AND r.company_id = ?1) ORDER BY date_vente DESC");
    q.bind(1, companyId);
    std::vector<ReturnableVente> out;
    while (q.executeStep()) {
        ReturnableVente v;
        v.id = q.getColumn(0).getInt64();
        v.numeroVente = QString::fromUtf8(q.getColumn(1).getText());
        v.clientId = q.getColumn(2).getInt64();
        v.dateVente = QString::fromUtf8(q.getColumn(3).getText());
        v.totalTtc = q.getColumn(4).getDouble();
        // The default replaces NULL alone; a currency stored as empty text stays empty.
        v.paymentCurrency = q.getColumn(5).isNull() ? QStringLiteral("CDF") : QString::fromUtf8(q.getColumn(5).getText());
        out.push_back(std::move(v));
    }
    return out;
}

// Lines whose product row is gone are still returned, because the product is LEFT JOINed and the
// stored name comes first.
std::vector<VenteDetail> SalesStore::getVenteDetails(int64_t venteId) const {
    static const std::string sql = detailsSql() + "vd.vente_id = ?";
    return queryRecords<VenteDetail>(_service, sql, {venteId});
}

std::vector<VenteDetail> SalesStore::getVenteDetailsOf(const std::vector<int64_t>& venteIds) const {
    if (venteIds.empty()) return {};
    // The ids travel as one bound JSON array: one statement whatever their number.
    static const std::string sql =
        detailsSql() + "vd.vente_id IN (SELECT value FROM json_each(?)) ORDER BY vd.vente_id, vd.id";
    // For ids 3 and 8 the bound text is "[3,8]", which json_each turns back into two integer rows.
    const Json ids(venteIds);
    return queryRecords<VenteDetail>(_service, sql, {ids.dump()});
}

void SalesStore::deleteVenteDetailById(int64_t id) const { _details.deleteById(id); }

int SalesStore::updateVenteTotals(int64_t id, int64_t companyId, double totalHt, double tva, double totalTtc) const {
    return _ventes.updateById(id, {{"total_ht", totalHt}, {"tva", tva}, {"total_ttc", totalTtc}}, companyId);
}

// The three columns change together. Clearing the conflict without setting `is_synced` would make
// the sale eligible for getUnsyncedVentes again.
void SalesStore::cancelVenteLocal(int64_t id) const {
    _ventes.updateById(id, {{"cancelled", 1}, {"is_synced", 1}, {"conflict_reason", nullptr}});
}

// A sale leaves this list through markVenteAsSynced, markVenteConflict or cancelVenteLocal.
// clearVenteConflict lets one held back by a conflict return to it.
std::vector<Vente> SalesStore::getUnsyncedVentes(int64_t companyId) const {
    return recordsOf<Vente>(_ventes.unsynced(companyId, {}, kNoConflict));
}

// Columns go into `set` when a value was given, so an omitted figure leaves the stored one as it
// is. The balance comes before the points earned and both have the same type, so swapped arguments
// would compile without complaint.
void SalesStore::markVenteAsSynced(int64_t id, const QString& serverId, std::optional<int64_t> pointsBalance,
                                   std::optional<int64_t> pointsEarned,
                                   const std::optional<QString>& numeroVente) const {
    Json set = Json::object();
    if (pointsEarned) set["fidelite_points_earned"] = *pointsEarned;
    if (pointsBalance) set["fidelite_points_balance"] = *pointsBalance;
    // An empty number is ignored, otherwise it would overwrite the one the sale already has.
    if (numeroVente && !numeroVente->isEmpty()) set["numero_vente"] = *numeroVente;
    _ventes.markSynced(id, {.serverId = serverId, .set = std::move(set)});
}

// The reason must not be empty: kNoConflict reads an empty text as no conflict, and the sale would
// stay in the push list.
void SalesStore::markVenteConflict(int64_t id, const QString& reason) const {
    _ventes.updateById(id, {{"conflict_reason", reason}});
}

void SalesStore::clearVenteConflict(int64_t id) const { _ventes.updateById(id, {{"conflict_reason", nullptr}}); }

// Both bounds are inclusive and carry their time of day, unlike the day-based reads above. The SQL
// aliases become the keys of the returned rows.
std::vector<Json> SalesStore::getVentesForProduct(int64_t productId, int64_t companyId, std::optional<DateTime> start,
                                                  std::optional<DateTime> end) const {
    std::string sql =
        "SELECT v.date_vente AS date_operation, v.numero_vente AS reference, vd.quantity AS quantite "
        "FROM vente_details vd JOIN ventes v ON vd.vente_id = v.id "
        "WHERE vd.product_id = ? AND v.company_id = ? AND (v.cancelled = 0 OR v.cancelled IS NULL)";
    std::vector<Json> values{productId, companyId};
    if (start) {
        sql += " AND v.date_vente >= ?";
        values.emplace_back(start->toIsoString());
    }
    if (end) {
        sql += " AND v.date_vente <= ?";
        values.emplace_back(end->toIsoString());
    }
    sql += " ORDER BY v.date_vente ASC";
    return sqlite::query(_service.database(), sql, values);
}

// ---- sales history -----------------------------------------------------------------------

namespace {

// Expects the clients table under the alias `c`. Each part falls back to '' because joining NULL
// with || gives NULL; TRIM then removes the space left when one part is missing, and a sale
// without a client gives ''.
const char* const kClientName = "TRIM(COALESCE(c.first_name, '') || ' ' || COALESCE(c.last_name, ''))";
// Expects the lines as `d` and the products as `p`. The final '' keeps the result from being NULL
// when neither name exists.
const char* const kProductName = "COALESCE(d.product_name, p.name, '')";

// The conditions on a sale shared by the lines and the statistics.
struct SaleConditions {
    // Condition text on the sale alias `v`, without the word WHERE. Its bare "?" marks match
    // `values` in order.
    std::string where;
    std::vector<Json> values;
    // Tells the caller to join the tables that the search condition refers to before calling
    // addSearch.
    bool searching = false;
};

// The lines and the statistics both start from this, so a filter added here applies to the list
// and to its totals alike. The company condition comes first, which means `values` holds at least
// one entry.
SaleConditions saleConditions(const SalesStore::HistoryQuery& q) {
    SaleConditions c;
    std::string& where = c.where;
    std::vector<Json>& values = c.values;
    c.searching = !q.search.isEmpty();
    where = "v.company_id = ? AND v.cancelled = 0";
    values = {q.companyId};
    if (q.succursaleId && *q.succursaleId >= 1) {
        where += " AND v.succursale_id = ?";
        values.emplace_back(*q.succursaleId);
    }
    if (q.createdBy) {
        where += " AND v.created_by = ?";
        values.emplace_back(*q.createdBy);
    }
    if (q.paymentStatus) {
        where += " AND v.payment_status = ?";
        values.emplace_back(q.paymentStatus->toStdString());
    }
    // Stored dates are ISO texts of one form, so text order is time order.
    if (q.after) {
        where += " AND v.date_vente > ?";
        values.emplace_back(q.after->toIsoString());
    }
    if (q.before) {
        where += " AND v.date_vente < ?";
        values.emplace_back(q.before->toIsoString());
    }
    return c;
}

// Adds the search to a statement on the sale `v`: the sales its keys name first, then `exact`,
// the condition on the folded texts (its "?1x" is the pattern), on those alone. The company
// ("?1c"), the folded text ("?1t") and the pattern are bound once for all their uses.
void addSearch(std::string& where, std::vector<Json>& values, const SalesStore::HistoryQuery& q,
               const std::string& exact) {
    // SQLite numbers bare "?" marks from 1 in order of appearance, so the next three numbers are
    // free. With company and branch already bound, these become ?3, ?4 and ?5. The numbers hold as
    // long as the search text comes after every bare "?" in the statement.
    const std::string company = "?" + std::to_string(values.size() + 1);
    const std::string text = "?" + std::to_string(values.size() + 2);
    const std::string pattern = "?" + std::to_string(values.size() + 3);
    values.emplace_back(q.companyId);
    values.emplace_back(search::folded(q.search).toStdString());
    values.emplace_back(search::likePattern(q.search));
    // The key condition can be empty; the folded-text condition then does the filtering alone.
    if (const std::string keys = search::candidateSales(q.search, company, text, pattern); !keys.empty())
        where += " AND " + keys;
    std::string condition = exact;
    // Puts the pattern's real number in place of each "?1x". With the company as the sole earlier
    // value, each becomes "?4". The loop ends because no replacement brings the placeholder back.
    for (size_t at; (at = condition.find("?1x")) != std::string::npos;) condition.replace(at, 3, pattern);
    where += " AND " + condition;
}

} // namespace

// Reads ids alone, so a long history stays cheap to list; historyLines then loads the rows for the
// ids it is given.
std::vector<int64_t> SalesStore::historyLineIds(const HistoryQuery& q) const {
    SQLite::Database& db = _service.database();
    auto [where, values, searching] = saleConditions(q);
    // A line shows when its sale number, product or client holds the text.
    std::string sql = "SELECT d.id FROM ventes v JOIN vente_details d ON d.vente_id = v.id ";
    // Products and clients are needed for matching text alone, so an unfiltered list skips both
    // joins. They are LEFT JOINs so that a line without a product row or a sale without a client
    // can still match on its other texts.
    if (searching) {
        sql += "LEFT JOIN products p ON p.id = d.product_id "
               "LEFT JOIN clients c ON c.id = v.client_id AND c.company_id = v.company_id ";
        addSearch(where, values, q,
                  std::string("(kesoru_fold(v.numero_vente) LIKE ?1x ESCAPE '\\' OR kesoru_fold(") + kProductName +
                      ") LIKE ?1x ESCAPE '\\' OR kesoru_fold(CASE WHEN c.id IS NULL THEN 'Anonyme' ELSE " +
                      kClientName + " END) LIKE ?1x ESCAPE '\\')");
    }
    // The sale id breaks ties between equal dates, which keeps the lines of one sale next to each
    // other.
    sql += "WHERE " + where + " ORDER BY v.date_vente DESC, v.id DESC";
    SQLite::Statement st(db, sql);
    sqlite::bindAll(st, values);
    std::vector<int64_t> ids;
    ids.reserve(4096);
    while (st.executeStep()) ids.push_back(st.getColumn(0).getInt64());
    return ids;
}

// Counts sales, not lines. When a product name matches, the whole sale's total is added, although
// historyLineIds lists just the matching lines of that sale.
Json SalesStore::historyStats(const HistoryQuery& q) const {
    SQLite::Database& db = _service.database();
    auto [where, values, searching] = saleConditions(q);
    // SUM over no rows is NULL, and the 0.0 turns that into a real zero.
    std::string sql = "SELECT COUNT(*) AS ventes, COALESCE(SUM(v.total_ttc), 0.0) AS total_ttc FROM ventes v ";
    if (searching) {
        sql += "LEFT JOIN clients c ON c.id = v.client_id AND c.company_id = v.company_id ";
        // Lines are tested with EXISTS instead of a join: a sale of 100 with three matching lines
        // would otherwise count as three sales and add 300.
        addSearch(where, values, q,
                  std::string("(kesoru_fold(v.numero_vente) LIKE ?1x ESCAPE '\\' OR kesoru_fold(CASE WHEN "
                              "c.id IS NULL THEN 'Anonyme' ELSE ") +
                      kClientName +
                      " END) LIKE ?1x ESCAPE '\\' OR EXISTS (SELECT 1 FROM vente_details d LEFT JOIN products p ON "
                      "p.id = d.product_id WHERE d.vente_id = v.id AND kesoru_fold(" +
                      kProductName + ") LIKE ?1x ESCAPE '\\'))");
    }
    sql += "WHERE " + where;
    const std::vector<Json> rows = sqlite::query(db, sql, values);
    return rows.empty() ? Json{{"ventes", 0}, {"total_ttc", 0.0}} : rows.front();
}

// Filters on the line ids alone; company, cancellation and search were applied when historyLineIds
// chose them. A sale without a client gets a null `client_id` and an empty `client_name`, not the
// "Anonyme" that the search matches.
std::vector<Json> SalesStore::historyLines(const std::vector<int64_t>& lineIds) const {
    if (lineIds.empty()) return {};
    std::string sql = std::string("SELECT d.id, d.vente_id, d.product_id, d.quantity, d.unit_price, d.tva_amount, d.total_price, "
                                  "COALESCE(d.product_name, p.name) AS product_name, v.numero_vente, v.date_vente, "
                                  "v.payment_currency, v.remise_montant, v.sync_id, v.conflict_reason, c.id AS client_id, ") +
                      kClientName +
                      " AS client_name FROM vente_details d JOIN ventes v ON v.id = d.vente_id "
                      "LEFT JOIN products p ON p.id = d.product_id "
                      "LEFT JOIN clients c ON c.id = v.client_id AND c.company_id = v.company_id WHERE d.id IN (";
    std::vector<Json> values;
    values.reserve(lineIds.size());
    // One bound value per id, so three ids give "?,?,?". SQLite limits the number of bound values
    // in a statement, so pass the ids in portions and not a whole long history.
    for (size_t i = 0; i < lineIds.size(); ++i) {
        sql += i == 0 ? "?" : ",?";
        values.emplace_back(lineIds[i]);
    }
    sql += ")";
    return sqlite::query(_service.database(), sql, values);
}

namespace {

// Local id → server id of the company's rows of `table` that have one.
std::unordered_map<int64_t, std::string> serverIds(SQLite::Database& db, const char* table, int64_t companyId) {
    // A table name cannot be bound as a value, so it is joined into the SQL; pass a fixed name, as
    // the callers do with "clients" and "products".
    std::unordered_map<int64_t, std::string> out;
    const std::string sql = std::string("SELECT id, sync_id FROM ") + table +
                            " WHERE company_id = ? AND sync_id IS NOT NULL AND sync_id != ''";
    for (const Json& row : sqlite::query(db, sql, {companyId}))
        out.emplace(row["id"].get<int64_t>(), fields::textFormOf(row["sync_id"]).toStdString());
    return out;
}

// The reverse of serverIds, used on import. Should two local rows share a server id, emplace keeps
// one of them.
std::unordered_map<std::string, int64_t> localIds(SQLite::Database& db, const char* table, int64_t companyId) {
    std::unordered_map<std::string, int64_t> out;
    for (const auto& [id, serverId] : serverIds(db, table, companyId)) out.emplace(serverId, id);
    return out;
}

// Gives null both for a missing local id and for a row that has no server id yet. On import such a
// client is left off the sale, whereas such a product stops the import.
Json serverIdOf(const std::unordered_map<int64_t, std::string>& ids, const std::optional<int64_t>& localId) {
    if (!localId) return nullptr;
    const auto it = ids.find(*localId);
    return it == ids.end() ? Json(nullptr) : Json(it->second);
}

// A missing key and an empty text both give nullopt, so callers have a single absent case to
// handle.
std::optional<std::string> textOf(const Json& element, const char* key) {
    const Json* v = lookup(element, key);
    if (!v) return std::nullopt;
    const QString text = fields::textFormOf(*v);
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

// The same sale as one already held: its number with its date and total.
struct Held {
    std::string date;
    double total = 0;
};

// A sale's lines as compared between two tills: product, quantity and amount, in a set order.
using LineKey = std::tuple<int64_t, double, double>;
// Sorting makes the comparison independent of line order, and repeated lines stay repeated.
// Product ids are local ones, so lines from a file must have theirs replaced before they are
// compared. Quantities and amounts must be exactly equal.
std::vector<LineKey> lineKeys(const std::vector<VenteDetail>& lines) {
    std::vector<LineKey> out;
    out.reserve(lines.size());
    for (const VenteDetail& l : lines) out.emplace_back(l.productId, l.quantity, l.totalPrice);
    std::sort(out.begin(), out.end());
    return out;
}

// "VENTE202503070001" taken: "VENTE202503070002", or the first free one after it; a number
// without trailing digits gets "-2", "-3"…
QString nextFreeNumber(const QString& taken, const std::unordered_multimap<std::string, Held>& held) {
    // The first group is lazy, so the second takes the whole run of final digits:
    // "VENTE202503070001" splits into "VENTE" and "202503070001".
    static const QRegularExpression digits(QStringLiteral("^(.*?)(\\d+)$"));
    const auto free = [&](const QString& n) { return held.find(n.toStdString()) == held.end(); };
    const QRegularExpressionMatch m = digits.match(taken);
    if (m.hasMatch()) {
        const QString stem = m.captured(1);
        // Padding to the old width keeps leading zeros, so "A009" leads to "A010". The width is a
        // minimum: "A99" leads to "A100".
        const int width = int(m.captured(2).size());
        for (qulonglong n = m.captured(2).toULongLong() + 1;; ++n) {
            const QString candidate = stem + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
            if (free(candidate)) return candidate;
        }
    }
    for (int n = 2;; ++n) {
        const QString candidate = taken + QStringLiteral("-%1").arg(n);
        if (free(candidate)) return candidate;
    }
}

} // namespace

// The id maps are loaded once, before the loop, instead of being queried for each sale. Cancelled
// sales are exported too, since getAllVentes includes them.
Json SalesStore::exportVentes(int64_t companyId) const {
    SQLite::Database& db = _service.database();
    const auto clientIds = serverIds(db, "clients", companyId);
    const auto productIds = serverIds(db, "products", companyId);
    Json out = Json::array();
    for (const Vente& vente : getAllVentes(companyId)) {
        Json row = vente.toMap();
        row["client_sync_id"] = serverIdOf(clientIds, vente.clientId);
        Json lines = Json::array();
        for (const VenteDetail& line : getVenteDetails(*vente.id)) {
            Json l = line.toMap();
            l["product_sync_id"] = serverIdOf(productIds, line.productId);
            lines.push_back(std::move(l));
        }
        row["details"] = std::move(lines);
        out.push_back(std::move(row));
    }
    return out;
}

// Each sale passes through the checks from cheapest to dearest: number, company, server id, then
// number with date and total, and last its lines. One that passes them all is inserted, under a
// new number if its own is taken.
SalesStore::ImportResult SalesStore::importVentes(int64_t companyId, const Json& ventes) const {
    if (!ventes.is_array()) throw ConversionError("", std::string("liste attendue, reçu ") + fields::kindName(ventes));
    SQLite::Database& db = _service.database();
    std::unordered_multimap<std::string, Held> held; // by number
    // By date: a sale imported once under another number is known by its content.
    std::unordered_multimap<std::string, std::pair<int64_t, double>> heldByDate; // local id, total
    std::set<std::string> heldServerIds;
    // These indexes are filled once from the database and then extended after each insert, so a
    // sale repeated within the file is recognised as well.
    for (const Json& row : sqlite::query(db, "SELECT id, numero_vente, date_vente, total_ttc, sync_id FROM ventes "
                                             "WHERE company_id = ?", {companyId})) {
        const std::string date = fields::textFormOf(row["date_vente"]).toStdString();
        held.emplace(fields::textFormOf(row["numero_vente"]).toStdString(), Held{date, _toDouble(row, "total_ttc")});
        heldByDate.emplace(date, std::pair{row["id"].get<int64_t>(), _toDouble(row, "total_ttc")});
        if (const auto id = textOf(row, "sync_id")) heldServerIds.insert(*id);
    }
    // Date and total are compared first, so the stored lines are read from the database just for
    // sales that already agree on both.
    const auto sameContentHeld = [&](const std::string& date, double total, const std::vector<VenteDetail>& lines) {
        const auto [from, to] = heldByDate.equal_range(date);
        if (from == to) return false;
        const std::vector<LineKey> wanted = lineKeys(lines);
        return std::any_of(from, to, [&](const auto& h) {
            return h.second.second == total && lineKeys(getVenteDetails(h.second.first)) == wanted;
        });
    };
    const auto clients = localIds(db, "clients", companyId);
    const auto products = localIds(db, "products", companyId);

    ImportResult result;
    // An exception from any element leaves through here, so neither the sales inserted before it
    // nor the counts in `result` reach the caller.
    _service.runInTransaction([&] {
        for (const Json& element : ventes) {
            if (!element.is_object())
                throw ConversionError("", std::string("objet attendu, reçu ") + fields::kindName(element));
            const std::optional<std::string> numero = textOf(element, "numero_vente");
            if (!numero) {
                ++result.withoutNumber;
                continue;
            }
            // A picked file must not aim updates at another company's server sales.
            const Json* company = lookup(element, "company_id");
            // An element without a company is accepted as this one's. When the key is present it
            // must be an integer equal to `companyId`; the same number written as text is skipped,
            // and no counter records it.
            if (company && !(company->is_number_integer() && company->get<int64_t>() == companyId)) continue;

            Vente vente = Vente::fromMap(element);
            const std::optional<std::string> serverId = textOf(element, "sync_id");
            if (serverId && heldServerIds.contains(*serverId)) {
                ++result.alreadyHeld;
                continue;
            }
            const std::string date = vente.dateVente.toIsoString();
            // This range stays on the file's number and is used again below to decide on
            // renumbering. It must be read before anything is added to `held`, since growth of the
            // map can invalidate its iterators.
            const auto [from, to] = held.equal_range(*numero);
            if (std::any_of(from, to, [&](const auto& h) { return h.second.date == date && h.second.total == vente.totalTtc; })) {
                ++result.alreadyHeld;
                continue;
            }
            // Without its id from the file, the sale is inserted as a new row and cannot collide
            // with a local one.
            vente.id.reset();
            vente.companyId = companyId;
            // The file's local ids are the other workstation's: only server ids mean the same row here.
            vente.clientId.reset();
            if (const auto client = textOf(element, "client_sync_id")) {
                if (const auto it = clients.find(*client); it != clients.end()) vente.clientId = it->second;
            }
            std::vector<VenteDetail> lines = readLines(element);
            const Json* details = lookup(element, "details");
            for (size_t i = 0; i < lines.size(); ++i) {
                // readLines kept the order, so index i is the same line in both. The raw element
                // is needed for `product_sync_id`.
                const Json& raw = (*details)[i];
                const std::optional<std::string> product = textOf(raw, "product_sync_id");
                const auto it = product ? products.find(*product) : products.end();
                // A line without a product server id ends up here too. The message uses the line's
                // own product name, or "produit" with the file's product id when it has none.
                if (it == products.end()) {
                    const QString name = lines[i].productName.value_or(QStringLiteral("produit %1").arg(lines[i].productId));
                    throw std::runtime_error("produit introuvable sur ce poste : " + name.toStdString() + " (vente " +
                                             *numero + ")");
                }
                lines[i].productId = it->second;
            }
            // Must come after the product ids are replaced, since the stored lines hold local ids.
            // It catches a sale renumbered by an earlier import: if "A001" was stored as "A002",
            // reading the file again finds no such sale under "A001" but finds its content by
            // date.
            if (sameContentHeld(date, vente.totalTtc, lines)) {
                ++result.alreadyHeld;
                continue;
            }
            if (from != to) {
                // Another till's sale under a number this one already gave.
                vente.numeroVente = nextFreeNumber(QString::fromStdString(*numero), held);
                ++result.renumbered;
            }
            // Calls the two inserts directly and not enregistrerVente, which is the path that can
            // take quantities out of stock.
            const int64_t id = insertVente(vente);
            for (VenteDetail& line : lines) line.venteId = id;
            insertVenteDetails(lines);
            heldByDate.emplace(date, std::pair{id, vente.totalTtc});
            // Registers the number actually stored, so nextFreeNumber will not give it to a later
            // sale in the same file.
            held.emplace(vente.numeroVente.toStdString(), Held{date, vente.totalTtc});
            // A second copy of that sale under its first number is the same sale.
            if (vente.numeroVente.toStdString() != *numero) held.emplace(*numero, Held{date, vente.totalTtc});
            if (serverId) heldServerIds.insert(*serverId);
            ++result.imported;
        }
    });
    return result;
}

} // namespace kesoru
