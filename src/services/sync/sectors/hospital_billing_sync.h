#pragma once

#include "core/json.h"
#include "services/sync/family.h"

#include <QCoro/QCoroTask>

namespace kesoru::sync {

struct Reconciler;

// Patient invoices with their lines, and their payments, on "hopital_facturation.php": an invoice
// is sent once with its lines ("create_facture"), a payment once ("add_paiement"); the amounts,
// status and number shown afterwards are the server's, brought back by the fetch.
class HospitalBillingSync {
public:
    static QCoro::Task<void> _syncFacturesPatientToServer();
    static QCoro::Task<void> _syncFacturePaiementsToServer();
    static QCoro::Task<void> _fetchFacturesPatientFromServer(FetchArgs args);
    static QCoro::Task<void> _fetchFacturePaiementsFromServer(FetchArgs args);

    // The reply's invoices, then their new lines, in one transaction.
    static void mergeFactures(const Json& factures, const Json& lignes, const FetchArgs& args);
    // The reply's new payments, each in its invoice's currency.
    static void mergePaiements(const Json& paiements, const FetchArgs& args);

    static const Reconciler& factureReconciler();
    static const Reconciler& paiementReconciler();
    // An invoice line, named by the fetch when the create's reply did not name it.
    static const Reconciler& ligneReconciler();
};

void registerHospitalBillingFamilies(); // invoices (with their lines), invoice payments

} // namespace kesoru::sync
