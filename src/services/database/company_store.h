#pragma once

#include "core/json.h"
#include "services/database/family_store.h"

#include <cstdint>
#include <optional>

namespace kesoru {

class DatabaseService;

// The company's settings row as the server last sent it (keyed by the server's company id), and
// the reset of a company's commercial data.
class CompanyStore {
public:
    explicit CompanyStore(DatabaseService& service);
    CompanyStore();

    // Replaces the whole row with the same `id`: a field the server no longer sends becomes NULL.
    void upsertCompany(const Json& row) const;
    // None until the company row was first fetched.
    std::optional<Json> getCompanyLocal(int64_t companyId) const;
    // Deletes the company's products, categories, branches with their user links, clients, and
    // sales with their lines, in one transaction; other companies and other tables are untouched.
    void clearCompanyData(int64_t companyId) const;

private:
    DatabaseService& _service;
    FamilyStore _companies;
};

} // namespace kesoru
