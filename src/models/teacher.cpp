#include "models/teacher.h"

#include "core/fields.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
using T = Teacher;

const FieldTable<T>& rowFields() {
    static const FieldTable<T> table{
        col("id", &T::id, asIs),
        col("sync_id", &T::syncId, asIs),
        col("matricule", &T::matricule, asIs),
        col("nom", &T::nom, withDefault("")),
        col("prenom", &T::prenom, asIs),
        col("telephone", &T::telephone, asIs),
        col("email", &T::email, asIs),
        col("qualification", &T::qualification, asIs),
        col("date_embauche", &T::dateEmbauche, asIs),
        col("status", &T::status, withDefault("actif")),
        col("succursale_id", &T::succursaleId, asIs),
        col("company_id", &T::companyId, asIs),
        col("is_synced", &T::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &T::pendingAction, asIs),
        col("created_at", &T::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<T>& serverFields() {
    static const FieldTable<T> table{
        readOnly("id", &T::syncId, textForm),
        readOnly("matricule", &T::matricule, asIs),
        readOnly("nom", &T::nom, withDefault("")),
        readOnly("prenom", &T::prenom, asIs),
        readOnly("telephone", &T::telephone, asIs),
        readOnly("email", &T::email, asIs),
        readOnly("qualification", &T::qualification, asIs),
        readOnly("date_embauche", &T::dateEmbauche, asIs),
        readOnly("status", &T::status, withDefault("actif")),
        readOnly("succursale_id", &T::succursaleId, intOrNumericText),
        readOnly("company_id", &T::companyId, intOrNumericText),
        readOnly("is_synced", &T::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &T::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Teacher Teacher::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Teacher>& Teacher::rowTable() { return rowFields(); }

Teacher Teacher::fromJson(const Json& json) { return serverFields().read(json); }

Json Teacher::toMap() const { return rowFields().write(*this); }

// Empty parts are left out; parts are not trimmed.
QString Teacher::fullName() const {
    QStringList parts;
    for (const QString& part : {nom, prenom.value_or(QString())})
        if (!part.isEmpty()) parts << part;
    return parts.join(QLatin1Char(' '));
}

} // namespace kesoru
