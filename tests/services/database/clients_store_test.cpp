/*
 * Checks ClientsStore: finding or creating a client from typed text, spreading a payment over
 * unpaid sales, and adding up what clients owe. Sales are written through SalesStore on the same
 * service, while reservations are inserted straight into their table. Sales start out marked as
 * synced, so a test can tell which ones a payment touched by looking for those that went back to
 * unsynced. Failure cases check that a broken payment leaves no partial result.
 */
#include "services/database/clients_store.h"

#include "services/database/sales_store.h"
#include "store_fixture.h"

#include <SQLiteCpp/Exception.h>

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

class ClientsStoreTest : public StoreTest {
protected:
    int64_t addClient(const char* first, const char* last, const char* phone, int64_t companyId = 1) {
        Client c;
        c.firstName = QString::fromUtf8(first);
        c.lastName = QString::fromUtf8(last);
        c.phone = QString::fromUtf8(phone);
        c.companyId = companyId;
        return store.insertClient(c);
    }
    // Creates a sale without lines, whose three totals are all equal to the given total. It starts
    // as synced with its own server id, so a flag of 0 later shows that the store changed it.
    int64_t addSale(int64_t clientId, double total, double paid, const char* currency = "CDF", int day = 1,
                    bool cancelled = false, int64_t companyId = 1) {
        Vente v;
        v.numeroVente = QStringLiteral("V%1").arg(++_sales);
        v.clientId = clientId;
        v.companyId = companyId;
        v.dateVente = DateTime::local(2025, 3, day, 9);
        v.totalHt = v.totalApresRemise = v.totalTtc = total;
        v.montantPaye = paid;
        v.paymentCurrency = QString::fromUtf8(currency);
        v.cancelled = cancelled;
        v.isSynced = 1;
        v.syncId = QStringLiteral("S%1").arg(_sales);
        return sales.insertVente(v);
    }
    // The room and dates are fixed because the summary tests vary just the amounts, the currency
    // and the status.
    void addReservation(int64_t clientId, double price, double guarantee, double discount, double paid,
                        const char* currency, const char* status) {
        sqlite::insertRow(db(), "reservations",
                          {{"client_id", clientId},       {"room_id", 1},
                           {"check_in", "2025-03-01"},    {"check_out", "2025-03-03"},
                           {"total_price", price},        {"guarantee_amount", guarantee},
                           {"remise_montant", discount},  {"amount_paid", paid},
                           {"reservation_currency", currency}, {"status", status},
                           {"created_by", 1},             {"company_id", 1}});
    }
    // Gives a null Json when the client has no row in the summary.
    Json summaryOf(int64_t clientId) {
        for (const Json& row : store.getClientFinancialSummary(1))
            if (row["client_id"] == clientId) return row;
        return {};
    }

    ClientsStore store{service};
    SalesStore sales{service};
    int _sales = 0;
};

// The first word becomes the first name and the rest the last name, with surrounding and repeated
// spaces dropped. Without a name the phone stands in for it, and without either the name is
// "Client".
TEST_F(ClientsStoreTest, NewClientNamesComeFromTheTypedName) {
    struct Case {
        const char* name;
        const char* phone;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {"Jean Pierre Mukendi", "0811111111", "Jean", "Pierre Mukendi"},
        {"  Marie   Kabila ", "0822222222", "Marie", "Kabila"},
        {"Kasongo", "0833333333", "Kasongo", ""},
        {"", "0844444444", "0844444444", ""},
        {"", "", "Client", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The phones differ from case to case, so no client created earlier in the loop is found
        // instead of a new one.
        const int64_t id = store.getOrCreateClient(1, QString::fromUtf8(c.name), QString::fromUtf8(c.phone));
        const Client created = *store.getClientById(id, 1);
        EXPECT_EQ(created.firstName, QString::fromUtf8(c.first));
        EXPECT_EQ(created.lastName, QString::fromUtf8(c.last));
        EXPECT_EQ(created.phone, QString::fromUtf8(c.phone));
        EXPECT_EQ(created.isSynced, 0);
    }
    const Json stamped = one("SELECT created_at, updated_at FROM clients LIMIT 1");
    EXPECT_EQ(stamped["created_at"], "2025-03-07T10:00:00.000");
    EXPECT_EQ(stamped["updated_at"], "2025-03-07T10:00:00.000");
}

// A given phone decides alone: a known one returns its client whatever the name, an unknown one
// creates a client. The name is used for the search when the phone is empty.
TEST_F(ClientsStoreTest, APhoneIsLookedUpAloneAndANameOnlyWithoutPhone) {
    const int64_t jean = addClient("Jean", "Mukendi", "0811111111");
    const int64_t foreign = addClient("Autre", "Société", "0899999999", 2);

    EXPECT_EQ(store.getOrCreateClient(1, QStringLiteral("n'importe"), QStringLiteral("0811111111")), jean);
    EXPECT_EQ(store.getOrCreateClient(1, QStringLiteral("Jean Mukendi"), QString()), jean);
    // An unknown phone creates a client even though the name matches one.
    const int64_t created = store.getOrCreateClient(1, QStringLiteral("Jean"), QStringLiteral("0800000000"));
    EXPECT_NE(created, jean);
    // Other companies' clients are never returned.
    EXPECT_NE(store.getOrCreateClient(1, QString(), QStringLiteral("0899999999")), foreign);
    // Jean, the client created for the unknown phone, and the one created for the phone that
    // exists only in company 2.
    EXPECT_EQ(store.getAllClients(1).size(), 3u);
}

// The whole name must match, ignoring case, accents and extra spaces, so "ÉLODIE   KABILA" finds
// Élodie Kabila but "kabila" alone finds nobody. Typed "%" and "_" are plain characters: as
// wildcards, "_lodie Kabila" would match Élodie and "Promo 1_0%" would match "Promo 100%".
TEST_F(ClientsStoreTest, ATypedNameMatchesWholeNamesOnlyWithWildcardsTakenLiterally) {
    const int64_t elodie = addClient("Élodie", "Kabila", "");
    const int64_t percent = addClient("Promo", "100%", "");
    addClient("Marc", "Ilunga", "", 2);
    struct Case {
        const char* typed;
        std::optional<int64_t> expected; // none: no existing client
    };
    const Case cases[] = {
        {"elodie kabila", elodie},  {"  ÉLODIE   KABILA ", elodie}, {"Élodie", std::nullopt},
        {"kabila", std::nullopt},   {"%", std::nullopt},           {"_lodie Kabila", std::nullopt},
        {"Promo 100%", percent},    {"Promo 1_0%", std::nullopt},  {"Marc Ilunga", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(store.findClientByName(1, QString::fromUtf8(c.typed)), c.expected);
    }
    // A typed part of a name is a new client, not another client's account.
    const int64_t created = store.getOrCreateClient(1, QStringLiteral("Kabila"), QString());
    EXPECT_NE(created, elodie);
    EXPECT_EQ(store.getClientById(created, 1)->firstName, QStringLiteral("Kabila"));
}

// Of the 150, the sale of day 2 takes 100 and the one of day 5 the remaining 50. The newer sale is
// inserted first, so the order must come from the sale date and not from the id.
TEST_F(ClientsStoreTest, PaymentIsSpreadOverUnpaidSalesOldestFirst) {
    const int64_t c = addClient("Jean", "", "1");
    const int64_t newer = addSale(c, 100, 0, "CDF", 5);
    const int64_t older = addSale(c, 100, 0, "CDF", 2);
    // Just 0.005 is open, which counts as settled. Being the oldest, this sale would be the first
    // to take money if it did not.
    const int64_t settled = addSale(c, 100, 99.995, "CDF", 1);
    const int64_t cancelled = addSale(c, 100, 0, "CDF", 1, true);
    const int64_t otherClient = addSale(c + 1, 100, 0, "CDF", 1);

    store.appliquerPaiementVentes(c, 1, 150);

    const auto state = [&](int64_t id) { return *sales.getVenteById(id, 1); };
    EXPECT_DOUBLE_EQ(state(older).montantPaye, 100);
    EXPECT_DOUBLE_EQ(state(newer).montantPaye, 50);
    // Sales that received money go back to unsynced so that the new amount is sent; the others
    // keep their flag.
    EXPECT_EQ(state(older).isSynced, 0);
    EXPECT_EQ(state(newer).isSynced, 0);
    for (int64_t untouched : {settled, cancelled, otherClient}) EXPECT_EQ(state(untouched).isSynced, 1) << untouched;
    EXPECT_DOUBLE_EQ(state(settled).montantPaye, 99.995);
    // The status and the due amount are the server's to recompute.
    EXPECT_EQ(state(older).paymentStatus, QStringLiteral("paid"));

    // Only the newer sale is still open, with 100 - 50 left; the 0.005 of the settled one is not
    // counted either.
    const Json left = store.getVentesNonSoldeesByClient(c, 1);
    EXPECT_EQ(left["nb"], 1);
    EXPECT_DOUBLE_EQ(left["reste_cdf"].get<double>(), 50);
    EXPECT_DOUBLE_EQ(left["reste_usd"].get<double>(), 0);
}

// The payment of 150 fills the first sale before reaching the second, whose update fails. The
// whole spreading must be undone, so the first sale ends with nothing paid and still synced.
TEST_F(ClientsStoreTest, AFailedSpreadingAppliesNothing) {
    const int64_t c = addClient("Jean", "", "1");
    const int64_t first = addSale(c, 100, 0, "CDF", 1);
    const int64_t second = addSale(c, 100, 0, "CDF", 2);
    // The trigger aborts any update of the second sale alone; being temporary, it belongs to this
    // connection and is not stored in the database file.
    db().exec("CREATE TEMP TRIGGER fail_second BEFORE UPDATE ON main.ventes WHEN OLD.id = " + std::to_string(second) +
              " BEGIN SELECT RAISE(ABORT, 'forced failure'); END");

    EXPECT_THROW(store.appliquerPaiementVentes(c, 1, 150), SQLite::Exception);
    EXPECT_DOUBLE_EQ(sales.getVenteById(first, 1)->montantPaye, 0);
    EXPECT_EQ(sales.getVenteById(first, 1)->isSynced, 1);
}

// The open amounts are added in francs without regard to the payment currency: 28000 + (5000 -
// 1000) = 32000, with the cancelled 300 left out. The dollar total stays at 0.
TEST_F(ClientsStoreTest, UnpaidTotalsAreFrancsWhateverTheCurrencyPaidIn) {
    const int64_t c = addClient("Jean", "", "1");
    addSale(c, 28000, 0, "USD"); // a dollar-paid sale is stored in francs
    addSale(c, 5000, 1000, "CDF");
    addSale(c, 300, 0, "CDF", 1, true);
    const Json left = store.getVentesNonSoldeesByClient(c, 1);
    EXPECT_EQ(left["nb"], 2);
    EXPECT_DOUBLE_EQ(left["reste_usd"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(left["reste_cdf"].get<double>(), 32000);
    // A client without sales gets zeros rather than nulls or an empty object.
    const Json none = store.getVentesNonSoldeesByClient(c + 7, 1);
    EXPECT_EQ(none, (Json{{"reste_cdf", 0.0}, {"reste_usd", 0.0}, {"nb", 0}}));
}

// The summary splits sales by payment currency, unlike getVentesNonSoldeesByClient, which reports
// them in francs. Jean owes 200 - 50 = 150 on the dollar sale and 100 on the reservation, 250 in
// all. The franc sale is fully paid and adds no debt.
TEST_F(ClientsStoreTest, SummaryAddsHotelReservationsToTheSalesDebt) {
    const int64_t jean = addClient("Jean", "A", "1");
    const int64_t marie = addClient("Marie", "B", "2");
    addSale(jean, 200, 50, "USD");
    addSale(jean, 1000, 1000, "CDF");
    // Due is price plus guarantee less discount: 120 + 30 - 10 = 140, of which 40 is paid. The
    // cancelled reservation that follows must add nothing.
    addReservation(jean, 120, 30, 10, 40, "USD", "confirmed"); // due 140, 100 open
    addReservation(jean, 500, 0, 0, 0, "USD", "cancelled");
    addSale(marie, 100, 0, "CDF", 1, true);
    addSale(marie, 100, 0, "CDF", 2, true);

    const Json j = summaryOf(jean);
    EXPECT_EQ(j["nb_ventes"], 2);
    // Still 200, the sale alone: a reservation adds to the debt but not to the purchases.
    EXPECT_DOUBLE_EQ(j["achats_usd"].get<double>(), 200);
    EXPECT_DOUBLE_EQ(j["achats_cdf"].get<double>(), 1000);
    EXPECT_DOUBLE_EQ(j["dette_usd"].get<double>(), 150 + 100);
    EXPECT_DOUBLE_EQ(j["dette_cdf"].get<double>(), 0);

    // Cancelled sales count as sales, never as purchases or debts.
    const Json m = summaryOf(marie);
    EXPECT_EQ(m["nb_ventes"], 2);
    for (const char* key : {"achats_cdf", "achats_usd", "dette_cdf", "dette_usd"}) EXPECT_EQ(m[key], 0) << key;

    const auto rows = store.getClientFinancialSummary(1);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["first_name"], "Jean");
}

// The id in the reward is the server's and is stored as server_id, apart from the row's own id.
// Caching the same reward again for company 1 replaces the amount 5 by 7.5, while company 2 gets a
// row of its own.
TEST_F(ClientsStoreTest, RewardCacheIsKeyedByTheServersIdWithinTheCompany) {
    Json reward = {{"id", 31}, {"client_id", 4}, {"date_debut", "2025-02-01"}, {"date_fin", "2025-02-28"},
                   {"total_achats", 250.0}, {"devise", "USD"}, {"pourcentage", 2.0}, {"montant_recompense", 5.0}};
    store.cacheRecompense(reward, 1);
    reward["montant_recompense"] = 7.5;
    store.cacheRecompense(reward, 1);
    store.cacheRecompense(reward, 2);

    const auto rows = this->rows("SELECT * FROM recompenses_clients ORDER BY id");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["server_id"], 31);
    EXPECT_EQ(rows[0]["company_id"], 1);
    EXPECT_EQ(rows[0]["montant_recompense"], 7.5);
    EXPECT_EQ(rows[1]["company_id"], 2);
}

TEST_F(ClientsStoreTest, ClientWritesStampTimesAndStayInTheCompany) {
    const int64_t id = addClient("Jean", "", "1");
    ASSERT_EQ(store.getUnsyncedClients(1).size(), 1u);
    // Moving the clock a day on shows that marking a client as synced also stamps updated_at.
    clock.set(DateTime::local(2025, 3, 8, 9, 0, 0));
    store.markClientAsSynced(id, QStringLiteral("66"));
    EXPECT_TRUE(store.getUnsyncedClients(1).empty());
    EXPECT_EQ(one("SELECT updated_at FROM clients")["updated_at"], "2025-03-08T09:00:00.000");

    Client c = *store.getClientById(id, 1);
    // With the wrong company both the update and the first delete match no row and return 0; the
    // client is still there for the last delete to remove.
    c.companyId = 2;
    EXPECT_EQ(store.updateClient(c), 0);
    EXPECT_EQ(store.deleteClient(id, 2), 0);
    EXPECT_EQ(store.deleteClient(id, 1), 1);
}

} // namespace
