/*
 * Runs the order list, its status, cancellation and settlement actions and the order form against
 * a local database, then checks the stored rows and the requests the fake server received. A test
 * typically inserts orders with seed(), reads them back as cards through rowAt() or load(), runs
 * an action and compares the raw columns through row(). Database, clock and fake server are shared
 * within a test, so the order of steps matters: a later reply() for the same verb and path takes
 * over from the earlier one, which is how a test goes from offline to online. The form tests reuse
 * these helpers and add the product map that a cart takes.
 */
#include "viewmodels/commandes_viewmodel.h"

#include "services/database/catalogue_store.h"
#include "services/database/orders_store.h"
#include "services/sync/create_body.h"
#include "services/sync/doc_sync_fixture.h"
#include "viewmodels/commande_form.h"

namespace kesoru::test {
namespace {

using namespace commandes;
// GET and POST on this path are scripted separately: pushes go out as POST, and the tests look for
// them with posts(kEp) and count(kEp).
const QString kEp = QStringLiteral("commandes.php");

// Company 1 signed in on 2025-03-05, with a real database file and the fake server.
class CommandesTest : public DocSyncTest {
protected:
    // The base set-up goes first, so the time set here is the one that holds. Results depend on
    // it: the thirty-day period ends on this day, and new order numbers carry it, as in
    // CMDX202503050001.
    void SetUp() override {
        DocSyncTest::SetUp();
        clock.set(DateTime::local(2025, 3, 5, 12, 0, 0));
    }

    // The defaults give a fully paid, synced, active franc order of company 1, and a test names
    // just the fields it is about. Designated initializers must follow the declaration order, so
    // moving a field here breaks the calls that name it together with its neighbours.
    struct Seed {
        QString numero = QStringLiteral("CMD-1");
        DateTime date = DateTime::local(2025, 3, 4, 9, 0);
        QString livraison = QStringLiteral("en_attente");
        QString statut = QStringLiteral("active");
        QString devise = QStringLiteral("CDF");
        double total = 1000;
        double paye = 1000;
        // The id under which the server knows the order; pushes send it as commande_id "77". With
        // nullopt the order exists only locally.
        std::optional<QString> syncId = QStringLiteral("77");
        // A waiting action also makes seed() store is_synced as 0, so the two columns agree in a
        // seeded order.
        std::optional<QString> pending = std::nullopt;
        std::optional<int64_t> clientId = std::nullopt;
        int64_t company = 1;
    };
    // Stores the order as given and returns its local id. The total is not derived from the lines:
    // two lines worth 1000 and 1500 still leave the default total of 1000, so a test that depends
    // on both must give matching values.
    int64_t seed(const Seed& s, std::vector<CommandeDetail> lines = {}) {
        Commande c;
        c.numeroCommande = s.numero;
        c.dateCommande = s.date;
        c.statutLivraison = s.livraison;
        c.statut = s.statut;
        c.devise = s.devise;
        // Every seeded order is a credit one. A test that needs another settlement type changes
        // the column with an UPDATE afterwards.
        c.typeReglement = QStringLiteral("credit");
        c.totalTtc = s.total;
        c.montantPaye = s.paye;
        c.syncId = s.syncId;
        c.isSynced = s.pending ? 0 : 1;
        c.pendingAction = s.pending;
        c.clientId = s.clientId;
        c.clientName = QStringLiteral("Passant");
        c.companyId = s.company;
        c.createdBy = 7;
        c.createdAt = s.date;
        return OrdersStore(service).insertCommandeWithDetails(c, std::move(lines));
    }
    // The line total is computed, so 1.5 at 1000 gives 1500; the product id is optional, as a line
    // can stand on its name alone.
    static CommandeDetail line(std::optional<int64_t> product, const QString& name, double q, double pu) {
        CommandeDetail d;
        d.produitId = product;
        d.nomProduit = name;
        d.quantite = q;
        d.prixUnitaire = pu;
        d.totalLigne = q * pu;
        return d;
    }
    // Currency 1 prices the product in dollars and 2 in francs: a price of 10 in currency 1 comes
    // out as 28000 FC, while 500 in currency 2 stays 500 FC.
    int64_t product(const QString& name, double stock, double price, int64_t currency = 2,
                    const QString& nature = QStringLiteral("product")) {
        Product p;
        p.name = name;
        p.stock = stock;
        p.sellingPrice = price;
        p.currencyId = currency;
        p.nature = nature;
        p.companyId = 1;
        return CatalogueStore(service).insertProduct(p);
    }
    // Reads the order the way the list does, with its card texts. The id must belong to company 1,
    // because the result is dereferenced directly.
    CommandeRow rowAt(int64_t id) { return *readRow(id, 1); }
    Commande order(int64_t id) { return rowAt(id).commande; }
    // Reads the stored columns with plain SQL, so a check on what was written does not go through
    // the view model under test.
    Json row(int64_t id) { return one("SELECT * FROM commandes WHERE id = ?", {id}); }
    // The app judges its connection by the ping, so a 503 there is enough to keep an action from
    // posting anything to the orders path.
    void offline() { server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503)); }
    LocalRead load() { return loadFromLocal(1, Period::lastThirtyDays()); }
};

// Thirty days back from 5 March 2025 is 3 February. The order at 00:00:01 that day is in and the
// one at 23:59:59 the day before is out. The end is 23:59:59 sharp, so an order a fraction of a
// second later is left out. The result comes newest first.
TEST_F(CommandesTest, PeriodTakesBothEndsToTheMillisecond) {
    seed({.numero = "first", .date = DateTime::local(2025, 2, 3, 0, 0, 1)});
    seed({.numero = "last", .date = DateTime::local(2025, 3, 5, 23, 59, 59)});
    seed({.numero = "after", .date = DateTime::local(2025, 3, 5, 23, 59, 59, 500000)});
    seed({.numero = "before", .date = DateTime::local(2025, 2, 2, 23, 59, 59)});
    seed({.numero = "other company", .company = 2});
    const LocalRead read = load();
    ASSERT_FALSE(read.error);
    std::vector<std::string> numbers;
    for (const CommandeRow& o : read.orders) numbers.push_back(o.commande.numeroCommande.toStdString());
    EXPECT_EQ(numbers, (std::vector<std::string>{"last", "first"}));
}

// D keeps the default delivery state en_attente and owes 9000, yet it counts only under "Toutes"
// and "Annulées": cancelling takes an order out of the delivery and debt filters. C, delivered and
// paid, appears under "tous" alone.
TEST_F(CommandesTest, CountsFiguresAndFiltersOverTheSeededOrders) {
    seed({.numero = "A"});
    seed({.numero = "B", .livraison = "en_cours", .total = 5000, .paye = 1000});
    seed({.numero = "C", .livraison = "livre"});
    seed({.numero = "D", .statut = "annulee", .total = 9000, .paye = 0});
    const LocalRead read = load();
    const QMap<QString, int> n = counts(read.orders);
    QStringList menu;
    // value() gives 0 for an absent key, so "Non livrées (0)" reads the same whether counts()
    // stored a zero or left the key out.
    for (const QString& key : kFilterKeys) menu << filterMenuText(key, n.value(key));
    EXPECT_EQ(menu, (QStringList{"Toutes (4)", "Commandes en attente (1)", "En cours (1)", "Non livrées (0)",
                                 "Annulées (1)", "Avec dette (1)"}));
    // Cancelled D is excluded from the three figures: 1000 + 5000 + 1000 makes 7000, and the debt
    // is B's 5000 - 1000.
    const Figures f = figures(read.orders);
    EXPECT_EQ(f.actives, 3);
    EXPECT_DOUBLE_EQ(f.montant, 7000);
    EXPECT_DOUBLE_EQ(f.dette, 4000);
    const struct {
        const char* key;
        std::vector<std::string> shown;
    } filters[] = {{"tous", {"A", "B", "C", "D"}}, {"en_attente", {"A"}}, {"en_cours", {"B"}},
                   {"non_livre", {}},              {"annulees", {"D"}},   {"dette", {"B"}}};
    for (const auto& c : filters) {
        std::vector<std::string> shown;
        for (const CommandeRow& o : read.orders)
            if (matchesFilter(o.commande, QString::fromLatin1(c.key))) shown.push_back(o.commande.numeroCommande.toStdString());
        // The four orders share one date, so the newest-first order does not settle their
        // sequence; sorting makes the comparison independent of it.
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.shown) << c.key;
    }
}

// The card keeps the order's own currency, while the figures add up in francs: 12.5 x 2800 =
// 35000.
TEST_F(CommandesTest, DollarOrdersShowDollarsAndCountInFrancsAtTheFixedRate) {
    const int64_t id = seed({.devise = "USD", .total = 12.5, .paye = 0});
    const CommandeRow o = rowAt(id);
    EXPECT_EQ(o.total, QStringLiteral("Total : 12.50 $"));
    EXPECT_EQ(o.resteText, QStringLiteral("Reste dû : 12.50 $"));
    EXPECT_DOUBLE_EQ(figures(std::vector<CommandeRow>{o}).montant, 35000);
    EXPECT_DOUBLE_EQ(figures(std::vector<CommandeRow>{o}).dette, 35000);
}

// In doubles, 100 - 99.99 is slightly more than 0.01, so a bare comparison with 0.01 would report
// a debt in the first case. The test holds isDebt() to the decimal reading. Paying 150 for 100
// must give a remainder of zero or more, not -50. Filter, button and remainder text have to agree
// with isDebt() in each case.
TEST_F(CommandesTest, ADebtIsAboveOneHundredth) {
    const struct {
        double paye;
        bool debt;
    } cases[] = {{99.99, false}, {99.98, true}, {150, false}};
    for (const auto& c : cases) {
        const CommandeRow o = rowAt(seed({.total = 100, .paye = c.paye}));
        EXPECT_EQ(isDebt(o.reste), c.debt) << c.paye;
        EXPECT_EQ(matchesFilter(o.commande, QStringLiteral("dette")), c.debt);
        EXPECT_EQ(o.showSettle, c.debt);
        EXPECT_EQ(o.resteText.has_value(), c.debt);
        EXPECT_GE(o.reste, 0);
    }
}

// A missing company comes back as an error text in the result, unlike the form's save(), which
// throws SessionInvalid.
TEST_F(CommandesTest, NoCompanyIsAnInvalidSession) {
    const LocalRead read = loadFromLocal(std::nullopt, Period::lastThirtyDays());
    EXPECT_EQ(read.error, QStringLiteral("Session invalide, reconnectez-vous."));
}

// Cancelling removes both the change and the settle buttons even with 500 owed. Delivery blocks
// changes but leaves a debt payable. An order whose creation is still waiting shows the settle
// button disabled, with the hint that a sync is required.
TEST_F(CommandesTest, CardsByState) {
    const struct {
        const char* name;
        Seed seed;
        QString badge;
        bool pendingTag, canChange, showSettle, settleEnabled;
        QString hint;
    } cases[] = {
        {"cancelled with money owed", {.statut = "annulee", .total = 500, .paye = 0}, "Annulée", false, false, false, false,
         kSyncRequired},
        {"offline credit order", {.total = 500, .paye = 100, .syncId = std::nullopt, .pending = QStringLiteral("create")},
         "En attente", true, true, true, false, kSyncRequired},
        {"synced, nothing pending", {.livraison = "non_livre", .total = 500, .paye = 100}, "Non livrée", false, true, true,
         true, "Encaisser le reste"},
        {"delivered with a debt", {.livraison = "livre", .total = 500, .paye = 100}, "Livrée", false, false, true, true,
         "Encaisser le reste"},
        {"in progress, settled", {.livraison = "en_cours"}, "En cours", false, true, false, false, kSyncRequired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CommandeRow v = rowAt(seed(c.seed));
        EXPECT_EQ(v.badge, c.badge);
        EXPECT_EQ(v.pendingSync, c.pendingTag);
        EXPECT_EQ(v.canChange, c.canChange);
        EXPECT_EQ(v.showSettle, c.showSettle);
        EXPECT_EQ(v.settleEnabled, c.settleEnabled);
        // The hint matters only where the settle button shows, so it is not compared for the
        // cancelled and the settled order.
        if (c.showSettle) {
            EXPECT_EQ(v.settleHint, c.hint);
        }
    }
}

TEST_F(CommandesTest, CardTextsAndTheStatusMenu) {
    const int64_t kabila = addClient("Kabila");
    // The order also stores the client name "Passant". The linked client's name wins over it on
    // the card, and once that client is deleted the card reads "Client" rather than falling back
    // to "Passant".
    const int64_t id = seed({.livraison = "en_cours", .clientId = kabila},
                            {line(1, "Pain", 2, 500), line(2, "Lait", 1.5, 1000)});
    const CommandeRow v = rowAt(id);
    EXPECT_EQ(v.clientText, QStringLiteral("Client : Kabila K"));
    EXPECT_EQ(v.linesText, QStringLiteral("Pain (x2), Lait (x1.5)"));
    EXPECT_EQ(v.date, QStringLiteral("04/03/2025 09:00"));
    // The menu leaves out the state the order is already in: from en_cours it offers the three
    // others.
    std::vector<QString> labels;
    for (const StatusEntry& e : statusMenu(v.commande)) labels.push_back(e.label);
    EXPECT_EQ(labels, (std::vector<QString>{"Remettre en attente", "Marquer non livrée", "Marquer livrée"}));
    // A linked client missing from the company reads "Client".
    exec("DELETE FROM clients");
    EXPECT_EQ(rowAt(id).clientText, QStringLiteral("Client : Client"));
    EXPECT_EQ(rowAt(seed({})).linesText, QStringLiteral("-"));
}

// Two products pass: Sac, and Coupe, a service with stock 1. Vide and Forfait have no stock, Gants
// is a consumable, and Reliquat's stock is a tiny positive remainder that a bare "stock > 0" would
// let through.
TEST_F(CommandesTest, ProductMapsKeepSellableProductsAtTheFixedRate) {
    product("Sac", 3, 10, 1);
    product("Coupe", 1, 5000, 2, QStringLiteral("service"));
    product("Vide", 0, 100);
    product("Gants", 9, 100, 2, QStringLiteral("consommable"));
    product("Forfait", 0, 100, 2, QStringLiteral("service"));
    product("Reliquat", 0.1 + 0.2 - 0.3, 100); // float noise of decimal exits: nothing left
    // The company's own rate must not influence the price: 10 $ gives 28000 FC at 2800, where this
    // rate would give 25000.
    exec("UPDATE companies SET usd_rate = 2500");
    const std::vector<Json> maps = sellableProducts(1);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(maps[0]["name"], "Coupe");
    EXPECT_EQ(maps[1]["price_fc"], 28000.0);
    EXPECT_EQ(maps[1]["price_original"], 10.0);
    EXPECT_EQ(maps[1]["currency_code"], "USD");
    EXPECT_EQ(maps[1]["currency_symbol"], "$");
}

// ---- status and cancellation --------------------------------------------------------------

TEST_F(CommandesTest, TwoStatusChangesLeaveOneUpdateThatSendsTheLatest) {
    // Offline, both changes stay in the row. It has room for one pending action and one delivery
    // state, so the second change overwrites the first and a single push carries non_livre.
    offline();
    const int64_t id = seed({});
    for (const char* statut : {"en_cours", "non_livre"}) {
        // order(id) is read again on each turn, so the second change starts from an order that
        // already has update_statut waiting.
        const ActionResult r = runTask(changeStatut(order(id), QString::fromLatin1(statut)));
        EXPECT_EQ(r.notice->text, QStringLiteral("Statut mis à jour"));
        EXPECT_TRUE(r.changed);
    }
    EXPECT_EQ(row(id)["pending_action"], "update_statut");
    EXPECT_EQ(row(id)["is_synced"], 0);
    EXPECT_EQ(row(id)["statut_livraison"], "non_livre");

    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok()));
    runTask(SyncService::syncCommandesOnly());
    ASSERT_EQ(posts(kEp).size(), 1u);
    // The whole body is compared, so an additional field would fail as well as a missing one.
    EXPECT_EQ(posts(kEp)[0], Json::parse(R"({"action":"update_statut","commande_id":"77","nouveau_statut":"non_livre"})"));
}

// Without a server id there is nothing an update_statut could address. The waiting "create" has to
// survive, otherwise the order would not be created on the server; only the local delivery state
// moves.
TEST_F(CommandesTest, StatusChangeOfAnUnpushedOrderKeepsItsCreation) {
    offline();
    const int64_t id = seed({.syncId = std::nullopt, .pending = QStringLiteral("create")});
    runTask(changeStatut(order(id), QStringLiteral("en_cours")));
    EXPECT_EQ(row(id)["pending_action"], "create");
    EXPECT_EQ(row(id)["statut_livraison"], "en_cours");
}

// An order the server has not received can be cancelled locally: its waiting creation is cleared
// and no sync is asked for.
TEST_F(CommandesTest, CancellingAnUnpushedOrderDropsItsCreationWithoutARequest) {
    const int64_t local = seed({.syncId = std::nullopt, .pending = QStringLiteral("create")});
    const ActionResult r = runTask(cancelCommande(order(local)));
    EXPECT_EQ(r.notice->text, QStringLiteral("Commande annulée"));
    EXPECT_FALSE(r.startSync);
    EXPECT_EQ(row(local)["statut"], "annulee");
    EXPECT_TRUE(row(local)["pending_action"].is_null());
    EXPECT_EQ(server->count(kEp), 0);

    // This order has a server id, so the cancellation must be sent. "cancel" replaces the waiting
    // status update, and startSync asks the caller to push it.
    const int64_t pushed = seed({.pending = QStringLiteral("update_statut")});
    EXPECT_TRUE(runTask(cancelCommande(order(pushed))).startSync);
    EXPECT_EQ(row(pushed)["pending_action"], "cancel");
}

// An order holds one pending action, so a status change or cancellation written now would
// overwrite the settlement and the server would not learn of the payment. Offline, the three
// actions are therefore refused.
TEST_F(CommandesTest, AWaitingSettlementRefusesEveryOtherChangeWhileItCannotBePushed) {
    offline();
    const int64_t id = seed({.total = 5000, .paye = 1000});
    recordSettlement(id, 1, 1500, QStringLiteral("card"));
    const Json before = row(id);
    EXPECT_EQ(before["pending_action"], "settle_debt");

    EXPECT_EQ(runTask(changeStatut(order(id), QStringLiteral("en_cours"))).notice->text, kSyncRequired);
    EXPECT_EQ(runTask(cancelCommande(order(id))).notice->text, kSyncRequired);
    EXPECT_EQ(runTask(checkEditable(order(id)))->text, kSyncRequired);
    // Comparing the whole row also catches a refusal that came after part of the change was
    // written.
    EXPECT_EQ(row(id), before);

    // Online, a server that keeps refusing with a 500 leaves the settlement waiting: still refused.
    server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
    server->reply(QStringLiteral("POST"), kEp, FakeReply::empty(500));
    EXPECT_EQ(runTask(changeStatut(order(id), QStringLiteral("en_cours"))).notice->text, kSyncRequired);
    // The change tried to push the settlement before giving up, and the delivery state stayed as
    // it was.
    EXPECT_EQ(posts(kEp).at(0)["action"], "settle_debt");
    EXPECT_EQ(row(id)["statut_livraison"], "en_attente");
}

// Accepting the settlement frees the pending slot, so the status change can take it. The refused
// GET shows that a failed reading of the orders does not hold the change back. The change itself
// is then left waiting as update_statut.
TEST_F(CommandesTest, OnlineTheSettlementGoesFirstThenTheChangeIsWritten) {
    const int64_t id = seed({.total = 5000, .paye = 1000});
    recordSettlement(id, 1, 1500, QStringLiteral("cash"));
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok()));
    server->reply(QStringLiteral("GET"), kEp, FakeReply::json({{"success", false}}));
    const ActionResult r = runTask(changeStatut(order(id), QStringLiteral("en_cours")));
    EXPECT_EQ(r.notice->text, QStringLiteral("Statut mis à jour"));
    EXPECT_EQ(withoutKey(posts(kEp).at(0)), Json::parse(R"({"action":"settle_debt","commande_id":"77","montant_regle":1500.0,"payment_method":"cash"})"));
    EXPECT_EQ(row(id)["statut_livraison"], "en_cours");
    EXPECT_EQ(row(id)["pending_action"], "update_statut");
}

// The change still waiting goes first: until the server holds it the user is not even asked, and
// once it is held the question comes; a "no" sends nothing.
TEST_F(CommandesTest, MarkingDeliveredPushesAWaitingChangeFirstElseSendsNothing) {
    // Counts the posts since the last clearRequests() that set the state "livre". The default
    // covers bodies without nouveau_statut, and a pushed waiting change carries another state, so
    // neither is taken for a delivery.
    const auto deliveries = [&] {
        int n = 0;
        for (const Json& p : posts(kEp)) n += p.value("nouveau_statut", std::string()) == "livre";
        return n;
    };
    // One operation object serves every call in the loop, so a refusal or a "no" has to release
    // it; isBusy() checks that at the end of each turn.
    ServerOperation op;
    int asked = 0;
    // Stands for the user answering "no" and counts the questions. A coroutine lambda keeps its
    // captures in the lambda object, so it is a named local that outlives the tasks run with it.
    const auto confirmer = [&asked]() -> QCoro::Task<bool> {
        ++asked;
        co_return false;
    };
    for (const char* pending : {"update", "update_statut"}) {
        // Requests and questions restart from zero, so the second kind of pending change is not
        // judged on what the first one left.
        server->clearRequests();
        asked = 0;
        const int64_t sac = addProduct(std::string("Sac ") + pending, "901");
        const int64_t id = seed({.numero = pending, .pending = QString::fromLatin1(pending)}, {line(sac, "Sac", 1, 1000)});
        offline();
        EXPECT_EQ(runTask(marquerLivree(op, order(id), confirmer)).notice->text, kSyncRequired) << pending;
        EXPECT_EQ(server->count(kEp), 0);

        // Online, a push the server keeps refusing: still refused, and no delivery sent.
        server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::json({{"success", true}}));
        server->reply(QStringLiteral("POST"), kEp, FakeReply::empty(500));
        EXPECT_EQ(runTask(marquerLivree(op, order(id), confirmer)).notice->text, kSyncRequired) << pending;
        EXPECT_FALSE(posts(kEp).empty()) << pending;
        EXPECT_EQ(asked, 0) << pending;

        // Once the change went through, the user is asked.
        server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", true}, {"data", {{"id", 77}}}}));
        server->reply(QStringLiteral("GET"), kEp, FakeReply::json({{"success", true}, {"data", Json::array()}}));
        // The third call pushes the waiting change, asks once and gets a "no", which ends without
        // a notice. The cleared pending_action shows that the earlier change did reach the server.
        EXPECT_FALSE(runTask(marquerLivree(op, order(id), confirmer)).notice) << pending;
        EXPECT_EQ(asked, 1) << pending;
        EXPECT_TRUE(row(id)["pending_action"].is_null()) << pending;
        EXPECT_EQ(deliveries(), 0) << pending;
        EXPECT_FALSE(op.isBusy());
        // The next turn seeds an order with the same server id 77, so this one is removed first.
        exec("DELETE FROM commandes WHERE id = ?", {id});
    }
}

// ---- settlement ---------------------------------------------------------------------------

TEST_F(CommandesTest, SettlementSheetFiguresInTheOrdersCurrency) {
    // The debt is 20 - 7.5 = 12.5, shown with two decimals in dollars and with none in francs. A
    // decimal comma is accepted. An amount may pass the debt by one hundredth: 12.51 settles
    // 12.50, while 12500.02 against 12500 is refused.
    const Settlement usd(order(seed({.devise = "USD", .total = 20, .paye = 7.5})));
    EXPECT_EQ(usd.initialText(), QStringLiteral("12.50"));
    EXPECT_EQ(usd.fieldLabel(), QStringLiteral("Montant réglé maintenant ($)"));
    EXPECT_DOUBLE_EQ(Settlement::amountOf(QStringLiteral("12,5")), 12.5);
    EXPECT_EQ(usd.afterLine(QStringLiteral("12.51")), QStringLiteral("Dette entièrement soldée après ce règlement."));
    EXPECT_EQ(usd.afterLine(QStringLiteral("2,5")), QStringLiteral("Reste dû après ce règlement : 10.00 $"));
    EXPECT_FALSE(usd.refusal(QStringLiteral("12.51")));

    const Settlement fc(order(seed({.total = 20000, .paye = 7500})));
    EXPECT_EQ(fc.initialText(), QStringLiteral("12500"));
    // Unreadable and empty texts get the same refusal as zero, a negative amount or one that is
    // too large.
    for (const char* text : {"12500.02", "0", "", "abc", "-5"})
        EXPECT_EQ(fc.refusal(QString::fromLatin1(text)), QStringLiteral("Montant invalide (entre 0 et 12500 FC)")) << text;
}

// The debt is 12500 and 12500.01 was typed. What is paid stops at the total of 20000, while the
// amount waiting for the server stays as typed.
TEST_F(CommandesTest, SettlementKeepsTheTypedAmountAndCapsWhatIsPaid) {
    const int64_t id = seed({.total = 20000, .paye = 7500});
    recordSettlement(id, 1, 12500.01, QStringLiteral("transfer"));
    const Json r = row(id);
    EXPECT_EQ(r["montant_paye"], 20000.0);
    EXPECT_EQ(r["pending_settle_amount"], 12500.01);
    EXPECT_EQ(r["pending_settle_method"], "transfer");
    EXPECT_EQ(r["payment_method"], "transfer");
    EXPECT_EQ(r["pending_action"], "settle_debt");
    EXPECT_EQ(r["is_synced"], 0);
    // An id that matches no order throws instead of writing nothing unnoticed.
    EXPECT_THROW(recordSettlement(id + 50, 1, 10, QStringLiteral("cash")), std::runtime_error);
}

// Two settlements waiting on one order become one: 500 + 300 = 800 to send, and 1000 + 800 = 1800
// paid.
TEST_F(CommandesTest, SettlementsWaitingTogetherAddUpAndNeverReplaceAnotherChange) {
    offline();
    const int64_t id = seed({.total = 5000, .paye = 1000});
    recordSettlement(id, 1, 500, QStringLiteral("cash"));
    recordSettlement(id, 1, 300, QStringLiteral("cash"));
    EXPECT_EQ(row(id)["pending_settle_amount"], 800.0);
    EXPECT_EQ(row(id)["montant_paye"], 1800.0);

    // A settlement would take the place of the waiting action and lose it, so recording throws and
    // the row stays as it was.
    for (const char* pending : {"create", "update", "update_statut"}) {
        const int64_t other = seed({.numero = pending, .total = 5000, .paye = 1000, .pending = QString::fromLatin1(pending)});
        const Json before = row(other);
        EXPECT_THROW(recordSettlement(other, 1, 500, QStringLiteral("cash")), std::runtime_error) << pending;
        EXPECT_EQ(row(other), before) << pending;
    }
}

// ---- form ---------------------------------------------------------------------------------

class CommandeFormTest : public CommandesTest {
protected:
    // Goes through sellableProducts(), so the cart receives the same map as in the app. A product
    // that is not sellable gives a null Json.
    Json productMap(int64_t id) {
        for (const Json& p : sellableProducts(1))
            if (p["id"] == id) return p;
        return Json();
    }
    // Read straight from the table, to check that saving an order leaves the stock alone.
    double stockOf(int64_t id) { return one("SELECT stock FROM products WHERE id = ?", {id})["stock"].get<double>(); }
};

// validate() returns the first problem as text, or nothing when the form can be saved: the cart
// comes first, then the client, then the phone. Each step below cures one problem and so uncovers
// the next.
TEST_F(CommandeFormTest, ValidationsComeInOrder) {
    CommandeForm form;
    EXPECT_EQ(form.validate(), QStringLiteral("Ajoutez au moins un produit"));
    form.cart.add(productMap(product("Sac", 3, 1000)));
    EXPECT_EQ(form.validate(), QStringLiteral("Sélectionnez ou renseignez un client"));
    form.setClientText(QStringLiteral("  Passant "));
    EXPECT_EQ(form.validate(), QStringLiteral("Téléphone requis pour un nouveau client"));
    form.setPhoneText(QStringLiteral("0999"));
    EXPECT_FALSE(form.validate());
    // Picking a client needs no phone; typing again makes it a new client.
    form.setPhoneText({});
    form.pickClient({{"id", 3}, {"first_name", "A"}, {"last_name", "B"}, {"phone", "1"}});
    EXPECT_FALSE(form.validate());
    form.setClientText(QStringLiteral("Autre"));
    EXPECT_EQ(form.validate(), QStringLiteral("Téléphone requis pour un nouveau client"));
}

// Adding the same product twice makes one line of quantity 2. The cart shows 20 $, but the order
// is stored in francs: 2 x 10 x 2800 = 56000. The number is CMDX, the day and a four-digit
// sequence that moves on with the second order.
TEST_F(CommandeFormTest, NewOrdersAreNumberedAndWaitForTheirCreation) {
    const int64_t sac = product("Sac", 5, 10, 1);
    const int64_t clients = one("SELECT COUNT(*) AS n FROM clients")["n"];
    std::vector<int64_t> ids;
    for (int i = 0; i < 2; ++i) {
        CommandeForm form;
        form.cart.add(productMap(sac));
        form.cart.add(productMap(sac));
        form.setClientText(QStringLiteral(" Nouveau Client "));
        form.setPhoneText(QStringLiteral(" 0811 "));
        EXPECT_EQ(form.cart.totalLine(), QStringLiteral("Total : 20 $"));
        ids.push_back(form.save());
    }
    const Json r = row(ids[0]);
    EXPECT_EQ(r["numero_commande"], "CMDX202503050001");
    EXPECT_EQ(row(ids[1])["numero_commande"], "CMDX202503050002");
    EXPECT_EQ(r["devise"], "CDF");
    EXPECT_EQ(r["pending_action"], "create");
    EXPECT_EQ(r["is_synced"], 0);
    EXPECT_EQ(r["client_name"], "Nouveau Client");
    EXPECT_EQ(r["client_phone"], "0811");
    // A typed client lives on the order as name and phone only: no client id is set and the
    // clients table does not grow.
    EXPECT_TRUE(r["client_id"].is_null());
    EXPECT_EQ(r["total_ttc"], 56000.0);
    EXPECT_EQ(r["montant_paye"], 56000.0);
    EXPECT_EQ(r["created_by"], 7);
    EXPECT_EQ(r["statut_livraison"], "en_attente");
    const auto lines = rows("SELECT * FROM commande_details WHERE commande_id = ?", {ids[0]});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["quantite"], 2.0);
    EXPECT_EQ(lines[0]["prix_unitaire"], 28000.0);
    EXPECT_EQ(lines[0]["total_ligne"], 56000.0);
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM clients")["n"], clients);
    EXPECT_EQ(stockOf(sac), 5);
}

// The total is 56000. On credit the typed amount is used, capped at the total, and unreadable text
// counts as 0. The other two types ignore the field: compte_client pays nothing now and comptant
// pays everything.
TEST_F(CommandeFormTest, WhatIsPaidNowBySettlementType) {
    const int64_t a = product("A", 9, 10, 1);
    const struct {
        const char* type;
        const char* typed;
        double paid;
    } cases[] = {{"credit", "99999", 56000}, {"credit", "1000,5", 1000.5}, {"credit", "abc", 0},
                 {"compte_client", "5000", 0}, {"comptant", "5", 56000}};
    for (const auto& c : cases) {
        CommandeForm form;
        form.cart.add(productMap(a));
        form.cart.add(productMap(a));
        form.typeReglement = QString::fromLatin1(c.type);
        form.amountText = QString::fromLatin1(c.typed);
        form.pickClient({{"id", 1}, {"first_name", "A"}, {"last_name", ""}, {"phone", ""}});
        EXPECT_EQ(row(form.save())["montant_paye"], c.paid) << c.type << " " << c.typed;
    }
}

// With a stock of 2, a third add changes nothing, plus() returns false and a typed 7 becomes 2,
// while fractions below the limit are kept. A service is not limited by its stock: Coupe has 1 and
// reaches 3.
TEST_F(CommandeFormTest, TheCartStopsAtTheStockAndMixesCurrencies) {
    const int64_t two = product("Deux", 2, 10, 1);
    const int64_t fc = product("Franc", 9, 500);
    const int64_t service = product("Coupe", 1, 1000, 2, QStringLiteral("service"));
    Cart cart;
    for (int i = 0; i < 3; ++i) cart.add(productMap(two));
    EXPECT_EQ(cart.line(two)->quantite, 2);
    EXPECT_FALSE(cart.plus(two));
    cart.setQuantity(two, 7);
    EXPECT_EQ(cart.line(two)->quantite, 2);
    cart.setQuantity(two, 1.5);
    EXPECT_EQ(cart.line(two)->quantite, 1.5);
    for (int i = 0; i < 3; ++i) cart.add(productMap(service));
    EXPECT_EQ(cart.line(service)->quantite, 3);
    // With the franc service gone, only dollar lines remain and the total stays in dollars: 1.5 x
    // 10 = 15.
    cart.remove(service);
    EXPECT_EQ(cart.totalLine(), QStringLiteral("Total : 15 $"));
    // One franc line turns the whole total into francs: 1.5 x 28000 + 500 = 42500.
    cart.add(productMap(fc));
    EXPECT_EQ(cart.totalLine(), QStringLiteral("Total : 42500 FC"));
    // Taking one from a quantity of 1 removes the line instead of leaving it at zero.
    cart.minus(fc);
    EXPECT_FALSE(cart.contains(fc));
}

TEST_F(CommandeFormTest, ClientSearchFindsAtMostTenNewestFirst) {
    // The day is padded to two digits, so the dates also sort correctly as text, from 01 for C0 to
    // 12 for C11.
    for (int i = 0; i < 12; ++i)
        exec("INSERT INTO clients (first_name, last_name, phone, company_id, created_at) VALUES (?, 'Kabila', ?, 1, ?)",
             {"C" + std::to_string(i), "08" + std::to_string(i), "2025-01-" + std::string(i < 9 ? "0" : "") + std::to_string(i + 1)});
    exec("INSERT INTO clients (first_name, last_name, phone, company_id) VALUES ('Autre', 'Kabila', '1', 2)");
    const std::vector<Json> found = CommandeForm::searchClients(1, QStringLiteral("KAB"));
    ASSERT_EQ(found.size(), 10u);
    EXPECT_EQ(found[0]["first_name"], "C11");
    EXPECT_EQ(found[0]["last_name"], "Kabila");
    // A single letter finds nothing, and digits search the phone: "085" matches only C5.
    EXPECT_TRUE(CommandeForm::searchClients(1, QStringLiteral("K")).empty());
    EXPECT_EQ(CommandeForm::searchClients(1, QStringLiteral("085")).size(), 1u);
}

TEST_F(CommandeFormTest, AnEditReplacesTheLinesAndKeepsWhatWasPaid) {
    const int64_t a = product("A", 9, 1000);
    const int64_t id = seed({.total = 5000, .paye = 3000, .syncId = QStringLiteral("77")}, {line(a, "A", 5, 1000)});
    // For a new order this type means nothing is paid now. On an edit, applying that rule would
    // wipe out the 3000 already paid.
    exec("UPDATE commandes SET type_reglement = 'compte_client' WHERE id = ?", {id});
    CommandeForm form(commandes::editOf(rowAt(id)));
    // In an edit the line is not held to the current stock, so its quantity can be changed freely.
    EXPECT_EQ(form.cart.line(a)->cap, Cart::kUncapped);
    form.cart.setQuantity(a, 4);
    const int64_t saved = form.save();
    EXPECT_EQ(saved, id);
    const Json r = row(id);
    EXPECT_EQ(r["total_ttc"], 4000.0);
    EXPECT_EQ(r["montant_paye"], 3000.0); // kept, not 0
    EXPECT_EQ(r["pending_action"], "update");
    EXPECT_EQ(r["numero_commande"], "CMD-1");
    EXPECT_EQ(rows("SELECT * FROM commande_details WHERE commande_id = ?", {id}).size(), 1u);

    // Below what was paid, the total caps it.
    CommandeForm smaller(commandes::editOf(rowAt(id)));
    smaller.cart.setQuantity(a, 2);
    smaller.save();
    EXPECT_EQ(row(id)["montant_paye"], 2000.0);
    EXPECT_EQ(stockOf(a), 9);
}

// The form opens with both prices, 10 $ and 28000 FC, and shows 25 $. Saving turns the order into
// a franc one, so header and line must change together: 2.5 x 28000 = 70000.
TEST_F(CommandeFormTest, EditingADollarOrderSavesItInFrancs) {
    const int64_t sac = product("Sac", 9, 10, 1);
    const int64_t id = seed({.devise = "USD", .total = 25, .paye = 0}, {line(sac, "Sac", 2.5, 10)});
    CommandeForm form(commandes::editOf(rowAt(id)));
    const CartLine* l = form.cart.line(sac);
    EXPECT_EQ(l->priceFc, 28000);
    EXPECT_EQ(l->priceOriginal, 10);
    EXPECT_EQ(l->currency, "USD");
    EXPECT_EQ(form.cart.totalLine(), QStringLiteral("Total : 25 $"));
    form.save();
    EXPECT_EQ(row(id)["devise"], "CDF");
    EXPECT_EQ(row(id)["total_ttc"], 70000.0);
    EXPECT_EQ(one("SELECT prix_unitaire FROM commande_details WHERE commande_id = ?", {id})["prix_unitaire"], 28000.0);
}

// What was paid has to be converted along with the total, 10 x 2800 = 28000. On credit the field
// already opens with the converted amount; for compte_client it is empty, and the payment must be
// kept all the same.
TEST_F(CommandeFormTest, EditingADollarOrderKeepsWhatWasPaidInDollars) {
    const int64_t sac = product("Sac", 9, 10, 1);
    const struct {
        const char* type;
        const char* amountText; // the credit field as the form opens
    } cases[] = {{"credit", "28000"}, {"compte_client", ""}};
    for (const auto& c : cases) {
        const int64_t id = seed({.devise = "USD", .total = 25, .paye = 10}, {line(sac, "Sac", 2.5, 10)});
        exec("UPDATE commandes SET type_reglement = ? WHERE id = ?", {std::string(c.type), id});
        CommandeForm form(commandes::editOf(rowAt(id)));
        EXPECT_EQ(form.amountText, QString::fromLatin1(c.amountText)) << c.type;
        form.save();
        EXPECT_EQ(row(id)["total_ttc"], 70000.0) << c.type;
        EXPECT_EQ(row(id)["montant_paye"], 28000.0) << c.type; // 10 $, not 10 FC
    }
}

TEST_F(CommandeFormTest, AFailureAtTheSecondNewLineKeepsTheOldLinesAndHeader) {
    const int64_t a = product("A", 9, 1000);
    const int64_t b = product("B", 9, 2000);
    const int64_t id = seed({.total = 1000, .paye = 0}, {line(a, "A", 1, 1000)});
    const Json before = row(id);
    CommandeForm form(commandes::editOf(rowAt(id)));
    form.cart.add(productMap(b));
    // The trigger refuses a line when the order already has one. With the old line removed, the
    // first new line goes in and the second aborts, so the save fails halfway. Only undoing the
    // whole save brings back the header and the old line.
    exec("CREATE TRIGGER second_line BEFORE INSERT ON commande_details WHEN "
         "(SELECT COUNT(*) FROM commande_details WHERE commande_id = NEW.commande_id) >= 1 "
         "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    EXPECT_THROW(form.save(), std::exception);
    EXPECT_EQ(row(id), before);
    const auto lines = rows("SELECT * FROM commande_details WHERE commande_id = ?", {id});
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["produit_id"], a);
}

TEST_F(CommandeFormTest, AnEditedOrderGoneOrNoSessionIsRefused) {
    const int64_t id = seed({});
    CommandeForm form(commandes::editOf(rowAt(id)));
    exec("DELETE FROM commandes");
    // The text of the exception is checked here, which EXPECT_THROW would not do; FAIL() catches a
    // save that goes through.
    try {
        form.save();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Exception: Commande introuvable localement");
    }
    // Without a company in the session, save() throws SessionInvalid, although the cart of this
    // new form is empty as well.
    Preferences::instance().remove(session_keys::companyId);
    EXPECT_THROW(CommandeForm().save(), SessionInvalid);
}

} // namespace
} // namespace kesoru::test
