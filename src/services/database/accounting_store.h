#pragma once

#include "models/compte_comptable.h"
#include "models/ecriture_journal.h"
#include "services/database/family_store.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

// The chart of accounts (`plan_comptable`) and the double-entry journal (`ecritures_journal`).
// An entry names its accounts by local id; nothing checks those references.
class AccountingStore {
public:
    explicit AccountingStore(DatabaseService& service);
    AccountingStore();

    // --- Accounts
    // By account number as text ("10" before "2").
    std::vector<CompteComptable> getAllComptes(int64_t companyId, bool excludePendingDelete = true) const;
    // Rows marked for deletion are found too: a pushed entry still needs its accounts' server ids.
    std::optional<CompteComptable> getCompteById(int64_t id, int64_t companyId) const;
    int64_t insertCompte(const CompteComptable& compte) const;
    int updateCompte(const CompteComptable& compte) const;
    // An edit from the account form: only the columns the form holds, so a server id written by a
    // push since the form opened stays. "update" when the row has a server id now, else "create"
    // (a push answering meanwhile turns that into "update"). Rows changed: 0 when it is gone.
    int editCompte(int64_t id, int64_t companyId, const QString& numero, const QString& nom, const QString& type,
                   double soldeInitial) const;

    // --- Journal entries
    // Latest first; of two entries at the same date-time the later created comes first.
    std::vector<EcritureJournal> getAllEcritures(int64_t companyId, bool excludePendingDelete = true) const;
    int64_t insertEcriture(const EcritureJournal& ecriture) const;
    int updateEcriture(const EcritureJournal& ecriture) const;

    std::vector<CompteComptable> getUnsyncedComptes(int64_t companyId) const;
    void markCompteSynced(int64_t id, const QString& serverId) const;
    // A refused deletion: the account is listed again.
    void clearComptePendingAction(int64_t id) const;
    int deleteCompteLocal(int64_t id) const;
    std::vector<EcritureJournal> getUnsyncedEcritures(int64_t companyId) const;
    void markEcritureSynced(int64_t id, const QString& serverId) const;
    void clearEcriturePendingAction(int64_t id) const;
    int deleteEcritureLocal(int64_t id) const;

    // The server holds the row (it has a sync_id now), or may (a push took it and has not yet
    // written its answer, or a create went out without one): deleting it must go through the
    // server, so it is marked "delete" rather than removed.
    bool isCompteKnownToServer(int64_t id) const;
    bool isEcritureKnownToServer(int64_t id) const;
    void markComptePendingDelete(int64_t id) const;
    void markEcriturePendingDelete(int64_t id) const;

private:
    DatabaseService& _service;
    FamilyStore _comptes;
    FamilyStore _ecritures;
};

} // namespace kesoru
