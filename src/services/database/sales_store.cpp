#include "services/database/sales_store.h"

#include "core/conversion_error.h"
#include "core/fields.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/schema/schema.h"

#include <set>
#include <string>

namespace kesoru {

namespace {
// Pushable sales: a conflict the server reported keeps a sale out until the user retries it.
constexpr const char* kNoConflict = "(conflict_reason IS NULL OR conflict_reason = '')";

// The line columns with the name stored at sale time kept over the product's current one, so a
// line of a product deleted since still shows what was sold.
const std::string& detailsSql() {
    static const std::string sql = [] {
        std::string columns;
        for (const schema::Column& c : tableDefinition("vente_details").columns) {
            if (c.name == "product_name" || c.leftToStep) continue;
            columns.append("vd.").append(c.name).append(", ");
        }
        return "SELECT " + columns +
               "COALESCE(vd.product_name, p.name) AS product_name FROM vente_details vd "
               "LEFT JOIN products p ON vd.product_id = p.id WHERE vd.vente_id = ?";
    }();
    return sql;
}

std::vector<VenteDetail> readLines(const Json& element) {
    std::vector<VenteDetail> lines;
    const Json* details = lookup(element, "details");
    if (!details) return lines;
    if (!details->is_array())
        throw ConversionError("details", std::string("liste attendue, reçu ") + fields::kindName(*details));
    for (const Json& line : *details) {
        VenteDetail d = VenteDetail::fromMap(line);
        d.id.reset();
        lines.push_back(std::move(d));
    }
    return lines;
}
} // namespace

SalesStore::SalesStore(DatabaseService& service)
    : _service(service), _ventes(service, "ventes", SyncKind::StateFlag),
      _details(service, "vente_details", SyncKind::NotPushed) {}

SalesStore::SalesStore() : SalesStore(DatabaseService::instance()) {}

int64_t SalesStore::enregistrerVente(Vente vente, std::vector<VenteDetail> lines,
                                     const std::vector<StockTaken>& stock) const {
    return _service.runInTransaction([&] {
        const int64_t id = insertVente(vente);
        const CatalogueStore catalogue(_service);
        for (const StockTaken& s : stock) catalogue.removeSoldStock(s.productId, s.quantity);
        for (VenteDetail& line : lines) line.venteId = id;
        insertVenteDetails(lines);
        return id;
    });
}

int64_t SalesStore::insertVente(const Vente& vente) const { return _ventes.insert(vente.toMap()); }

int SalesStore::insertVenteDetails(const std::vector<VenteDetail>& lines) const {
    int inserted = 0;
    for (const VenteDetail& line : lines) {
        _details.insert(line.toMap());
        ++inserted;
    }
    return inserted;
}

int SalesStore::updateVente(const Vente& vente) const {
    if (!vente.id) return 0;
    return _ventes.updateById(*vente.id, vente.toMap(), vente.companyId);
}

std::vector<Vente> SalesStore::getAllVentes(int64_t companyId, std::optional<int64_t> succursaleId) const {
    FamilyStore::Filter f{.orderBy = "date_vente DESC"};
    if (succursaleId && *succursaleId >= 1) {
        f.where = "succursale_id = ?";
        f.values.emplace_back(*succursaleId);
    }
    return _ventes.listAs<Vente>(companyId, f);
}

std::vector<Vente> SalesStore::getVentesFromDay(int64_t companyId, const DateTime& day,
                                                std::optional<int64_t> succursaleId) const {
    // The unary plus keeps SQLite off the company and branch indexes: without statistics it
    // would prefer their equality and visit every sale of the company.
    std::string sql = "SELECT * FROM ventes WHERE +company_id = ? AND date_vente >= ?";
    std::vector<Json> values{companyId, day.toDateOnlyString()};
    if (succursaleId && *succursaleId >= 1) {
        sql += " AND +succursale_id = ?";
        values.emplace_back(*succursaleId);
    }
    sql += " ORDER BY date_vente DESC";
    return recordsOf<Vente>(sqlite::query(_service.database(), sql, values));
}

std::optional<Vente> SalesStore::getVenteById(int64_t id, int64_t companyId) const {
    return recordOf<Vente>(_ventes.findById(id, companyId));
}

std::vector<VenteDetail> SalesStore::getVenteDetails(int64_t venteId) const {
    return recordsOf<VenteDetail>(sqlite::query(_service.database(), detailsSql(), {venteId}));
}

void SalesStore::deleteVenteDetailById(int64_t id) const { _details.deleteById(id); }

void SalesStore::cancelVenteLocal(int64_t id) const {
    _ventes.updateById(id, {{"cancelled", 1}, {"is_synced", 1}, {"conflict_reason", nullptr}});
}

std::vector<Vente> SalesStore::getUnsyncedVentes(int64_t companyId) const {
    return recordsOf<Vente>(_ventes.unsynced(companyId, {}, kNoConflict));
}

void SalesStore::markVenteAsSynced(int64_t id, const QString& serverId, std::optional<int64_t> pointsBalance,
                                   std::optional<int64_t> pointsEarned,
                                   const std::optional<QString>& numeroVente) const {
    Json set = Json::object();
    if (pointsEarned) set["fidelite_points_earned"] = *pointsEarned;
    if (pointsBalance) set["fidelite_points_balance"] = *pointsBalance;
    if (numeroVente && !numeroVente->isEmpty()) set["numero_vente"] = *numeroVente;
    _ventes.markSynced(id, {.serverId = serverId, .set = std::move(set)});
}

void SalesStore::markVenteConflict(int64_t id, const QString& reason) const {
    _ventes.updateById(id, {{"conflict_reason", reason}});
}

void SalesStore::clearVenteConflict(int64_t id) const { _ventes.updateById(id, {{"conflict_reason", nullptr}}); }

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

Json SalesStore::exportVentes(int64_t companyId) const {
    Json out = Json::array();
    for (const Vente& vente : getAllVentes(companyId)) {
        Json row = vente.toMap();
        Json lines = Json::array();
        for (const VenteDetail& line : getVenteDetails(*vente.id)) lines.push_back(line.toMap());
        row["details"] = std::move(lines);
        out.push_back(std::move(row));
    }
    return out;
}

int SalesStore::importVentes(int64_t companyId, const Json& ventes) const {
    if (!ventes.is_array()) throw ConversionError("", std::string("liste attendue, reçu ") + fields::kindName(ventes));
    std::set<QString> known;
    for (const Json& row : sqlite::query(_service.database(), "SELECT numero_vente FROM ventes WHERE company_id = ?",
                                         {companyId}))
        if (row["numero_vente"].is_string()) known.insert(toQString(row["numero_vente"].get<std::string>()));

    int imported = 0;
    for (const Json& element : ventes) {
        if (!element.is_object())
            throw ConversionError("", std::string("objet attendu, reçu ") + fields::kindName(element));
        const Json* numero = lookup(element, "numero_vente");
        if (!numero) continue;
        const QString number = fields::textFormOf(*numero);
        if (known.contains(number)) continue;
        // A picked file must not aim updates at another company's server sales.
        const Json* company = lookup(element, "company_id");
        if (company && !(company->is_number_integer() && company->get<int64_t>() == companyId)) continue;

        Vente vente = Vente::fromMap(element);
        vente.id.reset();
        vente.companyId = companyId;
        std::vector<VenteDetail> lines = readLines(element);
        // Header and lines together: a header stored without its lines would block a later import
        // of the same number.
        _service.runInTransaction([&] {
            const int64_t id = insertVente(vente);
            for (VenteDetail& line : lines) line.venteId = id;
            insertVenteDetails(lines);
        });
        known.insert(number);
        ++imported;
    }
    return imported;
}

} // namespace kesoru
