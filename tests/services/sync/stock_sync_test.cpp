/*
 * Checks the stock family of the sync engine in both directions: local movements going out as form
 * posts, and the server's movements and batches coming into the local tables. A test plants rows
 * through the catalogue, scripts the fake server's answer for stock_movements.php, and then runs
 * the push or the fetch to its end, so the answer has to be set before the run. The results are
 * read from three places: the requests the server recorded, the rows in SQLite and the captured
 * log lines. Log texts are part of what is held fixed here, down to their icons and leading
 * spaces.
 */
#include "sales_fixture.h"

#include "services/sync/families/stock_sync.h"

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::StockSync;

namespace {

// Each helper either sets the scene or runs one direction of the sync. Scripting an answer a
// second time takes the place of the first, which lets one test go through several rounds.
class StockSyncTest : public SalesSyncTest {
protected:
    // Plants an unsynced movement at a unit price of 5.0 and returns its local id. total_price is
    // worked out from the quantity argument before the extras are applied, so an extra that
    // changes unit_price leaves the total as it was.
    int64_t addMovement(int64_t productId, const std::string& type, double quantity, Json extra = Json::object()) {
        Json row = {{"product_id", productId}, {"movement_type", type}, {"quantity", quantity}, {"unit_price", 5.0},
                    {"total_price", 5.0 * quantity}, {"company_id", 1}, {"created_at", "2025-03-07T09:00:00.000"},
                    {"is_synced", 0}};
        // The extras are written last and win over the defaults; a test can thus plant a movement
        // that already has is_synced 1 and a sync_id.
        for (auto it = extra.begin(); it != extra.end(); ++it) row[it.key()] = it.value();
        return catalogue.insertStockMovement(row);
    }
    void replyToPosts(const Json& body) {
        server->reply(QStringLiteral("POST"), QStringLiteral("stock_movements.php"), FakeReply::json(body));
    }
    void push() { runTask(StockSync::_syncStockMovementsToServer(), 10s); }
    // Answers the GET with this body and runs the fetch at once, for company 1 under the fixture's
    // token.
    void fetch(const Json& body) {
        server->reply(QStringLiteral("GET"), QStringLiteral("stock_movements.php"), FakeReply::json(body));
        runTask(StockSync::_fetchStockDataFromServer({kSyncToken, 1, {}}), 10s);
    }
    // Builds an ordered list of pairs, not a map, so comparing it with a recorded form checks the
    // order of the fields too and fails on a field too many.
    static QList<std::pair<QString, QString>> form(std::initializer_list<std::pair<const char*, const char*>> fields) {
        QList<std::pair<QString, QString>> out;
        for (const auto& [k, v] : fields) out.append({QString::fromUtf8(k), QString::fromUtf8(v)});
        return out;
    }
};

TEST_F(StockSyncTest, MovementsGoAsFormsWithTheBearerHeaderOnly) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    // Added without a server id, unlike the first product with its 55. Its movement has no
    // product_id the server would know, so it has to wait.
    const int64_t offline = addProduct(QStringLiteral("Gâteau"));
    // Two conversions are checked by this row: the type "loss" travels as the action "out", and
    // the quantity 2.5 travels as "2", its fraction dropped.
    addMovement(pain, "loss", 2.5, {{"reason", "perte"}, {"notes", "cassé"}});
    addMovement(pain, "in", 3, {{"expiry_date", ""}, {"selling_price", 7}, {"reference", "BL-1"}});
    const int64_t offlineMovement = addMovement(offline, "out", 1);
    // Should the push try to create the missing product, the server refuses, so that product still
    // has no server id when the movements are handled.
    server->reply(QStringLiteral("POST"), QStringLiteral("products.php"), FakeReply::json({{"success", false}}));
    replyToPosts({{"success", false}, {"message", "non"}});

    push();

    const auto sent = server->requests(QStringLiteral("stock_movements.php"));
    ASSERT_EQ(sent.size(), 2) << "the movement of a product without a server id waits";
    std::vector<QList<std::pair<QString, QString>>> forms;
    for (const RecordedRequest& r : sent) {
        EXPECT_TRUE(r.rawQuery.isEmpty()) << r.rawQuery.toStdString();
        EXPECT_EQ(r.header(QStringLiteral("Authorization")), QStringLiteral("Bearer ") + kSyncToken);
        // Each create ends with its idempotency key.
        auto fields = r.form;
        // Stops the test before last() and removeLast(), which must not be called on an empty
        // list.
        ASSERT_FALSE(fields.isEmpty());
        EXPECT_EQ(fields.last().first, QStringLiteral("client_uuid"));
        // 36 characters is the length of a UUID written with its hyphens. The value differs
        // between movements, so only its length is checked, and it is taken off before the forms
        // are compared.
        EXPECT_EQ(fields.last().second.size(), 36);
        fields.removeLast();
        forms.push_back(fields);
    }
    // The row names no method, and the form still carries "fifo": that is the default for a way
    // out.
    EXPECT_EQ(forms[0], form({{"action", "out"}, {"product_id", "55"}, {"quantity", "2"}, {"method", "fifo"},
                              {"reason", "perte"}, {"notes", "cassé"}}));
    EXPECT_EQ(forms[1], form({{"action", "in"}, {"product_id", "55"}, {"quantity", "3"}, {"purchase_price", "5.0"},
                              {"selling_price", "7.0"}, {"reference", "BL-1"}}))
        << "an empty expiry date sends no field";
    // The announced count takes in the waiting movement: three are announced, two are posted.
    EXPECT_TRUE(logs.hasLine(QStringLiteral("📤 Synchronisation de 3 mouvement(s) de stock...")));
    EXPECT_TRUE(logs.hasLine(
        QStringLiteral("  ⏳ Mouvement de stock #%1 en attente (produit pas encore synchronisé)").arg(offlineMovement)));
}

TEST_F(StockSyncTest, AnArrivalSendsOnlyItsPricesAndExpiryAnExitOnlyItsWayOut) {
    // Each row holds every column of both kinds: the form keeps those of its own kind only.
    const Json everything = {{"selling_price", 8.25}, {"expiry_date", "2026-01-31"}, {"method", "lifo"},
                             {"reason", "transfert"}, {"destination", "Dépôt B"}, {"reference", "T-9"}};
    struct Case {
        const char* type;
        QList<std::pair<QString, QString>> expected;
    };
    const Case cases[] = {
        {"in", form({{"action", "in"}, {"product_id", "55"}, {"quantity", "4"}, {"purchase_price", "5.0"},
                     {"selling_price", "8.25"}, {"expiry_date", "2026-01-31"}, {"reference", "T-9"}})},
        {"out", form({{"action", "out"}, {"product_id", "55"}, {"quantity", "4"}, {"method", "lifo"},
                      {"reason", "transfert"}, {"destination", "Dépôt B"}, {"reference", "T-9"}})},
    };
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    // Inserted in the order of the cases, which is the order the posts are expected in; the loop
    // below pairs sent[i] with cases[i].
    for (const Case& c : cases) addMovement(pain, c.type, 4, everything);
    replyToPosts({{"success", false}, {"message", "non"}});

    push();

    const auto sent = server->requests(QStringLiteral("stock_movements.php"));
    // Has to stop the test on a mismatch, since the loop uses the index of a sent request to read
    // the cases array.
    ASSERT_EQ(sent.size(), std::size(cases));
    for (size_t i = 0; i < sent.size(); ++i) {
        auto fields = sent[i].form;
        ASSERT_FALSE(fields.isEmpty());
        fields.removeLast(); // the idempotency key
        EXPECT_EQ(fields, cases[i].expected) << cases[i].type;
    }
}

// An accepted create counts as done only when the reply names the new record, because the row
// needs that id as its sync_id. Without it the row stays at is_synced 0 and a warning is logged in
// place of the success line.
TEST_F(StockSyncTest, OnlyAReplyWithAnIdMarksTheMovement) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    const int64_t id = addMovement(pain, "in", 1);
    replyToPosts({{"success", true}});
    push();
    EXPECT_EQ(one("SELECT is_synced FROM stock_movements WHERE id = ?", {id})["is_synced"], 0);
    EXPECT_TRUE(logs.contains(QStringLiteral("  ⚠️ Mouvement de stock #%1 accepté sans identifiant").arg(id)));
    EXPECT_FALSE(logs.contains(QStringLiteral("✅ Mouvement de stock synchronisé")));

    // Stored there under an id we were not told: the next push looks on the server first, and
    // sends it again only when it is not there.
    server->reply(QStringLiteral("GET"), QStringLiteral("stock_movements.php"),
                  FakeReply::json({{"success", true}, {"movements", Json::array()}}));
    replyToPosts({{"success", true}, {"id", 321}});
    push();
    // One post in the first push, then a GET that finds nothing and a second post: three requests
    // in all.
    EXPECT_EQ(server->count(QStringLiteral("stock_movements.php")), 3);
    const Json row = one("SELECT is_synced, sync_id FROM stock_movements WHERE id = ?", {id});
    EXPECT_EQ(row["is_synced"], 1);
    // The reply's number 321 is stored as text.
    EXPECT_EQ(row["sync_id"], "321");
    EXPECT_TRUE(logs.hasLine(QStringLiteral("  ✅ Mouvement de stock synchronisé (#%1)").arg(id)));
}

TEST_F(StockSyncTest, BatchesAreReplacedOnlyByANonEmptyList) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    // An old batch that the first fetch must remove. The count of two further down proves it is
    // gone, since the reply itself brings two.
    exec("INSERT INTO stock_batches (product_id, quantity, remaining_quantity, purchase_price, created_at) "
         "VALUES (1, 1, 1, 1, 'x')");
    // The first batch mixes numbers and texts on purpose: quantity 5.7 is stored as 5, "3" as 3
    // and "2.5" as 2.5. Its product 55 is known here and becomes the local id, while 77 matches no
    // local product and is kept as it came.
    fetch({{"success", true},
           {"movements", Json::array()},
           {"batches", Json::array({{{"id", 4}, {"product_id", 55}, {"batch_number", "L1"}, {"quantity", 5.7},
                                     {"remaining_quantity", "3"}, {"purchase_price", "2.5"}},
                                    {{"product_id", 77}, {"quantity", 1}, {"remaining_quantity", 1}}})}});

    EXPECT_TRUE(logs.hasLine(QStringLiteral("📦 Aucun mouvement de stock trouvé")));
    const auto batches = rows("SELECT * FROM stock_batches ORDER BY id");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0]["product_id"], pain);
    EXPECT_EQ(batches[0]["quantity"], 5.0);
    EXPECT_EQ(batches[0]["remaining_quantity"], 3.0);
    EXPECT_EQ(batches[0]["purchase_price"], 2.5);
    EXPECT_EQ(batches[0]["sync_id"], "4");
    // Fields the reply leaves out are stored as null, not as zero: here the selling price, and
    // below the sync_id of the batch that came without an id.
    EXPECT_TRUE(batches[0]["selling_price"].is_null());
    EXPECT_EQ(batches[1]["product_id"], 77);
    EXPECT_TRUE(batches[1]["sync_id"].is_null());

    // Now the batch list is empty and a movement arrives instead. Its quantity 2.5 is stored as 2,
    // by the same rounding down as for batches.
    fetch({{"success", true}, {"batches", Json::array()},
           {"movements", Json::array({{{"id", 9}, {"product_id", 55}, {"movement_type", "out"}, {"quantity", 2.5}}})}});
    EXPECT_EQ(rows("SELECT * FROM stock_batches").size(), 2u) << "an empty list leaves the batches";
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Mouvements de stock: +1 ajoutés, 0 mis à jour")));
    EXPECT_EQ(one("SELECT quantity FROM stock_movements WHERE sync_id = '9'")["quantity"], 2.0);

    // The same server id 9 again, with no batch list at all. The movement is found by its sync_id
    // and updated, so the table still holds one row.
    fetch({{"success", true},
           {"movements", Json::array({{{"id", 9}, {"product_id", 55}, {"movement_type", "out"}, {"quantity", 4}}})}});
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Mouvements de stock: +0 ajoutés, 1 mis à jour")));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM stock_movements")["n"], 1);
}

// The server's record carries no way out nor expiry: a fetch that changes a movement sent from
// here keeps them as the row holds them, and one made on the server has none.
TEST_F(StockSyncTest, AFetchKeepsWhatTheServersRecordDoesNotCarry) {
    const int64_t pain = addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
    // Planted as already synced under sync_id 9, so that the first record of the reply updates
    // this row while record 10 has to be inserted.
    const int64_t sent = addMovement(pain, "out", 2,
                                     {{"method", "lifo"}, {"reason", "perte"}, {"destination", "Dépôt B"},
                                      {"expiry_date", "2026-01-31"}, {"is_synced", 1}, {"sync_id", "9"}});
    fetch({{"success", true},
           {"movements", Json::array({{{"id", 9}, {"product_id", 55}, {"movement_type", "out"}, {"quantity", 3},
                                       {"unit_price", "5.5"}, {"notes", "recompté"}},
                                      {{"id", 10}, {"product_id", 55}, {"movement_type", "out"}, {"quantity", 1}}})}});

    const Json row = one("SELECT * FROM stock_movements WHERE id = ?", {sent});
    EXPECT_EQ(row["quantity"], 3.0);
    EXPECT_EQ(row["unit_price"], 5.5);
    EXPECT_EQ(row["notes"], "recompté");
    EXPECT_EQ(row["product_id"], pain);
    EXPECT_EQ(row["method"], "lifo");
    EXPECT_EQ(row["reason"], "perte");
    EXPECT_EQ(row["destination"], "Dépôt B");
    EXPECT_EQ(row["expiry_date"], "2026-01-31");
    EXPECT_EQ(row["created_at"], "2025-03-07T09:00:00.000") << "made here: its own date";
    const Json other = one("SELECT * FROM stock_movements WHERE sync_id = '10'");
    EXPECT_TRUE(other["method"].is_null());
    EXPECT_EQ(other["is_synced"], 1);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("✅ Mouvements de stock: +1 ajoutés, 1 mis à jour")));
}

TEST_F(StockSyncTest, FailedFetchesLogTheirOwnLines) {
    // The body says success while the status is 503: the status decides, and the line logged names
    // it.
    server->reply(QStringLiteral("GET"), QStringLiteral("stock_movements.php"), FakeReply::json(ok(), 503));
    runTask(StockSync::_fetchStockDataFromServer({kSyncToken, 1, {}}), 10s);
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Erreur HTTP 503 pour les mouvements de stock")));
    fetch({{"success", false}, {"message", "Accès refusé"}});
    EXPECT_TRUE(logs.hasLine(QStringLiteral("❌ Erreur récupération stock: Accès refusé")));
    // The query is empty, so the token does not travel in the address of a stock request.
    EXPECT_EQ(server->last(QStringLiteral("stock_movements.php"))->rawQuery, QByteArray());
}

} // namespace
