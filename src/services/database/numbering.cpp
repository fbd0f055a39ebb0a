#include "services/database/numbering.h"

#include "core/clock.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/schema/schema.h"

#include <string>

namespace kesoru {

namespace {
constexpr Numbering::Kind kVente{"VENTE", "ventes", "numero_vente"};
constexpr Numbering::Kind kBon{"SORX", "depenses", "numero_bon"};
constexpr Numbering::Kind kCommande{"CMDX", "commandes", "numero_commande"};
constexpr Numbering::Kind kLivraison{"LIVX", "deliveries", "numero_livraison"};
constexpr Numbering::Kind kProduction{"PRODX", "production_mouvements", "numero_production"};
constexpr Numbering::Kind kRetrait{"BRX", "retrait_bons", "numero_bon"};

// n written with at least `width` digits, zeros in front.
std::string padded(int64_t n, size_t width) {
    std::string digits = std::to_string(n);
    if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
    return digits;
}
} // namespace

Numbering::Numbering(DatabaseService& service) : _service(service) {}
Numbering::Numbering() : Numbering(DatabaseService::instance()) {}

QString Numbering::genererNumeroVente(int64_t companyId) const { return _next(kVente, companyId); }
QString Numbering::genererNumeroBonLocal(int64_t companyId) const { return _next(kBon, companyId); }
QString Numbering::genererNumeroCommandeLocal(int64_t companyId) const { return _next(kCommande, companyId); }
QString Numbering::genererNumeroLivraisonLocal(int64_t companyId) const { return _next(kLivraison, companyId); }
QString Numbering::genererNumeroProductionLocal(int64_t companyId) const { return _next(kProduction, companyId); }
QString Numbering::genererNumeroRetraitLocal(int64_t companyId) const { return _next(kRetrait, companyId); }

QString Numbering::_next(const Kind& kind, int64_t companyId) const {
    const schema::Table& table = tableDefinition(kind.table);
    if (!table.column(kind.column)) throw UnknownColumnError(std::string(kind.table), std::string(kind.column));

    // The device's date, not the document's: some forms let the user back-date a document.
    const DateTime now = Clock::now();
    std::string stem(kind.prefix);
    stem.append(std::to_string(now.year())).append(padded(now.month(), 2)).append(padded(now.day(), 2));
    std::string from(" FROM ");
    from.append(kind.table).append(" WHERE ").append(kind.column);
    SQLite::Database& db = _service.database();

    // The day's numbers as a range of the number column, so that its index (where there is one)
    // finds them: counted through the company, every number ever given would be read.
    std::string after(stem);
    after.back() = char(after.back() + 1); // the stem ends in a digit
    const auto counted = sqlite::query(
        db, std::string("SELECT COUNT(*) as count").append(from).append(" >= ? AND ").append(kind.column)
                .append(" < ? AND +company_id = ?"),
        {stem, after, companyId});
    int64_t n = counted.front().at("count").get<int64_t>() + 1;
    // A number the server renamed or a deleted row leaves a gap in the count; skip what is taken.
    const std::string takenSql = std::string("SELECT 1").append(from).append(" = ? AND +company_id = ? LIMIT 1");
    while (!sqlite::query(db, takenSql, {std::string(stem).append(padded(n, 4)), companyId}).empty()) ++n;
    return QString::fromStdString(stem.append(padded(n, 4)));
}

} // namespace kesoru
