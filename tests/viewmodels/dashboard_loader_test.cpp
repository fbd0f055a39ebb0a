/*
 * Checks the figures DashboardLoader computes from the local database for a fixed moment, the
 * morning of 7 March 2027. A test stores sales through sale() and other rows through seed(), then
 * reads the figures for a session that carries the user, company, branch and sector. Most of the
 * rows seeded differ from a counted row in one respect, such as day, branch, status or currency,
 * so a wrong filter shows up as a wrong sum. Amounts are chosen so that the expected totals can be
 * traced by hand. The server fetches, which belong to load() and not to read(), are tested with a
 * counting engine in place of the real one.
 */
#include "viewmodels/dashboard_loader.h"

#include "services/database/company_store.h"
#include "services/database/family_store.h"
#include "services/database/retours_store.h"
#include "services/database/sales_store.h"
#include "services/database/sync_keys.h"
#include "services/sync_engine.h"
#include "services/database/store_fixture.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// The default rows, the sales and the session share these two ids, so a plain row is one the load
// should count. Company 2 and branch 9 are used below for rows that belong elsewhere.
constexpr int64_t kCompany = 1;
constexpr int64_t kBranch = 3;

// Sunday 7 March 2027, mid-morning.
const DateTime kNow = DateTime::local(2027, 3, 7, 10, 30);

// The hour is set on 7 March first and the days are added after, so at(-6, 0, 0) is 1 March at
// midnight and at(-7, 23, 59) is the last minute of 28 February.
std::string at(int dayOffset, int hour = 9, int minute = 0) {
    return DateTime::local(2027, 3, 7, hour, minute).addDays(dayOffset).toIsoString();
}

// The columns each table requires, so a test names only what it is about.
const std::map<std::string, Json>& defaults() {
    // Built once and shared by the tests, which is why seed() copies a row before changing it. The
    // paiements_loyer row has no date_paiement, and the salon_services_realises and
    // location_payments rows have no created_at, so a test about the day's takings must pass them
    // itself.
    static const std::map<std::string, Json> rows = {
        {"reservations", {{"room_id", 1}, {"check_in", at(0)}, {"check_out", at(2)}, {"total_price", 100.0},
                          {"status", "confirmed"}, {"payment_status", "paid"}, {"created_by", 1},
                          {"company_id", kCompany}, {"created_at", at(0)}}},
        {"paiements_loyer", {{"client_uuid", "c-1"}, {"contrat_id", 1}, {"mois", "2027-03-01"}, {"montant", 0.0},
                             {"montant_fc", 0.0}, {"taux_change", 2800.0}, {"mode_paiement", "cash"},
                             {"created_by", 1}, {"company_id", kCompany}}},
        {"salon_services_realises", {{"numero", "S-1"}, {"prix", 0.0}, {"remise", 0.0}, {"devise", "CDF"},
                                     {"part_coiffeur", 0.0}, {"part_proprietaire", 0.0}, {"mode_paiement", "cash"},
                                     {"succursale_id", kBranch}, {"company_id", kCompany}}},
        {"deliveries", {{"numero_livraison", "LIVX-1"}, {"date_livraison", at(0)}, {"total_ttc", 0.0},
                        {"statut", "pending"}, {"created_by", 1}, {"company_id", kCompany},
                        {"payment_currency", "CDF"}}},
        {"depenses", {{"numero_bon", "SORX-1"}, {"motif", "Carburant"}, {"categorie", "transport"},
                      {"montant", 0.0}, {"devise", "FC"}, {"compte_tresorerie", "caisse"},
                      {"nature_sortie", "depense"}, {"date_depense", at(0)}, {"created_by", 1},
                      {"company_id", kCompany}}},
        {"retours_produits", {{"numero_retour", "RET-1"}, {"vente_id", 1}, {"client_id", 1}, {"date_retour", at(0)},
                              {"company_id", kCompany}, {"created_at", at(0)}}},
        {"echanges_contrevaleur", {{"numero_echange", "ECH-1"}, {"type_client", "comptoir"}, {"date_echange", at(0)},
                                   {"ancien_produit_nom", "Pagne"}, {"nouveau_produit_id", 1},
                                   {"quantite_ancien", 1.0}, {"quantite_nouveau", 1.0}, {"prix_ancien", 0.0},
                                   {"prix_nouveau", 0.0}, {"total_ancien", 0.0}, {"total_nouveau", 0.0},
                                   {"difference_a_payer", 0.0}, {"company_id", kCompany}}},
        {"location_payments", {{"numero_reservation", "LOC-1"}, {"montant", 0.0}, {"type", "avance"},
                               {"mode_paiement", "cash"}, {"devise", "CDF"}, {"created_by", 1},
                               {"succursale_id", kBranch}, {"company_id", kCompany}}},
        {"fiches_consultation", {{"patient_id", 1}, {"montant", 0.0}, {"devise", "CDF"}, {"mode_paiement", "cash"},
                                 {"statut", "payee"}, {"date_achat", "2027-03-07"}, {"succursale_id", kBranch},
                                 {"company_id", kCompany}}},
        {"facture_paiements", {{"facture_id", 1}, {"montant", 0.0}, {"mode_paiement", "cash"},
                               {"date_paiement", "2027-03-07"}, {"succursale_id", kBranch},
                               {"company_id", kCompany}, {"devise", "CDF"}}},
        {"school_payment_lines", {{"numero_recu", "R-1"}, {"montant", 0.0}, {"devise", "CDF"},
                                  {"mode_paiement", "cash"}, {"statut", "actif"}, {"company_id", kCompany},
                                  {"date_paiement", "2027-03-07"}}},
        {"pending_school_payments", {{"local_batch_id", "b-1"}, {"student_id", 1}, {"montant", 0.0},
                                     {"devise", "CDF"}, {"mode_paiement", "cash"}, {"succursale_id", kBranch},
                                     {"company_id", kCompany}, {"created_at", at(0)}}},
        {"tax_payment_lines", {{"numero_recu", "T-1"}, {"contribuable_nom_cache", "Kabila Shop"},
                               {"tax_type_nom_cache", "Marché"}, {"montant", 0.0}, {"devise", "CDF"},
                               {"mode_paiement", "cash"}, {"date_paiement", "2027-03-07"}, {"statut", "actif"},
                               {"company_id", kCompany}}},
        {"pending_tax_payments", {{"local_batch_id", "t-1"}, {"nom", "Étal 4"}, {"tax_type_id", 1},
                                  {"montant", 0.0}, {"devise", "CDF"}, {"mode_paiement", "cash"},
                                  {"succursale_id", kBranch}, {"company_id", kCompany}, {"created_at", at(0)}}},
    };
    return rows;
}

// Counts the history fetches a load asks for.
class FetchCountingEngine : public SyncEngine {
public:
    void startConnectivityListener() override {}
    QCoro::Task<void> checkConnectivityAndSync() override { co_return; }
    // Answers that there is no connection, so a load that still returns the local lines shows that
    // it does not depend on the outcome of the fetch.
    QCoro::Task<SyncResult> fetchSchoolPaymentHistory(QString from, QString to, std::optional<int64_t>) override {
        schoolFetches.push_back(from + QLatin1Char('/') + to);
        co_return SyncResult::noConnection;
    }
    QCoro::Task<SyncResult> fetchTaxPaymentHistory(QString from, QString to) override {
        taxFetches.push_back(from + QLatin1Char('/') + to);
        co_return SyncResult::success;
    }
    // One entry per call in call order, as "from/to". The size of the list gives the number of
    // fetches and its content the period asked for.
    QStringList schoolFetches;
    QStringList taxFetches;
};

class DashboardLoaderTest : public StoreTest {
protected:
    // The loader is given no date, so the clock has to be fixed before a test body runs; "today"
    // is then the day that at(0) falls on.
    DashboardLoaderTest() { clock.set(kNow); }

    // A row of `table` with the table's required columns, `overrides` on top.
    int64_t seed(const std::string& table, const Json& overrides = Json::object()) {
        // The clients, products and succursales tables have no default row: they start from an
        // empty object and the test must name all the columns they need.
        Json row = defaults().count(table) ? defaults().at(table) : Json::object();
        for (const auto& [k, v] : overrides.items()) row[k] = v;
        return FamilyStore(service, table, SyncKind::NotPushed).insert(row);
    }

    // Designated initialisers must follow the order of declaration, so a field added in the middle
    // of this struct has to be written in the same place by the tests that use it.
    struct Sale {
        std::string date;
        double paid = 0;
        // The currency the customer paid in. The amounts stay in francs whatever it says: 28000
        // with "USD" is 10 dollars at a rate of 2800.
        const char* currency = "CDF";
        bool cancelled = false;
        std::optional<QString> notes = {};
        // Passing std::nullopt stores a sale that belongs to no branch, which the backfill test
        // needs.
        std::optional<int64_t> branch = kBranch;
        double profit = 0; // of its one line
        std::optional<double> total = {}; // the paid amount when not given
        double change = 0;
    };
    // Stores a sale with a single line of quantity 1 whose price is the sale's total, and returns
    // its id so that a return can name it. The counter keeps the sale numbers distinct within a
    // test; it starts again in the next one, as gtest builds a new fixture.
    int64_t sale(const Sale& s) {
        Vente v;
        v.numeroVente = QStringLiteral("VENTE-%1").arg(++_sales);
        v.dateVente = *DateTime::parse(s.date);
        // The three totals are equal, so there is neither tax nor discount to account for. They
        // differ from the paid amount only when a test gives total, as for a sale of 15000 with
        // 5000 paid.
        v.totalHt = v.totalTtc = v.totalApresRemise = s.total.value_or(s.paid);
        v.montantPaye = s.paid;
        v.monnaie = s.change;
        v.paymentCurrency = QString::fromLatin1(s.currency);
        v.cancelled = s.cancelled;
        v.notes = s.notes;
        v.companyId = kCompany;
        v.createdBy = 1;
        v.succursaleId = s.branch;
        VenteDetail line;
        line.quantity = 1;
        line.unitPrice = line.totalPrice = s.total.value_or(s.paid);
        // Profit is stored on the line and not on the sale, so the profit figure has to come from
        // the sale's details.
        line.benefice = s.profit;
        return SalesStore(service).enregistrerVente(v, {line});
    }

    void storeRate(std::optional<double> rate) {
        Json row = {{"id", kCompany}, {"company_name", "Kesoru SARL"}};
        // No rate is written as an explicit null. That is a different case from having no company
        // row at all, and the rate test covers both.
        row["usd_rate"] = rate ? Json(*rate) : Json();
        CompanyStore(service).upsertCompany(row);
    }

    // A company administrator on branch 3 with no sector, unless a test says otherwise. The sector
    // is left empty on purpose: the loader may then take it from the branch row, or find none.
    static DashboardSession session(const QString& accessLevel = QStringLiteral("company_admin"),
                                    std::optional<int64_t> branch = kBranch, std::optional<int64_t> secteur = {},
                                    const QString& businessType = QStringLiteral("supermarket")) {
        DashboardSession s;
        Json u = {{"id", 7}, {"username", "agent"}, {"email", "agent@kesoru.cd"}, {"company_id", kCompany},
                  {"access_level", accessLevel.toStdString()}, {"business_type", businessType.toStdString()}};
        s.user = User::fromJson(u);
        s.companyId = kCompany;
        s.succursale.id = branch;
        // The name is set only together with a branch id, so a session without a branch carries no
        // branch name either.
        if (branch) s.succursale.nom = QStringLiteral("Gombe");
        s.succursale.secteurId = secteur;
        return s;
    }

    // Builds a new loader for each call and goes straight to read(), so no fetch is asked for and
    // nothing is carried over from an earlier call.
    DashboardFigures read(const DashboardSession& s = session()) { return DashboardLoader(service).read(s); }

private:
    int _sales = 0;
};

TEST_F(DashboardLoaderTest, SalesMakeTheDaysTakingsVouchersAndTheWeeklyTrend) {
    storeRate(2800);
    sale({.date = at(0, 8), .paid = 28000, .currency = "USD"});                          // 10 dollars
    sale({.date = at(0, 9), .paid = 5000, .notes = QStringLiteral("payé sur bon de retrait n°4")});
    sale({.date = at(0, 10), .paid = 7000, .notes = QStringLiteral("Bon de retrait 12")}); // capital B: plain sale
    sale({.date = at(0, 11), .paid = 99999, .cancelled = true});
    sale({.date = at(-1, 12), .paid = 1500});
    sale({.date = at(-6, 0, 0), .paid = 600});   // first element
    sale({.date = at(-7, 23, 59), .paid = 700}); // a week ago: outside
    sale({.date = at(1, 8), .paid = 800});       // tomorrow: skipped
    sale({.date = at(0, 12), .paid = 400, .branch = 9}); // another branch

    const DashboardFigures f = read();
    // The three are the dollar sale, the voucher and the sale whose note has a capital B. The
    // voucher's 5000 is in the day's francs, 5000 + 7000, and again in the voucher figure, so
    // adding the two figures would count it twice.
    EXPECT_EQ(f._ventesJourCount, 3);
    EXPECT_DOUBLE_EQ(f._ventesJourUsd, 10);
    EXPECT_DOUBLE_EQ(f._ventesJourFc, 12000);
    EXPECT_EQ(f._bonsRetraitJourCount, 1);
    EXPECT_DOUBLE_EQ(f._bonsRetraitJourTotal, 5000);
    // The oldest day comes first: index 0 is 1 March, index 5 is yesterday and index 6 is today.
    // The trend is in francs, so the dollar sale enters it as 28000 and not as 10.
    const std::array<double, 7> week{600, 0, 0, 0, 0, 1500, 28000 + 5000 + 7000};
    EXPECT_EQ(f._weeklySales, week);

    // Without a branch every branch's sale counts.
    const DashboardFigures all = read(session(QStringLiteral("company_admin"), std::nullopt));
    // The sale of branch 9 joins in, which gives one more sale and 40000 + 400 francs.
    EXPECT_EQ(all._ventesJourCount, 4);
    EXPECT_DOUBLE_EQ(all._weeklySales[6], 40400);
}

TEST_F(DashboardLoaderTest, APartlyReturnedSaleCountsWhatTheDrawerKept) {
    storeRate(2800);
    // A return marks the whole sale cancelled; one line of three was refunded.
    const int64_t returned = sale({.date = at(0, 9), .paid = 9000, .cancelled = true});
    sale({.date = at(0, 10), .paid = 500});
    RetoursStore(service).insertRetour({{"numero_retour", "RET-1"}, {"vente_id", returned}, {"client_id", 0},
                                        {"date_retour", at(0, 11)}, {"montant_rembourse", 3000.0}, {"devise", "CDF"},
                                        {"company_id", kCompany}, {"created_at", at(0, 11)}});
    const DashboardFigures f = read();
    EXPECT_EQ(f._ventesJourCount, 2);
    // Of the 9000 paid, 3000 was handed back, so 6000 is left. The takings, the trend and the cash
    // balance must agree on that amount.
    EXPECT_DOUBLE_EQ(f._ventesJourFc, 6000 + 500);
    EXPECT_DOUBLE_EQ(f._weeklySales[6], 6000 + 500);
    EXPECT_DOUBLE_EQ(f._soldeCaisseFc, 6000 + 500);
}

// A sale counted loses what its own returns refunded, whatever their date; no other return
// weighs on a figure, be it of a sale counted no more or of another company.
TEST_F(DashboardLoaderTest, EachSaleCountedLosesItsOwnRefundsWhateverTheirDate) {
    storeRate(2800);
    const auto refund = [this](int64_t vente, const std::string& date, double amount, int64_t company = kCompany) {
        // Static, so the number goes up with each return and no two of them share a numero_retour.
        static int n = 0;
        RetoursStore(service).insertRetour({{"numero_retour", "RET-" + std::to_string(++n)}, {"vente_id", vente},
                                            {"client_id", 0}, {"date_retour", date}, {"montant_rembourse", amount},
                                            {"devise", "CDF"}, {"company_id", company}, {"created_at", date}});
    };
    const int64_t today = sale({.date = at(0, 9), .paid = 9000, .cancelled = true});
    const int64_t earlier = sale({.date = at(-3, 9), .paid = 4000, .cancelled = true});
    // Thirty days back is outside the week and outside today, so neither this sale nor its refund
    // may move a sales figure.
    const int64_t old = sale({.date = at(-30, 9), .paid = 7000, .cancelled = true});
    sale({.date = at(0, 10), .paid = 500});
    refund(today, at(1, 8), 3000);    // entered with tomorrow's date
    refund(earlier, at(-2, 8), 1000); // before the day shown
    refund(old, at(0, 11), 2000);     // today, of a sale a month old
    // Local sale ids can coincide between companies, so matching on vente_id alone would take 5000
    // more off today's sale and leave 1000 of it.
    refund(today, at(0, 11), 5000, 2); // another company's, naming the same local sale

    const DashboardFigures f = read();
    EXPECT_EQ(f._ventesJourCount, 2);
    EXPECT_DOUBLE_EQ(f._ventesJourFc, 6000 + 500);
    // Index 3 is 4 March, where the earlier sale keeps 4000 - 1000. Today's keeps 9000 - 3000 even
    // though its refund is dated tomorrow, since a refund is charged to the day of the sale.
    const std::array<double, 7> week{0, 0, 0, 3000, 0, 0, 6000 + 500};
    EXPECT_EQ(f._weeklySales, week);
    EXPECT_DOUBLE_EQ(f._soldeCaisseFc, 6000 + 500);
    // This figure goes by the date of the return instead. The 2000 refunded on the old sale is the
    // one return of this company dated today, although it takes nothing off the sales or the cash
    // balance.
    EXPECT_EQ(f._retoursJourCount, 1) << "the day's returns are those dated today";
    EXPECT_DOUBLE_EQ(f._retoursJourTotal, 2000);
}

// The drawer keeps the sale's total whether the change was stored inside montant_paye (the
// table sale) or not (the point of sale), and a fee taken from a deposit is no new money.
TEST_F(DashboardLoaderTest, EachFrancOfTheDayCountsOnce) {
    storeRate(2800);
    // In each of these four sales the amount expected is the smaller of paid and total: 43600,
    // 15000, 5000 and 28000. Taking the change off the paid amount would suit the table sale, but
    // would leave 10000 of the 15000 at the point of sale.
    sale({.date = at(0, 8), .paid = 50000, .total = 43600, .change = 6400});  // table sale
    sale({.date = at(0, 9), .paid = 15000, .total = 15000, .change = 5000});  // point of sale
    sale({.date = at(0, 10), .paid = 5000, .total = 15000});                  // partly paid
    sale({.date = at(0, 11), .paid = 33600, .currency = "USD", .total = 28000, .change = 5600}); // 10 dollars
    seed("location_payments", {{"montant", 555000.0}, {"type", "avance"}, {"created_at", at(0)}});
    seed("location_payments", {{"montant", 100000.0}, {"type", "caution_encaissee"}, {"created_at", at(0)}});
    seed("location_payments", {{"montant", 95000.0}, {"type", "caution_remboursee"}, {"created_at", at(0)}});
    // Of the deposit of 100000, 95000 goes back and 5000 is kept as the fee. That 5000 came in
    // with the deposit, so counting the fee as a receipt would add it a second time.
    seed("location_payments", {{"montant", 5000.0}, {"type", "frais_supplementaires"}, {"created_at", at(0)}});

    const DashboardFigures f = read();
    EXPECT_DOUBLE_EQ(f._ventesJourFc, 43600 + 15000 + 5000);
    EXPECT_DOUBLE_EQ(f._ventesJourUsd, 10);
    // The trend holds sales alone: the rental money is missing from it, and the dollar sale is
    // back in francs.
    EXPECT_DOUBLE_EQ(f._weeklySales[6], 43600 + 15000 + 5000 + 28000);
    EXPECT_EQ(f._locationJourCount, 2) << "the advance and the deposit received";
    EXPECT_DOUBLE_EQ(f._locationJourFc, 655000);
    // The cash balance takes the rental receipts, 555000 + 100000, and then loses the refund. The
    // rental figure above stays at 655000, since a refund does not reduce what was received.
    EXPECT_DOUBLE_EQ(f._soldeCaisseFc, 43600 + 15000 + 5000 + 655000 - 95000);
    EXPECT_DOUBLE_EQ(f._soldeCaisseUsd, 10);
}

TEST_F(DashboardLoaderTest, NoSaleInTheWeekLeavesSevenZeros) {
    // Eight days back is before the first day of the trend, so the sale must not be folded into
    // the oldest element.
    sale({.date = at(-8), .paid = 1000});
    EXPECT_EQ(read()._weeklySales, (std::array<double, 7>{}));
}

// The company's rate: sales fall back on 2800 when it is not above 0, expenses and exchanges
// take it as stored, the cash summary divides dollar sales only by a rate above 0.
TEST_F(DashboardLoaderTest, TheStoredRateConvertsEachFigureItsOwnWay) {
    // companyRow and rate are separate so that a missing company row, a row with a null rate and a
    // row with a rate of 0 can be told apart.
    struct Case {
        const char* name;
        bool companyRow;
        std::optional<double> rate;
        double ventesUsd, depenses, echanges, soldeUsd;
    };
    // The sale is 28000 francs paid in dollars: 10 at the rate of 2800, 14 at 2000. The expense of
    // 2 dollars gives 5600 or 4000 francs and the exchange of 3 dollars 8400 or 6000. A stored 0
    // makes both of these 0, while the sale falls back on 2800 and stays at 10.
    const Case cases[] = {
        // The dollar expense of 2 leaves the dollar cash as it is, whatever the rate.
        {"no company row", false, {}, 10, 2 * 2800, 3 * 2800, 10 - 2},
        {"rate left empty", true, {}, 10, 2 * 2800, 3 * 2800, 10 - 2},
        {"rate 0", true, 0.0, 10, 0, 0, 28000 - 2},
        {"rate 2000", true, 2000.0, 14, 2 * 2000, 3 * 2000, 14 - 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The passes share one database. Without this, the rows of one rate would add to the sums
        // of the next, and a company row left behind would supply a rate where none is wanted.
        db().exec("DELETE FROM companies; DELETE FROM ventes; DELETE FROM depenses; DELETE FROM echanges_contrevaleur;");
        if (c.companyRow) storeRate(c.rate);
        sale({.date = at(0), .paid = 28000, .currency = "USD"});
        seed("depenses", {{"montant", 2.0}, {"devise", "USD"}});
        seed("echanges_contrevaleur", {{"difference_a_payer", 3.0}, {"nouveau_produit_currency", "USD"}});
        const DashboardFigures f = read();
        EXPECT_DOUBLE_EQ(f._ventesJourUsd, c.ventesUsd);
        EXPECT_DOUBLE_EQ(f._depensesJour, c.depenses);
        EXPECT_DOUBLE_EQ(f._echangesJourTotal, c.echanges);
        EXPECT_DOUBLE_EQ(f._soldeCaisseUsd, c.soldeUsd);
    }
}

TEST_F(DashboardLoaderTest, ProfitIsTodaysOnTheBranchAndOnlyForAdministrators) {
    // The last minute of today still counts. It is the one sale that meets all the conditions, so
    // the expected 500 contains none of the 900, 300 or 70 of the others.
    sale({.date = at(0, 23, 59), .paid = 2000, .profit = 500});
    sale({.date = at(1, 8), .paid = 2000, .profit = 900});                   // tomorrow
    sale({.date = at(0, 9), .paid = 2000, .branch = 9, .profit = 300});     // another branch
    sale({.date = at(0, 9), .paid = 2000, .cancelled = true, .profit = 70}); // cancelled
    const struct {
        const char* accessLevel;
        double profit;
    } cases[] = {{"super_admin", 500}, {"company_admin", 500}, {"manager", 0}, {"viewer", 0}};
    // The rows stay the same while the access level changes, so a 0 for the manager and the viewer
    // comes from the level and not from a lack of sales.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accessLevel);
        EXPECT_DOUBLE_EQ(read(session(QString::fromLatin1(c.accessLevel)))._beneficeJour, c.profit);
    }
}

TEST_F(DashboardLoaderTest, HotelRentSalonAndOperationsOfTheDay) {
    // A reservation counts by the day it was created and only once something is paid on it. This
    // one has paid nothing and the third was created yesterday, which leaves the 50 dollars of the
    // second.
    seed("reservations", {{"amount_paid", 0.0}, {"reservation_currency", "USD"}});
    seed("reservations", {{"amount_paid", 50.0}, {"reservation_currency", "USD"}});
    seed("reservations", {{"amount_paid", 70.0}, {"reservation_currency", "USD"}, {"created_at", at(-1)}});
    // Rent goes by date_paiement. The month it covers, mois, is 1 March in both rows and must not
    // decide the day.
    seed("paiements_loyer", {{"montant", 300.0}, {"devise", "USD"}, {"date_paiement", at(0, 11)}});
    seed("paiements_loyer", {{"client_uuid", "c-2"}, {"montant", 45000.0}, {"devise", "CDF"}, {"date_paiement", at(0, 12)}});
    seed("salon_services_realises", {{"prix", 15000.0}, {"devise", "CDF"}, {"created_at", at(0)}});
    seed("salon_services_realises", {{"prix", 5.0}, {"devise", "USD"}, {"created_at", at(0)}});
    seed("salon_services_realises", {{"prix", 9.0}, {"devise", "USD"}, {"created_at", at(0)}, {"succursale_id", 9}});
    seed("deliveries", {{"total_ttc", 12000.0}});
    seed("deliveries", {{"total_ttc", 8000.0}, {"date_livraison", at(-1)}});
    // A row waiting for its deletion is still in the table but no longer counts; the same holds
    // for the expense of 1000 below.
    seed("deliveries", {{"total_ttc", 99.0}, {"pending_action", "delete"}});
    seed("depenses", {{"montant", 4000.0}, {"devise", "FC"}});
    seed("depenses", {{"montant", 1000.0}, {"pending_action", "delete"}});
    seed("retours_produits", {{"montant_rembourse", 2500.0}});
    // A return with no refund amount still counts as a return and adds nothing to the total. Its
    // time is the last minute of the day, while the next row sits on the following midnight, the
    // first moment that is out.
    seed("retours_produits", {{"montant_rembourse", nullptr}, {"date_retour", at(0, 23, 59)}});
    seed("retours_produits", {{"montant_rembourse", 700.0}, {"date_retour", at(1, 0, 0)}});
    seed("echanges_contrevaleur", {{"difference_a_payer", 1200.0}, {"statut", "en_attente"}});

    const DashboardFigures f = read();
    // Hotel, rent and salon money is part of the day's sales. The salon rows also have a figure of
    // their own, so their 15000 francs and 5 dollars appear in both.
    EXPECT_EQ(f._ventesJourCount, 1 + 2 + 2) << "paid reservation, two rents, two salon services";
    EXPECT_DOUBLE_EQ(f._ventesJourUsd, 50 + 300 + 5);
    EXPECT_DOUBLE_EQ(f._ventesJourFc, 45000 + 15000);
    EXPECT_EQ(f._salonJourCount, 2);
    EXPECT_DOUBLE_EQ(f._salonJourFc, 15000);
    EXPECT_DOUBLE_EQ(f._salonJourUsd, 5);
    EXPECT_EQ(f._livraisonsJourCount, 1);
    EXPECT_DOUBLE_EQ(f._livraisonsJourTotal, 12000);
    EXPECT_DOUBLE_EQ(f._depensesJour, 4000);
    EXPECT_EQ(f._retoursJourCount, 2);
    EXPECT_DOUBLE_EQ(f._retoursJourTotal, 2500);
    EXPECT_EQ(f._echangesJourCount, 1) << "every status counts";
    EXPECT_DOUBLE_EQ(f._echangesJourTotal, 1200);
}

TEST_F(DashboardLoaderTest, RentalTicketsAndInvoicePaymentsOfTheBranch) {
    seed("location_payments", {{"montant", 100.0}, {"devise", "USD"}, {"created_at", at(0)}});
    seed("location_payments", {{"montant", 20000.0}, {"devise", "CDF"}, {"created_at", at(0)}});
    // Same day and branch as the two advances; its type alone keeps it out of the rental count and
    // the rental total.
    seed("location_payments", {{"montant", 40.0}, {"devise", "USD"}, {"type", "caution_remboursee"}, {"created_at", at(0)}});
    seed("fiches_consultation", {{"montant", 5000.0}});
    // The column may hold a bare day or a day with a time, and both forms must be recognised as
    // today.
    seed("fiches_consultation", {{"montant", 8.0}, {"devise", "USD"}, {"date_achat", "2027-03-07 14:20:00"}});
    seed("fiches_consultation", {{"montant", 5000.0}, {"statut", "annulee"}});
    seed("fiches_consultation", {{"montant", 5000.0}, {"date_achat", ""}});
    seed("fiches_consultation", {{"montant", 5000.0}, {"date_achat", "2027-03-06"}});
    seed("facture_paiements", {{"montant", 60000.0}});
    seed("facture_paiements", {{"montant", 25.0}, {"devise", "USD"}});
    // A date that cannot be read leaves the payment out of the count and does not make the load
    // fail.
    seed("facture_paiements", {{"montant", 1.0}, {"date_paiement", "pas une date"}});

    const DashboardFigures f = read();
    EXPECT_EQ(f._locationJourCount, 2);
    EXPECT_DOUBLE_EQ(f._locationJourUsd, 100);
    EXPECT_DOUBLE_EQ(f._locationJourFc, 20000);
    EXPECT_EQ(f._fichesJourCount, 2);
    EXPECT_DOUBLE_EQ(f._fichesJourFc, 5000);
    EXPECT_DOUBLE_EQ(f._fichesJourUsd, 8);
    EXPECT_EQ(f._facturesJourCount, 2);
    EXPECT_DOUBLE_EQ(f._facturesJourFc, 60000);
    EXPECT_DOUBLE_EQ(f._facturesJourUsd, 25);
    // The refunded deposit is in no takings figure, but it leaves the cash desk.
    EXPECT_DOUBLE_EQ(f._soldeCaisseUsd, 100 + 8 + 25 - 40);
    EXPECT_DOUBLE_EQ(f._soldeCaisseFc, 20000 + 5000 + 60000);

    // Unlike sales, which then count for all branches, these three figures are 0 when the session
    // has no branch. The cash balance leaves them out too, along with the refunded deposit.
    const DashboardFigures noBranch = read(session(QStringLiteral("company_admin"), std::nullopt));
    EXPECT_EQ(noBranch._locationJourCount + noBranch._fichesJourCount + noBranch._facturesJourCount, 0);
    EXPECT_DOUBLE_EQ(noBranch._soldeCaisseUsd, 0);
}

TEST_F(DashboardLoaderTest, ClientAndLowStockCountsAndTheBackfillOfUnassignedRows) {
    for (int i = 0; i < 3; ++i) seed("clients", {{"first_name", "Client"}, {"last_name", std::to_string(i)}, {"company_id", kCompany}});
    seed("clients", {{"first_name", "Autre"}, {"last_name", "Société"}, {"company_id", 2}});
    const std::string now = at(0);
    // Stores a product with its stock, alert level, nature and branch. The low-stock count
    // expected below is 2, from the products with stock 2 and stock 5.
    auto product = [&](double stock, double alert, const char* nature, std::optional<int64_t> branch) {
        Json row = {{"name", "P"}, {"price", 1.0}, {"created_at", now}, {"updated_at", now}, {"company_id", kCompany},
                    {"stock", stock}, {"min_stock_alert", alert}, {"nature", nature}};
        row["succursale_id"] = branch ? Json(*branch) : Json();
        seed("products", row);
    };
    // Stock equal to the alert level is already low, as the next product shows with 5 against 5.
    // The others stay out for their nature, a stock of 9 above the level, or the other branch.
    product(2, 5, "product", kBranch);
    product(5, 5, "product", std::nullopt); // unassigned: the load gives it the branch first
    product(1, 5, "consommable", kBranch);
    product(9, 5, "product", kBranch);
    product(0, 5, "product", 9);
    const int64_t orphan = sale({.date = at(0), .paid = 1000, .branch = std::nullopt});

    const DashboardFigures f = read();
    EXPECT_EQ(f._totalClients, 3);
    EXPECT_EQ(f._lowStockCount, 2);
    // Read from the table itself: read() writes to the database as well, giving the session's
    // branch to rows that have none.
    EXPECT_EQ(one("SELECT succursale_id FROM ventes WHERE id = ?", {orphan})["succursale_id"], kBranch);
    // The orphan sale counts in the same load that assigned it, so the backfill has to run before
    // the figures are computed.
    EXPECT_EQ(f._ventesJourCount, 1);
}

TEST_F(DashboardLoaderTest, BranchIdentityFillsGapsOfTheSessionFromTheBranchRow) {
    seed("succursales", {{"id", kBranch}, {"secteur_id", 6}, {"nom", "Boulangerie Limete"}, {"code", "BL"},
                         {"company_id", kCompany}, {"created_at", at(-30)}, {"updated_at", at(-30)},
                         {"type_succursale", "production"}});
    // The session keeps its branch id but has neither name nor sector, since session() leaves the
    // sector empty. Both must come from the row with that id.
    DashboardSession bare = session();
    bare.succursale.nom.reset();
    DashboardFigures f = read(bare);
    EXPECT_EQ(f._succursaleNom, QStringLiteral("Boulangerie Limete"));
    EXPECT_EQ(f._secteurId, 6);
    EXPECT_EQ(f._typeSuccursale, QStringLiteral("production"));

    // The session's own name and sector stay; the type always comes from the row.
    f = read(session(QStringLiteral("viewer"), kBranch, 3));
    EXPECT_EQ(f._succursaleNom, QStringLiteral("Gombe"));
    EXPECT_EQ(f._secteurId, 3);
    EXPECT_EQ(f._typeSuccursale, QStringLiteral("production"));

    // A branch the file does not hold keeps the session's identity, "vente" by default.
    f = read(session(QStringLiteral("viewer"), 42));
    EXPECT_EQ(f._succursaleNom, QStringLiteral("Gombe"));
    EXPECT_FALSE(f._secteurId);
    EXPECT_EQ(f._typeSuccursale, QStringLiteral("vente"));
}

TEST_F(DashboardLoaderTest, WithoutACompanyNothingIsReadButTheBranchIdentity) {
    sale({.date = at(0), .paid = 1000});
    seed("succursales", {{"id", kBranch}, {"secteur_id", 12}, {"nom", "École"}, {"code", "E"},
                         {"company_id", kCompany}, {"created_at", at(-30)}, {"updated_at", at(-30)}});
    seed("school_payment_lines", {{"montant", 100.0}});
    DashboardSession s = session();
    // The user still carries company 1 in its own data. It is the session's company that decides,
    // so the sale and the school line stored above must not be counted.
    s.companyId.reset();
    const DashboardFigures f = read(s);
    EXPECT_EQ(f._ventesJourCount, 0);
    EXPECT_EQ(f._weeklySales, (std::array<double, 7>{}));
    EXPECT_DOUBLE_EQ(f._ecoleJourFc, 0);
    // The sector still comes from the branch row, because finding the branch's identity does not
    // need the company.
    EXPECT_EQ(f._secteurId, 12);
    // Stops the test when there is no user, as the next line dereferences the optional.
    ASSERT_TRUE(f._currentUser);
    EXPECT_EQ(f._currentUser->id, 7);
}

TEST_F(DashboardLoaderTest, SchoolAndTaxTakingsCountTodaysLinesAndTheOfflineQueue) {
    // Payment lines count by date_paiement and must not be cancelled, while the queued ones go by
    // created_at. The rows that break one of these rules have amounts such as 9999 and 7777, easy
    // to spot in a wrong sum.
    seed("school_payment_lines", {{"montant", 150000.0}});
    seed("school_payment_lines", {{"montant", 40.0}, {"devise", "USD"}});
    seed("school_payment_lines", {{"montant", 9999.0}, {"statut", "annule"}});
    seed("school_payment_lines", {{"montant", 8888.0}, {"date_paiement", "2027-03-06"}});
    seed("pending_school_payments", {{"montant", 25000.0}});
    seed("pending_school_payments", {{"montant", 7777.0}, {"created_at", at(-1)}});
    seed("tax_payment_lines", {{"montant", 3000.0}});
    seed("tax_payment_lines", {{"montant", 2.0}, {"devise", "USD"}, {"statut", "annule"}});
    seed("pending_tax_payments", {{"montant", 4.0}, {"devise", "USD"}});

    // Sector 12 selects the school figures and sector 14 the tax ones, over the same rows. The
    // francs are 150000 from the lines plus 25000 still in the queue.
    const DashboardFigures school = read(session(QStringLiteral("viewer"), kBranch, 12));
    EXPECT_DOUBLE_EQ(school._ecoleJourFc, 175000);
    EXPECT_DOUBLE_EQ(school._ecoleJourUsd, 40);
    EXPECT_DOUBLE_EQ(school._taxesJourFc + school._taxesJourUsd, 0);

    const DashboardFigures tax = read(session(QStringLiteral("viewer"), kBranch, 14));
    EXPECT_DOUBLE_EQ(tax._taxesJourFc, 3000);
    EXPECT_DOUBLE_EQ(tax._taxesJourUsd, 4);
    EXPECT_DOUBLE_EQ(tax._ecoleJourFc, 0);

    // The business type names the sector's menu, not these figures.
    const DashboardFigures byType = read(session(QStringLiteral("viewer"), kBranch, std::nullopt, QStringLiteral("ecole")));
    EXPECT_DOUBLE_EQ(byType._ecoleJourFc, 0);
}

TEST_F(DashboardLoaderTest, ANonSilentLoadOrTheFirstThatKnowsTheSectorAsksTheServerForTheDaysPayments) {
    auto owned = std::make_unique<FetchCountingEngine>();
    // Ownership moves to SyncEngine on the next line. This pointer is kept to read the counters
    // and is valid until the instance is replaced at the end of the test.
    FetchCountingEngine* engine = owned.get();
    SyncEngine::setInstance(std::move(owned));
    seed("school_payment_lines", {{"montant", 100.0}});
    const DashboardLoader loader(service);
    const auto school = [](std::optional<int64_t> secteur) { return session(QStringLiteral("viewer"), kBranch, secteur); };

    // The second argument tells whether the load is silent. A load that is not silent asks for the
    // payments of the clock's day, from that day to the same day.
    const DashboardFigures loud = runTask(loader.load(school(12), false));
    EXPECT_EQ(engine->schoolFetches, QStringList{QStringLiteral("2027-03-07/2027-03-07")});
    EXPECT_DOUBLE_EQ(loud._ecoleJourFc, 100) << "the local lines count whatever the fetch answered";

    (void)runTask(loader.load(school(12), true, loud._historySecteurId));
    (void)runTask(loader.load(school(14), false));
    (void)runTask(loader.load(school(5), false));
    // Of the three loads in between, the silent one repeats a sector already asked for, sector 14
    // goes to the tax fetch and sector 5 has no payments to ask for. The school count therefore
    // stays at 1.
    EXPECT_EQ(engine->schoolFetches.size(), 1);
    EXPECT_EQ(engine->taxFetches, QStringList{QStringLiteral("2027-03-07/2027-03-07")});

    // Opened before the branch's sector was known, the home asks once the sector comes.
    const DashboardFigures unknown = runTask(loader.load(school(std::nullopt), false));
    EXPECT_EQ(engine->schoolFetches.size(), 1);
    // The third argument is _historySecteurId from the previous figures, which tells the loader
    // what sector was already asked for. Here it comes from a load without a sector, so a silent
    // load fetches once. Passing on the new value below stops the next silent load from asking
    // again.
    const DashboardFigures known = runTask(loader.load(school(12), true, unknown._historySecteurId));
    EXPECT_EQ(engine->schoolFetches.size(), 2);
    (void)runTask(loader.load(school(12), true, known._historySecteurId));
    EXPECT_EQ(engine->schoolFetches.size(), 2);
    // The instance is shared by the whole process, so the fake must not remain for later tests.
    // The checks above are EXPECTs, which let the test go on to this line after a failure.
    SyncEngine::setInstance(nullptr);
}

TEST_F(DashboardLoaderTest, AnInvoicePaymentTheServerRefusedIsNoMoneyTaken) {
    seed("facture_paiements", {{"montant", 60000.0}});
    const int64_t refused = seed("facture_paiements", {{"montant", 5000.0}});
    // Both payments are dated today on the same branch. The refusal is the one thing that sets
    // them apart besides the amount, and a count that missed it would give 65000.
    SyncKeys(service).markRefused("facture_paiements", refused, QStringLiteral("Le montant dépasse le reste à payer"));

    const DashboardFigures f = read();
    EXPECT_EQ(f._facturesJourCount, 1);
    EXPECT_DOUBLE_EQ(f._facturesJourFc, 60000);
    EXPECT_DOUBLE_EQ(f._soldeCaisseFc, 60000);
}

TEST_F(DashboardLoaderTest, AQueuedSchoolOrTaxPaymentTheServerRefusedIsNoMoneyTaken) {
    const struct {
        const char* table;
        int64_t secteur;
        // A pointer to member, so that the same loop can check a different field of the figures
        // for each table.
        double DashboardFigures::*figure;
    } cases[] = {
        {"pending_school_payments", 12, &DashboardFigures::_ecoleJourFc},
        {"pending_tax_payments", 14, &DashboardFigures::_taxesJourFc},
    };
    // No cleaning is needed between passes: each one writes to its own table and checks the figure
    // of its own sector.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        seed(c.table, {{"montant", 25000.0}, {"devise", "CDF"}});
        const int64_t refused = seed(c.table, {{"montant", 7000.0}, {"devise", "CDF"}});
        SyncKeys(service).markRefused(c.table, refused, QStringLiteral("Refusé par le serveur"));
        const DashboardFigures f = read(session(QStringLiteral("viewer"), kBranch, c.secteur));
        // The refused 7000 leaves the total although the row is still in the queue; counting it
        // would give 32000.
        EXPECT_DOUBLE_EQ(f.*c.figure, 25000);
    }
}

TEST_F(DashboardLoaderTest, AFailedReadEndsTheLoadWithItsError) {
    // With a table that the load reads gone, the query fails. The error has to reach the caller
    // instead of figures in which the expenses would look like 0.
    db().exec("DROP TABLE depenses");
    EXPECT_THROW(read(), std::exception);
}

} // namespace
