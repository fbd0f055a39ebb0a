#pragma once

// How the user settles a row in conflict (several server records could be it). The reconciler
// keeps, with the conflict, the records the row could be, each time it finds them again; the user
// either points at the row's own among them or says it is not on the server. Both go through the
// bookkeeping and the claims, as the reconciler's own settlements do.

#include "services/sync/reconciler.h"

#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

namespace kesoru::sync {

struct Candidate {
    QString serverId;
    QString storedAt; // when the server stored it, as it wrote it; empty when the record is not dated
};
// The records kept with the row's conflict; none when it is in no conflict or they were not kept.
std::vector<Candidate> conflictCandidates(std::string_view table, int64_t rowId);

enum class Settlement {
    settled,      // the row took the record, claimed for good; nothing of it is sent again
    notCandidate, // the record is none of the row's candidates, or the row is in no conflict
    claimed,      // the record is already another row's
    notReadYet,   // the family's records were not read since the start: the row keeps waiting
};
// The row takes `serverId`, one of its candidates still unclaimed, as a record found by its key
// would be taken (the family's own rule), in one transaction with its claim.
Settlement settleConflictWith(std::string_view table, int64_t rowId, const QString& serverId);
// The row is not on the server: its doubt, its conflict and its first attempt go, and it is sent
// at the next push as a create, with its same key. False when it was in no conflict.
bool resendConflicted(std::string_view table, int64_t rowId);

// The reconciler's rule of a family as its fetch last used it: a settlement takes a record the
// way that rule would.
void rememberForSettlement(const Reconciler& reconciler);

} // namespace kesoru::sync
