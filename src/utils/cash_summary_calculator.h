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

#include <span>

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
