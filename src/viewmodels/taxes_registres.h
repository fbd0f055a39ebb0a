#pragma once

#include "core/json.h"
#include "models/pending_tax_reversement.h"
#include "models/pending_tax_tarif.h"
#include "models/tax_contribuable.h"
#include "models/tax_payment_line.h"
#include "models/tax_reversement.h"
#include "models/tax_tarif.h"
#include "models/tax_type.h"
#include "viewmodels/sector_session.h"
#include "viewmodels/sector_values.h"

#include <QDate>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kesoru {
class TaxStore;
}

// The taxpayers, the tariffs and the agents' reconciliation: reads, checks, queue writes and the
// rules their cards show. No widget here.
namespace kesoru::taxes {

using sector::Session;

// ---- taxpayers

// A balance above this is still due.
inline constexpr double kSeuilDu = 0.009;
struct PuceSolde {
    QString texte;
    bool due = false; // red; else the green "À jour"
};
// "À jour" when nothing is due, else the due balances: "1500 FC", "12.50 USD".
std::vector<PuceSolde> pucesSolde(const TaxContribuable& c);
// Throws the invalid session without company or branch.
std::vector<TaxContribuable> chargerContribuables(const Session& s, const TaxStore& store);

// ---- tariffs

inline const QString kConfigurezType = QStringLiteral("Configurez d'abord un type de taxe depuis le site web.");
inline const QString kChoisirType = QStringLiteral("Choisissez un type de taxe");
inline const QString kTarifEnregistre = QStringLiteral("Tarif enregistré");

// (code, label), "unique" first.
const std::vector<std::pair<QString, QString>>& periodicites();
QString libellePeriodicite(const QString& code); // another code as stored

struct TarifsListe {
    std::vector<TaxType> types;        // by name
    std::vector<TaxTarif> tarifs;      // the server's, in stored order
    std::vector<PendingTaxTarif> file; // queued, oldest first
};
TarifsListe chargerTarifs(const Session& s, const TaxStore& store);
// The loaded type's name, else "Taxe #" + id.
QString nomType(const std::vector<TaxType>& types, int64_t id);

// `saisie`: the form's columns as typed, a type none when its id is 0, an amount as `lireMontant`
// reads it.
std::optional<QString> verifierTarif(const PendingTaxTarif& saisie);
// Queues it in a batch of its own, its type's name kept; throws on a failed insert.
PendingTaxTarif enregistrerTarif(const PendingTaxTarif& saisie, const std::vector<TaxType>& types, int64_t companyId,
                                 const TaxStore& store);

// ---- reconciliation

inline const QString kReserveAdmins = QStringLiteral("Le rapprochement de caisse est réservé aux administrateurs.");
inline const QString kAucunAgent = QStringLiteral("Aucun agent disponible (synchronisez d'abord en ligne).");
inline const QString kChoisirAgent = QStringLiteral("Choisissez un agent");
inline const QString kMontantReverse = QStringLiteral("Le montant reversé doit être supérieur à 0");
inline const QString kRapprochementEnregistre = QStringLiteral("Rapprochement enregistré");
inline const QString kHorsLigne = QStringLiteral("Hors ligne - affichage du dernier rapprochement connu.");
inline const QString kSansSuccursale = QStringLiteral(
    "Aucune succursale associée à ce compte pour la collecte des taxes - contactez l'administrateur.");
inline const QString kErreurSync = QStringLiteral("Erreur de synchronisation - affichage du dernier rapprochement connu.");
inline const QString kErreurRecuperation =
    QStringLiteral("Erreur de récupération. Affichage du dernier rapprochement connu.");

// |ecart| below 0.01.
bool estEquilibre(double ecart);
// First and last names, else the user name, else "Agent #" + id.
QString nomAgent(const Json& user);
std::optional<int64_t> idAgent(const Json& user);

struct Rapprochements {
    std::vector<Json> agents; // users, by first name, last name, user name
    std::vector<TaxReversement> serveur; // newest id first
    std::vector<PendingTaxReversement> file; // oldest first
};
// Needs only the company.
Rapprochements chargerRapprochements(const Session& s, const TaxStore& store);

// What the agent collected in the cached lines of [from, to] (as yyyy-MM-dd texts): "actif"
// lines of that currency under exactly that name.
double estimation(const std::vector<TaxPaymentLine>& lines, const QString& agent, const QString& devise);
double estimation(const TaxStore& store, int64_t companyId, const QString& agent, const QDate& from, const QDate& to,
                  const QString& devise);

// Whether a remittance of [debut, fin] (stored texts) belongs to the window; unreadable dates do.
bool chevauche(const QString& debut, const QString& fin, const QDate& from, const QDate& to);

// `saisie`: the form's columns as typed, an agent none when his id is 0, an amount as
// `lireMontant` reads it, the days as the form holds them (yyyy-MM-dd).
std::optional<QString> verifierReversement(const PendingTaxReversement& saisie);
// Queues it in a batch of its own, the agent's name kept and a blank note as none; throws on a
// failed insert.
PendingTaxReversement enregistrerReversement(const PendingTaxReversement& saisie, const std::vector<Json>& agents,
                                             int64_t companyId, const TaxStore& store);

} // namespace kesoru::taxes
