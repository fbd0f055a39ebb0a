#pragma once

#include "core/date_time.h"
#include "models/coiffeur.h"
#include "models/salon_service_realise.h"
#include "models/service_coiffure.h"
#include "models/table_coiffeur.h"
#include "services/salon_service.h"
#include "documents/salon_documents.h"
#include "viewmodels/form_record.h"
#include "viewmodels/sector_session.h"
#include "viewmodels/server_operation.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace kesoru {
class SalonStore;
}

namespace kesoru::coiffage {

using sector::lireNombre;

// What the checkout offers: the branch's chairs, its active stylists, its active services from
// the cheapest.
struct Caisse {
    std::vector<TableCoiffeur> tables;
    std::vector<Coiffeur> coiffeurs;
    std::vector<ServiceCoiffure> services;
};
Caisse chargerCaisse(int64_t succursaleId, int64_t companyId, const SalonStore& store);

// Rounded to whole units for the screen, "USD" or "FC".
QString montantEntier(double value, const QString& devise);

// The discount as typed, clamped to [0, price]; 0 when it does not read.
double remiseBornee(const QString& texte, double prix);

// The split of one service as the sheet previews it; the server computes the recorded one.
struct Apercu {
    double prix = 0;
    double remise = 0;
    double total = 0;
    double partCoiffeur = 0;
    double partProprietaire = 0;
    QString devise = QStringLiteral("CDF");

    struct Ligne {
        QString libelle;
        QString valeur;
        bool gras = false;
        bool rouge = false;
        bool separateur = false;
    };
    std::vector<Ligne> lignes() const;
};
Apercu apercu(const ServiceCoiffure* service, const QString& remiseTexte);

// The body of "nouveau_service" for what the sheet holds.
NouveauService demande(const TableCoiffeur& table, const Coiffeur& coiffeur, const ServiceCoiffure& service,
                       const QString& client, const QString& mode, int64_t succursaleId, const QString& remiseTexte);

// Records the checkout's service through `op` ("Connexion requise pour encaisser un service"
// offline). A lost reply is settled by `retrouverService`, with the mirror as it stood at the press.
QCoro::Task<OperationResult> enregistrerService(ServerOperation& op, NouveauService demande);
// The branch's services performed read back from the server into the mirror, and the one this
// checkout made looked for: not among `connus`, same chair, stylist, service, client and discount,
// dated from `depuis` (less a clock margin) on.
QCoro::Task<std::optional<ReadBack>> retrouverService(NouveauService demande, std::set<QString> connus, DateTime depuis);

// A read-back's match of money to the cent and of server ids given as text.
bool memeMontant(double a, double b);
bool memeId(const std::optional<int64_t>& serveur, const std::optional<QString>& envoye);
// How far a server's clock may run behind ours and still date a record of this press.
inline constexpr int64_t kMargeHorlogeSecondes = 600;

// The history's services of the period (all without one), in list order.
std::vector<SalonServiceRealise> servicesFiltres(const std::vector<SalonServiceRealise>& services,
                                                 const std::optional<salon::Periode>& periode);

// The card of a service performed, as the history lists it.
struct CarteService {
    QString titre;
    QString ligne;
    std::optional<QString> client;
    QString date;
    std::optional<QString> remise; // "Remise: -…" when above 0
    QString prix;
    bool reimprimable = false;
};
CarteService carteService(const SalonServiceRealise& s);

} // namespace kesoru::coiffage
