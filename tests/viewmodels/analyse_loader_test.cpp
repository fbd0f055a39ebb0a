/*
 * Checks the sales analysis computed from the local database. Small helpers write sales,
 * reservations, rents, salon services and rental payments, then load() reads March 2025 back and
 * the tests compare totals, daily values and revenue by category. Amounts in dollars are converted
 * with the company's rate, or 2800 when there is no usable one. The period, access and rate rules
 * are also checked on their own, without a database.
 */
#include "viewmodels/analyse_loader.h"

#include "services/database/orders_store.h"
#include "services/database/rental_store.h"
#include "services/database/retours_store.h"
#include "services/database/sales_store.h"
#include "services/database/salon_store.h"
#include "services/database/store_fixture.h"

#include <tuple>

namespace kesoru::test {
namespace {

using namespace analyse;

// Company 1 on a real database file; March 2025 analysed.
class AnalyseLoaderTest : public StoreTest {
protected:
    // Creates the company row itself. Tests that don't call this still get their dollars
    // converted, at 2800.
    void rate(double value) { sqlite::exec(db(), "INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'K', ?)", {value}); }

    // The tax-inclusive amount is used as total, as paid and as the price of the only line, so a
    // sale is always fully paid.
    void sale(DateTime at, double ttc, double ht, double marge, int64_t productId = 0) {
        Vente v;
        v.numeroVente = QStringLiteral("V%1").arg(++_n);
        v.companyId = 1;
        v.createdBy = 7;
        v.dateVente = v.createdAt = at;
        v.totalTtc = v.montantPaye = ttc;
        v.totalHt = ht;
        v.beneficeTotal = marge;
        VenteDetail d;
        d.productId = productId;
        d.quantity = 1;
        d.totalPrice = ttc;
        SalesStore(service).enregistrerVente(v, {d});
    }
    // The stay dates are fixed on purpose: only createdAt varies, and it decides which month the
    // reservation falls in.
    void reservation(double paid, const char* currency, const char* createdAt) {
        sqlite::exec(db(),
                     "INSERT INTO reservations (room_id, check_in, check_out, amount_paid, reservation_currency, created_by, "
                     "company_id, created_at) VALUES (1, '2025-03-01', '2025-03-02', ?, ?, 7, 1, ?)",
                     {paid, currency, createdAt});
    }
    // The rent is for March whatever the payment date; the running number keeps client_uuid
    // distinct between rows.
    void loyer(double montant, const char* at) {
        sqlite::exec(db(),
                     "INSERT INTO paiements_loyer (contrat_id, mois, montant, devise, created_by, company_id, client_uuid, "
                     "date_paiement) VALUES (1, '2025-03-01T00:00:00.000', ?, 'CDF', 7, 1, ?, ?)",
                     {montant, "l" + std::to_string(++_n), at});
    }
    void salon(double prix, double part, const char* devise, DateTime at) {
        SalonServiceRealise s;
        s.syncId = QString::number(++_n);
        s.prix = prix;
        s.partProprietaire = part;
        s.devise = QString::fromUtf8(devise);
        s.createdAt = at;
        // Stored under branch 3, so load(3) finds it and load() without a branch does not.
        SalonStore(service).upsertSalonServicesRealises({s}, 3, 1);
    }
    void locationPayment(double montant, const char* type, DateTime at) {
        LocationPayment p;
        p.syncId = QString::number(++_n);
        p.montant = montant;
        p.type = QString::fromUtf8(type);
        p.devise = QStringLiteral("CDF");
        p.createdAt = at;
        RentalStore(service).upsertLocationPayments({p}, 3, 1);
    }

    AnalyseResult load(std::optional<int64_t> branch = {}) {
        Periode p = Periode::initial(QDate(2025, 3, 7));
        LoadArgs args;
        args.companyId = 1;
        args.succursaleId = branch;
        std::tie(args.debut, args.fin) = computeRange(p);
        Loaded l = loadFromLocal(service, args);
        // An EXPECT, because ASSERT can only be used in functions returning void. After an error
        // the caller gets an empty result.
        EXPECT_FALSE(l.error) << l.error.value_or(QString()).toStdString();
        return l.result.value_or(AnalyseResult{});
    }
    static double revenueOf(const AnalyseResult& r, const QString& label) {
        for (const AnalyseRevenuCategorie& c : r.revenuParCategorie)
            if (c.categorie == label) return c.revenu;
        // Tells a category that is absent from one that is present with a revenue of 0.
        return -1;
    }

    // Shared by the helpers so that numbers and sync ids don't collide within a test.
    int _n = 0;
};

TEST(AnalysePeriode, RangesRunFromMidnightTo235959) {
    struct Case {
        const char* name;
        Periode p;
        DateTime from;
        DateTime to;
    };
    // The variants below are copies of this one, so they keep February 2024 wherever they don't
    // override it. That is what the custom period without a range falls back to.
    Periode leap = Periode::initial(QDate(2024, 2, 10));
    Periode year = leap;
    year.typePeriode = kAnnee;
    year.annee = 2023;
    Periode custom = leap;
    custom.typePeriode = kPersonnalise;
    custom.plagePersonnalisee = std::pair{QDate(2025, 3, 3), QDate(2025, 3, 17)};
    Periode customWithoutRange = leap;
    customWithoutRange.typePeriode = kPersonnalise;
    const Case cases[] = {
        {"leap February", leap, DateTime::local(2024, 2, 1), DateTime::local(2024, 2, 29, 23, 59, 59)},
        {"a year", year, DateTime::local(2023, 1, 1), DateTime::local(2023, 12, 31, 23, 59, 59)},
        {"a range", custom, DateTime::local(2025, 3, 3), DateTime::local(2025, 3, 17, 23, 59, 59)},
        {"custom without a range is the month", customWithoutRange, DateTime::local(2024, 2, 1),
         DateTime::local(2024, 2, 29, 23, 59, 59)},
    };
    for (const Case& c : cases) {
        const auto [from, to] = computeRange(c.p);
        EXPECT_EQ(from.toIso(), c.from.toIso()) << c.name;
        EXPECT_EQ(to.toIso(), c.to.toIso()) << c.name;
        // The end is the whole second, with no milliseconds. toIso alone would not say so as
        // plainly.
        EXPECT_EQ(to.millisecond(), 0) << c.name;
    }
}

TEST(AnalyseAccess, AdministratorsAndHoldersOfTheCashReportRight) {
    User manager;
    manager.accessLevel = QStringLiteral("manager");
    manager.role = QStringLiteral("manager");
    EXPECT_FALSE(accessOf(manager).canView);
    // The right opens the view but does not make the user an administrator.
    manager.viewCashReport = true;
    EXPECT_TRUE(accessOf(manager).canView);
    EXPECT_FALSE(accessOf(manager).isAdmin);
    User admin;
    admin.accessLevel = QStringLiteral("company_admin");
    EXPECT_TRUE(accessOf(admin).canView);
    EXPECT_TRUE(accessOf(admin).isAdmin);
    // Without a user nothing is granted.
    EXPECT_FALSE(accessOf(std::nullopt).canView);
}

TEST(AnalyseRate, MissingZeroOrNegativeIs2800) {
    EXPECT_EQ(tauxOf(std::nullopt), 2800);
    EXPECT_EQ(tauxOf(Json{{"usd_rate", nullptr}}), 2800);
    EXPECT_EQ(tauxOf(Json{{"usd_rate", 0}}), 2800);
    EXPECT_EQ(tauxOf(Json{{"usd_rate", -5}}), 2800);
    EXPECT_EQ(tauxOf(Json{{"usd_rate", 2500.5}}), 2500.5);
}

TEST_F(AnalyseLoaderTest, AHotelReservationInDollarsAtRateZeroCountsAt2800) {
    rate(0);
    reservation(50, "USD", "2025-03-04T10:00:00.000");
    // Paid 0, so it is not counted as an operation; the next one falls on the first instant of
    // April, just past the end.
    reservation(0, "USD", "2025-03-04T10:00:00.000");
    reservation(10, "USD", "2025-04-01T00:00:00.000");
    const AnalyseResult r = load();
    // 50 * 2800 = 140000. A reservation has no cost, so the same amount is also the margin.
    EXPECT_EQ(r.kpi.caHt, 140000);
    EXPECT_EQ(r.kpi.caTtc, 140000);
    EXPECT_EQ(r.kpi.margeBrute, 140000);
    EXPECT_EQ(r.kpi.nbVentes, 1);
    // Daily values start at index 0 for the 1st, so the 4th is at index 3.
    EXPECT_EQ(r.tendanceValeurs[3], 140000);
    EXPECT_EQ(revenueOf(r, QStringLiteral("Réservations hôtel")), 140000);
    // Stays in dollars as paid, while the totals above are converted.
    EXPECT_DOUBLE_EQ(r.venduUsd, 50);
    EXPECT_EQ(r.venduFc, 0);
}

TEST_F(AnalyseLoaderTest, ARentOfZeroStillCountsAsAnOperation) {
    sale(DateTime::local(2025, 3, 5, 9), 1000, 900, 300);
    loyer(0, "2025-03-02T09:00:00.000");
    loyer(100000, "2025-03-03T09:00:00.000");
    const AnalyseResult r = load();
    EXPECT_EQ(revenueOf(r, QStringLiteral("Loyers")), 100000);
    // One sale and two rents: unlike a reservation paid 0, the rent of 0 counts.
    EXPECT_EQ(r.kpi.nbVentes, 3);
    // The turnover takes the sale before tax, 900 + 100000, and the margin adds its 300 to the
    // full rent. The amount sold in francs takes the sale with tax: 1000 + 100000.
    EXPECT_EQ(r.kpi.caHt, 100900);
    EXPECT_EQ(r.kpi.margeBrute, 100300);
    EXPECT_EQ(r.venduFc, 101000);
}

TEST_F(AnalyseLoaderTest, ExchangesAndDeliveriesCountOnlyWhenDoneWithMoney) {
    EchangeContrevaleur e;
    e.dateEchange = DateTime::local(2025, 3, 6, 9);
    e.statut = QStringLiteral("complete");
    // Complete, but with no difference to pay, so no money came in and the category does not
    // appear at all.
    e.differenceAPayer = 0;
    e.companyId = 1;
    RetoursStore(service).insertEchangeContrevaleur(e);
    Delivery d;
    d.numeroLivraison = QStringLiteral("LIV-1");
    d.dateLivraison = d.createdAt = DateTime::local(2025, 3, 31, 8);
    d.statut = QStringLiteral("confirmed");
    d.totalTtc = 7000;
    d.companyId = 1;
    OrdersStore(service).insertDeliveryWithItems(d, {});
    // Copied before a confirmation date is set. The first delivery has the status "confirmed" but
    // no such date, and its 7000 is left out; only the 4000 of this one counts.
    Delivery late = d;
    late.numeroLivraison = QStringLiteral("LIV-2");
    late.dateConfirmation = DateTime::local(2025, 3, 31, 18);
    late.totalTtc = 4000;
    OrdersStore(service).insertDeliveryWithItems(late, {});
    const AnalyseResult r = load();
    EXPECT_EQ(revenueOf(r, QStringLiteral("Échanges contre-valeur")), -1);
    EXPECT_EQ(revenueOf(r, QStringLiteral("Livraisons")), 4000);
    EXPECT_EQ(r.kpi.nbVentes, 1);
    EXPECT_EQ(r.tendanceValeurs[30], 4000);
}

TEST_F(AnalyseLoaderTest, SalonSharesShowAsCostAndRentalRefundsNeverCount) {
    salon(20, 8, "USD", DateTime::local(2025, 3, 10, 11));
    locationPayment(30000, "avance", DateTime::local(2025, 3, 10, 12));
    locationPayment(50000, "caution_remboursee", DateTime::local(2025, 3, 10, 13));
    // A fee taken from a deposit: money the deposit already brought, not counted again.
    locationPayment(5000, "frais_supplementaires", DateTime::local(2025, 3, 10, 14));
    const AnalyseResult r = load(3);
    // 20 * 2800 = 56000. Of this, the share of 8 stays as margin, 22400, and the other 12 become
    // the cost of 33600. With the rental advance of 30000 the margin is 52400.
    EXPECT_EQ(revenueOf(r, QStringLiteral("Services coiffure")), 56000);
    EXPECT_EQ(revenueOf(r, QStringLiteral("Location de matériel")), 30000);
    EXPECT_EQ(r.kpi.caHt, 86000);
    EXPECT_EQ(r.kpi.margeBrute, 52400);
    EXPECT_EQ(r.kpi.coutMarchandises, 33600);
    EXPECT_EQ(r.kpi.nbVentes, 2);
    EXPECT_DOUBLE_EQ(r.venduUsd, 20);
    EXPECT_EQ(r.tendanceValeurs[9], 86000);
    // The product categories come first, then the activities in their fixed order.
    ASSERT_EQ(r.revenuParCategorie.size(), 2u);
    EXPECT_EQ(r.revenuParCategorie[0].categorie, QStringLiteral("Location de matériel"));

    const AnalyseResult noBranch = load();
    EXPECT_TRUE(noBranch.revenuParCategorie.empty()) << "no branch: neither rentals nor salon";
    EXPECT_EQ(noBranch.kpi.caHt, 0);
}

TEST_F(AnalyseLoaderTest, NoCompanyAndAnUnreadableRowAreErrors) {
    LoadArgs args;
    std::tie(args.debut, args.fin) = computeRange(Periode::initial(QDate(2025, 3, 7)));
    // No company is set yet, so the load stops with the session message.
    EXPECT_EQ(loadFromLocal(service, args).error, QStringLiteral("Session invalide, reconnectez-vous."));

    // A stock the database kept as text: no number to show.
    sqlite::exec(db(), "INSERT INTO products (name, price, created_at, updated_at, company_id, stock) "
                       "VALUES ('Fanta', 1000, '', '', 1, 'beaucoup')");
    args.companyId = 1;
    // SQLite keeps text that is not a number as text even in a numeric column, so the row is
    // stored and only reading it fails. The failure comes back as a message, without a partial
    // result.
    const Loaded l = loadFromLocal(service, args);
    ASSERT_TRUE(l.error);
    EXPECT_TRUE(l.error->startsWith(QStringLiteral("Erreur de lecture locale : "))) << l.error->toStdString();
    EXPECT_FALSE(l.result);
}

} // namespace
} // namespace kesoru::test
