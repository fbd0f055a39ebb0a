/*
 * Converts an expense between its struct, its local row and the server's JSON through one table of
 * columns. The row side serves fromMap and toMap, the server side fromJson. The table also says
 * which columns are pushed, which identify an expense and which appear in the entry form, so a
 * change to one line can affect storage, sync and form together.
 */
#include "models/depense.h"

#include "core/record_declaration.h"
#include "core/sent_forms.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Depense;

// The day is sent through dayOf, so the time of day kept in the row does not reach the server. The
// voucher number is read and used as a key but is neither pushed nor in the form. Beneficiary,
// reference and description go out as empty text when they are none.
const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        // An expense is known by its voucher number, else by its day, its amount and its reason, in
        // that order. A row in doubt uses the second only: the server may number it itself.
        column("numero_bon", &R::numeroBon, asIs).server(withDefault("")).requiredKey(Key::Text),
        column("motif", &R::motif, asIs).server(withDefault("")).pushed().key({.kind = Key::Text, .set = 1, .place = 2}).form(),
        column("categorie", &R::categorie, asIs).server(withDefault("autre")).pushed().form(FieldKind::Choice),
        column("montant", &R::montant, numberToReal).server(toDouble).pushed().key({.kind = Key::Money, .set = 1, .place = 1}).form(),
        column("devise", &R::devise, withDefault("FC")).server().pushed().form(FieldKind::Choice),
        column("compte_tresorerie", &R::compteTresorerie, withDefault("cash")).server().pushed().form(FieldKind::Choice),
        column("nature_sortie", &R::natureSortie, withDefault("charge")).server().pushed().form(FieldKind::Choice),
        column("date_depense", &R::dateDepense, isoDateTime).server(nowWhenAbsent).pushedAs(dayOf).key({.kind = Key::Day, .set = 1, .required = true}).form(FieldKind::Date),
        column("beneficiaire", &R::beneficiaire, asIs).server().pushedAs(textOrEmpty).form(),
        column("reference", &R::reference, asIs).server().pushedAs(textOrEmpty).form(),
        column("description", &R::description, asIs).server().pushedAs(textOrEmpty).form(FieldKind::MultiLine),
        column("created_by", &R::createdBy, asIs).server(toInt),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Depense>& Depense::declared() { return declaration(); }

Depense Depense::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Depense>& Depense::rowTable() { return declaration().row(); }

// Fills gaps as it reads: a payload without categorie gives "autre", one without motif or
// numero_bon gives empty text. The local id stays none, and isSynced becomes 1 whatever the
// payload says.
Depense Depense::fromJson(const Json& json) { return declaration().server().read(json); }

Json Depense::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
