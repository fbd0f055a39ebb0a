/*
 * Reads waiters from local rows and composes their display name. No column declares a server
 * source and there is no method for writing a row, so data flows one way, from the row to the
 * record.
 */
#include "models/serveur.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
// The server's id is kept as an integer in server_id here, not as text. A missing status reads as
// "actif", while the other columns are taken as they are and may be none.
const RecordDeclaration<Serveur>& declaration() {
    static const RecordDeclaration<Serveur> declared{
        readColumn("id", &Serveur::id, asIs).role(Role::LocalId),
        readColumn("server_id", &Serveur::serverId, asIs).role(Role::ServerId),
        readColumn("nom", &Serveur::nom, asIs).form(),
        readColumn("prenom", &Serveur::prenom, asIs).form(),
        readColumn("code_serveur", &Serveur::codeServeur, asIs),
        readColumn("user_id", &Serveur::userId, asIs),
        readColumn("status", &Serveur::status, orWhenMissing(textForm, "actif")),
        readColumn("company_id", &Serveur::companyId, asIs).role(Role::Scope),
        readColumn("succursale_id", &Serveur::succursaleId, asIs).role(Role::Scope),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<Serveur>& Serveur::declared() { return declaration(); }

Serveur Serveur::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Serveur>& Serveur::rowTable() { return declaration().row(); }

QString Serveur::fullName() const {
    // Trimming removes the space left over when one name is missing: a lone nom "B" gives " B" and
    // then "B". With both missing the result is empty.
    return (prenom.value_or(QString()) + QLatin1Char(' ') + nom.value_or(QString())).trimmed();
}

} // namespace kesoru
