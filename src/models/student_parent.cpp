/*
 * Maps the link between a pupil and a parent to and from its local row, and reads it from a server
 * record. Both ends of the link are local ids, which the payload cannot give, so fromJson receives
 * them from its caller.
 */
#include "models/student_parent.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using L = StudentParent;

const RecordDeclaration<L>& declaration() {
    // The key is made of the two references, so relation is no part of it: changing "tuteur" to
    // "mere" leaves the key as it was.
    static const RecordDeclaration<L> declared{
        column("id", &L::id, asIs).role(Role::LocalId),
        column("sync_id", &L::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("student_id", &L::studentId, asIs).links("students").key(Key::Reference),
        column("parent_id", &L::parentId, asIs).links("school_parents").key(Key::Reference),
        column("relation", &L::relation, withDefault("tuteur")).server(),
        column("company_id", &L::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &L::isSynced, withDefault<int64_t>(0)).server(notRead<int64_t>(1)).role(Role::SyncState),
        column("pending_action", &L::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &L::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<StudentParent>& StudentParent::declared() { return declaration(); }

StudentParent StudentParent::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<StudentParent>& StudentParent::rowTable() { return declaration().row(); }

// The parent comes before the pupil here, the reverse of the field order in the struct. Both are
// plain integers, so a swapped call compiles and links the wrong records. Without these two
// assignments both ids would stay 0.
StudentParent StudentParent::fromJson(const Json& json, int64_t parentId, int64_t studentId) {
    StudentParent l = declaration().server().read(json);
    l.parentId = parentId;
    l.studentId = studentId;
    return l;
}

Json StudentParent::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
