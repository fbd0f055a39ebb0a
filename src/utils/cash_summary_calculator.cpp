/*
 * Adds up a period's cash movements into entries and exits per currency. compute walks the lists
 * one after another, drops what falls outside the period or has a status that does not count, and
 * passes the rest to a private accumulator, which derives the balances last. Sales go through
 * montantGarde first, itself built on montantEncaisse, so refunds and change are off before the
 * amount is added.
 */
#include "utils/cash_summary_calculator.h"

#include <algorithm>
#include <optional>

namespace kesoru {

namespace {

// Exact match: any other text, an empty one included, is counted as francs.
bool isUsd(const QString& currency) { return currency == QLatin1String("USD"); }

class Totals {
public:
    explicit Totals(const CashSummaryInput& in) : _in(in) {}

    bool inPeriod(const DateTime& at) const { return at >= _in.periodStart && at <= _in.periodEnd; }
    // A missing date is in no period.
    bool inPeriod(const std::optional<DateTime>& at) const { return at && inPeriod(*at); }

    void entry(const QString& currency, double amount) { (isUsd(currency) ? _r.entreesUsd : _r.entreesFc) += amount; }
    void exit(const QString& currency, double amount) { (isUsd(currency) ? _r.sortiesUsd : _r.sortiesFc) += amount; }
    void entryFc(double amount) { _r.entreesFc += amount; }
    void entryUsd(double amount) { _r.entreesUsd += amount; }

    CashSummaryResult result() {
        // Balances are derived here, so this is called after the last addition.
        _r.soldeFc = _r.entreesFc - _r.sortiesFc;
        _r.soldeUsd = _r.entreesUsd - _r.sortiesUsd;
        return _r;
    }

private:
    // Held by reference: the input must outlive this object.
    const CashSummaryInput& _in;
    CashSummaryResult _r;
};

// Tickets and invoice payments keep their dates as text; one that does not read is left out.
std::optional<DateTime> parsedDate(const QString& text) { return DateTime::parse(text); }

} // namespace

std::optional<double> montantGarde(const Vente& v, const RemboursementsParVente& remboursements) {
    const auto it = v.id ? remboursements.find(*v.id) : remboursements.end();
    // Returns are looked up before the cancelled flag, which would otherwise drop the sale: 10000
    // paid with 4000 refunded keeps 6000.
    if (it != remboursements.end()) return CashSummaryCalculator::montantEncaisse(v) - it->second;
    if (v.cancelled) return std::nullopt;
    return CashSummaryCalculator::montantEncaisse(v);
}

double CashSummaryCalculator::montantEncaisse(const Vente& v) {
    double kept = v.montantPaye;
    // With a total of 80, 100 paid and 20 of change gives 80; a stored 80 is not above the total,
    // so the change is not taken off twice.
    if (v.monnaie > 0 && v.montantPaye > v.totalTtc) kept -= v.monnaie;
    // A total of 0 sets no cap, otherwise the whole payment would count as nothing.
    return v.totalTtc > 0 ? std::min(kept, v.totalTtc) : kept;
}

CashSummaryResult CashSummaryCalculator::compute(const CashSummaryInput& in) {
    Totals t(in);
    static const RemboursementsParVente none;
    const RemboursementsParVente& remboursements = in.remboursements ? *in.remboursements : none;
    // A dollar sale stored as 28000 francs enters as 10 dollars at a rate of 2800.
    for (const Vente& v : in.ventes) {
        const std::optional<double> kept = montantGarde(v, remboursements);
        if (!kept || !t.inPeriod(v.dateVente)) continue;
        // montant_paye is stored in francs; a dollar sale is brought back to dollars here.
        if (isUsd(v.paymentCurrency)) t.entryUsd(in.rate > 0 ? *kept / in.rate : *kept);
        else t.entryFc(*kept);
    }
    for (const Delivery& d : in.deliveries)
        if (d.statut == QLatin1String("confirmed") && t.inPeriod(d.dateConfirmation)) t.entryFc(d.totalTtc);
    for (const Depense& d : in.depenses)
        if (t.inPeriod(d.dateDepense)) t.exit(d.devise, d.montant);
    for (const Reservation& r : in.reservations)
        if (r.amountPaid > 0 && t.inPeriod(r.createdAt)) t.entry(r.reservationCurrency, r.amountPaid);
    for (const PaiementLoyer& p : in.paiementsLoyer)
        if (t.inPeriod(p.datePaiement)) t.entry(p.devise, p.montant);
    for (const EchangeContrevaleur& e : in.echanges)
        if (e.statut == QLatin1String("complete") && e.differenceAPayer > 0 && t.inPeriod(e.dateEchange))
            t.entryFc(e.differenceAPayer);
    for (const LocationPayment& p : in.locationPayments) {
        if (!t.inPeriod(p.createdAt)) continue;
        // A payment that is neither isSortie nor isEntree counts nowhere.
        if (p.isSortie()) t.exit(p.devise, p.montant);
        else if (p.isEntree()) t.entry(p.devise, p.montant);
    }
    for (const SalonServiceRealise& s : in.salonServices)
        if (t.inPeriod(s.createdAt)) t.entry(s.devise, s.prix);
    for (const FicheConsultation& f : in.fichesConsultation)
        if (f.statut != QLatin1String("annulee") && t.inPeriod(parsedDate(f.dateAchat))) t.entry(f.devise, f.montant);
    for (const FacturePaiement& p : in.facturePaiements)
        if (t.inPeriod(parsedDate(p.datePaiement))) t.entry(p.devise, p.montant);
    return t.result();
}

} // namespace kesoru
