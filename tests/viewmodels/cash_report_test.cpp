/*
 * Checks the cash report end to end: rows go into a database through the stores or plain SQL,
 * `charger` reads them for a window of days, and the tests compare movements, totals, ledgers and
 * mode chips. The fixture holds the writing helpers and `load`, which turns a failed read into a
 * test failure and an empty report. Rows have to be in the file before `today` or `load` is
 * called, since each call reads afresh. Movements are compared in order, so most lists also check
 * the sorting by time. The last tests need no database: they call the access, date and label
 * functions directly.
 */
#include "viewmodels/cash_report.h"

#include "services/database/catalogue_store.h"
#include "services/database/depenses_store.h"
#include "services/database/orders_store.h"
#include "services/database/rental_store.h"
#include "services/database/sales_store.h"
#include "services/database/salon_store.h"
#include "services/database/store_fixture.h"
#include "services/database/tax_store.h"
#include "viewmodels/retour_produit_viewmodel.h"

#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <tuple>

namespace kesoru::test {
namespace {

using namespace cash_report;

// One article line of a sale, as `sale` turns it into a `VenteDetail`. `total` is the price of the
// whole line, not of one unit: {"Riz", 3, 3000} is three for 3000 in all.
struct Line {
    const char* name; // null: no name stored and no product
    double quantity;
    double total;
};

// The movements as the ledgers list them: label, amount, currency.
using Move = std::tuple<QString, double, QString>;

// Keeps the report's order, so comparing the result with a literal list checks the sequence as
// well as the values. Time, client and mode are dropped; tests that care about those read
// `transactions` themselves.
std::vector<Move> moves(const CashReport& r) {
    std::vector<Move> out;
    for (const CashTransaction& t : r.transactions) out.emplace_back(t.libelle, t.montant, t.devise);
    return out;
}

// Company 1 on a real database file, the clock on 7 March 2025.
class CashReportTest : public StoreTest {
protected:
    // Writes one sale and returns the id the store gave it. `total` and `paye` are separate so
    // that a case can be partly paid or unpaid, and `at` serves as both sale date and creation
    // date. No change is set here; the test of the table sale fills `monnaie` itself.
    int64_t sale(DateTime at, double total, double paye, const std::vector<Line>& lines = {},
                 const QString& currency = QStringLiteral("CDF"), int64_t by = 7, const QString& mode = QStringLiteral("cash")) {
        Vente v;
        v.numeroVente = QStringLiteral("V%1").arg(++_numero);
        v.companyId = 1;
        v.createdBy = by;
        v.dateVente = at;
        v.createdAt = at;
        v.totalTtc = total;
        v.montantPaye = paye;
        v.paymentCurrency = currency;
        v.paymentMethod = mode;
        std::vector<VenteDetail> details;
        for (const Line& l : lines) {
            VenteDetail d;
            // A named line has product id 0, so its label can come from the stored name alone. A
            // null name leaves the text unset and points at 999, an id the sale cases insert no
            // product for, which forces the generic label.
            d.productId = l.name ? 0 : 999;
            d.quantity = l.quantity;
            d.totalPrice = l.total;
            if (l.name) d.productName = QString::fromUtf8(l.name);
            details.push_back(d);
        }
        return SalesStore(service).enregistrerVente(v, details);
    }
    // The currency defaults to "FC" while `sale` defaults to "CDF": both spellings have to land in
    // the franc totals, and the ledger test mixes them for one balance. The account decides the
    // mode of the movement.
    void depense(DateTime at, double montant, const QString& compte = QStringLiteral("cash"), int64_t by = 7,
                 const QString& devise = QStringLiteral("FC")) {
        Depense d;
        d.numeroBon = QStringLiteral("SORX%1").arg(++_numero);
        d.motif = QStringLiteral("Carburant");
        d.categorie = QStringLiteral("transport");
        d.montant = montant;
        d.devise = devise;
        d.compteTresorerie = compte;
        d.natureSortie = QStringLiteral("charge");
        d.dateDepense = at;
        d.createdBy = by;
        d.companyId = 1;
        d.createdAt = at;
        DepensesStore(service).insertDepense(d);
    }
    // Adds a tax line to those already written by the same test. The whole accumulated list is
    // handed over each time because the store call replaces the lines of the March window; passing
    // the new line alone would lose the earlier ones.
    void taxLine(const QString& mode, double montant, const QString& devise = QStringLiteral("CDF")) {
        TaxPaymentLine l;
        l.numeroRecu = QStringLiteral("R%1").arg(++_numero);
        l.contribuableNomCache = QStringLiteral("Mama Nzuzi");
        l.taxTypeNomCache = QStringLiteral("Place marché");
        l.montant = montant;
        l.devise = devise;
        l.modePaiement = mode;
        // The date is plain text with no zone. At 08:00 it comes before the queued payment of
        // 09:00 and the sale of 10:00 in the tax test, which relies on that order.
        l.datePaiement = QStringLiteral("2025-03-07T08:00:00");
        l.companyId = 1;
        _taxLines.push_back(l);
        TaxStore(service).replaceTaxPaymentLinesForWindow(1, QStringLiteral("2025-03-01"), QStringLiteral("2025-03-31"), _taxLines);
    }

    // An omitted `to` is an invalid date and means the same day as `from`. On an error the
    // expectation fails with the message, and the caller goes on with an empty report rather than
    // dereferencing a missing one.
    CashReport load(QDate from, QDate to = {}, Filters filters = {}, std::optional<int64_t> branch = {}) {
        LoadArgs args{1, branch, from, to.isValid() ? to : from, std::move(filters)};
        const Loaded loaded = charger(service, args);
        EXPECT_FALSE(loaded.error) << loaded.error->toStdString();
        return loaded.report.value_or(CashReport{});
    }
    // With no branch given, the report is loaded without a current branch, which leaves rentals
    // out; tests that need them pass 3, the branch their rows are written under.
    CashReport today(Filters filters = {}, std::optional<int64_t> branch = {}) {
        return load(kDay, kDay, std::move(filters), branch);
    }

    static inline const QDate kDay{2025, 3, 7};
    // Shared by sales, expenses and tax lines, so numbers within a test differ. The framework
    // builds a new fixture for each test, so the count starts again at 0.
    int _numero = 0;
    std::vector<TaxPaymentLine> _taxLines;
};

// ---- sales --------------------------------------------------------------------------------

struct SaleCase {
    // Becomes the suffix of the test's name, so it has to be unique in the suite and made of
    // letters, digits or underscores.
    const char* name;
    double total;
    double paye;
    std::vector<Line> lines;
    const char* currency;
    // A stored 0 is not the same as none: none falls back to the default rate, while 0 is kept and
    // switches the division off.
    std::optional<double> storedRate; // none: no rate in the company row
    std::vector<Move> expected;
};

class SaleMovements : public CashReportTest, public ::testing::WithParamInterface<SaleCase> {};

TEST_P(SaleMovements, ReadBackAsTheLedgerListsThem) {
    const SaleCase& c = GetParam();
    // The rate is read from the company row when the report is loaded, so the row has to exist
    // before `today` is called. Without a stored rate no company row is written at all.
    if (c.storedRate) sqlite::exec(db(), "INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'K', ?)", {*c.storedRate});
    sale(DateTime::local(2025, 3, 7, 9, 30), c.total, c.paye, c.lines, QString::fromUtf8(c.currency));
    const CashReport r = today();
    EXPECT_EQ(moves(r), c.expected);
    // The totals count what was paid, whatever the lines say.
    const bool usd = QString::fromUtf8(c.currency) == QLatin1String("USD");
    // `value_or` replaces a missing rate but lets a stored 0 through, which is why the next line
    // still tests for a positive rate before dividing.
    const double rate = c.storedRate.value_or(kTauxDefaut);
    // 28000 at a rate of 2800 gives 10 dollars; at a rate of 0 it stays 28000. For the sale paid
    // 9999.995 the total is 9999.995, although its movement shows the line's full 10000.
    const double paid = usd && rate > 0 ? c.paye / rate : c.paye;
    EXPECT_DOUBLE_EQ(usd ? r.totals.entreesUsd : r.totals.entreesFc, paid);
}

// The report's own name for francs: a sale stored as "CDF" is read back as "FC".
const QString kFcText = QStringLiteral("FC");
const QString kUsdText = QStringLiteral("USD");

// The cases turn on how the amount paid compares with the total. Paid in full, each line is a
// movement with its own price; 6000 out of 10000 becomes a single deposit, since it can't be split
// between lines; 0 gives no movement. The comparison has a tolerance: 9999.995 is 0.005 short of
// 10000 and still counts as full. A quantity is added to the label when it is above 1, so 1.5 is
// written and 1 is not.
INSTANTIATE_TEST_SUITE_P(
    CashReport, SaleMovements,
    ::testing::Values(
        SaleCase{"FullyPaidGivesOneMovementPerLine", 10000, 10000, {{"Riz", 1, 4000}, {"Huile", 1, 6000}}, "CDF", {},
                 {{QStringLiteral("Riz"), 4000, kFcText}, {QStringLiteral("Huile"), 6000, kFcText}}},
        SaleCase{"PartlyPaidIsOneDeposit", 10000, 6000, {{"Riz", 1, 4000}, {"Huile", 1, 6000}}, "CDF", {},
                 {{QStringLiteral("Acompte sur vente"), 6000, kFcText}}},
        SaleCase{"UnpaidGivesNone", 10000, 0, {{"Riz", 1, 10000}}, "CDF", {}, {}},
        SaleCase{"QuantitiesAboveOneAreWritten", 5500, 5500, {{"Riz", 3, 3000}, {"Riz", 1.5, 1500}, {"Riz", 1, 1000}}, "CDF", {},
                 {{QStringLiteral("Riz x3"), 3000, kFcText}, {QStringLiteral("Riz x1.5"), 1500, kFcText}, {QStringLiteral("Riz"), 1000, kFcText}}},
        SaleCase{"AMissingProductReadsProduit", 2000, 2000, {{nullptr, 2, 2000}}, "CDF", {},
                 {{QStringLiteral("Produit x2"), 2000, kFcText}}},
        SaleCase{"WithinACentIsFullyPaid", 10000, 9999.995, {{"Riz", 1, 10000}}, "CDF", {},
                 {{QStringLiteral("Riz"), 10000, kFcText}}},
        SaleCase{"DollarsAreDividedByTheRate", 28000, 28000, {{"Riz", 1, 28000}}, "USD", 2800,
                 {{QStringLiteral("Riz"), 10, kUsdText}}},
        SaleCase{"AStoredRateOfZeroLeavesThemUndivided", 28000, 28000, {{"Riz", 1, 28000}}, "USD", 0,
                 {{QStringLiteral("Riz"), 28000, kUsdText}}}),
    [](const ::testing::TestParamInfo<SaleCase>& info) { return std::string(info.param.name); });

// A return marks the sale as cancelled, yet money stays in the drawer until every line has come
// back. The report must therefore neither drop a cancelled sale nor count it whole.
TEST_F(CashReportTest, APartlyReturnedSaleCountsWhatTheDrawerKept) {
    // Three lines of 3000 paid in full; the first is returned and refunded.
    Vente v;
    v.numeroVente = QStringLiteral("V-RET");
    v.companyId = 1;
    v.clientId = 12; // a return is of a customer's sale
    v.createdBy = 7;
    v.dateVente = v.createdAt = DateTime::local(2025, 3, 7, 9, 0);
    v.totalTtc = v.montantPaye = 9000;
    v.paymentCurrency = QStringLiteral("CDF");
    v.paymentMethod = QStringLiteral("cash");
    std::vector<VenteDetail> details;
    for (const char* name : {"Riz", "Huile", "Sel"}) {
        Product p;
        p.name = QString::fromUtf8(name);
        p.companyId = 1;
        p.price = p.sellingPrice = 3000;
        p.stock = 10;
        VenteDetail d;
        // The lines carry the ids of real products, unlike those written by `sale`, whose named
        // lines have id 0.
        d.productId = CatalogueStore(service).insertProduct(p);
        d.productName = QString::fromUtf8(name);
        d.quantity = 1;
        d.unitPrice = d.totalPrice = 3000;
        details.push_back(d);
    }
    // The id has to be kept on `v`: the return form is built from this object, and the check of
    // the cancelled flag looks the sale up by it.
    v.id = SalesStore(service).enregistrerVente(v, details);
    sale(DateTime::local(2025, 3, 7, 11, 0), 500, 500, {{"Pain", 1, 500}});

    RetourFormulaire form = RetourProduitViewModel::selectionner(v, service);
    // Lines are ticked by position in the sale, so 0 is Riz.
    form.cocher(0, true);
    RetourProduitViewModel::enregistrer(form, 2800, DateTime::local(2025, 3, 7, 10, 0), std::nullopt, 1, service);
    ASSERT_EQ(one("SELECT cancelled FROM ventes WHERE id = ?", {*v.id})["cancelled"], 1) << "the return marks the sale";

    const CashReport r = today();
    // 9000 paid less the 3000 refunded leaves 6000, to which the untouched sale of 500 is added.
    // The balance is the same figure because the refund is taken off the takings and not listed as
    // money out.
    EXPECT_DOUBLE_EQ(r.totals.entreesFc, 6000 + 500);
    EXPECT_DOUBLE_EQ(r.totals.soldeFc, 6000 + 500);
    // What is left of the sale is one movement under its own label, in place of the three article
    // lines, and comes before the 11:00 sale.
    EXPECT_EQ(moves(r), (std::vector<Move>{{QStringLiteral("Vente après retour"), 6000, kFcText},
                                           {QStringLiteral("Pain"), 500, kFcText}}));

    // Every line returned: the drawer kept nothing, and no line says otherwise.
    form = RetourProduitViewModel::selectionner(v, service);
    // The form was built again after the first return, and the positions still count the three
    // original lines: 1 is Huile and 2 is Sel. With Riz already back, this leaves 9000 - 9000 = 0.
    form.cocher(1, true);
    form.cocher(2, true);
    RetourProduitViewModel::enregistrer(form, 2800, DateTime::local(2025, 3, 7, 10, 5), std::nullopt, 1, service);
    const CashReport all = today();
    EXPECT_DOUBLE_EQ(all.totals.entreesFc, 500);
    EXPECT_EQ(moves(all), (std::vector<Move>{{QStringLiteral("Pain"), 500, kFcText}}));
}

// The local zone of the process while it lives: POSIX rules, so that no zone file is needed.
class LocalZone {
public:
    // Saves the current rule, then sets the new one. `tzset` makes the C library read the variable
    // again; without it conversions could go on using the earlier zone.
    explicit LocalZone(const char* rule) {
        // The text is copied into a string because the pointer from `getenv` may no longer be
        // valid once `setenv` has changed the variable.
        if (const char* old = std::getenv("TZ")) _old = old;
        ::setenv("TZ", rule, 1);
        ::tzset();
    }
    // Puts the process back as it was, so that later tests in the same run don't inherit the zone.
    // A variable that was not set is removed, which is not the same as setting it to an empty
    // text.
    ~LocalZone() {
        if (_old) ::setenv("TZ", _old->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would restore the zone a second time, at the end of its own life, possibly while
    // another rule is meant to be in force.
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    // Empty when TZ was not set on entry, which tells the destructor to unset it.
    std::optional<std::string> _old;
};

// A source of the report: writes one row of `amount` dated `at` (its text as the record writes it).
struct WindowSource {
    // Shown in the trace of a failure, since the same checks run for each source.
    const char* name;
    // The amount doubles as the row's identity: the test finds out which times were kept by
    // reading the amounts back.
    std::function<void(const DateTime& at, double amount)> add;
};

// Every source is read by day from the file, a day wider on each side: the window's edges are the
// report's own, and a date stored in UTC whose text names the day before or after is still read.
TEST_F(CashReportTest, EverySourcesOneDayWindowEndsAt235959InAnyZone) {
    // Makes an `add` function from an SQL text. The date is bound as ?1 and the amount as ?2; the
    // statements use the numbers because their columns come in differing orders and some use the
    // date twice.
    const auto exec = [this](const char* sql) {
        return [this, sql](const DateTime& at, double amount) { sqlite::exec(db(), sql, {at.toIsoString(), amount}); };
    };
    const WindowSource sources[] = {
        {"sales", [this](const DateTime& at, double amount) { sale(at, amount, amount, {{"Riz", 1, amount}}); }},
        {"deliveries",
         [this](const DateTime& at, double amount) {
             Delivery d;
             d.numeroLivraison = QStringLiteral("LIV");
             // The delivery date lies weeks before the window and the confirmation date is the one
             // under test, so the row is found only if the report goes by confirmation.
             d.dateLivraison = DateTime::local(2025, 2, 1, 8);
             d.dateConfirmation = at;
             d.statut = QStringLiteral("confirmed");
             d.totalTtc = amount;
             d.companyId = 1;
             d.createdBy = 7;
             d.createdAt = d.dateLivraison;
             OrdersStore(service).insertDeliveryWithItems(d, {});
         }},
        {"expenses", [this](const DateTime& at, double amount) { depense(at, amount); }},
        {"reservations", exec("INSERT INTO reservations (room_id, check_in, check_out, amount_paid, created_by, company_id, "
                              "created_at) VALUES (1, '2025-03-01', '2025-03-09', ?2, 7, 1, ?1)")},
        {"rents", exec("INSERT INTO paiements_loyer (client_uuid, contrat_id, mois, montant, date_paiement, created_by, "
                       "company_id) VALUES (hex(randomblob(8)), 1, '2025-03-01', ?2, ?1, 7, 1)")},
        {"exchanges", exec("INSERT INTO echanges_contrevaleur (numero_echange, type_client, date_echange, ancien_produit_nom, "
                           "nouveau_produit_id, prix_ancien, prix_nouveau, total_ancien, total_nouveau, difference_a_payer, "
                           "payment_method, statut, created_by, company_id, created_at) VALUES (hex(randomblob(8)), 'externe', "
                           "?1, 'Ancien', 1, 0, 0, 0, 0, ?2, 'cash', 'complete', 7, 1, ?1)")},
        {"rentals", exec("INSERT INTO location_payments (numero_reservation, montant, type, succursale_id, company_id, "
                         "created_by, created_at) VALUES ('LOC-1', ?2, 'avance', 3, 1, 7, ?1)")},
        {"salon", exec("INSERT INTO salon_services_realises (numero, coiffeur_nom, service_nom, prix, succursale_id, "
                       "company_id, created_by, created_at) VALUES (hex(randomblob(8)), 'Ya Mado', 'Tresses', ?2, 3, 1, 7, ?1)")},
        {"taxes", exec("INSERT INTO tax_payment_lines (numero_recu, contribuable_nom_cache, tax_type_nom_cache, montant, "
                       "date_paiement, company_id) VALUES (hex(randomblob(8)), 'Mama Nzuzi', 'Place', ?2, ?1, 1)")},
    };
    // Each amount is one time; the report lists those of the window, by time.
    const struct {
        DateTime at;
        // Each amount is twice the one before, so no two rows can be mistaken for each other and a
        // wrong list shows at once which time was let in or left out.
        double amount;
        // When true the date is converted to UTC before it is written, so its text may name
        // another day than the local one.
        bool stored_in_utc;
    } times[] = {{DateTime::local(2025, 3, 7, 0, 0, 0), 100, false},
                 {DateTime::local(2025, 3, 7, 23, 59, 59), 200, false},
                 {DateTime::local(2025, 3, 7, 23, 59, 59, 500000), 400, false},
                 {DateTime::local(2025, 3, 8, 0, 0, 0), 800, false},
                 {DateTime::local(2025, 3, 6, 23, 59, 59), 1600, false},
                 // East of UTC the text of the first is the day before; west, that of the second the day after.
                 {DateTime::local(2025, 3, 7, 0, 30), 3200, true},
                 {DateTime::local(2025, 3, 7, 23, 30), 6400, true},
                 {DateTime::local(2025, 3, 6, 23, 30), 12800, true},
                 {DateTime::local(2025, 3, 8, 0, 30), 25600, true}};
    // In order of time: 00:00:00, 00:30, 23:30 and 23:59:59. The 400 is missing because half a
    // second past 23:59:59 is already beyond the window's end; 12800 and 25600 were read with the
    // wider days and then left out by their local time.
    const std::vector<double> inWindow = {100, 3200, 6400, 200};

    // POSIX rules count hours west of UTC as positive, so "<+14>-14" is fourteen hours ahead and
    // "<-10>10" ten behind. Ahead by fourteen, 00:30 on the 7th is 10:30 UTC on the 6th; behind by
    // ten, 23:30 on the 7th is 09:30 UTC on the 8th.
    for (const char* zone : {"UTC0", "<+01>-1", "<+14>-14", "<-10>10"}) {
        // Has to outlive the inner loop: the rows must be written and read back under the same
        // rule.
        const LocalZone local(zone);
        for (const WindowSource& source : sources) {
            SCOPED_TRACE(std::string(source.name) + " under TZ=" + zone);
            // The conversion to UTC is done here, inside the loop, so that it uses the zone just
            // set.
            for (const auto& t : times) source.add(t.stored_in_utc ? t.at.toUtc() : t.at, t.amount);
            // Branch 3 is the one the rental and salon rows are written under; without a branch
            // the rentals would be missing.
            const CashReport r = today({}, 3);
            std::vector<double> amounts;
            for (const CashTransaction& m : r.transactions) amounts.push_back(m.montant);
            EXPECT_EQ(amounts, inWindow);
            // Empties the tables after each source, so that the next source or zone finds nothing
            // left over. Sales write to two of them, so both are listed.
            for (const char* table : {"ventes", "vente_details", "deliveries", "depenses", "reservations", "paiements_loyer",
                                      "echanges_contrevaleur", "location_payments", "salon_services_realises",
                                      "tax_payment_lines"})
                db().exec(std::string("DELETE FROM ") + table);
        }
    }
}

// Only the rows of the window are read whole: their rooms, leases, tenants and products are looked
// up by id, as the whole lists would have found them.
TEST_F(CashReportTest, TheWindowsRowsAreNamedFromTheirRoomLeaseTenantAndProduct) {
    // Three kinds of room: one that can be named, one about to be marked for deletion, and one of
    // another company.
    sqlite::exec(db(), "INSERT INTO rooms (id, room_number, company_id) VALUES (1, '12', 1), (2, '14', 1), (3, '99', 2)");
    // A room waiting to be deleted no longer gives its number, so its reservation reads "Chambre
    // -". The reservation itself is still counted.
    sqlite::exec(db(), "UPDATE rooms SET pending_action = 'delete' WHERE id = 2");
    sqlite::exec(db(), "INSERT INTO locataires (id, nom, prenom, telephone, company_id) VALUES (5, 'Mbuyi', 'Aline', '081', 1), "
                       "(6, 'Autre', 'Société', '082', 2)");
    sqlite::exec(db(), "INSERT INTO contrats_location (id, locataire_id, room_id, numero_contrat, date_debut, date_fin, "
                       "created_by, company_id) VALUES (9, 5, 1, 'C-9', '2025-01-01', '2025-12-31', 7, 1), "
                       "(10, 6, 3, 'C-10', '2025-01-01', '2025-12-31', 7, 2)");
    // The payment belongs to company 1 whatever the lease is, so a payment on a foreign lease is
    // still listed; it just falls back to the generic tenant and room.
    const auto rent = [&](int64_t contrat, int hour) {
        sqlite::exec(db(), "INSERT INTO paiements_loyer (client_uuid, contrat_id, mois, montant, date_paiement, created_by, "
                           "company_id) VALUES (hex(randomblob(8)), ?, '2025-03-01', 300, ?, 7, 1)",
                     {contrat, DateTime::local(2025, 3, 7, hour).toIsoString()});
    };
    rent(9, 8);
    rent(10, 9); // another company's lease names nothing here
    for (const auto& [room, hour] : {std::pair{1, 10}, std::pair{2, 11}})
        sqlite::exec(db(), "INSERT INTO reservations (room_id, check_in, check_out, amount_paid, created_by, company_id, "
                           "created_at) VALUES (?, '2025-03-07', '2025-03-08', 60, 7, 1, ?)",
                     {room, DateTime::local(2025, 3, 7, hour).toIsoString()});
    // The exchange stores the old product as text but the new one as an id, so "Sucre" in the
    // label proves that the product was looked up.
    const int64_t sucre = addProductRow("Sucre");
    sqlite::exec(db(), "INSERT INTO echanges_contrevaleur (numero_echange, type_client, externe_nom, date_echange, "
                       "ancien_produit_nom, nouveau_produit_id, prix_ancien, prix_nouveau, total_ancien, total_nouveau, "
                       "difference_a_payer, payment_method, statut, created_by, company_id, created_at) VALUES ('E-1', "
                       "'externe', 'Papa Lutete', ?, 'Sel', ?, 0, 0, 0, 0, 500, 'cash', 'complete', 7, 1, ?)",
                 {DateTime::local(2025, 3, 7, 12).toIsoString(), sucre, DateTime::local(2025, 3, 7, 12).toIsoString()});

    std::vector<std::pair<QString, QString>> lines;
    for (const CashTransaction& t : today().transactions) lines.emplace_back(t.client, t.libelle);
    // One row per hour from 8 to 12, so the expected order is that of the hours.
    EXPECT_EQ(lines, (std::vector<std::pair<QString, QString>>{
                         {QStringLiteral("Aline Mbuyi"), QStringLiteral("Loyer - Chambre 12")},
                         {QStringLiteral("Locataire"), QStringLiteral("Loyer - Chambre -")},
                         {QStringLiteral("Client anonyme"), QStringLiteral("Réservation hôtel - Chambre 12")},
                         {QStringLiteral("Client anonyme"), QStringLiteral("Réservation hôtel - Chambre -")},
                         {QStringLiteral("Papa Lutete"), QStringLiteral("Échange: Sel → Sucre")}}));
}

// ---- other sources, filters and ledgers ---------------------------------------------------

TEST_F(CashReportTest, ADeliveryWithoutClientOrDeliveryManNamesThemGenerically) {
    Delivery d;
    d.numeroLivraison = QStringLiteral("LIV-1");
    d.dateLivraison = DateTime::local(2025, 3, 7, 8);
    d.dateConfirmation = DateTime::local(2025, 3, 7, 11);
    d.statut = QStringLiteral("confirmed");
    // A null name, together with a delivery man left unset, is what brings out the two generic
    // names checked below.
    d.clientName = QString();
    d.totalTtc = 7000;
    d.paymentCurrency = QStringLiteral("USD"); // deliveries always count in francs
    d.companyId = 1;
    d.createdBy = 7;
    d.createdAt = d.dateLivraison;
    OrdersStore(service).insertDeliveryWithItems(d, {});
    // Same dates and amount as the first, with only the number and the status changed: that it
    // adds no movement comes from its status.
    Delivery pending = d;
    pending.numeroLivraison = QStringLiteral("LIV-2");
    pending.statut = QStringLiteral("pending");
    OrdersStore(service).insertDeliveryWithItems(pending, {});

    const CashReport r = today();
    // Stops the test here if the count is wrong, because the next lines index into the list.
    ASSERT_EQ(r.transactions.size(), 1u);
    EXPECT_EQ(r.transactions[0].client, QStringLiteral("Client livraison"));
    EXPECT_EQ(r.transactions[0].libelle, QStringLiteral("Livraison - Livreur"));
    EXPECT_EQ(r.transactions[0].devise, kFcText);
    EXPECT_DOUBLE_EQ(r.totals.entreesFc, 7000);
}

TEST_F(CashReportTest, ATransferIsTheBankAndPassesItsFilterAnEmptyAccountIsCash) {
    // The stored account "transfer" is read back as "bank". The filter below asks for "bank" and
    // finds this row, so it must compare the normalized name, not the stored one.
    depense(DateTime::local(2025, 3, 7, 9), 1000, QStringLiteral("transfer"));
    depense(DateTime::local(2025, 3, 7, 10), 500, QString());
    const CashReport all = today();
    ASSERT_EQ(all.transactions.size(), 2u);
    EXPECT_EQ(all.transactions[0].mode, QStringLiteral("bank"));
    EXPECT_EQ(modeLabel(all.transactions[0].mode), QStringLiteral("🏦 Banque"));
    EXPECT_EQ(all.transactions[1].mode, QStringLiteral("cash"));

    const CashReport bank = today({.compte = QStringLiteral("bank")});
    ASSERT_EQ(bank.transactions.size(), 1u);
    EXPECT_DOUBLE_EQ(bank.transactions[0].montant, 1000);
    // The totals follow the filter too: 1000, not the 1500 of both expenses.
    EXPECT_DOUBLE_EQ(bank.totals.sortiesFc, 1000);
}

TEST_F(CashReportTest, ADepositPaidBackIsMoneyOutOutsideTheChipsAndRentalsNeedABranch) {
    LocationPayment back;
    back.syncId = QStringLiteral("81");
    back.numeroReservation = QStringLiteral("LOC-9");
    back.montant = 50;
    back.type = QStringLiteral("caution_remboursee");
    back.devise = QStringLiteral("USD");
    back.modePaiement = QStringLiteral("mpesa");
    back.createdBy = 7;
    back.createdAt = DateTime::local(2025, 3, 7, 9);
    // The copy keeps the reservation, the currency and the time, but needs its own sync id to be
    // stored as a second payment.
    LocationPayment avance = back;
    avance.syncId = QStringLiteral("82");
    avance.type = QStringLiteral("avance");
    avance.montant = 80;
    avance.modePaiement = QStringLiteral("cash");
    RentalStore(service).upsertLocationPayments({back, avance}, 3, 1);

    const CashReport r = today({}, 3);
    ASSERT_EQ(r.transactions.size(), 2u);
    // Both payments have the same time, so their order is not relied on: the one that is not money
    // in is picked out.
    const CashTransaction& out = r.transactions[0].isEntree ? r.transactions[1] : r.transactions[0];
    EXPECT_FALSE(out.isEntree);
    EXPECT_EQ(out.libelle, QStringLiteral("Location - Caution remboursée - LOC-9"));
    EXPECT_DOUBLE_EQ(r.totals.sortiesUsd, 50);
    // Money out adds nothing to the sums by mode, not even a key with 0, so the refund by mpesa
    // gets no chip.
    EXPECT_EQ(r.parModeUsd.count(QStringLiteral("mpesa")), 0u);
    const std::vector<ModeChip> chips = modeChips(r);
    ASSERT_EQ(chips.size(), 1u);
    EXPECT_EQ(chips[0].label + QLatin1Char(' ') + chips[0].amounts, QStringLiteral("💰 Espèces 80.00 USD"));
    // 80 received less 50 paid back. The ledger does count the refund, though the chips leave it
    // out.
    EXPECT_DOUBLE_EQ(r.ledgerUsd.back().solde, 30);

    EXPECT_TRUE(today().transactions.empty()) << "no current branch: no rentals";
}

// A table sale paid 50 000 for 43 600 and a return that kept a fee from the deposit: the report
// counts each franc once, its ledger and its totals alike.
TEST_F(CashReportTest, TheChangeAndAFeeTakenFromTheDepositAreNoTakings) {
    Vente table;
    table.numeroVente = QStringLiteral("V-T");
    table.companyId = 1;
    table.createdBy = 7;
    table.dateVente = table.createdAt = DateTime::local(2025, 3, 7, 12);
    table.totalTtc = 43600;
    table.montantPaye = 50000;
    // The change handed back: 50000 - 43600 = 6400. The takings are what stayed in the drawer,
    // 43600.
    table.monnaie = 6400;
    VenteDetail plat;
    plat.quantity = 2;
    plat.totalPrice = 43600;
    plat.productName = QStringLiteral("Poulet");
    SalesStore(service).enregistrerVente(table, {plat});
    std::vector<LocationPayment> payments;
    // A deposit of 100000 comes in, 95000 goes back and 5000 is kept as a fee. The fee was part of
    // the deposit already counted, so taking it as money in as well would count 5000 twice.
    for (const auto& [id, type, montant] : {std::tuple{"91", "caution_encaissee", 100000.0}, std::tuple{"92", "caution_remboursee", 95000.0},
                                            std::tuple{"93", "frais_supplementaires", 5000.0}}) {
        LocationPayment p;
        p.syncId = QString::fromLatin1(id);
        p.numeroReservation = QStringLiteral("LOC-3");
        p.type = QString::fromLatin1(type);
        p.montant = montant;
        p.devise = QStringLiteral("CDF");
        p.createdBy = 7;
        p.createdAt = DateTime::local(2025, 3, 7, 9);
        payments.push_back(p);
    }
    RentalStore(service).upsertLocationPayments(payments, 3, 1);

    const CashReport r = today({}, 3);
    EXPECT_DOUBLE_EQ(r.totals.entreesFc, 43600 + 100000);
    EXPECT_DOUBLE_EQ(r.totals.sortiesFc, 95000);
    // 143600 in less 95000 out is 48600, the sale plus the fee kept.
    EXPECT_DOUBLE_EQ(r.totals.soldeFc, 43600 + 5000);
    // Adds up the money in line by line, so that a payment listed but not counted, or counted but
    // not listed, makes the two figures differ.
    double in = 0;
    for (const CashTransaction& t : r.transactions) {
        EXPECT_FALSE(t.libelle.contains(QStringLiteral("Frais suppl."))) << "no ledger line for the fee";
        if (t.isEntree) in += t.montant;
    }
    EXPECT_DOUBLE_EQ(in, r.totals.entreesFc) << "the ledger and the totals agree";
    EXPECT_DOUBLE_EQ(r.ledgerFc.back().solde, r.totals.soldeFc);
}

TEST_F(CashReportTest, AUserFilterLeavesOutEveryTaxAndTheTreasuryFilterKeepsItsOwn) {
    taxLine(QStringLiteral("cash"), 1500);
    taxLine(QStringLiteral("mpesa"), 20, QStringLiteral("USD"));
    // A payment still waiting in the local queue. It counts in the totals like a recorded one, and
    // its label ends in "(provisoire)". Its tax type is left unset, hence the two spaces in the
    // expected label.
    PendingTaxPayment queued;
    queued.localBatchId = QStringLiteral("TAX-1");
    queued.nom = QStringLiteral("Papa Lutete");
    queued.montant = 700;
    queued.modePaiement = QStringLiteral("cash");
    queued.companyId = 1;
    queued.createdAt = DateTime::local(2025, 3, 7, 9);
    TaxStore(service).insertPendingTaxPayment(queued);
    sale(DateTime::local(2025, 3, 7, 10), 3000, 3000, {{"Riz", 1, 3000}}, QStringLiteral("CDF"), 7);

    const CashReport all = today();
    EXPECT_EQ(all.transactions.size(), 4u);
    // The three franc amounts make 5200; the 20 dollars are kept apart and not converted.
    EXPECT_DOUBLE_EQ(all.totals.entreesFc, 3000 + 1500 + 700);
    EXPECT_DOUBLE_EQ(all.totals.entreesUsd, 20);
    EXPECT_DOUBLE_EQ(all.totals.soldeFc, 5200);

    // User 7 made the sale. The tax lines and the queued payment are dropped under a user filter,
    // in both currencies.
    const CashReport mine = today({.vendeur = 7});
    EXPECT_EQ(moves(mine), (std::vector<Move>{{QStringLiteral("Riz"), 3000, kFcText}}));
    EXPECT_DOUBLE_EQ(mine.totals.entreesFc, 3000);
    EXPECT_DOUBLE_EQ(mine.totals.entreesUsd, 0);
    // No row was made by user 8, and the taxes must not slip in to fill the gap.
    EXPECT_TRUE(today({.vendeur = 8}).transactions.empty());

    // The mpesa tax is filtered out and takes the dollar total to 0 with it; the queued payment
    // stays because its own mode is cash.
    const CashReport cash = today({.compte = QStringLiteral("cash")});
    QStringList labels;
    for (const CashTransaction& t : cash.transactions) labels << t.libelle;
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Taxe - Place marché"), QStringLiteral("Taxe -  (provisoire)"),
                                   QStringLiteral("Riz")}));
    EXPECT_DOUBLE_EQ(cash.totals.entreesUsd, 0);
}

TEST_F(CashReportTest, LedgersRunTheirBalanceAndAnEmptyCurrencyHasOnlyItsOpeningRow) {
    sale(DateTime::local(2025, 3, 7, 9), 3000, 3000, {{"Riz", 1, 3000}});
    depense(DateTime::local(2025, 3, 7, 11), 5000);
    const CashReport r = today();
    ASSERT_EQ(r.ledgerFc.size(), 3u);
    // Row 0 is the opening balance, so movements start at index 1 and are numbered from 1.
    EXPECT_TRUE(r.ledgerFc[0].isSoldeInitial);
    EXPECT_EQ(r.ledgerFc[1].numero, 1);
    EXPECT_EQ(r.ledgerFc[1].entree, 3000);
    // A movement fills one of the two columns and leaves the other without a value, which differs
    // from a 0.
    EXPECT_FALSE(r.ledgerFc[1].sortie);
    EXPECT_EQ(r.ledgerFc[2].sortie, 5000);
    // 3000 - 5000: the balance may go below zero and is not cut off there.
    EXPECT_DOUBLE_EQ(r.ledgerFc[2].solde, -2000);
    EXPECT_DOUBLE_EQ(r.totals.soldeFc, -2000);
    EXPECT_EQ(amountText(r.ledgerFc[2].solde, 0), QStringLiteral("-2000"));

    // With no dollar movement the ledger still has its opening row, so `back()` can be called on
    // it.
    ASSERT_EQ(r.ledgerUsd.size(), 1u);
    EXPECT_TRUE(r.ledgerUsd[0].isSoldeInitial);
    EXPECT_EQ(amountText(r.ledgerUsd[0].solde, 2), QStringLiteral("0.00"));
}

TEST_F(CashReportTest, AChipWithNothingInStillShowsItsLabelAndAnUnknownModeIsItsKey) {
    // Filled by hand, with no database read, so that the sums by mode can hold a 0 and an unknown
    // key.
    CashReport r;
    r.parModeFc = {{QStringLiteral("cash"), 0}, {QStringLiteral("crypto"), 1500}};
    r.parModeUsd = {{QStringLiteral("cash"), 0}, {QStringLiteral("bank"), 2.5}};
    const std::vector<ModeChip> chips = modeChips(r);
    // The keys of both currencies are merged: cash is in both but gives one chip, so two and two
    // make three. They come out in the order of their keys: bank, cash, crypto.
    ASSERT_EQ(chips.size(), 3u);
    EXPECT_EQ(chips[0].key, QStringLiteral("bank"));
    EXPECT_EQ(chips[0].amounts, QStringLiteral("2.50 USD"));
    EXPECT_EQ(chips[1].label, QStringLiteral("💰 Espèces"));
    // Amounts of 0 are left out of the text, and here that leaves nothing.
    EXPECT_TRUE(chips[1].amounts.isEmpty());
    EXPECT_EQ(chips[2].label, QStringLiteral("crypto"));
    EXPECT_EQ(modePdfLabel(QStringLiteral("orange_money")), QStringLiteral("Orange Money"));
}

TEST_F(CashReportTest, RateAndSessionErrors) {
    // A missing company row and a null rate both give the default. A stored value is kept even
    // when negative, and a number stored as text is parsed.
    EXPECT_DOUBLE_EQ(rateOf(std::nullopt), 2800);
    EXPECT_DOUBLE_EQ(rateOf(Json{{"usd_rate", nullptr}}), 2800);
    EXPECT_DOUBLE_EQ(rateOf(Json{{"usd_rate", -5}}), -5);
    EXPECT_DOUBLE_EQ(rateOf(Json{{"usd_rate", "2750"}}), 2750);

    // The first argument is the company: without one there is an error and no report.
    const Loaded none = charger(service, {std::nullopt, std::nullopt, kDay, kDay, {}});
    EXPECT_EQ(none.error, QStringLiteral("Session invalide, reconnectez-vous."));
    EXPECT_FALSE(none.report);

    // Removing the table makes the read of the expenses fail, which has to come back as an error
    // text and not as an exception.
    db().exec("DROP TABLE depenses");
    const Loaded broken = charger(service, {1, std::nullopt, kDay, kDay, {}});
    ASSERT_TRUE(broken.error);
    EXPECT_TRUE(broken.error->startsWith(QStringLiteral("Erreur de lecture locale : "))) << broken.error->toStdString();
    // Even a failed load carries the rate; no company row was written, so it is the default.
    EXPECT_EQ(broken.usdRate, 2800) << "read before the failure";
}

TEST(CashReportAccess, AdministratorsAndTheRightGetInCashiersAndDepositorsAreRestricted) {
    // `right` is the user's own permission to see the report; role and access level are passed
    // separately because the cases show that each plays a different part.
    const auto user = [](const char* role, const char* level, bool right) {
        User u;
        u.id = 7;
        u.role = QString::fromUtf8(role);
        u.accessLevel = QString::fromUtf8(level);
        u.viewCashReport = right;
        return u;
    };
    EXPECT_FALSE(accessOf(std::nullopt).granted);
    EXPECT_FALSE(accessOf(user("admin", "viewer", false)).granted) << "the role alone is not enough";
    // The right opens the report, but the role restricts it; `ownId` gives the user the
    // restriction applies to.
    const Access cashier = accessOf(user("cashier", "viewer", true));
    EXPECT_TRUE(cashier.granted && cashier.restricted);
    EXPECT_EQ(cashier.ownId, 7);
    // Let in by the access level without the right, and still restricted: the role decides the
    // restriction whichever way access was granted.
    const Access depositor = accessOf(user("depositeur", "company_admin", false));
    EXPECT_TRUE(depositor.granted && depositor.restricted);
    const Access manager = accessOf(user("manager", "viewer", true));
    EXPECT_TRUE(manager.granted);
    EXPECT_FALSE(manager.restricted);
    EXPECT_TRUE(accessOf(user("admin", "super_admin", false)).granted);
}

TEST(CashReportFormat, DatesAndWindow) {
    // Day first, with zeros in front, and the seconds are dropped, not rounded: 07:04:09 reads
    // 07:04.
    EXPECT_EQ(formatDateTime(DateTime::local(2025, 3, 5, 7, 4, 9)), QStringLiteral("05/03/2025 07:04"));
    // The same date twice is a window of one day, from midnight to 23:59:59, the edges the zone
    // test relies on.
    const auto [start, end] = windowOf(QDate(2025, 3, 5), QDate(2025, 3, 5));
    EXPECT_EQ(start, DateTime::local(2025, 3, 5));
    EXPECT_EQ(end, DateTime::local(2025, 3, 5, 23, 59, 59));
    // No account means cash; a known key such as "orange_money" passes through unchanged.
    EXPECT_EQ(normalizeCompteTresorerie(std::nullopt), QStringLiteral("cash"));
    EXPECT_EQ(normalizeCompteTresorerie(QStringLiteral("orange_money")), QStringLiteral("orange_money"));
}

} // namespace
} // namespace kesoru::test
