#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/product.h"
#include "models/user.h"
#include "services/inventaire_service.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kesoru {

class AuthService;
class DatabaseService;

// One line of a product's ledger, computed and never stored.
struct InventaireOperation {
    DateTime date;
    QString type; // "Stock initial", "Entrée", "Sortie", "Perte", "Avarie", "Vente"
    double entree = 0;
    double sortie = 0;
    double solde = 0;
    std::optional<QString> reference;

    bool adds() const { return type == QLatin1String("Stock initial") || type == QStringLiteral("Entrée"); }
};

struct InventaireLedger {
    std::vector<InventaireOperation> operations; // oldest first
    double totalEntrees = 0;
    double totalSorties = 0;
    double solde = 0;
};

using Periode = std::pair<QDate, QDate>;

namespace inventaire {
// Products and consumables of every branch, by name in character-code order.
std::vector<Product> chargerProduits(int64_t companyId, DatabaseService& db);

// The ledger from the product's movement rows and its sale lines (any order).
InventaireLedger calculerLedger(const Product& product, const std::vector<Json>& mouvements,
                                const std::vector<Json>& ventes, const DateTime& now);
// With a period: from its first day at midnight to its last day at 23:59:59.
InventaireLedger chargerLedger(const Product& product, int64_t companyId, const std::optional<Periode>& periode,
                               DatabaseService& db);

// 2 decimals when the value has a fractional part, none otherwise.
QString formatQte(double value);
QString formatDateTime(const DateTime& d); // dd/MM/yyyy HH:mm

// The server id as a whole number: "42" and "42.0" give 42; none otherwise.
std::optional<int64_t> syncIdEntier(const std::optional<QString>& syncId);
// Commas read as points, blanks around ignored; none when it does not read.
std::optional<double> lireQuantite(const QString& text);

// Refusals before the sheet opens: no product, a product the server does not know yet.
std::optional<QString> verifierAjustement(const std::optional<Product>& product);
// Through `op`: connection, token, the inventory action with one count; a lost reply is settled by
// the product's stock on the server. Once the server holds it, only the product's stock is written
// here.
QCoro::Task<OperationResult> ajusterStock(ServerOperation& op, Product product, double nouveauStock);
// The counted products as the server lists them now (`record`: those items): recorded when each
// holds the quantity sent, not recorded when each still holds its stock of the press (`avant`, by
// server id). Any other stock means something else moved it meanwhile (a sale): that cannot tell
// whether the count went, so none, as when the list could not be read or lacks one of them.
QCoro::Task<std::optional<ReadBack>> relireStocks(int64_t companyId, std::optional<int64_t> succursaleId,
                                                  std::vector<Comptage> comptages, std::map<int64_t, double> avant);
QString ajustementReussi();  // "Stock ajusté avec succès"
QString ajustementRefuse();  // a refusal without the server's reason
} // namespace inventaire

} // namespace kesoru
