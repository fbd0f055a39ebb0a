#include "services/database/salon_store.h"

#include "services/database/database_service.h"

namespace kesoru {

namespace {
constexpr const char* kNewestFirst = "created_at DESC";
// The stylists' earnings screen weighs recent payouts; older ones are not needed there.
constexpr int64_t kRecentPayouts = 200;

RowFilter branchCatalogue(int64_t succursaleId, const char* orderBy, bool excludePendingDelete) {
    return {.where = "succursale_id = ?", .values = {succursaleId}, .orderBy = orderBy,
            .excludePendingDelete = excludePendingDelete};
}
} // namespace

SalonStore::SalonStore(DatabaseService& service)
    : _coiffeurs(service, "coiffeurs", SyncKind::PendingAction),
      _services(service, "services_coiffure", SyncKind::PendingAction),
      _tables(service, "tables_coiffeur", SyncKind::PendingAction),
      _realises(service, "salon_services_realises", SyncKind::NotPushed),
      _paiements(service, "salon_paiements_coiffeurs", SyncKind::NotPushed) {}

SalonStore::SalonStore() : SalonStore(DatabaseService::instance()) {}

std::vector<Coiffeur> SalonStore::getAllCoiffeurs(int64_t succursaleId, int64_t companyId,
                                                  bool excludePendingDelete) const {
    return _coiffeurs.listAs<Coiffeur>(companyId, branchCatalogue(succursaleId, "nom ASC", excludePendingDelete));
}

std::vector<ServiceCoiffure> SalonStore::getAllServicesCoiffure(int64_t succursaleId, int64_t companyId,
                                                                bool excludePendingDelete) const {
    return _services.listAs<ServiceCoiffure>(companyId,
                                             branchCatalogue(succursaleId, "nom ASC", excludePendingDelete));
}

std::vector<TableCoiffeur> SalonStore::getAllTablesCoiffeur(int64_t succursaleId, int64_t companyId,
                                                            bool excludePendingDelete) const {
    return _tables.listAs<TableCoiffeur>(companyId, branchCatalogue(succursaleId, "numero ASC", excludePendingDelete));
}

std::vector<SalonServiceRealise> SalonStore::getAllSalonServicesRealises(int64_t succursaleId,
                                                                         int64_t companyId) const {
    // Every one: the stylists' dues and the day's figures add them all up.
    return _realises.listAs<SalonServiceRealise>(
        companyId, {.where = "succursale_id = ?", .values = {succursaleId}, .orderBy = kNewestFirst});
}

std::vector<SalonPaiementCoiffeur> SalonStore::getAllSalonPaiementsCoiffeurs() const {
    return recordsOf<SalonPaiementCoiffeur>(_paiements.select({.orderBy = kNewestFirst, .limit = kRecentPayouts}));
}

int64_t SalonStore::insertCoiffeur(const Coiffeur& coiffeur) const { return _coiffeurs.insert(coiffeur.toMap()); }
int64_t SalonStore::insertServiceCoiffure(const ServiceCoiffure& service) const {
    return _services.insert(service.toMap());
}
int64_t SalonStore::insertTableCoiffeur(const TableCoiffeur& table) const { return _tables.insert(table.toMap()); }

int SalonStore::updateCoiffeur(const Coiffeur& coiffeur) const { return _coiffeurs.updateRecord(coiffeur); }
int SalonStore::updateServiceCoiffure(const ServiceCoiffure& service) const {
    return _services.updateRecord(service);
}
int SalonStore::updateTableCoiffeur(const TableCoiffeur& table) const { return _tables.updateRecord(table); }

std::vector<Coiffeur> SalonStore::getUnsyncedCoiffeurs(int64_t companyId) const {
    return recordsOf<Coiffeur>(_coiffeurs.unsynced(companyId));
}
std::vector<ServiceCoiffure> SalonStore::getUnsyncedServicesCoiffure(int64_t companyId) const {
    return recordsOf<ServiceCoiffure>(_services.unsynced(companyId));
}
std::vector<TableCoiffeur> SalonStore::getUnsyncedTablesCoiffeur(int64_t companyId) const {
    return recordsOf<TableCoiffeur>(_tables.unsynced(companyId));
}

void SalonStore::markCoiffeurSynced(int64_t id, const QString& serverId) const {
    _coiffeurs.markSynced(id, {.serverId = serverId});
}
void SalonStore::markServiceCoiffureSynced(int64_t id, const QString& serverId) const {
    _services.markSynced(id, {.serverId = serverId});
}
void SalonStore::markTableCoiffeurSynced(int64_t id, const QString& serverId) const {
    _tables.markSynced(id, {.serverId = serverId});
}

void SalonStore::clearCoiffeurPendingAction(int64_t id) const { _coiffeurs.clearPendingAction(id); }
void SalonStore::clearServiceCoiffurePendingAction(int64_t id) const { _services.clearPendingAction(id); }
void SalonStore::clearTableCoiffeurPendingAction(int64_t id) const { _tables.clearPendingAction(id); }

int SalonStore::deleteCoiffeurLocal(int64_t id) const { return _coiffeurs.deleteById(id); }
int SalonStore::deleteServiceCoiffureLocal(int64_t id) const { return _services.deleteById(id); }
int SalonStore::deleteTableCoiffeurLocal(int64_t id) const { return _tables.deleteById(id); }

void SalonStore::upsertSalonServicesRealises(const std::vector<SalonServiceRealise>& services,
                                             int64_t succursaleId, int64_t companyId) const {
    _realises.upsertRecords(services, {{"succursale_id", succursaleId}, {"company_id", companyId}});
}

void SalonStore::upsertSalonPaiementsCoiffeurs(const std::vector<SalonPaiementCoiffeur>& paiements) const {
    _paiements.upsertRecords(paiements, Json::object(), {"sync_id"});
}

} // namespace kesoru
