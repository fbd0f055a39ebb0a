#pragma once

#include "core/json.h"
#include "core/status_tone.h"
#include "models/client.h"
#include "models/product.h"
#include "models/retrait_bon.h"
#include "viewmodels/server_operation.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kesoru {
class AuthService;
class DatabaseService;
}

namespace kesoru::retraits {

// Dollars are valued in francs at this fixed rate on the vouchers screen, cart and payment alike.
inline constexpr double kTauxUsd = 2300;

struct Notice {
    QString text;
    StatusTone tone = StatusTone::Success;
    friend bool operator==(const Notice&, const Notice&) = default;
};

inline const QString kNonSynchronise = QStringLiteral("Ce bon n'est pas encore synchronisé - réessayez une fois en ligne");
inline const QString kProduitNonSynchronise =
    QStringLiteral("Produit pas encore synchronisé - réessayez après synchronisation");

// ---- the list --------------------------------------------------------------------------------

// A voucher as the list filters and shows it: its search key and line summary are worked out once,
// when it is loaded, so a keystroke only compares texts.
struct BonEntry {
    RetraitBon bon;
    QString numeroKey; // lower case
    QString nameKey;
    QString phoneKey;
    QString lignes; // "2x Riz, 1x Huile"
};
BonEntry entryOf(RetraitBon bon);
void refreshEntry(BonEntry& entry); // after the voucher changed

struct Periode {
    QDate debut;
    QDate fin;
    friend bool operator==(const Periode&, const Periode&) = default;
};

struct Filtre {
    QString recherche;                 // trimmed by the caller
    QString servi = QStringLiteral("tous"); // "tous", "servi", "non_servi"
    std::optional<Periode> periode;
};
bool passe(const BonEntry& entry, const Filtre& filtre);
// The period and the served filter of `passe`, each alone (the list screen keeps the search).
bool dansPeriode(const BonEntry& entry, const std::optional<Periode>& periode);
bool passeServi(const BonEntry& entry, const QString& servi);
// Indexes of the entries that pass, in list order.
std::vector<size_t> filtrer(const std::vector<BonEntry>& entries, const Filtre& filtre);

// "Historique par période", or "3/5 - 10/5".
QString periodeLabel(const std::optional<Periode>& periode);
// The range the picker opens on: the period, else the 30 days up to today.
Periode periodeInitiale(const std::optional<Periode>& periode);

QString statutLabel(const QString& statut); // "En attente", "Prêt", … ; any other as it stands
enum class StatutColour { Orange, Blue, Green, Red, Grey };
StatutColour statutColour(const QString& statut);

struct CardActions {
    bool payer = false;
    bool marquerPret = false;
    bool confirmerRetrait = false;
    bool supprimer = false; // never synchronised
    bool annuler = false;   // synchronised
    // "Imprimer" is always offered.
};
CardActions actionsOf(const RetraitBon& bon);

// ---- loading ---------------------------------------------------------------------------------

struct Chargement {
    std::optional<int64_t> companyId;
    std::optional<int64_t> succursaleId;
    std::vector<Product> products; // the branch's when one is chosen, each local id once
    std::vector<Client> clients;
    std::optional<Json> company; // none: the screen keeps the row it has
    std::vector<BonEntry> bons;  // newest first, at most 500
};
// Without a company nothing is read.
Chargement charger(const AuthService& auth, DatabaseService& db);
std::vector<BonEntry> chargerBons(int64_t companyId, DatabaseService& db);
// The pending vouchers among those loaded, for the banner.
int pendingCount(const std::vector<BonEntry>& entries);

// ---- status and deletion ---------------------------------------------------------------------

struct ChangeResult {
    std::optional<Notice> notice;
    std::optional<RetraitBon> stored; // the voucher as saved; none when nothing changed
    bool accepted = false;            // the server took it: a synchronisation follows
};
// Server first; offline, without a token or when the request fails, the change waits locally as
// the voucher's one pending action.
QCoro::Task<ChangeResult> changerStatut(RetraitBon bon, QString statut);
// A voucher the server never had goes with its stored request.
void supprimerLocal(const RetraitBon& bon);

// ---- new voucher -----------------------------------------------------------------------------

// Francs per unit: dollar products at kTauxUsd.
double prixFc(const Product& product);

struct NouveauBon {
    std::vector<std::pair<int64_t, int>> panier; // local product id, whole quantity ≥ 1, in order added
    std::optional<Client> client;
    QString nom;
    QString telephone;
    QString notes;
    QString montantTexte;
    std::optional<QDate> datePrevue;
    bool payerMaintenant = false;
    QString methode = QStringLiteral("cash");
    QString devise = QStringLiteral("CDF");

    int quantite(int64_t productId) const; // 0 when not in the cart
    void ajouter(const Product& product);  // nothing without a local id
    void retirer(int64_t productId);       // one unit; the line goes at 1
    // A prompt's answer, rounded to whole units (halves away from zero); below 1 the line goes.
    void setQuantite(int64_t productId, double answer);
    // A customer puts their name and phone into the fields; none leaves the fields as they are.
    void choisirClient(std::optional<Client> client);
    // After a creation: method and currency stay as chosen.
    void reset();

    double montant() const;                         // "," read as "."; 0 when unreadable
    QString nomClient() const;                      // the customer's full name, else the field, trimmed
    double totalFc(const std::vector<Product>& products) const;
};

// Products a line's `id` cannot name on the server (no whole-number server id).
std::vector<int64_t> produitsSansServeur(const NouveauBon& form, const std::vector<Product>& products);
// The first check that fails, as its message.
std::optional<Notice> verifier(const NouveauBon& form, const std::vector<Product>& products,
                               std::optional<int64_t> companyId);
// The body posted (and kept for an offline creation), keys in the server's order.
Json requeteCreation(const NouveauBon& form, const std::vector<Product>& products,
                     std::optional<int64_t> succursaleId);
std::vector<RetraitBonItem> lignesLocales(const NouveauBon& form, const std::vector<Product>& products);

struct CreationResult {
    std::optional<Notice> notice;
    std::optional<RetraitBon> bon;                // stored; none when refused
    std::optional<std::vector<Product>> products; // read again after a products synchronisation
};
// Checks, sends (or keeps for later), stores. Never touches stock.
QCoro::Task<CreationResult> creerBon(NouveauBon form, std::vector<Product> products, std::optional<int64_t> companyId,
                                     std::optional<int64_t> succursaleId);

// ---- payment ---------------------------------------------------------------------------------

struct Paiement {
    double total = 0; // francs
    QString devise = QStringLiteral("CDF");
    QString methode = QStringLiteral("cash");
    QString montantTexte;

    static Paiement pour(const RetraitBon& bon); // amount field: the total in whole francs
    // Overwrites the amount: the total in francs, or ÷ kTauxUsd with 2 decimals in dollars.
    void setDevise(const QString& devise);
    double montant() const; // "," read as "."; 0 when unreadable
};

struct PaiementIssue {
    enum class Kind {
        Confirmed, // the server took it: the payment is written into the voucher
        Offline,   // not sent (no connection or no session): it waits as the pending action
        Refused,   // `message`: the server's
        Recorded,  // the reply was lost, the read-back found it paid: `stored` is the voucher read back
        Unchecked, // the reply was lost: not paid on the server, or not known (`message` says which)
        Ignored,   // another payment of a voucher is under way
    };
    Kind kind = Kind::Offline;
    QString message; // the refusal's or the verdict's
    std::optional<RetraitBon> stored;
};
// The payment through `op`, one at a time; a lost reply is settled by the vouchers read back
// (paid on the server now means it was this payment), never by a local payment that the next
// push would send again. Only Confirmed and Offline leave the voucher to be written.
QCoro::Task<PaiementIssue> envoyerPaiement(ServerOperation& op, RetraitBon bon, Paiement paiement,
                                           std::optional<int64_t> succursaleId);
// Writes the payment into the voucher and saves it; offline it waits as the pending action.
RetraitBon enregistrerPaiement(RetraitBon bon, const Paiement& paiement, bool offline);
Notice paiementNotice(const PaiementIssue& issue);

} // namespace kesoru::retraits
