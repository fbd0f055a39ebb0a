/*
 * Runs synchronisations one at a time: a flag, a holding number and a completer per kind of run
 * keep a second one from starting and wake those who wait. A full run resolves the branch, pushes
 * the commerce families in a fixed order, then runs the remaining push chains side by side, and
 * only then fetches. The single-family entry points share one body that pushes, then fetches what
 * their table names. Sector and access tests, read from the session and the stored branch, decide
 * which chains and fetches take part. The conversion and id helpers at the end serve code that
 * reads server records.
 */
#include "services/sync/sync_service.h"
#include "services/sync/sync_connection.h"

#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/sync_keys.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sectors/sector_frame.h"
#include "services/sync/server_call.h"

#include <QCoro/QCoroSignal>

#include <algorithm>
#include <array>
#include <cmath>

namespace kesoru {

using sync::Family;
using sync::Sector;

namespace sync {
// The flag is set before the signal goes out, so a second complete() raised by a resumed waiter
// does nothing, and a wait() begun during the signal returns at once.
void Completer::complete() {
    if (_done) return;
    _done = true;
    emit completed();
}

// Without the early return, a waiter that comes after completion would wait for a signal that is
// emitted only once.
QCoro::Task<void> Completer::wait() {
    if (_done) co_return;
    auto signal = qCoro(this, &Completer::completed);
    co_await signal;
}
} // namespace sync

QString toString(SyncResult result) {
    switch (result) {
    case SyncResult::success: return QStringLiteral("SyncResult.success");
    case SyncResult::error: return QStringLiteral("SyncResult.error");
    case SyncResult::noConnection: return QStringLiteral("SyncResult.noConnection");
    }
    return {};
}

namespace {

const QString kAlreadyRunning = QStringLiteral("⚠️ Synchronisation déjà en cours, requête ignorée");

QString ruler() { return QString(40, QChar(0x2501)); } // "━" × 40

QString what(const std::exception& e) { return sync::errorText(e); }

QCoro::Task<bool> online() { return sync::SectorFrame::online(); }

// The commerce pushes of a full synchronisation, one after another.
constexpr std::array kPushOrder{Family::categories, Family::products,    Family::clients,  Family::ventes,
                                Family::deliveries, Family::commandes,   Family::retraitBons,
                                Family::depenses,   Family::pointages,   Family::employes};

// The commerce tasks of the fetch plan, always, in this order.
constexpr std::array kFetchOrder{Family::categories, Family::products,  Family::clients,     Family::ventes,
                                 Family::deliveries, Family::commandes, Family::retraitBons, Family::depenses,
                                 Family::pointages,  Family::employes,  Family::users,       Family::stockMovements,
                                 Family::retours};

// The ids are compared with the branch's sector id; the business types count only when no sector
// id is known, see _isSector.
struct SectorRule {
    std::vector<int64_t> ids;
    std::vector<QString> businessTypes;
};

// The table is indexed by the enum's value and built once. A sector without an entry keeps two
// empty lists and so matches nothing.
const SectorRule& ruleOf(Sector sector) {
    static const std::array<SectorRule, sync::kSectorCount> rules = [] {
        std::array<SectorRule, sync::kSectorCount> r;
        r[size_t(Sector::hotel)] = {{1}, {QStringLiteral("hotel"), QStringLiteral("appartement")}};
        r[size_t(Sector::restaurant)] = {{3, 5}, {QStringLiteral("restaurant"), QStringLiteral("bar_terrasse")}};
        r[size_t(Sector::boulangerie)] = {{6}, {QStringLiteral("boulangerie")}};
        r[size_t(Sector::locationMateriel)] = {{10}, {QStringLiteral("location_materiel")}};
        r[size_t(Sector::salonBeaute)] = {{11}, {QStringLiteral("salon_beaute")}};
        r[size_t(Sector::ecole)] = {{12}, {QStringLiteral("ecole")}};
        r[size_t(Sector::hopital)] = {{13}, {QStringLiteral("hopital")}};
        r[size_t(Sector::taxes)] = {{14}, {QStringLiteral("collecte_taxes")}};
        return r;
    }();
    return rules[size_t(sector)];
}

// Nothing is fetched yet: the returned function starts the fetch when called. It holds its own
// copy of the arguments, since the plan is built well before the later batches run.
sync::Task fetchTask(Family family, sync::FetchArgs args) {
    return [family, args] { return sync::fetchFamily(family, args); };
}

// A step-8 fetch must never turn the run into an error.
QCoro::Task<void> trapped(QCoro::Task<void> task) {
    try {
        co_await task;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération serveur: ") + what(e));
    } catch (...) {
        log(QStringLiteral("❌ Erreur récupération serveur: erreur inconnue"));
    }
}

// The current branch's sector: the session's, else the stored branch row's; none when unknown.
std::optional<int64_t> currentSecteurId() {
    const CurrentSuccursale current = AuthService::instance().getCurrentSuccursale();
    // Stops here when the sector is known, or when there is no branch id to look it up by; the
    // database is asked only for a known branch without a sector.
    if (current.secteurId || !current.id) return current.secteurId;
    try {
        const auto rows = sqlite::query(DatabaseService::instance().database(),
                                        "SELECT secteur_id FROM succursales WHERE id = ? LIMIT 1", {*current.id});
        if (!rows.empty()) {
            // A null or a text in the column counts as unknown, and the caller then falls back on
            // the user's business type.
            const Json& v = rows.front()["secteur_id"];
            if (v.is_number_integer()) return v.get<int64_t>();
        }
    } catch (...) {
        // Unreadable: the test goes on without a sector.
    }
    return std::nullopt;
}

// The branch list read at the start of the full synchronisation under way: not read again at its end.
bool gBranchesReadThisRun = false;

// The first run after a sign-in knows the branch by the id the sign-in gave: its sector, which
// decides the sector pushes and fetches, comes with the server's branch list, read first. Whether
// it was read.
QCoro::Task<bool> resolveCurrentBranch(QString token, int64_t companyId) {
    // The list is needed only when a branch is chosen but neither the session nor the stored rows
    // give its sector. Otherwise false leaves the reading to _startFinalFetches.
    if (!AuthService::instance().getCurrentSuccursale().id || currentSecteurId()) co_return false;
    sync::FetchArgs args;
    args.token = std::move(token);
    args.companyId = companyId;
    auto fetch = trapped(sync::fetchFamily(Family::succursales, std::move(args)));
    co_await fetch;
    co_return true;
}

} // namespace

AuthService& SyncService::_authService() { return AuthService::instance(); }
// A merge on a worker thread installs its own connection through OnConnection; going past this
// method there would leave that merge's transaction.
DatabaseService& SyncService::_db() {
    DatabaseService* given = sync::OnConnection::current();
    return given ? *given : DatabaseService::instance();
}

// ---- batches ----------------------------------------------------------------------------

QCoro::Task<void> SyncService::_awaitAll(std::vector<QCoro::Task<void>> tasks) {
    // The tasks are already under way when they arrive, because a QCoro task starts when it is
    // created. Awaiting them in turn therefore takes as long as the slowest, not the sum of all.
    std::exception_ptr first;
    for (auto& task : tasks) {
        try {
            co_await task;
        } catch (...) {
            // Only the first failure in list order is kept, and it is raised after the loop, so no
            // task is still running when the caller learns of it.
            if (!first) first = std::current_exception();
        }
    }
    if (first) std::rethrow_exception(first);
}

QCoro::Task<void> SyncService::_runConcurrent(std::vector<sync::Task> tasks) {
    // A batch starts only when the one before has ended entirely. With a batch size of 5, for
    // example, 13 tasks would run as 5, 5 and 3. A failure is raised once its batch is done, and
    // the later batches then do not start.
    for (size_t start = 0; start < tasks.size(); start += kBatchSize) {
        std::vector<QCoro::Task<void>> batch;
        const size_t end = std::min(tasks.size(), start + kBatchSize);
        // Calling the task is what starts it, so the whole batch is under way before the first
        // wait.
        for (size_t i = start; i < end; ++i) batch.push_back(tasks[i]());
        auto all = _awaitAll(std::move(batch));
        co_await all;
    }
}

// ---- guard and full synchronisation -------------------------------------------------------

uint64_t SyncService::_take(std::shared_ptr<sync::Completer>& holder) {
    // The caller must have found the flag down, with no suspension in between. The returned number
    // identifies this hold and has to be handed back to _release.
    _syncInProgress = true;
    holder = std::make_shared<sync::Completer>();
    return ++_holding;
}

void SyncService::_release(std::shared_ptr<sync::Completer>& holder, uint64_t holding) {
    // A run whose number is no longer the latest has lost its hold, as after resetForTests. If run
    // 4 ends once the counter stands at 5, it must not lower the flag or wake the waiters of run
    // 5.
    if (holding != _holding) return;
    _syncInProgress = false;
    // Taken out first: a waiter resumed by complete() may start the next synchronisation at once.
    const auto completer = std::move(holder);
    holder.reset();
    if (completer) completer->complete();
}

QCoro::Task<void> SyncService::waitForRunningSync() {
    // Several waiters may be woken by one release: the first may already hold the flag again.
    while (_syncInProgress) {
        // The shared pointer is copied so that the completer stays alive while it is waited on,
        // even though _release empties the holder.
        const std::shared_ptr<sync::Completer> running = _runningFullSync ? _runningFullSync : _runningGuarded;
        // A raised flag without a completer gives no signal to wait for; returning avoids looping
        // here without end.
        if (!running) co_return;
        auto waiting = running->wait();
        co_await waiting;
    }
}

QCoro::Task<SyncResult> SyncService::fullSync() {
    // A second request starts no run of its own. It waits for a full run under way but returns at
    // once during a guarded one, and answers success in both cases, whatever the other run gives.
    if (_syncInProgress) {
        log(kAlreadyRunning);
        // Held by an entry point: no completer, nothing to wait for.
        if (const auto running = _runningFullSync) co_await running->wait();
        co_return SyncResult::success;
    }
    // Nothing suspends between the test above and this line, so two callers on the same thread
    // cannot both take the flag.
    const uint64_t holding = _take(_runningFullSync);
    log(ruler());
    log(QStringLiteral("🔄 DÉBUT SYNCHRONISATION COMPLÈTE"));

    // Error is the starting value, so a body that throws is reported as one; the exception itself
    // goes no further than the log.
    SyncResult result = SyncResult::error;
    try {
        auto body = _fullSyncBody();
        result = co_await body;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ ERREUR DE SYNCHRONISATION: ") + what(e));
        log(ruler());
    } catch (...) {
        log(QStringLiteral("❌ ERREUR DE SYNCHRONISATION: erreur inconnue"));
        log(ruler());
    }
    // Reached after a normal end and after a failure alike. Returning earlier without it would
    // leave the flag up and turn away every later synchronisation.
    _release(_runningFullSync, holding);
    co_return result;
}

QCoro::Task<void> SyncService::_pushChain(std::function<bool()> test, std::vector<Family> families,
                                          sync::PushOp sectorChain) {
    // An empty test means the chain runs for everyone. It is evaluated once, as the chain starts,
    // so the branch's sector has to be resolved before then.
    if (test && !test()) co_return;
    // Strictly one after another: a family that throws ends this chain, including its sector part,
    // while the other chains go on.
    for (Family family : families) {
        auto push = sync::pushFamily(family);
        co_await push;
    }
    if (sectorChain) {
        auto chain = sectorChain();
        co_await chain;
    }
}

std::vector<QCoro::Task<void>> SyncService::_startPushChains() {
    // The hook may be empty, and _pushChain then skips it.
    const auto sectorChain = [](Sector s) { return sync::sectorHooks(s).pushChain; };
    std::vector<QCoro::Task<void>> chains;
    chains.push_back(_pushChain(&_isHotelSector, {}, sectorChain(Sector::hotel)));
    chains.push_back(_pushChain({}, {Family::stockMovements}, {}));
    chains.push_back(_pushChain({}, {Family::retours}, {}));
    // Families that share a chain are pushed in the order written, recipes before production and
    // accounts before entries. Separate chains overlap, so families that must follow one another
    // belong in the same chain.
    chains.push_back(_pushChain(&_isBoulangerieSector, {Family::recettes, Family::production}, {}));
    chains.push_back(_pushChain(&_hasPlanComptableAccess, {Family::comptes, Family::ecritures}, {}));
    chains.push_back(_pushChain(&_hasContreValeurAccess, {Family::echangesContrevaleur}, {}));
    chains.push_back(_pushChain(&_isLocationMaterielSector, {}, sectorChain(Sector::locationMateriel)));
    chains.push_back(_pushChain(&_isSalonBeauteSector, {}, sectorChain(Sector::salonBeaute)));
    chains.push_back(_pushChain(&_isEcoleSector, {}, sectorChain(Sector::ecole)));
    chains.push_back(_pushChain(&_isHopitalSector, {}, sectorChain(Sector::hopital)));
    chains.push_back(_pushChain(&_isTaxesSector, {}, sectorChain(Sector::taxes)));
    return chains;
}

std::vector<QCoro::Task<void>> SyncService::_startFinalFetches(const QString& token, int64_t companyId) {
    const sync::FetchArgs args{token, companyId, std::nullopt};
    std::vector<QCoro::Task<void>> fetches;
    // Each fetch is trapped on its own, so one that fails neither stops the others nor changes the
    // result of the run. _fetchServerData takes its token and branch from the session itself, not
    // from these arguments.
    fetches.push_back(trapped(_fetchServerData()));
    fetches.push_back(trapped(sync::fetchFamily(Family::company, args)));
    if (!gBranchesReadThisRun) fetches.push_back(trapped(sync::fetchFamily(Family::succursales, args)));
    return fetches;
}

QCoro::Task<SyncResult> SyncService::_fullSyncBody() {
    auto reachable = online();
    if (!co_await reachable) {
        log(QStringLiteral("📱 Mode hors ligne - Synchronisation ignorée"));
        co_return SyncResult::noConnection;
    }
    try {
        AuthService& auth = _authService();
        if (!auth.isLoggedIn()) {
            log(QStringLiteral("⚠️ Utilisateur non connecté, sync ignorée"));
            // Being signed out, or having no token, is not a failure: there is nothing to do, and
            // success is returned without any push.
            co_return SyncResult::success;
        }
        const std::optional<QString> token = auth.getToken();
        if (!token) {
            log(QStringLiteral("⚠️ Token manquant, sync ignorée"));
            co_return SyncResult::success;
        }
        const std::optional<int64_t> companyId = auth.getCompanyId();
        log(QStringLiteral("🏢 Company ID: ") + (companyId ? QString::number(*companyId) : QStringLiteral("null")));

        {
            // The scope covers resolving, pushing and fetching, and closes with this block, before
            // the refusals are counted below.
            const sync::RunScope run;
            auto resolving = resolveCurrentBranch(*token, companyId.value_or(0));
            // Resolved ahead of every push, because the sector tests of the chains and of the
            // fetch plan rely on what it stores.
            gBranchesReadThisRun = co_await resolving;
            // One at a time and in the order of kPushOrder. An exception from any of them leaves
            // the whole block, so neither the later pushes nor the fetches run.
            for (Family family : kPushOrder) {
                auto push = sync::pushFamily(family);
                co_await push;
            }

            // Side by side; each chain evaluates its test as it starts.
            auto chains = _awaitAll(_startPushChains());
            // All chains end before the first fetch starts, so the final fetches do not overlap
            // these pushes. A failure in a chain is raised here and skips them.
            co_await chains;

            // Built outside the coroutine: braced temporaries in a coroutine body are not safe here.
            auto fetches = _awaitAll(_startFinalFetches(*token, companyId.value_or(0)));
            co_await fetches;
        }

        // A row the server turns down at every run, or one left refused for the user to see, would
        // otherwise stay behind unseen.
        const int again = sync::refusedAgainCount();
        // Rows refused at each sending take precedence in the message: with 2 of those and 3 left
        // refused, the log names 2. Either count above zero makes the result an error, although
        // the pushes and fetches ran to their end.
        const int left = SyncKeys(_db()).refusedLeft();
        if (again > 0 || left > 0) {
            log(ruler());
            if (again > 0)
                log(QStringLiteral("⚠️ SYNCHRONISATION TERMINÉE: %1 élément(s) refusé(s) par le serveur à chaque envoi")
                        .arg(again));
            else
                log(QStringLiteral("⚠️ SYNCHRONISATION TERMINÉE: %1 élément(s) refusé(s) par le serveur").arg(left));
            log(ruler());
            co_return SyncResult::error;
        }
        log(ruler());
        log(QStringLiteral("✅ SYNCHRONISATION TERMINÉE AVEC SUCCÈS"));
        log(ruler());
        co_return SyncResult::success;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ ERREUR DE SYNCHRONISATION: ") + what(e));
    } catch (...) {
        log(QStringLiteral("❌ ERREUR DE SYNCHRONISATION: erreur inconnue"));
    }
    // Only the failure paths come this far, to close the frame in the log.
    log(ruler());
    co_return SyncResult::error;
}

// Unlike fullSync, a request made during another run does not wait for it, and an exception from
// the body reaches the caller.
QCoro::Task<SyncResult> SyncService::_withSyncGuard(std::function<QCoro::Task<SyncResult>()> body) {
    if (_syncInProgress) {
        log(kAlreadyRunning);
        co_return SyncResult::success;
    }
    const uint64_t holding = _take(_runningGuarded);
    std::exception_ptr error;
    SyncResult result = SyncResult::error;
    try {
        auto running = body();
        result = co_await running;
    } catch (...) {
        // Kept aside rather than left to fly, so that the flag is lowered and the waiters are
        // woken before it is raised again.
        error = std::current_exception();
    }
    _release(_runningGuarded, holding);
    if (error) std::rethrow_exception(error);
    co_return result;
}

QCoro::Task<void> SyncService::checkConnectivityAndSync() {
    auto reachable = online();
    // fullSync makes the same test again for its other callers; testing here keeps the start-up
    // line out of the log when there is no connection.
    if (co_await reachable) {
        log(QStringLiteral("🔄 Synchronisation au démarrage..."));
        auto run = fullSync();
        (void)co_await run;
    } else {
        log(QStringLiteral("📱 Mode hors ligne - Pas de synchronisation"));
    }
}

void SyncService::startConnectivityListener() {
    // Dropping the former subscription first keeps one listener however often this is called; two
    // would request a synchronisation twice for each return of the connection.
    _connectivitySubscription.reset();
    _connectivitySubscription = ConnectivityService::onStatusChange();
    // The subscription is also the context object, so the handler is disconnected when the
    // subscription is destroyed.
    QObject::connect(_connectivitySubscription.get(), &ConnectivityMonitor::statusChanged,
                     _connectivitySubscription.get(), [](bool isOnline) {
                         if (isOnline) {
                             // The run goes on by itself after its task is dropped. When another
                             // run holds the flag, fullSync starts nothing new.
                             log(QStringLiteral("🔄 Connexion internet retrouvée, synchronisation..."));
                             // fullSync never raises; its result is not used here.
                             (void)fullSync();
                         } else {
                             log(QStringLiteral("📱 Connexion internet perdue - passage en mode hors ligne"));
                         }
                     });
    // Started after the handler is connected, so a status reported from the very start finds it in
    // place.
    _connectivitySubscription->listen();
}

void SyncService::resetForTests() {
    sync::resetRunState();
    _connectivitySubscription.reset();
    // A run still under way from before lets go of nothing when it ends.
    ++_holding;
    // Lowered before the completers fire: a waiter resumed in waitForRunningSync tests the flag
    // again, and would otherwise go on looping.
    _syncInProgress = false;
    if (auto completer = std::move(_runningFullSync)) completer->complete();
    _runningFullSync.reset();
    if (auto completer = std::move(_runningGuarded)) completer->complete();
    _runningGuarded.reset();
}

// ---- entry points -----------------------------------------------------------------------

struct SyncService::EntryPoint {
    // The fixed description of one entry point: its pushes run first, then its fetches, each list
    // in the order written.
    QString start;                  // empty: no line
    std::vector<Family> pushes;
    std::vector<Family> fetches;
    QString end;                    // empty: no line
    QString errorText;
};

// Takes a pointer because the coroutine outlives the call that started it. The entry must
// therefore last as long as the run, which the statics of KESORU_ENTRY do.
QCoro::Task<SyncResult> SyncService::_entryBody(const EntryPoint* entry) {
    auto reachable = online();
    if (!co_await reachable) co_return SyncResult::noConnection;
    AuthService& auth = _authService();
    // Tested before the run begins, so a signed-out user gets success with no log line, while a
    // missing connection is reported as such.
    if (!auth.isLoggedIn()) co_return SyncResult::success;
    try {
        const sync::RunScope run;
        if (!entry->start.isEmpty()) log(entry->start);
        // Local changes go out before the lists come in. A push that throws leads straight to the
        // handlers below, and the fetches are skipped.
        for (Family family : entry->pushes) {
            auto push = sync::pushFamily(family);
            co_await push;
        }
        sync::FetchArgs args;
        // The session is read once, after the pushes, so all fetches of this entry work with the
        // same token, company and branch. A missing token becomes an empty text and a missing
        // company 0.
        args.token = auth.getToken().value_or(QString());
        args.companyId = auth.getCompanyId().value_or(0);
        args.succursaleId = auth.getCurrentSuccursale().id;
        for (Family family : entry->fetches) {
            auto fetch = sync::fetchFamily(family, args);
            co_await fetch;
        }
        if (!entry->end.isEmpty()) log(entry->end);
        // Refusals are taken into account while the run's scope is still open, so a run without
        // exceptions does not by itself settle the result.
        co_return sync::withRefusals(SyncResult::success);
    } catch (const std::exception& e) {
        log(entry->errorText + what(e));
    } catch (...) {
        log(entry->errorText + QStringLiteral("erreur inconnue"));
    }
    co_return SyncResult::error;
}

QCoro::Task<SyncResult> SyncService::_runEntry(const EntryPoint* entry) {
    // The lambda copies the pointer and _entryBody receives its own copy, so the coroutine does
    // not depend on the lambda staying alive.
    return _withSyncGuard([entry] { return _entryBody(entry); });
}

// The arguments are variadic because the preprocessor splits the brace lists at their commas;
// __VA_ARGS__ puts them together again. The entry is a static built at the first call, which keeps
// the pointer given to _runEntry valid across suspensions.
#define KESORU_ENTRY(fn, ...)                                                                                     \
    QCoro::Task<SyncResult> SyncService::fn() {                                                                    \
        static const EntryPoint entry{__VA_ARGS__};                                                                \
        return _runEntry(&entry);                                                                                  \
    }

// An empty first or fourth text makes the entry silent apart from errors. The lists need not
// match: the chart of accounts pushes accounts and entries but fetches accounts only, the company
// entry only fetches, and the last one only pushes sales.
KESORU_ENTRY(syncProductsOnly, QStringLiteral("🔄 Synchronisation des produits uniquement..."), {Family::products},
             {Family::products}, QStringLiteral("✅ Synchronisation des produits terminée"),
             QStringLiteral("❌ Erreur sync produits: "))
KESORU_ENTRY(syncVentesOnly, QStringLiteral("🔄 Synchronisation des ventes uniquement..."), {Family::ventes},
             {Family::ventes}, QStringLiteral("✅ Synchronisation des ventes terminée"),
             QStringLiteral("❌ Erreur sync ventes: "))
KESORU_ENTRY(syncDepensesOnly, QStringLiteral("🔄 Synchronisation des dépenses uniquement..."), {Family::depenses},
             {Family::depenses}, QStringLiteral("✅ Synchronisation des dépenses terminée"),
             QStringLiteral("❌ Erreur sync dépenses: "))
KESORU_ENTRY(syncDeliveriesOnly, QStringLiteral("🔄 Synchronisation des livraisons uniquement..."),
             {Family::deliveries}, {Family::deliveries}, QStringLiteral("✅ Synchronisation des livraisons terminée"),
             QStringLiteral("❌ Erreur sync livraisons: "))
KESORU_ENTRY(syncCommandesOnly, QStringLiteral("🔄 Synchronisation des commandes uniquement..."),
             {Family::commandes}, {Family::commandes}, QStringLiteral("✅ Synchronisation des commandes terminée"),
             QStringLiteral("❌ Erreur sync commandes: "))
KESORU_ENTRY(syncRetraitBonsOnly, QStringLiteral("🔄 Synchronisation des bons de retrait uniquement..."),
             {Family::retraitBons}, {Family::retraitBons},
             QStringLiteral("✅ Synchronisation des bons de retrait terminée"),
             QStringLiteral("❌ Erreur sync bons de retrait: "))
KESORU_ENTRY(syncEchangesContrevaleurOnly, QString(), {Family::echangesContrevaleur}, {Family::echangesContrevaleur},
             QString(), QStringLiteral("❌ Erreur sync échanges contre-valeur: "))
KESORU_ENTRY(syncPlanComptableOnly, QString(), {Family::comptes, Family::ecritures}, {Family::comptes}, QString(),
             QStringLiteral("❌ Erreur sync plan comptable: "))
KESORU_ENTRY(syncEmployesOnly, QStringLiteral("🔄 Synchronisation des employés uniquement..."), {Family::employes},
             {Family::employes}, QStringLiteral("✅ Synchronisation des employés terminée"),
             QStringLiteral("❌ Erreur sync employés: "))
KESORU_ENTRY(syncPointagesOnly, QStringLiteral("🔄 Synchronisation des pointages uniquement..."),
             {Family::pointages}, {Family::pointages}, QStringLiteral("✅ Synchronisation des pointages terminée"),
             QStringLiteral("❌ Erreur sync pointages: "))
KESORU_ENTRY(syncStockOnly, QStringLiteral("🔄 Synchronisation du stock uniquement..."), {Family::stockMovements},
             {Family::stockMovements}, QStringLiteral("✅ Synchronisation du stock terminée"),
             QStringLiteral("❌ Erreur sync stock: "))
KESORU_ENTRY(syncRetoursOnly, QStringLiteral("🔄 Synchronisation des retours uniquement..."), {Family::retours},
             {Family::retours}, QStringLiteral("✅ Synchronisation des retours terminée"),
             QStringLiteral("❌ Erreur sync retours: "))
KESORU_ENTRY(syncProductionOnly, QStringLiteral("🔄 Synchronisation de la production uniquement..."),
             (std::vector<Family>{Family::recettes, Family::production}),
             (std::vector<Family>{Family::recettes, Family::production}),
             QStringLiteral("✅ Synchronisation de la production terminée"),
             QStringLiteral("❌ Erreur sync production: "))
KESORU_ENTRY(syncCompanyOnly, QString(), {}, {Family::company}, QString(), QStringLiteral("❌ Erreur sync entreprise: "))
KESORU_ENTRY(syncVentesPushOnly, QString(), {Family::ventes}, {}, QString(), QStringLiteral("❌ Erreur push ventes: "))

#undef KESORU_ENTRY

QCoro::Task<SyncResult> SyncService::syncCategoriesOnly() {
    // Written out instead of using the table, because its body logs each early exit and checks the
    // token before doing anything.
    return _withSyncGuard([] { return _categoriesOnlyBody(); });
}

QCoro::Task<SyncResult> SyncService::_categoriesOnlyBody() {
    log(ruler());
    log(QStringLiteral("🔄 SYNCHRONISATION CATÉGORIES UNIQUEMENT"));
    auto reachable = online();
    if (!co_await reachable) {
        log(QStringLiteral("❌ Pas de connexion internet"));
        co_return SyncResult::noConnection;
    }
    AuthService& auth = _authService();
    if (!auth.isLoggedIn()) {
        log(QStringLiteral("⚠️ Utilisateur non connecté"));
        co_return SyncResult::success;
    }
    const std::optional<QString> token = auth.getToken();
    // A missing token, or one containing three dots, stops the run with an error before any
    // request. Being signed out, just above, counts as success.
    if (!token || token->contains(QStringLiteral("..."))) {
        log(QStringLiteral("❌ Token invalide"));
        co_return SyncResult::error;
    }
    try {
        // From here on the order is that of _entryBody: push, then fetch, then the refusals, all
        // within one scope.
        const sync::RunScope run;
        auto push = sync::pushFamily(Family::categories);
        co_await push;
        sync::FetchArgs args;
        args.token = *token;
        // The branch is left unset in these arguments, unlike in _entryBody.
        args.companyId = auth.getCompanyId().value_or(0);
        auto fetch = sync::fetchFamily(Family::categories, std::move(args));
        co_await fetch;
        log(QStringLiteral("✅ SYNCHRONISATION CATÉGORIES TERMINÉE"));
        log(ruler());
        co_return sync::withRefusals(SyncResult::success);
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ ERREUR SYNC CATÉGORIES: ") + what(e));
    } catch (...) {
        log(QStringLiteral("❌ ERREUR SYNC CATÉGORIES: erreur inconnue"));
    }
    log(ruler());
    co_return SyncResult::error;
}

// ---- fetch plan and tests -----------------------------------------------------------------

std::vector<sync::Task> SyncService::_buildFetchTasks(const sync::FetchArgs& args) {
    // Builds the plan without starting it. _runConcurrent cuts the list by position, so the order
    // here also decides which fetches run side by side: adding a task in the middle shifts the
    // batches after it.
    std::vector<sync::Task> tasks;
    for (Family family : kFetchOrder) tasks.push_back(fetchTask(family, args));
    const auto appendSector = [&](Sector sector) {
        const auto& hooks = sync::sectorHooks(sector);
        // A sector without fetches leaves its hook empty, and calling an empty std::function would
        // throw.
        if (!hooks.fetchTasks) return;
        for (auto& task : hooks.fetchTasks(args)) tasks.push_back(std::move(task));
    };
    // The tests are evaluated while the plan is built, once for the whole fetch; a sector that
    // changes during the batches does not alter it.
    if (_isHotelSector()) appendSector(Sector::hotel);
    if (_hasPlanComptableAccess()) tasks.push_back(fetchTask(Family::comptes, args));
    if (_hasContreValeurAccess()) tasks.push_back(fetchTask(Family::echangesContrevaleur, args));
    if (_isRestaurantSector()) appendSector(Sector::restaurant);
    if (_isBoulangerieSector()) {
        // Both tasks may fall into the same batch and overlap, unlike the pushes of these two
        // families, which follow one another in a chain.
        tasks.push_back(fetchTask(Family::recettes, args));
        tasks.push_back(fetchTask(Family::production, args));
    }
    if (_isLocationMaterielSector()) appendSector(Sector::locationMateriel);
    if (_isSalonBeauteSector()) appendSector(Sector::salonBeaute);
    if (_isEcoleSector()) appendSector(Sector::ecole);
    if (_isHopitalSector()) appendSector(Sector::hopital);
    return tasks;
}

QCoro::Task<void> SyncService::_fetchServerData() {
    // All failures end in the log, so the caller cannot tell from this task whether the data came
    // in.
    try {
        AuthService& auth = _authService();
        const std::optional<QString> token = auth.getToken();
        const std::optional<int64_t> companyId = auth.getCompanyId();
        const std::optional<int64_t> branchId = auth.getCurrentSuccursale().id;
        // A missing company ends the fetch here rather than being replaced by 0, so no list is
        // requested without one.
        if (!token || !companyId) {
            log(QStringLiteral("⚠️ Token ou companyId manquant"));
            co_return;
        }
        log(QStringLiteral("📥 RÉCUPÉRATION DES DONNÉES DEPUIS LE SERVEUR..."));
        log(QStringLiteral("🏢 Company ID: ") + QString::number(*companyId));
        sync::FetchArgs args;
        args.token = *token;
        args.companyId = *companyId;
        args.succursaleId = branchId;
        // The first exception of a batch comes out here and ends the plan; batches already done
        // keep what they fetched.
        auto plan = _runConcurrent(_buildFetchTasks(args));
        co_await plan;
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur récupération serveur: ") + what(e));
    } catch (...) {
        log(QStringLiteral("❌ Erreur récupération serveur: erreur inconnue"));
    }
}

bool SyncService::_isSector(Sector sector) {
    try {
        const SectorRule& rule = ruleOf(sector);
        const std::optional<int64_t> secteur = currentSecteurId();
        // A known sector id settles the matter alone. With id 5 the restaurant test holds and the
        // bakery test fails, even for a user whose business type is "boulangerie".
        if (secteur) return std::find(rule.ids.begin(), rule.ids.end(), *secteur) != rule.ids.end();
        const std::optional<User> user = _authService().getCurrentUser();
        if (!user) return false;
        return std::find(rule.businessTypes.begin(), rule.businessTypes.end(), user->businessType) !=
               rule.businessTypes.end();
    } catch (...) {
        // Any failure reads as "not this sector", so the sector's pushes and fetches are left out
        // of the run instead of ending it.
        return false;
    }
}

bool SyncService::_isHotelSector() { return _isSector(Sector::hotel); }
bool SyncService::_isRestaurantSector() { return _isSector(Sector::restaurant); }
bool SyncService::_isBoulangerieSector() { return _isSector(Sector::boulangerie); }
bool SyncService::_isLocationMaterielSector() { return _isSector(Sector::locationMateriel); }
bool SyncService::_isSalonBeauteSector() { return _isSector(Sector::salonBeaute); }
bool SyncService::_isEcoleSector() { return _isSector(Sector::ecole); }
bool SyncService::_isHopitalSector() { return _isSector(Sector::hopital); }
bool SyncService::_isTaxesSector() { return _isSector(Sector::taxes); }

bool SyncService::_hasPlanComptableAccess() {
    try {
        const auto user = _authService().getCurrentUser();
        // Administrators pass whatever their own flag says; without a signed-in user the answer is
        // no.
        return user && (user->isAdmin() || user->managePlanComptable);
    } catch (...) {
        return false;
    }
}

bool SyncService::_hasContreValeurAccess() {
    try {
        const auto user = _authService().getCurrentUser();
        return user && (user->isAdmin() || user->allowContreValeur);
    } catch (...) {
        return false;
    }
}

// ---- envelope helpers -------------------------------------------------------------------

int64_t SyncService::_toInt(const Json& value) {
    switch (value.type()) {
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return kesoru::_toInt(value);
    // The server may send numbers as text. "12" is read whole, "12.7" goes through the decimal
    // reading and is cut to 12, and a text that is no number gives 0.
    case Json::value_t::string: {
        const std::string& text = value.get_ref<const std::string&>();
        if (const auto whole = parseWholeText(text)) return *whole;
        if (const auto real = parseDecimalText(text)) return truncateToInt(*real);
        return 0;
    }
    // Null, booleans, lists and objects count as 0, so the caller cannot tell them from a real
    // zero.
    default:
        return 0;
    }
}

double SyncService::_toDouble(const Json& value) {
    const double d = kesoru::_toDouble(value);
    return d;
}

// An absent key gives 0, the same as a value that cannot be read; a caller that must tell them
// apart has to look the key up itself.
int64_t SyncService::_toInt(const Json& map, std::string_view key) {
    const Json* v = lookup(map, key);
    return v ? _toInt(*v) : 0;
}

double SyncService::_toDouble(const Json& map, std::string_view key) {
    const Json* v = lookup(map, key);
    return v ? _toDouble(*v) : 0;
}

// Brings an id to one text form whatever its JSON type, so that ids can be compared as text: 12
// and "12" both give "12". None is returned only for an absent or null value; an empty text stays
// an empty text.
std::optional<QString> SyncService::_idText(const Json* value) {
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return toQString(value->get<std::string>());
    if (value->is_number_integer()) return QString::number(value->get<int64_t>());
    if (value->is_number_unsigned()) return QString::number(value->get<uint64_t>());
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // A whole number sent as a decimal loses its fraction, so 12.0 matches the id "12", while
        // 12.5 keeps its JSON text. The finiteness test comes first because an infinite value
        // equals its own floor and cannot be converted to an integer.
        if (std::isfinite(d) && d == std::floor(d)) return QString::number(qint64(d));
        return toQString(value->dump());
    }
    return toQString(value->dump());
}

QString SyncService::_formatDate(const DateTime& date) {
    // The day is taken in local time: 23:30 UTC on 4 March is already 5 March one hour further
    // east, and the fifth of March 2024 is written "2024-03-05" with its zeros.
    const DateTime local = date.toLocal();
    return QStringLiteral("%1-%2-%3")
        .arg(local.year(), 4, 10, QLatin1Char('0'))
        .arg(local.month(), 2, 10, QLatin1Char('0'))
        .arg(local.day(), 2, 10, QLatin1Char('0'));
}

// Leads from a server id to the local row id. Products lacking either id are left out, and if two
// rows carry the same server id the one listed last wins.
std::map<QString, int64_t> SyncService::_buildProductSyncIdMap(int64_t companyId) {
    std::map<QString, int64_t> map;
    for (const Product& p : CatalogueStore(_db()).getAllProducts(companyId))
        if (p.id && p.syncId && !p.syncId->isEmpty()) map[*p.syncId] = *p.id;
    return map;
}

// The same for clients. The map is a snapshot: a client stored after the call is not in it.
std::map<QString, int64_t> SyncService::_buildClientSyncIdMap(int64_t companyId) {
    std::map<QString, int64_t> map;
    for (const Client& c : ClientsStore(_db()).getAllClients(companyId))
        if (c.id && c.syncId && !c.syncId->isEmpty()) map[*c.syncId] = *c.id;
    return map;
}

// ---- the engine behind SyncEngine -------------------------------------------------------

namespace {
// Holds no state of its own and passes each call to SyncService's static methods, so all engines
// share the same flag, completers and subscription.
class Engine : public SyncEngine {
public:
    void startConnectivityListener() override { SyncService::startConnectivityListener(); }
    QCoro::Task<void> checkConnectivityAndSync() override { return SyncService::checkConnectivityAndSync(); }
    QCoro::Task<SyncResult> fullSync() override { return SyncService::fullSync(); }
    QCoro::Task<SyncResult> fetchSchoolPaymentHistory(QString dateFrom, QString dateTo,
                                                      std::optional<int64_t> studentId) override {
        return SyncService::fetchSchoolPaymentHistory(std::move(dateFrom), std::move(dateTo), studentId);
    }
    QCoro::Task<SyncResult> fetchTaxPaymentHistory(QString dateFrom, QString dateTo) override {
        return SyncService::fetchTaxPaymentHistory(std::move(dateFrom), std::move(dateTo));
    }
};
} // namespace

// The caller owns the engine; destroying it neither stops a run under way nor ends the
// connectivity subscription, as both belong to SyncService.
std::unique_ptr<SyncEngine> SyncService::engine() { return std::make_unique<Engine>(); }

} // namespace kesoru
