/*
 * Works out what a branch owes its stylists, opens a payout for one currency and sends it. Dues
 * come from two database sums, shares and payouts, joined on the whole number idServeur reads from
 * a stylist's syncId. A due above the threshold becomes a Paiement, which limits the typed amount
 * to what is owed. payer notes the payouts already known and the time before it hands the request
 * to the ServerOperation, and retrouverPaiement uses both to recognise the new payout when the
 * reply was lost.
 */
#include "viewmodels/revenu_coiffure.h"

#include "core/clock.h"
#include "core/readers.h"
#include "viewmodels/coiffage.h"
#include "services/database/salon_store.h"
#include "utils/money_format.h"

#include <algorithm>
#include <unordered_map>

namespace kesoru::revenu {

namespace {

bool estUsd(const QString& devise) { return devise == QLatin1String("USD"); }

struct Totaux {
    double cdf = 0;
    double usd = 0;
};

// The conditional picks which field receives the sum, and operator[] starts a missing stylist at
// zero. Any currency other than the exact text USD is added to cdf: rows (7, USD, 10) and (7, CDF,
// 5000) give entry 7 with usd 10 and cdf 5000.
std::unordered_map<int64_t, Totaux> parCoiffeur(const std::vector<SalonSomme>& sommes) {
    std::unordered_map<int64_t, Totaux> out;
    for (const SalonSomme& s : sommes) (estUsd(s.devise) ? out[s.coiffeurId].usd : out[s.coiffeurId].cdf) += s.total;
    return out;
}

} // namespace

std::optional<int64_t> idServeur(const Coiffeur& coiffeur) {
    if (!coiffeur.syncId) return std::nullopt;
    return parseWholeText(coiffeur.syncId->trimmed().toStdString());
}

std::vector<SoldeCoiffeur> recalculerSoldes(int64_t succursaleId, int64_t companyId, const SalonStore& store) {
    const auto parts = parCoiffeur(store.sumPartCoiffeurParCoiffeur(succursaleId, companyId));
    // This sum takes no branch, so it may hold ids outside it; the lookups below keep only the
    // listed stylists.
    const auto payes = parCoiffeur(store.sumMontantPayeParCoiffeur());
    std::vector<SoldeCoiffeur> out;
    for (Coiffeur& c : store.getAllCoiffeurs(succursaleId, companyId)) {
        SoldeCoiffeur s;
        // Without a server id there is nothing to join on: the stylist is still listed, with both
        // dues at 0.
        if (const std::optional<int64_t> id = idServeur(c)) {
            // An id missing from a map leaves zeros. Shares of 30 USD and payouts of 12 give 18;
            // payouts of 12 with no share give -12.
            Totaux part, paye;
            if (const auto it = parts.find(*id); it != parts.end()) part = it->second;
            if (const auto it = payes.find(*id); it != payes.end()) paye = it->second;
            s.dueCdf = part.cdf - paye.cdf;
            s.dueUsd = part.usd - paye.usd;
        }
        s.coiffeur = std::move(c);
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<SalonPaiementCoiffeur> paiementsAffiches(int64_t succursaleId, int64_t companyId, const SalonStore& store) {
    std::vector<int64_t> ids;
    for (const Coiffeur& c : store.getAllCoiffeurs(succursaleId, companyId, false))
        if (const std::optional<int64_t> id = idServeur(c)) ids.push_back(*id);
    // unique drops only adjacent duplicates, so the sort has to come first.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return store.getSalonPaiementsCoiffeurs(ids);
}

QString Paiement::libelle() const { return estUsd(devise) ? QStringLiteral("USD") : QStringLiteral("FC"); }

QString Paiement::texte(double value) const {
    return money::fixe(value, estUsd(devise) ? 2 : 0) + QLatin1Char(' ') + libelle();
}

QString Paiement::montantInitial() const { return money::fixe(du, estUsd(devise) ? 2 : 0); }

double Paiement::montant(const QString& texte) const {
    // The inner max keeps the upper bound from falling below 0, which std::clamp requires. With 20
    // due, 25 gives 20 and -3 gives 0; with -4 due, any amount gives 0.
    return std::clamp(money::lireMontant(texte).value_or(0), 0.0, std::max(du, 0.0));
}

QString Paiement::reste(const QString& saisie) const { return texte(du - montant(saisie)); }

std::optional<Paiement> ouvrirPaiement(const SoldeCoiffeur& solde, const QString& devise) {
    Paiement p;
    p.devise = estUsd(devise) ? QStringLiteral("USD") : QStringLiteral("CDF");
    p.du = estUsd(devise) ? solde.dueUsd : solde.dueCdf;
    // Written as a negation so that a NaN due is refused too.
    if (!(p.du > kSeuil)) return std::nullopt;
    return p;
}

QCoro::Task<std::optional<ReadBack>> retrouverPaiement(PaiementCoiffeur demande, std::set<QString> connus, DateTime depuis) {
    const sector::Session s = sector::lireSession();
    if (!s.complete()) co_return std::nullopt;
    http::QueryItems query{{QStringLiteral("get_paiements"), QStringLiteral("1")},
                           {QStringLiteral("succursale_id"), QString::number(*s.succursaleId)}};
    // Must be called before the first suspension: readBackList picks up the session of the press
    // being verified only while that verification is being started.
    QCoro::Task<std::optional<Json>> reading = readBackList(QStringLiteral("revenu_coiffure.php"), std::move(query));
    const std::optional<Json> list = co_await reading;
    if (!list) co_return std::nullopt;
    SalonStore().upsertSalonPaiementsCoiffeurs(recordsOf<SalonPaiementCoiffeur>(*list));
    const DateTime depuisMarge = depuis.addSeconds(-coiffage::kMargeHorlogeSecondes);
    const std::optional<QString> coiffeur = demande.coiffeurId;
    co_return findCreated<SalonPaiementCoiffeur>(*list, connus, [&](const SalonPaiementCoiffeur& p) {
        return coiffage::memeId(p.coiffeurId, coiffeur) && p.devise == demande.devise &&
               coiffage::memeMontant(p.montantPaye, demande.montant) && p.createdAt >= depuisMarge;
    });
}

QCoro::Task<OperationResult> payer(ServerOperation& op, PaiementCoiffeur demande) {
    // Taken before the send, so a payout this press creates cannot already be among the known
    // ones.
    std::set<QString> connus;
    for (const SalonPaiementCoiffeur& p : SalonStore().getAllSalonPaiementsCoiffeurs())
        if (p.syncId) connus.insert(*p.syncId);
    const DateTime depuis = Clock::now();
    // payer returns while the operation is still running, so the callbacks hold copies and no
    // references to its locals.
    ServerOperation::Send send = [demande](ReadBackSession session) {
        return sendWithToken(session, [demande](QString token) { return SalonService::payer_coiffeur(std::move(token), demande); });
    };
    ServerOperation::Verify verify = [demande, connus, depuis] { return retrouverPaiement(demande, connus, depuis); };
    // The subject names the stylist, so a new press for the same one, after a payout left
    // unverified, takes that payout's verdict first.
    return op.run(QStringLiteral("Connexion requise pour payer un coiffeur"), std::move(send), std::move(verify),
                  QStringLiteral("coiffeur:") + demande.coiffeurId);
}

} // namespace kesoru::revenu
