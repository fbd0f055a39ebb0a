/*
 * Groups the synchronisation families of each business sector into ordered push chains and lists
 * of fetch tasks, and registers both under the sector. A push chain walks a constant array and
 * awaits each family before starting the next, so the array order is the sending order. The fetch
 * side returns deferred tasks instead: families that depend on one another share one sequential
 * task, the others get a task each. Most branch-scoped fetches are left out when the arguments
 * carry no succursaleId. registerSectorFamilies ties it together by registering the families and
 * then handing function pointers to registerSector.
 */
#include "services/sync/families/families.h"

#include "services/sync/family.h"
#include "services/sync/sectors/hospital_billing_sync.h"
#include "services/sync/sectors/hospital_care_sync.h"
#include "services/sync/sectors/hospital_registry_sync.h"
#include "services/sync/sectors/hotel_sync.h"
#include "services/sync/sectors/lettings_sync.h"
#include "services/sync/sectors/school_fees_sync.h"
#include "services/sync/sectors/school_pupils_sync.h"
#include "services/sync/sectors/school_staff_sync.h"

#include <QCoro/QCoroTask>

#include <array>

namespace kesoru::sync {

namespace {

// The school chain of a full synchronisation: parents before the rows that point to them.
constexpr std::array kSchoolPushes{Family::schoolYears,   Family::schoolSections, Family::schoolOptions,
                                   Family::schoolClasses, Family::students,       Family::studentEnrollments,
                                   Family::schoolParents, Family::studentParents, Family::schoolFees,
                                   Family::studentFeeDues, Family::pendingSchoolPayments, Family::subjects,
                                   Family::teachers};
// Fetched one after another in one task; the branch-scoped ones only with a current branch.
constexpr std::array kSchoolCompanyFetches{Family::schoolYears, Family::schoolSections, Family::schoolOptions};
// These keep the relative order they have in kSchoolPushes, so classes and students are fetched
// before the enrolments, and fees before the dues. studentParents and pendingSchoolPayments are
// pushed by the chain but belong to none of the fetch arrays.
constexpr std::array kSchoolBranchFetches{Family::schoolClasses, Family::students, Family::studentEnrollments,
                                          Family::schoolFees, Family::studentFeeDues};
// Each its own task.
constexpr std::array kSchoolSeparateFetches{Family::schoolParents, Family::subjects, Family::teachers};

// The array is taken by value because the coroutine outlives the call that starts it: its frame
// must own the families once it has suspended. An exception out of one family ends the loop, and
// the families after it are not pushed.
template <size_t N>
QCoro::Task<void> pushInOrder(std::array<Family, N> families) {
    for (Family family : families) {
        auto run = pushFamily(family);
        co_await run;
    }
}

// Sequential counterpart of appendEach: each family is awaited before the next begins, so a later
// one can rely on rows stored by an earlier one. Both parameters are copies held in the coroutine
// frame.
template <size_t N>
QCoro::Task<void> fetchInOrder(std::array<Family, N> families, FetchArgs args) {
    for (Family family : families) {
        auto run = fetchFamily(family, args);
        co_await run;
    }
}

template <size_t N>
void appendEach(std::vector<Task>& tasks, const std::array<Family, N>& families, const FetchArgs& args) {
    // The lambda copies family and args because it runs after this loop and the caller's arguments
    // are gone. Nothing is fetched here; the request starts when the task is called.
    for (Family family : families) tasks.push_back([family, args] { return fetchFamily(family, args); });
}

QCoro::Task<void> pushSchool() { return pushInOrder(kSchoolPushes); }
// The array is a temporary, which works because pushInOrder keeps its own copy.
QCoro::Task<void> pushTaxes() { return pushInOrder(std::array{Family::taxPayments, Family::taxTarifs, Family::taxReversements}); }

QCoro::Task<void> fetchSchoolChain(FetchArgs args) {
    auto company = fetchInOrder(kSchoolCompanyFetches, args);
    co_await company;
    // Without a branch the chain stops after years, sections and options; the five branch families
    // are not requested.
    if (!args.succursaleId) co_return;
    auto branch = fetchInOrder(kSchoolBranchFetches, args);
    co_await branch;
}

// Gives four tasks: the chain, then parents, subjects and teachers, which have no place in its
// order. The branch test sits inside the chain, so the number of tasks is the same with or without
// a branch.
std::vector<Task> schoolFetchTasks(FetchArgs args) {
    std::vector<Task> tasks;
    tasks.push_back([args] { return fetchSchoolChain(args); });
    appendEach(tasks, kSchoolSeparateFetches, args);
    return tasks;
}

// The hospital chain: the registry, then care, then billing; fetched in the same order, one after
// another in one task, for the current branch only.
constexpr std::array kHospitalFamilies{Family::patients,         Family::hopitalPersonnel, Family::hopitalServices,
                                       Family::hopitalChambres,  Family::hopitalLits,      Family::fichesConsultation,
                                       Family::consultations,    Family::hospitalisations, Family::analysesLabo,
                                       Family::examensImagerie,  Family::facturesPatient,  Family::facturePaiements};

QCoro::Task<void> pushHospital() { return pushInOrder(kHospitalFamilies); }

// ---- hotel and lettings: the six pushes in order; the categories, rooms and reservations fetched
// as tasks of their own, the lettings one after another in one task.
constexpr std::array kHotelPushes{Family::roomCategories, Family::rooms,           Family::reservations,
                                  Family::locataires,     Family::contratsLocation, Family::paiementsLoyer};
constexpr std::array kHotelSeparateFetches{Family::roomCategories, Family::rooms, Family::reservations};
constexpr std::array kLettingsFetches{Family::locataires, Family::contratsLocation, Family::paiementsLoyer};

QCoro::Task<void> pushHotel() { return pushInOrder(kHotelPushes); }

// One task for all twelve families, or an empty list without a branch, so that no hospital request
// is made at all.
std::vector<Task> hospitalFetchTasks(FetchArgs args) {
    if (!args.succursaleId) return {};
    return {[args] { return fetchInOrder(kHospitalFamilies, args); }};
}

// Four tasks whatever the branch: three separate ones and the lettings chain, where tenants come
// before contracts and contracts before rent payments.
std::vector<Task> hotelFetchTasks(FetchArgs args) {
    std::vector<Task> tasks;
    appendEach(tasks, kHotelSeparateFetches, args);
    tasks.push_back([args] { return fetchInOrder(kLettingsFetches, args); });
    return tasks;
}

// Rental: categories before the halls and equipment that name them; the branch's fetches only
// with a current branch.
constexpr std::array kRentalPushes{Family::locationCategories, Family::locationSalles, Family::locationMateriel};
// Reservations, returns and payments appear here but not in kRentalPushes, so this sector's push
// chain does not send them.
constexpr std::array kRentalBranchFetches{Family::locationSalles, Family::locationReservations,
                                          Family::locationMateriel, Family::locationRetours,
                                          Family::locationPayments};
// Salon: every fetch is the branch's.
constexpr std::array kSalonPushes{Family::coiffeurs, Family::servicesCoiffure, Family::tablesCoiffeur};
constexpr std::array kSalonFetches{Family::coiffeurs, Family::servicesCoiffure, Family::tablesCoiffeur,
                                   Family::salonServicesRealises, Family::salonPaiementsCoiffeurs};
constexpr std::array kRestaurantFetches{Family::restaurantTables, Family::serveurs, Family::restaurantOrders};

QCoro::Task<void> pushRental() { return pushInOrder(kRentalPushes); }
QCoro::Task<void> pushSalon() { return pushInOrder(kSalonPushes); }

// One task without a branch (the categories), six with one.
std::vector<Task> rentalFetchTasks(FetchArgs args) {
    std::vector<Task> tasks;
    appendEach(tasks, std::array{Family::locationCategories}, args);
    if (args.succursaleId) appendEach(tasks, kRentalBranchFetches, args);
    return tasks;
}

std::vector<Task> salonFetchTasks(FetchArgs args) {
    std::vector<Task> tasks;
    if (args.succursaleId) appendEach(tasks, kSalonFetches, args);
    return tasks;
}

// Unlike the rental and salon lists, this one does not test the branch: its three tasks are
// returned in every case.
std::vector<Task> restaurantFetchTasks(FetchArgs args) {
    std::vector<Task> tasks;
    appendEach(tasks, kRestaurantFetches, args);
    return tasks;
}

} // namespace

// Registers the families next to the sector that uses them. Lettings have no sector of their own
// and travel with the hotel. An empty member in a sector's entry means that it has no push chain
// or no fetch tasks, as for the restaurant and the taxes.
void registerSectorFamilies() {
    registerSchoolStructureFamilies();
    registerSchoolPupilsFamilies();
    registerSchoolStaffFamilies();
    registerSchoolFeesFamilies();
    registerTaxFamilies();
    registerSector(Sector::ecole, {.pushChain = &pushSchool, .fetchTasks = &schoolFetchTasks});
    registerHospitalRegistryFamilies();
    registerHospitalCareFamilies();
    registerHospitalBillingFamilies();
    registerSector(Sector::hopital, {.pushChain = &pushHospital, .fetchTasks = &hospitalFetchTasks});
    // Tax tables are fetched only by their entry point.
    registerSector(Sector::taxes, {.pushChain = &pushTaxes, .fetchTasks = {}});
    registerHotelFamilies();
    registerLettingsFamilies();
    registerSector(Sector::hotel, {.pushChain = &pushHotel, .fetchTasks = &hotelFetchTasks});
    registerRentalFamilies();
    registerSalonFamilies();
    registerRestaurantFamilies();
    registerSector(Sector::locationMateriel, {.pushChain = &pushRental, .fetchTasks = &rentalFetchTasks});
    registerSector(Sector::salonBeaute, {.pushChain = &pushSalon, .fetchTasks = &salonFetchTasks});
    // The restaurant's tables, waiters and orders live on the server: nothing to push.
    registerSector(Sector::restaurant, {.pushChain = {}, .fetchTasks = &restaurantFetchTasks});
}

} // namespace kesoru::sync
