/*
 * Checks how SQLite reaches the rows for the stores' reads, not what the reads return. A test
 * records the statements a store call runs on the connection, then asks SQLite for the plan of
 * each recorded text and looks for the expected index or for a forbidden scan or sort. The
 * recording must end before the plans are asked for, because both use the same connection. Most
 * checks are tables of named cases run by one parameterized test each, so a new read is covered by
 * adding a row. The plan texts are matched literally, so renaming an index means changing them
 * here.
 */
#include "services/database/analytics_store.h"
#include "services/database/catalogue_store.h"
#include "services/database/depenses_store.h"
#include "services/database/hotel_store.h"
#include "services/database/rental_store.h"
#include "services/database/clients_store.h"
#include "services/database/hospital_care_store.h"
#include "services/database/hospital_store.h"
#include "services/database/numbering.h"
#include "services/database/orders_store.h"
#include "services/database/restaurant_store.h"
#include "services/database/retours_store.h"
#include "services/database/sales_store.h"
#include "services/database/salon_store.h"
#include "services/database/tax_store.h"
#include "store_fixture.h"
#include "viewmodels/historique_ventes.h"

#include <sqlite3.h>

#include <functional>
#include <regex>
#include <set>

using namespace kesoru;

namespace {

// The statements a call runs on the connection, as their texts with their "?" marks.
class StatementTrace {
public:
    // Registers this object's address with the connection, so the object must stay where it is
    // while the trace is on. A connection holds one trace callback at a time; starting a second
    // trace would replace this one.
    explicit StatementTrace(SQLite::Database& db) : _db(db) {
        sqlite3_trace_v2(_db.getHandle(), SQLITE_TRACE_STMT, &StatementTrace::_seen, this);
    }
    // A mask of 0 with a null callback turns the trace off, so SQLite cannot call into an object
    // that is gone.
    ~StatementTrace() { sqlite3_trace_v2(_db.getHandle(), 0, nullptr, nullptr); }
    const std::vector<std::string>& statements() const { return _statements; }

private:
    // SQLite calls this as a statement starts to run, so a statement run twice is recorded twice.
    // That is what lets a test count statements.
    static int _seen(unsigned, void* self, void* stmt, void*) {
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        // Copies the text, because SQLite's pointer dies with the statement, usually before the
        // list is read. A null text is skipped.
        if (sql) static_cast<StatementTrace*>(self)->_statements.emplace_back(sql);
        return 0;
    }
    SQLite::Database& _db;
    std::vector<std::string> _statements;
};

// EXPLAIN QUERY PLAN describes the statement without running it: parameters can stay unbound, and
// a DELETE removes nothing. Column 3 of each row holds the readable step, such as "SEARCH ...
// USING INDEX ..." or "SCAN ...".
std::vector<std::string> planOf(SQLite::Database& db, const std::string& sql) {
    std::vector<std::string> details;
    SQLite::Statement plan(db, "EXPLAIN QUERY PLAN " + sql);
    while (plan.executeStep()) details.push_back(plan.getColumn(3).getString());
    return details;
}

// The plan steps of every statement `read` runs on the connection, one a line.
std::string plansOf(SQLite::Database& db, DatabaseService& service, const std::function<void(DatabaseService&)>& read) {
    std::vector<std::string> statements;
    {
        // The inner block ends the trace before planOf runs; otherwise the EXPLAIN statements
        // would be recorded as well.
        StatementTrace trace(db);
        read(service);
        statements = trace.statements();
    }
    // The newline after each step matters to callers: it marks where a step ends, as in "SCAN
    // products\n".
    std::string all;
    for (const std::string& sql : statements)
        for (const std::string& step : planOf(db, sql)) all += step + "\n";
    return all;
}

// The names a statement gives the long tables: theirs and their aliases.
std::set<std::string> longTableNames(const std::string& sql) {
    // For "FROM ventes v JOIN vente_details d" this finds ventes, v, vente_details and d. The word
    // boundaries keep index names such as idx_ventes_date from matching, since an underscore
    // counts as part of a word.
    static const std::regex named(R"(\b(ventes|vente_details|deliveries|echanges_contrevaleur)\b(?:\s+(?:AS\s+)?(\w+))?)",
                                  std::regex::icase);
    std::set<std::string> names;
    for (std::sregex_iterator it(sql.begin(), sql.end(), named), end; it != end; ++it) {
        names.insert((*it)[1]);
        // The word after a table may be a keyword rather than an alias, as in "ventes WHERE". It
        // is harmless in the set, since a plan step names a table or an alias there.
        if ((*it)[2].matched) names.insert((*it)[2]);
    }
    return names;
}

// The name becomes part of the test's name, so it must be unique in its table and made of letters
// and digits.
struct PlanCase {
    const char* name;
    std::function<void(DatabaseService&)> read;
};

// Seven whole days, from the first second of 1 March to the last of 7 March. The cash report cases
// further down use the same window.
const DateTime kStart = DateTime::local(2025, 3, 1, 0, 0, 0);
const DateTime kEnd = DateTime::local(2025, 3, 7, 23, 59, 59);

// Each lambda builds its store from the service it is handed. Reads with an optional branch appear
// twice, because an extra filter can lead SQLite to a different plan.
const PlanCase kCases[] = {
    {"SalesList", [](DatabaseService& s) { SalesStore(s).getAllVentes(1); }},
    {"SalesListOfABranch", [](DatabaseService& s) { SalesStore(s).getAllVentes(1, 2); }},
    {"SalesFromADay", [](DatabaseService& s) { SalesStore(s).getVentesFromDay(1, kStart); }},
    {"SalesOfDays", [](DatabaseService& s) { SalesStore(s).getVentesOfDays(1, kStart, kEnd); }},
    {"AnalysisFigures", [](DatabaseService& s) { AnalyticsStore(s).getAnalyseKpi(1, kStart, kEnd); }},
    {"DailyTrend", [](DatabaseService& s) { AnalyticsStore(s).getAnalyseTendanceJournaliere(1, kStart, kEnd); }},
    {"RevenueByCategory", [](DatabaseService& s) { AnalyticsStore(s).getAnalyseRevenuParCategorie(1, kStart, kEnd); }},
    {"TopProductByCategory",
     [](DatabaseService& s) { AnalyticsStore(s).getAnalyseTopProduitParCategorie(1, kStart, kEnd); }},
    {"UnsoldProducts", [](DatabaseService& s) { AnalyticsStore(s).getAnalyseProduitsNonVendus(1, kStart, kEnd); }},
    {"RevenueByCurrency", [](DatabaseService& s) { AnalyticsStore(s).getAnalyseRevenuParDevise(1, kStart, kEnd); }},
    {"ProfitByProduct", [](DatabaseService& s) { AnalyticsStore(s).getBeneficeParProduit(1, kStart, kEnd); }},
    {"ProfitByProductOfABranch", [](DatabaseService& s) { AnalyticsStore(s).getBeneficeParProduit(1, kStart, kEnd, 2); }},
    {"CustomersFinancialSummary", [](DatabaseService& s) { ClientsStore(s).getClientFinancialSummary(1); }},
    {"DeliveriesOfDays",
     [](DatabaseService& s) { OrdersStore(s).getDeliveriesOfDays(1, QStringLiteral("2025-03-01"), QStringLiteral("2025-03-08")); }},
    {"ExchangesOfAPeriod", [](DatabaseService& s) { RetoursStore(s).getAllEchangesContrevaleur(1, kStart, kEnd); }},
    {"SalesHistorySearch",
     [](DatabaseService&) {
         // The model is not handed the service, yet its statements must run on the traced
         // connection: if they did not, the check for an empty trace would fail.
         HistoriqueContexte ctx;
         ctx.companyId = 1;
         HistoriqueFiltre filtre;
         filtre.search = QStringLiteral("crème");
         HistoriqueVentesModel().charger(ctx, filtre);
     }},
};

// Joins the database fixture with the parameter, so each case runs as a test of its own.
class ReadPlanTest : public test::StoreTest, public ::testing::WithParamInterface<PlanCase> {};

} // namespace

// A period or company read finds its rows through an index: a scan of a long table would grow
// with the whole history.
TEST_P(ReadPlanTest, LongTablesAreSearchedNeverScanned) {
    db(); // opened before the trace, so only the read's statements are seen
    std::vector<std::string> statements;
    {
        StatementTrace trace(db());
        GetParam().read(service);
        statements = trace.statements();
    }
    // Without this, a read that ran nothing would pass, as the loop would have nothing to check.
    ASSERT_FALSE(statements.empty());
    // Guards against an empty success: if no statement named a long table, the scan check would
    // have compared nothing.
    bool sawLongTable = false;
    for (const std::string& sql : statements) {
        SCOPED_TRACE(sql);
        const auto names = longTableNames(sql);
        sawLongTable = sawLongTable || !names.empty();
        for (const std::string& step : planOf(db(), sql)) {
            // The step names the table or its alias right after SCAN, which is why longTableNames
            // collects both. "SCAN v USING INDEX ..." is caught as well: walking a whole index
            // also grows with the history.
            static const std::regex scan(R"(^SCAN (\w+))");
            std::smatch m;
            if (std::regex_search(step, m, scan)) EXPECT_FALSE(names.count(m[1])) << step;
        }
    }
    EXPECT_TRUE(sawLongTable);
}

// The generator puts the case's name at the end of the test's name, so a failure tells which read
// it was.
INSTANTIATE_TEST_SUITE_P(NamedReads, ReadPlanTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Settling a client's debt reads that client's few unpaid sales, oldest first: through the client's
// index, not the company's date order over every sale.
class StorePlanTest : public test::StoreTest {};

TEST_F(StorePlanTest, AClientsUnpaidSalesAreFoundThroughTheClientNotTheCompanysDates) {
    db();
    std::vector<std::string> statements;
    {
        StatementTrace trace(db());
        // No sale is inserted for this. The statement merely has to start to be recorded, and its
        // plan is taken from the text.
        ClientsStore(service).appliquerPaiementVentes(4, 1, 100.0);
        statements = trace.statements();
    }
    bool sawSales = false;
    for (const std::string& sql : statements) {
        // Skips statements on other tables and the ones that write. rfind with position 0 can
        // match just at the start, so it works as a "starts with" test.
        if (!longTableNames(sql).count("ventes") || sql.rfind("SELECT", 0) != 0) continue;
        sawSales = true;
        SCOPED_TRACE(sql);
        const auto plan = planOf(db(), sql);
        // Must stop the test when it fails, because front() on an empty vector is undefined.
        ASSERT_FALSE(plan.empty());
        // The first step is where the read begins. "client_id=?" in its text means the index is
        // entered by client, whichever other columns are used with it.
        EXPECT_NE(plan.front().find("client_id=?"), std::string::npos) << plan.front();
    }
    EXPECT_TRUE(sawSales);
}

// The next sale number counts the day's numbers through the number index, not every sale of the
// company.
TEST_F(StorePlanTest, TheNextSaleNumberCountsOnlyTheDaysNumbers) {
    db();
    std::vector<std::string> statements;
    {
        StatementTrace trace(db());
        Numbering(service).genererNumeroVente(1);
        statements = trace.statements();
    }
    ASSERT_FALSE(statements.empty());
    // No filter here, unlike the test above: every statement of the numbering call must begin at
    // idx_ventes_numero, so adding a read of another table to that call would fail this test.
    for (const std::string& sql : statements) {
        SCOPED_TRACE(sql);
        const auto plan = planOf(db(), sql);
        ASSERT_FALSE(plan.empty());
        EXPECT_NE(plan.front().find("idx_ventes_numero"), std::string::npos) << plan.front();
    }
}

// The tax queues are looked up and cleared one batch at a time, as each batch is confirmed: through
// the batch's index, never a scan of the whole queue.
namespace {

// The table name does double duty: it picks out the statements to check, and the expected index
// name is built from it.
struct QueueCase {
    const char* name;
    const char* table;
    std::function<void(const TaxStore&)> byBatch;
};

// Each case does one lookup and one delete for the same batch; the test relies on that pair when
// it counts statements. The queues are not filled first, since just the plans matter.
const QueueCase kQueues[] = {
    {"Payments", "pending_tax_payments",
     [](const TaxStore& s) {
         s.hasPendingTaxPaymentBatch(QStringLiteral("B-1"));
         s.deletePendingTaxPaymentsByBatch(QStringLiteral("B-1"));
     }},
    {"Tariffs", "pending_tax_tarifs",
     [](const TaxStore& s) {
         s.hasPendingTaxTarifBatch(QStringLiteral("B-1"));
         s.deletePendingTaxTarifsByBatch(QStringLiteral("B-1"));
     }},
    {"Remittances", "pending_tax_reversements",
     [](const TaxStore& s) {
         s.hasPendingTaxReversementBatch(QStringLiteral("B-1"));
         s.deletePendingTaxReversementsByBatch(QStringLiteral("B-1"));
     }},
};

class TaxQueuePlanTest : public test::StoreTest, public ::testing::WithParamInterface<QueueCase> {};

} // namespace

TEST_P(TaxQueuePlanTest, ABatchIsFoundThroughItsIndex) {
    db();
    std::vector<std::string> statements;
    {
        StatementTrace trace(db());
        GetParam().byBatch(TaxStore(service));
        statements = trace.statements();
    }
    const std::string table = GetParam().table;
    // For the payments this expects "SEARCH pending_tax_payments USING INDEX
    // idx_pending_tax_payments_batch (local_batch_id=?)". COVERING is optional, because a lookup
    // may be answered from the index alone while another statement has to visit the row.
    const std::regex search("^SEARCH " + table + " USING (COVERING )?INDEX idx_" + table + "_batch \\(local_batch_id=\\?\\)");
    int reads = 0;
    for (const std::string& sql : statements) {
        // Passes over statements that do not name the queue, so they neither count nor need the
        // index.
        if (sql.find(table) == std::string::npos) continue;
        ++reads;
        SCOPED_TRACE(sql);
        const auto plan = planOf(db(), sql);
        // One step means one index search, with no sort or subquery beside it.
        ASSERT_EQ(plan.size(), 1u);
        EXPECT_TRUE(std::regex_search(plan.front(), search)) << plan.front();
    }
    // The lookup and the delete. A lower count would mean that one of them no longer reaches this
    // table and went unchecked.
    EXPECT_EQ(reads, 2);
}

INSTANTIATE_TEST_SUITE_P(TaxQueues, TaxQueuePlanTest, ::testing::ValuesIn(kQueues),
                         [](const auto& info) { return std::string(info.param.name); });

// The long lists of the hospital, the salon and the stock, and the stylists' dues, come in their order from an index: no
// sort of every row in a temporary tree, no table read where the index holds the columns.
namespace {

// The index text is searched for in the plan. Where it starts with COVERING INDEX, the read must
// be answered from the index without visiting the table.
struct OrderCase {
    const char* name;
    std::function<void(DatabaseService&)> read;
    const char* index;
};

// The two sums per stylist ask for a covering index; the lists need other columns too, so for them
// naming the index is enough.
const OrderCase kOrders[] = {
    {"Cards", [](DatabaseService& s) { HospitalStore(s).getAllFichesConsultation(3, 1); }, "idx_fiches_company_date"},
    {"CardsList", [](DatabaseService& s) { HospitalStore(s).getFichesListes(3, 1); }, "idx_fiches_company_date"},
    {"Consultations", [](DatabaseService& s) { HospitalStore(s).getAllConsultations(3, 1); },
     "idx_consultations_company_date"},
    {"LaboratoryRequests", [](DatabaseService& s) { HospitalCareStore(s).getAllAnalysesLabo(3, 1); },
     "idx_analyses_company_date"},
    {"ImagingRequests", [](DatabaseService& s) { HospitalCareStore(s).getAllExamensImagerie(3, 1); },
     "idx_examens_company_date"},
    {"StylistsDues", [](DatabaseService& s) { SalonStore(s).sumPartCoiffeurParCoiffeur(3, 1); },
     "COVERING INDEX idx_salon_services_realises_dues"},
    {"StylistsPayouts", [](DatabaseService& s) { SalonStore(s).sumMontantPayeParCoiffeur(); },
     "COVERING INDEX idx_salon_paiements_coiffeurs_dues"},
    {"LatestPayouts", [](DatabaseService& s) { SalonStore(s).getSalonPaiementsCoiffeurs({4, 5, 9}); },
     "idx_salon_paiements_coiffeurs_recent"},
    {"SalonHistory", [](DatabaseService& s) { SalonStore(s).getSalonServicesListes(3, 1); },
     "idx_salon_services_realises_succ_date"},
    {"SalonServices", [](DatabaseService& s) { SalonStore(s).getAllSalonServicesRealises(3, 1); },
     "idx_salon_services_realises_succ_date"},
    {"StockHistory", [](DatabaseService& s) { CatalogueStore(s).getStockMovements(1); },
     "idx_stock_movements_company_date"},
};

class OrderPlanTest : public test::StoreTest, public ::testing::WithParamInterface<OrderCase> {};

} // namespace

TEST_P(OrderPlanTest, RowsComeInOrderFromTheIndex) {
    // Joins the plans of all statements in the read, so a sort in any of them fails the case,
    // while the index has to appear in at least one.
    const std::string all = plansOf(db(), service, GetParam().read);
    ASSERT_FALSE(all.empty());
    // SQLite reports "USE TEMP B-TREE FOR ..." when it has to sort or group rows itself, which
    // costs time and memory in proportion to the rows read.
    EXPECT_EQ(all.find("TEMP B-TREE"), std::string::npos) << all;
    EXPECT_NE(all.find(GetParam().index), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(Lists, OrderPlanTest, ::testing::ValuesIn(kOrders),
                         [](const auto& info) { return std::string(info.param.name); });

// The desk reads every order with its lines each tick: two statements however many orders.
TEST_F(StorePlanTest, OrdersAndTheirLinesAreReadInTwoStatements) {
    RestaurantStore store(service);
    // Thirty orders, ids 500 to 529, with two lines each. Reading the lines order by order would
    // take 31 statements, far from the two expected.
    std::vector<Json> orders;
    for (int i = 0; i < 30; ++i)
        orders.push_back({{"id", 500 + i}, {"items", {{{"product_name", "Plat"}}, {{"product_name", "Jus"}}}}});
    // Stored before the trace starts, so the writes are not counted.
    store.cacheRestaurantOrders(orders, 1);
    std::vector<Json> read;
    std::vector<std::string> statements;
    {
        StatementTrace trace(db());
        read = store.getAllRestaurantOrders(1);
        statements = trace.statements();
    }
    EXPECT_EQ(statements.size(), 2u);
    ASSERT_EQ(read.size(), 30u);
    // Two statements would be no gain if lines got lost on the way, so each order must still have
    // both of its own.
    for (const Json& order : read) EXPECT_EQ(order["items"].size(), 2u);
}

// The cash reports read each source by the days of their window, and only the rows they name by id:
// each through an index that bounds the read, so a day months back costs what today costs.
namespace {

struct BoundedCase {
    const char* name;
    std::function<void(DatabaseService&)> read;
    const char* search; // what the plan's search of the table reads
};

// Each text gives the table, the index and the columns that bound the search, so dropping a bound
// from a query fails its case. SQLite prints > and < for inclusive limits too; the texts do not
// tell whether the ends of the window belong to it. "rowid=?" after company_id works because every
// entry of an ordinary SQLite index ends with the row's id, so an index on the company alone can
// still go straight to one row.
const BoundedCase kBounded[] = {
    {"Sales", [](DatabaseService& s) { SalesStore(s).getVentesOfDays(1, kStart, kEnd); },
     "SEARCH ventes USING INDEX idx_ventes_date (date_vente>? AND date_vente<?)"},
    {"ConfirmedDeliveries", [](DatabaseService& s) { OrdersStore(s).getConfirmedDeliveriesOfDays(1, kStart, kEnd); },
     "SEARCH deliveries USING INDEX idx_deliveries_company_confirmation (company_id=? AND date_confirmation>? AND "
     "date_confirmation<?)"},
    {"Expenses", [](DatabaseService& s) { DepensesStore(s).getDepensesOfDays(1, kStart, kEnd); },
     "SEARCH depenses USING INDEX idx_depenses_company_date (company_id=? AND date_depense>? AND date_depense<?)"},
    {"ExpensesBetween", [](DatabaseService& s) { DepensesStore(s).getDepensesBetween(1, kStart, kEnd); },
     "SEARCH depenses USING INDEX idx_depenses_company_date (company_id=? AND date_depense>? AND date_depense<?)"},
    {"Exchanges", [](DatabaseService& s) { RetoursStore(s).getEchangesContrevaleurOfDays(1, kStart, kEnd); },
     "SEARCH echanges_contrevaleur USING INDEX idx_echanges_contrevaleur_company_date (company_id=? AND date_echange>? "
     "AND date_echange<?)"},
    {"HotelReservations", [](DatabaseService& s) { HotelStore(s).getReservationsMadeOnDays(1, kStart, kEnd); },
     "SEARCH reservations USING INDEX idx_reservations_company_created (company_id=? AND created_at>? AND created_at<?)"},
    {"RentPayments", [](DatabaseService& s) { HotelStore(s).getPaiementsLoyerOfDays(1, kStart, kEnd); },
     "SEARCH paiements_loyer USING INDEX idx_paiements_loyer_company_date (company_id=? AND date_paiement>? AND "
     "date_paiement<?)"},
    {"RentalPayments", [](DatabaseService& s) { RentalStore(s).getLocationPaymentsOfDays(3, 1, kStart, kEnd); },
     "SEARCH location_payments USING INDEX idx_location_payments_succ_date (succursale_id=? AND company_id=? AND "
     "created_at>? AND created_at<?)"},
    {"SalonServices", [](DatabaseService& s) { SalonStore(s).getSalonServicesRealisesOfDays(3, 1, kStart, kEnd); },
     "SEARCH salon_services_realises USING INDEX idx_salon_services_realises_succ_date (succursale_id=? AND "
     "company_id=? AND created_at>? AND created_at<?)"},
    {"TaxPayments", [](DatabaseService& s) { TaxStore(s).getTaxPaymentLinesOfDays(1, kStart, kEnd); },
     "SEARCH tax_payment_lines USING INDEX idx_tax_payment_lines_company_date (company_id=? AND date_paiement>? AND "
     "date_paiement<?)"},
    {"StockMovementsOfAPeriod", [](DatabaseService& s) { CatalogueStore(s).getStockMovements(1, kStart, kEnd); },
     "SEARCH stock_movements USING INDEX idx_stock_movements_company_date (company_id=? AND created_at>? AND "
     "created_at<?)"},
    {"RefundsOfSales", [](DatabaseService& s) { RetoursStore(s).getRemboursementsDesVentes(1, {4, 5}); },
     "SEARCH retours_produits USING INDEX idx_retours_produits_vente (vente_id=?)"},
    {"ProductNames", [](DatabaseService& s) { CatalogueStore(s).getProductNames(1, {4, 5}); },
     "SEARCH products USING INDEX idx_products_company (company_id=? AND rowid=?)"},
    {"Leases", [](DatabaseService& s) { HotelStore(s).getContratsLocationOf(1, {4, 5}); },
     "SEARCH contrats_location USING INDEX idx_contrats_location_company (company_id=? AND rowid=?)"},
    {"Tenants", [](DatabaseService& s) { HotelStore(s).getLocatairesOf(1, {4, 5}); },
     "SEARCH locataires USING INDEX idx_locataires_company (company_id=? AND rowid=?)"},
};

class BoundedPlanTest : public test::StoreTest, public ::testing::WithParamInterface<BoundedCase> {};

} // namespace

TEST_P(BoundedPlanTest, TheReadSearchesOnlyItsRows) {
    const std::string all = plansOf(db(), service, GetParam().read);
    const std::string search = GetParam().search;
    // "SEARCH " is 7 characters long. For "SEARCH ventes USING ..." the next space is at 13, so 13
    // - 7 = 6 characters are taken: "ventes".
    const std::string table = search.substr(7, search.find(' ', 7) - 7); // "SEARCH <table> …"
    // One statement with this exact search is enough; the read may run others beside it.
    EXPECT_NE(all.find(search), std::string::npos) << all;
    // The space after the name keeps a table whose name merely starts the same from matching. The
    // next check covers a step that ends right after the name, using the newline added by plansOf.
    EXPECT_EQ(all.find("SCAN " + table + " "), std::string::npos) << all;
    EXPECT_EQ(all.find("SCAN " + table + "\n"), std::string::npos) << all;
}

INSTANTIATE_TEST_SUITE_P(CashReportSources, BoundedPlanTest, ::testing::ValuesIn(kBounded),
                         [](const auto& info) { return std::string(info.param.name); });
