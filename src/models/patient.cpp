#include "models/patient.h"

#include "core/fields.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
using R = Patient;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("numero_dossier", &R::numeroDossier, asIs),
        col("nom", &R::nom, withDefault("")),
        col("postnom", &R::postnom, asIs),
        col("prenom", &R::prenom, asIs),
        col("sexe", &R::sexe, asIs),
        col("date_naissance", &R::dateNaissance, asIs),
        col("lieu_naissance", &R::lieuNaissance, asIs),
        col("adresse", &R::adresse, asIs),
        col("telephone", &R::telephone, asIs),
        col("contact_urgence_nom", &R::contactUrgenceNom, asIs),
        col("contact_urgence_telephone", &R::contactUrgenceTelephone, asIs),
        col("contact_urgence_relation", &R::contactUrgenceRelation, asIs),
        col("groupe_sanguin", &R::groupeSanguin, asIs),
        col("allergies", &R::allergies, asIs),
        col("antecedents", &R::antecedents, asIs),
        col("client_id", &R::clientId, asIs),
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
        readOnly("numero_dossier", &R::numeroDossier, asIs),
        readOnly("nom", &R::nom, withDefault("")),
        readOnly("postnom", &R::postnom, asIs),
        readOnly("prenom", &R::prenom, asIs),
        readOnly("sexe", &R::sexe, asIs),
        readOnly("date_naissance", &R::dateNaissance, asIs),
        readOnly("lieu_naissance", &R::lieuNaissance, asIs),
        readOnly("adresse", &R::adresse, asIs),
        readOnly("telephone", &R::telephone, asIs),
        readOnly("contact_urgence_nom", &R::contactUrgenceNom, asIs),
        readOnly("contact_urgence_telephone", &R::contactUrgenceTelephone, asIs),
        readOnly("contact_urgence_relation", &R::contactUrgenceRelation, asIs),
        readOnly("groupe_sanguin", &R::groupeSanguin, asIs),
        readOnly("allergies", &R::allergies, asIs),
        readOnly("antecedents", &R::antecedents, asIs),
        readOnly("succursale_id", &R::succursaleId, intOrNumericText),
        readOnly("company_id", &R::companyId, intOrNumericText),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("created_at", &R::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Patient Patient::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Patient>& Patient::rowTable() { return rowFields(); }

Json Patient::toMap() const { return rowFields().write(*this); }

Patient Patient::fromJson(const Json& json, std::optional<int64_t> clientId) {
    Patient p = serverFields().read(json);
    p.clientId = clientId;
    return p;
}

QString Patient::fullName() const { return fullName(nom, postnom, prenom); }

QString Patient::fullName(const QString& nom, const std::optional<QString>& postnom, const std::optional<QString>& prenom) {
    QStringList parts;
    // Only empty parts are dropped: a part of blanks is the user's own text.
    for (const QString& part : {nom, postnom.value_or(QString()), prenom.value_or(QString())})
        if (!part.isEmpty()) parts << part;
    return parts.join(u' ');
}

} // namespace kesoru
