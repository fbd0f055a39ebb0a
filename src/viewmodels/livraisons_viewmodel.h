#pragma once

#include "core/json.h"
#include "models/client.h"
#include "models/delivery.h"
#include "utils/company_header.h"
#include "documents/delivery_documents.h"
#include "viewmodels/commandes_viewmodel.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru::livraisons {

using commandes::asId;
using commandes::asNum;
using commandes::asText;
using commandes::Period;
using commandes::valueAt;

// Francs per dollar when the company gives no usable rate.
inline constexpr double kTauxDefaut = 2800;

// The company's `usd_rate`; 2800 when absent, not a number, 0 or below (it divides).
double tauxOf(const Json& company);

// One delivery as its documents print it: the row's columns, the linked client's names and the
// `items`.
Json deliveryToDisplayMap(const Delivery& delivery, const std::vector<DeliveryItem>& items,
                          const std::optional<Client>& client);

inline const QStringList kPaymentFilterKeys = {QStringLiteral("tous"), QStringLiteral("payees"),
                                               QStringLiteral("non_payees")};

struct Figures {
    int total = 0;
    double montant = 0; // francs
    int enAttente = 0;
    int confirmees = 0;
    int payees = 0;
    int nonPayees = 0;
};
// The payment row's label: "Toutes les livraisons", "Payées (2)", "Non payées (3)".
QString paymentFilterLabel(const QString& key, const Figures& f);
// A payment menu entry: "Toutes", "Payées (2)", "Non payées (3)".
QString paymentMenuText(const QString& key, const Figures& f);
// The removable tag of a payment filter; none for "tous".
std::optional<QString> paymentTag(const QString& key);

// One delivery as its list holds it: the record, its lines and its linked client, and what its
// card and figures show, worked out once at the load.
struct LivraisonRow {
    int64_t id = 0;
    Delivery delivery;
    std::vector<DeliveryItem> items;
    std::optional<Client> client; // the linked client, when it is found

    bool pendingTag = false; // "En attente de sync"
    bool pending = false;    // not confirmed: "Modifier", "Supprimer", "Confirmer"
    QString statusBadge;     // "En attente" or "Confirmé"
    std::optional<QString> paymentBadge;
    QString date;
    QString clientText; // "Client : …"
    QString livreur;    // "Livreur : …"
    QString itemsText;  // "Pain (x2.0), Lait (x1.0)" or "-"
    QString total;      // "Total : 28000 FC (10.00 USD)"
    std::optional<QString> reste;
    bool showSettle = false; // "Régler la dette"
    bool paid = false;
    double montant = 0;   // francs
    double montantDu = 0; // francs still owed
};
LivraisonRow rowOf(Delivery delivery, std::vector<DeliveryItem> items, std::optional<Client> client, double taux);
bool matchesPaymentFilter(const LivraisonRow& delivery, const QString& key);
Figures figures(const std::vector<LivraisonRow>& rows);

struct LocalRead {
    std::optional<QString> error;
    std::vector<LivraisonRow> deliveries; // newest first
    std::vector<Json> products;
};
// The company's deliveries of the period (those waiting for deletion left out) with their lines
// and clients, and the sellable products with dollars at `taux`. Never throws.
LocalRead loadFromLocal(std::optional<int64_t> companyId, const Period& period, double taux);
// One delivery read again; none when it is not the company's.
std::optional<LivraisonRow> readRow(int64_t id, int64_t companyId, double taux);
// The deliveries of the period as rows, newest first; throws what the local read reports.
std::vector<LivraisonRow> loadRows(std::optional<int64_t> companyId, const Period& period, double taux);

// The delivery's slip or invoice.
DeliveryDocument documentOf(const LivraisonRow& delivery, CompanyHeader header);
// The receipt of a payment on the delivery's debt; the payment's figures are the caller's.
DebtReceipt receiptOf(const LivraisonRow& delivery, CompanyHeader header);

// A delivery as its form edits it: who, the delivery person, and its stored lines.
struct LivraisonEdit {
    struct Ligne {
        int64_t produitId = 0;
        QString nom;
        double prixFc = 0;
        double prixOriginal = 0;
        QString devise = QStringLiteral("CDF");
        bool service = false; // moves no stock, never capped
        double quantite = 1;
    };
    int64_t id = 0;
    std::optional<int64_t> clientId; // none: a typed client, `clientName` alone
    QString clientName;
    QString clientPhone;
    QString livreur;
    std::vector<Ligne> lignes;
};
LivraisonEdit editOf(const LivraisonRow& delivery);

} // namespace kesoru::livraisons
