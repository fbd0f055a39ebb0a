#pragma once

#include <cstdint>
#include <map>
#include <set>

namespace kesoru {

class DatabaseService;

// The stock of each of the company's products as it stands now. A products fetch takes it before
// its request leaves and writes no stock over a product whose stock changed since: a sale pushed
// meanwhile would be undone by the value the request saw.
std::map<int64_t, double> productStocks(DatabaseService& service, int64_t companyId);

// Whether a fetched stock may replace the local one: the product has no unpushed effect (`busy`,
// SyncState::getProductIdsWithUnsyncedSales) and its stock is what it was when the request left.
bool takesServerStock(int64_t productId, double localStock, const std::set<int64_t>& busy,
                      const std::map<int64_t, double>& stocksBefore);

} // namespace kesoru
