#pragma once

#include "core/json.h"
#include "models/client.h"
#include "models/delivery.h"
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

// One delivery as the screen lists it and hands it to every action.
Json deliveryToDisplayMap(const Delivery& delivery, const std::vector<DeliveryItem>& items,
                          const std::optional<Client>& client);

// "05/03/2025 14:07"; "-" for no text or a text that is not a date.
QString formatDateTime(const Json& text);

inline const QStringList kPaymentFilterKeys = {QStringLiteral("tous"), QStringLiteral("payees"),
                                               QStringLiteral("non_payees")};
bool isPaid(const Json& delivery);
bool matchesPaymentFilter(const Json& delivery, const QString& key);

struct Figures {
    int total = 0;
    double montant = 0; // francs
    int enAttente = 0;
    int confirmees = 0;
    int payees = 0;
    int nonPayees = 0;
};
Figures figures(const std::vector<Json>& deliveries);
// The payment row's label: "Toutes les livraisons", "Payées (2)", "Non payées (3)".
QString paymentFilterLabel(const QString& key, const Figures& f);
// A payment menu entry: "Toutes", "Payées (2)", "Non payées (3)".
QString paymentMenuText(const QString& key, const Figures& f);
// The removable tag of a payment filter; none for "tous".
std::optional<QString> paymentTag(const QString& key);

struct LocalRead {
    std::optional<QString> error;
    std::vector<Json> deliveries; // newest first
    std::vector<Json> products;
};
// The company's deliveries of the period (those waiting for deletion left out) with their lines
// and clients, and the sellable products with dollars at `taux`. Never throws.
LocalRead loadFromLocal(std::optional<int64_t> companyId, const Period& period, double taux);
// One delivery's display map read again; none when it is not the company's.
std::optional<Json> readDisplayMap(int64_t id, int64_t companyId);

// What a delivery's card shows.
struct CardView {
    QString number;
    bool pendingTag = false; // "En attente de sync"
    QString statusBadge;     // "En attente" or "Confirmé"
    std::optional<QString> paymentBadge;
    QString date;
    QString client;  // "Client : …"
    QString livreur; // "Livreur : …"
    QString items;   // "Pain (x2.0), Lait (x1.0)" or "-"
    QString total;   // "Total : 28000 FC (10.00 USD)"
    std::optional<QString> reste;
    bool pending = false;    // "Modifier", "Supprimer", "Confirmer"
    bool showSettle = false; // "Régler la dette"
};
CardView cardView(const Json& delivery, double taux);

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
LivraisonEdit editOf(const Json& delivery);

// One delivery as its list holds it, typed once at the load; its form reads `edit`, its
// actions and documents `record`.
struct LivraisonRow {
    int64_t id = 0;
    CardView card;
    bool paid = false;
    double montant = 0; // francs
    double montantDu = 0; // francs still owed
    LivraisonEdit edit;
    Json record;
};
LivraisonRow rowOf(const Json& delivery, double taux);
Figures figures(const std::vector<LivraisonRow>& rows);
// The deliveries of the period as rows, newest first; throws what the local read reports.
std::vector<LivraisonRow> loadRows(std::optional<int64_t> companyId, const Period& period, double taux);

} // namespace kesoru::livraisons
