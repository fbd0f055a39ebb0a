#include "services/database/accounting_store.h"

#include "services/database/database_service.h"

namespace kesoru {

AccountingStore::AccountingStore(DatabaseService& service)
    : _comptes(service, "plan_comptable", SyncKind::PendingAction),
      _ecritures(service, "ecritures_journal", SyncKind::PendingAction) {}

AccountingStore::AccountingStore() : AccountingStore(DatabaseService::instance()) {}

// --- Accounts

std::vector<CompteComptable> AccountingStore::getAllComptes(int64_t companyId, bool excludePendingDelete) const {
    return _comptes.listAs<CompteComptable>(
        companyId, {.orderBy = "compte_numero ASC", .excludePendingDelete = excludePendingDelete});
}

std::optional<CompteComptable> AccountingStore::getCompteById(int64_t id, int64_t companyId) const {
    return recordOf<CompteComptable>(_comptes.findById(id, companyId));
}

int64_t AccountingStore::insertCompte(const CompteComptable& compte) const { return _comptes.insert(compte.toMap()); }

int AccountingStore::updateCompte(const CompteComptable& compte) const {
    if (!compte.id) return 0;
    return _comptes.updateById(*compte.id, compte.toMap(), compte.companyId);
}

// --- Journal entries

std::vector<EcritureJournal> AccountingStore::getAllEcritures(int64_t companyId, bool excludePendingDelete) const {
    return _ecritures.listAs<EcritureJournal>(
        companyId, {.orderBy = "date_ecriture DESC, id DESC", .excludePendingDelete = excludePendingDelete});
}

int64_t AccountingStore::insertEcriture(const EcritureJournal& ecriture) const {
    return _ecritures.insert(ecriture.toMap());
}

int AccountingStore::updateEcriture(const EcritureJournal& ecriture) const {
    if (!ecriture.id) return 0;
    return _ecritures.updateById(*ecriture.id, ecriture.toMap(), ecriture.companyId);
}

// --- Synchronisation state

std::vector<CompteComptable> AccountingStore::getUnsyncedComptes(int64_t companyId) const {
    return recordsOf<CompteComptable>(_comptes.unsynced(companyId));
}

void AccountingStore::markCompteSynced(int64_t id, const QString& serverId) const {
    _comptes.markSynced(id, {.serverId = serverId});
}

void AccountingStore::clearComptePendingAction(int64_t id) const { _comptes.clearPendingAction(id); }

int AccountingStore::deleteCompteLocal(int64_t id) const { return _comptes.deleteById(id); }

std::vector<EcritureJournal> AccountingStore::getUnsyncedEcritures(int64_t companyId) const {
    return recordsOf<EcritureJournal>(_ecritures.unsynced(companyId));
}

void AccountingStore::markEcritureSynced(int64_t id, const QString& serverId) const {
    _ecritures.markSynced(id, {.serverId = serverId});
}

void AccountingStore::clearEcriturePendingAction(int64_t id) const { _ecritures.clearPendingAction(id); }

int AccountingStore::deleteEcritureLocal(int64_t id) const { return _ecritures.deleteById(id); }

} // namespace kesoru
