/*
 * Backs a hairdressing checkout: it loads what can be sold, previews the discount and the split of
 * the money, builds the request and lists past services. The sheet's discount text goes through
 * the same clamp for the preview and for the request. Recording notes which service ids are
 * already stored and the time, then hands the server operation two callbacks, one to send and one
 * to verify. The verify step fetches the server's list, updates the local store and searches for a
 * record matching the request. The ids must be noted before sending, or the new record could pass
 * for an old one.
 */
#include "viewmodels/coiffage.h"

#include "core/clock.h"
#include "core/http.h"
#include "services/database/salon_store.h"
#include "utils/money_format.h"

#include <QStringList>

#include <cmath>

#include <algorithm>

namespace kesoru::coiffage {

namespace {

bool actif(const QString& status) { return status == QLatin1String("actif"); }
// Only the exact text "USD" is shown as dollars; every other value, an empty one included, reads
// "FC".
QString label(const QString& devise) { return devise == QLatin1String("USD") ? QStringLiteral("USD") : QStringLiteral("FC"); }

} // namespace

Caisse chargerCaisse(int64_t succursaleId, int64_t companyId, const SalonStore& store) {
    Caisse c;
    c.tables = store.getAllTablesCoiffeur(succursaleId, companyId);
    // The loop variable is a non-const reference so that the kept records can be moved out of the
    // returned list instead of copied.
    for (Coiffeur& k : store.getAllCoiffeurs(succursaleId, companyId))
        if (actif(k.status)) c.coiffeurs.push_back(std::move(k));
    for (ServiceCoiffure& s : store.getAllServicesCoiffure(succursaleId, companyId))
        if (actif(s.status)) c.services.push_back(std::move(s));
    // The sort is stable, so services with equal prices stay in the order the store returned them.
    std::stable_sort(c.services.begin(), c.services.end(),
                     [](const ServiceCoiffure& a, const ServiceCoiffure& b) { return a.prix < b.prix; });
    return c;
}

QString montantEntier(double value, const QString& devise) { return money::fixe(value, 0) + QLatin1Char(' ') + label(devise); }

// The inner max keeps the upper bound from falling below the lower one, which std::clamp requires.
// With a price of 5000, "7000" gives 5000 and "-200" gives 0; a negative price gives 0.
double remiseBornee(const QString& texte, double prix) {
    const double lue = lireNombre(texte).value_or(0);
    return std::clamp(lue, 0.0, std::max(prix, 0.0));
}

// A price of 10000 with a discount of 1000 and a 40 percent share gives a total of 9000, split
// into 3600 and 5400. The second share is what remains after the first, so the two add up to the
// total. Without a service the price is 0, which also clamps the discount and both shares to 0.
Apercu apercu(const ServiceCoiffure* service, const QString& remiseTexte) {
    Apercu a;
    a.prix = service ? service->prix : 0;
    a.devise = service ? service->devise : QStringLiteral("CDF");
    a.remise = remiseBornee(remiseTexte, a.prix);
    const double pourcent = service ? service->pourcentageCoiffeur : 50;
    a.total = a.prix - a.remise;
    a.partCoiffeur = pourcent * a.total / 100;
    a.partProprietaire = a.total - a.partCoiffeur;
    return a;
}

std::vector<Apercu::Ligne> Apercu::lignes() const {
    std::vector<Ligne> out;
    out.push_back({QStringLiteral("Sous-total"), montantEntier(prix, devise)});
    if (remise > 0) out.push_back({QStringLiteral("Remise"), QStringLiteral("-") + montantEntier(remise, devise), false, true});
    out.push_back({QStringLiteral("Total"), montantEntier(total, devise), true});
    // An empty row whose last flag marks it as the separator between the total and the shares.
    out.push_back({QString(), QString(), false, false, true});
    out.push_back({QStringLiteral("Part coiffeur"), montantEntier(partCoiffeur, devise)});
    out.push_back({QStringLiteral("Part propriétaire"), montantEntier(partProprietaire, devise)});
    return out;
}

NouveauService demande(const TableCoiffeur& table, const Coiffeur& coiffeur, const ServiceCoiffure& service,
                       const QString& client, const QString& mode, int64_t succursaleId, const QString& remiseTexte) {
    NouveauService n;
    n.tableId = table.syncId;
    n.coiffeurId = coiffeur.syncId;
    n.serviceId = service.syncId;
    n.clientNom = client.trimmed();
    n.modePaiement = mode;
    n.succursaleId = succursaleId;
    // Clamped against the same price as in `apercu`, so the discount sent is the one previewed.
    n.remise = remiseBornee(remiseTexte, service.prix);
    return n;
}

std::vector<SalonServiceRealise> servicesFiltres(const std::vector<SalonServiceRealise>& services,
                                                 const std::optional<salon::Periode>& periode) {
    if (!periode) return services;
    const salon::Periode::Bornes bornes = periode->bornes();
    std::vector<SalonServiceRealise> out;
    for (const SalonServiceRealise& s : services)
        if (bornes.contient(s.createdAt)) out.push_back(s);
    return out;
}

CarteService carteService(const SalonServiceRealise& s) {
    CarteService c;
    c.titre = s.numero;
    c.ligne = s.serviceNom + QStringLiteral(" · Table ") + s.tableNumero + QStringLiteral(" · ") + s.coiffeurNom;
    if (s.clientNom && !s.clientNom->isEmpty()) c.client = QStringLiteral("Client: ") + *s.clientNom;
    c.date = salon::formatDateTime(s.createdAt);
    if (s.remise > 0) c.remise = QStringLiteral("Remise: -") + salon::montantDevise(s.remise, s.devise);
    c.prix = salon::montantDevise(s.prix, s.devise);
    // A record without a server id, or with an empty one, is listed but not offered for
    // reprinting.
    c.reimprimable = s.syncId && !s.syncId->isEmpty();
    return c;
}

// Rounding to whole cents absorbs floating-point noise: 0.1 + 0.2 and 0.3 both become 30.
bool memeMontant(double a, double b) { return std::llround(a * 100) == std::llround(b * 100); }

// Two absent ids match, while one absent id never matches a present one. The comparison is on
// text: 42 matches " 42 " but not "042".
bool memeId(const std::optional<int64_t>& serveur, const std::optional<QString>& envoye) {
    if (!serveur || !envoye) return !serveur && !envoye;
    return QString::number(*serveur) == envoye->trimmed();
}

namespace {
// Rows without an id are skipped, as they have nothing to be recognised by later.
std::set<QString> idsConnus(const std::vector<SalonServiceRealise>& rows) {
    std::set<QString> ids;
    for (const SalonServiceRealise& r : rows)
        if (r.syncId) ids.insert(*r.syncId);
    return ids;
}
} // namespace

QCoro::Task<std::optional<ReadBack>> retrouverService(NouveauService demande, std::set<QString> connus, DateTime depuis) {
    const sector::Session s = sector::lireSession();
    if (!s.complete()) co_return std::nullopt;
    http::QueryItems query{{QStringLiteral("succursale_id"), QString::number(*s.succursaleId)},
                           {QStringLiteral("date_from"), QStringLiteral("2000-01-01")},
                           {QStringLiteral("date_to"), Clock::now().toDateOnly()}};
    QCoro::Task<std::optional<Json>> reading = readBackList(QStringLiteral("coiffage.php"), std::move(query));
    const std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    // This stores the new record too, which does not hide it from the search below: `connus` is a
    // copy received from the caller, not read again here.
    SalonStore().upsertSalonServicesRealises(recordsOf<SalonServiceRealise>(*list), *s.succursaleId, *s.companyId);
    // With the margin of 600 seconds, a press at 10:00:00 accepts records dated from 09:50:00.
    const DateTime depuisMarge = depuis.addSeconds(-kMargeHorlogeSecondes);
    const QString client = demande.clientNom.trimmed();
    co_return findCreated<SalonServiceRealise>(*list, connus, [&](const SalonServiceRealise& r) {
        return memeId(r.tableId, demande.tableId) && memeId(r.coiffeurId, demande.coiffeurId) &&
               memeId(r.serviceId, demande.serviceId) && r.clientNom.value_or(QString()).trimmed() == client &&
               memeMontant(r.remise, demande.remise) && r.createdAt >= depuisMarge;
    });
}

QCoro::Task<OperationResult> enregistrerService(ServerOperation& op, NouveauService demande) {
    const sector::Session s = sector::lireSession();
    std::set<QString> connus;
    // Read before anything is sent; with an incomplete session the set stays empty.
    if (s.complete()) connus = idsConnus(SalonStore().getAllSalonServicesRealises(*s.succursaleId, *s.companyId));
    const DateTime depuis = Clock::now();
    ServerOperation::Send send = [demande](ReadBackSession session) {
        return sendWithToken(session, [demande](QString token) { return SalonService::nouveau_service(std::move(token), demande); });
    };
    // The captures are copies, so the check compares against the state at the press however late
    // it runs.
    ServerOperation::Verify verify = [demande, connus, depuis] { return retrouverService(demande, connus, depuis); };
    // One operation checks out every chair: an unknown outcome stands only for the same checkout,
    // as its read-back tells it apart.
    const QString subject = QStringList{demande.tableId.value_or(QString()), demande.coiffeurId.value_or(QString()),
                                        demande.serviceId.value_or(QString()), demande.clientNom.trimmed(),
                                        http::formatReal(demande.remise)}
                                .join(QLatin1Char('/'));
    // The payment mode is part of neither the subject nor the read-back's comparison, so two
    // checkouts that differ only in mode count as the same one.
    return op.run(QStringLiteral("Connexion requise pour encaisser un service"), std::move(send), std::move(verify),
                  QStringLiteral("service:") + subject);
}

} // namespace kesoru::coiffage
