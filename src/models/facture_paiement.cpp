/*
 * Converts an invoice payment between the local row, the server's JSON and the struct, from a
 * single column declaration. The currency and the invoice link don't come from the payload:
 * fromJson() sets them from what its caller knows about the local invoice.
 */
#include "models/facture_paiement.h"

#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
using R = FacturePaiement;

// The payload's devise is ignored: a payment is in its invoice's currency.
const RecordDeclaration<R>& declaration() {
    // devise is a row column only, with no server(), pushed() or key() call, so the currency takes
    // no part in what is sent or matched. The amount accepts numeric text from the server but is
    // read as a number from the row.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("facture_id", &R::factureId, asIs).links("factures_patient").pushed(1).key(Key::Reference, 1),
        column("montant", &R::montant, numberToReal).server(numberOrNumericTextToReal).pushed(3).key(Key::Money, 2).form(),
        column("devise", &R::devise, withDefault("CDF")),
        column("mode_paiement", &R::modePaiement, withDefault("cash")).server().pushed(3).key(Key::Text, 4).form(FieldKind::Choice),
        column("date_paiement", &R::datePaiement, withDefault("")).server().pushed(3).key(Key::Day, 3),
        column("succursale_id", &R::succursaleId, asIs).server(intOrNumericText).pushed(2).role(Role::Scope),
        column("company_id", &R::companyId, asIs).server(intOrNumericText).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("created_at", &R::createdAt, nowWhenAbsent).server(notReadNow),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<FacturePaiement>& FacturePaiement::declared() { return declaration(); }

FacturePaiement FacturePaiement::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<FacturePaiement>& FacturePaiement::rowTable() { return declaration().row(); }

Json FacturePaiement::toMap() const { return declaration().row().write(*this); }

// The invoice must already be known locally, since its id is stored here without any check.
FacturePaiement FacturePaiement::fromJson(const Json& json, const std::optional<QString>& devise,
                                          int64_t factureId) {
    FacturePaiement p = declaration().server().read(json);
    // Falls back only when the optional is empty: no value gives "CDF", "USD" stays "USD", and a
    // present but empty string is kept as it is.
    p.devise = devise.value_or(QStringLiteral("CDF"));
    p.factureId = factureId;
    return p;
}

} // namespace kesoru
