/*
 * Gathers one period's sales, expenses and side activities from the local database and folds them
 * into a single AnalyseInput for AnalyseCalculator. loadFromLocal first fills the input with the
 * sales figures, then has Merge add each other activity on top, and computes last. Most activities
 * become a list of Entree, which agregerSecteur converts to francs and fusionnerSecteur adds to
 * the totals, the daily trend, the categories and the currencies. The salon does its own folding
 * because its margin differs from its revenue. Dollar amounts are converted with the one rate that
 * tauxOf picks for the load.
 */
#include "viewmodels/analyse_loader.h"

#include "core/log.h"
#include "core/readers.h"
#include "services/database/analytics_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/database/hotel_store.h"
#include "services/database/orders_store.h"
#include "services/database/rental_store.h"
#include "services/database/retours_store.h"
#include "services/database/salon_store.h"

#include <algorithm>
#include <exception>
#include <set>

namespace kesoru::analyse {

namespace {

const QString kUsd = QStringLiteral("USD");
const QString kCdf = QStringLiteral("CDF");

QString dayKey(const DateTime& at) { return at.toLocal().toDateOnly(); }

void addTo(Json& row, const char* key, double amount) { row[key] = AnalyseCalculator::_toDouble(row, key) + amount; }

// Both amounts are in francs already, the dollar part having been converted by the caller;
// currency_id only tells which currency was paid. Rows are appended, not merged, so one currency
// can appear several times in deviseRows.
void addDevises(AnalyseInput& in, double fc, double usd) {
    if (fc > 0) in.deviseRows.push_back({{"currency_id", 2}, {"total_fc", fc}});
    if (usd > 0) in.deviseRows.push_back({{"currency_id", 1}, {"total_fc", usd}});
}

// The revenue by category (largest first), the products by category then quantity sold, the
// unsold stocked products and the revenue by currency, from one pass over the period's lines
// summed per product: a product has one category and one currency.
void parProduit(AnalyseInput& in, std::vector<Json> rows, const std::vector<Json>& stockes) {
    std::vector<std::pair<int64_t, Json>> categories;
    std::map<int64_t, double> devises;
    std::set<int64_t> vendus;
    for (const Json& row : rows) {
        const int64_t cat = AnalyseCalculator::_toInt(row, "cat_id");
        const double revenu = AnalyseCalculator::_toDouble(row, "revenu");
        // Categories stay in the order they are first met, which the stable sort below keeps
        // between equal revenues.
        auto it = std::find_if(categories.begin(), categories.end(), [&](const auto& c) { return c.first == cat; });
        if (it == categories.end()) categories.emplace_back(cat, Json{{"categorie", row.value("categorie", Json())}, {"revenu", revenu}});
        else it->second["revenu"] = it->second["revenu"].get<double>() + revenu;
        devises[AnalyseCalculator::_toInt(row, "currency_id")] += revenu;
        // Lines without a product id still count in the revenue, but mark no product as sold.
        if (lookup(row, "product_id")) vendus.insert(AnalyseCalculator::_toInt(row, "product_id"));
    }
    std::stable_sort(categories.begin(), categories.end(), [](const auto& a, const auto& b) {
        return a.second["revenu"].template get<double>() > b.second["revenu"].template get<double>();
    });
    for (auto& [cat, row] : categories) in.revenuCategorieRows.push_back(std::move(row));
    std::stable_sort(rows.begin(), rows.end(), [](const Json& a, const Json& b) {
        const int64_t ca = AnalyseCalculator::_toInt(a, "cat_id"), cb = AnalyseCalculator::_toInt(b, "cat_id");
        if (ca != cb) return ca < cb;
        return AnalyseCalculator::_toDouble(a, "qte") > AnalyseCalculator::_toDouble(b, "qte");
    });
    // The rows are given away only now, since the loop and the sort above work on them.
    in.topProduitRows = std::move(rows);
    for (const Json& p : stockes)
        if (!vendus.count(AnalyseCalculator::_toInt(p, "id"))) in.nonVenduRows.push_back(p);
    for (const auto& [currency, total] : devises) in.deviseRows.push_back({{"currency_id", currency}, {"total_fc", total}});
}

// One load: the window, the rate and the collections the activities are folded into.
class Merge {
public:
    // Holds the arguments by reference, so they must outlive this object.
    Merge(DatabaseService& db, const LoadArgs& args, double taux) : _db(db), _args(args), _taux(taux) {}

    // Both bounds belong to the period.
    bool inPeriod(const DateTime& at) const { return !(at < _args.debut) && !(at > _args.fin); }
    // Requires a company id; loadFromLocal returns before building a Merge when there is none.
    int64_t company() const { return *_args.companyId; }

    // The count comes from the caller and is not reduced by the entries agregerSecteur skips. It
    // is dropped altogether when the activity's total is not above zero.
    void add(const QString& label, int64_t count, const std::vector<Entree>& entrees) {
        fusionnerSecteur(in, label, count, agregerSecteur(entrees, _taux));
    }

    void reservations() {
        std::vector<Entree> kept;
        for (const Reservation& r : HotelStore(_db).getAllReservations(company()))
            if (r.amountPaid > 0 && inPeriod(r.createdAt)) kept.push_back({r.amountPaid, r.reservationCurrency, r.createdAt});
        add(QStringLiteral("Réservations hôtel"), int64_t(kept.size()), kept);
    }

    void loyers() {
        std::vector<Entree> kept;
        for (const PaiementLoyer& p : HotelStore(_db).getAllPaiementsLoyer(company()))
            if (inPeriod(p.datePaiement)) kept.push_back({p.montant, p.devise, p.datePaiement});
        add(QStringLiteral("Loyers"), int64_t(kept.size()), kept);
    }

    void echanges() {
        std::vector<Entree> kept;
        // The window is handed to the store, so there is no inPeriod test here as in the other
        // activities.
        for (const EchangeContrevaleur& e : RetoursStore(_db).getAllEchangesContrevaleur(company(), _args.debut, _args.fin))
            if (e.statut == QLatin1String("complete") && e.differenceAPayer > 0)
                kept.push_back({e.differenceAPayer, kCdf, e.dateEchange});
        add(QStringLiteral("Échanges contre-valeur"), int64_t(kept.size()), kept);
    }

    void livraisons() {
        std::vector<Entree> kept;
        // A delivery belongs to the day it was confirmed. The date is tested for presence before
        // it is dereferenced.
        for (const Delivery& d : OrdersStore(_db).getAllDeliveries(company()))
            if (d.isConfirmed() && d.dateConfirmation && inPeriod(*d.dateConfirmation))
                kept.push_back({d.totalTtc, kCdf, *d.dateConfirmation});
        add(QStringLiteral("Livraisons"), int64_t(kept.size()), kept);
    }

    void locations() {
        // Rentals are read per branch, so without one this activity is left out.
        if (!_args.succursaleId) return;
        std::vector<Entree> kept;
        for (const LocationPayment& p : RentalStore(_db).getAllLocationPayments(*_args.succursaleId, company()))
            if (p.isEntree() && inPeriod(p.createdAt)) kept.push_back({p.montant, p.devise, p.createdAt});
        add(QStringLiteral("Location de matériel"), int64_t(kept.size()), kept);
    }

    // Every kept service counts, whatever its price; the stylists' shares show as cost of goods.
    void salon() {
        if (!_args.succursaleId) return;
        int64_t count = 0;
        double fc = 0, usd = 0, marge = 0;
        for (const SalonServiceRealise& s : SalonStore(_db).getAllSalonServicesRealises(*_args.succursaleId, company())) {
            if (!inPeriod(s.createdAt)) continue;
            ++count;
            const bool isUsd = s.devise == kUsd;
            const double montant = isUsd ? s.prix * _taux : s.prix;
            // At a rate of 2000, a service of 10 USD with an owner's share of 6 adds 20000 to the
            // revenue and 12000 to the margin.
            marge += isUsd ? s.partProprietaire * _taux : s.partProprietaire;
            in.tendance[dayKey(s.createdAt)] += montant;
            (isUsd ? usd : fc) += montant;
        }
        const double total = fc + usd;
        // With nothing earned, the count is dropped too and the sales figures stay as they were.
        if (!(total > 0)) return;
        in.kpiRow["nb_ventes"] = AnalyseCalculator::_toInt(in.kpiRow, "nb_ventes") + count;
        addTo(in.kpiRow, "ca_ht", total);
        addTo(in.kpiRow, "ca_ttc", total);
        addTo(in.kpiRow, "marge_brute", marge);
        in.revenuCategorieRows.push_back({{"categorie", "Services coiffure"}, {"revenu", total}});
        addDevises(in, fc, usd);
    }

    // Filled by loadFromLocal before the activities run, as they add to what it already holds.
    AnalyseInput in;

private:
    DatabaseService& _db;
    const LoadArgs& _args;
    double _taux;
};

} // namespace

Periode Periode::initial(QDate today) {
    Periode p;
    p.moisSelectionne = QDate(today.year(), today.month(), 1);
    p.annee = today.year();
    return p;
}

// Covers whole local days, from midnight of the first to 23:59:59 of the last. A custom period
// without chosen dates falls through to the selected month.
std::pair<DateTime, DateTime> computeRange(const Periode& p) {
    const auto window = [](QDate from, QDate to) {
        return std::pair{DateTime::local(from.year(), from.month(), from.day()),
                         DateTime::local(to.year(), to.month(), to.day(), 23, 59, 59)};
    };
    if (p.typePeriode == kAnnee) return window(QDate(p.annee, 1, 1), QDate(p.annee, 12, 31));
    if (p.typePeriode == kPersonnalise && p.plagePersonnalisee)
        return window(p.plagePersonnalisee->first, p.plagePersonnalisee->second);
    const QDate first(p.moisSelectionne.year(), p.moisSelectionne.month(), 1);
    // The last day is found by stepping back from the next month: for February 2024, 1 March less
    // one day gives the 29th.
    return window(first, first.addMonths(1).addDays(-1));
}

Access accessOf(const std::optional<User>& user) {
    Access a;
    if (!user) return a;
    a.isAdmin = user->isAdmin();
    // An administrator may view whatever canViewCashReport says.
    a.canView = a.isAdmin || user->canViewCashReport();
    return a;
}

// A missing company, a missing rate and a rate of zero or below all give the default; a zero rate
// would wipe out every dollar amount.
double tauxOf(const std::optional<Json>& company) {
    if (!company) return kTauxDefaut;
    const Json* rate = lookup(*company, "usd_rate");
    if (!rate) return kTauxDefaut;
    const double value = _toDouble(rate);
    return value > 0 ? value : kTauxDefaut;
}

// At a rate of 2000, 10 USD and 5000 CDF give totalUsd 20000, totalFc 5000 and total 25000, all in
// francs. A currency other than "USD" is taken as francs.
AggSecteur agregerSecteur(const std::vector<Entree>& entrees, double taux) {
    AggSecteur agg;
    for (const Entree& e : entrees) {
        // Written as a negation so that NaN is skipped along with zero and negative amounts.
        if (!(e.montant > 0)) continue;
        const bool usd = e.devise == kUsd;
        const double amount = usd ? e.montant * taux : e.montant;
        agg.total += amount;
        (usd ? agg.totalUsd : agg.totalFc) += amount;
        agg.parJour[dayKey(e.date)] += amount;
    }
    return agg;
}

void fusionnerSecteur(AnalyseInput& in, const QString& label, int64_t count, const AggSecteur& agg) {
    if (!(agg.total > 0)) return;
    in.kpiRow["nb_ventes"] = AnalyseCalculator::_toInt(in.kpiRow, "nb_ventes") + count;
    // These activities carry no cost here, so the whole total counts as margin as well as revenue.
    for (const char* key : {"ca_ht", "ca_ttc", "marge_brute"}) addTo(in.kpiRow, key, agg.total);
    in.revenuCategorieRows.push_back({{"categorie", label.toStdString()}, {"revenu", agg.total}});
    for (const auto& [day, amount] : agg.parJour) in.tendance[day] += amount;
    addDevises(in, agg.totalFc, agg.totalUsd);
}

Loaded loadFromLocal(DatabaseService& db, const LoadArgs& args) {
    Loaded out;
    if (!args.companyId) {
        out.error = QStringLiteral("Session invalide, reconnectez-vous.");
        return out;
    }
    try {
        const int64_t company = *args.companyId;
        const double taux = tauxOf(CompanyStore(db).getCompanyLocal(company));
        Merge m(db, args, taux);
        const AnalyticsStore analytics(db);
        // This assigns the whole row, so it must come before the activities, which add to it; run
        // later, it would erase their share.
        m.in.kpiRow = analytics.getAnalyseKpi(company, args.debut, args.fin);
        const Json days = analytics.getAnalyseTendanceJournaliere(company, args.debut, args.fin);
        for (const auto& [day, total] : days.items()) m.in.tendance[QString::fromStdString(day)] = _toDouble(total);
        // Runs before the activities so that the sorted product categories come first and each
        // activity's row is appended after them.
        parProduit(m.in, analytics.getAnalyseVentesParProduit(company, args.debut, args.fin),
                   analytics.getAnalyseProduitsStockes(company));
        m.in.depenses = DepensesStore(db).getDepensesBetween(company, args.debut, args.fin);
        m.reservations();
        m.loyers();
        m.echanges();
        m.livraisons();
        m.locations();
        m.salon();
        m.in.debut = args.debut;
        m.in.fin = args.fin;
        m.in.tauxUsd = taux;
        // Set only once every read has succeeded: a failure anywhere above leaves an error and no
        // partial result.
        out.result = AnalyseCalculator::compute(m.in);
    } catch (...) {
        out.error = QStringLiteral("Erreur de lecture locale : ") + describeError(std::current_exception());
    }
    return out;
}

} // namespace kesoru::analyse
