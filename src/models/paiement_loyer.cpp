#include "models/paiement_loyer.h"

#include "core/fields.h"
#include "core/random.h"

namespace kesoru {
using namespace fields;

namespace {
using R = PaiementLoyer;

const FieldTable<R>& rowFields() {
    static const FieldTable<R> table{
        col("id", &R::id, asIs),
        col("sync_id", &R::syncId, asIs),
        col("client_uuid", &R::clientUuid, withDefault("")),
        col("contrat_id", &R::contratId, asIs),
        col("mois", &R::mois, isoDateTime),
        col("montant", &R::montant, numberToReal),
        col("devise", &R::devise, withDefault("USD")),
        col("montant_fc", &R::montantFc, numberToReal),
        col("taux_change", &R::tauxChange, numberToReal),
        col("mode_paiement", &R::modePaiement, withDefault("cash")),
        col("reference", &R::reference, asIs),
        col("notes", &R::notes, asIs),
        col("created_by", &R::createdBy, asIs),
        col("company_id", &R::companyId, asIs),
        col("is_synced", &R::isSynced, withDefault<int64_t>(0)),
        col("pending_action", &R::pendingAction, asIs),
        col("date_paiement", &R::datePaiement, nowWhenAbsent),
    };
    return table;
}

const FieldTable<R>& serverFields() {
    static const FieldTable<R> table{
        readOnly("id", &R::syncId, textForm),
        readOnly("client_uuid", &R::clientUuid, withDefault("")),
        readOnly("contrat_id", &R::contratId, toInt),
        readOnly("mois", &R::mois, nowWhenAbsent),
        readOnly("montant", &R::montant, toDouble),
        readOnly("devise", &R::devise, withDefault("USD")),
        readOnly("montant_fc", &R::montantFc, toDouble),
        readOnly("taux_change", &R::tauxChange, toDouble),
        readOnly("mode_paiement", &R::modePaiement, withDefault("cash")),
        readOnly("reference", &R::reference, asIs),
        readOnly("notes", &R::notes, asIs),
        readOnly("created_by", &R::createdBy, toInt),
        readOnly("company_id", &R::companyId, toInt),
        readOnly("is_synced", &R::isSynced, notRead(int64_t(1))),
        readOnly("date_paiement", &R::datePaiement, nowWhenAbsent),
        readOnly("room_number", &R::roomNumber, asIs),
        readOnly("numero_contrat", &R::numeroContrat, asIs),
    };
    return table;
}
} // namespace

PaiementLoyer PaiementLoyer::fromMap(const Json& map) { return rowFields().read(map); }

const fields::FieldTable<PaiementLoyer>& PaiementLoyer::rowTable() { return rowFields(); }

Json PaiementLoyer::toMap() const { return rowFields().write(*this); }

PaiementLoyer PaiementLoyer::fromJson(const Json& json) {
    PaiementLoyer p = serverFields().read(json);
    const Json* prenom = lookup(json, "prenom");
    const Json* nom = lookup(json, "nom");
    if (prenom && nom) p.nomLocataire = textFormOf(*prenom) + u' ' + textFormOf(*nom);
    return p;
}

QString PaiementLoyer::generateClientUuid() {
    static constexpr char16_t kHex[] = u"0123456789abcdef";
    QString key = QString::number(qlonglong(Clock::nowMicroseconds()), 16);
    key += u'-';
    // The process-wide generator is seeded once, so keys made within one microsecond still differ.
    for (int i = 0; i < 8; ++i) key += QChar(kHex[Random::nextBelow(16)]);
    return key;
}

} // namespace kesoru
