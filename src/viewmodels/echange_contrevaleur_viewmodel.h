#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/client.h"
#include "models/echange_contrevaleur.h"
#include "models/product.h"
#include "models/user.h"
#include "documents/bon_pdf.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kesoru {

class AuthService;
class DatabaseService;
// Not included: the point of sale has a widget of the same name as the cart line.
struct CartProduct;

// The exchange form as the user fills it, with the money it shows while the user types. Texts are
// kept as typed; every getter reads them by its own rule.
struct EchangeFormulaire {
    QString typeClient = QStringLiteral("interne");
    std::optional<Client> client;
    QString externeNom;
    QString externeTelephone;
    QString externeBoutique;
    bool ancienEnStock = true;
    std::optional<Product> ancienProduit; // as it was when picked
    QString ancienNom;
    QString ancienCurrency = QStringLiteral("CDF");
    QString quantiteAncienTexte = QStringLiteral("1");
    QString prixAncienTexte = QStringLiteral("0");
    std::optional<Product> nouveauProduit; // as it was when picked: its stock is the one checked
    QString quantiteNouveauTexte = QStringLiteral("1");
    QString prixNouveauTexte = QStringLiteral("0");
    QString paymentMethod = QStringLiteral("cash");
    QString montantPayeTexte = QStringLiteral("0");
    QString notes;

    // Picking fills the unit price from the product; the old side also takes its currency.
    void choisirNouveau(const Product& product);
    void choisirAncien(const Product& product);
    // Either way, the chosen old product is dropped.
    void setAncienEnStock(bool enStock);

    double prixAncien() const;      // commas read as points; 0 when unreadable
    double quantiteAncien() const;  // as typed (a comma makes it unreadable); 1 when unreadable
    double prixNouveau() const;
    double quantiteNouveau() const;
    double montantPaye() const;
    QString nouveauCurrency() const; // "USD" for a dollar product, "CDF" otherwise
    double totalAncien() const;      // in the old currency, never converted
    double totalNouveau() const;
    // What the new goods are worth beyond the returned ones, in the new product's currency;
    // never below 0.
    double differenceAPayer(double rate) const;
    double monnaie(double rate) const; // negative when less than the difference is paid
    // The change as shown: 0 unless more than the difference is paid.
    double monnaieAffichee(double rate) const;

    // The name checked and stored: the picked product's, or the typed one trimmed.
    QString ancienProduitNom() const;
    // The currency code shown next to the old unit price.
    QString ancienPrixCurrency() const;
};

// The stock of the new product fell below what the exchange takes since it was picked.
class StockInsuffisantError : public std::runtime_error {
public:
    StockInsuffisantError(const QString& nom, double disponible);
    QString message() const { return _message; }

private:
    QString _message;
};

// Names shown in the history and on the voucher, by local id.
struct EchangeLabels {
    QHash<int64_t, QString> produits;
    QHash<int64_t, QString> clients;

    static EchangeLabels of(const std::vector<Product>& products, const std::vector<Client>& clients);
    QString produitLabel(int64_t id) const;              // "Produit #12" when not loaded
    QString clientLabel(const EchangeContrevaleur& e) const;
};

// What the screen loads when it opens.
struct EchangeChargement {
    bool access = false;
    std::optional<User> user;
    std::optional<int64_t> companyId;
    double rate = 2800;
    std::vector<Product> products;
    std::vector<Client> clients;
    std::vector<EchangeContrevaleur> echanges;
};

// The counter-value exchange without its widgets: access, rate, checks, recording, voucher.
class EchangeContrevaleurViewModel {
public:
    static constexpr double kDefaultRate = 2800;

    struct PaymentMethod {
        QString key;
        QString label;
    };
    static const QList<PaymentMethod>& paymentMethods(); // cash, card, transfer
    static QString paymentLabel(const QString& key);     // the key itself when unknown

    static bool hasAccess(const std::optional<User>& user);
    // The company's usd_rate; 2800 without a row, without a value or for one not above 0.
    static double rateOf(const std::optional<Json>& company);
    // Without access nothing is read. A failing read throws.
    static EchangeChargement charger(const AuthService& auth, DatabaseService& db);
    static std::vector<Product> chargerProduits(int64_t companyId, DatabaseService& db);
    static std::vector<EchangeContrevaleur> chargerEchanges(int64_t companyId, DatabaseService& db);

    // The first check that fails, in order, as its message; none when the exchange may be saved.
    static std::optional<QString> verifier(const EchangeFormulaire& form, double rate);
    static QString stockInsuffisant(const QString& nom, double disponible);

    // "2000 FC", "2.14 USD".
    static QString montant(double value, const QString& currency);
    // "ECH" + yy + MM + the instant's milliseconds modulo 10000 on four digits.
    static QString numeroEchange(const DateTime& at);
    // The same number with its last four digits one further (9999 wraps to 0000).
    static QString numeroSuivant(const QString& numero);

    // The record of a save at `now`.
    static EchangeContrevaleur construire(const EchangeFormulaire& form, double rate, const DateTime& now,
                                          const std::optional<User>& user, int64_t companyId);
    // Row, stock out and stock back in one transaction, under a number no exchange of the company
    // holds yet. A refused stock decrease rolls everything back and throws StockInsuffisantError.
    static EchangeContrevaleur enregistrer(EchangeContrevaleur echange, DatabaseService& db);

    static QList<BonPdfChamp> champsBon(const EchangeContrevaleur& e, const EchangeLabels& labels);
    static QString fmtDateHeure(const DateTime& d); // dd/MM/yyyy HH:mm
    // A product as the product picker lists it: francs at `rate` for a dollar price.
    static CartProduct pickerProduct(const Product& p, double rate);
};

// The history tab's rows: formatted when drawn, so 20,000 exchanges cost only the rows on screen.
class EchangeHistoriqueModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NumeroRole = Qt::DisplayRole, LigneRole = Qt::UserRole + 1, DateRole, MontantRole, SyncedRole };

    using QAbstractListModel::QAbstractListModel;

    void setRows(std::vector<EchangeContrevaleur> rows, EchangeLabels labels);
    const std::vector<EchangeContrevaleur>& rows() const { return _rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<EchangeContrevaleur> _rows;
    EchangeLabels _labels;
};

} // namespace kesoru
