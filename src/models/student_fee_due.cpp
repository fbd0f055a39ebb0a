/*
 * Reads and writes the local row of a fee assigned to a pupil. No column has a server reader and
 * there is no fromJson, so a StudentFeeDue is read here from a row alone, through fromMap, and
 * goes back through toMap.
 */
#include "models/student_fee_due.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using D = StudentFeeDue;

const RecordDeclaration<D>& declaration() {
    // The three amounts are separate columns with no link between them. For 100 due and 40 paid,
    // raising montantPaye to 50 means also setting reste to 50 before toMap, or the row keeps 60.
    // The key ranks put the fee first and the pupil second, whatever the order of the columns
    // here.
    static const RecordDeclaration<D> declared{
        column("id", &D::id, asIs).role(Role::LocalId),
        column("sync_id", &D::syncId, asIs).role(Role::ServerId),
        // An assignment is known by its fee and its pupil: one fee is assigned to a pupil once.
        column("student_id", &D::studentId, asIs).links("students").key(Key::Reference, 2),
        column("school_fee_id", &D::schoolFeeId, asIs).links("school_fees").key(Key::Reference, 1),
        column("reste", &D::reste, numberToReal),
        column("devise", &D::devise, withDefault("CDF")),
        column("montant_du", &D::montantDu, numberToReal),
        column("montant_paye", &D::montantPaye, numberToReal),
        column("classe_id", &D::classeId, asIs),
        column("company_id", &D::companyId, asIs).role(Role::Scope),
        column("is_synced", &D::isSynced, withDefault<int64_t>(0)).role(Role::SyncState),
        column("pending_action", &D::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &D::createdAt, nowWhenAbsent),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<StudentFeeDue>& StudentFeeDue::declared() { return declaration(); }

StudentFeeDue StudentFeeDue::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<StudentFeeDue>& StudentFeeDue::rowTable() { return declaration().row(); }

Json StudentFeeDue::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
