#pragma once

#include "core/json.h"
#include "models/panier_item.h"
#include "models/product.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kesoru {

enum class VenteMessageColor { rouge, orange, vert };

// The arguments of one confirmation, as the payment dialog gives them.
struct ConfirmationVente {
    QString paymentCurrency = QStringLiteral("CDF"); // "CDF" or "USD"
    QString paymentMethod = QStringLiteral("cash");
    QString paymentStatus = QStringLiteral("paid"); // "paid", "partial", "credit"
    double montantPaye = 0;                          // in paymentCurrency
    QString clientName;
    QString clientPhone;
    // The client picked from the suggestions: the sale is theirs, whatever their name or phone.
    std::optional<int64_t> clientId;
    QString notes;
};

// One opening of the sale screen: the products offered, the cart, its totals, the loyalty of the
// chosen client and the confirmation. Every view of that opening works on the same instance;
// refusals and outcomes come as one pending message with its colour. Made with make_shared: the
// work that waits keeps the object alive, and after dispose() nobody is notified any more.
class VenteViewModel : public QObject, public std::enable_shared_from_this<VenteViewModel> {
    Q_OBJECT
public:
    static std::shared_ptr<VenteViewModel> create();
    ~VenteViewModel() override;

    // --- State
    const std::vector<Product>& produits() const { return _produits; }
    const std::vector<PanierItem>& panier() const { return _panier; }
    bool isLoading() const { return _isLoading; }
    bool isSaving() const { return _isSaving; }
    // The company's rate is being read again from the server, in the background of a load.
    bool isRefreshingRate() const { return _refreshingRate; }
    double tauxUsd() const { return _tauxUsd; }
    std::optional<int64_t> companyId() const { return _companyId; }
    std::optional<int64_t> succursaleId() const { return _succursaleId; }
    QString remiseType() const { return _remiseType; }
    double remiseValeur() const { return _remiseValeur; }
    const std::optional<QString>& message() const { return _message; }
    std::optional<VenteMessageColor> messageColor() const { return _messageColor; }
    bool isDisposed() const { return _disposed; }

    // --- Loading and the cart
    QCoro::Task<void> chargerDonnees();
    void ajouterAuPanier(const Product& product);
    void ajouterAuPanierEnGros(const Product& product);
    bool ajouterAuPanierAvecQuantite(const Product& product, double quantite);
    void modifierQuantite(int index, double quantite);
    void retirerDuPanier(int index);
    void setRemise(const QString& type, double valeur);
    void clearMessage();
    void dispose();

    // The first product whose barcode equals `code` once both are in lower case (the search
    // field), or exactly (the camera); null when none. A hash built with the products.
    const Product* produitParCodeBarre(const QString& code) const;
    const Product* produitParCodeBarreExact(const QString& code) const;
    // The cart quantity of a product over its lines, and over its wholesale lines alone.
    double quantiteDansPanier(int64_t productId) const;
    double quantiteEnGros(int64_t productId) const;

    // --- Totals, in francs, from the cart at each read
    double totalHt() const;
    double remiseMontant() const;
    double totalApresRemise() const;
    double totalTvaBrute() const;
    double totalTva() const;
    double totalTtcAvantFidelite() const;
    double totalTtc() const;
    bool isPanierEmpty() const { return _panier.empty(); }

    // --- Loyalty
    const std::optional<Json>& fideliteRegles() const { return _fideliteRegles; }
    int64_t soldePoints() const { return _soldePoints; }
    int64_t pointsAUtiliser() const { return _pointsAUtiliser; }
    bool isLoadingFidelite() const { return _isLoadingFidelite; }
    std::optional<bool> clientEstFidele() const { return _clientEstFidele; }
    std::optional<int64_t> clientServeurId() const { return _clientServeurId; }
    // The local client whose loyalty was loaded; points and discount apply only to its sale.
    std::optional<int64_t> clientFideliteId() const { return _clientFideliteId; }

    QCoro::Task<void> chargerFidelite(std::optional<int64_t> clientId);
    void definirPointsAUtiliser(int64_t points);
    // Enrols the loaded client through `inscription()`, as the customers screen does; NotSent
    // without the client's server id.
    QCoro::Task<OperationResult> inscrireClientFidele();
    ServerOperation* inscription() const { return _inscription; }
    bool fideliteDisponible() const;
    double fideliteDiscount() const;
    QString fideliteCurrencyLabel() const;

    int64_t _estimerPointsGagnes(std::optional<int64_t> clientId, double total) const;
    std::optional<int64_t> _estimerSoldePoints(std::optional<int64_t> clientId, int64_t pointsGagnes,
                                               int64_t pointsUtilises) const;
    static void _cacheFideliteRegles(int64_t companyId, const Json& regles);
    static void _cacheSoldePointsClient(int64_t clientId, int64_t points);
    static std::optional<Json> _loadCachedFideliteRegles(int64_t companyId);
    static QString _fideliteReglesCacheKey(int64_t companyId);
    static QString _soldePointsCacheKey(int64_t clientId);

    // What is left to pay in the payment's currency, at the precision it is shown (whole francs,
    // dollar cents); zero or less when the amount covers the total. The dialog and the
    // confirmation both ask it, so what one shows covered the other accepts.
    static double resteAPayer(double montantPaye, const QString& currency, double totalFc, double tauxUsd);

    // --- Confirmation: the new sale's local id, or none when refused or failed.
    QCoro::Task<std::optional<int64_t>> confirmerVente(ConfirmationVente vente);

    // The push right after a sale: the limit of one attempt and the pause between attempts.
    struct PushTimings {
        std::chrono::milliseconds attempt{6000};
        std::chrono::milliseconds pause{500};
    };
    static void setPushTimings(PushTimings timings); // tests
    static void resetPushTimings();

signals:
    void changed();

private:
    VenteViewModel();
    void _safeNotify();
    void _showMessage(const QString& text, VenteMessageColor color);
    void _setProduits(std::vector<Product> produits);
    void _reinitialiser();
    PanierItem _ligne(const Product& product, bool enGros, double quantite) const;
    int _indexLigne(int64_t productId, bool enGros) const;
    bool _refuseRupture(const Product& product);
    static QCoro::Task<void> _refreshTauxUsdEnArrierePlan(std::shared_ptr<VenteViewModel> self);
    QCoro::Task<void> _pousserVente(int64_t venteId);
    double _tauxFidelite(const Json& regles) const;

    std::vector<Product> _produits;
    QHash<QString, int> _parCodeMinuscule;
    QHash<QString, int> _parCodeExact;
    std::vector<PanierItem> _panier;
    bool _isLoading = true;
    bool _isSaving = false;
    bool _refreshingRate = false;
    double _tauxUsd = 2800.0;
    std::optional<int64_t> _companyId;
    std::optional<int64_t> _succursaleId;
    QString _remiseType = QStringLiteral("percentage");
    double _remiseValeur = 0;
    std::optional<Json> _fideliteRegles;
    int64_t _soldePoints = 0;
    int64_t _pointsAUtiliser = 0;
    bool _isLoadingFidelite = false;
    std::optional<bool> _clientEstFidele;
    std::optional<int64_t> _clientServeurId;
    std::optional<int64_t> _clientFideliteId;
    std::optional<QString> _message;
    std::optional<VenteMessageColor> _messageColor;
    bool _disposed = false;
    ServerOperation* _inscription;
};

} // namespace kesoru
