#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/product.h"
#include "models/retour_produit.h"
#include "models/user.h"
#include "models/vente.h"
#include "services/database/clients_store.h"
#include "documents/bon_pdf.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

namespace kesoru {

class AuthService;
class DatabaseService;
struct PdfTheme;

// A sale that may be returned, as the list needs it: a few columns, and its search keys put in
// lower case once so a keystroke over 100,000 sales only compares texts.
struct VenteRetournable {
    int64_t id = 0;
    QString numeroVente;
    std::optional<int64_t> clientId;
    QString dateVente; // ISO text, as stored
    double totalTtc = 0;
    QString paymentCurrency;
    QString numeroKey;
    QString clientKey;
};

// Client names by local id and by server id, as a return or a sale refers to its client.
class RetourClients {
public:
    using Entry = ClientsStore::ClientName;
    RetourClients() = default;
    // In load order: the first client that matches an id wins.
    explicit RetourClients(std::vector<Entry> clients);
    // "—" without an id; "Client #" + the id when no loaded client has it.
    QString name(std::optional<int64_t> clientId) const;
    size_t size() const { return _count; }

private:
    QHash<int64_t, int> _byId;
    QHash<QString, int> _bySyncId;
    std::vector<QString> _names;
    size_t _count = 0;
};

// One line of the selected sale with what the user ticked and typed for it.
struct LigneRetour {
    VenteDetail detail;
    bool coche = false;
    QString quantiteTexte = QStringLiteral("0");

    double quantite() const; // "," read as "."; 0 when empty or unreadable
};

// The return form: ticks and quantities are held per sale line, so two lines of one product
// return each its own quantity.
struct RetourFormulaire {
    std::optional<Vente> vente;
    std::vector<LigneRetour> lignes;
    QString motif = QStringLiteral("defectueux");
    QString notes;
    bool echange = false;
    std::optional<Product> nouveauProduit;
    QString nouvelleQuantiteTexte = QStringLiteral("1");

    void cocher(size_t ligne, bool coche);       // ticking types "1", unticking "0"
    void setEchange(bool on);                    // off forgets the product, quantity back to "1"
    void choisirNouveau(const Product& product); // quantity back to "1"
    std::vector<const LigneRetour*> lignesRetournees() const; // ticked, quantity above 0

    double montantEnCours() const;
    double nouvelleQuantite() const;
    double montantNouveauEnCours(double rate) const;
    double differencePrixEnCours(double rate) const;
};

// What the screen loads when it opens.
struct RetourChargement {
    bool access = false;
    std::optional<User> user;
    std::optional<int64_t> companyId;
    double rate = 2800;
    std::shared_ptr<const std::vector<VenteRetournable>> ventes = std::make_shared<std::vector<VenteRetournable>>();
    std::shared_ptr<const RetourClients> clients = std::make_shared<RetourClients>();
    std::shared_ptr<const std::vector<Product>> products = std::make_shared<std::vector<Product>>();
    std::vector<RetourProduit> retours;
};

// A saved return, as the voucher and the message need it.
struct RetourEnregistre {
    int64_t id = 0;
    QString numero;
    std::optional<int64_t> clientId;
    DateTime date;
    QString devise;
    QString motif;
    double montant = 0;
    double difference = 0;
    QString typeOperation;
};

// The stored stock of the exchange product is below what the exchange takes.
class RetourStockInsuffisant : public std::runtime_error {
public:
    explicit RetourStockInsuffisant(const QString& message);
    QString message() const { return _message; }

private:
    QString _message;
};

// Customer returns and exchanges without their widgets: access, loading, the offered sales, the
// checks, the save, and the voucher, history and report texts.
class RetourProduitViewModel {
public:
    static constexpr double kDefaultRate = 2800;
    static constexpr int kSansRecherche = 15;

    struct Motif {
        QString key;
        QString label;
    };
    static const QList<Motif>& motifs();
    // The label of a reason key; none for a key outside the table.
    static std::optional<QString> motifLabel(const QString& key);

    static bool hasAccess(const std::optional<User>& user);
    // The signed-in user, the access and the company. Without access or company nothing is read.
    static RetourChargement session(const AuthService& auth);
    // The rows of a load of `session` (which has access and a company), on the connection it is
    // given: the screen's read runs on a worker's. A failing read throws.
    static RetourChargement lire(RetourChargement session, DatabaseService& db);
    // Sales not cancelled, with a client and a server id; newest first.
    static std::vector<VenteRetournable> chargerVentes(int64_t companyId, const RetourClients& clients, DatabaseService& db);
    static RetourClients chargerClients(int64_t companyId, DatabaseService& db);
    static std::vector<RetourProduit> chargerRetours(int64_t companyId, DatabaseService& db);

    // Blank search: the 15 newest; otherwise every sale whose number or client name contains it.
    // The sales of `sauf` are left out.
    static std::vector<const VenteRetournable*> ventesFiltrees(const std::vector<VenteRetournable>& ventes,
                                                               const QString& search, const std::set<int64_t>& sauf = {});

    // The form of a sale: its lines, each unticked with "0".
    static RetourFormulaire selectionner(const Vente& vente, DatabaseService& db);
    static std::optional<Vente> lireVente(int64_t id, int64_t companyId, DatabaseService& db);

    // The first check that fails, as its message; none when the return may be saved.
    static std::optional<QString> verifier(const RetourFormulaire& form);
    // "RET" + yy + MM + the instant's milliseconds modulo 10000 on four digits.
    static QString numeroRetour(const DateTime& at);

    // Return row, lines, stock and the cancelled sale in one transaction, under a number no return
    // of the company holds yet. Too little stored stock for the exchange throws RetourStockInsuffisant.
    static RetourEnregistre enregistrer(const RetourFormulaire& form, double rate, const DateTime& now,
                                        const std::optional<User>& user, int64_t companyId, DatabaseService& db);
    static QString messageSucces(const RetourEnregistre& r, double rate);

    // "10.00 USD" for "USD" (the francs divided by the rate), "3000 FC" otherwise.
    static QString toDisplayAmount(const QString& currency, double amountCdf, double rate);
    static QString differenceText(double difference, const QString& currency, double rate);
    static QString productCurrency(const Product& p); // "USD" for a dollar price, "CDF" otherwise
    static double prixCdf(const Product& p, double rate);
    // The exchange chooser: products in the sale's currency, in name order.
    static std::vector<const Product*> produitsEchange(const std::vector<Product>& products, const QString& currency);

    static QString formatDate(const QString& iso);      // dd/MM/yyyy, "" when unreadable
    static QString formatDateHeure(const DateTime& d);  // dd/MM/yyyy HH:mm

    // --- Voucher, history, report
    static QList<BonPdfChamp> champsBon(const QString& motif, const QString& clientName);
    static QString titreBon(const QString& typeOperation);

    struct Rapport {
        QByteArray pdf;
        QString fileName;
        QString totalLine;
    };
    // None when the company has no return in the period (whole days, both included).
    static std::optional<std::vector<RetourProduit>> retoursPeriode(int64_t companyId, QDate debut, QDate fin,
                                                                    DatabaseService& db);
    static Rapport rapport(const PdfTheme& theme, const std::vector<RetourProduit>& retours, const RetourClients& clients,
                           QDate debut, QDate fin, int64_t companyId, DatabaseService& db);
    static QString rapportFileName(QDate debut, QDate fin);
};

// A recorded return as the history shows it.
struct RetourHistorique {
    // What the amount means: a refund; an exchange the client completes, that is even, or on
    // which the shop gives back the rest.
    enum class Sens { remboursement, complement, egal, rendu };
    std::optional<int64_t> id; // the local row
    QString numero;
    QString ligne;   // "Marie Kabila - Produit cassé à la livraison - 05/03/2025 10:00", "Échange → Huile - …"
    QString montant; // "10.00 USD", "=0 FC" for an even exchange
    Sens sens = Sens::remboursement;
    bool synced = false;
    bool echange() const { return sens != Sens::remboursement; }
};
// The stored returns (newest first, as loaded) with their client and new product named.
std::vector<RetourHistorique> retoursHistorique(const std::vector<RetourProduit>& rows, const RetourClients& clients,
                                                const std::vector<Product>& products, double rate);

// What is read again after a save: the offered sales and the returns, named with the clients,
// products and rate already loaded. A failing read throws.
struct RetoursRelus {
    std::shared_ptr<const std::vector<VenteRetournable>> ventes = std::make_shared<std::vector<VenteRetournable>>();
    std::vector<RetourHistorique> historique;
};
RetoursRelus relireRetours(int64_t companyId, const RetourClients& clients, const std::vector<Product>& products, double rate,
                           DatabaseService& db);

} // namespace kesoru
