#pragma once

#include "core/date_time.h"
#include "core/status_tone.h"
#include "core/json.h"
#include "models/client.h"
#include "models/location_payment.h"
#include "models/location_reservation.h"
#include "documents/location_documents.h"

#include "viewmodels/server_operation.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace kesoru::location {

// ---- What the rental screens share

// The seven payment modes, (key, label), in the order offered.
const std::vector<std::pair<QString, QString>>& modesPaiement();
// "1 234 568 FC", "20 USD": the grouped whole amount and the currency label.
QString montantGroupe(double value, const QString& devise);
// The wall time of a local instant (to the second).
QDateTime enQDateTime(const DateTime& when);

bool dansPeriode(const DateTime& when, const std::optional<Periode>& periode);
// "Toutes les périodes", else "01/03/2025 → 07/03/2025".
QString textePeriodeBarre(const std::optional<Periode>& periode);

// ---- The new reservation

// Whole hours between the dates (truncated), over 24, rounded up, held within 1 and 9999.
int nbJours(const QDateTime& sortie, const QDateTime& retour);

// An item or hall of the catalogue search, as the server sent it.
struct ArticleServeur {
    Json id;
    QString nom;
    QString type;
    QString devise;
    Json prixJour;
    Json prix6h;     // null: no six-hour rate
    Json prixSoiree; // null: no evening rate
    double disponible = 0;

    static ArticleServeur depuis(const Json& item);
    bool estSalle() const { return type == QLatin1String("salle"); }
    QString titre() const;          // "Salle des fêtes (Salle)"
    QString disponibilite() const;  // "3 disponible(s)" or "Indisponible sur cette période"
    QString prixTexte() const;      // "5 000 FC/j"
};

struct LignePanier {
    Json itemId;
    QString nom;
    QString type;
    QString devise;
    Json prixJour;
    Json prix6h;
    Json prixSoiree;
    double quantite = 1;
    QString tarif = QStringLiteral("jour");
    double disponible = 0; // what the item has on the period, as the search said

    static LignePanier depuis(const ArticleServeur& item);
    bool estSalle() const { return type == QLatin1String("salle"); }
};

// (value, label): "Tarif jour" always, "Tarif 6h" and "Tarif soirée" when the hall has them.
std::vector<std::pair<QString, QString>> tarifsOfferts(const LignePanier& ligne);
double ligneTotal(const LignePanier& ligne, int jours);
// The sum of the line totals in the reservation's currency: a line in the other currency is
// converted at the company's rate (francs per dollar, above 0).
double panierTotal(const std::vector<LignePanier>& panier, int jours, const QString& devise, double taux);
// A cart quantity: "," is the decimal point; what cannot be read is 1.
double lireQuantitePanier(const QString& text);
// The quantity kept for a typed one: never more than the item has on the period.
struct QuantitePanier {
    double quantite = 1;
    bool plafonnee = false; // the typed one was above what is available
};
QuantitePanier quantiteDansLaLimite(const LignePanier& ligne, const QString& typed);
QString texteQuantiteDisponible(const LignePanier& ligne); // "Quantité disponible : 200"

enum class Ajout { Ajoute, DejaDansPanier, Indisponible };
Ajout ajouterAuPanier(std::vector<LignePanier>& panier, const ArticleServeur& item);
inline const QString kDejaDansPanier = QStringLiteral("Déjà dans le panier");
inline const QString kIndisponible = QStringLiteral("Aucune disponibilité sur cette période");

// The company's clients, searched per keystroke: the lower-case names are made once.
class IndexClients {
public:
    IndexClients() = default;
    explicit IndexClients(std::vector<Client> clients);
    // The first 10, in order, whose "first last" in lower case holds the text in lower case, or
    // whose phone holds it as typed; nothing below 2 characters once trimmed.
    std::vector<Client> chercher(const QString& typed) const;
    const std::vector<Client>& clients() const { return _clients; }

private:
    std::vector<Client> _clients;
    std::vector<QString> _noms;
};
QString nomClient(const Client& client); // first + " " + last

// A wall time of a picker as the reservation holds it, local, to the second.
DateTime enDateTime(const QDateTime& when);
// The days of the reservation's dates, as `nbJours` counts them.
int nbJours(const LocationReservation& r);

// The reservation the tab "Nouvelle" describes before the server makes it. Its own columns (the
// dates with their hours, the notes, the currency, a new client's name and phone) are the
// record's; the advance and the deposit are the payments the server records with it.
struct NouvelleReservation {
    LocationReservation reservation;
    std::optional<Client> client; // chosen; else the new client named in `reservation`
    LocationPayment avance = paiement(QStringLiteral("avance"));
    LocationPayment caution = paiement(QStringLiteral("caution_encaissee"));
    std::vector<LignePanier> panier;

    static LocationPayment paiement(const QString& type);
};

inline const QString kConnexionCreation = QStringLiteral("Connexion requise pour créer une réservation");
inline const QString kClientRequis = QStringLiteral("Sélectionnez un client ou renseignez nom + téléphone");
inline const QString kDatesInversees = QStringLiteral("La date de retour doit être après la date de sortie");
inline const QString kPanierVide = QStringLiteral("Ajoutez au moins un article ou une salle");
// The first refusal, in the order connection, client, dates, cart; none when it may be sent.
std::optional<QString> verifierCreation(const NouvelleReservation& nouvelle, bool enLigne);
// A typed amount: "," is the decimal point; what cannot be read is 0.
double lireMontantSaisi(const QString& text);
// The creation body, keys in the server's order.
Json corpsCreation(const NouvelleReservation& nouvelle, int64_t succursaleId);

// ---- The list

bool montreReste(const LocationReservation& r);  // above 0.01
bool peutEncaisser(const LocationReservation& r); // a due above 0.01, not cancelled
std::vector<LocationReservation> filtrerReservations(const std::vector<LocationReservation>& all,
                                                     const std::optional<Periode>& periode);

// The balance dialog: the due written as the field starts (2 decimals in dollars, none in francs).
QString soldePrerempli(double reste, const QString& devise);
// The payment the balance dialog starts from: the whole due, in cash.
LocationPayment paiementSolde(const LocationReservation& r);
inline const QString kMontantInvalide = QStringLiteral("Montant invalide");
// What is sent for the amount typed (read by `lireMontantSaisi`): none ("Montant invalide") when
// it is not above 0 or goes beyond the prefilled value + 0.01; never more than the due itself.
std::optional<double> montantSolde(double typed, double reste, const QString& prerempli);


// The branch's reservations read back from the server into the mirror (the list and its rows);
// none when the read fails.
struct Relecture {
    Json liste;
    std::vector<LocationReservation> reservations;
};
QCoro::Task<std::optional<Relecture>> relireReservations(int64_t succursaleId, int64_t companyId);

// Creates the reservation through `op`: offline `kConnexionCreation`, then the form's first refusal
// (nothing sent). A lost reply is settled by reading the reservations back and looking for a new
// one of this client over the same dates.
QCoro::Task<OperationResult> creer(ServerOperation& op, NouvelleReservation nouvelle, int64_t succursaleId,
                                   int64_t companyId);
// Collects `paiement` (its amount and mode) on the balance through `op` ("Connexion requise pour
// encaisser" offline). A lost reply is settled by the reservation read back: its paid amount
// raised by the payment's since the press means the payment was recorded.
QCoro::Task<OperationResult> encaisserSolde(ServerOperation& op, LocationReservation reservation, LocationPayment paiement,
                                            int64_t companyId);
// Cancels the reservation through `op` ("Connexion requise pour annuler" offline). A lost reply is
// settled by the reservation's status read back: cancelled means the server did it.
QCoro::Task<OperationResult> annuler(ServerOperation& op, LocationReservation reservation, int64_t companyId);

} // namespace kesoru::location
