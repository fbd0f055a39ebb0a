#pragma once

#include "models/category.h"
#include "models/product.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace kesoru::sync {

// How a products merge on the worker goes through its items.
struct ProductsMergePace {
    // Items per transaction: the longest a write of the user-interface thread waits for the merge.
    size_t perTransaction = 500;
    // Watches of a run: on the awaiting thread once transaction n is written; on the worker once
    // its rows are read before it takes the file's lock, and while it is open.
    std::function<void(size_t n)> afterTransaction{};
    std::function<void(size_t n)> beforeLock{};
    std::function<void(size_t n)> inTransaction{};
};

// Categories and products: pushed while `is_synced` is 0, fetched and merged without ever
// overwriting a row that still has a local change. A product's `category_id` travels untranslated
// both ways.
class CatalogueSync {
public:
    static QCoro::Task<void> _syncCategoriesToServer();
    static QCoro::Task<void> _fetchCategoriesFromServer(FetchArgs args);
    static QCoro::Task<void> _syncProductsToServer();
    static QCoro::Task<void> _fetchProductsFromServer(FetchArgs args);

    // The push bodies, key order as the server reads them.
    static Json categoryBody(const Category& category, int64_t companyId);
    static Json productBody(const Product& product);
    static Json productBody(const Product& product, double stock);
    // The stock a push sends: the local one less what the product's unpushed sales, deliveries,
    // movements and returns will apply on the server when they are pushed.
    static double stockToSend(const Product& product, int64_t companyId);
    static const Reconciler& productReconciler();
    static const Reconciler& categoryReconciler();

    // The merge of a products reply already read (one transaction). Returns {added, updated}.
    // `stocksBefore`: the local stocks when the request left (SyncState::productStocks).
    static std::pair<int, int> mergeProducts(const Json& serverProducts, int64_t companyId,
                                             const std::map<int64_t, double>& stocksBefore = {});
    using MergePace = ProductsMergePace;
    // The same merge away from this thread: the items whose rows are as the server has them are
    // passed over on a reader (worker_read.h), and the others written by a worker's own writer
    // (worker_write.h), in transactions of `perTransaction` items that each read their rows
    // again first. What it leaves is what mergeProducts leaves, with this thread's writes made
    // meanwhile before or after each transaction. While a product's create is in doubt the
    // list is merged whole here. A run stopped between two transactions keeps the ones written;
    // the next fetch merges the rest.
    static QCoro::Task<std::pair<int, int>> mergeProductsOnWorker(std::shared_ptr<const Json> serverProducts,
                                                                  int64_t companyId,
                                                                  std::map<int64_t, double> stocksBefore = {},
                                                                  MergePace pace = {});

    // The user's deletion of a category or product on the server: its session token, company and
    // server id in the query, under the standard 30 s limit.
    static Call deleteCall(const QString& endpoint, const QString& token, int64_t companyId, const QString& id);

    // How many categories fetches have failed so far in the process: a failure is only logged by
    // the fetch, and a pull asked by the user must not be reported as a success.
    static int categoriesFetchFailures();
};

} // namespace kesoru::sync
