/*
 * Maps a branch to and from its local row and its server JSON. The two readers and toMap share one
 * column list, but toJson is written by hand with fewer keys. There is no sync state or separate
 * server id among the columns, since the id is the server's own.
 */
#include "models/succursale.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {

using R = Succursale;

// The branches are the server's: a row holds the server's own id. The row and the server object
// differ only in how the dates are read: a stored row always carries both.
const RecordDeclaration<R>& declaration() {
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).server(),
        column("secteur_id", &R::secteurId, asIs).server(),
        column("nom", &R::nom, asIs).server(),
        column("code", &R::code, asIs).server(),
        column("adresse", &R::adresse, asIs).server(),
        column("telephone", &R::telephone, asIs).server(),
        column("email", &R::email, asIs).server(),
        column("responsable", &R::responsable, asIs).server(),
        column("horaires", &R::horaires, asIs).server(),
        column("logo", &R::logo, asIs).server(),
        column("status", &R::status, withDefault("actif")).server(),
        column("company_id", &R::companyId, asIs).server().role(Role::Scope),
        column("created_by", &R::createdBy, asIs).server(),
        column("created_at", &R::createdAt, isoDateTime).server(nowWhenAbsent),
        column("updated_at", &R::updatedAt, isoDateTime).server(nowWhenAbsent),
        column("type_succursale", &R::typeSuccursale, withDefault("vente")).server(),
    };
    return declared;
}
} // namespace

Succursale Succursale::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<Succursale>& Succursale::rowTable() { return declaration().row(); }

Json Succursale::toMap() const { return declaration().row().write(*this); }

Succursale Succursale::fromJson(const Json& map) { return declaration().server().read(map); }

// Each key is set even when its optional field is empty. The opening hours, logo, creator and both
// dates are left out, so feeding this result to fromJson gives a branch dated at the moment of
// reading and without hours or logo. A new column in the declaration does not appear here until it
// is added by hand.
Json Succursale::toJson() const {
    Json j = Json::object();
    j["id"] = valueOf(id);
    j["secteur_id"] = valueOf(secteurId);
    j["nom"] = valueOf(nom);
    j["code"] = valueOf(code);
    j["adresse"] = valueOf(adresse);
    j["telephone"] = valueOf(telephone);
    j["email"] = valueOf(email);
    j["responsable"] = valueOf(responsable);
    j["status"] = valueOf(status);
    j["type_succursale"] = valueOf(typeSuccursale);
    j["company_id"] = valueOf(companyId);
    return j;
}

} // namespace kesoru
