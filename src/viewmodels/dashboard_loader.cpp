/*
 * Gathers the home screen's figures for one day from the local database, for the user, company and
 * branch held in a `DashboardSession`. `read` and `load` share the same path: `_readCommon` fills
 * the company's figures and the branch identity, then `_addSectorFigures` adds school or tax
 * payments according to the sector that identity gave. `load` can also ask the server for the
 * day's payment history between those two steps, so the sector has to be known first and its
 * figures read last. Each call starts from a new `DashboardFigures` and one reading of the clock,
 * which keeps all its parts on the same day.
 */
#include "viewmodels/dashboard_loader.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/database/analytics_store.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "services/database/hotel_store.h"
#include "services/database/orders_store.h"
#include "services/database/rental_store.h"
#include "services/database/retours_store.h"
#include "services/database/sales_store.h"
#include "services/database/salon_store.h"
#include "services/database/school_payments_store.h"
#include "services/database/succursale_store.h"
#include "services/database/tax_store.h"
#include "services/sync_engine.h"
#include "utils/cash_summary_calculator.h"
#include "viewmodels/paiements_refuses.h"

#include <exception>

namespace kesoru {

namespace {

// The sectors whose day of payments `load` asks of the server and whose payments have figures of
// their own.
constexpr int64_t kSecteurEcole = 12;
constexpr int64_t kSecteurTaxes = 14;

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
int64_t civilDayNumber(int64_t y, int64_t m, int64_t d) {
    // January and February are counted as the last months of the year before, so a leap day falls
    // at the end of the counted year and shifts no other month.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are moved down by 399 first: year -1
    // belongs to era -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days since 1 March: 1 March gives 0 and 1 April gives (153 + 2) / 5 = 31.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves the origin from 1 March of year 0 to
    // 1970-01-01. For that date the era is 4 and doe 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// A date's calendar day as written in it. Counting whole calendar days rather than dividing a
// span of microseconds keeps a day that lost an hour to a clock change from sliding a sale into
// the previous element of the trend.
int64_t dayOf(const DateTime& t) { return civilDayNumber(t.year(), t.month(), t.day()); }

bool isUsd(const QString& currency) { return currency == QLatin1String("USD"); }

// The currency pair a row adds to: dollars for "USD", francs for anything else.
void addByCurrency(const QString& currency, double amount, double& fc, double& usd) {
    (isUsd(currency) ? usd : fc) += amount;
}

// The day's booked lines still in force, and the payments taken offline that day: those are not
// among the server's lines until they are sent.
template <class Line, class Pending>
void addDaysPayments(const std::vector<Line>& lines, const std::vector<Pending>& pending, const QString& today,
                     double& fc, double& usd) {
    // The lines' dates are not checked here, because callers ask the store for today alone. The
    // pending payments come without a date range, so they are filtered by day below.
    for (const Line& line : lines)
        if (line.statut == QLatin1String("actif")) addByCurrency(line.devise, line.montant, fc, usd);
    for (const Pending& p : pending)
        if (p.createdAt.toDateOnly() == today) addByCurrency(p.devise, p.montant, fc, usd);
}

// A missing value or one that is not text gives an empty string, which callers take as "not
// known".
QString textOf(const Json& row, const char* key) {
    const Json* v = lookup(row, key);
    return v && v->is_string() ? QString::fromStdString(v->get<std::string>()) : QString();
}

} // namespace

// Copies the session's state once, so the figures of one load are read for a single user, company
// and branch even if the session changes meanwhile.
DashboardSession DashboardSession::read(const AuthService& auth) {
    DashboardSession s;
    s.user = auth.getCurrentUser();
    s.companyId = auth.getCompanyId();
    s.succursale = auth.getCurrentSuccursale();
    return s;
}

// Only the address is kept, so the database service must outlive the loader.
DashboardLoader::DashboardLoader(DatabaseService& service) : _service(&service) {}
DashboardLoader::DashboardLoader() : DashboardLoader(DatabaseService::instance()) {}

// Reads the local database only and asks nothing of the server; `_historySecteurId` therefore
// stays empty.
DashboardFigures DashboardLoader::read(const DashboardSession& session) const {
    const DateTime now = Clock::now();
    DashboardFigures f = _readCommon(session, now);
    _addSectorFigures(f, session.companyId, now.toDateOnly());
    return f;
}

// The session is taken by value because the coroutine may be suspended while the server answers.
// The loader itself must stay alive until the task ends, since the sector figures are read through
// it afterwards.
QCoro::Task<DashboardFigures> DashboardLoader::load(DashboardSession session, bool silent,
                                                   std::optional<int64_t> historySecteurId) const {
    const DateTime now = Clock::now();
    const QString today = now.toDateOnly();
    DashboardFigures f = _readCommon(session, now);
    f._historySecteurId = historySecteurId;
    const bool hasHistory = f._secteurId == kSecteurEcole || f._secteurId == kSecteurTaxes;
    // A silent load asks only when the sector differs from the one already asked for: with 12
    // recorded and sector 12 it sends nothing, with none or 14 recorded it asks once. A load that
    // is not silent asks each time.
    if (session.companyId && hasHistory && (!silent || historySecteurId != f._secteurId)) {
        // Recorded before the request and whatever its result, so a failed fetch also counts as
        // asked and later silent loads do not repeat it. The figures then come from what the local
        // store holds.
        f._historySecteurId = f._secteurId;
        if (f._secteurId == kSecteurEcole) (void)co_await SyncEngine::instance().fetchSchoolPaymentHistory(today, today);
        else (void)co_await SyncEngine::instance().fetchTaxPaymentHistory(today, today);
    }
    // Must follow the fetch, so that lines it has just stored are counted.
    _addSectorFigures(f, session.companyId, today);
    co_return f;
}

// Without a company the counts and amounts keep their zeros, but the branch identity is still read
// so the menu can be drawn.
DashboardFigures DashboardLoader::_readCommon(const DashboardSession& session, const DateTime& now) const {
    DashboardFigures f;
    f._currentUser = session.user;
    if (session.companyId)
        _readCompanyFigures(f, *session.companyId, session.succursale.id, session.user && session.user->isAdmin(),
                            now);
    _readBranchIdentity(f, session.succursale);
    return f;
}

// Counts and amounts are added onto `f`, so it must be new: a second call on the same figures
// would double them. Without a branch, the reads that require one are skipped and their lists stay
// empty, for the cash balance too.
void DashboardLoader::_readCompanyFigures(DashboardFigures& f, int64_t companyId,
                                          std::optional<int64_t> succursaleId, bool isAdmin,
                                          const DateTime& now) const {
    DatabaseService& db = *_service;
    // This writes to the database, and runs before the reads filtered by branch so that they see
    // the rows it fills.
    if (succursaleId) SuccursaleStore(db).backfillNullSuccursaleId(companyId, *succursaleId);
    f._totalClients = int64_t(ClientsStore(db).getAllClients(companyId).size());
    f._lowStockCount = AnalyticsStore(db).getLowStockCount(companyId, succursaleId);

    const DateTime dayStart = now.startOfDay();
    // The last second of the day, used with `dayStart` for the returns and the cash balance. The
    // other figures compare calendar day numbers instead.
    const DateTime dayEnd = DateTime::local(now.year(), now.month(), now.day(), 23, 59, 59);
    const int64_t today = dayOf(now);

    // Today and the six days before are all the figures look at. One more day is read so that a
    // date stored with a zone, whose text can run up to a day behind, is still weighed.
    const std::vector<Vente> ventes = SalesStore(db).getVentesFromDay(companyId, dayStart.addDays(-7), succursaleId);

    std::optional<double> storedRate;
    if (const auto company = CompanyStore(db).getCompanyLocal(companyId))
        if (const Json* rate = lookup(*company, "usd_rate")) storedRate = _toDouble(rate);
    const double rate = storedRate.value_or(kDefaultRate);
    // `saleRate` is a divisor, so a stored rate of zero or less gives way to the default. `rate`
    // only multiplies in this method and keeps the stored value.
    const double saleRate = rate > 0 ? rate : kDefaultRate;

    // The refunds of the sales read, whatever their own date: no other one weighs on a figure.
    std::vector<int64_t> venteIds;
    venteIds.reserve(ventes.size());
    for (const Vente& v : ventes)
        if (v.id) venteIds.push_back(*v.id);
    const RemboursementsParVente remboursements = RetoursStore(db).getRemboursementsDesVentes(companyId, venteIds);
    for (const Vente& v : ventes) {
        // No value here means the sale counts nowhere: not in the day's count, its amounts or the
        // trend.
        const std::optional<double> kept = montantGarde(v, remboursements);
        if (!kept) continue;
        // 0 is today and 6 is six days ago. A sale two days old goes to element 6 - 2 = 4 of the
        // trend; the extra seventh day and dates in the future match no figure.
        const int64_t distance = today - dayOf(v.dateVente);
        if (distance == 0) {
            ++f._ventesJourCount;
            // The amount kept is in francs, so a sale paid in dollars is divided back: 28 000 at a
            // rate of 2 800 adds 10 dollars.
            if (isUsd(v.paymentCurrency)) f._ventesJourUsd += *kept / saleRate;
            else f._ventesJourFc += *kept;
            // Recognised by the text of the notes, with the same letter case. Such a sale is
            // already in the day's sales, so this is a share of them, counted in francs whatever
            // the payment currency.
            if (v.notes.value_or(QString()).contains(QLatin1String("bon de retrait"))) {
                ++f._bonsRetraitJourCount;
                f._bonsRetraitJourTotal += *kept;
            }
        }
        // The trend is in francs as stored, whatever the payment currency.
        if (distance >= 0 && distance <= 6) f._weeklySales[size_t(6 - distance)] += *kept;
    }

    const std::vector<Reservation> reservations = HotelStore(db).getAllReservations(companyId);
    for (const Reservation& r : reservations) {
        // A reservation counts on the day it was created, for what has been paid on it; one with
        // nothing paid is not counted at all.
        if (r.amountPaid > 0 && dayOf(r.createdAt) == today) {
            ++f._ventesJourCount;
            addByCurrency(r.reservationCurrency, r.amountPaid, f._ventesJourFc, f._ventesJourUsd);
        }
    }

    // Rents join the day's sales and have no figure of their own. The whole list is kept because
    // the cash balance uses it again below.
    const std::vector<PaiementLoyer> loyers = HotelStore(db).getAllPaiementsLoyer(companyId);
    for (const PaiementLoyer& p : loyers) {
        if (dayOf(p.datePaiement) != today) continue;
        ++f._ventesJourCount;
        addByCurrency(p.devise, p.montant, f._ventesJourFc, f._ventesJourUsd);
    }

    std::vector<SalonServiceRealise> salon;
    if (succursaleId) salon = SalonStore(db).getAllSalonServicesRealises(*succursaleId, companyId);
    for (const SalonServiceRealise& s : salon) {
        if (dayOf(s.createdAt) != today) continue;
        ++f._ventesJourCount;
        ++f._salonJourCount;
        // The same price goes into the day's sales and into the salon's own figures, so adding the
        // two together would count it twice.
        addByCurrency(s.devise, s.prix, f._ventesJourFc, f._ventesJourUsd);
        addByCurrency(s.devise, s.prix, f._salonJourFc, f._salonJourUsd);
    }

    const std::vector<Delivery> deliveries = OrdersStore(db).getAllDeliveries(companyId);
    for (const Delivery& d : deliveries) {
        if (dayOf(d.dateLivraison) != today) continue;
        ++f._livraisonsJourCount;
        f._livraisonsJourTotal += d.totalTtc;
    }

    const std::vector<Depense> depenses = DepensesStore(db).getAllDepenses(companyId);
    // Expenses have a single total in francs, so dollars are converted: 10 at a rate of 2 800 adds
    // 28 000.
    for (const Depense& d : depenses)
        if (dayOf(d.dateDepense) == today) f._depensesJour += isUsd(d.devise) ? d.montant * rate : d.montant;

    RetoursStore retours(db);
    // The query takes the day's bounds, so the rows need no further filter. These returns are
    // chosen by period, unlike the refunds above, which follow the sales they belong to.
    for (const RetourProduit& r : retours.getRetourRecords(companyId, dayStart, dayEnd)) {
        ++f._retoursJourCount;
        f._retoursJourTotal += r.montantRembourse;
    }

    for (const EchangeContrevaleur& e : retours.getAllEchangesContrevaleur(companyId)) {
        if (dayOf(e.dateEchange) != today) continue;
        ++f._echangesJourCount;
        f._echangesJourTotal += isUsd(e.nouveauProduitCurrency) ? e.differenceAPayer * rate : e.differenceAPayer;
    }

    // Declared outside the branch test because the cash balance takes them even when they are
    // empty.
    std::vector<LocationPayment> locations;
    std::vector<FicheConsultation> fiches;
    std::vector<FacturePaiement> factures;
    if (succursaleId) {
        locations = RentalStore(db).getAllLocationPayments(*succursaleId, companyId);
        fiches = HospitalStore(db).getAllFichesConsultation(*succursaleId, companyId);
        const HospitalCareStore care(db);
        // Filtered once through `argentRecu`, so the day's invoice figure and the cash balance
        // rest on the same payments.
        factures = argentRecu(care.getAllFacturePaiements(*succursaleId, companyId), care.paiementsRefuses());
    }
    for (const LocationPayment& p : locations) {
        // A refunded deposit is money going out, a fee taken from the deposit no new money.
        if (!p.isEntree() || dayOf(p.createdAt) != today) continue;
        ++f._locationJourCount;
        addByCurrency(p.devise, p.montant, f._locationJourFc, f._locationJourUsd);
    }
    for (const FicheConsultation& t : fiches) {
        // A cancelled ticket brings in nothing, so it is skipped before its date is read.
        if (t.statut == QLatin1String("annulee")) continue;
        // This date is stored as text; one that cannot be read leaves the ticket out of the day
        // rather than failing the load.
        const auto bought = DateTime::parse(t.dateAchat);
        if (!bought || dayOf(*bought) != today) continue;
        ++f._fichesJourCount;
        addByCurrency(t.devise, t.montant, f._fichesJourFc, f._fichesJourUsd);
    }
    for (const FacturePaiement& p : factures) {
        const auto paid = DateTime::parse(p.datePaiement);
        if (!paid || dayOf(*paid) != today) continue;
        ++f._facturesJourCount;
        addByCurrency(p.devise, p.montant, f._facturesJourFc, f._facturesJourUsd);
    }

    // The lists go in as they were read, several days included, and the two bounds tell the
    // calculator which period to weigh. The refunds are passed by address, so the local map must
    // last until the call returns.
    const CashSummaryResult cash = CashSummaryCalculator::compute({
        .periodStart = dayStart,
        .periodEnd = dayEnd,
        .rate = rate,
        .ventes = ventes,
        .deliveries = deliveries,
        .depenses = depenses,
        .locationPayments = locations,
        .paiementsLoyer = loyers,
        .reservations = reservations,
        .salonServices = salon,
        .facturePaiements = factures,
        .fichesConsultation = fiches,
        .remboursements = &remboursements,
    });
    f._soldeCaisseFc = cash.soldeFc;
    f._soldeCaisseUsd = cash.soldeUsd;

    // For a user who is not an administrator the query is skipped and the profit stays 0.
    if (isAdmin) {
        // The query runs to one day after the end it is given: midnight as both bounds is today.
        for (const Json& row : AnalyticsStore(db).getBeneficeParProduit(companyId, dayStart, dayStart, succursaleId))
            f._beneficeJour += _toDouble(row, "total_benefice");
    }
}

// The session's name and sector come first, and the stored row only fills what they lack. The
// branch type comes from the row alone, with "vente" when the branch, its row or the value is
// missing.
void DashboardLoader::_readBranchIdentity(DashboardFigures& f, const CurrentSuccursale& succursale) const {
    f._succursaleNom = succursale.nom.value_or(QString());
    f._secteurId = succursale.secteurId;
    f._typeSuccursale = QStringLiteral("vente");
    if (!succursale.id) return;
    try {
        const auto rows = sqlite::query(_service->database(), "SELECT * FROM succursales WHERE id = ? LIMIT 1",
                                        {*succursale.id});
        if (rows.empty()) return;
        const Json& row = rows.front();
        if (f._succursaleNom.isEmpty()) f._succursaleNom = textOf(row, "nom");
        // An id already given by the session is kept, because `_addSectorFigures` and the history
        // request depend on it.
        if (!f._secteurId)
            if (const Json* secteur = lookup(row, "secteur_id")) f._secteurId = _toInt(secteur);
        const QString type = textOf(row, "type_succursale");
        f._typeSuccursale = type.isEmpty() ? QStringLiteral("vente") : type;
    } catch (const std::exception&) {
        // The session's identity is good enough to draw the menu.
    }
}

void DashboardLoader::_addSectorFigures(DashboardFigures& f, std::optional<int64_t> companyId,
                                        const QString& today) const {
    // These two follow the branch's sector id alone, never the user's business type.
    if (!companyId) return;
    // An empty sector equals neither constant, so a branch without one gets no figures here. Both
    // bounds are today, which `addDaysPayments` relies on for the booked lines; the pending
    // payments pass through `argentRecu` together with the refused ones.
    if (f._secteurId == kSecteurEcole) {
        const SchoolPaymentsStore store(*_service);
        addDaysPayments(store.getAllSchoolPaymentLines(*companyId, today, today),
                        argentRecu(store.getAllPendingSchoolPayments(*companyId), store.pendingSchoolPaymentsRefused()),
                        today, f._ecoleJourFc, f._ecoleJourUsd);
    } else if (f._secteurId == kSecteurTaxes) {
        const TaxStore store(*_service);
        addDaysPayments(store.getAllTaxPaymentLines(*companyId, today, today),
                        argentRecu(store.getAllPendingTaxPayments(*companyId), store.pendingTaxPaymentsRefused()), today,
                        f._taxesJourFc, f._taxesJourUsd);
    }
}

} // namespace kesoru
