#include "store_fixture.h"

#include "services/database/sync_keys.h"

#include <QDateTime>
#include <QRegularExpression>

#include <functional>
#include <set>

using namespace kesoru;
using namespace kesoru::test;

namespace {

class SyncKeysTest : public StoreTest {
protected:
    int64_t addClient(const std::string& phone) {
        sqlite::exec(db(), "INSERT INTO clients (first_name, last_name, phone, company_id) VALUES ('Ana', 'Mbala', ?, 1)",
                     {phone});
        return db().getLastInsertRowid();
    }
    // The clients' keys in the order their rows were written.
    std::vector<std::string> clientKeys() {
        std::vector<std::string> out;
        for (const Json& r : rows("SELECT client_uuid FROM sync_row_keys WHERE table_name = 'clients' ORDER BY row_id"))
            out.push_back(r["client_uuid"].get<std::string>());
        return out;
    }
    static void expectUniqueAndRising(const std::vector<std::string>& keys) {
        EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size()) << "a key made twice";
        for (size_t i = 1; i < keys.size(); ++i)
            ASSERT_LT(keys[i - 1], keys[i]) << "row " << i << " keyed before the row written ahead of it";
    }
};

// One statement writing thousands of rows: SQLite reads the time once for it, so every key is of
// the same millisecond, and only the counter orders them.
TEST_F(SyncKeysTest, RowsWrittenInOneMillisecondGetUniqueKeysInTheirOrder) {
    addClient("0810");
    db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
              "INSERT INTO clients (first_name, last_name, phone, company_id) SELECT 'Ana', 'Mbala', '09' || i, 1 FROM n");
    const std::vector<std::string> keys = clientKeys();
    ASSERT_EQ(keys.size(), 5001u);
    std::set<std::string> instants;
    for (size_t i = 1; i < keys.size(); ++i) instants.insert(keys[i].substr(0, 13));
    EXPECT_EQ(instants.size(), 1u) << "one millisecond";
    expectUniqueAndRising(keys);
    // Unique by their random part too: two devices counting alike in one millisecond differ.
    std::set<std::string> tails;
    for (const std::string& key : keys) tails.insert(key.substr(24));
    EXPECT_EQ(tails.size(), keys.size());
}

// Rows written one by one in a transaction, over many milliseconds, with a deletion among them.
TEST_F(SyncKeysTest, RowsWrittenInTurnGetRisingKeys) {
    service.runInTransaction([&] {
        for (int i = 0; i < 3000; ++i) addClient("08" + std::to_string(i));
    });
    sqlite::exec(db(), "DELETE FROM clients WHERE id = (SELECT max(id) FROM clients)");
    addClient("0899");
    expectUniqueAndRising(clientKeys());
}

// Rows waiting without keys when the triggers are installed are keyed by one statement, which
// reads the next id once: each row still gets its own counter, in row order.
TEST_F(SyncKeysTest, RowsKeyedTogetherAtInstallGetUniqueKeysInTheirOrder) {
    db().exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
              "INSERT INTO clients (first_name, last_name, phone, company_id) SELECT 'Ana', 'Mbala', '09' || i, 1 FROM n");
    db().exec("DELETE FROM sync_row_keys");
    SyncKeys::install(db());
    const std::vector<std::string> keys = clientKeys();
    ASSERT_EQ(keys.size(), 2000u);
    expectUniqueAndRising(keys);
}

// Every way a key is made gives the text form the keys always had (lowercase hex in groups of
// 8-4-4-4-12, the RFC variant), time-ordered (version 7), stamped with the moment it was made.
struct KeyCase {
    const char* name;
    std::function<QString(SQLite::Database&, SyncKeys&, int64_t client)> make;
};

class KeyFormTest : public SyncKeysTest, public ::testing::WithParamInterface<KeyCase> {};

const KeyCase kKeyCases[] = {
    {"WrittenWithItsRow", [](SQLite::Database&, SyncKeys& keys, int64_t c) { return *keys.keyOf("clients", c); }},
    {"MadeForARowWithoutOne",
     [](SQLite::Database& db, SyncKeys& keys, int64_t c) {
         db.exec("DELETE FROM sync_row_keys");
         return keys.keyFor("clients", c);
     }},
    {"MadeBeforeItsRow", [](SQLite::Database&, SyncKeys& keys, int64_t) { return keys.newKey(); }},
    {"GivenAtInstall",
     [](SQLite::Database& db, SyncKeys& keys, int64_t c) {
         db.exec("DELETE FROM sync_row_keys");
         SyncKeys::install(db);
         return *keys.keyOf("clients", c);
     }},
    {"OfAPayment",
     [](SQLite::Database&, SyncKeys& keys, int64_t c) { return keys.paymentKeyFor("clients", c, 500, 500); }},
};

TEST_P(KeyFormTest, KeepsTheTextFormAndTellsWhenItWasMade) {
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const int64_t client = addClient("0810");
    SyncKeys keys(service);
    const QString key = GetParam().make(db(), keys, client);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    static const QRegularExpression oldForm(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
    ASSERT_TRUE(form.match(key).hasMatch()) << key.toStdString();
    QString asOld = key;
    asOld[14] = QLatin1Char('4');
    EXPECT_TRUE(oldForm.match(asOld).hasMatch()) << "the form of the old keys but for its version";
    bool ok = false;
    const qint64 made = (key.left(8) + key.mid(9, 4)).toLongLong(&ok, 16);
    ASSERT_TRUE(ok);
    EXPECT_GE(made, before - 1);
    EXPECT_LE(made, after + 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, KeyFormTest, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
