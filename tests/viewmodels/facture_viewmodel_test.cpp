/*
 * Loads a stored sale through FactureViewModel and checks the invoice data, up to the text of the
 * built PDF. The fixture sets a session for company 1 and a fake server whose one prepared reply
 * is the logo, then each test writes the rows it needs to the database. Which rows exist decides
 * the outcome: missing names get a fallback, and a sale outside the session's company is not
 * found.
 */
#include "viewmodels/facture_viewmodel.h"

#include "core/app_config.h"
#include "core/preferences.h"
#include "services/database/company_store.h"
#include "services/database/sales_store.h"
#include "services/database/store_fixture.h"
#include "support/fake_server.h"
#include "support/pdf_reader.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

class FactureViewModelTest : public StoreTest {
protected:
    void SetUp() override {
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("prefs.json"))));
        Preferences::instance().setInt(QStringLiteral("company_id"), 1);
        server.installAsAppServer();
        server.reply("GET", "logo.png", FakeReply::text("PNG", "image/png"));
    }
    // The Preferences instance is shared by the whole process, so it is dropped here to keep one
    // test's session out of the next.
    void TearDown() override {
        server.stop();
        Preferences::setInstance(nullptr);
    }

    // Amounts are stored as 28000 although the sale is marked as paid in USD; at a rate of 2800
    // the invoice shows $10.00. The creator is 7 whether or not such a user row exists, which lets
    // a test check the fallback name.
    int64_t addSale(int64_t company, std::optional<int64_t> client) {
        Vente v;
        v.numeroVente = QStringLiteral("VENTE20250307-0042");
        v.companyId = company;
        v.clientId = client;
        v.createdBy = 7;
        v.dateVente = DateTime::local(2025, 3, 7, 9, 5);
        v.totalHt = v.totalTtc = v.montantPaye = 28000;
        v.paymentCurrency = QStringLiteral("USD");
        VenteDetail line;
        line.productId = addProductRow("Baguette");
        line.quantity = 2;
        line.totalPrice = 28000;
        return SalesStore().enregistrerVente(v, {line});
    }

    FakeServer server;
};

TEST_F(FactureViewModelTest, LoadsTheSaleAndEverythingItShows) {
    CompanyStore().upsertCompany({{"id", 1}, {"company_name", "Boulangerie Élite"}, {"usd_rate", 2800.0},
                                  {"logo", "../uploads/logo.png"}});
    sqlite::exec(db(), "INSERT INTO users (id, username, first_name, last_name) VALUES (7, 'jm', 'Jean', 'Mbala')");
    sqlite::exec(db(), "INSERT INTO clients (first_name, last_name, company_id) VALUES ('Amélie', 'Kabila', 1)");
    // The row id has to be read before addSale, whose own inserts would replace it.
    const int64_t client = db().getLastInsertRowid();
    FactureViewModel vm(addSale(1, client));
    EXPECT_TRUE(vm.isLoading());
    runTask(vm.load());
    EXPECT_FALSE(vm.isLoading());
    ASSERT_TRUE(vm.hasVente());
    const FactureData& d = vm.data();
    EXPECT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0].productName, QStringLiteral("Baguette"));
    EXPECT_EQ(d.clientName(), QStringLiteral("Amélie Kabila"));
    EXPECT_EQ(d.cashierName, QStringLiteral("Jean Mbala"));
    EXPECT_EQ(d.logo, QByteArray("PNG"));
    // The stored logo path starts with "../", yet the request goes to /uploads/logo.png, from the
    // root of the server.
    EXPECT_EQ(server.last()->path, QStringLiteral("/uploads/logo.png"));
    EXPECT_EQ(vm.format(), FactureFormat::thermal58);
    EXPECT_EQ(vm.shareFileName(), QStringLiteral("facture_VENTE20250307-0042.pdf"));

    const ReadPdf pdf = readPdf(runTask(vm.buildPdf()));
    // A 58 mm roll is 58 / 25.4 × 72 = 164.41 points wide.
    EXPECT_NEAR(pdf.pageSizes.value(0).width(), 164.41, 0.01);
    EXPECT_TRUE(pdf.text().contains(QStringLiteral("$10.00")));
}

TEST_F(FactureViewModelTest, SaleOfAnotherCompanyOrUnknownIsNotFound) {
    const int64_t other = addSale(2, std::nullopt);
    // The first id exists but belongs to company 2, the second has no row. Both finish loading
    // with no sale, so the caller sees the same result for either.
    for (int64_t id : {other, other + 100}) {
        FactureViewModel vm(id);
        runTask(vm.load());
        EXPECT_FALSE(vm.isLoading());
        EXPECT_FALSE(vm.hasVente());
    }
    // Without a company in the preferences even an existing sale is not found. The request count
    // below covers all three loads: none of them asked for a logo.
    Preferences::instance().remove(QStringLiteral("company_id"));
    FactureViewModel noSession(other);
    runTask(noSession.load());
    EXPECT_FALSE(noSession.hasVente());
    EXPECT_EQ(server.count(), 0);
}

TEST_F(FactureViewModelTest, NoCompanyRowNoClientRow) {
    // Client 999, company 1 and user 7 have no row here. The sale still loads, and each name takes
    // its own fallback.
    FactureViewModel vm(addSale(1, 999));
    runTask(vm.load());
    ASSERT_TRUE(vm.hasVente());
    EXPECT_EQ(vm.data().clientName(), QStringLiteral("Anonyme"));
    EXPECT_EQ(vm.data().companyName(), QStringLiteral("KESORU"));
    EXPECT_EQ(vm.data().cashierName, QStringLiteral("Utilisateur #7"));
    EXPECT_FALSE(vm.data().logo);
}

} // namespace
