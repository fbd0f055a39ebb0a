/*
 * Stores and reloads the queued lines of school payments taken offline. One shared column list
 * serves fromMap and toMap, and its push, key and form parts are reached through declared(). There
 * is no fromJson and no sync_id: a line exists locally until its batch is sent.
 */
#include "models/pending_school_payment.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using P = PendingSchoolPayment;

const RecordDeclaration<P>& declaration() {
    // The push numbers put the student first, the branch second and the payment mode third,
    // although the mode is declared before the branch; moving a column here therefore does not
    // change that order, but editing its number does.
    static const RecordDeclaration<P> declared{
        column("id", &P::id, asIs).role(Role::LocalId),
        column("local_batch_id", &P::localBatchId, withDefault("")),
        column("student_id", &P::studentId, asIs).links("students").pushed(1).requiredKey(Key::Reference),
        column("school_fee_id", &P::schoolFeeId, asIs),
        column("fee_nom_cache", &P::feeNomCache, asIs),
        column("montant", &P::montant, numberToReal).key(Key::Money), // the key takes its receipt's total
        column("devise", &P::devise, withDefault("CDF")).form(FieldKind::Choice),
        column("mode_paiement", &P::modePaiement, withDefault("cash")).pushed(3).form(FieldKind::Choice),
        column("succursale_id", &P::succursaleId, asIs).pushed(2).role(Role::Scope),
        column("company_id", &P::companyId, asIs).role(Role::Scope),
        column("created_at", &P::createdAt, nowWhenAbsent),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<PendingSchoolPayment>& PendingSchoolPayment::declared() { return declaration(); }

PendingSchoolPayment PendingSchoolPayment::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<PendingSchoolPayment>& PendingSchoolPayment::rowTable() { return declaration().row(); }

Json PendingSchoolPayment::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
