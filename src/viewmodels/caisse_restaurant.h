#pragma once

#include "core/json.h"
#include "core/status_tone.h"
#include "models/product.h"
#include "models/restaurant_order.h"
#include "models/restaurant_table.h"
#include "models/serveur.h"
#include "models/user.h"
#include "documents/restaurant_documents.h"
#include "viewmodels/form_errors.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kesoru {
class DatabaseService;
}

// The restaurant cash desk: the mirrored tables, waiters and orders with their refresh cycle, the
// waiters' orders sent to the kitchen and paid on the server, and the direct sale at a table,
// recorded locally and pushed afterwards.
namespace kesoru::restaurant {

inline constexpr double kTauxParDefaut = 2800;
// The stored `usd_rate` when above 0, else 2800: a rate of 0 would turn dollar prices into 0 FC.
double tauxUsd(const std::optional<Json>& company);

// A number as typed: "," read as "."; what does not read is 0.
double lireNombre(const QString& text);

// ---- amounts of a direct sale

struct Montants {
    double total = 0;   // T, francs
    double remise = 0;  // R
    double net = 0;     // N = T - R
    double paye = 0;    // P, francs
    double du = 0;      // max(N - P, 0)
    double monnaie = 0; // max(P - N, 0)
    double difference = 0; // P - N
    QString statut;     // "paid", "partial" or "credit", from the amounts alone
};
// A percentage is clamped to 0..100, any other type to 0..T; the amount is in `devise`.
Montants calculerMontants(double totalFc, const QString& remiseType, double remiseValue, double montant,
                          const QString& devise, double taux);

// What either payment form holds when it is validated.
struct SaisiePaiement {
    QString nom;
    QString telephone;
    QString statut = QStringLiteral("paid");
    QString devise = QStringLiteral("CDF");
    QString remiseType = QStringLiteral("percentage");
    QString montant; // as typed
    QString remise = QStringLiteral("0");
    QString modePaiement = QStringLiteral("cash");
};
// The first refusal of the rules both forms share, none when the values pass.
std::optional<QString> validerPaiement(const SaisiePaiement& s, double totalFc, double taux);
// The amount field after choosing "paid": N in the chosen currency (dollars: N ÷ rate, 2 decimals).
QString montantPayeIntegral(double netFc, const QString& devise, double taux);

inline const QString kNomRequis = QStringLiteral("Nom du client requis");
inline const QString kTelephoneRequis = QStringLiteral("Téléphone requis");
inline const QString kMontantInsuffisant = QStringLiteral("Montant insuffisant");
inline const QString kPartielInvalide = QStringLiteral("Montant partiel invalide (entre 0 et le total)");
inline const QString kChoisissezTable = QStringLiteral("Choisissez une table");
inline const QString kPanierVide = QStringLiteral("Le panier est vide");
inline const QString kProduitIntrouvable = QStringLiteral("Produit introuvable, actualisez la caisse");

std::vector<std::pair<QString, QString>> modesPaiement(); // (code, label), "cash" first

// The restaurant's synchronisation for a list that then reads its mirror again: a failure is
// kept quiet (false), the list showing what the mirror holds.
QCoro::Task<bool> synchroniserEnSilence();

// ---- texts of the desk

// An amount in a currency: "25.50 USD" for "USD", else "12500 FC".
QString montantDevise(double amount, const QString& currencyCode);
// A product's price as its row shows it: "2.50 USD" (currency 1) or "1500 FC".
QString prixProduit(const Product& p);
double prixFc(const Product& p, double taux); // selling price × rate for dollar products
QString libelleServeur(const Serveur& s);    // full name, else code, else "—"
QString annoncePrete(const RestaurantOrder& o); // "🔔 Table 4 : commande prête à servir !"
struct Badge {
    QString text;
    QString tone; // "bluegrey", "deeporange", "green", "grey"
};
Badge badgeCuisine(const QString& kitchenStatus);

struct Tuile {
    QString titre;
    QString montant;
    QString ligne;
    bool occupee = false;
    bool selectionnee = false;
};

// ---- orders paid at the desk

// The order's total in the payment currency: the same currency as is, else converted at the rate.
double montantEnDevise(const RestaurantOrder& o, const QString& devise, double taux);
// The amount field for that currency: 2 decimals in dollars, none in francs.
QString texteMontantEnDevise(const RestaurantOrder& o, const QString& devise, double taux);

struct StockServeur {
    QString productId; // the product's server id
    double stock = 0;
};
// The entries of `updated_stocks` that read (an id and a number).
std::vector<StockServeur> lireStocks(const Json& updatedStocks);
// Sets each listed product's stock to the server's value in one transaction, skipping products
// with unpushed local operations (their stock would lose those); the number written.
int appliquerStocks(int64_t companyId, const std::vector<StockServeur>& stocks);

// ---- the server's steps on an order or a table

// What the user is told of a step's end: the refusals red ("Session invalide" without a session),
// `accepted` green (nothing when empty), a lost reply's verdict green or orange; none when ignored.
std::optional<std::pair<QString, StatusTone>> annonceDe(const OperationResult& r, const QString& accepted);

// The restaurant's orders read back from the server into the mirror (the desk's refresh of them),
// settling a step on order `orderId`: recorded when the server lists it and `fait` holds of it as
// the mirror reads it; not recorded when it lists it otherwise, or no longer lists it (a step sent
// again is then refused by the order's state). The record is the order as the server lists it.
QCoro::Task<std::optional<ReadBack>> relireCommande(int64_t companyId, int64_t orderId,
                                                    std::function<bool(const RestaurantOrder&)> fait);
// The same for a table freed: recorded when the server lists it free.
QCoro::Task<std::optional<ReadBack>> relireTableLibre(int64_t companyId, int64_t tableServerId);

inline const QString kFactureApresSynchro =
    QStringLiteral("Commande payée ✅ - facture disponible dans Factures après la synchronisation des ventes");

// ---- the ready-to-serve announcements

std::set<int64_t> commandesPretes(const std::vector<RestaurantOrder>& orders);
// The orders newly ready since `notified` (newest first), which is brought up to date.
std::vector<RestaurantOrder> nouvellesPretes(const std::vector<RestaurantOrder>& orders, std::set<int64_t>& notified);


using Panier = std::vector<std::pair<int64_t, int64_t>>; // product local id, quantity, in insertion order

class CaisseRestaurant : public QObject {
    Q_OBJECT
public:
    explicit CaisseRestaurant(QObject* parent = nullptr);
    ~CaisseRestaurant() override;

    // The 3-second tick and the realtime listener; the screen starts them once shown.
    void demarrer();
    void arreter();
    static void setTickInterval(std::chrono::milliseconds interval);
    static void resetTickInterval();
    struct PushTimings {
        std::chrono::milliseconds attempt{6000};
        std::chrono::milliseconds pause{500};
    };
    static void setPushTimings(PushTimings t);
    static void resetPushTimings();

    // Full load from the local mirrors; a failing read reaches the caller.
    void _charger();
    // The same in two steps, so the products (10,000 of them) can be read elsewhere: the session
    // and the rows it owns backfilled to its branch, here; then the products read on `db`, sorted
    // by name, on any thread; then the rest read here with those products.
    struct Session {
        std::optional<int64_t> companyId;
        std::optional<int64_t> succursaleId;
    };
    static Session _preparer();
    static std::vector<Product> _lireProduits(DatabaseService& db, const Session& s);
    void _charger(const Session& s, std::vector<Product> products);
    // One tick: the restaurant synchronisation, then tables and orders read again.
    QCoro::Task<void> _pollCommandesServeurs();
    // A tick's local work: tables and orders read again, the newly ready orders (newest first).
    std::vector<RestaurantOrder> _relireMiroirs();
    // Manual refresh: synchronisation, then a full load; "📱 Pas de connexion internet" offline.
    QCoro::Task<void> _refresh();

    bool loading() const { return _loading; }
    bool refreshing() const { return _refreshing; }
    std::optional<int64_t> companyId() const { return _companyId; }
    double usdRate() const { return _usdRate; }
    const Json& company() const { return _company; }
    const std::vector<RestaurantTable>& tables() const { return _tables; }
    const std::vector<Serveur>& serveurs() const { return _serveurs; }
    const std::vector<RestaurantOrder>& orders() const { return _orders; }
    const std::vector<Product>& products() const { return _products; }
    const std::set<int64_t>& notifiedReadyOrders() const { return _notifiedReadyOrders; }

    std::optional<RestaurantOrder> _commandeActivePour(const RestaurantTable& t) const;
    Tuile tuile(const RestaurantTable& t) const;
    // Tables whose name (or number without one) contains the trimmed search, any case.
    std::vector<RestaurantTable> tablesFiltrees(const QString& search) const;

    // ---- waiters' orders
    // The server's steps on one order (kitchen, payment), one request at a time; made on first use.
    ServerOperation* operation(int64_t orderKey);
    QCoro::Task<void> _envoyerCuisine(RestaurantOrder order);
    // A step on the order is under way (its kitchen and payment buttons held off).
    bool envoiEnCours(int64_t serverId) const;
    // Sends pay_order. No errors: the dialog closes (the server holds the payment, refused it, or
    // could not be reached); "montant": refused before sending; the form's own key: the payment
    // may go again once the user has read why (a lost reply's verdict, or a press ignored).
    QCoro::Task<FormErrors> payerCommande(RestaurantOrder order, QString devise, QString mode, QString montant);
    QCoro::Task<void> _proposerFactureCommandeServeur(Json vente);

    // ---- direct sale
    const std::optional<RestaurantTable>& selectedTable() const { return _selectedTable; }
    void choisirTable(const RestaurantTable& t);
    const Panier& _cart() const;
    std::optional<Serveur> _selectedServeur() const;
    void setSelectedServeur(std::optional<Serveur> s);
    std::vector<Product> _filteredProducts(const QString& search) const;
    const Product* produit(int64_t id) const;
    int64_t quantiteDans(int64_t productId) const;
    double _cartTotalFc() const;
    void _addToCart(const Product& p);
    void _decrementCart(int64_t productId);
    bool saving() const { return _saving; }
    // The pro forma of the cart in use; a line whose product has gone prints blank at 0.
    ProForma proForma(const DateTime& now) const;
    // Records the sale of the chosen table's cart as the payment form holds it (checked by
    // validerPaiement): the amount typed in its currency, none on credit. The new sale's local id,
    // none when refused or failed.
    QCoro::Task<std::optional<int64_t>> _soumettreVenteDirecte(SaisiePaiement in);
    // Pushes the sale for a few seconds and asks the server to free the table; outlives the desk.
    static QCoro::Task<void> _pushVenteEtLibererTable(int64_t venteId, RestaurantTable table, int64_t companyId);
    // Frees the table on the server, one request per table at a time (the desk's lifetime or not);
    // a lost reply is settled by the tables read back, and one not applied is sent once more.
    static QCoro::Task<OperationResult> _libererTable(int64_t tableServerId, int64_t companyId);
    // Those pushes still running: one that outlives its desk holds its requests until it ends.
    static int pushesEnCours() { return _pushesEnCours; }

signals:
    void changed();
    // A ready order is told as Info: the desk queues those announcements one after another.
    void message(const QString& text, kesoru::StatusTone ton);
    void ouvrirFacture(int64_t venteId);

private:
    Panier& _cartMut();
    std::vector<RestaurantTable> _lireTables() const;
    std::vector<RestaurantOrder> _lireCommandes() const;
    void _show(const QString& text, StatusTone ton) { emit message(text, ton); }

    bool _loading = true;
    bool _refreshing = false;
    bool _saving = false;
    static inline int _pushesEnCours = 0;
    std::optional<int64_t> _companyId;
    std::optional<int64_t> _succursaleId;
    std::optional<User> _currentUser;
    double _usdRate = kTauxParDefaut;
    Json _company = Json::object();
    std::vector<RestaurantTable> _tables;
    std::vector<Serveur> _serveurs;
    std::vector<RestaurantOrder> _orders;
    std::vector<Product> _products;
    std::map<int64_t, size_t> _productIndex;
    std::set<int64_t> _notifiedReadyOrders;
    std::optional<RestaurantTable> _selectedTable;
    std::map<int64_t, Panier> _cartsByTable;
    Panier _defaultCart;
    std::map<int64_t, Serveur> _serveursByTable;
    std::optional<Serveur> _defaultServeur;
    std::map<int64_t, ServerOperation*> _operations; // by order, children of the desk
    QTimer _pollTimer;
    QMetaObject::Connection _realtimeSubscription;
};

} // namespace kesoru::restaurant
