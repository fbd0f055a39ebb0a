/*
 * Exercises product returns from the choice of a sale to the stored rows, the history and the
 * period report. A test seeds a sale, turns it into a form, ticks lines, optionally picks an
 * exchange product, has the form verified and saves it; the database is then read to see what
 * changed. Amounts are held in francs even for dollar sales and converted at 2800 for display.
 * Verification works on the form's copy of the data, whereas saving reads the stock again and
 * either writes everything or nothing.
 */
#include "viewmodels/retour_produit_viewmodel.h"

#include "core/readers.h"
#include "services/database/retours_store.h"
#include "services/database/store_fixture.h"
#include "services/database/sync_state.h"
#include "support/pdf_reader.h"
#include "support/retour_seed.h"
#include "support/run_task.h"
#include "utils/pdf_helpers.h"

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;

namespace {

using VM = RetourProduitViewModel;

// An instant of 12 March 2025 whose epoch milliseconds end in `tail`.
DateTime marchInstantEndingIn(int tail) {
    // The local hour is fixed, but its epoch value depends on the time zone, so the distance to
    // the wanted ending is computed. Adding 10000 before the second remainder keeps it positive,
    // as % keeps the sign of its left operand: from an ending of 4000, tail 482 gives -3518, then
    // 6482, and 4000 + 6482 ends in 0482.
    const DateTime base = DateTime::local(2025, 3, 12, 15, 0, 0);
    const int64_t ms = base.millisecondsSinceEpoch();
    return base.addMicroseconds((((tail - ms % 10000) % 10000 + 10000) % 10000) * 1000);
}

class RetourTest : public StoreTest {
protected:
    void SetUp() override {
        sqlite::exec(db(), "INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'Boutique Lumière', 2800)");
        // The arguments after the name are price, currency and stock. Currency 1 is dollars and 2
        // is francs, so Huile costs 12 USD and is the product a dollar sale can be exchanged for.
        // Coupe is a service with no stock, which no return or exchange may change.
        pain = seed.product(QStringLiteral("Pain"), 1500, 2, 10);
        coupe = seed.product(QStringLiteral("Coupe"), 5000, 2, 0, QStringLiteral("service"));
        huile = seed.product(QStringLiteral("Huile"), 12, 1, 4);
        riz = seed.product(QStringLiteral("Riz"), 3000, 2, 2);
        marie = seed.client(QStringLiteral("Marie"), QStringLiteral("Kabila"), QStringLiteral("77"));
    }
    // The result of lireVente is dereferenced unchecked, so the sale must already be stored for
    // company 1.
    RetourFormulaire formOf(int64_t sale) {
        return VM::selectionner(*VM::lireVente(sale, 1, service), service);
    }
    // Saves at rate 2800 as user 9 for company 1. The default instant ends in 0482 and falls in
    // March 2025, which makes the return number predictable: RET, 25, 03, 0482.
    RetourEnregistre save(const RetourFormulaire& f, const DateTime& at = marchInstantEndingIn(482)) {
        User u;
        u.id = 9;
        return VM::enregistrer(f, 2800, at, u, 1, service);
    }
    Json sale(int64_t id) { return one("SELECT * FROM ventes WHERE id = ?", {id}); }

    // Built from the inherited store service during construction, so it is ready when SetUp
    // creates the products through it.
    RetourSeed seed{service};
    int64_t pain = 0, coupe = 0, huile = 0, riz = 0, marie = 0;
};

TEST_F(RetourTest, ARefundWritesTheReturnItsLinesTheStockAndCancelsTheSale) {
    const int64_t v = seed.sale(QStringLiteral("VENTE1"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 3, 1500}});
    // An unsynced sale with a conflict reason is the state that a careless rewrite of the row
    // would lose; the checks at the end expect it untouched.
    sqlite::exec(db(), "UPDATE ventes SET is_synced = 0, conflict_reason = 'Stock insuffisant' WHERE id = ?", {v});
    RetourFormulaire f = formOf(v);
    f.cocher(0, true);
    // Two of the three sold are returned: 2 x 1500 = 3000 FC refunded and the stock goes from 10
    // to 12. The sale is nevertheless cancelled as a whole.
    f.lignes[0].quantiteTexte = QStringLiteral("2");
    // The surrounding spaces must be gone from the stored note.
    f.notes = QStringLiteral("  abîmé  ");
    ASSERT_FALSE(VM::verifier(f));
    const RetourEnregistre r = save(f);

    EXPECT_EQ(r.numero, QStringLiteral("RET25030482"));
    EXPECT_EQ(VM::messageSucces(r, 2800), QStringLiteral("Retour enregistré ✅ (RET25030482)"));
    const Json row = one("SELECT * FROM retours_produits");
    EXPECT_EQ(row["numero_retour"], "RET25030482");
    EXPECT_EQ(row["vente_id"], v);
    EXPECT_EQ(row["client_id"], marie);
    EXPECT_EQ(_toDouble(row, "montant_rembourse"), 3000);
    EXPECT_EQ(row["devise"], "CDF");
    EXPECT_EQ(row["statut"], "approuve");
    EXPECT_EQ(row["type_operation"], "remboursement");
    EXPECT_EQ(row["notes"], "abîmé");
    EXPECT_EQ(row["created_by"], 9);
    // A new return starts unsynced and without a server id, which leaves it waiting for a push.
    EXPECT_EQ(row["is_synced"], 0);
    EXPECT_TRUE(row["sync_id"].is_null());
    EXPECT_TRUE(row["nouveau_produit_id"].is_null());
    EXPECT_EQ(_toDouble(row, "difference_prix"), 0);
    EXPECT_EQ(row["date_retour"], row["created_at"]);
    const std::vector<Json> lines = rows("SELECT * FROM retour_details");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["produit_id"], pain);
    EXPECT_EQ(_toDouble(lines[0], "quantite"), 2);
    EXPECT_EQ(_toDouble(lines[0], "total_rembourse"), 3000);
    EXPECT_EQ(lines[0]["motif_detail"], "defectueux");
    EXPECT_EQ(seed.stockOf(pain), 12);
    const Json stored = sale(v);
    EXPECT_EQ(stored["cancelled"], 1);
    EXPECT_EQ(stored["is_synced"], 0) << "the sale's synchronisation state is written back unchanged";
    EXPECT_EQ(stored["conflict_reason"], "Stock insuffisant");
    EXPECT_EQ(stored["sync_id"], "900");
    // The stock is changed on the product row alone; no movement is recorded beside it.
    EXPECT_EQ(countOf("stock_movements"), 0);
}

// Lines are told apart by their position and not by their product: the same product sold at two
// prices must be refunded at the price of the line it came from.
TEST_F(RetourTest, TwoLinesOfOneProductReturnEachTheirOwnQuantity) {
    const int64_t v = seed.sale(QStringLiteral("VENTE2"), marie, DateTime::local(2025, 3, 1, 9),
                                {{pain, 4, 1500}, {pain, 10, 1200}, {coupe, 1, 5000}});
    RetourFormulaire f = formOf(v);
    f.cocher(0, true);
    f.cocher(1, true);
    f.lignes[1].quantiteTexte = QStringLiteral("3");
    f.cocher(2, true);
    const RetourEnregistre r = save(f);
    // 1500 + 3600 + 5000 = 10100 FC.
    EXPECT_EQ(r.montant, 1500 + 3 * 1200 + 5000);
    const std::vector<Json> lines = rows("SELECT produit_id, quantite, prix_unitaire FROM retour_details ORDER BY id");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(_toDouble(lines[0], "quantite"), 1);
    EXPECT_EQ(_toDouble(lines[1], "quantite"), 3);
    EXPECT_EQ(_toDouble(lines[1], "prix_unitaire"), 1200);
    // The two lines add up on one product: 10 + 1 + 3 = 14.
    EXPECT_EQ(seed.stockOf(pain), 14);
    EXPECT_EQ(seed.stockOf(coupe), 0) << "a returned service gains no stock";
}

TEST_F(RetourTest, ChecksInOrder) {
    const int64_t v = seed.sale(QStringLiteral("VENTE3"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 1, 28000}}, QStringLiteral("USD"));
    // A form without a sale is refused before its lines are looked at.
    EXPECT_EQ(VM::verifier(RetourFormulaire{}).value_or(QString()), QStringLiteral("Sélectionnez une vente"));
    RetourFormulaire f = formOf(v);
    // A case changes a fresh copy of the same valid form and names the message expected from it.
    // Verification returns the first failure, so a case has to pass the checks that come before
    // its own.
    struct Case {
        const char* name;
        std::function<void(RetourFormulaire&)> change;
        const char* message;
    } cases[] = {
        {"nothing_ticked", [](RetourFormulaire&) {}, "Sélectionnez au moins un produit à retourner"},
        {"ticked_with_zero", [](RetourFormulaire& x) { x.cocher(0, true); x.lignes[0].quantiteTexte = QStringLiteral("0"); },
         "Sélectionnez au moins un produit à retourner"},
        {"unreadable", [](RetourFormulaire& x) { x.cocher(0, true); x.lignes[0].quantiteTexte = QStringLiteral("abc"); },
         "Sélectionnez au moins un produit à retourner"},
        {"comma_above_sold", [](RetourFormulaire& x) { x.cocher(0, true); x.lignes[0].quantiteTexte = QStringLiteral("1,5"); },
         "Quantité invalide pour Pain"},
        {"exchange_without_product", [](RetourFormulaire& x) { x.cocher(0, true); x.setEchange(true); },
         "Choisissez un nouveau produit et une quantité valide pour l'échange"},
        {"exchange_zero_quantity",
         [this](RetourFormulaire& x) {
             // A valid ticked line comes first, as otherwise the form would stop at "Sélectionnez
             // au moins un produit".
             x.cocher(0, true);
             x.setEchange(true);
             x.choisirNouveau(*CatalogueStore(service).getProduct(huile, 1));
             x.nouvelleQuantiteTexte = QStringLiteral("0");
         },
         "Choisissez un nouveau produit et une quantité valide pour l'échange"},
        {"exchange_short_stock",
         [this](RetourFormulaire& x) {
             x.cocher(0, true);
             x.setEchange(true);
             x.choisirNouveau(*CatalogueStore(service).getProduct(huile, 1));
             // One more than the 4 in stock, in the right currency, so the stock is what fails.
             x.nouvelleQuantiteTexte = QStringLiteral("5");
         },
         "Stock insuffisant pour \"Huile\" (disponible: 4)"},
        {"exchange_other_currency",
         [this](RetourFormulaire& x) {
             x.cocher(0, true);
             x.setEchange(true);
             // Riz has 2 in stock and the quantity stays at its initial 1, so the stock check
             // passes and the currency decides: Riz is priced in francs, the sale in dollars.
             x.choisirNouveau(*CatalogueStore(service).getProduct(riz, 1));
         },
         "Le produit de remplacement doit être dans la même devise que la vente d'origine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RetourFormulaire x = f;
        c.change(x);
        // value_or turns "no error" into an empty text, so a form that wrongly passes shows up as
        // a mismatch.
        EXPECT_EQ(VM::verifier(x).value_or(QString()), QString::fromUtf8(c.message));
    }
}

// Follows one dollar exchange through display and storage. The returned line is worth 28000 / 2800
// = 10 USD and the new product costs 12 USD, so the customer owes 2 USD, stored as 2 x 2800 = 5600
// FC.
TEST_F(RetourTest, AUsdExchangeAsksForTheComplementAndStoresTheDifference) {
    const int64_t v = seed.sale(QStringLiteral("VENTE4"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 1, 28000}}, QStringLiteral("USD"));
    RetourFormulaire f = formOf(v);
    f.cocher(0, true);
    EXPECT_EQ(VM::toDisplayAmount(QStringLiteral("USD"), f.montantEnCours(), 2800), QStringLiteral("10.00 USD"));
    f.setEchange(true);
    f.choisirNouveau(*CatalogueStore(service).getProduct(huile, 1));
    EXPECT_EQ(VM::differenceText(f.differencePrixEnCours(2800), QStringLiteral("USD"), 2800),
              QStringLiteral("Complément à payer : 2.00 USD"));
    const RetourEnregistre r = save(f);
    EXPECT_EQ(VM::messageSucces(r, 2800), QStringLiteral("Échange enregistré ✅ (RET25030482) - Complément à payer : 2.00 USD"));
    const Json row = one("SELECT * FROM retours_produits");
    EXPECT_EQ(row["type_operation"], "echange");
    EXPECT_EQ(row["nouveau_produit_id"], huile);
    EXPECT_EQ(_toDouble(row, "nouvelle_quantite"), 1);
    EXPECT_DOUBLE_EQ(_toDouble(row, "difference_prix"), 5600);
    // The refunded value stays that of the returned goods in francs, while the currency column
    // keeps "USD" to tell how to show it.
    EXPECT_EQ(_toDouble(row, "montant_rembourse"), 28000);
    EXPECT_EQ(row["devise"], "USD");
    // The two stocks move in opposite directions: Huile 4 - 1 = 3, Pain 10 + 1 = 11.
    EXPECT_EQ(seed.stockOf(huile), 3);
    EXPECT_EQ(seed.stockOf(pain), 11);
}

// The sign of the difference chooses the ending: zero means nothing to pay, negative means money
// back, shown without its minus. The positive ending is covered by the dollar exchange above.
TEST_F(RetourTest, ExchangeMessagesFollowTheDifference) {
    RetourEnregistre r;
    r.numero = QStringLiteral("RET25030001");
    r.typeOperation = QStringLiteral("echange");
    r.devise = QStringLiteral("CDF");
    r.difference = 0;
    EXPECT_EQ(VM::messageSucces(r, 2800), QStringLiteral("Échange enregistré ✅ (RET25030001) - Aucun complément (prix identique)"));
    r.difference = -5600;
    EXPECT_EQ(VM::messageSucces(r, 2800), QStringLiteral("Échange enregistré ✅ (RET25030001) - À rembourser au client : 5600 FC"));
}

// The form holds the product as it was when picked, so its verification can pass on a stock that
// has since been sold. Saving has to decide on the stored value.
TEST_F(RetourTest, TheStoredStockOfTheExchangeProductDecides) {
    const int64_t v = seed.sale(QStringLiteral("VENTE5"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 2, 1500}});
    RetourFormulaire f = formOf(v);
    f.cocher(0, true);
    f.setEchange(true);
    f.choisirNouveau(*CatalogueStore(service).getProduct(riz, 1)); // 2 in stock when picked
    f.nouvelleQuantiteTexte = QStringLiteral("2");
    // Still passes, since 2 are wanted and 2 were in stock at the time.
    ASSERT_FALSE(VM::verifier(f));
    sqlite::exec(db(), "UPDATE products SET stock = 1.5 WHERE id = ?", {riz}); // sold meanwhile
    try {
        save(f);
        // FAIL leaves the test at once, so the rollback checks below run only after the expected
        // exception.
        FAIL() << "the return was saved";
    } catch (const RetourStockInsuffisant& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Stock insuffisant pour \"Riz\" (disponible: 1.5)"));
    }
    // The refusal leaves no header, no line, no stock change and no cancelled sale behind.
    EXPECT_EQ(countOf("retours_produits"), 0);
    EXPECT_EQ(countOf("retour_details"), 0);
    EXPECT_EQ(seed.stockOf(pain), 10);
    EXPECT_EQ(seed.stockOf(riz), 1.5);
    EXPECT_EQ(sale(v)["cancelled"], 0);
}

// A service has stock 0, yet verification and saving both accept it, and the 0 is not taken down
// to -1. The return of 2 x 2500 equals the price of 5000, hence no difference.
TEST_F(RetourTest, AnExchangeForAServiceSkipsTheStock) {
    const int64_t v = seed.sale(QStringLiteral("VENTE6"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 2, 2500}});
    RetourFormulaire f = formOf(v);
    f.cocher(0, true);
    f.lignes[0].quantiteTexte = QStringLiteral("2");
    f.setEchange(true);
    f.choisirNouveau(*CatalogueStore(service).getProduct(coupe, 1));
    ASSERT_FALSE(VM::verifier(f));
    const RetourEnregistre r = save(f);
    EXPECT_EQ(r.difference, 0);
    EXPECT_EQ(seed.stockOf(coupe), 0);
}

TEST_F(RetourTest, AFailedLineInsertLeavesNothing) {
    const int64_t v = seed.sale(QStringLiteral("VENTE7"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 2, 1500}});
    RetourFormulaire f = formOf(v);
    f.cocher(0, true);
    f.setEchange(true);
    f.choisirNouveau(*CatalogueStore(service).getProduct(riz, 1));
    // Makes the insert of the return's line fail, so that a header or stock change written in the
    // same save would have to be undone.
    failInsertInto("retour_details", "1");
    EXPECT_THROW(save(f), std::exception);
    EXPECT_EQ(countOf("retours_produits"), 0);
    EXPECT_EQ(seed.stockOf(pain), 10);
    EXPECT_EQ(seed.stockOf(riz), 2);
    EXPECT_EQ(sale(v)["cancelled"], 0);
}

// Three returns saved at the same instant ask for the same number. The suffix moves on by one
// until it is free and wraps inside its four digits: 9998, 9999, then 0000, with the year and
// month unchanged.
TEST_F(RetourTest, ANumberAlreadyHeldMovesToTheNextFreeSuffix) {
    const int64_t a = seed.sale(QStringLiteral("VA"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 1, 1500}});
    const int64_t b = seed.sale(QStringLiteral("VB"), marie, DateTime::local(2025, 3, 1, 10), {{pain, 1, 1500}});
    const int64_t c = seed.sale(QStringLiteral("VC"), marie, DateTime::local(2025, 3, 1, 11), {{pain, 1, 1500}});
    for (int64_t v : {a, b, c}) {
        RetourFormulaire f = formOf(v);
        f.cocher(0, true);
        save(f, marchInstantEndingIn(9998));
    }
    const std::vector<Json> numbers = rows("SELECT numero_retour FROM retours_produits ORDER BY id");
    EXPECT_EQ(numbers[0]["numero_retour"], "RET25039998");
    EXPECT_EQ(numbers[1]["numero_retour"], "RET25039999");
    EXPECT_EQ(numbers[2]["numero_retour"], "RET25030000");
}

// Until the return is pushed, both the returned and the handed-over product count as busy. Marking
// the return alone as synced frees them, which shows that the sale itself was not what held them.
TEST_F(RetourTest, AnUnpushedReturnProtectsItsProductsStock) {
    const int64_t v = seed.sale(QStringLiteral("VENTE8"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 2, 1500}});
    RetourFormulaire f = formOf(v);
    f.cocher(0, true);
    f.setEchange(true);
    f.choisirNouveau(*CatalogueStore(service).getProduct(riz, 1));
    save(f);
    std::set<int64_t> busy = SyncState(service).getProductIdsWithUnsyncedSales(1);
    EXPECT_TRUE(busy.count(pain));
    EXPECT_TRUE(busy.count(riz));
    sqlite::exec(db(), "UPDATE retours_produits SET is_synced = 1");
    busy = SyncState(service).getProductIdsWithUnsyncedSales(1);
    EXPECT_FALSE(busy.count(pain));
    EXPECT_FALSE(busy.count(riz));
}

TEST_F(RetourTest, OfferedSalesAreSyncedWithAClientAndNotCancelled) {
    const int64_t other = seed.client(QStringLiteral("Jean"), QStringLiteral("Mbuyi"));
    seed.sale(QStringLiteral("OK-OLD"), marie, DateTime::local(2025, 1, 1, 9), {{pain, 1, 1500}});
    // The next four sales miss one condition each: a customer, a server id, a server id that is
    // not empty, and not being cancelled.
    seed.sale(QStringLiteral("NO-CLIENT"), std::nullopt, DateTime::local(2025, 3, 1, 9), {{pain, 1, 1500}});
    seed.sale(QStringLiteral("NO-SYNC"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 1, 1500}}, QStringLiteral("CDF"), std::nullopt);
    seed.sale(QStringLiteral("EMPTY-SYNC"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 1, 1500}}, QStringLiteral("CDF"), QString());
    seed.sale(QStringLiteral("CANCELLED"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 1, 1500}}, QStringLiteral("CDF"),
              QStringLiteral("9"), true);
    seed.sale(QStringLiteral("OK-NEW"), other, DateTime::local(2025, 3, 2, 9), {{pain, 1, 1500}});
    // Customer 12 does not exist here. The sale is still offered, under the name "Client #12".
    seed.sale(QStringLiteral("GHOST"), 12, DateTime::local(2025, 2, 2, 9), {{pain, 1, 1500}});
    const RetourClients clients = VM::chargerClients(1, service);
    const std::vector<VenteRetournable> ventes = VM::chargerVentes(1, clients, service);
    QStringList numbers;
    for (const VenteRetournable& x : ventes) numbers << x.numeroVente;
    // The newest sale comes first: 2 March, 2 February, 1 January.
    EXPECT_EQ(numbers, (QStringList{QStringLiteral("OK-NEW"), QStringLiteral("GHOST"), QStringLiteral("OK-OLD")}));

    const auto found = [&](const char* search) {
        QStringList out;
        for (const VenteRetournable* x : VM::ventesFiltrees(ventes, QString::fromUtf8(search))) out << x->numeroVente;
        return out;
    };
    // A search made of spaces counts as no search, so the three offered sales come back.
    EXPECT_EQ(found("   ").size(), 3);
    EXPECT_EQ(found("ok-"), (QStringList{QStringLiteral("OK-NEW"), QStringLiteral("OK-OLD")}));
    EXPECT_EQ(found("MBUYI"), QStringList{QStringLiteral("OK-NEW")});
    EXPECT_EQ(found("client #12"), QStringList{QStringLiteral("GHOST")}) << "the fallback name is searched too";
}

TEST_F(RetourTest, AReturnedSaleIsNeverOfferedAgainWhateverItsCancelledFlagSays) {
    const int64_t v = seed.sale(QStringLiteral("RENDUE"), marie, DateTime::local(2025, 3, 1, 9), {{pain, 1, 1500}});
    seed.sale(QStringLiteral("AUTRE"), marie, DateTime::local(2025, 3, 2, 9), {{pain, 1, 1500}});
    RetourFormulaire f = formOf(v);
    f.cocher(0, true);
    save(f);
    // Loads customers and sales again on each call, so that it sees the updates made between
    // calls.
    const auto offered = [&] {
        QStringList numbers;
        for (const VenteRetournable& x : VM::chargerVentes(1, VM::chargerClients(1, service), service)) numbers << x.numeroVente;
        return numbers;
    };
    EXPECT_EQ(offered(), QStringList{QStringLiteral("AUTRE")});
    // A sales fetch wrote the server's `cancelled` 0 back before the return was pushed; then the
    // return was pushed, and again.
    for (const int pushed : {0, 1}) {
        SCOPED_TRACE(pushed);
        // With the flag back at 0 the sale meets the ordinary conditions again, and the existing
        // return is what must keep it out, whether that return is pushed or not.
        sqlite::exec(db(), "UPDATE ventes SET cancelled = 0 WHERE id = ?", {v});
        sqlite::exec(db(), "UPDATE retours_produits SET is_synced = ?", {pushed});
        EXPECT_EQ(offered(), QStringList{QStringLiteral("AUTRE")});
    }
}

// V00 to V19 are sold on 1 to 20 March. Fifteen from the newest run from V19 down to V05, while
// the search "v" matches all twenty whatever the case.
TEST_F(RetourTest, ABlankSearchShowsTheFifteenNewest) {
    for (int i = 0; i < 20; ++i)
        seed.sale(QStringLiteral("V%1").arg(i, 2, 10, QLatin1Char('0')), marie, DateTime::local(2025, 3, 1 + i, 9), {{pain, 1, 1500}});
    const RetourClients clients = VM::chargerClients(1, service);
    const std::vector<VenteRetournable> ventes = VM::chargerVentes(1, clients, service);
    const auto shown = VM::ventesFiltrees(ventes, QString());
    ASSERT_EQ(shown.size(), 15u);
    EXPECT_EQ(shown.front()->numeroVente, QStringLiteral("V19"));
    EXPECT_EQ(shown.back()->numeroVente, QStringLiteral("V05"));
    EXPECT_EQ(VM::ventesFiltrees(ventes, QStringLiteral("v")).size(), 20u) << "a search has no limit";
}

// An entry holds a local id, an optional server id and a name. Id 12 is both Ana's server id and
// Paul's local id, and the entry loaded first takes it; the second entry with local id 5 is
// ignored in the same way.
TEST(RetourClientsTest, LocalOrServerIdsAndTheFirstLoadedWins) {
    const RetourClients clients({{5, QStringLiteral("12"), QStringLiteral("Ana Lusamba")},
                                 {12, std::nullopt, QStringLiteral("Paul Tshala")},
                                 {5, std::nullopt, QStringLiteral("Second Cinq")}});
    EXPECT_EQ(clients.name(std::nullopt), QStringLiteral("—"));
    EXPECT_EQ(clients.name(5), QStringLiteral("Ana Lusamba"));
    EXPECT_EQ(clients.name(12), QStringLiteral("Ana Lusamba")) << "a server id of an earlier client wins over a later local id";
    EXPECT_EQ(clients.name(40), QStringLiteral("Client #40"));
}

// Works on the form alone, without a database. Ticking writes "1" and unticking "0"; leaving
// exchange mode drops the product and puts its quantity back to "1", so an abandoned choice cannot
// return with the next exchange.
TEST(RetourFormTest, TicksTypeAndTheExchangeSwitchForgets) {
    RetourFormulaire f;
    f.lignes.push_back({VenteDetail{}});
    f.cocher(0, true);
    EXPECT_EQ(f.lignes[0].quantiteTexte, QStringLiteral("1"));
    f.cocher(0, false);
    EXPECT_EQ(f.lignes[0].quantiteTexte, QStringLiteral("0"));
    Product p;
    p.id = 3;
    f.setEchange(true);
    f.choisirNouveau(p);
    f.nouvelleQuantiteTexte = QStringLiteral("4");
    f.setEchange(false);
    EXPECT_FALSE(f.nouveauProduit);
    EXPECT_EQ(f.nouvelleQuantiteTexte, QStringLiteral("1"));
    // Without a product the new amount is 0 and not an error.
    EXPECT_EQ(f.montantNouveauEnCours(2800), 0);
}

// ---- history and report ----------------------------------------------------------------------

class RetourDocumentsTest : public RetourTest {
protected:
    // Stores a return straight through the store, without a form, lines or stock changes. Keys in
    // `extra` replace the defaults or add columns, so a test names just what it is about.
    int64_t retour(const char* numero, const char* date, double montant, const char* devise, Json extra = Json::object()) {
        Json row = {{"numero_retour", numero}, {"vente_id", 1},    {"client_id", marie}, {"date_retour", date},
                    {"motif", "casse"},        {"montant_rembourse", montant}, {"devise", devise}, {"company_id", 1},
                    {"created_at", date},      {"is_synced", 0}};
        for (auto& [k, v] : extra.items()) row[k] = v;
        return RetoursStore(service).insertRetour(row);
    }
};

// A refund shows its amount and an exchange shows its difference, not the 3000 FC of the returned
// goods. Rows come newest first, so R1 to R4 keep their order.
TEST_F(RetourDocumentsTest, HistoryRowsShowAmountsByKind) {
    retour("R1", "2025-03-05T10:00:00", 28000, "USD", {{"is_synced", 1}});
    retour("R2", "2025-03-04T10:00:00", 3000, "CDF", {{"type_operation", "echange"}, {"difference_prix", 0}, {"nouveau_produit_id", huile}});
    retour("R3", "2025-03-03T10:00:00", 3000, "CDF", {{"type_operation", "echange"}, {"difference_prix", -5600}, {"nouveau_produit_id", 999}});
    retour("R4", "2025-03-02T10:00:00", 3000, "CDF", {{"motif", "hors liste"}});
    const RetourClients clients = VM::chargerClients(1, service);
    const std::vector<RetourHistorique> rows =
        retoursHistorique(VM::chargerRetours(1, service), clients, CatalogueStore(service).getAllProducts(1), 2800);
    ASSERT_EQ(rows.size(), 4u);
    using Sens = RetourHistorique::Sens;
    EXPECT_EQ(rows[0].numero, QStringLiteral("R1"));
    // 28000 FC / 2800, shown in the currency of the return.
    EXPECT_EQ(rows[0].montant, QStringLiteral("10.00 USD"));
    EXPECT_EQ(rows[0].ligne, QStringLiteral("Marie Kabila - Produit cassé à la livraison - 05/03/2025 10:00"));
    EXPECT_EQ(rows[0].sens, Sens::remboursement);
    EXPECT_TRUE(rows[0].synced);
    EXPECT_FALSE(rows[1].synced);
    EXPECT_EQ(rows[1].montant, QStringLiteral("=0 FC"));
    EXPECT_EQ(rows[1].ligne, QStringLiteral("Échange → Huile - 04/03/2025 10:00"));
    EXPECT_EQ(rows[1].sens, Sens::egal);
    // The difference of -5600 loses its sign in the text; `sens` carries the direction instead.
    EXPECT_EQ(rows[2].montant, QStringLiteral("5600 FC"));
    // A product that can no longer be found is named by its id.
    EXPECT_EQ(rows[2].ligne, QStringLiteral("Échange → produit #999 - 03/03/2025 10:00"));
    EXPECT_EQ(rows[2].sens, Sens::rendu);
    // A reason outside the known list is printed as stored, whereas "casse" becomes a full
    // sentence above.
    EXPECT_EQ(rows[3].ligne, QStringLiteral("Marie Kabila - hors liste - 02/03/2025 10:00"));
}

TEST_F(RetourDocumentsTest, TheMarchReportKeepsTheLastSecondAndTotalsByCurrency) {
    sqlite::exec(db(), "INSERT INTO users (id, username, first_name, last_name) VALUES (9, 'jk', 'Jean', 'K')");
    // Two seconds before the period ends and written without milliseconds, unlike the next row:
    // both spellings of a date must fall inside the bounds.
    retour("R-IN-LAST", "2025-03-31T23:59:58", 1000, "CDF", {{"created_by", 9}});
    retour("R-IN-FIRST", "2025-03-01T00:00:00.000", 2000, "CDF");
    retour("R-USD", "2025-03-15T12:00:00", 28000, "USD", {{"statut", "valide"}});
    // The first second of April and the last of February frame the period from outside.
    retour("R-APRIL", "2025-04-01T00:00:00", 5000, "CDF");
    retour("R-FEB", "2025-02-28T23:59:59", 5000, "CDF");
    const std::optional<std::vector<RetourProduit>> found = VM::retoursPeriode(1, QDate(2025, 3, 1), QDate(2025, 3, 31), service);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 3u);
    const PdfTheme theme = runTask(PdfFonts::theme());
    const RetourClients clients = VM::chargerClients(1, service);
    const VM::Rapport r = VM::rapport(theme, *found, clients, QDate(2025, 3, 1), QDate(2025, 3, 31), 1, service);
    EXPECT_EQ(r.fileName, QStringLiteral("rapport_retours_01-03-2025_31-03-2025.pdf"));
    // Francs and dollars are totalled apart: 1000 + 2000 = 3000 FC and 28000 / 2800 = 10 USD.
    EXPECT_EQ(r.totalLine, QStringLiteral("3 retour(s) - 3000 FC - 10.00 USD"));
    const QString text = readPdf(r.pdf).text();
    // "Jean K" comes from user 9, and "approuve" stands for the returns stored without a status.
    for (const char* expected : {"Boutique Lumière", "RAPPORT DES RETOURS PRODUITS", "Du 01/03/2025 au 31/03/2025", "R-IN-LAST",
                                 "23:59", "Jean K", "valide", "approuve", "10.00 USD", "page 1/1",
                                 "3 retour(s) - 3000 FC - 10.00 USD"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected;
    EXPECT_FALSE(text.contains(QStringLiteral("R-APRIL")));

    // A period without returns gives no value at all and not an empty list, so callers must test
    // the result before using it.
    EXPECT_FALSE(VM::retoursPeriode(1, QDate(2024, 1, 1), QDate(2024, 1, 31), service));
}

TEST_F(RetourDocumentsTest, OneCurrencyShowsOnlyItsTotal) {
    retour("R-USD", "2025-03-15T12:00:00", 28000, "USD");
    const PdfTheme theme = runTask(PdfFonts::theme());
    const VM::Rapport r = VM::rapport(theme, VM::chargerRetours(1, service), VM::chargerClients(1, service), QDate(2025, 3, 1),
                                      QDate(2025, 3, 31), 1, service);
    // A currency without returns is left out of the total line and not shown as 0 FC.
    EXPECT_EQ(r.totalLine, QStringLiteral("1 retour(s) - 10.00 USD"));
}

TEST(RetourVoucherTest, FieldsAndTitles) {
    const QList<BonPdfChamp> fields = VM::champsBon(QStringLiteral("expiration"), QStringLiteral("Marie Kabila"));
    ASSERT_EQ(fields.size(), 2);
    EXPECT_EQ(fields[0].label, QStringLiteral("Motif"));
    EXPECT_EQ(fields[0].value, QStringLiteral("Produit expiré"));
    EXPECT_EQ(fields[1].value, QStringLiteral("Marie Kabila"));
    // An unknown reason serves as its own text.
    EXPECT_EQ(VM::champsBon(QStringLiteral("libre"), {})[0].value, QStringLiteral("libre"));
    EXPECT_EQ(VM::titreBon(QStringLiteral("echange")), QStringLiteral("BON D'ÉCHANGE"));
    EXPECT_EQ(VM::titreBon(QStringLiteral("remboursement")), QStringLiteral("BON DE RETOUR"));
}

} // namespace
