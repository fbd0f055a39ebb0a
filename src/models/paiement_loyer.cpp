/*
 * Converts rent payments between the local row, the server's record and the struct, and makes the
 * keys that tell new payments apart. One shared column list drives the conversions; fromJson then
 * adds the tenant's name, joined from two server fields that are not in the list. None of the
 * conversions calls generateClientUuid, so code that creates a payment has to set clientUuid
 * itself.
 */
#include "models/paiement_loyer.h"

#include "core/record_declaration.h"
#include "core/random.h"

namespace kesoru {
using namespace fields;

namespace {
using R = PaiementLoyer;

const RecordDeclaration<R>& declaration() {
    // Contract, month and amount make up the key, so payments dated 3 March and 20 March of one
    // year agree on the month part. room_number and numero_contrat are read-only server fields and
    // do not go into the row.
    static const RecordDeclaration<R> declared{
        column("id", &R::id, asIs).role(Role::LocalId),
        column("sync_id", &R::syncId, asIs).server("id", textForm).role(Role::ServerId),
        column("client_uuid", &R::clientUuid, withDefault("")).server(),
        column("contrat_id", &R::contratId, asIs).server(toInt).links("contrats_location").pushed().key(Key::Reference),
        column("mois", &R::mois, isoDateTime).server(nowWhenAbsent).pushed().key(Key::Month),
        column("montant", &R::montant, numberToReal).server(toDouble).pushed().key(Key::Money),
        column("devise", &R::devise, withDefault("USD")).server().pushed(),
        column("montant_fc", &R::montantFc, numberToReal).server(toDouble),
        column("taux_change", &R::tauxChange, numberToReal).server(toDouble),
        column("mode_paiement", &R::modePaiement, withDefault("cash")).server().pushed(),
        column("reference", &R::reference, asIs).server().pushed(),
        column("notes", &R::notes, asIs).server().pushed(),
        column("created_by", &R::createdBy, asIs).server(toInt),
        column("company_id", &R::companyId, asIs).server(toInt).role(Role::Scope),
        column("is_synced", &R::isSynced, withDefault<int64_t>(0)).server(notRead(int64_t(1))).role(Role::SyncState),
        column("pending_action", &R::pendingAction, asIs).role(Role::SyncState),
        column("date_paiement", &R::datePaiement, nowWhenAbsent).server(),
        serverField(readOnly("room_number", &R::roomNumber, asIs)),
        serverField(readOnly("numero_contrat", &R::numeroContrat, asIs)),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<PaiementLoyer>& PaiementLoyer::declared() { return declaration(); }

PaiementLoyer PaiementLoyer::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<PaiementLoyer>& PaiementLoyer::rowTable() { return declaration().row(); }

Json PaiementLoyer::toMap() const { return declaration().row().write(*this); }

PaiementLoyer PaiementLoyer::fromJson(const Json& json) {
    PaiementLoyer p = declaration().server().read(json);
    const Json* prenom = lookup(json, "prenom");
    const Json* nom = lookup(json, "nom");
    // Both parts must be present, otherwise nomLocataire stays unset: "Ana" and "Moke" give "Ana
    // Moke", while "Ana" alone gives nothing. The name has no column, so a payment saved with
    // toMap and read back with fromMap no longer carries it.
    if (prenom && nom) p.nomLocataire = textFormOf(*prenom) + u' ' + textFormOf(*nom);
    return p;
}

QString PaiementLoyer::generateClientUuid() {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    // The number is not padded: 1000000 microseconds gives "f4240", so the part before the dash
    // has no fixed length.
    QString key = QString::number(qlonglong(Clock::nowMicroseconds()), 16);
    key += u'-';
    // The process-wide generator is seeded once, so keys made within one microsecond still differ.
    for (int i = 0; i < 8; ++i) key += QChar(kHex[Random::nextBelow(16)]);
    return key;
}

} // namespace kesoru
