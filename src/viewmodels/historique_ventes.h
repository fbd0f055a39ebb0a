#pragma once

#include "core/date_time.h"
#include "viewmodels/ventes_backup.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace kesoru {

class DatabaseService;

// One card of the sales history: a sale line with what the card shows of its sale, read
// straight from the database.
struct LigneVente {
    int64_t venteId = 0;
    int64_t detailId = 0;
    int64_t productId = 0;
    QString numeroVente;
    DateTime dateVente;
    QString paymentCurrency;
    double remiseMontant = 0;
    std::optional<QString> venteSyncId;
    std::optional<QString> conflictReason;
    QString productName; // "Produit" when the line has none
    double quantity = 0;
    double unitPrice = 0;
    double tvaAmount = 0;
    double totalPrice = 0;
    QString clientName; // "Anonyme" without a known client

    bool hasConflict() const { return conflictReason && !conflictReason->isEmpty(); }
    bool isUsd() const { return paymentCurrency == QLatin1String("USD"); }
};

// Who looks at the history and what they may do, read once per load.
struct HistoriqueContexte {
    std::optional<int64_t> companyId;
    std::optional<int64_t> succursaleId;
    double rate = 2800; // francs per dollar
    bool isAdmin = false;
    bool mayDeleteLines = false;
    std::optional<int64_t> caissierId;     // the cashier filter in force
    std::optional<QString> caissierName;   // its display name, for the title
};

struct HistoriqueFiltre {
    QString search;
    QString status = QStringLiteral("all"); // "all", "paid", "credit", "partial"
    std::optional<DateTime> debut;          // kept: strictly after
    std::optional<DateTime> fin;            // kept: strictly before fin + 24 h
};

struct HistoriqueStats {
    int64_t ventes = 0;
    double totalFc = 0;
};

// What one load of the history reads: the order of the filtered lines and their statistics.
struct HistoriqueLu {
    std::vector<int64_t> detailIds; // in display order
    HistoriqueStats stats;
};

// The sales history of the current branch: the filtered lines as a list model that reads its
// rows page by page (so a long history shows at once), and the statistics of the filtered sales.
class HistoriqueVentesModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit HistoriqueVentesModel(QObject* parent = nullptr);

    static HistoriqueContexte lireContexte(std::optional<int64_t> caissierArgument);

    // Reads the order of the lines that pass the filter, and the statistics, through `db` (a
    // worker's read-only connection: it touches nothing else). Throws on a database failure.
    static HistoriqueLu lire(DatabaseService& db, const HistoriqueContexte& contexte, const HistoriqueFiltre& filtre);
    // Shows what `lire` read; the lines' pages are read as they are shown.
    void appliquer(const HistoriqueContexte& contexte, HistoriqueLu lu);
    // Both at once, on this thread's connection.
    void charger(const HistoriqueContexte& contexte, const HistoriqueFiltre& filtre);
    void vider();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const LigneVente* ligne(int row) const;

    const HistoriqueStats& stats() const { return _stats; }
    const HistoriqueContexte& contexte() const { return _contexte; }
    double totalUsd() const { return _stats.totalFc / _contexte.rate; }

    static constexpr int kPage = 200;

private:
    void _fetchPage(int page) const;

    HistoriqueContexte _contexte;
    std::vector<int64_t> _detailIds; // in display order
    mutable std::map<int, std::vector<LigneVente>> _pages;
    HistoriqueStats _stats;
};

// Texts of the history.
namespace historique {
QString formatDateShort(const DateTime& d); // dd/MM/yyyy
QString formatDate(const DateTime& d);      // dd/MM/yyyy HH:mm
QString formatMoney(double francs);         // "999 FC", "15k FC", "2.5M FC"
QString paymentMethodText(const QString& code);
QString statusText(const QString& code);
// An amount of a card: divided by the rate with 2 decimals for a sale paid in dollars.
QString montantLigne(const LigneVente& ligne, double francs, double rate);
QString unite(const LigneVente& ligne); // "USD" or "FC"
} // namespace historique

// The card actions that change sales.
namespace vente_actions {
// Deletes one line on the server, then gives its stock back and updates the sale locally. One
// request per line at a time; refused when the sale holds another line of the same product, which
// the server could not tell apart.
QCoro::Task<VenteActionOutcome> supprimerLigne(LigneVente ligne, int64_t companyId);
bool suppressionEnCours(int64_t detailId);
// Puts a sale refused by the server back in the push queue (the caller then starts
// syncEnArrierePlan).
VenteActionOutcome reessayerVenteConflit(int64_t venteId);
// When the server answers, a full synchronisation, not waited for.
void syncEnArrierePlan();
// Cancels a refused sale for good and gives its products' stock back.
VenteActionOutcome annulerVenteConflit(int64_t venteId, int64_t companyId);
} // namespace vente_actions

} // namespace kesoru
