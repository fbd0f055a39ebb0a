#include "services/sync/family.h"

#include "services/sync/families/families.h"
#include "services/sync/sync_service.h"

#include <array>
#include <memory>

namespace kesoru::sync {

namespace {
struct Registry {
    std::array<FamilyOps, kFamilyCount> families;
    std::array<std::shared_ptr<Completer>, kFamilyCount> running; // the push in flight, per family
    std::array<SectorHooks, kSectorCount> sectors;
    bool filled = false;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Explicit calls rather than static registrars: the core library is static, and the linker drops
// an object file nothing refers to.
void registerAll() {
    registerCatalogueFamilies();
    registerClientsFamily();
    registerCompanyFamilies();
    registerVentesFamily();
    registerDeliveriesFamily();
    registerCommandesFamily();
    registerRetraitBonsFamily();
    registerDepensesFamily();
    registerStaffFamilies();
    registerStockFamily();
    registerRetoursFamily();
    registerProductionFamilies();
    registerComptesFamilies();
    registerEchangesFamily();
    registerSectorFamilies();
}

Registry& filled() {
    Registry& r = registry();
    if (!r.filled) {
        r.filled = true;
        registerAll();
    }
    return r;
}
} // namespace

void registerFamily(Family family, FamilyOps ops) {
    Registry& r = registry();
    if (!r.filled) {
        // The first registration from outside must not be overwritten by the defaults later.
        r.filled = true;
        registerAll();
    }
    r.families[size_t(family)] = std::move(ops);
}

const FamilyOps& familyOps(Family family) { return filled().families[size_t(family)]; }

void resetFamilies() {
    Registry& r = registry();
    r.families = {};
    r.sectors = {};
    r.filled = true;
    registerAll();
}

QCoro::Task<void> pushFamily(Family family) {
    Registry& r = filled();
    auto& slot = r.running[size_t(family)];
    // A loop: several callers may have waited for the same run, and only one of them goes next.
    while (slot) {
        const std::shared_ptr<Completer> running = slot;
        auto wait = running->wait();
        co_await wait;
    }
    const PushOp op = r.families[size_t(family)].push;
    if (!op) co_return;
    auto mine = std::make_shared<Completer>();
    slot = mine;
    std::exception_ptr error;
    try {
        auto run = op();
        co_await run;
    } catch (...) {
        error = std::current_exception();
    }
    if (slot == mine) slot.reset();
    mine->complete();
    if (error) std::rethrow_exception(error);
}

QCoro::Task<void> fetchFamily(Family family, FetchArgs args) {
    const FetchOp op = familyOps(family).fetch;
    if (!op) co_return;
    auto run = op(std::move(args));
    co_await run;
}

void registerSector(Sector sector, SectorHooks hooks) {
    filled().sectors[size_t(sector)] = std::move(hooks);
}

const SectorHooks& sectorHooks(Sector sector) { return filled().sectors[size_t(sector)]; }

} // namespace kesoru::sync
