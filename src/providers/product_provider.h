#pragma once

#include "core/http.h"
#include "core/json.h"
#include "models/product.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace kesoru {

class DatabaseService;

// The orders of the product lists; the index is the value.
enum class ProductSort { nameAsc, stockAsc, stockDesc, priceAsc, priceDesc };
QString toString(ProductSort sort);  // "ProductSort.nameAsc" …
QString sortLabel(ProductSort sort); // the sort menu's label: "Nom (A-Z)" …
void sortProducts(std::vector<Product>& products, ProductSort sort);
// Why a product named by a sale line, an unpushed stock movement or return line stays.
QString productInUseMessage();

// What `value LIKE '%text%'` selects in SQLite, without asking it: '%' stands for any run of
// characters and '_' for one character (a code point), letters compare case aside for ASCII only,
// and a value or text ends at its first NUL, as SQLite reads them.
class ContainsLike {
public:
    explicit ContainsLike(const QString& text);
    bool operator()(const QString& value) const;
    bool operator()(const std::optional<QString>& value) const { return value && (*this)(*value); }

private:
    int _matchAt(const QString& value, int length, int at, const QString& run) const;

    // The pattern's runs between its '%', folded to ASCII lower case.
    std::vector<QString> _runs;
    bool _anyOne = false;      // a run holds '_'
    bool _endAnchored = false; // the pattern lost its closing '%' to a NUL
};

// The window's shared list of the current company's products in the current branch. It loads
// from the local database, narrows by category and search, refreshes the local catalogue from
// the server's products endpoint, and carries out the catalogue's product writes. Listeners
// redraw on `changed`.
class ProductProvider : public QObject {
    Q_OBJECT
public:
    explicit ProductProvider(QObject* parent = nullptr);
    ~ProductProvider() override;

    // The window's instance, made on first use. Tests install a fresh one; null drops it.
    static ProductProvider& instance();
    static void setInstance(std::unique_ptr<ProductProvider> provider);

    // The period of the auto-sync; tests shorten it.
    static std::chrono::milliseconds autoSyncInterval();
    static void setAutoSyncInterval(std::chrono::milliseconds interval);
    static void resetAutoSyncInterval();

    const std::vector<Product>& products() const { return *_products; }
    const std::vector<Product>& filteredProducts() const { return *_filteredProducts; }
    bool isLoading() const { return _isLoading; }
    bool isSyncing() const { return _isSyncing; }
    // The last failure's text; empty when none.
    const QString& error() const { return _error; }
    const QString& searchQuery() const { return _searchQuery; }
    std::optional<int64_t> selectedCategoryId() const { return _selectedCategoryId; }
    std::optional<int64_t> companyId() const { return _companyId; }
    std::optional<int64_t> succursaleId() const { return _succursaleId; }
    ProductSort sortBy() const { return _sortBy; }
    bool isAutoSyncRunning() const;

    // The branch's products read on the reads' worker, the list loading meanwhile: the catalogue's
    // own load. A category, search or sort asked meanwhile applies to the rows when they arrive; a
    // later load, of either kind, supersedes it. Never throws: a failure is kept in error() and logged.
    QCoro::Task<void> loadProductsOnWorker();
    // The same read after a write elsewhere (a settlement, a photo, the figures of the dashboard):
    // the list shows what it showed until the new rows arrive.
    QCoro::Task<void> reloadProducts();
    // A load's rows are on their way from the worker.
    bool isReading() const { return _workerLoading; }
    // Bumped each time filteredProducts() becomes another list: a view redraws its rows only then.
    uint64_t listVersion() const { return _listVersion; }
    void setSortBy(ProductSort sort);
    void filterByCategory(std::optional<int64_t> categoryId);
    void search(const QString& text);

    // Never throws; failures land in error().
    QCoro::Task<void> syncFromWeb();
    void startAutoSync();
    void stopAutoSync();

    QCoro::Task<bool> addProduct(Product product);
    // Writes the columns `product` changes from `opened` (the copy its form opened), else from the
    // stored row: a stale copy never writes back stock or other columns the form left alone.
    QCoro::Task<bool> updateProduct(Product product, std::optional<Product> opened = std::nullopt);
    QCoro::Task<bool> deleteProduct(int64_t id);
    int cleanDuplicateProducts();

    void dispose();

    // Lenient readers of the server's fields.
    static double _toDouble(const Json& value);
    static int64_t _toInt(const Json& value);

signals:
    void changed();

public:
    // The branch's products of every category, as the lists narrow them: the first row of each id
    // and non-empty barcode in the store's order, sorted; each with its place in that order, and
    // the rows left out with theirs (a category or a search may keep one whose first it leaves out).
    struct Rows {
        std::shared_ptr<std::vector<Product>> kept = std::make_shared<std::vector<Product>>();
        std::vector<uint32_t> readAt;
        std::vector<std::pair<uint32_t, Product>> duplicates;
        // By place in the store's order: the local category the store's category filter compares
        // (0 for none, which no filter selects).
        std::vector<int64_t> categoryAt;
        ProductSort sort = ProductSort::nameAsc;
        std::vector<QString> skippedLog;
    };
    // What a load reads, on whichever connection it is given (the benches step its statements bare).
    static Rows readBranch(DatabaseService& db, int64_t companyId, std::optional<int64_t> succursaleId, ProductSort sort);

private:
    using List = std::shared_ptr<const std::vector<Product>>;
    // How a load shows: on the loading page; keeping the list and redrawing it on arrival; or
    // keeping it and leaving the redraw to its caller, whose own change follows.
    enum class LoadShown { loadingPage, keepList, keepListSilent };
    QCoro::Task<void> _load(LoadShown shown);
    static Rows _prepare(std::vector<Product> read, ProductSort sort);
    static void _sortRows(Rows& rows, ProductSort sort);
    List _narrowed() const;
    void _setFiltered(List list);
    void _takeRows(Rows rows);
    void _finishWrite(bool ok);
    void _autoSyncTick();
    QCoro::Task<void> _syncBody(QString token, int64_t companyId);
    QCoro::Task<ServiceResult> _deleteProductOnServer(Product product);
    void _setLoading(bool loading);

    Rows _rows;
    List _products = std::make_shared<const std::vector<Product>>();
    List _filteredProducts = _products;
    // Each load's number: an answer of a load another one followed is dropped.
    int _loadGeneration = 0;
    bool _workerLoading = false; // a load's rows are on their way from the worker
    // The list is on its loading page (from the start, until a first load lands): the latest load to
    // land takes it off, whichever put it there.
    bool _loadingPageShown = true;
    uint64_t _listVersion = 0;
    bool _isLoading = true;
    bool _isSyncing = false;
    QString _error;
    QString _searchQuery;
    std::optional<int64_t> _selectedCategoryId;
    std::optional<int64_t> _companyId;
    std::optional<int64_t> _succursaleId;
    ProductSort _sortBy = ProductSort::nameAsc;
    QTimer* _autoSyncTimer = nullptr;
};

} // namespace kesoru
