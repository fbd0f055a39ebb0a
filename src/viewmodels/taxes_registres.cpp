/*
 * Loads taxpayers, tariffs and agents' remittances, and queues new tariffs and remittances. Both
 * kinds of entry take the same path: a `verifier` function returns the first message that refuses
 * the form, then an `enregistrer` function builds a new record with a free batch id, a copied name
 * and default values, and inserts it. The loaders resolve the session first and do their reads
 * inside `lectureLocale`. `estimation` finds an agent's payments by name and not by id, so the
 * text it is given must equal the name cached in the lines.
 */
#include "viewmodels/taxes_registres.h"

#include "core/clock.h"
#include "services/database/tax_store.h"
#include "services/database/user_store.h"
#include "utils/batch_ids.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "viewmodels/taxes_collecte.h"

#include <cmath>

namespace kesoru::taxes {

std::vector<PuceSolde> pucesSolde(const TaxContribuable& c) {
    std::vector<PuceSolde> out;
    // The threshold hides the residue of floating-point sums: 0.005 is not due, 0.01 is. A
    // negative balance is not due either. Balances of 1500 and 12.5 give two chips, "1500 FC" and
    // "12.50 USD".
    if (c.soldeCdf > kSeuilDu) out.push_back({money::fixe(c.soldeCdf, 0) + QStringLiteral(" FC"), true});
    if (c.soldeUsd > kSeuilDu) out.push_back({money::fixe(c.soldeUsd, 2) + QStringLiteral(" USD"), true});
    // Guarantees at least one chip, so a card is never left without a status.
    if (out.empty()) out.push_back({QStringLiteral("À jour"), false});
    return out;
}

std::vector<TaxContribuable> chargerContribuables(const Session& s, const TaxStore& store) {
    const auto [companyId, succursaleId] = sector::societeEtSuccursale(s);
    return sector::lectureLocale([&] { return store.getAllTaxContribuables(succursaleId, companyId); });
}

const std::vector<std::pair<QString, QString>>& periodicites() {
    static const std::vector<std::pair<QString, QString>> p = {{QStringLiteral("unique"), QStringLiteral("Unique")},
                                                               {QStringLiteral("journaliere"), QStringLiteral("Journalière")},
                                                               {QStringLiteral("mensuelle"), QStringLiteral("Mensuelle")},
                                                               {QStringLiteral("annuelle"), QStringLiteral("Annuelle")}};
    return p;
}

QString libellePeriodicite(const QString& code) {
    for (const auto& [c, label] : periodicites())
        if (c == code) return label;
    // A code missing from the table is shown as it is, so the value stays visible.
    return code;
}

TarifsListe chargerTarifs(const Session& s, const TaxStore& store) {
    // Tariffs belong to the company, so a session without a branch can still load them.
    const int64_t companyId = sector::societe(s);
    return sector::lectureLocale([&] {
        TarifsListe l;
        l.types = store.getAllTaxTypes(companyId);
        l.tarifs = store.getAllTaxTarifs(companyId);
        l.file = store.getAllPendingTaxTarifs(companyId);
        return l;
    });
}

QString nomType(const std::vector<TaxType>& types, int64_t id) {
    for (const TaxType& t : types)
        if (t.id == id) return t.nom;
    // Reached when the type is not in the loaded list: id 7 gives "Taxe #7".
    return QStringLiteral("Taxe #") + QString::number(id);
}

std::optional<QString> verifierTarif(const PendingTaxTarif& saisie) {
    // 0 stands for no type chosen. It is tested before the amount, so a form with both missing
    // shows only this message.
    if (saisie.taxTypeId == 0) return kChoisirType;
    if (!(saisie.montant > 0)) return kMontantPositif;
    return std::nullopt;
}

PendingTaxTarif enregistrerTarif(const PendingTaxTarif& saisie, const std::vector<TaxType>& types, int64_t companyId,
                                 const TaxStore& store) {
    PendingTaxTarif t;
    t.localBatchId = nextFreeBatchId(QStringLiteral("TARIF-"), [&](const QString& id) { return store.hasPendingTaxTarifBatch(id); });
    t.taxTypeId = saisie.taxTypeId;
    // When no loaded type has this id, the cached name stays unset and the tariff is queued all
    // the same.
    for (const TaxType& type : types)
        if (type.id == t.taxTypeId) t.taxTypeNomCache = type.nom;
    t.montant = saisie.montant;
    // Only an empty currency is replaced; any other text is kept as given, unlike in
    // `enregistrerPaiement`.
    t.devise = saisie.devise.isEmpty() ? QStringLiteral("CDF") : saisie.devise;
    t.periodicite = saisie.periodicite.isEmpty() ? QStringLiteral("unique") : saisie.periodicite;
    t.companyId = companyId;
    t.createdAt = Clock::now();
    t.id = store.insertPendingTaxTarif(t);
    return t;
}

// The sign does not matter and the limit is excluded: -0.009 is balanced, 0.01 is not.
bool estEquilibre(double ecart) { return std::fabs(ecart) < 0.01; }

QString nomAgent(const Json& user) {
    // Trimming removes the joining space when one of the names is missing, and leaves an empty
    // text when both are, which leads to the fallbacks below.
    const QString nom = (mapText(user, "first_name").value_or(QString()) + QLatin1Char(' ') +
                         mapText(user, "last_name").value_or(QString()))
                            .trimmed();
    if (!nom.isEmpty()) return nom;
    if (const std::optional<QString> username = mapText(user, "username")) return *username;
    return QStringLiteral("Agent #") + mapText(user, "id").value_or(QString());
}

std::optional<int64_t> idAgent(const Json& user) {
    const std::optional<QString> id = mapText(user, "id");
    if (!id) return std::nullopt;
    bool ok = false;
    const qlonglong v = id->toLongLong(&ok);
    // An unreadable id gives none and not 0, because 0 means that no agent is chosen.
    return ok ? std::optional<int64_t>(v) : std::nullopt;
}

Rapprochements chargerRapprochements(const Session& s, const TaxStore& store) {
    const int64_t companyId = sector::societe(s);
    return sector::lectureLocale([&] {
        Rapprochements r;
        r.agents = UserStore().getAllUsersLocal();
        r.serveur = store.getAllTaxReversements(companyId);
        r.file = store.getAllPendingTaxReversements(companyId);
        return r;
    });
}

double estimation(const std::vector<TaxPaymentLine>& lines, const QString& agent, const QString& devise) {
    double total = 0;
    // A line without an agent name counts for nobody. With 100 CDF "actif", 50 CDF "annule" and 20
    // USD "actif" under the same name, the CDF total is 100.
    for (const TaxPaymentLine& l : lines)
        if (l.statut == QLatin1String("actif") && l.devise == devise && l.agentNomCache && *l.agentNomCache == agent)
            total += l.montant;
    return total;
}

double estimation(const TaxStore& store, int64_t companyId, const QString& agent, const QDate& from, const QDate& to,
                  const QString& devise) {
    // The store limits the lines to the window, and the overload above filters by status, currency
    // and name.
    return estimation(store.getAllTaxPaymentLines(companyId, jourIso(from), jourIso(to)), agent, devise);
}

bool chevauche(const QString& debut, const QString& fin, const QDate& from, const QDate& to) {
    const std::optional<DateTime> d = DateTime::parse(debut);
    const std::optional<DateTime> f = DateTime::parse(fin);
    if (!d || !f) return true;
    // The time is cut off so that whole days are compared; otherwise a start late on the window's
    // last day would fall outside it.
    const QDate dd(d->year(), d->month(), d->day());
    const QDate ff(f->year(), f->month(), f->day());
    // Sharing a single day is enough: for a window from the 10th to the 20th, a remittance from
    // the 5th to the 10th belongs, one from the 21st to the 25th does not.
    if (ff < from) return false;
    return !(dd > to);
}

std::optional<QString> verifierReversement(const PendingTaxReversement& saisie) {
    if (saisie.agentUserId == 0) return kChoisirAgent;
    // The negated test refuses NaN as well as zero and negative amounts.
    if (!(saisie.montantReverse > 0)) return kMontantReverse;
    return std::nullopt;
}

PendingTaxReversement enregistrerReversement(const PendingTaxReversement& saisie, const std::vector<Json>& agents,
                                             int64_t companyId, const TaxStore& store) {
    PendingTaxReversement r;
    r.localBatchId = nextFreeBatchId(QStringLiteral("REV-"), [&](const QString& id) { return store.hasPendingTaxReversementBatch(id); });
    r.agentUserId = saisie.agentUserId;
    // `idAgent` gives an optional, and an empty one never equals a number, so users without a
    // readable id are passed over. If nobody matches, the name stays unset.
    for (const Json& a : agents)
        if (idAgent(a) == saisie.agentUserId) r.agentNomCache = nomAgent(a);
    r.dateDebut = saisie.dateDebut;
    r.dateFin = saisie.dateFin;
    r.devise = saisie.devise.isEmpty() ? QStringLiteral("CDF") : saisie.devise;
    r.montantReverse = saisie.montantReverse;
    // A missing note and a blank one end up the same: both are trimmed to an empty text and not
    // stored.
    const QString note = saisie.note.value_or(QString()).trimmed();
    if (!note.isEmpty()) r.note = note;
    r.companyId = companyId;
    r.createdAt = Clock::now();
    // If the insert throws, no record is returned, so a caller that gets one can rely on its row
    // id.
    r.id = store.insertPendingTaxReversement(r);
    return r;
}

} // namespace kesoru::taxes
