/*
 * Carries school fees between the local row, the server's payload and the C++ record, all driven
 * by one column list. The payload cannot supply the local school year, so fromJson reads what it
 * can and then puts in the year its caller found.
 */
#include "models/school_fee.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using F = SchoolFee;

// montant is read more loosely from the server than from a row: the payload may hold a number or
// numeric text such as "150.5", the row side expects a number. type and devise fall back to the
// same values as the struct's initialisers, so both need changing together.
const RecordDeclaration<F>& declaration() {
    static const RecordDeclaration<F> declared{
        column("id", &F::id, asIs).role(Role::LocalId),
        column("sync_id", &F::syncId, asIs).server("id", textForm).role(Role::ServerId),
        // A fee is known by its name within its year.
        column("nom", &F::nom, withDefault("")).server().key(Key::Text).form(),
        column("type", &F::type, withDefault("autre")).server().form(FieldKind::Choice),
        column("devise", &F::devise, withDefault("CDF")).server().form(FieldKind::Choice),
        column("montant", &F::montant, numberToReal).server(numberOrNumericTextToReal).form(),
        column("school_year_id", &F::schoolYearId, asIs).links("school_years").key(Key::Reference),
        column("company_id", &F::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &F::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &F::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &F::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<SchoolFee>& SchoolFee::declared() { return declaration(); }

SchoolFee SchoolFee::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<SchoolFee>& SchoolFee::rowTable() { return declaration().row(); }

// The year should be looked up before this call. Since school_year_id is part of the key, a fee
// left with none lacks half of what identifies it.
SchoolFee SchoolFee::fromJson(const Json& json, std::optional<int64_t> schoolYearId) {
    SchoolFee f = declaration().server().read(json);
    f.schoolYearId = schoolYearId;
    return f;
}

// pending_action and is_synced are written along with the fee, so saving a record also saves its
// sync state.
Json SchoolFee::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
