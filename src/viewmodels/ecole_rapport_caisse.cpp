/*
 * Turns a period's payments and expenses into the cash report: totals, filtered lines, breakdowns
 * and print data. The caller gathers booked lines, queued lines and expenses, retenirPeriode
 * settles what the Rapport holds, and the later functions only read it. Filters act on payment
 * lines alone, so the totals stay those of the whole report while lines and breakdowns narrow. An
 * amount counts as dollars when enDollars says so and as francs otherwise.
 */
#include "viewmodels/ecole_rapport_caisse.h"

#include "services/database/depenses_store.h"
#include "utils/money_format.h"
#include "viewmodels/ecole_historique.h"
#include "viewmodels/ecole_reception.h"
#include "viewmodels/ecole_recouvrement.h"
#include "viewmodels/ecole_setup.h"

#include <algorithm>
#include <map>

namespace kesoru::ecole {

bool peutVoirRapportCaisse(const std::optional<User>& user) {
    return estAdministrateur(user) || (user && user->manageEcoleReception);
}

std::vector<SchoolPaymentLine> lignesProvisoires(const std::vector<PendingSchoolPayment>& queue, const Refus& refus,
                                                 const std::unordered_map<int64_t, const Student*>& eleves,
                                                 const std::optional<QString>& caissier, const QString& from,
                                                 const QString& to) {
    std::vector<SchoolPaymentLine> out;
    for (const PendingSchoolPayment& p : argentRecu(queue, refus))
        if (std::optional<SchoolPaymentLine> l = ligneProvisoire(p, eleves, caissier, from, to)) out.push_back(std::move(*l));
    return out;
}

// Replaces both lists, so a second call does not add to the first. Only the expenses are tested
// against the period here: booked and queued lines must already be limited to it. Both end days
// are kept, and yyyy-MM-dd texts of equal width sort like the dates they name.
void retenirPeriode(Rapport& r, std::vector<SchoolPaymentLine> booked, std::vector<SchoolPaymentLine> provisoires,
                    std::vector<Depense> depenses, const QDate& from, const QDate& to) {
    r.lignes.clear();
    for (SchoolPaymentLine& l : booked)
        if (l.statut == QStringLiteral("actif")) r.lignes.push_back(std::move(l));
    for (SchoolPaymentLine& l : provisoires) r.lignes.push_back(std::move(l));
    const QString a = jourIso(from), b = jourIso(to);
    r.depenses.clear();
    for (Depense& d : depenses) {
        const QString jour = QString::fromStdString(d.dateDepense.toIsoString()).left(10);
        if (jour >= a && jour <= b) r.depenses.push_back(std::move(d));
    }
}

std::vector<Depense> depensesAutourDe(DatabaseService& db, int64_t companyId, const QDate& from, const QDate& to) {
    const auto jour = [](const QDate& d) { return DateTime::local(d.year(), d.month(), d.day()); };
    // For 10 to 12 May the store is asked for 9 to 13 May; retenirPeriode then trims the surplus
    // by the day written in each date.
    return DepensesStore(db).getDepensesOfDays(companyId, jour(from).addDays(-1), jour(to).addDays(1));
}

Totaux totaux(const Rapport& r) {
    Totaux t;
    for (const SchoolPaymentLine& l : r.lignes) (enDollars(l.devise) ? t.encaisseUsd : t.encaisseFc) += l.montant;
    for (const Depense& d : r.depenses) (enDollars(d.devise) ? t.depensesUsd : t.depensesFc) += d.montant;
    // Counts lines, not receipts: a receipt covering two fees adds 2.
    t.paiements = int(r.lignes.size());
    return t;
}

namespace {
// The filter, the cashier list and the breakdown all name a cashier through this, so a name picked
// from the list matches its lines exactly.
QString caissierDe(const SchoolPaymentLine& l) {
    return l.caissierNomCache && !l.caissierNomCache->isEmpty() ? *l.caissierNomCache : QStringLiteral("-");
}
} // namespace

bool retenue(const SchoolPaymentLine& l, const FiltreRapport& f) {
    if (f.classe && l.classeId != f.classe) return false;
    if (f.frais && l.feeId != f.frais) return false;
    if (f.caissier && caissierDe(l) != *f.caissier) return false;
    return true;
}

std::vector<SchoolPaymentLine> lignesFiltrees(const Rapport& r, const FiltreRapport& f) {
    std::vector<SchoolPaymentLine> out;
    for (const SchoolPaymentLine& l : r.lignes)
        if (retenue(l, f)) out.push_back(l);
    // Stable, so payments with equal dates keep the report's order, booked before queued.
    std::stable_sort(out.begin(), out.end(),
                     [](const SchoolPaymentLine& a, const SchoolPaymentLine& b) { return a.datePaiement > b.datePaiement; });
    return out;
}

QStringList caissiers(const Rapport& r) {
    QStringList out;
    for (const SchoolPaymentLine& l : r.lignes)
        if (!out.contains(caissierDe(l))) out << caissierDe(l);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<Groupe> _aggregate(const std::vector<SchoolPaymentLine>& lines,
                               const std::function<QString(const SchoolPaymentLine&)>& key) {
    std::vector<Groupe> out;
    std::map<QString, size_t> at;
    for (const SchoolPaymentLine& l : lines) {
        const QString k = key(l);
        // The map holds positions rather than pointers because `out` may reallocate as it grows. A
        // new group's position is the size of `out` just before it is pushed.
        auto [it, nouveau] = at.try_emplace(k, out.size());
        if (nouveau) out.push_back({k});
        Groupe& g = out[it->second];
        (enDollars(l.devise) ? g.usd : g.fc) += l.montant;
        g.nombre += 1;
    }
    // Sorting waits until the end, since it makes the positions in `at` wrong. A group of 5000
    // francs comes before one of 100 dollars.
    std::stable_sort(out.begin(), out.end(), [](const Groupe& a, const Groupe& b) { return a.fc + a.usd > b.fc + b.usd; });
    return out;
}

Repartitions repartitions(const std::vector<SchoolPaymentLine>& f) {
    Repartitions r;
    // Groups go by cached name, not id, so two fees of the same name share one group. A line
    // without a fee name counts as a general payment.
    r.parRubrique = _aggregate(f, [](const SchoolPaymentLine& l) { return l.feeNomCache.value_or(kGeneral); });
    r.parClasse = _aggregate(f, [](const SchoolPaymentLine& l) {
        return l.classeNomCache && !l.classeNomCache->isEmpty() ? *l.classeNomCache : QStringLiteral("Classe inconnue");
    });
    r.parMode = _aggregate(f, [](const SchoolPaymentLine& l) { return libelleMode(l.modePaiement); });
    r.parCaissier = _aggregate(f, caissierDe);
    return r;
}

RapportImprime imprime(const Rapport& r, const FiltreRapport& f, const QDate& from, const QDate& to) {
    RapportImprime out;
    out.from = from;
    out.to = to;
    out.totaux = totaux(r);
    out.lignes = lignesFiltrees(r, f);
    out.repartitions = repartitions(out.lignes);
    out.depenses = r.depenses;
    return out;
}

QString nomFichierRapport(const QDate& from, const QDate& to) {
    return QStringLiteral("rapport_caisse_ecole_") + jourIso(from) + QLatin1Char('_') + jourIso(to) + QStringLiteral(".pdf");
}

QString libelleDepense(const Depense& d) {
    // A whole amount loses its decimals: 12 dollars give "-12 USD".
    return QLatin1Char('-') + fmtEcole(d.montant) + QLatin1Char(' ') + (enDollars(d.devise) ? kUsd : kCdf);
}

} // namespace kesoru::ecole
