#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/product.h"
#include "models/user.h"
#include "utils/pdf_helpers.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kesoru {

class DatabaseService;

// The entry form as typed; the texts are read by the submission's own rules.
struct EntreeFormulaire {
    std::optional<Product> product;
    QString quantite;
    QString prixAchat;
    QString prixVente;
    std::optional<QDate> expiry;
    QString reference;
    QString notes;
};

struct SortieFormulaire {
    std::optional<Product> product;
    QString quantite;
    QString method = QStringLiteral("fifo");
    QString motif = QStringLiteral("vente");
    QString destination;
    QString notes;
};

// An exit above the stock as stored: nothing was written.
class StockInsuffisant : public std::runtime_error {
public:
    explicit StockInsuffisant(double disponible);
    QString message() const { return _message; }
    double disponible() const { return _disponible; }

private:
    QString _message;
    double _disponible;
};

// A recorded movement: its row as stored (with its id) and the product's stock afterwards.
struct MouvementEnregistre {
    Json row;
    double newStock = 0;
};

// One line of the stock report: whole-number totals of the period, and the stock now.
struct RapportStockLigne {
    QString name;
    int64_t entrees = 0;
    int64_t ventes = 0;
    int64_t pertes = 0;
    int64_t avaries = 0;
    double stock = 0;
};

// A movement of the history as its card shows it, made when the rows are read.
struct MouvementStock {
    int64_t id = 0;
    QString produit;  // the product's name, or "Produit #" and the stored id
    QString type;     // `movement_type` as stored ("in", "out", "loss", "damage", or another text)
    QString quantite; // as stored, written plainly: a real keeps its decimal part (5.0)
    std::optional<QDate> date; // of `created_at`; none when it does not read
    bool synced = false;
};

// What the screen's load reads: the products and consumables, and the history's movements as
// their cards show them.
struct StockLu {
    std::vector<Product> products;
    std::vector<MouvementStock> movements;
};

// Which product a movement row belongs to, by local id first, else by server id: a row is
// never counted for two products.
class MovementOwners {
public:
    explicit MovementOwners(const std::vector<Product>& products);
    std::optional<size_t> ownerOf(const Json& row) const;

private:
    QHash<int64_t, size_t> _byId;
    QHash<QString, size_t> _bySyncId;
};

namespace stock {
// Administrators, and users with the stock entry and exit right.
bool hasAccess(const std::optional<User>& user);
QString refusalText();
// Products and consumables of every branch, by name.
std::vector<Product> chargerProduits(int64_t companyId, DatabaseService& db);
// The latest movements, newest first: the columns their cards show only.
std::vector<Json> chargerMouvements(int64_t companyId, DatabaseService& db);
// Both, with the history's rows made from them: values only, so it runs on the reads' worker.
// A failing read throws.
StockLu lire(int64_t companyId, DatabaseService& db);

// "2,5" reads 2.5; 0 when unreadable.
double quantiteSaisie(const QString& text);
// As typed (a comma makes it unreadable); none when unreadable.
std::optional<double> nombreTel(const QString& text);

// The first refusal of the form, in order; none when it may be recorded.
std::optional<QString> verifierEntree(const EntreeFormulaire& form);
std::optional<QString> verifierSortie(const SortieFormulaire& form);

// The movement row, before the database gives it an id. Prices of an exit are the product's.
Json ligneEntree(const EntreeFormulaire& form, const std::optional<User>& user, int64_t companyId, const DateTime& now);
Json ligneSortie(const SortieFormulaire& form, const Product& product, const std::optional<User>& user, int64_t companyId,
                 const DateTime& now);

// Row and stock change in one transaction, on the product as stored. An entry with a selling
// price above 0 also sets that price alone. An exit above the stored stock throws
// StockInsuffisant; any failure rolls everything back.
MouvementEnregistre enregistrerEntree(const EntreeFormulaire& form, const std::optional<User>& user, int64_t companyId,
                                      const DateTime& now, DatabaseService& db);
MouvementEnregistre enregistrerSortie(const SortieFormulaire& form, const std::optional<User>& user, int64_t companyId,
                                      const DateTime& now, DatabaseService& db);

// History presentation.
QString typeLabel(const QString& movementType);
QString productName(const std::vector<Product>& products, const MovementOwners& owners, const Json& row);
MouvementStock mouvement(const Json& row, const std::vector<Product>& products, const MovementOwners& owners);
std::vector<MouvementStock> mouvements(const std::vector<Json>& rows, const std::vector<Product>& products);
int64_t pendingCount(const std::vector<MouvementStock>& movements);
QString pendingText(int64_t count); // "3 mouvements en attente de synchronisation"
// "Perte - Qté: 3.0 - 06/11/2025"; today's date when the row's date does not read.
QString historySubtitle(const MouvementStock& m, const QDate& today);

// Report.
std::vector<RapportStockLigne> calculerRapport(const std::vector<Product>& products, const std::vector<Json>& rows);
QString rapportFileName(const QDate& debut, const QDate& fin);
QString formatDate(const QDate& d); // dd/MM/yyyy
QByteArray renderRapport(const PdfTheme& theme, const Json& company, const std::vector<RapportStockLigne>& lignes,
                         const QDate& debut, const QDate& fin);
// The period's movements (first day 00:00:00 to last day 23:59:59): `product_id`, `movement_type`
// and `quantity` only.
std::vector<Json> mouvementsPeriode(int64_t companyId, const QDate& debut, const QDate& fin, DatabaseService& db);
QCoro::Task<QByteArray> buildRapport(Json company, std::vector<RapportStockLigne> lignes, QDate debut, QDate fin);
} // namespace stock

} // namespace kesoru
