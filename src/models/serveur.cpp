#include "models/serveur.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<Serveur>& rowFields() {
    static const FieldTable<Serveur> table{
        readOnly("id", &Serveur::id, asIs),
        readOnly("server_id", &Serveur::serverId, asIs),
        readOnly("nom", &Serveur::nom, asIs),
        readOnly("prenom", &Serveur::prenom, asIs),
        readOnly("code_serveur", &Serveur::codeServeur, asIs),
        readOnly("user_id", &Serveur::userId, asIs),
        readOnly("status", &Serveur::status, orWhenMissing(textForm, "actif")),
        readOnly("company_id", &Serveur::companyId, asIs),
        readOnly("succursale_id", &Serveur::succursaleId, asIs),
    };
    return table;
}
} // namespace

Serveur Serveur::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Serveur>& Serveur::rowTable() { return rowFields(); }

QString Serveur::fullName() const {
    return (prenom.value_or(QString()) + QLatin1Char(' ') + nom.value_or(QString())).trimmed();
}

} // namespace kesoru
