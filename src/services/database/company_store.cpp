/*
 * Stores the company's own row and wipes a company's commercial data on request, each wipe running
 * as a single transaction.
 */
#include "services/database/company_store.h"

#include "core/log.h"
#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"

namespace kesoru {

CompanyStore::CompanyStore(DatabaseService& service)
    : _service(service), _companies(service, "companies", SyncKind::NotPushed) {}

CompanyStore::CompanyStore() : CompanyStore(DatabaseService::instance()) {}

void CompanyStore::upsertCompany(const Json& row) const { _companies.insert(row, OnConflict::Replace); }

std::optional<Json> CompanyStore::getCompanyLocal(int64_t companyId) const { return _companies.findById(companyId); }

// Branch links and sale lines are found through their parents' tables. If the parents went first,
// the subqueries would return nothing and those rows would stay behind. Each statement takes
// exactly one placeholder, the company id, and a new one must do the same.
void CompanyStore::clearCompanyData(int64_t companyId) const {
    // Children first: foreign keys are not enforced, so nothing removes them for us.
    static const char* const kStatements[] = {
        "DELETE FROM products WHERE company_id = ?",
        "DELETE FROM categories WHERE company_id = ?",
        "DELETE FROM utilisateur_succursales WHERE succursale_id IN (SELECT id FROM succursales WHERE company_id = ?)",
        "DELETE FROM succursales WHERE company_id = ?",
        "DELETE FROM clients WHERE company_id = ?",
        "DELETE FROM vente_details WHERE vente_id IN (SELECT id FROM ventes WHERE company_id = ?)",
        "DELETE FROM ventes WHERE company_id = ?",
    };
    _service.runInTransaction([&] {
        for (const char* sql : kStatements) sqlite::exec(_service.database(), sql, {companyId});
    });
    // Reached only when the transaction succeeded, since an exception leaves the method before it.
    log(QStringLiteral("🗑️ Données de l'entreprise %1 supprimées").arg(companyId));
}

} // namespace kesoru
