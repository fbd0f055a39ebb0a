/*
 * Converts a journal entry between its struct, its local row and the server's JSON through one
 * table of columns. An entry has a single amount, debited from one account and credited to
 * another, both linked to "plan_comptable". The row side of the table handles both account ids;
 * the server side does not, so fromJson takes them as arguments.
 */
#include "models/ecriture_journal.h"

#include "core/record_declaration.h"
#include "core/sent_forms.h"

namespace kesoru {
using namespace fields;

namespace {
using E = EcritureJournal;

// The accounts come as the server's ids; the fetch resolves them to ours.
const RecordDeclaration<E>& declaration() {
    // On the way out the date is cut to its day and the amount is sent as decimal text, while the
    // row keeps both in full. The voucher number and the day are required parts of the key; the
    // amount is an optional one.
    static const RecordDeclaration<E> declared{
        column("id", &E::id, asIs).role(Role::LocalId),
        column("sync_id", &E::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("numero_piece", &E::numeroPiece, withDefault("")).server().pushed().requiredKey(Key::Text).form(),
        column("date_ecriture", &E::dateEcriture, isoDateTime).server(nowWhenAbsent).pushedAs(dayOf).requiredKey(Key::Day).form(FieldKind::Date),
        column("libelle", &E::libelle, withDefault("")).server().pushed().form(),
        column("compte_debit_id", &E::compteDebitId, asIs).links("plan_comptable").pushed().form(FieldKind::Choice),
        column("compte_credit_id", &E::compteCreditId, asIs).links("plan_comptable").pushed().form(FieldKind::Choice),
        column("montant", &E::montant, toDouble).server().pushedAs(decimalText).key(Key::Money).form(),
        column("created_by", &E::createdBy, asIs).server(noneWhenMissing(toInt)),
        column("company_id", &E::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &E::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &E::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &E::createdAt, nowWhenMissingOrMalformed).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<EcritureJournal>& EcritureJournal::declared() { return declaration(); }

// A created_at that is missing or malformed in the row becomes the current time.
EcritureJournal EcritureJournal::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<EcritureJournal>& EcritureJournal::rowTable() { return declaration().row(); }

// Both accounts are plain int64_t, so a swapped call compiles and reverses the entry. Neither can
// be none: the caller must have resolved both before calling.
EcritureJournal EcritureJournal::fromJson(const Json& json, int64_t compteDebitId, int64_t compteCreditId) {
    EcritureJournal e = declaration().server().read(json);
    e.compteDebitId = compteDebitId;
    e.compteCreditId = compteCreditId;
    return e;
}

Json EcritureJournal::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
