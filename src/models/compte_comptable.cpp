#include "models/compte_comptable.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
// Read after `compte_numero`, which it falls back on.
Field<CompteComptable> classeField() {
    return {"compte_classe",
            [](CompteComptable& c, const Json& map) {
                const Json* v = lookup(map, "compte_classe");
                c.compteClasse = v ? exact<QString>(*v) : CompteComptable::classeOf(c.compteNumero);
            },
            [](const CompteComptable& c, Json& out) { out["compte_classe"] = valueOf(c.compteClasse); }};
}

const FieldTable<CompteComptable>& rowFields() {
    using C = CompteComptable;
    static const FieldTable<C> table{
        col("id", &C::id, asIs),
        col("sync_id", &C::syncId, asIs),
        col("compte_numero", &C::compteNumero, withDefault("")),
        col("compte_nom", &C::compteNom, withDefault("")),
        col("compte_type", &C::compteType, withDefault("charge")),
        classeField(),
        col("solde_initial", &C::soldeInitial, toDouble),
        col("company_id", &C::companyId, asIs),
        col("is_synced", &C::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &C::pendingAction, asIs),
        col("created_at", &C::createdAt, nowWhenMissingOrMalformed),
    };
    return table;
}

const FieldTable<CompteComptable>& serverFields() {
    using C = CompteComptable;
    static const FieldTable<C> table{
        readOnly("id", &C::syncId, textForm),
        readOnly("compte_numero", &C::compteNumero, withDefault("")),
        readOnly("compte_nom", &C::compteNom, withDefault("")),
        readOnly("compte_type", &C::compteType, withDefault("charge")),
        classeField(),
        readOnly("solde_initial", &C::soldeInitial, toDouble),
        readOnly("company_id", &C::companyId, toInt),
        readOnly("is_synced", &C::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &C::createdAt, notReadNow),
    };
    return table;
}
} // namespace

CompteComptable::CompteComptable(int64_t companyId, QString compteNom, QString compteNumero, QString compteType,
                                 double soldeInitial, std::optional<QString> compteClasse)
    : compteNumero(std::move(compteNumero)), compteNom(std::move(compteNom)), compteType(std::move(compteType)),
      soldeInitial(soldeInitial), companyId(companyId) {
    this->compteClasse = compteClasse ? *compteClasse : classeOf(this->compteNumero);
}

QString CompteComptable::classeOf(const QString& compteNumero) {
    return compteNumero.isEmpty() ? QStringLiteral("0") : compteNumero.left(1);
}

CompteComptable CompteComptable::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<CompteComptable>& CompteComptable::rowTable() { return rowFields(); }

CompteComptable CompteComptable::fromJson(const Json& json) { return serverFields().read(json); }

Json CompteComptable::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
