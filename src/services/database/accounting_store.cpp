/*
 * Reads and writes the accounts and journal entries through one FamilyStore per table, converting
 * rows to and from their models. Most methods only forward to that store; editCompte() is the
 * exception, choosing the pending action itself inside a transaction. For synchronisation, the
 * unsynced rows are read, then marked synced once the server has answered. A deletion depends on
 * whether the server may hold the row: if so it is marked for the push, otherwise it can be
 * removed here.
 */
#include "services/database/accounting_store.h"

#include "services/database/database_service.h"
#include "services/database/known_to_server.h"
#include "services/database/transaction.h"

namespace kesoru {

// Only a reference to the service is kept, so the service must outlive this store.
AccountingStore::AccountingStore(DatabaseService& service)
    : _service(service), _comptes(service, "plan_comptable", SyncKind::PendingAction),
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

// Writes whatever toMap() holds, unlike editCompte(), which names its columns. A model without an
// id was never stored: it gives 0 and touches nothing.
int AccountingStore::updateCompte(const CompteComptable& compte) const {
    if (!compte.id) return 0;
    return _comptes.updateById(*compte.id, compte.toMap(), compte.companyId);
}

// Reading sync_id and writing the action that depends on it belong in one transaction: a push
// storing the server id in between would leave "create" on an account the server already has.
int AccountingStore::editCompte(int64_t id, int64_t companyId, const QString& numero, const QString& nom,
                                const QString& type, double soldeInitial) const {
    TransactionScope transaction(_service.database());
    const std::optional<Json> row = _comptes.findById(id, companyId);
    // Leaves without a commit; nothing has been written at this point.
    if (!row) return 0;
    const auto sync = row->find("sync_id");
    // A sync_id that is absent, null or empty means the server id is unknown. The type is tested
    // before get<std::string>(), which throws on a null.
    const bool known = sync != row->end() && sync->is_string() && !sync->get<std::string>().empty();
    // The class is derived again from the number, so the two columns cannot drift apart. A row
    // with sync_id "c12" becomes "update", one with a null "create"; is_synced goes back to 0 in
    // both cases.
    Json set = {{"compte_numero", numero.toStdString()},
                {"compte_nom", nom.toStdString()},
                {"compte_type", type.toStdString()},
                {"compte_classe", CompteComptable::classeOf(numero).toStdString()},
                {"solde_initial", soldeInitial},
                {"is_synced", 0},
                {"pending_action", known ? "update" : "create"}};
    const int changed = _comptes.updateById(id, set, companyId);
    transaction.commit();
    return changed;
}

// --- Journal entries

std::vector<EcritureJournal> AccountingStore::getAllEcritures(int64_t companyId, bool excludePendingDelete) const {
    return _ecritures.listAs<EcritureJournal>(
        companyId, {.orderBy = "date_ecriture DESC, id DESC", .excludePendingDelete = excludePendingDelete});
}

int64_t AccountingStore::insertEcriture(const EcritureJournal& ecriture) const {
    return _ecritures.insert(ecriture.toMap());
}

// Same rule as updateCompte(): no id, no write, and 0 rows reported.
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

// For a row the server cannot hold, or whose deletion it has settled. Otherwise use
// markComptePendingDelete(); isCompteKnownToServer() tells which applies.
int AccountingStore::deleteCompteLocal(int64_t id) const { return _comptes.deleteById(id); }

std::vector<EcritureJournal> AccountingStore::getUnsyncedEcritures(int64_t companyId) const {
    return recordsOf<EcritureJournal>(_ecritures.unsynced(companyId));
}

void AccountingStore::markEcritureSynced(int64_t id, const QString& serverId) const {
    _ecritures.markSynced(id, {.serverId = serverId});
}

void AccountingStore::clearEcriturePendingAction(int64_t id) const { _ecritures.clearPendingAction(id); }

int AccountingStore::deleteEcritureLocal(int64_t id) const { return _ecritures.deleteById(id); }

// --- Deletions that must reach the server

bool AccountingStore::isCompteKnownToServer(int64_t id) const { return isKnownToServer(_service, _comptes, id); }

// The service is passed beside the table's store because the row's sync_id alone does not settle
// it: a push may have taken the entry without having written its answer yet.
bool AccountingStore::isEcritureKnownToServer(int64_t id) const { return isKnownToServer(_service, _ecritures, id); }

// The row stays in the table: getAllComptes() leaves it out by default, while getCompteById()
// still finds it for entries that refer to it.
void AccountingStore::markComptePendingDelete(int64_t id) const { _comptes.markPendingDelete(id); }

void AccountingStore::markEcriturePendingDelete(int64_t id) const { _ecritures.markPendingDelete(id); }

} // namespace kesoru
