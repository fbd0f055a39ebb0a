#include "models/hopital_personnel.h"

#include "core/fields.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
using R = HopitalPersonnel;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("matricule", &R::matricule, asIs),
        col("nom", &R::nom, withDefault("")),
        col("prenom", &R::prenom, asIs),
        col("fonction", &R::fonction, withDefault("medecin")),
        col("telephone", &R::telephone, asIs),
        col("email", &R::email, asIs),
        col("status", &R::status, withDefault("actif")),
        col("succursale_id", &R::succursaleId, asIs),
        col("company_id", &R::companyId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("created_at", &R::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("matricule", &R::matricule, asIs),
        readOnly("nom", &R::nom, withDefault("")),
        readOnly("prenom", &R::prenom, asIs),
        readOnly("fonction", &R::fonction, withDefault("medecin")),
        readOnly("telephone", &R::telephone, asIs),
        readOnly("email", &R::email, asIs),
        readOnly("status", &R::status, withDefault("actif")),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

HopitalPersonnel HopitalPersonnel::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<HopitalPersonnel>& HopitalPersonnel::rowTable() { return rowFields(); }

Json HopitalPersonnel::toMap() const { return rowFields().write(*this); }

HopitalPersonnel HopitalPersonnel::fromJson(const Json& json) { return serverFields().read(json); }

QString HopitalPersonnel::fullName() const {
    QStringList parts;
    for (const QString& part : {nom, prenom.value_or(QString())})
        if (!part.isEmpty()) parts << part;
    return parts.join(u' ');
}

} // namespace kesoru
