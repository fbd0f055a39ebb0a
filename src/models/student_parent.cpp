#include "models/student_parent.h"

#include "core/fields.h"

namespace kesoru {
using namespace fields;

namespace {
using L = StudentParent;

const FieldTable<L>& rowFields() {
    static const FieldTable<L> table{
        col("id", &L::id, asIs),
        col("sync_id", &L::syncId, asIs),
        col("student_id", &L::studentId, asIs),
        col("parent_id", &L::parentId, asIs),
        col("relation", &L::relation, withDefault("tuteur")),
        col("company_id", &L::companyId, asIs),
        col("is_synced", &L::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &L::pendingAction, asIs),
        col("created_at", &L::createdAt, nowWhenAbsent),
    };
    return table;
}

const FieldTable<L>& serverFields() {
    static const FieldTable<L> table{
        readOnly("id", &L::syncId, textForm),
        readOnly("relation", &L::relation, withDefault("tuteur")),
        readOnly("company_id", &L::companyId, intOrNumericText),
        readOnly("is_synced", &L::isSynced, notRead<int64_t>(1)),
        readOnly("created_at", &L::createdAt, notReadNow),
    };
    return table;
}
} // namespace

StudentParent StudentParent::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<StudentParent>& StudentParent::rowTable() { return rowFields(); }

StudentParent StudentParent::fromJson(const Json& json, int64_t parentId, int64_t studentId) {
    StudentParent l = serverFields().read(json);
    l.parentId = parentId;
    l.studentId = studentId;
    return l;
}

Json StudentParent::toMap() const { return rowFields().write(*this); }

} // namespace kesoru
