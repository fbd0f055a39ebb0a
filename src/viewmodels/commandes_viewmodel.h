#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "core/status_tone.h"
#include "models/client.h"
#include "models/commande.h"
#include "models/product.h"
#include "documents/commande_invoice.h"
#include "utils/company_header.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru::commandes {

// Dollars are valued in francs at this fixed rate everywhere on the orders screen and its form.
inline constexpr double kTauxUsd = 2800;
// An amount of an order in `devise` ("USD" or "CDF"), in francs.
double enFrancs(double value, const QString& devise);

// One order as its documents print it: the row's columns, the linked client's names, `reste`
// (never below 0) and the `items`.
Json commandeToDisplayMap(const Commande& commande, const std::vector<CommandeDetail>& lines,
                          const std::optional<Client>& client);
// A sellable product with its price in francs (dollars at `taux`) and in its own currency.
Json productToDisplayMap(const Product& product, double taux = kTauxUsd);
// Products and services in stock.
bool isSellable(const Product& product);

inline const QStringList kFilterKeys = {QStringLiteral("tous"),     QStringLiteral("en_attente"),
                                        QStringLiteral("en_cours"), QStringLiteral("non_livre"),
                                        QStringLiteral("annulees"), QStringLiteral("dette")};
bool isCancelled(const Commande& order);
// What remains due, never below 0, in the order's currency.
double resteOf(const Commande& order);
// `statut_livraison`, "en_attente" when empty.
QString livraisonOf(const Commande& order);
// `devise`, "CDF" when empty.
QString deviseOf(const Commande& order);
bool matchesFilter(const Commande& order, const QString& key);
QString filterLabel(const QString& key);
// The screen menu's entry of a filter: "Commandes en attente (3)".
QString filterMenuText(const QString& key, int count);

struct Figures {
    int actives = 0;
    double montant = 0; // francs
    double dette = 0;   // francs
};

QString formatDate(const QDate& date); // "05/03/2025"

// 00:00:00 of the first day and 23:59:59.000 of the last, both included.
struct Period {
    QDate from;
    QDate to;
    DateTime start() const;
    DateTime end() const;
    bool contains(const DateTime& at) const { return at >= start() && at <= end(); }
    // The last 30 days up to today.
    static Period lastThirtyDays();
};

struct StatusEntry {
    QString key;
    QString label;
};
// The working statuses other than the current one, then "Marquer livrée".
std::vector<StatusEntry> statusMenu(const Commande& order);

// One order as its list holds it: the record, its lines and its linked client, and what its
// card, filters and figures show, worked out once at the load.
struct CommandeRow {
    int64_t id = 0;
    Commande commande;
    std::vector<CommandeDetail> lines;
    std::optional<Client> client; // the linked client, when it is found
    double reste = 0;             // never below 0, in the order's currency

    QString badge;                // "En attente", "En cours", "Non livrée", "Livrée", "Annulée"
    QString date;
    QString clientText;           // "Client : …"
    QString linesText;            // "Pain (x2), Lait (x1)" or "-"
    QString total;                // "Total : …"
    std::optional<QString> resteText; // "Reste dû : …"
    bool canChange = false;       // "Modifier", the status menu and "Annuler la commande"
    bool showSettle = false;
    bool settleEnabled = false;
    QString settleHint;
    bool pendingSync = false;     // "En attente de sync"
    bool cancelled = false;
    QStringList filters;          // the filter keys that keep it, "tous" aside
    double montantFc = 0;
    double detteFc = 0;           // 0 without a debt
    std::vector<StatusEntry> statuses;
};
CommandeRow rowOf(Commande commande, std::vector<CommandeDetail> lines, std::optional<Client> client);
Figures figures(const std::vector<CommandeRow>& rows);
// The orders of each filter key, "tous" included.
QMap<QString, int> counts(const std::vector<CommandeRow>& rows);

struct LocalRead {
    std::optional<QString> error;    // set: the lists stay as they were
    std::vector<CommandeRow> orders; // newest first
    std::vector<Json> products;
};
// The company's orders of the period with their lines and clients (each read once for all the
// orders), and the sellable products. Never throws.
LocalRead loadFromLocal(std::optional<int64_t> companyId, const Period& period);
// One order read again from the database; none when it is not the company's.
std::optional<CommandeRow> readRow(int64_t id, int64_t companyId);
// The sellable products of the company, by name, dollars valued at `taux`.
std::vector<Json> sellableProducts(int64_t companyId, double taux = kTauxUsd);
// The orders of the period as rows, newest first; throws what the local read reports.
std::vector<CommandeRow> loadRows(std::optional<int64_t> companyId, const Period& period);

// The order's invoice, with who took it.
CommandeInvoice invoiceOf(const CommandeRow& order, CompanyHeader header);

// An order as its form edits it: who, how it is settled, and its lines at their stored prices.
struct CommandeEdit {
    struct Ligne {
        int64_t produitId = 0;
        QString nom;
        double prixUnitaire = 0; // in `devise`
        double quantite = 0;
    };
    int64_t id = 0;
    std::optional<int64_t> clientId; // none: a typed client, `clientName` alone
    QString clientName;
    QString clientPhone;
    QString typeReglement = QStringLiteral("comptant");
    QString paymentMethod = QStringLiteral("cash");
    QString notes;
    QString devise;
    double montantPaye = 0; // in `devise`
    std::vector<Ligne> lignes;
};
CommandeEdit editOf(const CommandeRow& order);

// ---- actions ------------------------------------------------------------------------------

struct Notice {
    QString text;
    StatusTone tone = StatusTone::Success;
};

struct ActionResult {
    std::optional<Notice> notice;
    bool changed = false;   // the list must be read again
    bool startSync = false; // a targeted synchronisation may follow (when online)
};

inline const QString kSyncRequired = QStringLiteral("Synchronisation requise");

// An offline settlement is the row's one pending action: any other change would replace it and
// the payment would never reach the server. When one waits, the orders are pushed first (when
// online) and the row read again; true when a settlement is still waiting.
QCoro::Task<bool> settlementStillPending(int64_t id, int64_t companyId);

QCoro::Task<ActionResult> changeStatut(Commande order, QString statutLivraison);
// After the user confirmed.
QCoro::Task<ActionResult> cancelCommande(Commande order);
// Whether the order may be opened for editing now (a waiting settlement refuses it).
QCoro::Task<std::optional<Notice>> checkEditable(Commande order);
// Marks the order delivered through `op`, busy from the call: it needs the server's id (else a
// warning, nothing asked), then the probe ("Synchronisation requise" offline when a change of it
// waits), a change still waiting pushed first (refused, "Synchronisation requise"), `confirmer`
// (the user's yes) and the request; then the orders are fetched again. A lost reply is settled
// by the order read back from the server: shown delivered means it was.
QCoro::Task<ActionResult> marquerLivree(ServerOperation& op, Commande order, std::function<QCoro::Task<bool>()> confirmer);

// ---- settlement ---------------------------------------------------------------------------

struct Settlement {
    explicit Settlement(const Commande& order);

    double reste = 0;
    bool usd = false;
    QString suffix() const; // "$" or "FC"
    QString format(double value) const; // 2 decimals in dollars, none in francs
    QString initialText() const { return format(reste); }
    QString fieldLabel() const; // "Montant réglé maintenant ($)"
    static double amountOf(const QString& text); // "," read as "."; 0 when not a number
    QString afterLine(const QString& text) const;
    // The refusal of an amount, none when it may be recorded.
    std::optional<QString> refusal(const QString& text) const;
};

// Writes the payment into the order and leaves it as the pending "settle_debt". Throws on a
// database failure or a missing order ("Commande introuvable localement").
void recordSettlement(int64_t id, int64_t companyId, double amount, const QString& method);

} // namespace kesoru::commandes
