/*
 * Converts an account between its local row, the server's record and the struct through one column
 * table. Its class needs special care: when it isn't given, it is derived from the account number,
 * by the same classeOf rule in the constructor and in both readers. That makes the order of
 * columns matter, since the number has to be read before the class.
 */
#include "models/compte_comptable.h"

#include "core/record_declaration.h"
#include "core/sent_forms.h"

namespace kesoru {
using namespace fields;

namespace {
// Read after `compte_numero`, which it falls back on.
Field<CompteComptable> classeField() {
    return {"compte_classe",
            [](CompteComptable& c, const Json& map) {
                const Json* v = lookup(map, "compte_classe");
                // A class that is present is kept even if it disagrees with the number. Without
                // one, number "601" gives class "6".
                c.compteClasse = v ? exact<QString>(*v) : CompteComptable::classeOf(c.compteNumero);
            },
            [](const CompteComptable& c, Json& out) { out["compte_classe"] = valueOf(c.compteClasse); }};
}

// The class, read alike from the row and from the server.
Column<CompteComptable> classeColumn() {
    // The ordinary column builder reads a value from its own key alone, so the field is assigned
    // to both sides by hand. It is not marked as pushed, so the class stays out of the push.
    Column<CompteComptable> c = rowField(classeField());
    c.server = classeField();
    return c;
}

const RecordDeclaration<CompteComptable>& declaration() {
    using C = CompteComptable;
    // classeColumn has to stay below compte_numero: placed above it, the fallback would see a
    // number not yet read and give "0". A malformed created_at in a row is replaced by the current
    // time. The opening balance is pushed as decimal text.
    static const RecordDeclaration<C> declared{
        column("id", &C::id, asIs).role(Role::LocalId),
        column("sync_id", &C::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("compte_numero", &C::compteNumero, withDefault("")).server().pushed().requiredKey(Key::Text).form(),
        column("compte_nom", &C::compteNom, withDefault("")).server().pushed().form(),
        column("compte_type", &C::compteType, withDefault("charge")).server().pushed().form(FieldKind::Choice),
        classeColumn(),
        column("solde_initial", &C::soldeInitial, toDouble).server().pushedAs(decimalText).form(),
        column("company_id", &C::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &C::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &C::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &C::createdAt, nowWhenMissingOrMalformed).server(notReadNow),
    };
    return declared;
}
} // namespace

CompteComptable::CompteComptable(int64_t companyId, QString compteNom, QString compteNumero, QString compteType,
                                 double soldeInitial, std::optional<QString> compteClasse)
    : compteNumero(std::move(compteNumero)), compteNom(std::move(compteNom)), compteType(std::move(compteType)),
      soldeInitial(soldeInitial), companyId(companyId) {
    // The parameter compteNumero has already been moved from, so the class is derived from the
    // member; the bare name would mean the emptied parameter. A class given as empty text is kept
    // as it is.
    this->compteClasse = compteClasse ? *compteClasse : classeOf(this->compteNumero);
}

QString CompteComptable::classeOf(const QString& compteNumero) {
    // Takes the first character whatever it is, with no check that it is a digit.
    return compteNumero.isEmpty() ? QStringLiteral("0") : compteNumero.left(1);
}

const fields::RecordDeclaration<CompteComptable>& CompteComptable::declared() { return declaration(); }

CompteComptable CompteComptable::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<CompteComptable>& CompteComptable::rowTable() { return declaration().row(); }

CompteComptable CompteComptable::fromJson(const Json& json) { return declaration().server().read(json); }

Json CompteComptable::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
