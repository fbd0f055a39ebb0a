#pragma once

#include "core/date_time.h"
#include "models/delivery.h"
#include "models/depense.h"
#include "models/echange_contrevaleur.h"
#include "models/facture_paiement.h"
#include "models/fiche_consultation.h"
#include "models/location_payment.h"
#include "models/paiement_loyer.h"
#include "models/reservation.h"
#include "models/salon_service_realise.h"
#include "models/vente.h"

#include <optional>
#include <span>
#include <unordered_map>

namespace kesoru {

// What the cash desk received and paid out over a period, per currency.
struct CashSummaryResult {
    double entreesFc = 0;
    double entreesUsd = 0;
    double sortiesFc = 0;
    double sortiesUsd = 0;
    double soldeFc = 0;  // entreesFc − sortiesFc
    double soldeUsd = 0; // entreesUsd − sortiesUsd
};

// What the returns of each sale refunded, by local sale id, in the unit its `montant_paye` is
// stored in. A sale listed here has returns, even when they refunded nothing (an exchange).
using RemboursementsParVente = std::unordered_map<int64_t, double>;

// What the drawer kept of a sale, in the unit of its `montant_paye`: a return marks the whole
// sale cancelled, yet the lines not returned stay paid, so a sale with returns counts its paid
// amount less its refunds. None for a cancelled sale without returns.
std::optional<double> montantGarde(const Vente& vente, const RemboursementsParVente& remboursements);

// The lists a summary reads; each may be left empty. The period bounds are inclusive instants.
struct CashSummaryInput {
    DateTime periodStart;
    DateTime periodEnd;
    double rate = 0; // francs per dollar; dollar sales are divided by it when it is above 0
    std::span<const Vente> ventes = {};
    std::span<const Delivery> deliveries = {};
    std::span<const Depense> depenses = {};
    std::span<const LocationPayment> locationPayments = {};
    std::span<const PaiementLoyer> paiementsLoyer = {};
    std::span<const Reservation> reservations = {};
    std::span<const SalonServiceRealise> salonServices = {};
    std::span<const EchangeContrevaleur> echanges = {};
    std::span<const FacturePaiement> facturePaiements = {};
    std::span<const FicheConsultation> fichesConsultation = {};
    const RemboursementsParVente* remboursements = nullptr; // none: no sale has returns
};

// Pure computation, no database access.
class CashSummaryCalculator {
public:
    static CashSummaryResult compute(const CashSummaryInput& input);

    // What the drawer kept from a sale, in francs as stored. The table sale keeps in montant_paye
    // what the customer handed over, the change inside it; the point of sale keeps what stayed.
    // The change is taken off only where it is inside, and never more than the total is kept.
    static double montantEncaisse(const Vente& vente);
};

} // namespace kesoru
