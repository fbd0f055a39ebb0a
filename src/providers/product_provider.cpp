/*
 * Keeps one branch's products in memory, read and sorted on a worker thread, and answers searches,
 * category choices and sort changes from those rows without going back to the store. A load passes
 * through readBranch, _prepare and _takeRows, and _narrowed then derives the list shown. Lists are
 * shared pointers, so a list handed out earlier stays intact while a new one replaces it. The
 * refresh merges the server's products into the local store row by row, sparing rows with unsent
 * changes, and then reloads. Writes go through the store, and the coroutines check a QPointer
 * after each wait before using members.
 */
#include "providers/product_provider.h"

#include "core/clock.h"
#include "core/http.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/reply_reading.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/stock_snapshot.h"
#include "services/database/sync_state.h"
#include "services/database/worker_read.h"
#include "services/sync/families/catalogue_sync.h"
#include "services/sync/call_session.h"
#include "services/sync/sync_service.h"

#include <QPointer>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <exception>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace kesoru {

namespace {

// A local write goes to the server at once when it answers; otherwise the next synchronisation takes it.
QCoro::Task<void> pushProductsWhenOnline() {
    auto probe = ConnectivityService::hasInternet();
    if (!co_await probe) co_return;
    // The result is dropped: the product is already written locally, and rows the push did not
    // take stay for a later synchronisation.
    auto push = SyncService::syncProductsOnly();
    (void)co_await push;
}

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kDefaultInterval = 30s;
// 30 s converts to 30000 here. The value is read when a timer starts, so a change does not touch
// one already running.
std::atomic<int64_t> gIntervalMs{kDefaultInterval.count()};

std::unique_ptr<ProductProvider>& slot() {
    static std::unique_ptr<ProductProvider> provider;
    return provider;
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Returns the exception without throwing it; the caller writes the throw, so the compiler sees
// where the path ends.
std::runtime_error fieldError(std::string_view key, const char* expected) {
    return std::runtime_error("champ \"" + std::string(key) + "\": " + expected);
}

// A text field of a server item: none when absent or null, an error for another type.
std::optional<QString> textField(const Json& item, std::string_view key) {
    const Json* v = lookup(item, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw fieldError(key, "texte attendu");
    return QString::fromStdString(v->get<std::string>());
}

// A field in its text form, whatever its type (a barcode may come as a number).
std::optional<QString> textForm(const Json& item, std::string_view key) {
    const Json* v = lookup(item, key);
    if (!v) return std::nullopt;
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    // Dumping gives the JSON spelling: the number 123456 becomes "123456", which can then be
    // compared with a barcode stored as text.
    return QString::fromStdString(v->dump());
}

bool hasText(const std::optional<QString>& s) { return s && !s->isEmpty(); }

// The products pull: the session's token and company in the query, under a fixed limit.
sync::Call productsCall(const QString& token, int64_t companyId) {
    sync::Call call = sync::tokenCall(QStringLiteral("products.php"), token, http::kDefaultTimeout);
    call.addQuery(QStringLiteral("company_id"), QString::number(companyId));
    return call;
}

// Folds A to Z only, as SQLite's built-in LIKE does: 'A' (65) becomes 'a' (97), while 'É' stays
// different from 'é'.
QChar asciiLower(QChar c) { return c >= u'A' && c <= u'Z' ? QChar(c.unicode() + 32) : c; }

// The end of the code point that starts at `at`: a surrogate pair is one character.
int nextCharacter(const QString& value, int at, int length) {
    // Needed because '_' stands for one character: an emoji stored as two QChars advances by 2, a
    // letter or a lone surrogate by 1.
    return value[at].isHighSurrogate() && at + 1 < length && value[at + 1].isLowSurrogate() ? at + 2 : at + 1;
}

// The first product of each local id and of each non-empty barcode, of `rows` in the store's
// order; `skip(i, text)` hears of every other one.
template <class Skip>
std::vector<bool> firstOfEach(const std::vector<const Product*>& rows, Skip skip) {
    // The sets hold what earlier rows have used, so the answer depends on the order of the rows,
    // and callers must pass them in the store's order.
    std::unordered_set<int64_t> ids;
    std::unordered_set<QString> barcodes;
    ids.reserve(rows.size());
    barcodes.reserve(rows.size());
    std::vector<bool> first(rows.size(), false);
    for (size_t i = 0; i < rows.size(); ++i) {
        const Product& p = *rows[i];
        // The id is recorded before the barcode is looked at, so a row dropped for its barcode
        // still claims its id. A row dropped here does not claim its barcode.
        if (p.id && !ids.insert(*p.id).second) {
            skip(i, QStringLiteral("⚠️ Doublon ID ignoré: %1 (ID: %2)").arg(p.name).arg(*p.id));
            continue;
        }
        // Products without a barcode are not duplicates of each other: an empty one is neither
        // looked up nor recorded.
        if (hasText(p.barcode) && !barcodes.insert(*p.barcode).second) {
            skip(i, QStringLiteral("⚠️ Doublon barcode ignoré: %1 (barcode: %2)").arg(p.name, *p.barcode));
            continue;
        }
        first[i] = true;
    }
    return first;
}

} // namespace

// Does in memory what LIKE '%text%' does in SQLite, so '%' and '_' typed by the user act as
// wildcards. The pattern is cut at each '%' into runs that must be found in order: "a%b" gives "a"
// and "b". An empty text gives no run and matches every value.
ContainsLike::ContainsLike(const QString& text) {
    // As the store binds it: in UTF-8, where a lone surrogate does not survive.
    const QString sent = QString::fromUtf8(text.toUtf8());
    QString pattern = QLatin1Char('%') + sent + QLatin1Char('%');
    // SQLite reads the pattern as a C string: a NUL ends it, closing '%' included.
    if (const qsizetype nul = sent.indexOf(QChar(0)); nul >= 0) pattern = QLatin1Char('%') + sent.left(nul);
    // False unless a NUL cut the closing '%' off. "ab" followed by a NUL gives "%ab", which a
    // value matches only by ending in "ab".
    _endAnchored = !pattern.endsWith(QLatin1Char('%'));
    QString run;
    for (const QChar c : pattern) {
        if (c == u'%') {
            // Empty runs are not stored, so "a%%b" gives the same two runs as "a%b". The exchange
            // hands the run over and leaves an empty one to fill.
            if (!run.isEmpty()) _runs.push_back(std::exchange(run, QString()));
            continue;
        }
        // Rules out the plain scan in operator(), which compares character by character and knows
        // no wildcard.
        if (c == u'_') _anyOne = true;
        // The run is folded once here, so a comparison only has to fold the value's side.
        run += asciiLower(c);
    }
    if (!run.isEmpty()) _runs.push_back(run);
}

// Where `run` ends when it matches `value` from `at`, else -1.
int ContainsLike::_matchAt(const QString& value, int length, int at, const QString& run) const {
    for (const QChar c : run) {
        // Running out of value in the middle of a run is a mismatch, including for '_', which
        // needs a character to take.
        if (at >= length) return -1;
        if (c == u'_') {
            at = nextCharacter(value, at, length);
            continue;
        }
        if (asciiLower(value[at]) != c) return -1;
        ++at;
    }
    return at;
}

bool ContainsLike::operator()(const QString& value) const {
    // The value is cut at its first NUL as well, so text after it cannot match.
    const qsizetype nul = value.indexOf(QChar(0));
    const int length = int(nul >= 0 ? nul : value.size());
    if (_runs.size() == 1 && !_anyOne && !_endAnchored) {
        // The usual search, a plain text: a scan, no backtracking.
        const QString& run = _runs.front();
        // Negative when the run is longer than the value; the loop is then skipped and the answer
        // is false.
        const int last = length - int(run.size());
        for (int at = 0; at <= last; ++at) {
            int i = 0;
            while (i < run.size() && asciiLower(value[at + i]) == run[i]) ++i;
            if (i == run.size()) return true;
        }
        return false;
    }
    // Between '%', each run at its leftmost place after the one before: a later place would only
    // leave less room for the next ones.
    int from = 0;
    // Each run is searched from the end of the one before. With "a%b", "ba" fails: 'a' is found at
    // 1, the search for 'b' starts at 2, and nothing is left.
    for (size_t r = 0; r < _runs.size(); ++r) {
        const bool last = r + 1 == _runs.size();
        bool found = false;
        for (int at = from; at < length || (at == length && _runs[r].isEmpty()); at = nextCharacter(value, at, length)) {
            const int end = _matchAt(value, length, at, _runs[r]);
            // An end-anchored last run has to keep looking past its leftmost place: for "%ab" on
            // "abab" the match at 0 ends at 2, not 4, so the one at 2 is taken.
            if (end < 0 || (last && _endAnchored && end != length)) continue;
            from = end;
            found = true;
            break;
        }
        if (!found) return false;
    }
    return true;
}

QString productInUseMessage() {
    return QStringLiteral("Un produit déjà utilisé dans une vente ne peut pas être supprimé.");
}

QString toString(ProductSort sort) {
    switch (sort) {
    case ProductSort::nameAsc: return QStringLiteral("ProductSort.nameAsc");
    case ProductSort::stockAsc: return QStringLiteral("ProductSort.stockAsc");
    case ProductSort::stockDesc: return QStringLiteral("ProductSort.stockDesc");
    case ProductSort::priceAsc: return QStringLiteral("ProductSort.priceAsc");
    case ProductSort::priceDesc: return QStringLiteral("ProductSort.priceDesc");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers
    // that check enum switches can point at a forgotten case.
    return {};
}

QString sortLabel(ProductSort sort) {
    switch (sort) {
    case ProductSort::nameAsc: return QStringLiteral("Nom (A-Z)");
    case ProductSort::stockAsc: return QStringLiteral("Stock croissant");
    case ProductSort::stockDesc: return QStringLiteral("Stock décroissant");
    case ProductSort::priceAsc: return QStringLiteral("Prix croissant");
    case ProductSort::priceDesc: return QStringLiteral("Prix décroissant");
    }
    return {};
}

namespace {
// Whether `a` comes before `b` in `sort`; equal ones keep their order.
struct SortKey {
    // Compares products by their index. The names line up with the vector given to the
    // constructor, so that vector must not be reordered or moved from until the sorting is done.
    ProductSort sort;
    std::vector<QString> names; // lower-cased once per product, not once per comparison

    SortKey(ProductSort s, const std::vector<Product>& products) : sort(s) {
        if (sort != ProductSort::nameAsc) return;
        names.reserve(products.size());
        for (const Product& p : products) names.push_back(p.name.toLower());
    }
    // -1, 0 or 1 as product `i` comes before, with or after product `j`.
    int compare(const std::vector<Product>& products, size_t i, size_t j) const {
        const auto order = [](double a, double b) { return a < b ? -1 : b < a ? 1 : 0; };
        const Product& a = products[i];
        const Product& b = products[j];
        switch (sort) {
        case ProductSort::nameAsc: {
            // Compares by code unit, not by the rules of a language: "école" comes after "zèbre",
            // because 'é' has a higher code than 'z'.
            const int c = QString::compare(names[i], names[j]);
            // QString::compare promises only a sign, which this reduces to -1, 0 or 1.
            return (c > 0) - (c < 0);
        }
        case ProductSort::stockAsc: return order(a.stock, b.stock);
        // Descending order swaps the operands rather than reversing the list, so ties are still
        // settled by the caller in their original order.
        case ProductSort::stockDesc: return order(b.stock, a.stock);
        case ProductSort::priceAsc: return order(a.sellingPrice, b.sellingPrice);
        case ProductSort::priceDesc: return order(b.sellingPrice, a.sellingPrice);
        }
        return 0;
    }
};
} // namespace

void sortProducts(std::vector<Product>& products, ProductSort sort) {
    const SortKey key(sort, products);
    // Sorts positions rather than products, which keeps the key's indices valid and moves each
    // product just once, at the end.
    std::vector<size_t> order(products.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The stable sort keeps products that compare equal in the order they came in.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return key.compare(products, a, b) < 0; });
    std::vector<Product> sorted;
    sorted.reserve(products.size());
    for (size_t i : order) sorted.push_back(std::move(products[i]));
    products = std::move(sorted);
}

ProductProvider::ProductProvider(QObject* parent) : QObject(parent) {}
ProductProvider::~ProductProvider() = default;

ProductProvider& ProductProvider::instance() {
    auto& p = slot();
    if (!p) p = std::make_unique<ProductProvider>();
    return *p;
}

// Replacing the provider destroys the former one; its coroutines that are still waiting find their
// QPointer null when they resume.
void ProductProvider::setInstance(std::unique_ptr<ProductProvider> provider) { slot() = std::move(provider); }

std::chrono::milliseconds ProductProvider::autoSyncInterval() { return std::chrono::milliseconds(gIntervalMs.load()); }
void ProductProvider::setAutoSyncInterval(std::chrono::milliseconds interval) { gIntervalMs = interval.count(); }
void ProductProvider::resetAutoSyncInterval() { gIntervalMs = kDefaultInterval.count(); }

// The namespace must be written out: inside the class, the bare name would find this very method
// and call it without end.
double ProductProvider::_toDouble(const Json& value) { return kesoru::_toDouble(value); }
int64_t ProductProvider::_toInt(const Json& value) { return kesoru::_toInt(value); }

void ProductProvider::_setLoading(bool loading) {
    _isLoading = loading;
    emit changed();
}

// Splits the rows read into those kept and the duplicates, each with its place in the answer. If
// the second of three rows repeats the first one's barcode, kept holds rows 0 and 2, readAt is {0,
// 2} and duplicates holds row 1. Runs on the worker, so it collects the log lines for _load to
// write.
ProductProvider::Rows ProductProvider::_prepare(std::vector<Product> read, ProductSort sort) {
    Rows out;
    std::vector<const Product*> rows;
    rows.reserve(read.size());
    for (const Product& p : read) rows.push_back(&p);
    // Has to come before the rows are moved below, because the pointers in `rows` look into
    // `read`.
    const std::vector<bool> first = firstOfEach(rows, [&](size_t, QString line) { out.skippedLog.push_back(std::move(line)); });
    out.kept->reserve(read.size());
    out.readAt.reserve(read.size());
    for (size_t i = 0; i < read.size(); ++i) {
        if (first[i]) {
            out.kept->push_back(std::move(read[i]));
            out.readAt.push_back(uint32_t(i));
        } else {
            // Kept with its place rather than thrown away: _narrowed may have to show it when the
            // row that hid it is filtered out.
            out.duplicates.emplace_back(uint32_t(i), std::move(read[i]));
        }
    }
    // What is left of the answer, moved-from rows, is let go of on the reads' threads.
    worker_read::dispose(std::move(read));
    out.sort = ProductSort::nameAsc;
    _sortRows(out, sort);
    return out;
}

void ProductProvider::_sortRows(Rows& rows, ProductSort sort) {
    const std::vector<Product>& kept = *rows.kept;
    const SortKey key(sort, kept);
    // Sorts indices into kept. With stocks 5, 2, 5 read at places 0, 1, 3, ascending order gives
    // the indices 1, 0, 2 and the places 1, 0, 3. No two places are equal, so std::sort is enough
    // to give one fixed order.
    std::vector<uint32_t> order(kept.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Equal ones in the store's order, whatever order they had: a narrowed list is then exactly
    // the whole one's rows that it keeps.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        const int c = key.compare(kept, a, b);
        return c != 0 ? c < 0 : rows.readAt[a] < rows.readAt[b];
    });
    // The list others still show stays as it is: the sorted one is a copy then.
    const bool shared = rows.kept.use_count() > 1;
    auto sorted = std::make_shared<std::vector<Product>>();
    sorted->reserve(kept.size());
    std::vector<uint32_t> readAt;
    readAt.reserve(kept.size());
    for (uint32_t i : order) {
        // Copies when another holder shares the list, since moving would empty the products it
        // still shows; otherwise moves.
        sorted->push_back(shared ? kept[i] : std::move((*rows.kept)[i]));
        // Rearranged together with the products: entry i must go on giving the place of product i,
        // which _narrowed uses to find its category.
        readAt.push_back(rows.readAt[i]);
    }
    // Unshared, the old vector holds nothing but moved-from products, so it can go to the worker
    // for release.
    if (!shared) worker_read::dispose(std::move(rows.kept));
    rows.kept = std::move(sorted);
    rows.readAt = std::move(readAt);
    rows.sort = sort;
}

namespace {
// The local category of each category id the products hold, by the store's own rule in SQL over
// these few values: the same comparison its category filter makes (the ids read as the integer
// column they come from), so a chip narrowed in memory finds the same rows.
std::unordered_map<int64_t, int64_t> localCategories(DatabaseService& db, int64_t companyId,
                                                      const std::vector<Product>& products) {
    // A set, so that a category shared by hundreds of products is looked up once.
    std::unordered_set<int64_t> held;
    for (const Product& p : products)
        if (p.categoryId) held.insert(*p.categoryId);
    std::unordered_map<int64_t, int64_t> out;
    if (held.empty()) return out;
    // The subquery carries the alias given to localCategoryIdSql and offers category_id and
    // company_id under it, as a products row would.
    static const std::string sql = "SELECT p.category_id, " + localCategoryIdSql("p") +
                                   " FROM (SELECT CAST(value AS INTEGER) AS category_id, CAST(? AS INTEGER) AS "
                                   "company_id FROM json_each(?)) p";
    // The ids travel as one JSON array in one parameter, so the statement text stays the same
    // however many there are. Parameters are bound in the order of the text: company first, then
    // ids.
    auto stmt = boundStatement(db, sql, {companyId, Json(std::vector<int64_t>(held.begin(), held.end())).dump()});
    while (stmt->step()) {
        sqlite3_stmt* row = stmt->handle();
        // SQLite reads a NULL integer column as 0, so an id without a local category maps to 0,
        // which no filter selects.
        out.emplace(sqlite3_column_int64(row, 0), sqlite3_column_int64(row, 1));
    }
    return out;
}
} // namespace

ProductProvider::Rows ProductProvider::readBranch(DatabaseService& db, int64_t companyId,
                                                  std::optional<int64_t> succursaleId, ProductSort sort) {
    // Called on the worker with the connection given there. It uses no member of the provider,
    // whose fields belong to the other thread.
    CatalogueStore::ProductQuery query;
    query.succursaleId = succursaleId;
    std::vector<Product> read = CatalogueStore(db).getAllProducts(companyId, query);
    // Has to look at the rows before _prepare moves them away.
    const std::unordered_map<int64_t, int64_t> categories = localCategories(db, companyId, read);
    std::vector<int64_t> categoryAt;
    categoryAt.reserve(read.size());
    for (const Product& p : read) {
        const auto it = p.categoryId ? categories.find(*p.categoryId) : categories.end();
        // One entry for each row read, duplicates included, in the order read. It is indexed by a
        // place from readAt, not by a position in kept, so sorting does not disturb it. 0 stands
        // for no category.
        categoryAt.push_back(it != categories.end() ? it->second : 0);
    }
    Rows rows = _prepare(std::move(read), sort);
    rows.categoryAt = std::move(categoryAt);
    return rows;
}

ProductProvider::List ProductProvider::_narrowed() const {
    // A category under 1 is none, as the store reads it.
    const std::optional<int64_t> category =
        _selectedCategoryId && *_selectedCategoryId >= 1 ? _selectedCategoryId : std::nullopt;
    // Without a search or a category the held list itself is shared, not copied. That is why
    // _sortRows checks for other holders before moving products out.
    if (_searchQuery.isEmpty() && !category) return _rows.kept;
    const ContainsLike like(_searchQuery);
    const bool searching = !_searchQuery.isEmpty();
    const auto found = [&](const Product& p, uint32_t place) {
        if (category && _rows.categoryAt[place] != *category) return false;
        return !searching || like(p.name) || like(p.barcode);
    };
    const std::vector<Product>& kept = *_rows.kept;
    // With no duplicates the filter cannot bring a hidden row back, so copying matches in the
    // order of kept is enough: they are already sorted.
    if (_rows.duplicates.empty()) {
        auto out = std::make_shared<std::vector<Product>>();
        for (size_t i = 0; i < kept.size(); ++i)
            if (found(kept[i], _rows.readAt[i])) out->push_back(kept[i]);
        return out;
    }
    // A row left out for an earlier one with its barcode shows when the narrowing leaves that one
    // out: the first of each among the rows found, in the store's order.
    std::vector<std::pair<uint32_t, const Product*>> hits;
    // Suppose A in category 1 and B in category 2 share a barcode, and A was read first. The full
    // list shows A alone, but choosing category 2 rejects A, so B has to be found among the
    // duplicates.
    for (size_t i = 0; i < kept.size(); ++i)
        if (found(kept[i], _rows.readAt[i])) hits.emplace_back(_rows.readAt[i], &kept[i]);
    for (const auto& [place, p] : _rows.duplicates)
        if (found(p, place)) hits.emplace_back(place, &p);
    // Back to the order read, since kept is in display order and firstOfEach keeps the earliest
    // row it sees.
    std::sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const Product*> rows;
    rows.reserve(hits.size());
    for (const auto& hit : hits) rows.push_back(hit.second);
    const std::vector<bool> first = firstOfEach(rows, [](size_t, const QString&) {});
    Rows narrowed;
    for (size_t i = 0; i < hits.size(); ++i) {
        if (!first[i]) continue;
        narrowed.kept->push_back(*hits[i].second);
        narrowed.readAt.push_back(hits[i].first);
    }
    // The hits are in the order read by now, so the display order has to be applied again.
    _sortRows(narrowed, _rows.sort);
    return narrowed.kept;
}

// The one place that replaces the filtered list, so the version rises with each replacement, even
// if the new list holds the same rows.
void ProductProvider::_setFiltered(List list) {
    // Lists of thousands of products are let go of on the reads' threads, not here.
    worker_read::dispose(std::exchange(_filteredProducts, std::move(list)));
    ++_listVersion;
}

void ProductProvider::_takeRows(Rows rows) {
    // The read was started with the sort of that moment; the user may have chosen another while it
    // ran.
    if (rows.sort != _sortBy) _sortRows(rows, _sortBy);
    // The rows must be in place before the narrowing, which reads them from the member.
    worker_read::dispose(std::exchange(_rows, std::move(rows)));
    _setFiltered(_narrowed());
    // Both lists share one vector after a load. Later searches, category choices and sorts here
    // replace the filtered one alone, so _products keeps the list as this load narrowed it.
    worker_read::dispose(std::exchange(_products, _filteredProducts));
}

QCoro::Task<void> ProductProvider::loadProductsOnWorker() { return _load(LoadShown::loadingPage); }

QCoro::Task<void> ProductProvider::reloadProducts() { return _load(LoadShown::keepList); }

// Reads the session, fetches the rows on the worker and installs them if no newer load has begun.
// `shown` decides whether the loading page appears and whether the end is signalled; a silent load
// leaves the signal to its caller. Failures of the session or the read go to _error rather than to
// the caller.
QCoro::Task<void> ProductProvider::_load(LoadShown shown) {
    QPointer<ProductProvider> self(this);
    log(QStringLiteral("🔄 loadProducts() appelé"));
    // Each load takes a number, and one that resumes to find a higher number drops its rows, so a
    // slow old read cannot overwrite a newer one.
    const int generation = ++_loadGeneration;
    if (shown == LoadShown::loadingPage) {
        _loadingPageShown = true;
        _setLoading(true);
    }
    // The latest load to land takes the list off the loading page, whichever put it there.
    const auto landed = [this, shown] {
        // Suppose a load shows the page and a second one that keeps the list starts before it
        // lands. The first is discarded, and the second finds the flag set and clears the loading
        // mark.
        if (std::exchange(_loadingPageShown, false)) _isLoading = false;
        if (shown != LoadShown::keepListSilent) emit changed();
    };
    QString failure;
    try {
        const SessionInfo session = AuthService::sessionInfo();
        // Set before the wait: search, category and sort changes made during the read depend on
        // the company and are applied again when the rows arrive.
        _companyId = session.companyId;
        _succursaleId = session.succursaleId;
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure.isEmpty() && !_companyId) {
        _error = QStringLiteral("Entreprise non trouvée");
        landed();
        co_return;
    }
    std::optional<Rows> read;
    if (failure.isEmpty()) {
        _workerLoading = true;
        try {
            // The company, branch and sort are copied into the lambda, because it runs on another
            // thread while the user can still change the members.
            QCoro::Task<Rows> reading = readOnWorker<Rows>(
                [companyId = *_companyId, branch = _succursaleId, sort = _sortBy](DatabaseService& db) {
                    return readBranch(db, companyId, branch, sort);
                });
            read = co_await reading;
        } catch (const std::exception& e) {
            failure = errorText(e);
        }
        // `self` is tested first, since the generation is a member. Rows that came too late are
        // released on the worker, and the mark is left to the newer load.
        if (!self || generation != _loadGeneration) {
            if (read) worker_read::dispose(std::move(*read));
            co_return;
        }
        _workerLoading = false;
    }
    if (read) {
        // The duplicates found on the worker are logged here, back on the provider's thread.
        for (const QString& line : read->skippedLog) log(line);
        _takeRows(std::move(*read));
        log(QStringLiteral("📦 %1 produits chargés").arg(_products->size()));
    } else {
        _error = failure;
        log(QStringLiteral("❌ Erreur loadProducts: ") + _error);
    }
    landed();
}

void ProductProvider::setSortBy(ProductSort sort) {
    // Stored even when no rows are held yet, so that a load on its way sorts by it in _takeRows.
    _sortBy = sort;
    if (_rows.sort != sort) _sortRows(_rows, sort);
    // Until a load has found a company there are no rows to narrow, and the filtered list is left
    // alone.
    if (_companyId) _setFiltered(_narrowed());
    emit changed();
}

// None, or an id under 1, takes the category filter off. The search text stays in force, as both
// are applied together in _narrowed.
void ProductProvider::filterByCategory(std::optional<int64_t> categoryId) {
    _selectedCategoryId = categoryId;
    // The rows held are the whole branch's: narrowed here, as the store's category filter would.
    // A load on its way narrows its own rows when they arrive.
    if (_companyId) _setFiltered(_narrowed());
    emit changed();
}

void ProductProvider::search(const QString& text) {
    // The text is kept as typed; '%' and '_' in it work as wildcards, and "%" alone matches every
    // product.
    _searchQuery = text;
    // Narrowed here from the rows held: the same rows the store's LIKE would find.
    if (_companyId) _setFiltered(_narrowed());
    emit changed();
}

// ---- refresh from the server ---------------------------------------------------------------

QCoro::Task<void> ProductProvider::syncFromWeb() {
    if (_isSyncing) {
        log(QStringLiteral("⚠️ Synchronisation déjà en cours"));
        co_return;
    }
    QPointer<ProductProvider> self(this);
    // Set before the first wait, so that a second call or a timer tick arriving in between returns
    // at once.
    _isSyncing = true;
    _error.clear();
    emit changed();
    log(QStringLiteral("🔄 Synchronisation depuis le web..."));
    const SessionInfo session = AuthService::sessionInfo();
    if (!session.token || !session.companyId) {
        _error = QStringLiteral("Authentification requise");
        _isSyncing = false;
        emit changed();
        co_return;
    }
    QString failure;
    try {
        auto body = _syncBody(*session.token, *session.companyId);
        co_await body;
    } catch (const std::exception& e) {
        // Kept as text because the members may be used only after the check of `self` that
        // follows.
        failure = errorText(e);
    }
    if (!self) co_return;
    if (!failure.isEmpty()) {
        _error = failure;
        log(QStringLiteral("❌ Erreur synchronisation: ") + failure);
    }
    _isSyncing = false;
    emit changed();
}

QCoro::Task<void> ProductProvider::_syncBody(QString token, int64_t companyId) {
    QPointer<ProductProvider> self(this);
    sync::Call call = productsCall(token, companyId);
    // Read before the request leaves, as the reference that takesServerStock is given beside the
    // stock found after the reply.
    const std::map<int64_t, double> stocksBefore = productStocks(DatabaseService::instance(), companyId);
    auto request = sync::send(std::move(call));
    const sync::Reply response = co_await request;
    if (!self) co_return;
    if (!response.replied()) throw std::runtime_error(http::networkErrorMessage(response.error).toStdString());
    // A refused pull is a failure the catalogue must report, not a silent success.
    if (response.status != 200) throw std::runtime_error(http::serverErrorMessage(response.status).toStdString());
    if (!response.json) throw std::runtime_error(http::invalidReplyMessage().toStdString());
    const Json& reply = *response.json;
    const Json* data = lookup(reply, "data");
    // A reply that refuses, or has no data, ends the pull before the store is touched. The
    // server's own message is used when it has some text.
    if (!acceptedReply(reply) || !data) {
        const std::optional<QString> message = textForm(reply, "message");
        throw std::runtime_error((hasText(message) ? *message : http::invalidReplyMessage()).toStdString());
    }
    if (!data->is_array()) throw fieldError("data", "liste attendue");
    log(QStringLiteral("📦 %1 produits reçus du web").arg(data->size()));

    // Gathers the ids and barcodes in a pass of their own: the deletion at the end needs the
    // complete sets. An item whose id is not a JSON integer, such as "12" in quotes, stops the
    // pull before the first write.
    std::set<int64_t> serverIds;
    std::unordered_set<QString> serverBarcodes;
    for (const Json& item : *data) {
        const Json* id = lookup(item, "id");
        if (!id || !id->is_number_integer()) throw fieldError("id", "entier attendu");
        serverIds.insert(id->get<int64_t>());
        if (const auto barcode = textForm(item, "barcode"); hasText(barcode)) serverBarcodes.insert(*barcode);
    }

    CatalogueStore store;
    // Rows that still carry a local change, or whose stock unpushed sales, movements or
    // deliveries have moved, must not take the server's values: the next push sends them.
    const std::set<int64_t> busyStock = SyncState(DatabaseService::instance()).getProductIdsWithUnsyncedSales(companyId);
    // The first product by name of each sync_id, kept up to date as rows are inserted.
    std::unordered_map<QString, int64_t> bySyncId;
    for (const Product& p : store.getAllProducts(companyId))
        if (hasText(p.syncId)) bySyncId.try_emplace(*p.syncId, *p.id);
    for (const Json& item : *data) {
        const int64_t serverId = lookup(item, "id")->get<int64_t>();
        const QString serverIdText = QString::number(serverId);
        const std::optional<QString> barcode = textForm(item, "barcode");
        const std::optional<int64_t> succursaleId =
            lookup(item, "succursale_id") ? std::optional<int64_t>(_toInt(item["succursale_id"])) : std::nullopt;

        // The barcode is tried first, within the branch if the item names one, and the sync id
        // next. A product whose barcode changed on the server is thus still found by its id.
        std::optional<Product> local;
        if (hasText(barcode))
            local = succursaleId ? store.getProductByBarcodeAndSuccursale(*barcode, companyId, *succursaleId)
                                 : store.getProductByBarcode(*barcode, companyId);
        if (!local)
            if (auto it = bySyncId.find(serverIdText); it != bySyncId.end()) local = store.getProduct(it->second, companyId);

        // Built from the item alone at first; what the server does not send is completed from the
        // local row further down.
        Product p;
        p.barcode = barcode;
        p.name = textField(item, "name").value_or(QString());
        // selling_price wins, and price serves only when it is absent or null.
        const Json* selling = lookup(item, "selling_price");
        p.sellingPrice = _toDouble(selling ? *selling : item.value("price", Json()));
        p.price = p.sellingPrice;
        p.stock = _toDouble(item.value("stock", Json()));
        p.minStockAlert = lookup(item, "min_stock_alert") ? _toDouble(item["min_stock_alert"]) : 5;
        // An item without a category keeps the one already stored here instead of clearing it.
        if (lookup(item, "category_id")) p.categoryId = _toInt(item["category_id"]);
        else if (local) p.categoryId = local->categoryId;
        p.succursaleId = succursaleId ? succursaleId : (local ? local->succursaleId : std::nullopt);
        p.currencyId = lookup(item, "currency_id") ? _toInt(item["currency_id"]) : 1;
        p.purchasePrice = _toDouble(item.value("purchase_price", Json()));
        p.wholesalePrice = _toDouble(item.value("wholesale_price", Json()));
        p.tvaRate = _toDouble(item.value("tva_rate", Json()));
        p.nature = textField(item, "nature").value_or(QStringLiteral("product"));
        if (const auto expiry = textField(item, "expiry_date")) p.expiryDate = DateTime::parse(*expiry);
        p.emplacement = textField(item, "emplacement");
        p.description = textField(item, "description");
        if (!p.description && local) p.description = local->description;
        // Computed here from the two prices: selling at 150 and buying at 100 gives a profit of 50
        // and a margin of 50 %. Without a purchase price the margin is 0, which avoids dividing by
        // zero.
        p.profit = p.sellingPrice - p.purchasePrice;
        p.profitMargin = p.purchasePrice > 0 ? p.profit / p.purchasePrice * 100 : 0;
        p.stockValue = 0;
        // The values now equal the server's, so the row must not look like a local change to be
        // sent back.
        p.isSynced = 1;
        // Links the row to the server's id. A row matched by its barcode gets the link this way
        // and is found by id next time.
        p.syncId = serverIdText;
        p.companyId = companyId;
        p.imageUrl = textField(item, "image_url");
        const DateTime now = Clock::now();
        p.updatedAt = now;
        if (!local) {
            p.createdAt = now;
            // Recorded at once, so that a second item with the same id later in the reply finds
            // this row instead of inserting another.
            bySyncId.try_emplace(serverIdText, store.insertProduct(p));
            log(QStringLiteral("  ✨ Nouveau: ") + p.name);
            continue;
        }
        // The whole row is skipped, not only the edited fields, and is_synced stays 0 for the push
        // to find.
        if (local->isSynced == 0) {
            log(QStringLiteral("  ⏭️ Modification locale en attente, gardée: ") + local->name);
            continue;
        }
        // The local identity is put back so that the update hits the stored row. The creation date
        // and loyalty points are local too, and the image is kept when the server sends none.
        p.id = local->id;
        p.createdAt = local->createdAt;
        if (!hasText(p.imageUrl)) p.imageUrl = local->imageUrl;
        p.loyaltyPoints = local->loyaltyPoints;
        // The stock is decided apart from the other fields: when the check refuses, the name and
        // prices are still updated but the local quantity stays.
        if (!takesServerStock(*local->id, local->stock, busyStock, stocksBefore)) p.stock = local->stock;
        store.updateProduct(p);
        log(QStringLiteral("  ✅ Mis à jour: ") + p.name);
    }

    int deleted = 0;
    // Deletes what the server no longer lists. The checks run in order: a barcode in the reply
    // keeps the row, no sync id means it is not known to come from the server, and an id in the
    // reply keeps it too.
    for (const Product& p : store.getAllProducts(companyId)) {
        if (hasText(p.barcode) && serverBarcodes.count(*p.barcode)) continue;
        if (!hasText(p.syncId)) continue;
        // The sync id must be a whole number to be compared; one that does not parse counts as not
        // listed.
        if (const auto id = parseWholeText(p.syncId->toStdString()); id && serverIds.count(*id)) continue;
        // A local change or unpushed rows that point at it would be lost with it.
        if (p.isSynced == 0 || busyStock.count(*p.id)) continue;
        store.deleteProduct(*p.id, companyId);
        log(QStringLiteral("  🗑️ Produit supprimé localement: ") + p.name);
        ++deleted;
    }
    if (deleted > 0) log(QStringLiteral("✅ %1 produits supprimés localement").arg(deleted));

    // The end of the synchronisation redraws the list with the rest.
    auto reload = _load(LoadShown::keepListSilent);
    co_await reload;
    if (!self) co_return;
    _error.clear();
    log(QStringLiteral("✅ Synchronisation terminée"));
}

bool ProductProvider::isAutoSyncRunning() const { return _autoSyncTimer && _autoSyncTimer->isActive(); }

void ProductProvider::startAutoSync() {
    // Replaces a timer that is already running, so calling this twice does not double the
    // refreshes.
    delete _autoSyncTimer;
    _autoSyncTimer = new QTimer(this);
    connect(_autoSyncTimer, &QTimer::timeout, this, &ProductProvider::_autoSyncTick);
    _autoSyncTimer->start(autoSyncInterval());
    log(QStringLiteral("✅ Auto-sync activé (intervalle: 30s)"));
}

void ProductProvider::stopAutoSync() {
    delete _autoSyncTimer;
    _autoSyncTimer = nullptr;
    log(QStringLiteral("⏹️ Auto-sync désactivé"));
}

void ProductProvider::_autoSyncTick() {
    if (_isSyncing) return;
    // The pointer comes in as a parameter, not as a capture: a coroutine copies its parameters
    // into its frame, whereas captures would die with this temporary lambda at the first wait.
    [](QPointer<ProductProvider> self) -> QCoro::Task<void> {
        try {
            auto probe = ConnectivityService::hasInternet();
            const bool online = co_await probe;
            // The probe suspends, so the provider may be gone or another refresh may have begun
            // since the test above.
            if (!self || self->_isSyncing) co_return;
            if (!online) {
                log(QStringLiteral("📱 Auto-sync produits ignoré (hors ligne)"));
                co_return;
            }
            log(QStringLiteral("🔄 Auto-sync déclenché"));
            auto refresh = self->syncFromWeb();
            co_await refresh;
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ Erreur synchronisation: ") + errorText(e));
        }
    }(QPointer<ProductProvider>(this));
}

void ProductProvider::dispose() { stopAutoSync(); }

// ---- writes --------------------------------------------------------------------------------

QCoro::Task<bool> ProductProvider::addProduct(Product product) {
    // Taken before the first wait. Once it reads null, the coroutine may use its own locals but no
    // member.
    QPointer<ProductProvider> self(this);
    _setLoading(true);
    const std::optional<int64_t> companyId = AuthService::sessionInfo().companyId;
    if (!companyId) {
        _setLoading(false);
        co_return false;
    }
    bool ok = false;
    try {
        CatalogueStore store;
        // Looks through the whole company, not just the branch on show. Products without a barcode
        // skip the test.
        if (hasText(product.barcode) && store.getProductByBarcode(*product.barcode, *companyId)) {
            _error = QStringLiteral("Un produit avec ce code-barres existe déjà");
            _setLoading(false);
            co_return false;
        }
        // A result under 1 means no row was inserted, so neither the push nor the reload runs.
        if (store.insertProduct(product) < 1) {
            _setLoading(false);
            co_return false;
        }
        auto push = pushProductsWhenOnline();
        co_await push;
        // The insert succeeded before the wait, so the answer is true even though no list is left
        // to reload.
        if (!self) co_return true;
        // The write's end redraws the list once its rows are in.
        auto reload = _load(LoadShown::keepListSilent);
        co_await reload;
        if (!self) co_return true;
        log(QStringLiteral("✅ Produit ajouté: ") + product.name);
        ok = true;
    } catch (const std::exception& e) {
        if (!self) co_return false;
        _error = errorText(e);
        log(QStringLiteral("❌ Erreur addProduct: ") + _error);
    }
    _setLoading(false);
    co_return ok;
}

// Writes only the columns the user changed. `opened` is the product as the form first showed it;
// without it, the stored row is the base of the comparison.
QCoro::Task<bool> ProductProvider::updateProduct(Product product, std::optional<Product> opened) {
    QPointer<ProductProvider> self(this);
    _setLoading(true);
    const std::optional<int64_t> companyId = AuthService::sessionInfo().companyId;
    bool ok = false;
    try {
        if (!companyId) {
            _setLoading(false);
            co_return false;
        }
        if (!product.id) {
            _error = QStringLiteral("ID du produit manquant");
            _setLoading(false);
            co_return false;
        }
        CatalogueStore store;
        const std::optional<Product> stored = store.getProduct(*product.id, product.companyId);
        if (!stored) {
            _error = QStringLiteral("Produit non trouvé");
            _setLoading(false);
            co_return false;
        }
        // The catalogue form carries no image when none was picked: the stored one stands.
        if (!hasText(product.imageUrl)) product.imageUrl = stored->imageUrl;
        const Json edited = product.toMap();
        // Comparing with the opened product protects what changed meanwhile. Opened with a stock
        // of 10, now 8 in the store after a sale, and saved with just a new price, the form leaves
        // the stock at 8; compared with the store, its 10 would count as an edit.
        const Json base = (opened ? *opened : *stored).toMap();
        // Kept by the store or the synchronisation, or not the form's to change.
        static const std::set<std::string> kNotEdited = {"id", "sync_id", "is_synced", "created_at", "updated_at",
                                                         "company_id", "succursale_id", "stock_value", "loyalty_points",
                                                         "profit", "profit_margin"};
        Json changes = Json::object();
        for (auto it = edited.begin(); it != edited.end(); ++it) {
            if (kNotEdited.contains(it.key())) continue;
            const auto before = base.find(it.key());
            if (before == base.end() || *before != it.value()) changes[it.key()] = it.value();
        }
        changes["updated_at"] = Clock::now().toIsoString();
        // Added even if no field differs, so a save always marks the row for the next push.
        changes["is_synced"] = 0;
        if (store.updateProductColumns(*product.id, product.companyId, changes) < 1) {
            _setLoading(false);
            co_return false;
        }
        auto push = pushProductsWhenOnline();
        co_await push;
        if (!self) co_return true;
        // The write's end redraws the list once its rows are in.
        auto reload = _load(LoadShown::keepListSilent);
        co_await reload;
        if (!self) co_return true;
        log(QStringLiteral("✅ Produit modifié: ") + product.name);
        ok = true;
    } catch (const std::exception& e) {
        if (!self) co_return false;
        _error = errorText(e);
        log(QStringLiteral("❌ Erreur updateProduct: ") + _error);
    }
    _setLoading(false);
    co_return ok;
}

QCoro::Task<bool> ProductProvider::deleteProduct(int64_t id) {
    QPointer<ProductProvider> self(this);
    log(QStringLiteral("🗑️ deleteProduct() appelé pour ID: %1").arg(id));
    const std::optional<int64_t> companyId = AuthService::sessionInfo().companyId;
    if (!companyId) co_return false;
    // Set after the company check, so that early return has no mark to clear. Each later return,
    // while the provider exists, has to clear it.
    _setLoading(true);
    bool ok = false;
    try {
        CatalogueStore store;
        const std::optional<Product> product = store.getProduct(id, *companyId);
        if (!product) {
            _error = QStringLiteral("Produit non trouvé");
            _setLoading(false);
            co_return false;
        }
        log(QStringLiteral("🗑️ Suppression: ") + product->name);
        // Checked before the server is asked: once deleted there, the row could not stay here.
        if (SyncState(DatabaseService::instance()).isProductInUse(id, *companyId)) {
            _error = productInUseMessage();
            _setLoading(false);
            co_return false;
        }
        // A product without a sync id skips the server and can be deleted offline.
        if (hasText(product->syncId)) {
            auto probe = ConnectivityService::hasInternet();
            const bool online = co_await probe;
            if (!self) co_return false;
            if (!online) {
                _error = QStringLiteral(
                    "Suppression impossible hors ligne pour un produit déjà synchronisé. Connectez-vous à internet.");
                _setLoading(false);
                co_return false;
            }
            // The server must accept before the local row goes. In the other order, a refusal
            // would leave the product there and missing here.
            auto remote = _deleteProductOnServer(*product);
            const ServiceResult result = co_await remote;
            if (!self) co_return false;
            if (!result.success) {
                _error = result.message;
                _setLoading(false);
                co_return false;
            }
        }
        if (store.deleteProduct(id, *companyId) >= 1) {
            auto reload = _load(LoadShown::keepListSilent);
            co_await reload;
            // True even if the provider vanished during the reload, as the deletion itself is
            // done.
            if (!self) co_return true;
            log(QStringLiteral("✅ Produit supprimé: ") + product->name);
            ok = true;
        }
    } catch (const std::exception& e) {
        if (!self) co_return false;
        _error = errorText(e);
        log(QStringLiteral("❌ Erreur deleteProduct: ") + _error);
    }
    _setLoading(false);
    co_return ok;
}

// Takes the product by value because the coroutine outlives its first wait. Returns a result
// rather than a bool, so that deleteProduct can show the reason.
QCoro::Task<ServiceResult> ProductProvider::_deleteProductOnServer(Product product) {
    const SessionInfo session = AuthService::sessionInfo();
    if (!session.token || !session.companyId) co_return ServiceResult::failure(QStringLiteral("Authentification requise"));
    const QString syncId = product.syncId.value_or(QString());
    log(QStringLiteral("📤 Suppression serveur: %1 (sync_id: %2)").arg(product.name, syncId));
    sync::Call call = sync::CatalogueSync::deleteCall(QStringLiteral("products.php"), *session.token, *session.companyId, syncId);
    auto exchange = sync::send(std::move(call));
    const sync::Reply response = co_await exchange;
    // A 200 whose body is not an object is treated like no reply at all: it cannot say whether the
    // deletion was accepted.
    if (!response.replied() || (response.status == 200 && !response.isObject())) {
        log(QStringLiteral("⚠️ Erreur suppression serveur: ") +
            (response.replied() ? http::invalidReplyMessage() : response.error));
        co_return ServiceResult::failure(QStringLiteral("Impossible de contacter le serveur"));
    }
    if (response.status != 200) co_return ServiceResult::failure(http::serverErrorMessage(response.status));
    ServiceResult result = sync::toServiceResult(response);
    if (result.success) log(QStringLiteral("✅ Produit supprimé sur le serveur: ") + product.name);
    else result.message = textForm(result.reply, "message").value_or(QStringLiteral("Suppression refusée par le serveur"));
    co_return result;
}

// Keeps the first product of each barcode in the store's order and deletes the later ones locally,
// without a call to the server. With ids 4, 7 and 9 on one barcode, read in that order, 7 and 9
// go.
int ProductProvider::cleanDuplicateProducts() {
    const std::optional<int64_t> companyId = AuthService::sessionInfo().companyId;
    if (!companyId) return 0;
    int deleted = 0;
    try {
        CatalogueStore store;
        const SyncState state(DatabaseService::instance());
        std::unordered_set<QString> seen;
        for (const Product& p : store.getAllProducts(*companyId)) {
            // insert returns false in .second when the barcode has been seen; products without a
            // barcode are left alone.
            if (!hasText(p.barcode) || seen.insert(*p.barcode).second) continue;
            log(QStringLiteral("⚠️ Doublon trouvé: %1 (barcode: %2)").arg(p.name, *p.barcode));
            // A product that a sale refers to stays, even as a duplicate, so the barcode may still
            // appear twice afterwards.
            if (state.isProductInUse(*p.id, *companyId)) {
                log(QStringLiteral("⏭️ Doublon gardé, utilisé dans une vente (ID: %1)").arg(*p.id));
                continue;
            }
            if (store.deleteProduct(*p.id, *companyId) >= 1) {
                log(QStringLiteral("🗑️ Doublon supprimé (ID: %1)").arg(*p.id));
                ++deleted;
            }
        }
    } catch (const std::exception& e) {
        _error = errorText(e);
        log(QStringLiteral("❌ Erreur cleanDuplicateProducts: ") + _error);
    }
    // The reload's task is dropped on purpose: a QCoro task starts at once and runs on without
    // being awaited. The method returns its count before the new list is in, and _load signals the
    // change when it lands.
    if (deleted > 0) {
        (void)_load(LoadShown::keepList);
        log(QStringLiteral("✅ %1 doublons supprimés").arg(deleted));
    }
    return deleted;
}

} // namespace kesoru
