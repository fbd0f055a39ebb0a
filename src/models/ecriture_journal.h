#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// A journal entry: one amount debited from one account and credited to another.
struct EcritureJournal {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numeroPiece;
    DateTime dateEcriture;
    QString libelle;
    int64_t compteDebitId = 0;  // local id of the CompteComptable debited
    int64_t compteCreditId = 0; // local id of the CompteComptable credited
    double montant = 0;
    std::optional<int64_t> createdBy;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    static EcritureJournal fromMap(const Json& map);
    static const fields::FieldTable<EcritureJournal>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row, the server's record, the push and the key read it.
    static const fields::RecordDeclaration<EcritureJournal>& declared();
    // The payload's account ids are the server's; the caller passes the matching local ones.
    static EcritureJournal fromJson(const Json& json, int64_t compteDebitId, int64_t compteCreditId);
    Json toMap() const;
};

} // namespace kesoru
