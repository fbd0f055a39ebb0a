#include "models/succursale.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {

// The row and the server object differ only in how the dates are read: a stored row always carries both.
template <class DateWord>
FieldTable<Succursale> fieldsReadingDatesBy(DateWord dates) {
    return {
        col("id", &Succursale::id, asIs),
        col("secteur_id", &Succursale::secteurId, asIs),
        col("nom", &Succursale::nom, asIs),
        col("code", &Succursale::code, asIs),
        col("adresse", &Succursale::adresse, asIs),
        col("telephone", &Succursale::telephone, asIs),
        col("email", &Succursale::email, asIs),
        col("responsable", &Succursale::responsable, asIs),
        col("horaires", &Succursale::horaires, asIs),
        col("logo", &Succursale::logo, asIs),
        col("status", &Succursale::status, withDefault("actif")),
        col("company_id", &Succursale::companyId, asIs),
        col("created_by", &Succursale::createdBy, asIs),
        col("created_at", &Succursale::createdAt, dates),
        col("updated_at", &Succursale::updatedAt, dates),
        col("type_succursale", &Succursale::typeSuccursale, withDefault("vente")),
    };
}

const FieldTable<Succursale>& rowFields() {
    static const FieldTable<Succursale> table = fieldsReadingDatesBy(isoDateTime);
    return table;
}

const FieldTable<Succursale>& serverFields() {
    static const FieldTable<Succursale> table = fieldsReadingDatesBy(nowWhenAbsent);
    return table;
}

} // namespace

Succursale Succursale::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<Succursale>& Succursale::rowTable() { return rowFields(); }

Json Succursale::toMap() const { return rowFields().write(*this); }

Succursale Succursale::fromJson(const Json& map) { return serverFields().read(map); }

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
