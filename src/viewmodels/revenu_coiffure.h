#pragma once

#include "models/coiffeur.h"
#include "models/salon_paiement_coiffeur.h"
#include "services/salon_service.h"
#include "viewmodels/server_operation.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kesoru {
class SalonStore;
}

namespace kesoru::revenu {

// Below this a due counts as settled.
inline constexpr double kSeuil = 0.009;

// What the salon owes one stylist, per currency (may be 0 or negative).
struct SoldeCoiffeur {
    Coiffeur coiffeur;
    double dueCdf = 0;
    double dueUsd = 0;
    bool aPayer() const { return dueCdf > kSeuil || dueUsd > kSeuil; }
};

// A stylist's server id as the mirrors hold it; none while not pushed or not a whole number.
std::optional<int64_t> idServeur(const Coiffeur& coiffeur);

// The branch's stylists (inactive ones included) with their dues: the shares of every service
// performed minus every payout, added up per stylist and currency by the database.
std::vector<SoldeCoiffeur> recalculerSoldes(int64_t succursaleId, int64_t companyId, const SalonStore& store);

// The 200 newest payouts made to the branch's stylists (those pending deletion too).
std::vector<SalonPaiementCoiffeur> paiementsAffiches(int64_t succursaleId, int64_t companyId, const SalonStore& store);

// The payout sheet of one stylist in one currency.
struct Paiement {
    double du = 0;
    QString devise; // "CDF" or "USD"
    // What the amount field starts with: the due with the currency's decimals.
    QString montantInitial() const;
    // The typed amount clamped to [0, due]; 0 when it does not read.
    double montant(const QString& texte) const;
    QString reste(const QString& texte) const; // due − amount, with its label
    QString libelle() const;                   // "USD" or "FC"
    QString texte(double value) const;         // the value with the currency's decimals and label
};
// None when nothing is due in that currency ("Aucun montant dû dans cette devise").
std::optional<Paiement> ouvrirPaiement(const SoldeCoiffeur& solde, const QString& devise);

// Pays the stylist through `op` ("Connexion requise pour payer un coiffeur" offline). A lost reply
// is settled by `retrouverPaiement`, with the payouts mirrored at the press.
QCoro::Task<OperationResult> payer(ServerOperation& op, PaiementCoiffeur demande);
// The payouts read back from the server into the mirror, and the one of this press looked for:
// not among `connus`, to the same stylist in the same currency and amount, dated from `depuis`
// (less a clock margin) on.
QCoro::Task<std::optional<ReadBack>> retrouverPaiement(PaiementCoiffeur demande, std::set<QString> connus, DateTime depuis);

} // namespace kesoru::revenu
