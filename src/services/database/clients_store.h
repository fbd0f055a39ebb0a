#pragma once

#include "core/json.h"
#include "models/client.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

// The company's customers, their debts over sales and hotel reservations, the spreading of a
// payment over unpaid sales, and the cache of loyalty rewards the server created.
class ClientsStore {
public:
    explicit ClientsStore(DatabaseService& service);
    ClientsStore();

    std::vector<Client> getAllClients(int64_t companyId) const; // newest first
    struct ClientName {
        int64_t id = 0;
        std::optional<QString> syncId;
        QString fullName; // first and last name
    };
    // The names alone, newest first: the lists that only name 20,000 clients read nothing else.
    std::vector<ClientName> getClientNames(int64_t companyId) const;
    std::optional<Client> getClientById(int64_t id, int64_t companyId) const;
    // `created_at` and `updated_at` are stamped now, whatever the record holds.
    int64_t insertClient(const Client& client) const;
    int updateClient(const Client& client) const;
    int deleteClient(int64_t id, int64_t companyId) const;
    // The sale road's client: by phone when one is given (only), else by whole name; created when
    // not found.
    int64_t getOrCreateClient(int64_t companyId, const QString& name, const QString& phone) const;
    // The client whose whole name is `name`, case, accents and repeated blanks aside; the newest
    // when several share it.
    std::optional<int64_t> findClientByName(int64_t companyId, const QString& name) const;
    // One row per client of the company: `client_id`, `first_name`, `last_name`, `phone`, `nb_ventes`,
    // `achats_cdf`, `achats_usd`, `dette_cdf`, `dette_usd` (sales and hotel reservations together).
    std::vector<Json> getClientFinancialSummary(int64_t companyId) const;
    // `reste_cdf`, `reste_usd` (reals) and `nb` (integer) over the client's unpaid sales. Sales are
    // stored in francs, so every remainder is in `reste_cdf`; `reste_usd` stays 0.
    Json getVentesNonSoldeesByClient(int64_t clientId, int64_t companyId) const;
    // Spreads the amount over the client's unpaid sales, oldest first; each touched sale goes back
    // to the push queue. One transaction: a failure applies nothing.
    void appliquerPaiementVentes(int64_t clientId, int64_t companyId, double amount) const;
    // Inserts the reward, or updates the row already cached under its server id.
    void cacheRecompense(const Json& recompense, int64_t companyId) const;

    std::vector<Client> getUnsyncedClients(int64_t companyId) const;
    void markClientAsSynced(int64_t id, const QString& serverId) const;

private:
    std::vector<Json> _unpaidSales(int64_t clientId, int64_t companyId, const char* orderBy) const;

    DatabaseService& _service;
    FamilyStore _clients;
    FamilyStore _ventes;
    FamilyStore _recompenses;
};

} // namespace kesoru
