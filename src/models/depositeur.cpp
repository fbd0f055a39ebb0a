/*
 * Reads depositors from the server's JSON into structs for display, in one direction only, so
 * there is no fromMap or toMap.
 */
#include "models/depositeur.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = Depositeur;

// Read from the server only: depositors are not kept in the database.
const RecordDeclaration<R>& declaration() {
    // A missing status reads as "inactif", so isActif() is false unless the server says "actif".
    // Missing names become empty text, which lets nomComplet() join them without a check; the
    // optional members have no such default.
    static const RecordDeclaration<R> declared{
        serverField(readOnly("id", &R::id, toInt)),
        serverField(readOnly("nom", &R::nom, orWhenMissing(textForm, ""))),
        serverField(readOnly("prenom", &R::prenom, orWhenMissing(textForm, ""))),
        serverField(readOnly("email", &R::email, textForm)),
        serverField(readOnly("telephone", &R::telephone, textForm)),
        serverField(readOnly("code", &R::code, textForm)),
        serverField(readOnly("succursale_nom", &R::succursaleNom, textForm)),
        serverField(readOnly("status", &R::status, orWhenMissing(textForm, "inactif"))),
    };
    return declared;
}
} // namespace

Depositeur Depositeur::fromJson(const Json& json) { return declaration().server().read(json); }

} // namespace kesoru
