/*
 * Follows deliveries from the local list through the form, the confirmation and the settlement of
 * a debt to deletion, over a database and a fake server. Rows are seeded in a chosen state, an
 * operation runs, and the tests then compare the row, the stock and the requests the server
 * received. Calculators hold what was typed in a sheet; confirmPayment and settleDebt take them
 * and either send to the server, queue the payment in the row's pending columns when offline, or
 * refuse. Amounts are kept in francs at 2800 to the dollar, and most of the worked figures come
 * from that rate.
 */
#include "viewmodels/livraisons_viewmodel.h"

#include "services/database/catalogue_store.h"
#include "services/database/orders_store.h"
#include "services/livraisons_service.h"
#include "services/sync/doc_sync_fixture.h"
#include "support/run_task.h"
#include "viewmodels/livraison_form.h"
#include "viewmodels/livraison_paiement.h"
#include "viewmodels/server_operation.h"

namespace kesoru::test {
namespace {

using namespace livraisons;
using namespace std::chrono_literals;
const QString kEp = QStringLiteral("livraisons.php");

// Company 1 signed in on 2025-03-05, a real database file and the fake server.
class LivraisonsTest : public DocSyncTest {
protected:
    // The clock is set to noon on the day that today() covers, so default seeds fall into the
    // list. The server answers an empty list until a test says otherwise, which means a read-back
    // brings no change to the seeded rows.
    void SetUp() override {
        DocSyncTest::SetUp();
        clock.set(DateTime::local(2025, 3, 5, 12, 0, 0));
        server->reply(QStringLiteral("GET"), kEp, FakeReply::json(ok({{"data", Json::array()}})));
    }
    void TearDown() override {
        // The timeout is shared by the whole process; a short one left behind would make later
        // tests time out.
        LivraisonsService::resetTimeout();
        DocSyncTest::TearDown();
    }

    ServerOperation op; // the payments behind the sheets' buttons

    // The server holds this one delivery: asked by its id it gives it, listed it is the only one.
    void serveDelivery(Json record) {
        // The record is captured by value, since the handler runs long after this call has
        // returned. Calling serveDelivery again replaces what the server holds.
        server->on(QStringLiteral("GET"), kEp, [record](const RecordedRequest& r) {
            if (r.queryValue(QStringLiteral("get_delivery"))) return FakeReply::json(ok({{"data", record}}));
            return FakeReply::json(ok({{"data", Json::array({record})}}));
        });
    }

    // Starting state of a delivery, made for designated initialisers: by default it is dated
    // today, awaits confirmation, totals 10000 francs and is known to the server as 55. Setting
    // pending makes it a row with a change still to send.
    struct Seed {
        QString numero = QStringLiteral("LIV-1");
        DateTime date = DateTime::local(2025, 3, 5, 9, 0);
        QString statut = QStringLiteral("pending");
        QString paymentStatus = QStringLiteral("pending");
        double total = 10000;
        double paye = 0;
        double du = 0;
        std::optional<QString> syncId = QStringLiteral("55");
        std::optional<QString> pending = std::nullopt;
    };
    // Writes through the store and not through the form, so no stock is taken for the items. Tests
    // that watch the stock must choose a starting figure with this in mind.
    int64_t seed(const Seed& s, std::vector<DeliveryItem> items = {}) {
        Delivery d;
        d.numeroLivraison = s.numero;
        d.dateLivraison = s.date;
        d.statut = s.statut;
        d.paymentStatus = s.paymentStatus;
        d.totalTtc = s.total;
        d.montantPaye = s.paye;
        d.montantDu = s.du;
        d.syncId = s.syncId;
        // The flag follows the pending action, so a seed cannot claim to be synced while a change
        // is waiting.
        d.isSynced = s.pending ? 0 : 1;
        d.pendingAction = s.pending;
        d.livreurNom = QStringLiteral("Jean");
        d.paymentCurrency = QStringLiteral("CDF");
        d.remiseType = QStringLiteral("percentage");
        d.companyId = 1;
        d.createdBy = 7;
        d.createdAt = s.date;
        return OrdersStore(service).insertDeliveryWithItems(d, std::move(items));
    }
    // A line priced in francs: original and converted price are the same, and the total is
    // quantity times price. The product may be missing, as for a line typed by hand.
    static DeliveryItem item(std::optional<int64_t> product, double q, double pu, const QString& type = QStringLiteral("product")) {
        DeliveryItem i;
        i.productId = product;
        i.productName = QStringLiteral("Farine");
        i.quantity = q;
        i.unitPriceOriginal = pu;
        i.unitPriceFc = pu;
        i.totalPriceFc = q * pu;
        i.currencyCode = QStringLiteral("CDF");
        i.itemType = type;
        return i;
    }
    // Currency 2 leaves the price in francs as it stands; with currency 1 the price is in dollars
    // and is multiplied by the rate.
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
    double stock(int64_t id) { return one("SELECT stock FROM products WHERE id = ?", {id})["stock"].get<double>(); }
    Json row(int64_t id) { return one("SELECT * FROM deliveries WHERE id = ?", {id}); }
    // Dereferences the result at once, so the delivery must exist for company 1.
    LivraisonRow rowAt(int64_t id) { return *readRow(id, 1, 2800); }
    Delivery delivery(int64_t id) { return rowAt(id).delivery; }
    // A failing ping is what makes the application consider itself offline; the deliveries
    // endpoint itself is left as it was.
    void offline() { server->reply(QStringLiteral("GET"), QStringLiteral("ping.php"), FakeReply::empty(503)); }
    static Period today() { return Period{QDate(2025, 3, 5), QDate(2025, 3, 5)}; }
    // Keeps overwriting while it walks the requests, so the last POST wins; the result is empty
    // when there was none.
    QByteArray lastPostBody() {
        QByteArray body;
        for (const RecordedRequest& r : server->requests(kEp))
            if (r.method == QLatin1String("POST")) body = r.body;
        return body;
    }
};

// ---- list ---------------------------------------------------------------------------------

TEST_F(LivraisonsTest, OpensOnTodayWithoutDeliveriesWaitingForDeletion) {
    seed({.numero = "today"});
    // One minute before the period begins, to pin its lower bound.
    seed({.numero = "yesterday", .date = DateTime::local(2025, 3, 4, 23, 59)});
    seed({.numero = "deleted", .pending = QStringLiteral("delete")});
    const LocalRead read = loadFromLocal(1, today(), 2800);
    ASSERT_FALSE(read.error);
    ASSERT_EQ(read.deliveries.size(), 1u);
    EXPECT_EQ(read.deliveries[0].delivery.numeroLivraison, "today");
    // Without a company nothing can be read, and the caller gets a message rather than an empty
    // list that would look like a quiet day.
    EXPECT_EQ(loadFromLocal(std::nullopt, today(), 2800).error.value_or(QString()), "Session invalide, reconnectez-vous.");
}

TEST_F(LivraisonsTest, CompanyRateAndItsFallback) {
    // A rate must be a positive number, given as such or as text. Anything else falls back to
    // 2800, because it is used as a divisor when francs are shown in dollars.
    const struct {
        Json rate;
        double taux;
    } cases[] = {{Json(), 2800}, {Json(0), 2800}, {Json(-5), 2800}, {Json("abc"), 2800}, {Json("2500"), 2500}, {Json(2500.0), 2500}};
    for (const auto& c : cases) {
        Json company = {{"usd_rate", c.rate}};
        EXPECT_DOUBLE_EQ(tauxOf(company), c.taux) << c.rate.dump();
    }
    EXPECT_DOUBLE_EQ(tauxOf(Json::object()), 2800);

    // 28000 / 2800 = 10.00. With the stored rate of 0 taken literally, the division would print
    // inf.
    seed({.total = 28000});
    const LocalRead read = loadFromLocal(1, today(), tauxOf(Json{{"usd_rate", 0}}));
    const LivraisonRow& v = read.deliveries.at(0);
    EXPECT_EQ(v.total, "Total : 28000 FC (10.00 USD)");
    EXPECT_FALSE(v.total.contains("inf"));
    // Priced in dollars, so the same fallback rate gives 10 x 2800 = 28000 francs.
    product("Dollar", 4, 10, 1);
    const LocalRead withProduct = loadFromLocal(1, today(), tauxOf(Json::object()));
    ASSERT_EQ(withProduct.products.size(), 1u);
    EXPECT_DOUBLE_EQ(withProduct.products[0]["price_fc"].get<double>(), 28000);
}

TEST_F(LivraisonsTest, CardsShowTheBadgesAndButtonsOfEachState) {
    // A delivery that awaits confirmation has no payment badge. Once confirmed, an amount still
    // due brings up both the remainder and the settle button, and an unknown payment status reads
    // as unpaid.
    const struct {
        const char* name;
        Seed seed;
        const char* status;
        std::optional<QString> payment;
        bool pending;
        std::optional<QString> reste;
    } cases[] = {
        {"pending", {}, "En attente", std::nullopt, true, std::nullopt},
        {"credit", {.statut = "confirmed", .paymentStatus = "credit", .du = 5000}, "Confirmé", QStringLiteral("En compte"), false,
         QStringLiteral("Reste dû : 5000 FC")},
        {"paid", {.statut = "confirmed", .paymentStatus = "paid", .paye = 10000}, "Confirmé", QStringLiteral("Payé"), false,
         std::nullopt},
        {"partial", {.statut = "confirmed", .paymentStatus = "partial", .du = 1}, "Confirmé", QStringLiteral("Partiel"), false,
         QStringLiteral("Reste dû : 1 FC")},
        {"odd", {.statut = "confirmed", .paymentStatus = "weird"}, "Confirmé", QStringLiteral("Non payé"), false, std::nullopt},
    };
    // The seeds pile up in the same database, so that the figures after the loop cover all five
    // states.
    for (const auto& c : cases) {
        const int64_t id = seed(c.seed, {item(1, 2, 500)});
        const LivraisonRow v = rowAt(id);
        EXPECT_EQ(v.statusBadge, c.status) << c.name;
        EXPECT_EQ(v.paymentBadge, c.payment) << c.name;
        EXPECT_EQ(v.pending, c.pending) << c.name;
        EXPECT_EQ(v.reste, c.reste) << c.name;
        EXPECT_EQ(v.showSettle, c.reste.has_value()) << c.name;
        EXPECT_EQ(v.itemsText, "Farine (x2.0)") << c.name;
    }
    const LocalRead read = loadFromLocal(1, today(), 2800);
    const Figures f = figures(read.deliveries);
    EXPECT_EQ(f.total, 5);
    EXPECT_EQ(f.enAttente, 1);
    EXPECT_EQ(f.confirmees, 4);
    EXPECT_EQ(f.payees, 1);
    // The partial, the credit and the odd one, plus the delivery still awaiting confirmation; only
    // "paid" counts as paid.
    EXPECT_EQ(f.nonPayees, 4);
    int unpaidShown = 0;
    for (const LivraisonRow& d : read.deliveries) unpaidShown += matchesPaymentFilter(d, QStringLiteral("non_payees"));
    EXPECT_EQ(unpaidShown, 4); // the pending one included
    EXPECT_EQ(paymentFilterLabel(QStringLiteral("payees"), f), "Payées (1)");
    EXPECT_EQ(paymentMenuText(QStringLiteral("non_payees"), f), "Non payées (4)");
}

// ---- form ---------------------------------------------------------------------------------

TEST_F(LivraisonsTest, SavingTakesTheStockAndAnEditGivesItBackFirst) {
    const int64_t farine = product("Farine", 10, 1000);
    // A service with a listed stock of 1, so that asking for 4 of it shows whether the limit is
    // applied.
    const int64_t transport = product("Transport", 1, 500, 2, QStringLiteral("service"));
    const auto products = commandes::sellableProducts(1, 2800);
    LivraisonForm form;
    form.livreur = QStringLiteral("  Jean  ");
    // The courier is filled in, so the empty cart is what is refused. Further down it is the other
    // way round: a product but no courier.
    EXPECT_EQ(form.validate().value_or(QString()), "Ajoutez au moins un produit");
    for (const Json& p : products) form.cart.add(p);
    form.cart.setQuantity(farine, 3);
    form.cart.setQuantity(transport, 4); // a service is not held to its listed stock
    LivraisonForm noLivreur;
    noLivreur.cart.add(products[0]);
    EXPECT_EQ(noLivreur.validate().value_or(QString()), "Nom du livreur requis");
    ASSERT_FALSE(form.validate());
    const int64_t id = form.save();
    // 10 - 3 = 7 for the flour, while the service keeps its 1 although 4 were delivered.
    EXPECT_DOUBLE_EQ(stock(farine), 7);
    EXPECT_DOUBLE_EQ(stock(transport), 1);
    const Json r = row(id);
    // The number is built from the day and a counter that starts at 0001.
    EXPECT_EQ(r["numero_livraison"], "LIVX202503050001");
    EXPECT_EQ(r["payment_currency"], "CDF");
    EXPECT_EQ(r["remise_type"], "percentage");
    EXPECT_EQ(r["statut"], "pending");
    EXPECT_EQ(r["payment_status"], "pending");
    EXPECT_EQ(r["pending_action"], "create");
    EXPECT_EQ(r["livreur_nom"], "Jean");
    EXPECT_EQ(r["client_name"], "");
    // 3 x 1000 + 4 x 500. Nothing is due yet, because a debt only arises when the delivery is
    // confirmed.
    EXPECT_DOUBLE_EQ(r["total_ttc"].get<double>(), 5000);
    EXPECT_DOUBLE_EQ(r["montant_du"].get<double>(), 0);

    // Once the server has it, an edit to 5 units gives 3 back, takes 5 and waits as "update";
    // the service line stays a service.
    exec("UPDATE deliveries SET sync_id = '55', is_synced = 1, pending_action = NULL WHERE id = ?", {id});
    LivraisonForm edit(livraisons::editOf(rowAt(id)));
    ASSERT_TRUE(edit.cart.line(transport));
    EXPECT_TRUE(edit.cart.line(transport)->isService());
    edit.cart.setQuantity(farine, 5);
    edit.save();
    // 7 + 3 given back - 5 taken = 5. Without the return it would be 2.
    EXPECT_DOUBLE_EQ(stock(farine), 5);
    EXPECT_DOUBLE_EQ(stock(transport), 1);
    EXPECT_EQ(row(id)["pending_action"], "update");
    // The edit replaces the lines and does not add to them, so there are still two, in the same
    // order.
    const auto lines = rows("SELECT product_id, quantity, item_type FROM delivery_items WHERE delivery_id = ? ORDER BY id", {id});
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_DOUBLE_EQ(lines[0]["quantity"].get<double>(), 5);
    EXPECT_EQ(lines[1]["item_type"], "service");
}

// The cart speaks dollars when its product does, but the row is stored in francs: 10 $ at 2800 is
// 28000. The line keeps the original price and its currency besides, so that a later change of
// rate does not lose what was agreed.
TEST_F(LivraisonsTest, DollarProductsKeepBothPricesAndTheFrancTotal) {
    product("Huile", 5, 10, 1);
    LivraisonForm form;
    form.livreur = QStringLiteral("Jean");
    form.cart.add(commandes::sellableProducts(1, 2800).at(0));
    EXPECT_EQ(form.cart.totalLine(), "Total : 10 $");
    const int64_t id = form.save();
    EXPECT_DOUBLE_EQ(row(id)["total_ttc"].get<double>(), 28000);
    const Json line = one("SELECT * FROM delivery_items WHERE delivery_id = ?", {id});
    EXPECT_DOUBLE_EQ(line["unit_price_original"].get<double>(), 10);
    EXPECT_DOUBLE_EQ(line["unit_price_fc"].get<double>(), 28000);
    EXPECT_EQ(line["currency_code"], "USD");
}

TEST_F(LivraisonsTest, AFailureInTheSaveLeavesNeitherRowNorStockMove) {
    const int64_t a = product("A", 10, 100);
    const int64_t b = product("B", 10, 100);
    // Lets the first line in and aborts on the second, when the delivery row and one line have
    // already been written. Only a transaction around the whole save leaves no trace of them.
    exec("CREATE TRIGGER fail_second BEFORE INSERT ON delivery_items "
         "WHEN (SELECT COUNT(*) FROM delivery_items WHERE delivery_id = NEW.delivery_id) >= 1 "
         "BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    LivraisonForm form;
    form.livreur = QStringLiteral("Jean");
    for (const Json& p : commandes::sellableProducts(1, 2800)) form.cart.add(p);
    EXPECT_THROW(form.save(), std::exception);
    EXPECT_EQ(rows("SELECT id FROM deliveries").size(), 0u);
    EXPECT_DOUBLE_EQ(stock(a), 10);
    EXPECT_DOUBLE_EQ(stock(b), 10);

    // An edit that fails gives nothing back either.
    exec("DROP TRIGGER fail_second");
    // The same form saves after the failure, so its cart was left intact. Each product goes from
    // 10 to 9.
    const int64_t id = form.save();
    EXPECT_DOUBLE_EQ(stock(a), 9);
    // Now the very first line aborts. An edit has to return the old unit before it takes the 4 new
    // ones, and that return must be undone as well.
    exec("CREATE TRIGGER fail_edit BEFORE INSERT ON delivery_items BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    LivraisonForm edit(livraisons::editOf(rowAt(id)));
    edit.cart.setQuantity(a, 4);
    EXPECT_THROW(edit.save(), std::exception);
    EXPECT_DOUBLE_EQ(stock(a), 9);
    // The two original lines are back, so their removal belonged to the same transaction.
    EXPECT_EQ(rows("SELECT id FROM delivery_items WHERE delivery_id = ?", {id}).size(), 2u);
}

// ---- confirmation -------------------------------------------------------------------------

TEST_F(LivraisonsTest, ConfirmationCalculator) {
    // The discount is held between nothing and the whole total: a fixed 12000 or 150 % on 10000
    // gives 0, and a negative one is ignored. With a comma, 2,5 % takes off 250 and leaves 9750.
    // In dollars 9000 / 2800 = 3.214..., and the proposed amount is rounded up to 3.22.
    const struct {
        const char* name;
        double brut;
        const char* remise;
        const char* type;
        const char* currency;
        double total;
        const char* refill;
    } cases[] = {
        {"percent", 10000, "10", "percentage", "CDF", 9000, "9000"},
        {"fixed above the total", 10000, "12000", "fixed", "CDF", 0, "0"},
        {"negative", 10000, "-5", "percentage", "CDF", 10000, "10000"},
        {"over 100 %", 10000, "150", "percentage", "CDF", 0, "0"},
        {"comma", 10000, "2,5", "percentage", "CDF", 9750, "9750"},
        {"dollars", 10000, "10", "percentage", "USD", 9000, "3.22"},
    };
    for (const auto& c : cases) {
        ConfirmCalculator calc(c.brut, 2800);
        calc.remiseText = QString::fromUtf8(c.remise);
        calc.remiseType = QString::fromUtf8(c.type);
        calc.currency = QString::fromUtf8(c.currency);
        calc.refill();
        EXPECT_DOUBLE_EQ(calc.total(), c.total) << c.name;
        EXPECT_EQ(calc.amountText, c.refill) << c.name;
    }
    ConfirmCalculator over(10000, 2800);
    over.remiseText = QStringLiteral("150");
    EXPECT_DOUBLE_EQ(over.remiseValue(), 150); // kept as typed

    ConfirmCalculator usd(10000, 2800);
    usd.remiseText = QStringLiteral("10");
    usd.currency = QStringLiteral("USD");
    usd.refill();
    // The displayed total is rounded to the nearest cent, the proposed amount upwards. At 3.21 the
    // payment would be worth 8988 francs, 12 short; at 3.22 it is worth 9016, which leaves 16 to
    // give back.
    EXPECT_EQ(usd.totalLine(), "Total à payer : 9000 FC (3.21 USD)");
    EXPECT_EQ(usd.amountLabel(), "Montant payé (USD)");
    EXPECT_FALSE(usd.refusal());
    EXPECT_EQ(usd.balanceLabel(), "Monnaie à rendre");
    EXPECT_EQ(usd.balanceValue(), "16 FC");

    ConfirmCalculator partial(10000, 2800);
    partial.status = QStringLiteral("partial");
    // A partial payment lies strictly between 0 and the total. The field starts out with the full
    // 10000, so switching to partial without typing anything is refused.
    EXPECT_EQ(partial.refusal().value_or(QString()), "Montant partiel invalide (entre 0 et le total)"); // the whole total
    partial.amountText = QStringLiteral("0");
    EXPECT_EQ(partial.refusal().value_or(QString()), "Montant partiel invalide (entre 0 et le total)");
    partial.amountText = QStringLiteral("4000");
    EXPECT_FALSE(partial.refusal());
    EXPECT_EQ(partial.balanceLabel(), "Reste dû");
    ConfirmCalculator shortPaid(10000, 2800);
    shortPaid.amountText = QStringLiteral("9999");
    EXPECT_EQ(shortPaid.refusal().value_or(QString()), "Montant insuffisant");
    // The calculator applies the same fallback as the company rate: 10000 / 2800 = 3.57 and no
    // division by 0.
    ConfirmCalculator zeroRate(10000, 0);
    EXPECT_EQ(zeroRate.totalLine(), "Total à payer : 10000 FC (3.57 USD)");
}

TEST_F(LivraisonsTest, ConfirmationGoesToTheServerWithItsExactBody) {
    const int64_t id = seed({});
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok()));
    ConfirmCalculator calc(10000, 2800);
    calc.remiseText = QStringLiteral("10");
    calc.currency = QStringLiteral("USD");
    calc.refill();
    const PaymentOutcome out = runTask(confirmPayment(op, delivery(id), calc));
    EXPECT_TRUE(out.done);
    EXPECT_FALSE(out.notice);
    // The whole body is compared as text, so key order and number format count too. The amount
    // goes out in the currency it was paid in, with that currency beside it.
    EXPECT_EQ(lastPostBody(),
              R"({"action":"confirm_payment","delivery_id":"55","payment_method":"cash","amount_paid":3.22,"payment_currency":"USD","payment_status":"paid","remise_type":"percentage","remise_value":10.0})");
    EXPECT_GE(gets(kEp).size(), 1u); // the deliveries came back
    EXPECT_TRUE(row(id)["pending_action"].is_null());

    // A refusal is an answer: its message is shown and nothing is queued for a later attempt. The
    // local row still says pending after both calls, because the read-back listed nothing and a
    // confirmation sent to the server is not written on the device.
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json({{"success", false}, {"message", "Déjà confirmée"}}));
    const PaymentOutcome refused = runTask(confirmPayment(op, delivery(id), calc));
    EXPECT_FALSE(refused.done);
    EXPECT_EQ(refused.notice->text, "Déjà confirmée");
    EXPECT_EQ(row(id)["statut"], "pending");
}

// A confirmation whose answer does not come in time is read back, never written locally: a local
// confirmation would be sent again by the next push, over one the server may already hold.
TEST_F(LivraisonsTest, ATimeOutIsSettledByTheDeliveriesReadBack) {
    // Far shorter than the 2 s the reply takes, so the client gives up while the server is still
    // busy.
    LivraisonsService::setTimeout(300ms);
    // Describes what the server holds after the time-out; the statut passed in is what decides how
    // the operation ends.
    const auto listed = [this](int64_t id, const char* numero, const char* statut, const char* date) {
        serveDelivery({{"id", id}, {"numero_livraison", numero}, {"statut", statut}, {"payment_status", "paid"},
                       {"total_ttc", 10000}, {"montant_paye", 9000}, {"date_livraison", date}, {"company_id", 1},
                       {"items", Json::array()}});
    };
    const int64_t id = seed({});
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok()).after(2s));
    listed(55, "LIV-1", "pending", "2025-03-05T09:00:00.000");
    ConfirmCalculator calc(10000, 2800);
    calc.remiseText = QStringLiteral("10");
    calc.currency = QStringLiteral("USD");
    calc.refill();
    const PaymentOutcome out = runTask(confirmPayment(op, delivery(id), calc), 20s);
    EXPECT_FALSE(out.done) << "the server lists it unconfirmed: the sheet stays for a retry";
    ASSERT_TRUE(out.notice);
    EXPECT_EQ(out.notice->text, "Opération non enregistrée : vous pouvez réessayer");
    EXPECT_EQ(row(id)["statut"], "pending");
    EXPECT_TRUE(row(id)["pending_action"].is_null()) << "nothing left to be pushed again";

    // The same time-out when the server did confirm it, on a delivery older than any list window:
    // read by its id, it comes back confirmed.
    const int64_t other = seed({.numero = "LIV-2", .syncId = QStringLiteral("56")});
    listed(56, "LIV-2", "confirmed", "2024-09-01T09:00:00.000");
    const PaymentOutcome shown = runTask(confirmPayment(op, delivery(other), calc), 20s);
    // The server shows the delivery as confirmed, so the lost answer counts as a success and the
    // sheet may close.
    EXPECT_TRUE(shown.done);
    ASSERT_TRUE(shown.notice);
    EXPECT_EQ(shown.notice->text, "Opération enregistrée par le serveur");
    const Json o = row(other);
    EXPECT_EQ(o["statut"], "confirmed");
    EXPECT_TRUE(o["pending_action"].is_null());
    // The row was updated from the server's copy; a value here would mean that a local
    // confirmation is still queued.
    EXPECT_TRUE(o["pending_confirm_amount_paid"].is_null());
}

// A settlement whose reply is lost: the paid amount read back tells whether it went; when the
// read-back fails too, the next settlement reads back first and sends nothing if it went.
TEST_F(LivraisonsTest, ALostSettlementIsReadBackBeforeAnotherGoes) {
    const int64_t id = seed({.statut = "confirmed", .paymentStatus = "credit", .du = 9000});
    // The server's view after some payment. The status follows from what is left, so paid and due
    // amounts cannot contradict each other.
    const auto serverCopy = [this](double paye, double du) {
        serveDelivery({{"id", 55}, {"numero_livraison", "LIV-1"}, {"statut", "confirmed"},
                       {"payment_status", du > 0 ? "partial" : "paid"}, {"total_ttc", 9000}, {"montant_paye", paye},
                       {"montant_du", du}, {"date_livraison", "2025-03-05T09:00:00.000"}, {"company_id", 1},
                       {"items", Json::array()}});
    };
    // Both the settlement and the read-back fail, so nobody can tell whether the money was
    // recorded. The sheet stays open and nothing is queued, since a queued settlement might be
    // charged a second time.
    server->fault(QStringLiteral("POST"), kEp, Fault::dropBeforeStore);
    server->fault(QStringLiteral("GET"), kEp, Fault::errorBeforeStore);
    SettleCalculator calc(9000, 2800);
    calc.amountText = QStringLiteral("4000");
    const PaymentOutcome lost = runTask(settleDebt(op, delivery(id), calc), 20s);
    EXPECT_FALSE(lost.done);
    ASSERT_TRUE(lost.notice);
    EXPECT_EQ(lost.notice->text, "Impossible de vérifier : actualisez avant de réessayer");
    EXPECT_TRUE(row(id)["pending_action"].is_null());

    // The server had taken it: the next press finds 4000 paid and sends nothing.
    serverCopy(4000, 5000);
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok()));
    // Taken just before the second press, so that the comparison below shows whether that press
    // sent a POST of its own.
    const size_t postsBefore = posts(kEp).size();
    const PaymentOutcome again = runTask(settleDebt(op, delivery(id), calc), 20s);
    EXPECT_TRUE(again.done);
    ASSERT_TRUE(again.notice);
    EXPECT_EQ(again.notice->text, "Opération enregistrée par le serveur");
    // The rest comes from the server's copy, 9000 - 4000, and the local row takes over the same
    // figure.
    EXPECT_DOUBLE_EQ(again.reste, 5000);
    EXPECT_EQ(posts(kEp).size(), postsBefore);
    EXPECT_DOUBLE_EQ(row(id)["montant_du"].get<double>(), 5000);
}

TEST_F(LivraisonsTest, ConfirmationOfflineAndOverAnUnsentChange) {
    offline();
    const int64_t id = seed({});
    ConfirmCalculator credit(10000, 2800);
    credit.status = QStringLiteral("credit");
    // Offline, a credit confirmation is recorded on the device: the full 10000 is due and nothing
    // is paid. The queued amount is an explicit 0 and not null, as null means that no confirmation
    // is waiting.
    const PaymentOutcome out = runTask(confirmPayment(op, delivery(id), credit));
    EXPECT_TRUE(out.done);
    const Json r = row(id);
    EXPECT_DOUBLE_EQ(r["montant_du"].get<double>(), 10000);
    EXPECT_DOUBLE_EQ(r["montant_paye"].get<double>(), 0);
    EXPECT_DOUBLE_EQ(r["pending_confirm_amount_paid"].get<double>(), 0);

    // An edit or a creation still to be sent would be lost under it: nothing is written.
    for (const char* pending : {"create", "update"}) {
        // A creation has no server id yet, while an update does. Both are refused, because the row
        // has one pending_action and the confirmation would overwrite the change that still has to
        // go out.
        const int64_t waiting = seed({.numero = "W", .syncId = std::string(pending) == "create" ? std::nullopt
                                                                                                 : std::optional<QString>("57"),
                                      .pending = QString::fromLatin1(pending)});
        const PaymentOutcome refused = runTask(confirmPayment(op, delivery(waiting), ConfirmCalculator(10000, 2800)));
        EXPECT_FALSE(refused.done) << pending;
        EXPECT_EQ(refused.notice->text, kNotSyncedYet) << pending;
        EXPECT_EQ(row(waiting)["statut"], "pending") << pending;
        EXPECT_EQ(row(waiting)["pending_action"], pending) << pending;
    }
    EXPECT_EQ(posts(kEp).size(), 0u);
}

// ---- settlement ---------------------------------------------------------------------------

TEST_F(LivraisonsTest, SettlementInDollarsIsCheckedInFrancs) {
    // The amount starts at the whole debt. In dollars that is rounded up to 3.22, worth 9016
    // francs and therefore above the 9000 owed, so it is refused; 3.21 is worth 8988 and leaves
    // 12.
    SettleCalculator calc(9000, 2800);
    EXPECT_EQ(calc.amountText, "9000");
    calc.setCurrency(QStringLiteral("USD"));
    EXPECT_EQ(calc.amountText, "3.22");
    EXPECT_EQ(calc.amountLabel(), "Montant réglé maintenant (USD)");
    EXPECT_EQ(calc.refusal().value_or(QString()), "Montant invalide (entre 0 et 9000 FC)");
    calc.amountText = QStringLiteral("3,21");
    EXPECT_FALSE(calc.refusal());
    EXPECT_EQ(calc.afterLine(), "Reste dû après ce règlement : 12 FC");
    SettleCalculator exact(9000, 2800);
    // A hundredth of a franc too much is tolerated and clears the debt, so rounding cannot block a
    // full settlement. Zero is still refused.
    exact.amountText = QStringLiteral("9000.01");
    EXPECT_FALSE(exact.refusal());
    EXPECT_EQ(exact.afterLine(), "Dette entièrement soldée après ce règlement.");
    exact.amountText = QStringLiteral("0");
    EXPECT_TRUE(exact.refusal());

    offline();
    const int64_t id = seed({.statut = "confirmed", .paymentStatus = "credit", .du = 9000});
    const PaymentOutcome out = runTask(settleDebt(op, delivery(id), calc));
    EXPECT_TRUE(out.done);
    EXPECT_EQ(out.notice->text, "Hors ligne : règlement enregistré localement, envoyé automatiquement au retour de connexion");
    // Compared with a margin because 3.21 x 2800 is computed in floating point.
    EXPECT_NEAR(out.reste, 12, 1e-6);
    const Json r = row(id);
    EXPECT_EQ(r["payment_status"], "partial");
    EXPECT_NEAR(r["montant_du"].get<double>(), 12, 1e-6);
    // The queued amount is in francs, already converted, so a later change of rate does not alter
    // what was paid.
    EXPECT_NEAR(r["pending_settle_amount"].get<double>(), 8988, 1e-6);
}

TEST_F(LivraisonsTest, SettlementGoesToTheServerFirst) {
    const int64_t id = seed({.statut = "confirmed", .paymentStatus = "credit", .du = 9000});
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok()));
    SettleCalculator calc(9000, 2800);
    calc.setCurrency(QStringLiteral("USD"));
    calc.amountText = QStringLiteral("3.21");
    const PaymentOutcome out = runTask(settleDebt(op, delivery(id), calc));
    EXPECT_TRUE(out.done);
    EXPECT_DOUBLE_EQ(out.reste, 0); // no `data`: the receipt says nothing is left
    // Unlike a confirmation, a settlement is sent in francs: 3.21 $ becomes 8988.0 and no currency
    // goes with it.
    EXPECT_EQ(lastPostBody(), R"({"action":"settle_debt","delivery_id":"55","payment_method":"cash","amount_paid":8988.0})");
    EXPECT_TRUE(row(id)["pending_action"].is_null());

    // When the answer states the remaining debt, that figure is used, even as text, and not one
    // worked out locally. The local row still owes 9000 here, which is why a second settlement is
    // possible.
    server->reply(QStringLiteral("POST"), kEp, FakeReply::json(ok({{"data", {{"montant_du", "12"}}}})));
    EXPECT_DOUBLE_EQ(runTask(settleDebt(op, delivery(id), calc)).reste, 12);

    // Without a server id there is nothing to name the delivery by, so the settlement is refused
    // before a request is made.
    const int64_t unsynced = seed({.statut = "confirmed", .du = 9000, .syncId = std::nullopt});
    const PaymentOutcome refused = runTask(settleDebt(op, delivery(unsynced), calc));
    EXPECT_FALSE(refused.done);
    EXPECT_EQ(refused.notice->text, "Cette livraison n'est pas encore synchronisée.");
}

TEST_F(LivraisonsTest, OfflineSettlementsAddUpAndJoinAWaitingConfirmation) {
    offline();
    const int64_t id = seed({.statut = "confirmed", .paymentStatus = "credit", .du = 9000});
    for (const char* amount : {"2000", "3000"}) {
        // Read again on each turn, as the first settlement lowers the debt from 9000 to 7000. The
        // two amounts are added up in the one queued settlement: 2000 + 3000, with 4000 left.
        SettleCalculator calc(rowAt(id).delivery.montantDu, 2800);
        calc.amountText = QString::fromLatin1(amount);
        ASSERT_TRUE(runTask(settleDebt(op, delivery(id), calc)).done);
    }
    Json r = row(id);
    EXPECT_EQ(r["pending_action"], "settle_debt");
    EXPECT_DOUBLE_EQ(r["pending_settle_amount"].get<double>(), 5000);
    EXPECT_DOUBLE_EQ(r["montant_du"].get<double>(), 4000);

    const int64_t confirmed = seed({.numero = "LIV-2", .paymentStatus = "pending"});
    ConfirmCalculator partial(10000, 2800);
    partial.status = QStringLiteral("partial");
    partial.amountText = QStringLiteral("4000");
    ASSERT_TRUE(runTask(confirmPayment(op, delivery(confirmed), partial)).done);
    // The partial confirmation left 10000 - 4000 = 6000 due, and the calculator proposes all of
    // it.
    SettleCalculator rest(6000, 2800);
    ASSERT_TRUE(runTask(settleDebt(op, delivery(confirmed), rest)).done);
    r = row(confirmed);
    EXPECT_EQ(r["pending_action"], "confirm_payment");
    // The confirmation has not been sent yet, so the settlement is folded into it: 4000 + 6000 =
    // 10000, now fully paid. No separate settlement is queued, or the 6000 would reach the server
    // twice.
    EXPECT_DOUBLE_EQ(r["pending_confirm_amount_paid"].get<double>(), 10000);
    EXPECT_EQ(r["pending_confirm_payment_status"], "paid");
    EXPECT_DOUBLE_EQ(r["montant_du"].get<double>(), 0);
    EXPECT_TRUE(r["pending_settle_amount"].is_null());
}

// ---- deletion -----------------------------------------------------------------------------

TEST_F(LivraisonsTest, DeletionGivesTheStockBack) {
    const int64_t farine = product("Farine", 7, 100);
    // Of the three lines only the first returns stock, 7 + 3 = 10. The service line names the same
    // product but holds no stock, and the last one has no product at all.
    const int64_t synced = seed({}, {item(farine, 3, 100), item(farine, 2, 100, QStringLiteral("service")), item(std::nullopt, 1, 5)});
    const std::optional<Notice> n = deleteDelivery(delivery(synced));
    ASSERT_TRUE(n);
    EXPECT_EQ(n->text, "Livraison supprimée, stock restitué");
    EXPECT_DOUBLE_EQ(stock(farine), 10);
    // The server knows this delivery, so the row stays, marked for deletion until that can be
    // sent, and the list hides it meanwhile.
    EXPECT_EQ(row(synced)["pending_action"], "delete");
    EXPECT_TRUE(loadFromLocal(1, today(), 2800).deliveries.empty());

    // Never sent, so there is nobody to tell: the row and its lines are removed at once and the 4
    // units go back, 10 + 4 = 14.
    const int64_t local = seed({.syncId = std::nullopt, .pending = QStringLiteral("create")}, {item(farine, 4, 100)});
    ASSERT_TRUE(deleteDelivery(delivery(local)));
    EXPECT_TRUE(row(local).is_null());
    EXPECT_EQ(rows("SELECT id FROM delivery_items WHERE delivery_id = ?", {local}).size(), 0u);
    EXPECT_DOUBLE_EQ(stock(farine), 14);
    // A delivery that is not in the database gives no notice, so the caller cannot announce a
    // deletion that did not take place.
    Delivery gone;
    gone.id = 999;
    EXPECT_FALSE(deleteDelivery(gone));
}

} // namespace
} // namespace kesoru::test
