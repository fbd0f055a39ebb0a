/*
 * Moves categories between the local store, the server and the lists held in memory. A write or a
 * pull that succeeds ends in loadCategories, which rebuilds the full list from the store and then
 * the filtered one from it. Adding and updating save the row locally as unsynced and then try a
 * push, while deleting asks the server first when the row has a sync id. The coroutines share the
 * loading mark and the error text. After a wait they check a QPointer before touching members,
 * because the provider may have been destroyed meanwhile.
 */
#include "providers/category_provider.h"

#include "services/sync/families/catalogue_sync.h"

#include "core/http.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/reply_reading.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/family_store.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"

#include <QPointer>
#include <QTimer>

#include <atomic>
#include <exception>

namespace kesoru {

namespace {

// A local write goes to the server at once when it answers; otherwise the next synchronisation takes it.
QCoro::Task<void> pushCategoriesWhenOnline() {
    auto probe = ConnectivityService::hasInternet();
    if (!co_await probe) co_return;
    // The result is dropped: the row is already in the store, so a push that reports a failure
    // without throwing does not turn the write into one.
    auto push = SyncService::syncCategoriesOnly();
    (void)co_await push;
}

using namespace std::chrono_literals;
constexpr std::chrono::milliseconds kDefaultInterval = 30s;
// Held as a count of milliseconds, 30000 at the start, and turned back into a duration by
// autoSyncInterval().
std::atomic<int64_t> gIntervalMs{kDefaultInterval.count()};

std::unique_ptr<CategoryProvider>& slot() {
    // A function-local static is made on the first call, so it does not depend on the order in
    // which statics of other files are initialised.
    static std::unique_ptr<CategoryProvider> provider;
    return provider;
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

std::optional<int64_t> companyOfSession() { return AuthService::sessionInfo().companyId; }

} // namespace

CategoryProvider::CategoryProvider(QObject* parent) : QObject(parent) {}
CategoryProvider::~CategoryProvider() = default;

CategoryProvider& CategoryProvider::instance() {
    auto& p = slot();
    if (!p) p = std::make_unique<CategoryProvider>();
    return *p;
}

// The move assignment destroys the provider held before, so a reference taken earlier from
// instance() must not be used afterwards. After a null, the next instance() builds a new provider.
void CategoryProvider::setInstance(std::unique_ptr<CategoryProvider> provider) { slot() = std::move(provider); }

std::chrono::milliseconds CategoryProvider::autoSyncInterval() { return std::chrono::milliseconds(gIntervalMs.load()); }
// startAutoSync reads the interval when it starts its timer: one that is already running keeps its
// old period until it is started again.
void CategoryProvider::setAutoSyncInterval(std::chrono::milliseconds interval) { gIntervalMs = interval.count(); }
void CategoryProvider::resetAutoSyncInterval() { gIntervalMs = kDefaultInterval.count(); }

const QStringList& CategoryProvider::defaultCategoryNames() {
    // Built once, on the first call. The names keep their accents through fromUtf8, which matters
    // because cleanupDefaultCategories compares them whole.
    static const QStringList names = [] {
        QStringList n;
        for (const char* name :
             {"Alimentaire", "Boissons", "Hygiène", "Cosmétique", "Électroménager", "Divers", "Médicaments",
              "Parapharmacie", "Pain", "Pâtisserie", "Viennoiserie", "Fruits & Légumes", "Viande & Poisson",
              "Produits frais", "Surgelés", "Impression", "Copie", "Scan", "Reliure", "Flyers", "Cartes de visite",
              "Apéritif", "Cocktails", "Bières", "Vins", "Spiritueux", "Petit déjeuner", "Déjeuner", "Dîner",
              "Plats à emporter"})
            n << QString::fromUtf8(name);
        return n;
    }();
    return names;
}

void CategoryProvider::_setLoading(bool loading) {
    _isLoading = loading;
    emit changed();
}

// Ends with the loading mark cleared whether the read worked, failed or found no company. In the
// last two cases the lists keep their former rows and only the error changes.
void CategoryProvider::loadCategories() {
    _setLoading(true);
    try {
        const std::optional<int64_t> companyId = companyOfSession();
        if (!companyId) {
            _error = QStringLiteral("Entreprise non trouvée");
        } else {
            // Filled aside and moved in at the end, so a row that throws halfway leaves the shown
            // list untouched.
            std::vector<Category> list;
            for (const Json& row : CatalogueStore().getAllCategoriesWithCount(*companyId)) {
                Category c = Category::fromMap(row);
                c.productCount = _toInt(row, "product_count");
                list.push_back(std::move(c));
            }
            _categories = std::move(list);
            _applyFilter();
            _error.clear();
        }
    } catch (const std::exception& e) {
        _error = errorText(e);
        log(QStringLiteral("❌ Erreur loadCategories: ") + _error);
    }
    _setLoading(false);
}

// Must run after each change of _categories or _searchQuery, since the filtered list holds copies.
// It emits nothing; the callers do.
void CategoryProvider::_applyFilter() {
    if (_searchQuery.isEmpty()) {
        _filteredCategories = _categories;
        return;
    }
    // Both sides are lower-cased by Unicode rules, but accents still count: "élec" finds
    // "Électroménager", "elec" does not.
    const QString needle = _searchQuery.toLower();
    _filteredCategories.clear();
    for (const Category& c : _categories)
        if (c.name.toLower().contains(needle) || (c.description && c.description->toLower().contains(needle)))
            _filteredCategories.push_back(c);
}

void CategoryProvider::search(const QString& text) {
    _searchQuery = text;
    _applyFilter();
    emit changed();
}

// Sums over the whole list, whatever the search shows; a category without a count adds 0.
int64_t CategoryProvider::totalProductsClassified() const {
    int64_t total = 0;
    for (const Category& c : _categories) total += c.productCount.value_or(0);
    return total;
}

// ---- refresh -------------------------------------------------------------------------------

QCoro::Task<void> CategoryProvider::syncFromWeb() {
    if (_isSyncing) co_return;
    QPointer<CategoryProvider> self(this);
    _isSyncing = true;
    emit changed();
    std::exception_ptr failure;
    try {
        // The counter tells whether a fetch failed during this call even if the result says
        // success: 3 before and 4 after means one did.
        const int failuresBefore = sync::CatalogueSync::categoriesFetchFailures();
        auto entry = SyncService::syncCategoriesOnly();
        const SyncResult result = co_await entry;
        if (self && result != SyncResult::noConnection) loadCategories();
        // The load clears the error: a failed pull must still be told apart from a success.
        const bool fetchFailed = sync::CatalogueSync::categoriesFetchFailures() != failuresBefore;
        // Set after the reload, since a load that works empties the error and would wipe this
        // text.
        if (self && (result != SyncResult::success || fetchFailed))
            _error = QStringLiteral("Échec de la synchronisation");
    } catch (...) {
        // Caught whatever its type and held until the syncing mark is reset; without that,
        // _isSyncing would stay true and every later refresh would return at once.
        failure = std::current_exception();
    }
    if (self) {
        _isSyncing = false;
        emit changed();
    }
    if (failure) std::rethrow_exception(failure);
}

bool CategoryProvider::isAutoSyncRunning() const { return _autoSyncTimer && _autoSyncTimer->isActive(); }

void CategoryProvider::startAutoSync() {
    // Deleting the former timer first means a second start replaces it instead of leaving two
    // ticking; deleting null does nothing. The new one is a child of the provider and dies with
    // it.
    delete _autoSyncTimer;
    _autoSyncTimer = new QTimer(this);
    connect(_autoSyncTimer, &QTimer::timeout, this, &CategoryProvider::_autoSyncTick);
    _autoSyncTimer->start(autoSyncInterval());
}

void CategoryProvider::stopAutoSync() {
    delete _autoSyncTimer;
    _autoSyncTimer = nullptr;
}

void CategoryProvider::_autoSyncTick() {
    if (_isSyncing) return;
    // A timer slot: nothing may escape it.
    [](QPointer<CategoryProvider> self) -> QCoro::Task<void> {
        try {
            auto probe = ConnectivityService::hasInternet();
            const bool online = co_await probe;
            // Checked again because the probe suspends: the provider may be gone, or a refresh may
            // have been started by hand in the meantime.
            if (!self || self->_isSyncing || !online) co_return;
            auto refresh = self->syncFromWeb();
            co_await refresh;
        } catch (const std::exception& e) {
            log(QStringLiteral("❌ Erreur loadCategories: ") + errorText(e));
        }
    }(QPointer<CategoryProvider>(this));
}

void CategoryProvider::dispose() { stopAutoSync(); }

// ---- writes --------------------------------------------------------------------------------

QCoro::Task<bool> CategoryProvider::addCategory(QString name, std::optional<QString> description) {
    QPointer<CategoryProvider> self(this);
    _setLoading(true);
    const std::optional<int64_t> companyId = companyOfSession();
    if (!companyId) {
        _setLoading(false);
        co_return false;
    }
    bool ok = false;
    try {
        Category c;
        c.name = name;
        c.description = description;
        c.companyId = *companyId;
        // Marks the row as a local change still to be sent, which is what the push that follows,
        // or a later synchronisation, takes.
        c.isSynced = 0;
        if (CatalogueStore().insertCategory(c) > 0) {
            auto push = pushCategoriesWhenOnline();
            co_await push;
            // True although the provider is gone: the row was inserted before the wait, and there
            // is no list left to reload.
            if (!self) co_return true;
            loadCategories();
            ok = true;
        }
    } catch (const std::exception& e) {
        if (!self) co_return false;
        _error = errorText(e);
    }
    _setLoading(false);
    co_return ok;
}

QCoro::Task<bool> CategoryProvider::updateCategory(Category category, QString name, std::optional<QString> description) {
    QPointer<CategoryProvider> self(this);
    _setLoading(true);
    bool ok = false;
    try {
        // Starts from a copy of the given category, so the id, company and sync id stay and only
        // the name, the description and the sync mark differ.
        Category row = category;
        row.name = name;
        row.description = description;
        row.isSynced = 0;
        if (CatalogueStore().updateCategory(row) > 0) {
            auto push = pushCategoriesWhenOnline();
            co_await push;
            if (!self) co_return true;
            loadCategories();
            ok = true;
        }
    } catch (const std::exception& e) {
        if (!self) co_return false;
        _error = errorText(e);
        log(QStringLiteral("❌ Erreur updateCategory: ") + _error);
    }
    _setLoading(false);
    co_return ok;
}

// Checks the products first, then asks the server, then deletes locally. A refusal at any step
// leaves the local row in place.
QCoro::Task<bool> CategoryProvider::deleteCategory(Category category) {
    QPointer<CategoryProvider> self(this);
    const std::optional<int64_t> companyId = companyOfSession();
    if (!companyId || !category.id) co_return false;
    bool ok = false;
    try {
        CatalogueStore store;
        const int64_t count = store.getProductCountByCategory(*category.id, *companyId);
        if (count >= 1) {
            _error = QStringLiteral("Cette catégorie contient %1 produit(s). Supprimez-les d'abord.").arg(count);
            // The loading mark has not been set yet here, so the signal is sent directly for
            // listeners to see the error.
            emit changed();
            co_return false;
        }
        _setLoading(true);
        // A category without a sync id is deleted locally without a call to the server, and so can
        // go while offline.
        if (category.syncId && !category.syncId->isEmpty()) {
            auto probe = ConnectivityService::hasInternet();
            const bool online = co_await probe;
            if (!self) co_return false;
            if (!online) {
                _error = QStringLiteral(
                    "Suppression impossible hors ligne pour une catégorie déjà synchronisée. Connectez-vous à internet.");
                _setLoading(false);
                co_return false;
            }
            // The server goes first: were the local row deleted before a refusal, the category
            // would be gone here and still present there.
            auto remote = _deleteCategoryOnServer(category);
            const bool accepted = co_await remote;
            if (!self) co_return false;
            if (!accepted) {
                _error = QStringLiteral("Suppression refusée par le serveur");
                _setLoading(false);
                co_return false;
            }
        }
        if (store.deleteCategory(*category.id, *companyId) >= 1) {
            loadCategories();
            ok = true;
        }
    } catch (const std::exception& e) {
        if (!self) co_return false;
        _error = errorText(e);
        log(QStringLiteral("❌ Erreur deleteCategory: ") + _error);
    }
    _setLoading(false);
    co_return ok;
}

// Takes the category by value, so the coroutine keeps its own copy across the wait. False covers a
// missing session, no reply, an unreadable reply and a refusal alike; the caller shows one text
// for all of them.
QCoro::Task<bool> CategoryProvider::_deleteCategoryOnServer(Category category) {
    const SessionInfo session = AuthService::sessionInfo();
    if (!session.token || !session.companyId) co_return false;
    sync::Call call = sync::CatalogueSync::deleteCall(QStringLiteral("categories.php"), *session.token, *session.companyId,
                                                      category.syncId.value_or(QString()));
    auto exchange = sync::send(std::move(call));
    const sync::Reply response = co_await exchange;
    if (!response.replied() || (response.status == 200 && !response.isObject())) {
        log(QStringLiteral("⚠️ Erreur suppression serveur: ") +
            (response.replied() ? http::invalidReplyMessage() : response.error));
        co_return false;
    }
    if (response.status != 200) co_return false;
    // By this point the status is 200 and the reply is an object, so the JSON can be dereferenced.
    co_return acceptedReply(*response.json);
}

QCoro::Task<int> CategoryProvider::cleanupDefaultCategories() {
    QPointer<CategoryProvider> self(this);
    if (!companyOfSession()) co_return 0;
    // Copied out before the first deletion, because each deletion that works reloads _categories
    // and would invalidate an iteration over it.
    std::vector<Category> empties;
    for (const Category& c : _categories)
        if (defaultCategoryNames().contains(c.name) && c.productCount.value_or(0) == 0) empties.push_back(c);
    int deleted = 0;
    // One at a time, each with the checks of deleteCategory. The count is read again from the
    // store there, so a category that gained a product since the last load is kept.
    for (const Category& c : empties) {
        auto remove = deleteCategory(c);
        if (co_await remove) ++deleted;
        // The next turn would call a method on a destroyed provider, so the loop stops with the
        // count reached so far.
        if (!self) break;
    }
    co_return deleted;
}

} // namespace kesoru
