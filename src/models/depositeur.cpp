#include "models/depositeur.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
const FieldTable<Depositeur>& serverFields() {
    static const FieldTable<Depositeur> table{
        readOnly("id", &Depositeur::id, toInt),
        readOnly("nom", &Depositeur::nom, orWhenMissing(textForm, "")),
        readOnly("prenom", &Depositeur::prenom, orWhenMissing(textForm, "")),
        readOnly("email", &Depositeur::email, textForm),
        readOnly("telephone", &Depositeur::telephone, textForm),
        readOnly("code", &Depositeur::code, textForm),
        readOnly("succursale_nom", &Depositeur::succursaleNom, textForm),
        readOnly("status", &Depositeur::status, orWhenMissing(textForm, "inactif")),
    };
    return table;
}
} // namespace

Depositeur Depositeur::fromJson(const Json& json) { return serverFields().read(json); }

} // namespace kesoru
