/*
 * Follows sales from the database to the history list, through line deletion and conflict
 * handling, and out to a file and back. The list model holds one row per sale line while its
 * statistics count sales, so the two are checked separately. Deleting a line asks the server first
 * and changes the local sale and stock only after a valid answer. Actions report through a
 * VenteActionOutcome, whose kind and message are what the tests read. The tests share one fixture,
 * with branch 2 chosen and users 7 and 8 as the cashiers.
 */
#include "viewmodels/historique_ventes.h"
#include "viewmodels/ventes_backup.h"

#include "services/sync/sales_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;
using Kind = VenteActionOutcome::Kind;

namespace {

class HistoriqueTest : public SalesSyncTest {
protected:
    // The base set-up has to run first, as the branch and the two users are added on top of the
    // session and database it prepares. The names matter: they come back as the cashier name in
    // the model's context.
    void SetUp() override {
        SalesSyncTest::SetUp();
        chooseBranch(2, std::nullopt);
        exec("INSERT INTO users (id, username, first_name, last_name) VALUES (7, 'admin', 'Awa', 'Kabila')");
        exec("INSERT INTO users (id, username, first_name, last_name) VALUES (8, 'caisse', 'Paul', 'Ilunga')");
    }
    // A sale of `lines` lines (products `pain` …) by `cashier`.
    int64_t sale(const QString& numero, int64_t cashier, int lines = 1, DateTime date = DateTime::local(2025, 3, 7, 9, 30),
                 QString currency = QStringLiteral("CDF"), std::optional<QString> syncId = {}) {
        std::vector<int64_t> products(size_t(lines), pain);
        const int64_t id = addVente(numero, products, std::nullopt, syncId, 4500, date);
        exec("UPDATE ventes SET created_by = ?, payment_currency = ? WHERE id = ?", {cashier, currency.toStdString(), id});
        return id;
    }
    // The context is read again from the session on each load. A test must therefore sign in
    // before it loads; a role changed afterwards would not show in the rows or the rights.
    HistoriqueVentesModel& load(std::optional<int64_t> caissier = {}, HistoriqueFiltre filtre = {}) {
        model.charger(HistoriqueVentesModel::lireContexte(caissier), filtre);
        return model;
    }
    // Gives one entry per row, so a sale of three lines appears three times. That repetition lets
    // a test check the order and the number of lines together.
    QStringList numbers() {
        QStringList out;
        for (int i = 0; i < model.rowCount(); ++i) out << model.ligne(i)->numeroVente;
        return out;
    }

    // This initialiser runs while the fixture is constructed, before SetUp, so the product already
    // exists when the branch and users are added. "501" is the product's server id, the one that
    // deletion requests carry.
    int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("501"));
    HistoriqueVentesModel model;
};

// Four sales, each with one reason to be kept or left out: V-C is moved to branch 5 and V-D is
// cancelled, so only V-A and V-B remain. They give four rows but two sales, and 2 × 4500 = 9000;
// adding the sale total once per row would give 18000.
TEST_F(HistoriqueTest, ScopeOfTheCashierAndOfTheAdministrator) {
    sale("V-A", 7, 1, DateTime::local(2025, 3, 7, 9, 0));
    sale("V-B", 8, 3, DateTime::local(2025, 3, 7, 10, 0));
    const int64_t other = sale("V-C", 8, 1, DateTime::local(2025, 3, 7, 11, 0));
    exec("UPDATE ventes SET succursale_id = 5 WHERE id = ?", {other});
    const int64_t cancelled = sale("V-D", 8, 1);
    exec("UPDATE ventes SET cancelled = 1 WHERE id = ?", {cancelled});

    load();
    EXPECT_EQ(numbers(), (QStringList{"V-B", "V-B", "V-B", "V-A"})) << "newest first, branch 2, not cancelled";
    EXPECT_EQ(model.stats().ventes, 2) << "a 3-line sale counts once";
    EXPECT_DOUBLE_EQ(model.stats().totalFc, 9000);
    EXPECT_FALSE(model.contexte().caissierName);
    EXPECT_TRUE(model.contexte().mayDeleteLines);

    // The signed-in user is 7, as the name found below shows. V-B belongs to user 8 and disappears
    // from the list, though nothing about the sale itself has changed.
    signIn(QStringLiteral("manager"));
    exec("UPDATE ventes SET created_by = 7 WHERE numero_vente = 'V-A'");
    load();
    EXPECT_EQ(numbers(), (QStringList{"V-A"})) << "a manager sees their own sales";
    EXPECT_EQ(model.contexte().caissierName, QStringLiteral("Awa Kabila"));
    EXPECT_TRUE(model.contexte().mayDeleteLines);

    signIn(QStringLiteral("company_admin"));
    // User 8 also made V-C and V-D, but the branch and cancellation filters still apply to a
    // cashier who is asked for, which leaves V-B alone.
    load(8);
    EXPECT_EQ(model.stats().ventes, 1) << "the cashier asked for, even for an administrator";
    EXPECT_EQ(model.contexte().caissierName, QStringLiteral("Paul Ilunga"));

    signIn(QStringLiteral("caissier"));
    load();
    EXPECT_FALSE(model.contexte().mayDeleteLines);
}

// The dates sit right at the edges of the period: one minute before 1 March, one minute before the
// end of 3 March, and one second into 4 March. Only the sale of 28 February gets a client; the
// other three stay without one.
TEST_F(HistoriqueTest, PeriodStatusAndSearch) {
    sale("V-0228", 7, 1, DateTime::local(2025, 2, 28, 23, 59));
    sale("V-0301", 7, 1, DateTime::local(2025, 3, 1, 9, 0));
    sale("V-0303", 7, 1, DateTime::local(2025, 3, 3, 23, 59));
    const int64_t credit = sale("V-0304", 7, 1, DateTime::local(2025, 3, 4, 0, 0, 1));
    exec("UPDATE ventes SET payment_status = 'credit' WHERE id = ?", {credit});
    const int64_t client = addClient(QStringLiteral("0810000000"));
    exec("UPDATE clients SET first_name = 'Émile', last_name = 'Tshala' WHERE id = ?", {client});
    exec("UPDATE ventes SET client_id = ? WHERE numero_vente = 'V-0228'", {client});

    HistoriqueFiltre f;
    f.debut = DateTime::local(2025, 3, 1);
    // The end is given as midnight of 3 March but stands for the whole day, so the sale of 23:59
    // is in and the one a second after the next midnight is out.
    f.fin = DateTime::local(2025, 3, 3);
    load({}, f);
    EXPECT_EQ(numbers(), (QStringList{"V-0303", "V-0301"}));

    f = {};
    f.status = QStringLiteral("credit");
    load({}, f);
    EXPECT_EQ(numbers(), (QStringList{"V-0304"}));

    // A search looks at the sale number, the client name and the product names. "anonyme" finds
    // the three sales without a client, so the fallback name can be searched like a real one.
    // "PAIN" finds all four through their product, whatever the case.
    const struct {
        const char* search;
        QStringList expected;
    } searches[] = {
        {"0301", {"V-0301"}},
        {"émile", {"V-0228"}},   // client name, beyond ASCII case
        {"EMILE", {"V-0228"}},   // accents aside
        {"anonyme", {"V-0304", "V-0303", "V-0301"}},
        {"PAIN", {"V-0304", "V-0303", "V-0301", "V-0228"}},
        {"%", {}},               // literal, not a wildcard
    };
    for (const auto& s : searches) {
        // The filter is reset on each turn so that the status or the previous search does not
        // narrow the next one.
        f = {};
        f.search = QString::fromUtf8(s.search);
        load({}, f);
        EXPECT_EQ(numbers(), s.expected) << s.search;
        EXPECT_EQ(model.stats().ventes, s.expected.size()) << s.search << ": the statistics follow the search";
    }
}

TEST_F(HistoriqueTest, CardAmountsInTheCurrencyOfPayment) {
    // The rate comes from the company row, so the row must exist before the load that reads the
    // context.
    exec("INSERT INTO companies (id, company_name, usd_rate) VALUES (1, 'Kesoru', 2500)");
    sale("V-USD", 7, 1, DateTime::local(2025, 3, 7, 9, 0), QStringLiteral("USD"));
    sale("V-FC", 7, 1, DateTime::local(2025, 3, 7, 8, 0));
    load();
    ASSERT_EQ(model.rowCount(), 2);
    const LigneVente& usd = *model.ligne(0);
    // The line total is stored as 1500 in both sales. Paid in USD it shows as 1500 / 2500 = 0.60
    // with two decimals; paid in francs it shows as 1500 with none.
    EXPECT_EQ(historique::montantLigne(usd, usd.totalPrice, model.contexte().rate), QStringLiteral("0.60"));
    EXPECT_EQ(historique::unite(usd), QStringLiteral("USD"));
    const LigneVente& fc = *model.ligne(1);
    EXPECT_EQ(historique::montantLigne(fc, fc.totalPrice, model.contexte().rate), QStringLiteral("1500"));
    EXPECT_EQ(historique::unite(fc), QStringLiteral("FC"));
    EXPECT_EQ(fc.clientName, QStringLiteral("Anonyme"));
    // The dollar total converts the sum of both sales, 2 × 4500 = 9000, whatever currency each was
    // paid in: 9000 / 2500 = 3.6.
    EXPECT_DOUBLE_EQ(model.totalUsd(), 9000.0 / 2500);
}

TEST(HistoriqueTexts, Formats) {
    EXPECT_EQ(historique::formatMoney(999), QStringLiteral("999 FC"));
    // Thousands are shown without decimals, so 15400 reads 15k, while millions keep one. An amount
    // under a thousand is written in full.
    EXPECT_EQ(historique::formatMoney(15400), QStringLiteral("15k FC"));
    EXPECT_EQ(historique::formatMoney(2500000), QStringLiteral("2.5M FC"));
    EXPECT_EQ(historique::formatDate(DateTime::local(2025, 3, 1, 9, 5)), QStringLiteral("01/03/2025 09:05"));
    EXPECT_EQ(historique::paymentMethodText(QStringLiteral("card")), QStringLiteral("Carte bancaire"));
    // A payment method without a label of its own is shown as it is stored, so an unfamiliar code
    // stays visible.
    EXPECT_EQ(historique::paymentMethodText(QStringLiteral("airtel")), QStringLiteral("airtel"));
    EXPECT_EQ(historique::statusText(QStringLiteral("partial")), QStringLiteral("Paiement partiel"));
}

// ---- line deletion and conflict actions ----------------------------------------------------

class ActionsTest : public HistoriqueTest {
protected:
    // Returns a copy, so the line stays usable after a later load replaces the rows of the model.
    // An action can then be given a line as it was displayed earlier.
    LigneVente firstLine() {
        load();
        return *model.ligne(0);
    }
    // The displayed line of `product` (the first when several).
    LigneVente lineOf(int64_t product) {
        load();
        for (int i = 0; i < model.rowCount(); ++i)
            if (model.ligne(i)->productId == product) return *model.ligne(i);
        // Throwing ends the test at once; returning an empty line would let the action fail later
        // for a reason that hides the real one.
        throw std::runtime_error("no line");
    }
    // A synced sale "V-1" (server id 900) of one line of bread and one of rice, 4500 FC.
    int64_t breadAndRice() {
        // Two different products make each line identifiable to the server, which is what a
        // deletion needs. The sale and both products have server ids, so none of the
        // synchronisation checks stops the request.
        const int64_t id = addVente(QStringLiteral("V-1"), {pain, riz}, std::nullopt, QStringLiteral("900"), 4500,
                                    DateTime::local(2025, 3, 7, 9, 0));
        exec("UPDATE ventes SET created_by = 7 WHERE id = ?", {id});
        return id;
    }
    int64_t riz = addProduct(QStringLiteral("Riz"), QStringLiteral("502"));
    double stockOf(int64_t product) { return one("SELECT stock FROM products WHERE id = ?", {product})["stock"].get<double>(); }
};

// The normal path: the server accepts, then one line disappears locally, its quantity of 1.5 goes
// back to stock and the sale takes the server's totals. The other line is untouched.
TEST_F(ActionsTest, DeletingALineOnTheServerRestoresStockAndTotals) {
    const int64_t id = breadAndRice();
    server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"),
                  FakeReply::json({{"success", true}, {"new_total_ht", 3000}, {"new_tva", 0}, {"new_total_ttc", 3000.5}}));
    const double before = stockOf(pain);
    const VenteActionOutcome out = runTask(vente_actions::supprimerLigne(lineOf(pain), 1));
    EXPECT_EQ(out.kind, Kind::Success);
    EXPECT_EQ(out.message, QStringLiteral("Ligne supprimée, stock restitué"));
    EXPECT_TRUE(out.reload);
    EXPECT_DOUBLE_EQ(stockOf(pain), before + 1.5);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM vente_details WHERE vente_id = ?", {id})["n"], 1);
    // The half unit in 3000.5 shows where the total comes from: taking a line of 1500 from 4500
    // locally would give 3000.
    EXPECT_EQ(vente(id)["total_ttc"], 3000.5);

    const auto request = server->last(QStringLiteral("ventes.php"));
    ASSERT_TRUE(request && request->json);
    // Both ids are the server's, 900 for the sale and 501 for the product. The local row ids mean
    // nothing to the server, which is why an unsynced sale or product cannot be sent.
    EXPECT_EQ(*request->json, (Json{{"action", "delete_line"}, {"token", kSyncToken.toStdString()}, {"vente_id", 900},
                                    {"product_id", 501}}));
    EXPECT_EQ(request->header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    EXPECT_FALSE(request->queryValue(QStringLiteral("token"))) << "the token travels in the body only";
}

// The answer carries vente_cancelled and no totals, so the totals are not required in this case.
// The local sale is marked cancelled, the stock comes back, and the next load no longer lists the
// sale.
TEST_F(ActionsTest, ServerCancellingTheSaleCancelsItLocally) {
    const int64_t id = sale("V-1", 7, 1, DateTime::local(2025, 3, 7, 9, 0), QStringLiteral("CDF"), QStringLiteral("900"));
    server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json({{"success", true}, {"vente_cancelled", true}}));
    const double before = stockOf(pain);
    EXPECT_EQ(runTask(vente_actions::supprimerLigne(firstLine(), 1)).kind, Kind::Success);
    EXPECT_EQ(vente(id)["cancelled"], 1);
    EXPECT_DOUBLE_EQ(stockOf(pain), before + 1.5);
    load();
    EXPECT_EQ(model.rowCount(), 0);
}

// The answer is checked in full before anything is written locally. A missing total, or one sent
// as the text "1", is treated like an answer that is not JSON; a refusal shows the server's own
// message when there is one and a general message otherwise.
TEST_F(ActionsTest, RefusedOrMalformedDeletionChangesNothing) {
    const int64_t id = breadAndRice();
    const struct {
        const char* what;
        FakeReply reply;
        const char* message;
    } cases[] = {
        {"refusal", FakeReply::json({{"success", false}}), "Erreur lors de la suppression"},
        {"refusal with text", FakeReply::json({{"success", false}, {"message", "Vente clôturée"}}), "Vente clôturée"},
        {"missing total", FakeReply::json({{"success", true}, {"new_total_ht", 1}, {"new_tva", 0}}),
         "Erreur réseau: Réponse serveur invalide"},
        {"text total", FakeReply::json({{"success", true}, {"new_total_ht", 1}, {"new_tva", 0}, {"new_total_ttc", "1"}}),
         "Erreur réseau: Réponse serveur invalide"},
        {"not JSON", FakeReply::text("oops", "text/plain"), "Erreur réseau: Réponse serveur invalide"},
    };
    // Taken once before the loop, because the cases run one after another on the same sale. A
    // change left behind by one of them would also fail those that follow.
    const double before = stockOf(pain);
    for (const auto& c : cases) {
        server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), c.reply);
        const VenteActionOutcome out = runTask(vente_actions::supprimerLigne(lineOf(pain), 1));
        EXPECT_EQ(out.kind, Kind::Error) << c.what;
        EXPECT_EQ(out.message, QString::fromUtf8(c.message)) << c.what;
        EXPECT_DOUBLE_EQ(stockOf(pain), before) << c.what;
        EXPECT_EQ(one("SELECT COUNT(*) AS n FROM vente_details WHERE vente_id = ?", {id})["n"], 2) << c.what;
        EXPECT_EQ(vente(id)["total_ttc"], 4500.0) << c.what;
    }
}

TEST_F(ActionsTest, TwoLinesOfOneProductCannotBeToldApartByTheServerAndAreNotSent) {
    // A retail and a wholesale line of bread: the server names a line by its product alone.
    const int64_t id = sale("V-1", 7, 2, DateTime::local(2025, 3, 7, 9, 0), QStringLiteral("CDF"), QStringLiteral("900"));
    // The two lines now differ in quantity and price, and the deletion is still stopped, since the
    // request has no field for either. The check happens before sending, so the server receives
    // nothing.
    exec("UPDATE vente_details SET quantity = 10, unit_price = 500 WHERE id = (SELECT MAX(id) FROM vente_details)");
    const double before = stockOf(pain);
    const VenteActionOutcome out = runTask(vente_actions::supprimerLigne(firstLine(), 1));
    EXPECT_EQ(out.kind, Kind::Warning);
    EXPECT_EQ(out.message, QStringLiteral("Cette vente contient plusieurs lignes de ce produit : le serveur ne peut pas "
                                          "les distinguer, suppression impossible."));
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 0);
    EXPECT_DOUBLE_EQ(stockOf(pain), before);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM vente_details WHERE vente_id = ?", {id})["n"], 2);
}

// The reply is held back for 300 ms to keep the first deletion open while the second is tried.
// Without that guard both would give the stock back, 3 instead of 1.5.
TEST_F(ActionsTest, ASecondDeletionOfALineWhileTheFirstWaitsSendsNothing) {
    breadAndRice();
    server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"),
                  FakeReply::json({{"success", true}, {"new_total_ht", 3000}, {"new_tva", 0}, {"new_total_ttc", 3000}})
                      .after(std::chrono::milliseconds(300)));
    const double before = stockOf(pain);
    const LigneVente ligne = lineOf(pain);
    // The task starts as soon as it is called, before anyone waits for it, so the line is already
    // marked as being deleted on the next statement. The mark goes by the line's local id and is
    // cleared when the task ends, which allows a later attempt.
    auto first = vente_actions::supprimerLigne(ligne, 1);
    EXPECT_TRUE(vente_actions::suppressionEnCours(ligne.detailId));
    const VenteActionOutcome second = runTask(vente_actions::supprimerLigne(ligne, 1));
    EXPECT_EQ(second.kind, Kind::Warning);
    EXPECT_EQ(second.message, QStringLiteral("Suppression de cette ligne déjà en cours"));
    EXPECT_EQ(runTask(std::move(first)).kind, Kind::Success);
    EXPECT_FALSE(vente_actions::suppressionEnCours(ligne.detailId));
    EXPECT_EQ(server->count(QStringLiteral("ventes.php")), 1);
    EXPECT_DOUBLE_EQ(stockOf(pain), before + 1.5) << "given back once";
}

// Goes through the reasons for which a deletion is stopped before its request is sent. Each step
// repairs or breaks one condition on the same sale, so the steps depend on their order.
TEST_F(ActionsTest, DeletionPreconditions) {
    sale("V-1", 7, 1);
    server->reply(QStringLiteral("POST"), QStringLiteral("ventes.php"), FakeReply::json({{"success", true}}));
    VenteActionOutcome out = runTask(vente_actions::supprimerLigne(firstLine(), 1));
    EXPECT_EQ(out.kind, Kind::Warning);
    EXPECT_EQ(out.message, QStringLiteral("Cette vente n'est pas encore synchronisée, réessayez dans un instant."));
    EXPECT_TRUE(server->waitForRequests(1, std::chrono::seconds(5), QStringLiteral("ventes.php")))
        << "a full synchronisation pushes the sale";
    // The sync that follows the push may already have fetched: every request it sent is looked at.
    for (const RecordedRequest& request : server->requests(QStringLiteral("ventes.php")))
        if (request.json && request.json->is_object()) EXPECT_NE(request.json->value("action", ""), "delete_line");

    // The synchronisation started by the first attempt has to finish before the rows are changed
    // by hand, or its own writes could mix with them. The wait keeps Qt's event loop running,
    // which the synchronisation needs to make progress.
    EXPECT_TRUE(QTest::qWaitFor([] { return !SyncService::isSyncInProgress(); }, 10000));
    exec("UPDATE ventes SET sync_id = '900'");
    exec("UPDATE products SET sync_id = NULL");
    out = runTask(vente_actions::supprimerLigne(firstLine(), 1));
    EXPECT_EQ(out.message, QStringLiteral("Produit non synchronisé, réessayez dans un instant."));

    // The products still have no server id at this point, yet the session message is the one
    // returned: the session is checked before the product.
    Preferences::instance().remove(session_keys::token);
    out = runTask(vente_actions::supprimerLigne(firstLine(), 1));
    EXPECT_EQ(out.message, QStringLiteral("Session invalide, reconnectez-vous."));
    EXPECT_EQ(out.kind, Kind::Error);
}

// A conflict is stored on the sale but shows on each of its lines, so both rows carry it. The
// second product is a service, there to show that abandoning a sale treats it differently from
// goods.
TEST_F(ActionsTest, RetryAndAbandonOfASaleInConflict) {
    const int64_t service = addProduct(QStringLiteral("Coupe"), QStringLiteral("502"));
    exec("UPDATE products SET nature = 'service', stock = 0 WHERE id = ?", {service});
    const int64_t id = addVente(QStringLiteral("V-X"), {pain, service});
    sales.markVenteConflict(id, QStringLiteral("Stock insuffisant"));
    load();
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_TRUE(model.ligne(0)->hasConflict());
    EXPECT_EQ(*model.ligne(1)->conflictReason, QStringLiteral("Stock insuffisant"));

    const VenteActionOutcome retry = vente_actions::reessayerVenteConflit(id);
    EXPECT_EQ(retry.message, QStringLiteral("Nouvelle tentative programmée"));
    // The outcome is a warning and not a success, because the retry has only been scheduled. What
    // changes at once is the conflict reason, which is cleared.
    EXPECT_EQ(retry.kind, Kind::Warning);
    EXPECT_TRUE(vente(id)["conflict_reason"].is_null());

    // The retry has just removed the conflict, so it is set again before the sale is abandoned.
    sales.markVenteConflict(id, QStringLiteral("Stock insuffisant"));
    const double before = stockOf(pain);
    const VenteActionOutcome abandon = vente_actions::annulerVenteConflit(id, 1);
    EXPECT_EQ(abandon.message, QStringLiteral("Vente abandonnée, stock restauré"));
    EXPECT_DOUBLE_EQ(stockOf(pain), before + 1.5);
    // A service keeps no stock: it stays at 0 where a product line gives back 1.5. The sale itself
    // ends cancelled, marked as synced and without a conflict reason.
    EXPECT_DOUBLE_EQ(stockOf(service), 0);
    EXPECT_EQ(one("SELECT cancelled, is_synced, conflict_reason FROM ventes WHERE id = ?", {id}),
              (Json{{"cancelled", 1}, {"is_synced", 1}, {"conflict_reason", nullptr}}));
    load();
    EXPECT_EQ(model.rowCount(), 0);
}

// ---- export and import ---------------------------------------------------------------------

TEST_F(HistoriqueTest, ExportThenImportAddsNothing) {
    // With nothing to export the answer is a message and no sale is needed to get it, so this call
    // has to come before the first sale is added.
    EXPECT_EQ(ventes_backup::exporterVentes(1, dir.path()).message, QStringLiteral("Aucune vente à exporter"));
    sale("V-1", 7, 2);
    sale("V-2", 8, 1, DateTime::local(2025, 3, 8, 9, 0));
    const VenteActionOutcome out = ventes_backup::exporterVentes(1, dir.path());
    ASSERT_EQ(out.kind, Kind::Success) << out.message.toStdString();
    const QStringList files = QDir(dir.path()).entryList({QStringLiteral("ventes_export_*.json")});
    ASSERT_EQ(files.size(), 1);
    const QString path = dir.filePath(files.front());
    // The name carries the clock's milliseconds, and the clock is read again here. The two match
    // only because the clock does not move between the export and this check.
    EXPECT_EQ(files.front(), QStringLiteral("ventes_export_%1.json").arg(Clock::nowUtc().millisecondsSinceEpoch()));
    EXPECT_EQ(out.message, QStringLiteral("2 vente(s) exportée(s) vers : ") + path);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[\n  {\n    \"id\": ")) << "two blanks per level";
    const Json list = Json::parse(text.toStdString());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["numero_vente"], "V-2") << "newest first";
    // The keys are gathered in the order they are written, so moving a field fails the test as
    // much as losing one. A new exported column has to be added to this list at its place.
    std::vector<std::string> keys;
    for (auto it = list[1].begin(); it != list[1].end(); ++it) keys.push_back(it.key());
    const std::vector<std::string> expected = {
        "id", "numero_vente", "client_id", "date_vente", "total_ht", "remise_type", "remise_value", "remise_montant",
        "total_apres_remise", "tva", "total_ttc", "payment_method", "payment_currency", "payment_status",
        "montant_paye", "monnaie", "montant_du", "statut", "notes", "created_by", "company_id", "benefice_total",
        "cancelled", "succursale_id", "fidelite_points_used", "fidelite_points_earned", "fidelite_discount",
        "fidelite_points_balance", "created_at", "is_synced", "sync_id", "conflict_reason", "client_sync_id", "details"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(list[1]["details"].size(), 2u);
    // Amounts are written as decimal numbers even when they are whole: 4500 must come back as a
    // floating-point value, not an integer.
    EXPECT_TRUE(list[1]["total_ttc"].is_number_float());

    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
        << "for the owner alone";
    // The file holds the two sales already in the database. They are recognised and skipped, so
    // importing the same file twice does not double the sales.
    const VenteActionOutcome again = ventes_backup::importerVentes(1, path);
    EXPECT_EQ(again.message, QStringLiteral("0 vente(s) importée(s), 2 déjà présente(s)"));
    EXPECT_EQ(count("ventes"), 2);
}

TEST_F(HistoriqueTest, ImportRefusesWhatIsNotAListAndKeepsNothingOfAFileItCannotRead) {
    // The file object is local to the lambda, so it is closed and its content written out on
    // return, before the import opens the path.
    const auto write = [&](const char* name, const std::string& content) {
        const QString path = dir.filePath(QString::fromUtf8(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content.data(), qint64(content.size()));
        return path;
    };
    EXPECT_EQ(ventes_backup::importerVentes(1, write("object.json", "{\"numero_vente\": \"V\"}")).message,
              QStringLiteral("Fichier invalide : liste de ventes attendue"));
    // Only the start of the message is compared, since the rest is the description of the parse
    // error and may vary.
    EXPECT_TRUE(ventes_backup::importerVentes(1, write("bad.json", "[1,")).message.startsWith(QStringLiteral("Erreur import: ")));

    const Json good = {{"numero_vente", "IMP-1"}, {"date_vente", "2025-03-01T10:00:00.000"}, {"total_ht", 10.0},
                       {"total_apres_remise", 10.0}, {"tva", 0.0}, {"total_ttc", 10.0}, {"payment_method", "cash"},
                       {"created_by", 7}, {"company_id", 1},
                       {"details", Json::array({{{"id", 3}, {"vente_id", 1}, {"product_id", pain}, {"product_sync_id", "501"},
                                                 {"quantity", 1.0}, {"unit_price", 10.0}, {"total_price", 10.0}}})}};
    // The broken sale differs in its number and in a detail that is a text instead of an object.
    // It comes second in the file, so the good sale has been read before the failure and must be
    // undone with it.
    Json broken = good;
    broken["numero_vente"] = "IMP-2";
    broken["details"] = Json::array({"pas une ligne"});
    const VenteActionOutcome out =
        ventes_backup::importerVentes(1, write("two.json", Json::array({good, broken}).dump()));
    EXPECT_EQ(out.kind, Kind::Error);
    EXPECT_TRUE(out.message.startsWith(QStringLiteral("Erreur import: "))) << out.message.toStdString();
    EXPECT_EQ(count("ventes"), 0) << "nothing half imported";
    EXPECT_EQ(count("vente_details"), 0);

    // The good sale now goes in as new. Had the failed import left it behind, it would be counted
    // as already present instead.
    const VenteActionOutcome alone = ventes_backup::importerVentes(1, write("one.json", Json::array({good}).dump()));
    EXPECT_EQ(alone.message, QStringLiteral("1 vente(s) importée(s)"));
    EXPECT_EQ(one("SELECT product_id FROM vente_details")["product_id"], pain);
}

} // namespace
