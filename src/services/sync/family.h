#pragma once

// How a synchronisation family is written
// ---------------------------------------
// One file pair per family under services/sync/families/ (push and fetch together), e.g.
// depenses_sync.h/.cpp with a class `DepensesSync` of static operations:
//
//   static QCoro::Task<void> _syncDepensesToServer();               // the push
//   static QCoro::Task<void> _fetchDepensesFromServer(FetchArgs a);  // the fetch
//   void registerDepensesFamily() {                                  // declared in families.h
//       registerFamily(Family::depenses, {.name = QStringLiteral("dépenses"),
//                                         .push = &DepensesSync::_syncDepensesToServer,
//                                         .fetch = &DepensesSync::_fetchDepensesFromServer});
//   }
//
// - A push is declared to the one protocol (push_protocol.h): table, endpoint, body, reply reading,
//   parents, natural key. It owns the loop, the lines common to every family, the idempotency key
//   of a create, the outcome, and the reconciliation of a create that had no answer; a family's
//   fetch calls reconcileFetched() before it merges.
// - The body's columns and the natural keys are the record's declaration (core/record_declaration.h):
//   `R::declared().pushedValues(r, {lines})` gives the body in its order, declaredKeys<R>(table)
//   (services/sync/declared_key.h) the keys. The family writes over it only its links, as the
//   server's ids, and hands what is no column (a document's lines) to the declaration's slot.
// - Requests go through sync::send (server_call.h): endpoint file, token placement, time limit.
//   Read the reply with Reply::ok()/success()/dataList(); log with the family's own texts and never
//   with a token (Reply::failureText() and sync::errorText() are safe).
// - A parent family is pushed first through pushFamily (the protocol's `parents`), never by calling
//   its push directly: pushFamily keeps one push per family in flight, and a row already tried in
//   this run is not sent again.
// - In coroutine bodies, never write a braced or designated-initialiser temporary inside a
//   co_await expression (`co_await send(Call{...})`, `co_await getJson(e, t, {}, …)`): this compiler
//   destroys its members twice. Build it in a named variable (Call::addQuery for requests), then
//   await. Awaiting a call on named values directly (`co_await pushFamily(f)`) is safe.
// - A fetch traps and logs every error and never raises. It reads the whole reply first, then
//   merges synchronously in one transaction: never co_await inside a transaction.
// - Register plain functions (or captureless lambdas returning a call): a coroutine lambda's
//   captures die with the closure.
// - The engine decides when each family runs (push order, step-7 chains, fetch plan, entry points);
//   a family never tests sectors or rights itself.

#include <QCoro/QCoroTask>

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kesoru::sync {

// Every family of the engine, commerce and shared. The engine's order lists refer to these.
enum class Family {
    categories,
    products,
    clients,
    ventes,
    deliveries,
    commandes,
    retraitBons,
    depenses,
    pointages,
    employes,
    users,
    stockMovements, // push: movements; fetch: movements and batches
    retours,
    recettes,
    production,
    comptes,        // push: accounts; fetch: the chart of accounts (accounts and entries)
    ecritures,      // push only: journal entries
    echangesContrevaleur,
    company,
    succursales,
    // School, in the order of the school chain.
    schoolYears,
    schoolSections,
    schoolOptions,
    schoolClasses,
    students,
    studentEnrollments,
    schoolParents,
    studentParents,
    schoolFees,          // push: fees; fetch: fees and the dues they carry
    studentFeeDues,
    pendingSchoolPayments, // push only: the collection desk's queued receipts
    subjects,
    teachers,
    // Hospital, in the order of the hospital chain.
    patients,
    hopitalPersonnel,
    hopitalServices,
    hopitalChambres,
    hopitalLits,
    fichesConsultation,
    consultations,
    hospitalisations,
    analysesLabo,
    examensImagerie,
    facturesPatient,    // push: invoices with their lines; fetch: invoices and their new lines
    facturePaiements,
    // Hotel and lettings, in the order of the hotel chain.
    roomCategories,
    rooms,          // push: rooms with their prices; fetch: rooms, their prices replaced
    reservations,   // fetch: reservations of the window, their payments replaced
    locataires,
    contratsLocation,
    paiementsLoyer, // rent payments: created here or fetched, never updated
    // Equipment and hall rental: the catalogue pushed and merged, the operations only mirrored.
    locationCategories,
    locationSalles,
    locationMateriel,
    locationReservations,
    locationRetours,
    locationPayments,
    // Salon: stylists, services and chairs pushed and merged; services performed and payouts mirrored.
    coiffeurs,
    servicesCoiffure,
    tablesCoiffeur,
    salonServicesRealises,
    salonPaiementsCoiffeurs,
    // Restaurant: mirrors of the server's table service, fetched only.
    restaurantTables,
    serveurs,
    restaurantOrders,
    // Tax collection queues: push only, the tables are fetched by the entry point.
    taxPayments,
    taxTarifs,
    taxReversements,
};
inline constexpr int kFamilyCount = int(Family::taxReversements) + 1;

// What every fetch receives. Families scoped to a branch use `succursaleId` when present; the
// others ignore it.
struct FetchArgs {
    QString token;
    int64_t companyId = 0;
    std::optional<int64_t> succursaleId;
};

using PushOp = std::function<QCoro::Task<void>()>;
using FetchOp = std::function<QCoro::Task<void>(FetchArgs)>;
using Task = std::function<QCoro::Task<void>()>;

struct FamilyOps {
    QString name;   // for the engine's own lines
    PushOp push;    // empty: nothing to push
    FetchOp fetch;  // empty: nothing to fetch
};

// Replaces what was registered for the family (tests install probes the same way).
void registerFamily(Family family, FamilyOps ops);
const FamilyOps& familyOps(Family family);
// Every family back to its own registration.
void resetFamilies();

// The family's push, one at a time per family: a caller that finds it running waits for that run
// to end, then runs it again (so only rows still pending go). An error of the caller's own run
// reaches it; an error of a run it waited for does not.
QCoro::Task<void> pushFamily(Family family);
// The family's fetch (nothing when it has none).
QCoro::Task<void> fetchFamily(Family family, FetchArgs args);

// The sector families plug in here: a push chain run in the full synchronisation's side-by-side
// step when the sector test passes, and fetch tasks appended to the fetch plan. Empty by default.
enum class Sector { hotel, restaurant, boulangerie, locationMateriel, salonBeaute, ecole, hopital, taxes };
inline constexpr int kSectorCount = int(Sector::taxes) + 1;

struct SectorHooks {
    PushOp pushChain;
    // The tasks of the fetch plan for this sector; a task may chain several fetches. The branch id
    // may be absent: branch-scoped families are then left out.
    std::function<std::vector<Task>(FetchArgs)> fetchTasks;
};
void registerSector(Sector sector, SectorHooks hooks);
const SectorHooks& sectorHooks(Sector sector);

} // namespace kesoru::sync
