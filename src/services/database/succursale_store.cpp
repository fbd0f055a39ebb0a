#include "services/database/succursale_store.h"

#include "core/sqlite_helpers.h"
#include "services/database/database_service.h"

namespace kesoru {

SuccursaleStore::SuccursaleStore(DatabaseService& service)
    : _service(service), _succursales(service, "succursales", SyncKind::StateFlag) {}

SuccursaleStore::SuccursaleStore() : SuccursaleStore(DatabaseService::instance()) {}

std::vector<Succursale> SuccursaleStore::getAllSuccursales(int64_t companyId) const {
    return _succursales.listAs<Succursale>(companyId, {.orderBy = "nom ASC"});
}

void SuccursaleStore::backfillNullSuccursaleId(int64_t companyId, int64_t succursaleId) const {
    SQLite::Database& db = _service.database();
    // The unary plus steers SQLite to the branch index: the rows without a branch are few, while
    // the company index would visit every sale of the company at each home screen load.
    sqlite::exec(db, "UPDATE ventes SET succursale_id = ? WHERE succursale_id IS NULL AND +company_id = ?",
                 {succursaleId, companyId});
    sqlite::exec(db, "UPDATE products SET succursale_id = ? WHERE succursale_id IS NULL AND +company_id = ?",
                 {succursaleId, companyId});
}

} // namespace kesoru
