#include "models/student.h"

#include "core/fields.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
using S = Student;

const FieldTable<S>& rowFields() {
    static const FieldTable<S> table{
        col("id", &S::id, asIs),
        col("sync_id", &S::syncId, asIs),
        col("matricule", &S::matricule, asIs),
        col("nom", &S::nom, withDefault("")),
        col("postnom", &S::postnom, asIs),
        col("prenom", &S::prenom, asIs),
        col("sexe", &S::sexe, withDefault("M")),
        col("date_naissance", &S::dateNaissance, asIs),
        col("lieu_naissance", &S::lieuNaissance, asIs),
        col("adresse", &S::adresse, asIs),
        col("pere_nom", &S::pereNom, asIs),
        col("mere_nom", &S::mereNom, asIs),
        col("tuteur_nom", &S::tuteurNom, asIs),
        col("telephone_contact", &S::telephoneContact, asIs),
        col("numero_id_national", &S::numeroIdNational, asIs),
        col("numero_permanent", &S::numeroPermanent, asIs),
        col("status", &S::status, withDefault("actif")),
        col("classe_actuelle_id", &S::classeActuelleId, asIs),
        col("classe_actuelle_nom", &S::classeActuelleNom, asIs),
        col("succursale_id", &S::succursaleId, asIs),
        col("company_id", &S::companyId, asIs),
        col("is_synced", &S::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &S::pendingAction, asIs),
        col("created_at", &S::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<S>& serverFields() {
    static const FieldTable<S> table{
        readOnly("id", &S::syncId, textForm),
        readOnly("matricule", &S::matricule, asIs),
        readOnly("nom", &S::nom, withDefault("")),
        readOnly("postnom", &S::postnom, asIs),
        readOnly("prenom", &S::prenom, asIs),
        readOnly("sexe", &S::sexe, withDefault("M")),
        readOnly("date_naissance", &S::dateNaissance, asIs),
        readOnly("lieu_naissance", &S::lieuNaissance, asIs),
        readOnly("adresse", &S::adresse, asIs),
        readOnly("pere_nom", &S::pereNom, asIs),
        readOnly("mere_nom", &S::mereNom, asIs),
        readOnly("tuteur_nom", &S::tuteurNom, asIs),
        readOnly("telephone_contact", &S::telephoneContact, asIs),
        readOnly("numero_id_national", &S::numeroIdNational, asIs),
        readOnly("numero_permanent", &S::numeroPermanent, asIs),
        readOnly("status", &S::status, withDefault("actif")),
        readOnly("succursale_id", &S::succursaleId, intOrNumericText),
        readOnly("company_id", &S::companyId, intOrNumericText),
        readOnly("is_synced", &S::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &S::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Student Student::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Student>& Student::rowTable() { return rowFields(); }

Student Student::fromJson(const Json& json, std::optional<int64_t> classeActuelleId,
                          std::optional<QString> classeActuelleNom) {
    Student s = serverFields().read(json);
    s.classeActuelleId = classeActuelleId;
    s.classeActuelleNom = std::move(classeActuelleNom);
    return s;
}

Json Student::toMap() const { return rowFields().write(*this); }

// Empty parts are left out (no double space for a pupil without post-name); parts are not trimmed.
QString Student::fullName() const {
    QStringList parts;
    for (const QString& part : {nom, postnom.value_or(QString()), prenom.value_or(QString())})
        if (!part.isEmpty()) parts << part;
    return parts.join(QLatin1Char(' '));
}

} // namespace kesoru
