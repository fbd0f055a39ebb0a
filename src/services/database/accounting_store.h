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

private:
    FamilyStore _comptes;
    FamilyStore _ecritures;
};

} // namespace kesoru
