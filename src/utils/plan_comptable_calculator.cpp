/*
 * Turns a chart of accounts and a list of journal entries into balances, ledgers and balance-sheet
 * totals for a period. Entries are first narrowed to the period and paired with their instant; the
 * helpers then gather the pairs under each listed account id and sum or sort them. The
 * single-account ledger instead picks its own entries, and computePeriode runs the balance, the
 * sheet and the ledgers over one filtered list. Pairs and ledger lines hold pointers into the
 * caller's entries, so those must stay in place while such results are in use.
 */
#include "utils/plan_comptable_calculator.h"

#include <algorithm>
#include <unordered_map>

namespace kesoru {

namespace {

// An entry with its instant, read once: a local date-time's instant costs a time-zone lookup, too
// dear to pay on every comparison of a sort or in every computation over the same entries.
struct Datee {
    // Microseconds since the epoch; both the period test and the ledger sort compare this and
    // leave the date-time alone.
    int64_t instant;
    // Points into the span the caller gave and owns nothing.
    const EcritureJournal* e;
};

// Both ends become instants once, so testing an entry is two integer comparisons. With bounds 100
// and 200, the instants 100 and 200 pass and 201 does not; when the end lies before the start,
// nothing passes.
struct Bornes {
    int64_t debut;
    int64_t fin;
    Bornes(const DateTime& d, const DateTime& f) : debut(d.microsecondsSinceEpoch()), fin(f.microsecondsSinceEpoch()) {}
    bool contient(int64_t t) const { return t >= debut && t <= fin; }
};

// The entries of the period with their instants, in the order given.
std::vector<Datee> dansLaPeriode(std::span<const EcritureJournal> ecritures, const DateTime& debut, const DateTime& fin) {
    const Bornes periode(debut, fin);
    std::vector<Datee> out;
    // Room for the whole input is an upper bound, so filling the list never reallocates.
    out.reserve(ecritures.size());
    for (const EcritureJournal& e : ecritures)
        if (const int64_t t = e.dateEcriture.microsecondsSinceEpoch(); periode.contient(t)) out.push_back({t, &e});
    return out;
}

// An id that is not in the map still gets a label: 7 gives "Compte #7". An entry may name an
// account outside the list, and its line must remain readable.
QString libelleContrepartie(int64_t id, const std::map<int64_t, CompteComptable>& comptesParId) {
    const auto it = comptesParId.find(id);
    if (it == comptesParId.end()) return QStringLiteral("Compte #") + QString::number(id);
    return it->second.compteNumero + QStringLiteral(" - ") + it->second.compteNom;
}

// Counterpart labels made once per account for all the ledgers of one call.
struct Libelles {
    // Held by reference, so the map must outlive this cache.
    const std::map<int64_t, CompteComptable>& comptesParId;
    std::unordered_map<int64_t, QString> faits{};
    // The reference returned stays good while further labels are added: an unordered_map may
    // rehash, but its elements do not move.
    const QString& de(int64_t id) {
        auto it = faits.find(id);
        if (it == faits.end()) it = faits.emplace(id, libelleContrepartie(id, comptesParId)).first;
        return it->second;
    }
};

// The ledger of `compte` over its entries of the period, given in period order. The sort is
// stable: entries of the same instant keep the order they were given in.
GrandLivreCompte ledgerOf(const CompteComptable& compte, std::vector<Datee>& siennes, Libelles& libelles) {
    // Reorders the caller's vector in place. The order matters beyond display, since each line's
    // running balance depends on the lines before it.
    std::stable_sort(siennes.begin(), siennes.end(), [](const Datee& a, const Datee& b) { return a.instant < b.instant; });
    GrandLivreCompte out;
    out.compte = compte;
    // Starting from the signed balance lets debits add and credits subtract for every type of
    // account. A credit account opening at 500 starts at -500, and a credit of 200 takes it to
    // -700.
    double solde = PlanComptableCalculator::soldeInitialSigne(compte);
    // An account without an id arrives with no entries, so the 0 is never compared with a real
    // account id.
    const int64_t id = compte.id.value_or(0);
    out.lignes.reserve(siennes.size());
    for (const Datee& d : siennes) {
        const EcritureJournal* e = d.e;
        GrandLivreLigne l;
        l.ecriture = e;
        // The debit side first: an entry naming the account twice is one debit line.
        if (e->compteDebitId == id) {
            l.debit = e->montant;
            solde += e->montant;
            l.contrepartie = libelles.de(e->compteCreditId);
        } else {
            // Whatever is not on the debit side is taken as a credit, so each entry passed in must
            // name this account on at least one side.
            l.credit = e->montant;
            solde -= e->montant;
            l.contrepartie = libelles.de(e->compteDebitId);
        }
        l.solde = solde;
        out.lignes.push_back(std::move(l));
    }
    out.soldeFinal = solde;
    return out;
}

// One pass over the entries rather than one per account: the same sums, in the same order.
std::map<int64_t, CompteSolde> balanceOf(std::span<const CompteComptable> comptes, const std::vector<Datee>& periode) {
    struct Totaux {
        double debit = 0;
        double credit = 0;
    };
    // Only listed accounts get a slot, which is how the pass below ignores entries on other
    // accounts. An id listed twice shares one slot.
    std::unordered_map<int64_t, Totaux> parCompte;
    parCompte.reserve(comptes.size());
    for (const CompteComptable& c : comptes)
        if (c.id) parCompte.try_emplace(*c.id);
    for (const Datee& d : periode) {
        // The two sides are looked up separately: an entry with one side on an unlisted account
        // still counts for the other side.
        if (const auto it = parCompte.find(d.e->compteDebitId); it != parCompte.end()) it->second.debit += d.e->montant;
        if (const auto it = parCompte.find(d.e->compteCreditId); it != parCompte.end()) it->second.credit += d.e->montant;
    }
    std::map<int64_t, CompteSolde> out;
    for (const CompteComptable& c : comptes) {
        if (!c.id) continue;
        // The lookup cannot fail, as the first loop made a slot for each id; an account without
        // movement finds zeros there.
        const Totaux& t = parCompte.at(*c.id);
        // A debit account opening at 100 with debits of 50 and credits of 30 gets a solde of 120.
        // When an id is listed twice, the later account's result stays.
        out[*c.id] = CompteSolde{.totalDebit = t.debit, .totalCredit = t.credit,
                                 .solde = PlanComptableCalculator::soldeInitialSigne(c) + t.debit - t.credit};
    }
    return out;
}

std::vector<GrandLivreCompte> ledgersOf(std::span<const CompteComptable> comptes, const std::vector<Datee>& periode) {
    // A named local because the label cache below keeps a reference to it.
    const std::map<int64_t, CompteComptable> comptesParId = PlanComptableCalculator::parId(comptes);
    // Each entry goes once to each account it names, in the order given.
    std::unordered_map<int64_t, std::vector<Datee>> parCompte;
    parCompte.reserve(comptesParId.size());
    for (const auto& [id, c] : comptesParId) parCompte.try_emplace(id);
    for (const Datee& d : periode) {
        if (const auto it = parCompte.find(d.e->compteDebitId); it != parCompte.end()) it->second.push_back(d);
        // Without this skip, an entry naming one account on both sides would land twice in its
        // list and give two ledger lines.
        if (d.e->compteCreditId == d.e->compteDebitId) continue;
        if (const auto it = parCompte.find(d.e->compteCreditId); it != parCompte.end()) it->second.push_back(d);
    }
    std::vector<GrandLivreCompte> out;
    // Stands in for the entries of accounts without an id: none can be tied to them, yet a
    // non-zero opening balance still earns them a ledger.
    std::vector<Datee> aucune;
    Libelles libelles{comptesParId};
    for (const CompteComptable& c : comptes) {
        std::vector<Datee>& siennes = c.id ? parCompte.at(*c.id) : aucune;
        // The test is on lines, not on sums: a debit of 50 cancelled by a credit of 50 still gives
        // a ledger.
        if (siennes.empty() && c.soldeInitial == 0) continue;
        out.push_back(ledgerOf(c, siennes, libelles));
    }
    return out;
}

} // namespace

// The other formulas lean on this sign: balances and ledgers add debits and subtract credits
// without looking at the type, and computeBilan turns liabilities and income positive again.
double PlanComptableCalculator::soldeInitialSigne(const CompteComptable& compte) {
    return compte.estDebiteur() ? compte.soldeInitial : -compte.soldeInitial;
}

std::vector<EcritureJournal> PlanComptableCalculator::_filtrePeriode(std::span<const EcritureJournal> ecritures,
                                                                     const DateTime& debut, const DateTime& fin) {
    std::vector<EcritureJournal> out;
    // Copies the entries out, so this result, unlike the pointer lists, does not depend on the
    // caller's span.
    for (const Datee& d : dansLaPeriode(ecritures, debut, fin)) out.push_back(*d.e);
    return out;
}

std::map<int64_t, CompteSolde> PlanComptableCalculator::computeBalance(std::span<const CompteComptable> comptes,
                                                                       const DateTime& debut,
                                                                       std::span<const EcritureJournal> ecritures,
                                                                       const DateTime& fin) {
    return balanceOf(comptes, dansLaPeriode(ecritures, debut, fin));
}

GrandLivreCompte PlanComptableCalculator::computeGrandLivreCompte(const CompteComptable& compte,
                                                                  const std::map<int64_t, CompteComptable>& comptesParId,
                                                                  const DateTime& debut,
                                                                  std::span<const EcritureJournal> ecritures,
                                                                  const DateTime& fin) {
    std::vector<Datee> siennes;
    const int64_t id = compte.id.value_or(0);
    const Bornes periode(debut, fin);
    // Without an id no entry can match, and the ledger holds the opening balance alone. Unlike
    // ledgersOf, this function returns a ledger even when that balance is 0.
    if (compte.id)
        for (const EcritureJournal& e : ecritures) {
            // Account ids are compared before the date is read, so entries on other accounts cost
            // no time-zone lookup.
            if (e.compteDebitId != id && e.compteCreditId != id) continue;
            const int64_t t = e.dateEcriture.microsecondsSinceEpoch();
            if (periode.contient(t)) siennes.push_back({t, &e});
        }
    Libelles libelles{comptesParId};
    return ledgerOf(compte, siennes, libelles);
}

std::vector<GrandLivreCompte> PlanComptableCalculator::computeGrandLivreTous(std::span<const CompteComptable> comptes,
                                                                             const DateTime& debut,
                                                                             std::span<const EcritureJournal> ecritures,
                                                                             const DateTime& fin) {
    return ledgersOf(comptes, dansLaPeriode(ecritures, debut, fin));
}

// Liabilities and income have negative soldes when in credit, hence the subtractions. Soldes of
// 1000 actif, -700 passif, -500 produit and 200 charge give a resultat of 300 and a
// passifPlusResultat of 1000, matching totalActif.
BilanResult PlanComptableCalculator::computeBilan(const std::map<int64_t, CompteSolde>& balance,
                                                  std::span<const CompteComptable> comptes) {
    double actif = 0;
    double passif = 0;
    BilanResult out;
    for (const CompteComptable& c : comptes) {
        // An account without an id, or absent from the balance, counts as 0 here and not as its
        // opening balance.
        double solde = 0;
        if (c.id)
            if (const auto it = balance.find(*c.id); it != balance.end()) solde = it->second.solde;
        if (c.compteType == QLatin1String("actif")) actif += solde;
        else if (c.compteType == QLatin1String("passif")) passif -= solde;
        else if (c.compteType == QLatin1String("charge")) out.totalCharges += solde;
        else if (c.compteType == QLatin1String("produit")) out.totalProduits -= solde;
    }
    out.totalActif = actif;
    out.resultat = out.totalProduits - out.totalCharges;
    out.passifPlusResultat = passif + out.resultat;
    return out;
}

PlanComptablePeriode PlanComptableCalculator::computePeriode(std::span<const CompteComptable> comptes, const DateTime& debut,
                                                             std::span<const EcritureJournal> ecritures, const DateTime& fin) {
    const std::vector<Datee> periode = dansLaPeriode(ecritures, debut, fin);
    PlanComptablePeriode out;
    out.ecritures.reserve(periode.size());
    // These pointers lead to the caller's entries and not into the local list, so they survive the
    // return.
    for (const Datee& d : periode) out.ecritures.push_back(d.e);
    out.balance = balanceOf(comptes, periode);
    // Must follow the balance, which it reads.
    out.bilan = computeBilan(out.balance, comptes);
    out.grandLivreTous = ledgersOf(comptes, periode);
    return out;
}

std::map<int64_t, CompteComptable> PlanComptableCalculator::parId(std::span<const CompteComptable> comptes) {
    std::map<int64_t, CompteComptable> out;
    // The accounts are copied into the map; when an id occurs twice, the last account wins.
    for (const CompteComptable& c : comptes)
        if (c.id) out[*c.id] = c;
    return out;
}

} // namespace kesoru
