#include "models/employe.h"

#include "core/fields.h"

#include <QStringList>

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<Employe>& rowFields() {
    static const FieldTable<Employe> table{
        col("id", &Employe::id, asIs),
        col("sync_id", &Employe::syncId, asIs),
        col("matricule", &Employe::matricule, withDefault("")),
        col("company_id", &Employe::companyId, asIs),
        col("first_name", &Employe::firstName, withDefault("")),
        col("last_name", &Employe::lastName, withDefault("")),
        col("sexe", &Employe::sexe, withDefault("M")),
        col("telephone", &Employe::telephone, asIs),
        col("email", &Employe::email, asIs),
        col("adresse", &Employe::adresse, asIs),
        col("num_piece", &Employe::numPiece, asIs),
        col("poste", &Employe::poste, withDefault("")),
        col("departement", &Employe::departement, asIs),
        col("type_contrat", &Employe::typeContrat, withDefault("CDI")),
        col("date_embauche", &Employe::dateEmbauche, nowWhenAbsent),
        col("date_fin_contrat", &Employe::dateFinContrat, isoDateTime),
        col("salaire_base", &Employe::salaireBase, numberToReal),
        col("devise_salaire", &Employe::deviseSalaire, withDefault("CDF")),
        col("periodicite", &Employe::periodicite, withDefault("mensuel")),
        col("statut", &Employe::statut, withDefault("actif")),
        col("notes", &Employe::notes, asIs),
        col("photo", &Employe::photo, asIs),
        col("face_embedding", &Employe::faceEmbedding, asIs),
        col("created_by", &Employe::createdBy, withDefault<int64_t>(0)),
        col("is_synced", &Employe::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &Employe::pendingAction, asIs),
        col("created_at", &Employe::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<Employe>& serverFields() {
    static const FieldTable<Employe> table{
        readOnly("id", &Employe::syncId, textForm),
        readOnly("matricule", &Employe::matricule, withDefault("")),
        readOnly("company_id", &Employe::companyId, toInt),
        readOnly("first_name", &Employe::firstName, withDefault("")),
        readOnly("last_name", &Employe::lastName, withDefault("")),
        readOnly("sexe", &Employe::sexe, withDefault("M")),
        readOnly("telephone", &Employe::telephone, asIs),
        readOnly("email", &Employe::email, asIs),
        readOnly("adresse", &Employe::adresse, asIs),
        readOnly("num_piece", &Employe::numPiece, asIs),
        readOnly("poste", &Employe::poste, withDefault("")),
        readOnly("departement", &Employe::departement, asIs),
        readOnly("type_contrat", &Employe::typeContrat, withDefault("CDI")),
        readOnly("date_embauche", &Employe::dateEmbauche, nowWhenAbsent),
        readOnly("date_fin_contrat", &Employe::dateFinContrat, isoDateTime),
        readOnly("salaire_base", &Employe::salaireBase, toDouble),
        readOnly("devise_salaire", &Employe::deviseSalaire, withDefault("CDF")),
        readOnly("periodicite", &Employe::periodicite, withDefault("mensuel")),
        readOnly("statut", &Employe::statut, withDefault("actif")),
        readOnly("notes", &Employe::notes, asIs),
        readOnly("photo", &Employe::photo, asIs),
        readOnly("face_embedding", &Employe::faceEmbedding, asIs),
        readOnly("created_by", &Employe::createdBy, toInt),
        readOnly("is_synced", &Employe::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &Employe::createdAt, notReadNow),
    };
    return table;
}
} // namespace

Employe Employe::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Employe>& Employe::rowTable() { return rowFields(); }

Employe Employe::fromJson(const Json& json) { return serverFields().read(json); }

Json Employe::toMap() const { return rowFields().write(*this); }

QString Employe::fullName() const {
    QStringList parts;
    for (const QString* part : {&firstName, &lastName})
        if (!part->trimmed().isEmpty()) parts << *part;
    return parts.join(QLatin1Char(' '));
}

} // namespace kesoru
