#pragma once

#include "core/json.h"
#include "models/product.h"
#include "models/restaurant_table.h"
#include "viewmodels/caisse_restaurant.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

// A waiter's order for one table: the catalogue, the table's open order brought back into the
// cart, and the whole order sent to the server, which holds the restaurant's orders.
namespace kesoru {
class DatabaseService;
}

namespace kesoru::restaurant {

// The server's id of a catalogue product, none while the product has not been synchronised: the
// server names products by it, so a local id would name another product there.
std::optional<int64_t> cleProduit(const Product& p);

// The refusal of one more unit when `quantite` are in the cart; none when it may be added.
// Services are never limited.
std::optional<QString> refusStockAjout(const Product& p, int64_t quantite);
// The refusal of sending `quantite` units; none when the stock covers them.
std::optional<QString> refusStockEnvoi(const Product& p, int64_t quantite);

inline const QString kProduitNonSynchronise =
    QStringLiteral("Ce produit n'est pas encore synchronisé, réessayez plus tard");
inline const QString kNomClientRequis = QStringLiteral("Le nom du client est requis");
inline const QString kTableNonSynchronisee =
    QStringLiteral("Cette table n'est pas encore synchronisée, réessayez plus tard");
inline const QString kCommandeEnvoyee = QStringLiteral("Commande envoyée ✅");

struct LigneCommande {
    int64_t cle = 0; // the product's server id
    QString nom;
    double prix = 0;
    int64_t quantite = 0;
    QString notes;
};

class CommandeRestaurant : public QObject {
    Q_OBJECT
public:
    explicit CommandeRestaurant(RestaurantTable table, QObject* parent = nullptr);
    ~CommandeRestaurant() override;

    // The catalogue and the table's open order from the local database; a failing read reaches
    // the caller with the loading flag cleared.
    void _charger();
    // The same in two steps, so the products (10,000 of them) can be read elsewhere: the company
    // here, then its products read on `db` on any thread, then the open order read here.
    static std::optional<int64_t> _societe();
    static std::vector<Product> _lireProduits(DatabaseService& db, int64_t companyId);
    void _charger(std::optional<int64_t> companyId, std::vector<Product> products);

    const RestaurantTable& table() const { return _table; }
    bool loading() const { return _loading; }
    // From the press until the screen leaves, once the server holds the order.
    bool sending() const { return _envoi->isBusy() || _envoyee; }
    ServerOperation* envoi() const { return _envoi; }
    std::optional<int64_t> companyId() const { return _companyId; }
    const std::vector<Product>& products() const { return _products; }
    const std::vector<LigneCommande>& lignes() const { return _lignes; }
    std::optional<int64_t> orderId() const { return _orderId; }
    // The open order's client, for the name field when it opens.
    const QString& clientCharge() const { return _clientCharge; }

    // The quantity in the cart for the product (0 when it has no line).
    int64_t quantiteDans(const Product& p) const;
    // The catalogue product whose key is `cle`, none when no loaded product has it.
    const Product* produitDe(int64_t cle) const;
    // Its row among `products()`, -1 when none.
    int rangProduit(int64_t cle) const;

    void _addToCart(const Product& p);
    // The add button of a line: one more of the catalogue product matching it, if loaded.
    void ajouterUn(int64_t cle);
    void _decrementCart(int64_t cle);
    void setNotes(int64_t cle, const QString& notes);

    double _totalMixte() const;
    // "Total (peut mélanger les devises) : 3002".
    QString totalTexte() const;

    // The first refusal of the send for this client name; none when it may go.
    std::optional<std::pair<QString, StatusTone>> refusEnvoi(const QString& clientName) const;
    Json corpsEnvoi(const QString& clientName) const;
    // Sends the order, one request at a time; true once the server holds it (its reply, or the
    // read-back that found it) and the restaurant data were synchronised. A read-back keeps the
    // order it found for the table, so the next send replaces that order's lines.
    QCoro::Task<bool> _envoyerCommande(QString clientName);

signals:
    void changed();
    void message(const QString& text, kesoru::StatusTone ton);

private:
    void _show(const QString& text, StatusTone ton) { emit message(text, ton); }
    LigneCommande* _ligne(int64_t cle);
    // The orders read back into the mirror, and the table's open order found: new since the press
    // (not among `connues`) or the one sent to; recorded when its lines are the ones sent.
    static QCoro::Task<std::optional<ReadBack>> _retrouver(QPointer<CommandeRestaurant> self, int64_t tableId,
                                                           int64_t companyId, std::set<int64_t> connues,
                                                           std::optional<int64_t> envoyee,
                                                           std::vector<LigneCommande> lignes);

    RestaurantTable _table;
    bool _loading = true;
    ServerOperation* _envoi;
    bool _envoyee = false; // the server holds the order: nothing more goes from this screen
    std::optional<int64_t> _companyId;
    std::vector<Product> _products;
    std::unordered_map<int64_t, size_t> _productByKey;
    std::vector<LigneCommande> _lignes; // in first-insertion order, one per key
    std::optional<int64_t> _orderId;
    QString _clientCharge;
};

} // namespace kesoru::restaurant
