/*
 * Reads and writes school classes through one column list with a row side and a server side. Rows
 * pass through fromMap and toMap unaided, but a payload carries only the server's ids, so fromJson
 * completes the record with local ids its caller has already looked up.
 */
#include "models/school_class.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using C = SchoolClass;

// school_year_id, section_id, option_id and succursale_id have no server source here, which is why
// fromJson takes them as arguments. A record from the server is marked 1 in is_synced, while a row
// without that value counts as 0.
const RecordDeclaration<C>& declaration() {
    static const RecordDeclaration<C> declared{
        column("id", &C::id, asIs).role(Role::LocalId),
        column("sync_id", &C::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("nom", &C::nom, withDefault("")).server().key(Key::Text).form(),
        column("school_year_id", &C::schoolYearId, asIs).links("school_years").key(Key::Reference).form(FieldKind::Choice),
        column("section_id", &C::sectionId, asIs).form(FieldKind::Choice),
        column("option_id", &C::optionId, asIs).form(FieldKind::Choice),
        column("capacite", &C::capacite, asIs).server(intOrNumericTextElseNone).form(),
        column("succursale_id", &C::succursaleId, asIs).role(Role::Scope),
        column("company_id", &C::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &C::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &C::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &C::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<SchoolClass>& SchoolClass::declared() { return declaration(); }

SchoolClass SchoolClass::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<SchoolClass>& SchoolClass::rowTable() { return declaration().row(); }

SchoolClass SchoolClass::fromJson(const Json& json, std::optional<int64_t> schoolYearId,
                                  std::optional<int64_t> sectionId, std::optional<int64_t> optionId,
                                  int64_t succursaleId) {
    // The read builds the whole record, so the local ids have to be assigned after it.
    SchoolClass c = declaration().server().read(json);
    // A none from the caller is stored as none. The three optional ids share one type, so swapped
    // arguments would still compile.
    c.schoolYearId = schoolYearId;
    c.sectionId = sectionId;
    c.optionId = optionId;
    c.succursaleId = succursaleId;
    return c;
}

Json SchoolClass::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
