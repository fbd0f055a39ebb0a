/*
 * Builds the cash report of a period from the local database: totals, takings per payment mode,
 * and one running ledger in francs and one in dollars. charger takes the rate and the users, then
 * runs a Collector through the sources one after the other. A source filters its rows by window,
 * user and account, writes ledger lines, and keeps the typed rows for the calculator; taxes keep
 * their own sums instead. finish must come last, since it joins both sides: totals come from the
 * kept rows, ledgers and mode sums from the lines. The remaining functions prepare what a screen
 * shows around the report, such as access rights and mode chips.
 */
#include "viewmodels/cash_report.h"

#include "core/log.h"
#include "core/readers.h"
#include "models/product.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/company_store.h"
#include "services/database/database_service.h"
#include "services/database/depenses_store.h"
#include "services/database/hotel_store.h"
#include "services/database/orders_store.h"
#include "services/database/rental_store.h"
#include "services/database/retours_store.h"
#include "services/database/sales_store.h"
#include "services/database/salon_store.h"
#include "services/database/tax_store.h"
#include "services/database/user_store.h"
#include "utils/cash_summary_calculator.h"
#include "viewmodels/paiements_refuses.h"

#include <algorithm>
#include <exception>
#include <tuple>
#include <unordered_map>

namespace kesoru::cash_report {

namespace {

const QString kUsd = QStringLiteral("USD");
const QString kFc = QStringLiteral("FC");

// Two currencies exist in the report: whatever is not exactly USD, an empty text included, is
// counted in francs.
QString deviseOf(const QString& currency) { return currency == kUsd ? kUsd : kFc; }
bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }

// A type missing from the table is shown under its raw key rather than dropped.
QString rentalTypeLabel(const QString& type) {
    static const std::map<QString, QString> labels = {{QStringLiteral("avance"), QStringLiteral("Avance")},
                                                      {QStringLiteral("solde"), QStringLiteral("Solde")},
                                                      {QStringLiteral("caution_encaissee"), QStringLiteral("Caution perçue")},
                                                      {QStringLiteral("caution_remboursee"), QStringLiteral("Caution remboursée")},
                                                      {QStringLiteral("frais_supplementaires"), QStringLiteral("Frais suppl.")}};
    const auto it = labels.find(type);
    return it == labels.end() ? type : it->second;
}

// Gives an empty text for an absent key or a value that is not a string, so callers can chain
// fallbacks on isEmpty.
QString textAt(const Json& row, const char* key) {
    const Json* v = lookup(row, key);
    return v && v->is_string() ? toQString(v->get<std::string>()) : QString();
}

// One run of the load: the period, the filters and the lookups it builds once.
class Collector {
public:
    // The arguments are held by reference, not copied: they must outlive the Collector, as they do
    // in charger.
    Collector(DatabaseService& db, const LoadArgs& args, double rate)
        : _db(db), _args(args), _rate(rate) {
        std::tie(_start, _end) = windowOf(args.from, args.to);
        // A date stored with a zone can read up to a day off its local day: every source is read
        // one day wider on each side, and no more, so a day months back reads none of the later
        // rows; the window itself is checked on each row.
        _firstDay = _start.addDays(-1);
        _lastDay = _end.addDays(1);
    }

    // Both ends belong to the window: a row at exactly 00:00:00 of the first day or 23:59:59 of
    // the last one counts.
    bool inWindow(const DateTime& t) const { return !(t < _start) && !(t > _end); }
    // The row's mode is normalized before the comparison but the filter's is not, so the filter
    // must hold the normalized key: "bank", not "transfer". A row without a mode passes the "cash"
    // filter.
    bool passe(int64_t userId, const std::optional<QString>& mode) const {
        if (_args.filters.vendeur && *_args.filters.vendeur != userId) return false;
        if (_args.filters.compte && *_args.filters.compte != normalizeCompteTresorerie(mode)) return false;
        return true;
    }
    // The account half of passe, for rows that carry no user.
    bool passeCompte(const std::optional<QString>& mode) const {
        return !_args.filters.compte || *_args.filters.compte == normalizeCompteTresorerie(mode);
    }

    // Single entry point for ledger lines. Currency and mode are normalized here, so the sums per
    // mode and the split into two ledgers can compare plain keys. The amount is passed as a
    // positive figure, its direction being given by `in`.
    void add(DateTime date, QString client, QString libelle, bool in, double montant, const QString& currency,
             const std::optional<QString>& mode) {
        _out.push_back({std::move(date), std::move(client), std::move(libelle), in, montant, deviseOf(currency),
                        normalizeCompteTresorerie(mode)});
    }

    QString clientName(std::optional<int64_t> id) {
        // All client names are read in one go at the first request, then served from memory; a
        // period that needs no name costs no read.
        if (!_clients) {
            _clients.emplace();
            for (const ClientsStore::ClientName& c : ClientsStore(_db).getClientNames(companyId()))
                _clients->emplace(c.id, c.fullName.trimmed());
        }
        if (!id) return QStringLiteral("Client anonyme");
        const auto it = _clients->find(*id);
        // An unknown id and a blank name give the same label as a sale without a client.
        return it == _clients->end() || it->second.isEmpty() ? QStringLiteral("Client anonyme") : it->second;
    }

    // Reads the optional without a test: charger returns early when there is no company, before a
    // Collector is built.
    int64_t companyId() const { return *_args.companyId; }

    // Works in stages because later reads depend on earlier choices: filter the sales, read the
    // refunds of those left, drop the sales for which nothing is kept, read the product lines of
    // the fully paid ones, then write the ledger. _ventes and _remboursements stay filled for
    // finish.
    void ventes() {
        std::vector<Vente> read = SalesStore(_db).getVentesOfDays(companyId(), _firstDay, _lastDay);
        std::erase_if(read, [&](const Vente& v) { return !inWindow(v.dateVente) || !passe(v.createdBy, v.paymentMethod); });
        // Only the refunds of the window's sales count.
        std::vector<int64_t> ids;
        // Unsaved ids are skipped, as a sale without an id has nothing to look refunds up by.
        for (const Vente& v : read)
            if (v.id) ids.push_back(*v.id);
        _remboursements = RetoursStore(_db).getRemboursementsDesVentes(companyId(), ids);
        // montantGarde gives an optional: a sale for which it is empty enters neither the totals
        // nor the ledger. The refunds must be read before this test.
        for (Vente& v : read)
            if (montantGarde(v, _remboursements)) _ventes.push_back(std::move(v));
        // The lines of every fully paid sale, read together.
        std::vector<int64_t> fullyPaid;
        // Sales paid 0.01 or less are left out here since the loop below skips them, so their
        // lines would be read for nothing.
        for (const Vente& v : _ventes)
            if (v.montantPaye > 0.01 && isFullyPaid(v)) fullyPaid.push_back(v.id.value_or(0));
        // Grouped by sale id, so the loop below finds the lines of one sale without a query per
        // sale.
        std::unordered_map<int64_t, std::vector<VenteDetail>> lines;
        for (VenteDetail& d : SalesStore(_db).getVenteDetailsOf(fullyPaid)) lines[d.venteId].push_back(std::move(d));

        for (const Vente& v : _ventes) {
            if (v.montantPaye <= 0.01) continue;
            const bool usd = v.paymentCurrency == kUsd && _rate > 0;
            // Sale amounts are divided by the rate when the payment was in dollars: at a rate of
            // 2000, 10000 becomes 5. A rate of zero or less is never used as a divisor.
            const auto amount = [&](double value) { return usd ? value / _rate : value; };
            const QString client = clientName(v.clientId);
            // Tested before the payment state: a sale with a refund gives at most one line,
            // whether it was fully paid or not.
            if (_remboursements.contains(v.id.value_or(0))) {
                // Its lines no longer say what the drawer kept: one line of what is left.
                const double kept = *montantGarde(v, _remboursements);
                if (kept > 0.01)
                    add(v.dateVente, client, QStringLiteral("Vente après retour"), true, amount(kept), v.paymentCurrency,
                        v.paymentMethod);
                continue;
            }
            // A partial payment cannot be shared out between products, so it gives one line with
            // the amount taken in.
            if (!isFullyPaid(v)) {
                add(v.dateVente, client, QStringLiteral("Acompte sur vente"), true,
                    amount(CashSummaryCalculator::montantEncaisse(v)), v.paymentCurrency,
                    v.paymentMethod);
                continue;
            }
            const auto it = lines.find(v.id.value_or(0));
            if (it == lines.end()) continue;
            // A fully paid sale gives one ledger line per product line, all with the sale's date,
            // client and mode. The quantity is added to the label only above 1.
            for (const VenteDetail& d : it->second) {
                QString libelle = d.productName.value_or(QStringLiteral("Produit"));
                if (d.quantity > 1) libelle += QStringLiteral(" x") + Product::formatQuantity(d.quantity);
                add(v.dateVente, client, std::move(libelle), true, amount(d.totalPrice), v.paymentCurrency, v.paymentMethod);
            }
        }
    }

    // The 0.01 margin absorbs rounding: for a total of 100, a payment of 99.995 is full and one of
    // 99.9 is a deposit. A total of zero or less counts as paid whatever was received.
    static bool isFullyPaid(const Vente& v) { return v.totalTtc <= 0 || v.montantPaye >= v.totalTtc - 0.01; }

    void deliveries() {
        for (Delivery& d : OrdersStore(_db).getConfirmedDeliveriesOfDays(companyId(), _firstDay, _lastDay)) {
            // A delivery counts on the day it was confirmed, not the day it was created. The tests
            // run from left to right, so the date is known to exist before inWindow reads it.
            if (d.statut != QLatin1String("confirmed") || !d.dateConfirmation || !inWindow(*d.dateConfirmation) ||
                !passe(d.createdBy, d.paymentMethod))
                continue;
            // A linked client is looked up by id; the name written on the delivery serves when
            // there is no link.
            const QString client = d.clientId ? clientName(d.clientId)
                                              : (nonEmpty(d.clientName) ? *d.clientName : QStringLiteral("Client livraison"));
            const QString livreur = nonEmpty(d.livreurNom) ? *d.livreurNom : QStringLiteral("Livreur");
            add(*d.dateConfirmation, client, QStringLiteral("Livraison - ") + livreur, true, d.totalTtc, kFc, d.paymentMethod);
            // Moved only after the ledger line is written, since the line is built from the row's
            // fields. The other sources follow the same order.
            _deliveries.push_back(std::move(d));
        }
    }

    void depenses() {
        // This source is queried with the window's own limits instead of the widened days, hence
        // no inWindow test on the rows.
        for (Depense& d : DepensesStore(_db).getDepensesBetween(companyId(), _start, _end)) {
            if (!passe(d.createdBy, d.compteTresorerie)) continue;
            // The one source that always writes money going out: `in` is false, so the ledger
            // subtracts the amount.
            add(d.dateDepense, nonEmpty(d.beneficiaire) ? *d.beneficiaire : QStringLiteral("-"), d.motif, false, d.montant,
                d.devise, d.compteTresorerie);
            _depenses.push_back(std::move(d));
        }
    }

    QString roomNumber(int64_t roomId) {
        // Read once, at the first room that needs it, like the client names.
        if (!_rooms) _rooms = HotelStore(_db).getRoomNumbers(companyId());
        const auto it = _rooms->find(roomId);
        return it == _rooms->end() ? QStringLiteral("-") : it->second;
    }

    void reservations() {
        for (Reservation& r : HotelStore(_db).getReservationsMadeOnDays(companyId(), _firstDay, _lastDay)) {
            // A booking counts by its creation date and by what was paid on it; one with nothing
            // paid gives no line and is not kept for the totals.
            if (!(r.amountPaid > 0) || !inWindow(r.createdAt) || !passe(r.createdBy, r.paymentMethod)) continue;
            // The name written on the booking comes first; the client list is asked only when it
            // is missing or empty. The room number below follows the same idea.
            const QString client = nonEmpty(r.clientName) ? *r.clientName : clientName(r.clientId);
            const QString room = r.roomNumber ? *r.roomNumber : roomNumber(r.roomId);
            add(r.createdAt, client, QStringLiteral("Réservation hôtel - Chambre ") + room, true, r.amountPaid,
                r.reservationCurrency, r.paymentMethod);
            _reservations.push_back(std::move(r));
        }
    }

    // Payments point to a lease, and the lease to a tenant and a room. The payments are filtered
    // first, then the leases and tenants are read in one query each for the ids that remain.
    void loyers() {
        std::vector<PaiementLoyer> kept;
        const HotelStore hotel(_db);
        for (PaiementLoyer& p : hotel.getPaiementsLoyerOfDays(companyId(), _firstDay, _lastDay))
            if (inWindow(p.datePaiement) && passe(p.createdBy, p.modePaiement)) kept.push_back(std::move(p));
        // Without payments left, the lease and tenant reads are skipped.
        if (kept.empty()) return;
        // Only the leases of these payments, and their tenants.
        std::vector<int64_t> contratIds;
        for (const PaiementLoyer& p : kept) contratIds.push_back(p.contratId);
        const std::vector<ContratLocation> contrats = hotel.getContratsLocationOf(companyId(), contratIds);
        std::vector<int64_t> locataireIds;
        for (const ContratLocation& c : contrats) locataireIds.push_back(c.locataireId);
        std::unordered_map<int64_t, QString> locataires;
        for (const Locataire& l : hotel.getLocatairesOf(companyId(), locataireIds))
            if (l.id) locataires.emplace(*l.id, l.nomComplet());
        for (PaiementLoyer& p : kept) {
            const auto contrat = std::find_if(contrats.begin(), contrats.end(),
                                              [&](const ContratLocation& c) { return c.id == p.contratId; });
            const bool found = contrat != contrats.end();
            QString tenant = QStringLiteral("Locataire");
            // The tenant's name is taken from the payment, else from the tenant of its lease, else
            // a general label. A payment whose lease was not found is still listed, as the money
            // was received.
            if (nonEmpty(p.nomLocataire)) tenant = *p.nomLocataire;
            else if (found) {
                const auto it = locataires.find(contrat->locataireId);
                if (it != locataires.end()) tenant = it->second;
            }
            // The lease is dereferenced only when found; otherwise the room shows as a dash.
            const QString room = p.roomNumber ? *p.roomNumber : (found ? roomNumber(contrat->roomId) : QStringLiteral("-"));
            add(p.datePaiement, tenant, QStringLiteral("Loyer - Chambre ") + room, true, p.montant, p.devise, p.modePaiement);
            _loyers.push_back(std::move(p));
        }
    }

    void echanges() {
        std::vector<EchangeContrevaleur> kept;
        for (EchangeContrevaleur& e : RetoursStore(_db).getEchangesContrevaleurOfDays(companyId(), _firstDay, _lastDay)) {
            // An exchange brings in money only when it is complete and leaves a difference to pay.
            // A row without a user is read as user 0, which passes when no seller filter is set.
            if (e.statut != QLatin1String("complete") || !(e.differenceAPayer > 0) || !inWindow(e.dateEchange) ||
                !passe(e.createdBy.value_or(0), e.paymentMethod))
                continue;
            kept.push_back(std::move(e));
        }
        if (kept.empty()) return;
        // Filtering comes first so that product names are read just for the exchanges that will be
        // shown.
        std::vector<int64_t> productIds;
        for (const EchangeContrevaleur& e : kept) productIds.push_back(e.nouveauProduitId);
        const std::unordered_map<int64_t, QString> products = CatalogueStore(_db).getProductNames(companyId(), productIds);
        for (EchangeContrevaleur& e : kept) {
            const QString client = e.typeClient == QLatin1String("interne")
                                       ? clientName(e.clientId)
                                       : (nonEmpty(e.externeNom) ? *e.externeNom : QStringLiteral("Client externe"));
            const auto it = products.find(e.nouveauProduitId);
            const QString produit = it == products.end() ? QStringLiteral("Produit") : it->second;
            // The label names the old product, then the new one; the amount is the difference
            // paid, not the price of the new product, and is booked in francs.
            add(e.dateEchange, client, QStringLiteral("Échange: ") + e.ancienProduitNom + QStringLiteral(" → ") + produit, true,
                e.differenceAPayer, kFc, e.paymentMethod);
            _echanges.push_back(std::move(e));
        }
    }

    void locations() {
        // Rentals are read per branch: without one selected there is nothing to query, and the
        // report goes on with the other sources.
        if (!_args.succursaleId) return;
        for (LocationPayment& p :
             RentalStore(_db).getLocationPaymentsOfDays(*_args.succursaleId, companyId(), _firstDay, _lastDay)) {
            if (!inWindow(p.createdAt) || !passe(p.createdBy, p.modePaiement)) continue;
            // A fee taken from the deposit moves no money: no ledger line, as in the totals.
            if (p.isSortie() || p.isEntree())
                add(p.createdAt, QStringLiteral("Client location"),
                    QStringLiteral("Location - ") + rentalTypeLabel(p.type) + QStringLiteral(" - ") + p.numeroReservation,
                    p.isEntree(), p.montant, p.devise, p.modePaiement);
            // Kept even when no ledger line was written, so the calculator receives all the
            // payments that passed the filters.
            _locations.push_back(std::move(p));
        }
    }

    void salon() {
        // Salon services are read per branch too, so this source is skipped without one.
        if (!_args.succursaleId) return;
        for (SalonServiceRealise& s :
             SalonStore(_db).getSalonServicesRealisesOfDays(*_args.succursaleId, companyId(), _firstDay, _lastDay)) {
            if (!inWindow(s.createdAt) || !passe(s.createdBy.value_or(0), s.modePaiement)) continue;
            add(s.createdAt, nonEmpty(s.clientNom) ? *s.clientNom : QStringLiteral("Client"),
                QStringLiteral("Coiffage - ") + s.serviceNom + QStringLiteral(" - ") + s.coiffeurNom, true, s.prix, s.devise,
                s.modePaiement);
            _salon.push_back(std::move(s));
        }
    }

    // Tax collections carry no user: a user filter leaves them all out.
    void taxes() {
        if (_args.filters.vendeur) return;
        const TaxStore store(_db);
        for (const TaxPaymentLine& l : store.getTaxPaymentLinesOfDays(companyId(), _firstDay, _lastDay)) {
            if (l.statut != QLatin1String("actif") || !passeCompte(l.modePaiement)) continue;
            // The date is stored as text here: a line whose date cannot be parsed belongs to no
            // window and is skipped.
            const std::optional<DateTime> at = DateTime::parse(l.datePaiement);
            if (!at || !inWindow(*at)) continue;
            add(*at, l.contribuableNomCache, QStringLiteral("Taxe - ") + l.taxTypeNomCache, true, l.montant, l.devise,
                l.modePaiement);
            // Must go with the ledger line: the calculator's input is given no taxes, so this sum
            // is what brings them into the totals.
            addTax(l.montant, l.devise);
        }
        // A queued payment the server refused is no money taken.
        for (const PendingTaxPayment& p :
             argentRecu(store.getAllPendingTaxPayments(companyId()), store.pendingTaxPaymentsRefused())) {
            // Pending payments are not limited to the days read, so the window test alone keeps
            // out those of other periods. The label marks them as provisional.
            if (!inWindow(p.createdAt) || !passeCompte(p.modePaiement)) continue;
            add(p.createdAt, p.nom,
                QStringLiteral("Taxe - ") + p.taxTypeNomCache.value_or(QString()) + QStringLiteral(" (provisoire)"), true,
                p.montant, p.devise, p.modePaiement);
            addTax(p.montant, p.devise);
        }
    }

    // The conditional picks the variable itself, not its value, so the addition lands in the
    // matching sum.
    void addTax(double montant, const QString& devise) { (devise == kUsd ? _taxUsd : _taxFc) += montant; }

    // Call once, after all the sources: it moves the collected lines into the report and leaves
    // the Collector without them.
    CashReport finish() {
        CashSummaryInput in;
        in.periodStart = _start;
        in.periodEnd = _end;
        in.rate = _rate;
        in.ventes = _ventes;
        in.deliveries = _deliveries;
        in.depenses = _depenses;
        in.reservations = _reservations;
        in.paiementsLoyer = _loyers;
        in.echanges = _echanges;
        in.locationPayments = _locations;
        in.salonServices = _salon;
        // Passed by address, unlike the vectors: it points to a member that lives through the
        // compute call.
        in.remboursements = &_remboursements;
        const CashSummaryResult sum = CashSummaryCalculator::compute(in);

        CashReport r;
        // Tax is money in, so it raises both the entries and the balance and leaves the exits
        // alone: with 50 of tax, entries of 500 and a balance of 300 become 550 and 350.
        r.totals = {sum.entreesFc + _taxFc, sum.entreesUsd + _taxUsd, sum.sortiesFc,
                    sum.sortiesUsd,         sum.soldeFc + _taxFc,     sum.soldeUsd + _taxUsd};
        // The sums per mode count money in and ignore expenses, so they do not add up to the
        // balance. A mode met for the first time starts at zero.
        for (const CashTransaction& t : _out)
            if (t.isEntree) (t.devise == kUsd ? r.parModeUsd : r.parModeFc)[t.mode] += t.montant;
        // Stable: the lines of one sale share its date and keep their order.
        std::stable_sort(_out.begin(), _out.end(),
                         [](const CashTransaction& a, const CashTransaction& b) { return a.date < b.date; });
        // Both ledgers need the sorted lines, and must be built before the lines are moved into
        // the report below.
        r.ledgerFc = buildLedgerRows(_out, false);
        r.ledgerUsd = buildLedgerRows(_out, true);
        r.transactions = std::move(_out);
        return r;
    }

private:
    DatabaseService& _db;
    const LoadArgs& _args;
    double _rate;
    DateTime _start;
    DateTime _end;
    DateTime _firstDay; // the days read: the window and one more on each side
    DateTime _lastDay;
    std::vector<CashTransaction> _out;
    // Empty means not read yet, which differs from a company without clients: that one holds an
    // empty map and is not read again.
    std::optional<std::unordered_map<int64_t, QString>> _clients;
    std::optional<std::unordered_map<int64_t, QString>> _rooms;
    std::vector<Vente> _ventes;
    // Filled by ventes and read again by finish, so ledger and totals rest on the same refunds.
    RemboursementsParVente _remboursements;
    std::vector<Delivery> _deliveries;
    std::vector<Depense> _depenses;
    std::vector<Reservation> _reservations;
    std::vector<PaiementLoyer> _loyers;
    std::vector<EchangeContrevaleur> _echanges;
    std::vector<LocationPayment> _locations;
    std::vector<SalonServiceRealise> _salon;
    // Taxes have no list of rows like the sources above, just one sum per currency, added to the
    // totals in finish.
    double _taxFc = 0;
    double _taxUsd = 0;
};

std::vector<UserChoice> userChoices(DatabaseService& db) {
    std::vector<UserChoice> out;
    for (const Json& u : UserStore(db).getAllUsersLocal()) {
        // The trim removes the joining space when one name is missing, and leaves an empty text
        // when both are, so that the username takes over.
        QString label = (textAt(u, "first_name") + QLatin1Char(' ') + textAt(u, "last_name")).trimmed();
        if (label.isEmpty()) label = textAt(u, "username");
        if (label.isEmpty()) label = QStringLiteral("?");
        out.push_back({_toInt(u, "id"), label});
    }
    return out;
}

} // namespace

// Whole local days, the last one included: the same date twice gives one day, from 00:00:00 to
// 23:59:59.
std::pair<DateTime, DateTime> windowOf(QDate from, QDate to) {
    return {DateTime::local(from.year(), from.month(), from.day()), DateTime::local(to.year(), to.month(), to.day(), 23, 59, 59)};
}

// Merges the spellings of one account so that filters and sums meet on one key: no mode counts as
// cash, "transfer" as bank. Other keys pass unchanged, even unknown ones.
QString normalizeCompteTresorerie(const std::optional<QString>& compte) {
    if (!compte || compte->isEmpty()) return QStringLiteral("cash");
    if (*compte == QLatin1String("transfer")) return QStringLiteral("bank");
    return *compte;
}

// The default applies when the company, the key or its value is missing. A rate that is present is
// returned as read, even zero, which is why ventes tests it before dividing.
double rateOf(const std::optional<Json>& company) {
    if (!company) return kTauxDefaut;
    const Json* rate = lookup(*company, "usd_rate");
    if (!rate || rate->is_null()) return kTauxDefaut;
    return _toDouble(rate);
}

// Expects lines sorted by date, as the balance follows their order. It starts at zero below an
// unnumbered opening row: 100 in then 30 out gives balances of 100 and 70. Lines of the other
// currency are skipped before the counter moves, so each ledger is numbered from 1 without gaps.
std::vector<LedgerRow> buildLedgerRows(const std::vector<CashTransaction>& sorted, bool usd) {
    std::vector<LedgerRow> rows;
    LedgerRow opening;
    opening.isSoldeInitial = true;
    rows.push_back(opening);
    double solde = 0;
    int numero = 0;
    for (const CashTransaction& t : sorted) {
        if ((t.devise == kUsd) != usd) continue;
        solde += t.isEntree ? t.montant : -t.montant;
        LedgerRow row;
        row.numero = ++numero;
        row.date = t.date;
        row.libelle = t.libelle;
        row.client = t.client;
        row.mode = t.mode;
        (t.isEntree ? row.entree : row.sortie) = t.montant;
        row.solde = solde;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Reports failures through the error text instead of throwing. What was read before the failure,
// such as the rate, stays in the result, while the report is set only once all the sources have
// been read.
Loaded charger(DatabaseService& db, const LoadArgs& args) {
    Loaded out;
    if (!args.companyId) {
        out.error = QStringLiteral("Session invalide, reconnectez-vous.");
        return out;
    }
    try {
        out.usdRate = rateOf(CompanyStore(db).getCompanyLocal(*args.companyId));
        out.users = userChoices(db);
        Collector c(db, args, *out.usdRate);
        // The order of these calls shows in the ledger: the sort is stable, so lines with the same
        // date stay in the order collected, sales before deliveries and so on.
        c.ventes();
        c.deliveries();
        c.depenses();
        c.reservations();
        c.loyers();
        c.echanges();
        c.locations();
        c.salon();
        c.taxes();
        out.report = c.finish();
    } catch (...) {
        out.error = QStringLiteral("Erreur de lecture locale : ") + describeError(std::current_exception());
    }
    return out;
}

// A missing user or one without the right gets the result early, with no restriction worked out.
// Among those granted, the two roles named below are restricted and carry their own id, so the
// caller can limit the report to it.
Access accessOf(const std::optional<User>& user) {
    Access a;
    if (!user) return a;
    a.granted = user->isAdmin() || user->canViewCashReport();
    if (!a.granted) return a;
    a.restricted = user->role == QLatin1String("cashier") || user->role == QLatin1String("depositeur");
    if (a.restricted) a.ownId = user->id;
    return a;
}

// Keys are those normalizeCompteTresorerie produces, hence no "transfer" entry. The table is built
// at the first call and shared, so the returned reference stays valid.
const std::vector<std::pair<QString, QString>>& modes() {
    static const std::vector<std::pair<QString, QString>> table = {
        {QStringLiteral("cash"), QStringLiteral("💰 Espèces")},
        {QStringLiteral("card"), QStringLiteral("💳 Carte")},
        {QStringLiteral("bank"), QStringLiteral("🏦 Banque")},
        {QStringLiteral("mpesa"), QStringLiteral("📱 M-Pesa")},
        {QStringLiteral("orange_money"), QStringLiteral("📱 Orange Money")},
        {QStringLiteral("airtel_money"), QStringLiteral("📱 Airtel Money")},
        {QStringLiteral("afri_money"), QStringLiteral("📱 Afri Money")}};
    return table;
}

// A mode outside the table is shown by its key, so its money remains visible.
QString modeLabel(const QString& key) {
    for (const auto& [k, label] : modes())
        if (k == key) return label;
    return key;
}

std::vector<ModeChip> modeChips(const CashReport& report) {
    // Used as a sorted set: a mode found in both currencies gives one chip, and chips come out in
    // key order, not in the order of modes().
    std::map<QString, bool> keys;
    for (const auto& [k, v] : report.parModeFc) keys[k] = true;
    for (const auto& [k, v] : report.parModeUsd) keys[k] = true;
    std::vector<ModeChip> out;
    for (const auto& [key, unused] : keys) {
        QStringList parts;
        const auto fc = report.parModeFc.find(key);
        // Amounts of zero or less are left out of the text. A mode with both currencies shows
        // francs first, then dollars, joined by a plus; one with no positive amount keeps its chip
        // with an empty text.
        if (fc != report.parModeFc.end() && fc->second > 0) parts << amountText(fc->second, 0) + QStringLiteral(" FC");
        const auto usd = report.parModeUsd.find(key);
        if (usd != report.parModeUsd.end() && usd->second > 0) parts << amountText(usd->second, 2) + QStringLiteral(" USD");
        out.push_back({key, modeLabel(key), parts.join(QStringLiteral(" + "))});
    }
    return out;
}

} // namespace kesoru::cash_report
