#include "doc_seed.h"
#include "fault_cases.h"
#include "support/server_records.h"
#include "sales_fixture.h"

#include "core/clock.h"
#include "core/fields.h"
#include "core/sqlite_helpers.h"
#include "models/depense.h"
#include "services/database/accounting_store.h"
#include "services/database/depenses_store.h"
#include "services/database/orders_store.h"
#include "services/database/retours_store.h"
#include "services/database/staff_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/family.h"
#include "services/sync/push_protocol.h"

#include <functional>
#include <map>
#include <mutex>
#include <set>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;
using sync::Family;

namespace {

// How a server's column holds what it is sent: as sent, as a number (a decimal text or an id
// sent as text kept as one, a whole amount as an integer), a day as its own date-time form, a
// flag as 1 or 0.
enum class Held { AsSent, Number, DayTime, Flag };

// One column a server keeps of what it is sent, under its own name when it has one.
struct ServerColumn {
    // Left implicit on purpose of the lists below: a bare "libelle" and a braced {"montant",
    // Held::Number} can stand side by side in one `initializer_list`. The struct keeps the
    // pointers and copies no text, so the names must outlive it, as string literals do.
    ServerColumn(const char* sent, Held how = Held::AsSent, const char* stored = nullptr)
        : sent(sent), how(how), stored(stored ? stored : sent) {}
    const char* sent;
    Held how;
    // Falls back to `sent` when no other name is given, so it is not null as long as `sent` is
    // not. {"quantite", Held::Number, "quantite_necessaire"} reads `quantite` from the request and
    // writes `quantite_necessaire` in the record.
    const char* stored;
};

// (`ServerRecords::store` writes whole reals as integers and date-times in its form.)
Json heldAs(const Json& value, Held how) {
    // Number and DayTime convert texts alone; a value that already came as a number, or a null,
    // passes through them unchanged.
    const bool text = value.is_string();
    switch (how) {
    case Held::AsSent: break;
    // "1500" becomes 1500.0 and "21" becomes 21.0, which the store then writes as whole numbers.
    // `std::stod` throws on text that does not start with a number, so this kind suits just the
    // columns whose text is numeric.
    case Held::Number: return text ? Json(std::stod(value.get<std::string>())) : value;
    // Ten characters is the length of a bare day: "2025-03-07" becomes "2025-03-07 00:00:00". A
    // longer text such as "2025-03-07T09:00:00.000" already has a time and goes on as it came.
    case Held::DayTime: return text && value.get<std::string>().size() == 10 ? Json(value.get<std::string>() + " 00:00:00") : value;
    // Three comparisons are needed because a JSON true, a number 1 and a text "1" are not equal to
    // one another. Whatever matches none of them, null included, is held as 0.
    case Held::Flag: return value == true || value == 1 || value == "1" ? 1 : 0;
    }
    // Reached for `AsSent`, whose case just leaves the switch.
    return value;
}

// The columns a server keeps of what it is sent, each as it holds it; what it is not sent it
// does not invent. `ServerRecords::store` then gives the record its own id and stamp.
Json columnsOf(const Json& sent, std::initializer_list<ServerColumn> columns) {
    // Starts as an object, so a request with none of the columns gives {} and not null, and the
    // caller can go on adding fields to it.
    Json kept = Json::object();
    // The presence test comes before the read because `sent` is const: indexing a const JSON
    // object with a key it lacks is not allowed. A column sent as null is present, and is kept as
    // null when its kind is `AsSent`.
    for (const ServerColumn& c : columns)
        if (sent.contains(c.sent)) kept[c.stored] = heldAs(sent[c.sent], c.how);
    return kept;
}

// The columns a server keeps of a create, with its company; the stand-in stores them in its own
// form (whole amounts as integers, its date form) under its own id, and answers from that record.
Json keptOf(const Json& body, std::initializer_list<ServerColumn> columns) {
    Json kept = columnsOf(body, columns);
    // Written after the copy, so company 1 stands even if the request sent a `company_id` that was
    // among the columns.
    kept["company_id"] = 1;
    return kept;
}

// A server written apart for the JSON families: it keeps each create in its own records (its ids,
// whole amounts as integers, its own date form), lists them back, and — when told to — answers a
// create whose `client_uuid` it knows with the record it stored first.
class JsonStandIn {
public:
    // Describes one endpoint's habits as data, so that one class can play many servers. The cases
    // fill it by position, so a new field belongs at the end, with a default, or the existing
    // braces would set the wrong members.
    struct Endpoint {
        // Does two jobs: it is the path the POST is answered on and the key under which
        // `ServerRecords` files the records. The list is read under this key even when another
        // endpoint serves it.
        std::string name;
        // Picks the reply's shape in `_reply`: {"success":true,"data":{"id":1}} when true,
        // {"id":1,"success":true} when false.
        bool idInData = false;        // the reply's id inside "data", else at the top level
        std::string listKey = "data"; // where the GET lists the records
        // The fields this server keeps of a create it is sent; `ServerRecords::store` writes them in
        // its own form (its id and stamp, whole amounts as integers, its dates), and every reply and
        // list is read from what it stored, never from the request.
        std::function<Json(const Json& body, int64_t id)> record;
        // Used when the records are created at one address and read at another, as with the school
        // fees, which are posted to `school_fees.php` and listed by `school_reception.php`. Empty
        // means the GET is answered at `name`.
        std::string listEndpoint = {}; // where the records are read, when not `name`
        bool listInData = false;       // the list under `listKey` of "data"
    };

    JsonStandIn(FakeServer& server, Endpoint e, bool honoursKeys) : _e(std::move(e)), _records(honoursKeys) {
        server.on(QStringLiteral("POST"), QString::fromStdString(_e.name), [this](const RecordedRequest& r) {
            // Held over the lookup and the store together: two posts with one key could otherwise
            // both find nothing and both be stored.
            std::lock_guard lock(_mutex);
            // Some families post JSON and some a form. The form is turned into a JSON object of
            // texts, so the rest of the handler and the `record` functions read both alike.
            const Json body = r.json ? *r.json : formOf(r);
            // A request without a key gives "", which lets the create go through here; the tests
            // look at the recorded requests afterwards and fail on an empty key.
            const std::string uuid = body.value("client_uuid", "");
            // The early return is what makes a repeated create harmless on a server that honours
            // keys: nothing is added, and the reply is built from the first record. A null means
            // nothing is known under this key.
            if (const Json first = _records.known(_e.name, uuid); !first.is_null()) return _reply(first);
            // The number handed to `record` is the count before storing plus one, so the first
            // create gets 1 and a voucher such as "SOR-1". It serves the numbers a server makes
            // up.
            return _reply(_records.store(_e.name, _e.record(body, int64_t(_records.count(_e.name)) + 1), uuid));
        });
        const std::string& list = _e.listEndpoint.empty() ? _e.name : _e.listEndpoint;
        // Answers from the stored records at the time of the GET, so a create whose reply was lost
        // still shows up here with its id. This is where a client can learn what became of it.
        server.on(QStringLiteral("GET"), QString::fromStdString(list), [this](const RecordedRequest&) {
            std::lock_guard lock(_mutex);
            const Json list = _records.list(_e.name);
            Json body = {{"success", true}, {_e.listKey, list}};
            // The accounts and the journal entries share `plan_comptable.php`, so the accounts'
            // list comes with an empty list of entries beside it.
            if (_e.listKey == "comptes") body["ecritures"] = Json::array();
            // Replaces the whole body, it does not add to it: for the hospital lists the result is
            // {"success":true,"data":{"fiches":[...]}}, with nothing left of the top-level form
            // built above.
            if (_e.listInData) body = {{"success", true}, {"data", {{_e.listKey, list}}}};
            return FakeReply::json(body);
        });
    }
    size_t count() const { return _records.count(_e.name); }

    // A form post's fields, as texts.
    static Json formOf(const RecordedRequest& r) {
        // The values stay texts whatever they mean, so a `record` function for a form family has
        // to convert them itself, as the returns do with the sale's id and the lines. It is public
        // and static because the create test uses it too, to read the key of a recorded request.
        Json body = Json::object();
        for (const QString& key : r.formKeys()) body[key.toStdString()] = r.formValue(key)->toStdString();
        return body;
    }

private:
    // Takes the stored record and not the request, so a retry answered from the first record
    // carries the same id and the same number as the reply that was lost.
    FakeReply _reply(const Json& record) const {
        Json fields = {{"id", record["id"]}};
        // Copies the server's own document number when the record has one: an expense answers with
        // `numero_bon`, an exchange with `numero_echange`, a production run with
        // `numero_production`. Other records answer with the id alone.
        for (const char* key : {"numero_bon", "numero_echange", "numero_production"})
            if (record.contains(key)) fields[key] = record[key];
        if (_e.idInData) return FakeReply::json({{"success", true}, {"data", fields}});
        Json reply = fields;
        reply["success"] = true;
        return FakeReply::json(reply);
    }

    const Endpoint _e;
    std::mutex _mutex;
    ServerRecords _records;
};

// The seeds are lambdas outside the class hierarchy, so they reach the fixture through its public
// part. The using-declarations make the base's helpers callable from them; a helper that a new
// seed needs has to be added to the list.
class FamiliesTest : public SalesSyncTest {
public:
    using SalesSyncTest::addClient;
    using SalesSyncTest::addProduct;
    using SalesSyncTest::addVente;
    using SalesSyncTest::chooseBranch;
    using SalesSyncTest::exec;
    using SalesSyncTest::one;
    // Gives the seeds the database service, from which they build a store when a row is easier to
    // insert through the store than by SQL.
    DatabaseService& db_() { return service; }

protected:
    void SetUp() override {
        SalesSyncTest::SetUp();
        // Set after the base's set-up so that nothing done there can replace it. Faults that
        // withhold a reply are waited out with these timeouts, and the wait must fit inside the 10
        // seconds each test gives a run.
        sync::setTimeouts(kFaultTimeouts);
    }
};

// One family's row in the create test. The table name and the condition are pasted into SQL as
// they are, so both must be valid SQL and come from literals.
struct JsonFamilyCase {
    const char* name;
    Family family;
    const char* table;
    const char* pendingWhere; // the row still waits
    JsonStandIn::Endpoint endpoint;
    // Must leave exactly one waiting row in `table`, since the test expects one record on the
    // server at the end. Parents the row names have to be written as synced, with a server id.
    std::function<void(FamiliesTest&)> seed;
    bool leavesQueue = false; // a queue keeps no server id: an accepted row leaves its table
};

// Runs each family with each fault, against a server that honours keys and one that ignores them.
// The last is the harder one: there a blind second create makes a second record.
class OneRecordPerFamilyRowTest
    : public FamiliesTest,
      public ::testing::WithParamInterface<std::tuple<JsonFamilyCase, FaultCase, bool>> {
protected:
    // The query has to name its result `n`.
    int64_t count(const std::string& sql) { return one(sql)["n"].get<int64_t>(); }
    // Adds the rows that still match the family's condition to the keys whose outcome is unknown.
    // The second part is not limited to the case's table, so a doubt left on a parent row would
    // also keep the count above 0. A row in doubt may be counted twice, which does no harm because
    // the test asks only for 0.
    int64_t pending(const JsonFamilyCase& c) {
        return count(std::string("SELECT COUNT(*) AS n FROM ") + c.table + " WHERE " + c.pendingWhere) +
               count("SELECT COUNT(*) AS n FROM sync_row_keys WHERE outcome_unknown = 1");
    }
};

TEST_P(OneRecordPerFamilyRowTest, PushesUntilCleanLeaveOneServerRecordAndOneLocalRow) {
    const auto& [c, fault, honours] = GetParam();
    JsonStandIn standIn(*server, c.endpoint, honours);
    c.seed(*this);
    // Taken after the seed and before any push, as the number to return to: a higher count later
    // would mean a listed record was added as a new row and not matched to the waiting one.
    const int64_t localRows = count(std::string("SELECT COUNT(*) AS n FROM ") + c.table);
    server->fault(QStringLiteral("POST"), QString::fromStdString(c.endpoint.name), fault.fault);

    int runs = 0;
    // `runs == 0` forces the first push whatever the count says. After it the loop goes on just
    // while something waits, and stops after four runs so that a row that never settles fails the
    // test and does not hang it. A row left in doubt by run 1 and settled by run 2 ends with
    // `runs` at 2.
    while (runs < 4 && (runs == 0 || pending(c) > 0)) {
        runTask(sync::pushFamily(c.family), 10s);
        ++runs;
    }

    EXPECT_EQ(pending(c), 0) << "still pending after " << runs << " runs";
    // One record must be left under both kinds of server. If the server ignores keys, had stored
    // the first create and was then sent it again, this would read 2.
    EXPECT_EQ(standIn.count(), 1u);
    // Every attempt of the row carried its one key.
    std::set<std::string> keys;
    // Collects the keys in a set, so three attempts with the same key still give a size of 1. The
    // GETs to the same endpoint are left out; they carry no key and would add an empty one.
    for (const RecordedRequest& r : server->requests(QString::fromStdString(c.endpoint.name)))
        if (r.method == QLatin1String("POST")) keys.insert((r.json ? *r.json : JsonStandIn::formOf(r)).value("client_uuid", ""));
    EXPECT_EQ(keys.size(), 1u);
    // Needed beside the size check: if no attempt had carried a key, the set would hold the one
    // entry "" and its size would be 1 as well.
    EXPECT_FALSE(keys.count(""));
    // A queue's table has no server id to look at, so an accepted row shows by its absence, and
    // the `sync_id` check below would not fit the table.
    if (c.leavesQueue) {
        EXPECT_EQ(count(std::string("SELECT COUNT(*) AS n FROM ") + c.table), 0);
        return;
    }
    EXPECT_EQ(count(std::string("SELECT COUNT(*) AS n FROM ") + c.table), localRows);
    // The server's id must have reached the local row, and an empty text counts as missing just as
    // null does.
    EXPECT_EQ(count(std::string("SELECT COUNT(*) AS n FROM ") + c.table + " WHERE sync_id IS NULL OR sync_id = ''"), 0);
}

// Each entry gives, in order, the name, family, table, waiting condition, endpoint, seed and, for
// queues, a final true. The name becomes part of a test name, so it may hold letters, digits and
// underscores and must be unique. The `record` functions index the request directly, so a field
// they read has to be in the body, if only as null.
const JsonFamilyCase kJsonFamilies[] = {
    {"Category", Family::categories, "categories", "is_synced = 0",
     {"categories.php", false, "data", [](const Json& b, int64_t) { return Json{{"name", b["name"]}, {"company_id", 1}}; }},
     [](FamiliesTest& t) {
         // This table's row is marked as waiting by `is_synced = 0` alone; no pending action is
         // written.
         t.exec("INSERT INTO categories (name, company_id, is_synced) VALUES ('Boissons', 1, 0)");
     }},
    {"Expense", Family::depenses, "depenses", "pending_action IS NOT NULL",
     {"depenses.php", true, "data",
      [](const Json& b, int64_t id) {
          // The server gives the expense a number of its own: the row is seeded as
          // SORX202503070001 and the first record stored is SOR-1. The two therefore cannot be
          // matched by number.
          return Json{{"numero_bon", "SOR-" + std::to_string(id)}, {"motif", b["motif"]}, {"montant", b["montant"]},
                      {"devise", b["devise"]}, {"date_depense", b["date_depense"]}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         DepensesStore(t.db_()).insertDepense(expenseSeed(QStringLiteral("SORX202503070001"), QStringLiteral("Carburant")));
     }},
    {"Account", Family::comptes, "plan_comptable", "pending_action IS NOT NULL",
     {"plan_comptable.php", false, "comptes",
      [](const Json& b, int64_t) {
          return Json{{"compte_numero", b["compte_numero"]}, {"compte_nom", b["compte_nom"]},
                      {"compte_type", b["compte_type"]}, {"solde_initial", b["solde_initial"]}};
      }},
     [](FamiliesTest& t) {
         CompteComptable c(1, QStringLiteral("Caisse"), QStringLiteral("571"), QStringLiteral("actif"), 1500);
         // The case's condition looks at the pending action, so without this the account would not
         // count as waiting and the test would have nothing to push.
         c.pendingAction = QStringLiteral("create");
         AccountingStore(t.db_()).insertCompte(c);
     }},
    {"Employee", Family::employes, "employes", "pending_action IS NOT NULL",
     {"employes.php", true, "data",
      [](const Json& b, int64_t) {
          return Json{{"first_name", b["first_name"]}, {"last_name", b["last_name"]}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         // The row's `matricule` and `poste` are not among the fields the server keeps, so the
         // list gives the employee back by first and last name and company.
         t.exec("INSERT INTO employes (matricule, first_name, last_name, poste, company_id, pending_action, is_synced, "
                "date_embauche, created_at) VALUES ('E1', 'Ruth', 'Mbala', 'Caissière', 1, 'create', 0, "
                "'2024-01-15T00:00:00.000', '2024-01-15T00:00:00.000')");
     }},
    {"Punch", Family::pointages, "pointages", "pending_action IS NOT NULL",
     {"pointages.php", true, "data",
      [](const Json& b, int64_t) {
          return Json{{"type", b["type"]}, {"methode", b["methode"]}, {"date_pointage", b["date_pointage"]},
                      {"succursale_id", b["succursale_id"]}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         // The punch is told apart by its exact time, 08:01:02, with its type, method and branch,
         // all of which the server returns as it was sent them.
         t.exec("INSERT INTO pointages (user_id, company_id, succursale_id, type, methode, date_pointage, is_synced, "
                "pending_action, created_at) VALUES (7, 1, 3, 'entree', 'visage', '2025-03-07T08:01:02.000', 0, 'create', "
                "'2025-03-07T08:01:02.000')");
     }},
    {"Exchange", Family::echangesContrevaleur, "echanges_contrevaleur", "pending_action IS NOT NULL",
     {"echanges_contrevaleur.php", false, "data",
      [](const Json& b, int64_t id) {
          // The server stamps the exchange with its own clock.
          return Json{{"numero_echange", "EC-" + std::to_string(id)}, {"date_echange", "2025-03-07 10:00:00"},
                      {"nouveau_produit_id", b["nouveau_produit_id"]}, {"prix_ancien", b["prix_ancien"]},
                      {"prix_nouveau", b["prix_nouveau"]}, {"montant_paye", b["amount_paid"]}};
      }},
     [](FamiliesTest& t) {
         // "55" is the product's server id. With the product already synced, the exchange can name
         // it to the server, and the exchange is the one row left to send.
         const int64_t pain = t.addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
         // The old price, 1500.5, has a fraction while 2000 and 500 are whole, so one record holds
         // both a real and amounts the server turns into integers. The local number and time,
         // ECH-1 at 09:00, also differ from the server's EC-1 at 10:00.
         EchangeContrevaleur e{.numeroEchange = QStringLiteral("ECH-1"),
                               .typeClient = QStringLiteral("externe"),
                               .externeNom = QStringLiteral("Kabila"),
                               .dateEchange = DateTime::local(2025, 3, 7, 9),
                               .ancienProduitNom = QStringLiteral("Sac"),
                               .ancienProduitCurrency = QStringLiteral("CDF"),
                               .nouveauProduitId = pain,
                               .nouveauProduitCurrency = QStringLiteral("CDF"),
                               .prixAncien = 1500.5,
                               .prixNouveau = 2000,
                               .montantPaye = 500,
                               .paymentMethod = QStringLiteral("cash"),
                               .companyId = 1,
                               .pendingAction = QStringLiteral("create")};
         RetoursStore(t.db_()).insertEchangeContrevaleur(e);
     }},
    // Accounting: both accounts of an entry are on the server already (ids 21 and 22).
    {"JournalEntry", Family::ecritures, "ecritures_journal", "pending_action IS NOT NULL",
     {"plan_comptable.php", false, "ecritures",
      [](const Json& b, int64_t) {
          // The amount goes as decimal text and the accounts as the server's ids in text; the
          // server keeps numbers, and the day in its own form. The voucher is the user's.
          return keptOf(b, {"numero_piece", {"date_ecriture", Held::DayTime}, "libelle", {"compte_debit_id", Held::Number},
                            {"compte_credit_id", Held::Number}, {"montant", Held::Number}});
      }},
     [](FamiliesTest& t) {
         // The local ids are 1 and 2, the server's 21 and 22. The entry below debits local account
         // 2 and credits local account 1, so on the server it is an entry from 22 to 21.
         t.exec("INSERT INTO plan_comptable (id, compte_numero, compte_nom, compte_type, company_id, sync_id, is_synced) "
                "VALUES (1, '571', 'Caisse', 'actif', 1, '21', 1), (2, '601', 'Achats', 'charge', 1, '22', 1)");
         // The day is stored with a midnight time and the amount as the number 1500. The voucher
         // PC-7 is kept by the server unchanged, unlike the numbers of expenses and exchanges.
         t.exec("INSERT INTO ecritures_journal (numero_piece, date_ecriture, libelle, compte_debit_id, compte_credit_id, "
                "montant, company_id, is_synced, pending_action) VALUES ('PC-7', '2025-03-07T00:00:00.000', 'Achat farine', 2, "
                "1, 1500, 1, 0, 'create')");
     }},
    // Production: a recipe's products are on the server already (ids 55 and 56).
    {"Recipe", Family::recettes, "production_recettes", "pending_action IS NOT NULL",
     {"stock_production.php", true, "data",
      [](const Json& b, int64_t) {
          // The server lists a recipe's lines under its own names.
          Json record = keptOf(b, {"nom", {"produit_fini_id", Held::Number}, {"quantite_produite", Held::Number},
                                   "unite_produit"});
          // `keptOf` handles flat columns, so the lines are built apart. Starting from an empty
          // array means a recipe without lines is listed with [] and not without the field.
          record["ingredients"] = Json::array();
          for (const Json& line : b["ingredients"])
              record["ingredients"].push_back(columnsOf(line, {{"produit_id", Held::Number, "produit_ingredient_id"},
                                                               {"quantite", Held::Number, "quantite_necessaire"},
                                                               {"unite", Held::AsSent, "unite_affichage"},
                                                               {"est_reference", Held::Flag}}));
          return record;
      }},
     [](FamiliesTest& t) {
         const int64_t pain = t.addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
         const int64_t farine = t.addProduct(QStringLiteral("Farine"), QStringLiteral("56"));
         // The recipe's id is fixed at 4 because the ingredient below has to name it. It makes 40
         // pieces of the product bound to `pain`.
         t.exec("INSERT INTO production_recettes (id, nom, produit_fini_id, quantite_produite, unite_produit, company_id, "
                "is_synced, pending_action) VALUES (4, 'Pain', ?, 40, 'pièce', 1, 0, 'create')",
                {pain});
         // The quantity 2.5 and the flag 1 come back under other names or kinds:
         // `quantite_necessaire` 2.5 and `est_reference` held as a number, whatever form the flag
         // was sent in.
         t.exec("INSERT INTO production_recette_ingredients (recette_id, produit_ingredient_id, quantite_necessaire, "
                "unite_affichage, est_reference) VALUES (4, ?, 2.5, 'kg', 1)",
                {farine});
     }},
    {"ProductionRun", Family::production, "production_mouvements", "pending_action IS NOT NULL",
     {"stock_production.php", true, "data",
      [](const Json& b, int64_t id) {
          // The server numbers the run and dates it when it receives it; it knows the user by the token.
          return Json{{"numero_production", "PRD-2025-" + std::to_string(id)}, {"recette_id", b["recette_id"]},
                      {"quantite_reference_saisie", b["quantite_reference_saisie"]}, {"notes", b["notes"]},
                      {"succursale_id", b["succursale_id"]}, {"created_by", 7}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         // Made here the day before it could be sent.
         t.exec("INSERT INTO production_recettes (id, nom, company_id, sync_id, is_synced) VALUES (4, 'Pain', 1, '41', 1)");
         // The run names its recipe by local id 4, whose server id is 41. Its number,
         // PRODX202503060001, is replaced on the server by PRD-2025-1, and its creation time lies
         // 86400 seconds, one day, before the present.
         t.exec("INSERT INTO production_mouvements (numero_production, recette_id, quantite_reference_saisie, notes, "
                "succursale_id, created_by, company_id, is_synced, pending_action, created_at) VALUES "
                "('PRODX202503060001', 4, 2.5, '', 3, 7, 1, 0, 'create', ?)",
                {Clock::now().addSeconds(-86400).toIsoString()});
     }},
    {"SchoolYear", Family::schoolYears, "school_years", "is_synced = 0",
     {"school_years.php", true, "data", [](const Json& b, int64_t) { return Json{{"libelle", b["libelle"]}}; }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO school_years (libelle, company_id, is_synced, pending_action) "
                "VALUES ('2024-2025', 1, 0, 'create')");
     }},
    {"SchoolSection", Family::schoolSections, "school_sections", "is_synced = 0",
     {"school_sections.php", true, "data", [](const Json& b, int64_t) { return Json{{"nom", b["nom"]}}; }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO school_sections (nom, company_id, is_synced, pending_action) "
                "VALUES ('Scientifique', 1, 0, 'create')");
     }},
    {"SchoolOption", Family::schoolOptions, "school_options", "is_synced = 0",
     {"school_options.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"nom", b["nom"]}, {"section_id", b["section_id"]}}; }},
     [](FamiliesTest& t) {
         // The parent section is local 4 and server 9. The option below carries the local id,
         // which has to be turned into the server's before it can be sent.
         t.exec("INSERT INTO school_sections (id, nom, company_id, is_synced, sync_id) VALUES (4, 'Scientifique', 1, 1, '9')");
         t.exec("INSERT INTO school_options (nom, section_id, company_id, is_synced, pending_action) "
                "VALUES ('Biochimie', 4, 1, 0, 'create')");
     }},
    {"SchoolClass", Family::schoolClasses, "school_classes", "is_synced = 0",
     {"school_classes.php", true, "data",
      [](const Json& b, int64_t) {
          return Json{{"nom", b["nom"]}, {"school_year_id", b["school_year_id"]}, {"section_id", b["section_id"]}};
      }},
     [](FamiliesTest& t) {
         // The current branch is set to 3, the same as the `succursale_id` of the class seeded
         // below.
         t.chooseBranch(3, 12);
         t.exec("INSERT INTO school_years (id, libelle, company_id, is_synced, sync_id) VALUES (2, '2024-2025', 1, 1, '8')");
         t.exec("INSERT INTO school_sections (id, nom, company_id, is_synced, sync_id) VALUES (4, 'Scientifique', 1, 1, '9')");
         // The class names two parents at once, year 2 and section 4, known to the server as 8 and
         // 9.
         t.exec("INSERT INTO school_classes (nom, school_year_id, section_id, succursale_id, company_id, is_synced, "
                "pending_action) VALUES ('1ère A', 2, 4, 3, 1, 0, 'create')");
     }},
    // School: branch 3 is the current one; parents of a row are on the server already (ids 41, 31, 71, 51).
    {"Pupil", Family::students, "students", "is_synced = 0",
     {"students.php", true, "data",
      [](const Json& b, int64_t id) {
          // `postnom` is read although the seed leaves it out, so the body must carry the key even
          // when the row has no value. The `matricule` is the server's own, EL-1 for the first
          // pupil, and the branch is fixed at 3 here and not taken from the request.
          return Json{{"nom", b["nom"]}, {"postnom", b["postnom"]}, {"prenom", b["prenom"]},
                      {"date_naissance", b["date_naissance"]}, {"matricule", "EL-" + std::to_string(id)},
                      {"succursale_id", 3}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 12);
         t.exec("INSERT INTO students (nom, prenom, date_naissance, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('Kabila', 'Ruth', '2014-05-01', 3, 1, 0, 'create')");
     }},
    {"Enrolment", Family::studentEnrollments, "student_enrollments", "is_synced = 0",
     {"student_enrollments.php", true, "data",
      [](const Json& b, int64_t) {
          return Json{{"student_id", b["student_id"]}, {"school_class_id", b["school_class_id"]},
                      {"date_inscription", b["date_inscription"]}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 12);
         // No id is given here or for the pupil below. Each is the first row of its table and gets
         // id 1, which is what the enrolment's `student_id` and `school_class_id` rely on; a row
         // added earlier in either table would break the link.
         t.exec("INSERT INTO school_classes (nom, succursale_id, company_id, sync_id, is_synced) VALUES ('6e A', 3, 1, '31', 1)");
         t.exec("INSERT INTO students (nom, succursale_id, company_id, sync_id, is_synced) VALUES ('Kabila', 3, 1, '41', 1)");
         t.exec("INSERT INTO student_enrollments (student_id, school_class_id, date_inscription, succursale_id, "
                "company_id, is_synced, pending_action) VALUES (1, 1, '2024-09-02', 3, 1, 0, 'create')");
     }},
    {"Parent", Family::schoolParents, "school_parents", "is_synced = 0",
     {"school_parents.php", true, "data",
      [](const Json& b, int64_t) {
          return Json{{"nom_complet", b["nom_complet"]}, {"telephone", b["telephone"]}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO school_parents (nom_complet, telephone, company_id, is_synced, pending_action) "
                "VALUES ('Marie Kabila', '0810000001', 1, 0, 'create')");
     }},
    {"ParentLink", Family::studentParents, "student_parents", "is_synced = 0",
     {"school_parents.php", true, "links",
      [](const Json& b, int64_t) {
          // The links are posted to the same endpoint as the parents but listed under "links", so
          // it is the list key that tells the two families apart.
          return Json{{"student_id", b["student_id"]}, {"parent_id", b["parent_id"]}, {"relation", b["relation"]}};
      }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 12);
         t.exec("INSERT INTO students (nom, succursale_id, company_id, sync_id, is_synced) VALUES ('Kabila', 3, 1, '41', 1)");
         t.exec("INSERT INTO school_parents (nom_complet, company_id, sync_id, is_synced) VALUES ('Marie', 1, '71', 1)");
         // Names the pupil and the parent by the ids they get as first rows, 1 and 1, known to the
         // server as 41 and 71.
         t.exec("INSERT INTO student_parents (student_id, parent_id, relation, company_id, is_synced, pending_action) "
                "VALUES (1, 1, 'mere', 1, 0, 'create')");
     }},
    {"Teacher", Family::teachers, "teachers", "is_synced = 0",
     {"school_teachers.php", true, "data",
      [](const Json& b, int64_t) {
          // `telephone` is another field the seed leaves out and the server still reads, so it has
          // to be in the request as a key.
          return Json{{"nom", b["nom"]}, {"prenom", b["prenom"]}, {"telephone", b["telephone"]},
                      {"succursale_id", b["succursale_id"]}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO teachers (nom, prenom, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('Mukendi', 'Jean', 3, 1, 0, 'create')");
     }},
    {"Subject", Family::subjects, "subjects", "is_synced = 0",
     {"school_subjects.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"nom", b["nom"]}, {"code", b["code"]}, {"company_id", 1}}; }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO subjects (nom, code, company_id, is_synced, pending_action) VALUES ('Chimie', 'CH', 1, 0, 'create')");
     }},
    {"Fee", Family::schoolFees, "school_fees", "is_synced = 0",
     {"school_fees.php", true, "fees_of_year",
      [](const Json& b, int64_t) {
          // The school year kept here is the server's id for it as sent in the body; locally the
          // fee below points to year 1, whose server id is 21.
          return Json{{"nom", b["nom"]}, {"montant", b["montant"]}, {"school_year_id", b["school_year_id"]}, {"company_id", 1}};
      },
      "school_reception.php"},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 12);
         t.exec("INSERT INTO school_years (libelle, company_id, sync_id, is_synced) VALUES ('2024-2025', 1, '21', 1)");
         t.exec("INSERT INTO school_fees (nom, montant, school_year_id, company_id, is_synced, pending_action) "
                "VALUES ('Minerval', 150000, 1, 1, 0, 'create')");
     }},
    {"FeeAssignment", Family::studentFeeDues, "student_fee_dues", "is_synced = 0",
     {"school_fee_students.php", true, "data",
      [](const Json& b, int64_t) {
          // The same value travels under two names: the create sends it as `fee_id` and the list
          // returns it as `school_fee_id`.
          return Json{{"school_fee_id", b["fee_id"]}, {"student_id", b["student_id"]}, {"montant_du", b["montant_du"]}};
      }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 12);
         t.exec("INSERT INTO students (nom, succursale_id, company_id, sync_id, is_synced) VALUES ('Kabila', 3, 1, '41', 1)");
         t.exec("INSERT INTO school_fees (nom, montant, company_id, sync_id, is_synced) VALUES ('Minerval', 150000, 1, '51', 1)");
         // Refers to pupil 1 and fee 1, the first rows of their tables, with server ids 41 and 51.
         // The amount due, 150000, equals the fee's own amount.
         t.exec("INSERT INTO student_fee_dues (student_id, school_fee_id, montant_du, company_id, is_synced, pending_action) "
                "VALUES (1, 1, 150000, 1, 0, 'create')");
     }},
    // Hospital, in branch 3: the registry, care and billing.
    {"Patient", Family::patients, "patients", "is_synced = 0",
     {"hopital_patients.php", true, "data",
      [](const Json& b, int64_t) {
          return Json{{"nom", b["nom"]}, {"prenom", b["prenom"]}, {"telephone", b["telephone"]},
                      {"succursale_id", 3}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO patients (nom, prenom, telephone, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('Kabila', 'Jean', '0810000001', 3, 1, 0, 'create')");
     }},
    {"HospitalStaff", Family::hopitalPersonnel, "hopital_personnel", "is_synced = 0",
     {"hopital_personnel.php", true, "data",
      [](const Json& b, int64_t) {
          // The seed gives no `fonction`, yet it is read here, so the staff request must hold it
          // at least as null.
          return Json{{"nom", b["nom"]}, {"prenom", b["prenom"]}, {"fonction", b["fonction"]}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO hopital_personnel (nom, prenom, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('Mukendi', 'Paul', 3, 1, 0, 'create')");
     }},
    {"HospitalService", Family::hopitalServices, "hopital_services", "is_synced = 0",
     {"hopital_services.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"nom", b["nom"]}, {"prix", b["prix"]}, {"company_id", 1}}; }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO hopital_services (nom, prix, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('Maternité', 25000, 3, 1, 0, 'create')");
     }},
    {"HospitalRoom", Family::hopitalChambres, "hopital_chambres", "is_synced = 0",
     {"hopital_chambres.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"numero", b["numero"]}, {"company_id", 1}}; }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO hopital_chambres (numero, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('101', 3, 1, 0, 'create')");
     }},
    {"HospitalBed", Family::hopitalLits, "hopital_lits", "is_synced = 0",
     {"hopital_lits.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"numero", b["numero"]}, {"chambre_id", b["chambre_id"]}, {"company_id", 1}}; }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO hopital_chambres (id, numero, succursale_id, company_id, is_synced, sync_id) "
                "VALUES (4, '101', 3, 1, 1, '31')");
         // The bed hangs on local room 4, which the server knows as 31. The room is written as
         // synced, so the bed does not have to wait for it.
         t.exec("INSERT INTO hopital_lits (chambre_id, numero, succursale_id, company_id, is_synced, pending_action) "
                "VALUES (4, 'L1', 3, 1, 0, 'create')");
     }},
    {"ConsultationTicket", Family::fichesConsultation, "fiches_consultation", "is_synced = 0",
     {"hopital_fiches.php", true, "fiches",
      [](const Json& b, int64_t) {
          // The columns are bare names, so the amount and the day are kept as sent. The ticket is
          // listed inside "data", under "fiches".
          return keptOf(b, {"patient_id", "montant", "date_achat"});
      },
      {}, true},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO patients (id, nom, succursale_id, company_id, is_synced, sync_id) VALUES (2, 'Kabila', 3, 1, 1, '41')");
         t.exec("INSERT INTO fiches_consultation (patient_id, montant, date_achat, succursale_id, company_id, is_synced, "
                "pending_action) VALUES (2, 5000, '2025-03-07', 3, 1, 0, 'create')");
     }},
    {"Consultation", Family::consultations, "consultations", "is_synced = 0",
     {"hopital_consultations.php", true, "consultations",
      [](const Json& b, int64_t) {
          return Json{{"patient_id", b["patient_id"]}, {"fiche_id", b["fiche_id"]},
                      {"date_consultation", b["date_consultation"]}, {"company_id", 1}};
      },
      {}, true},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO patients (id, nom, succursale_id, company_id, is_synced, sync_id) VALUES (2, 'Kabila', 3, 1, 1, '41')");
         t.exec("INSERT INTO fiches_consultation (id, patient_id, date_achat, succursale_id, company_id, is_synced, sync_id) "
                "VALUES (5, 2, '2025-03-07', 3, 1, 1, '71')");
         // The consultation names both the patient, local 2 and server 41, and a ticket already
         // accepted, local 5 and server 71.
         t.exec("INSERT INTO consultations (patient_id, fiche_id, date_consultation, succursale_id, company_id, is_synced, "
                "pending_action) VALUES (2, 5, '2025-03-07', 3, 1, 0, 'create')");
     }},
    {"HospitalStay", Family::hospitalisations, "hospitalisations", "is_synced = 0",
     {"hopital_hospitalisations.php", true, "data",
      [](const Json& b, int64_t) {
          return Json{{"patient_id", b["patient_id"]}, {"service_id", b["service_id"]}, {"chambre_id", b["chambre_id"]},
                      {"lit_id", b["lit_id"]}, {"date_entree", b["date_entree"]}, {"company_id", 1}};
      }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO patients (id, nom, succursale_id, company_id, is_synced, sync_id) VALUES (2, 'Kabila', 3, 1, 1, '41')");
         t.exec("INSERT INTO hopital_services (id, nom, succursale_id, company_id, is_synced, sync_id) "
                "VALUES (3, 'Maternité', 3, 1, 1, '21')");
         t.exec("INSERT INTO hopital_chambres (id, numero, succursale_id, company_id, is_synced, sync_id) "
                "VALUES (4, '101', 3, 1, 1, '31')");
         t.exec("INSERT INTO hopital_lits (id, chambre_id, numero, succursale_id, company_id, is_synced, sync_id) "
                "VALUES (6, 4, 'L1', 3, 1, 1, '51')");
         // Four parents are named by local ids 2, 3, 4 and 6, standing for 41, 21, 31 and 51 on
         // the server. The eight values are all different, so a parent taken for another, or a
         // local id sent as a server's, can be seen in the recorded request.
         t.exec("INSERT INTO hospitalisations (patient_id, service_id, chambre_id, lit_id, date_entree, succursale_id, "
                "company_id, is_synced, pending_action) VALUES (2, 3, 4, 6, '2025-03-07', 3, 1, 0, 'create')");
     }},
    {"LabAnalysis", Family::analysesLabo, "analyses_labo", "is_synced = 0",
     {"hopital_laboratoire.php", true, "analyses",
      [](const Json& b, int64_t) {
          return Json{{"patient_id", b["patient_id"]}, {"type_analyse", b["type_analyse"]},
                      {"date_demande", b["date_demande"]}, {"company_id", 1}};
      },
      {}, true},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO patients (id, nom, succursale_id, company_id, is_synced, sync_id) VALUES (2, 'Kabila', 3, 1, 1, '41')");
         t.exec("INSERT INTO analyses_labo (patient_id, type_analyse, date_demande, succursale_id, company_id, is_synced, "
                "pending_action) VALUES (2, 'NFS', '2025-03-07', 3, 1, 0, 'create')");
     }},
    {"Imaging", Family::examensImagerie, "examens_imagerie", "is_synced = 0",
     {"hopital_imagerie.php", true, "examens",
      [](const Json& b, int64_t) {
          return Json{{"patient_id", b["patient_id"]}, {"type_examen", b["type_examen"]},
                      {"date_demande", b["date_demande"]}, {"company_id", 1}};
      },
      {}, true},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO patients (id, nom, succursale_id, company_id, is_synced, sync_id) VALUES (2, 'Kabila', 3, 1, 1, '41')");
         t.exec("INSERT INTO examens_imagerie (patient_id, type_examen, date_demande, succursale_id, company_id, is_synced, "
                "pending_action) VALUES (2, 'Radio', '2025-03-07', 3, 1, 0, 'create')");
     }},
    {"PatientInvoice", Family::facturesPatient, "factures_patient", "is_synced = 0",
     {"hopital_facturation.php", true, "factures",
      [](const Json& b, int64_t) {
          // Only the invoice's own fields are kept. The line seeded with it is part of what is
          // pushed locally but does not appear in the listed record.
          return Json{{"patient_id", b["patient_id"]}, {"devise", b["devise"]}, {"date_facture", b["date_facture"]},
                      {"company_id", 1}};
      },
      {}, true},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO patients (id, nom, succursale_id, company_id, is_synced, sync_id) VALUES (2, 'Kabila', 3, 1, 1, '41')");
         // Id 8 is fixed so that the line below can point to it.
         t.exec("INSERT INTO factures_patient (id, patient_id, devise, date_facture, succursale_id, company_id, is_synced, "
                "pending_action) VALUES (8, 2, 'USD', '2025-03-07', 3, 1, 0, 'create')");
         // The line has a pending action of its own, but the case counts rows of
         // `factures_patient`, so it is the invoice that decides when the test is done.
         t.exec("INSERT INTO facture_lignes (facture_id, type, libelle, montant, company_id, is_synced, pending_action) "
                "VALUES (8, 'service', 'Consultation', 20, 1, 0, 'create')");
     }},
    {"InvoicePayment", Family::facturePaiements, "facture_paiements", "is_synced = 0",
     {"hopital_facturation.php", true, "paiements",
      [](const Json& b, int64_t) {
          // Payments share the invoices' endpoint and are listed under "paiements". The row's
          // currency is not among the kept columns, so the list does not give it back.
          return keptOf(b, {"facture_id", "montant", "mode_paiement", "date_paiement"});
      },
      {}, true},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 13);
         t.exec("INSERT INTO patients (id, nom, succursale_id, company_id, is_synced, sync_id) VALUES (2, 'Kabila', 3, 1, 1, '41')");
         // The invoice is already on the server as 70, so the payment of 30 below is the one row
         // waiting.
         t.exec("INSERT INTO factures_patient (id, patient_id, devise, date_facture, succursale_id, company_id, is_synced, "
                "sync_id) VALUES (8, 2, 'USD', '2025-03-07', 3, 1, 1, '70')");
         t.exec("INSERT INTO facture_paiements (facture_id, montant, devise, mode_paiement, date_paiement, succursale_id, "
                "company_id, is_synced, pending_action) VALUES (8, 30, 'USD', 'cash', '2025-03-07', 3, 1, 0, 'create')");
      }},
    // Hotel and lettings: a room, client, tenant and contract a row names are on the server already
    // (ids 21, 42, 31, 61).
    {"RoomCategory", Family::roomCategories, "room_categories", "pending_action IS NOT NULL",
     {"room_categories.php", true, "data", [](const Json& b, int64_t) { return Json{{"name", b["name"]}, {"company_id", 1}}; }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO room_categories (name, company_id, is_synced, pending_action) VALUES ('Suite', 1, 0, 'create')");
     }},
    {"Room", Family::rooms, "rooms", "pending_action IS NOT NULL",
     {"rooms.php", true, "data", [](const Json& b, int64_t) { return Json{{"room_number", b["room_number"]}}; }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO rooms (room_number, company_id, is_synced, pending_action) VALUES ('101', 1, 0, 'create')");
     }},
    {"Reservation", Family::reservations, "reservations", "pending_action IS NOT NULL",
     {"mobile_reception.php", true, "data",
      [](const Json& b, int64_t) {
          // The server sets the stay's times itself.
          return Json{{"room_id", b["room_id"]}, {"client_id", b["client_id"]}, {"total_price", b["total_price"]},
                      {"check_in", "2025-03-07 10:00:00"}, {"check_out", "2025-03-09 10:00:00"}};
      }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO rooms (id, room_number, company_id, sync_id, is_synced) VALUES (5, '101', 1, '21', 1)");
         t.exec("INSERT INTO clients (id, first_name, last_name, phone, company_id, sync_id, is_synced) "
                "VALUES (6, 'Jean', 'K', '0810', 1, '42', 1)");
         // The stay's times match the ones the server sets by itself, 10:00 on the 7th and on the
         // 9th, so the listed record agrees with the row even though these times are not taken
         // from the request.
         t.exec("INSERT INTO reservations (client_id, room_id, check_in, check_out, total_price, created_by, company_id, "
                "is_synced, pending_action) VALUES (6, 5, '2025-03-07T10:00:00.000', '2025-03-09T10:00:00.000', 120, 7, 1, "
                "0, 'create')");
     }},
    {"Tenant", Family::locataires, "locataires", "pending_action IS NOT NULL",
     {"locataires.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"nom", b["nom"]}, {"prenom", b["prenom"]}, {"telephone", b["telephone"]}}; }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO locataires (nom, prenom, telephone, company_id, is_synced, pending_action) "
                "VALUES ('Mbala', 'Awa', '0810', 1, 0, 'create')");
     }},
    {"Lease", Family::contratsLocation, "contrats_location", "pending_action IS NOT NULL",
     {"contrats_location.php", true, "data",
      [](const Json& b, int64_t id) {
          // The contract is renumbered by the server: the row is written as C-1 and the first
          // record is CTR-1.
          return Json{{"locataire_id", b["locataire_id"]}, {"room_id", b["room_id"]}, {"date_debut", b["date_debut"]},
                      {"numero_contrat", "CTR-" + std::to_string(id)}};
      }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO rooms (id, room_number, company_id, sync_id, is_synced) VALUES (5, '101', 1, '21', 1)");
         t.exec("INSERT INTO locataires (id, nom, prenom, telephone, company_id, sync_id, is_synced) "
                "VALUES (6, 'Mbala', 'Awa', '0810', 1, '31', 1)");
         t.exec("INSERT INTO contrats_location (locataire_id, room_id, numero_contrat, date_debut, date_fin, loyer_mensuel, "
                "created_by, company_id, is_synced, pending_action) VALUES (6, 5, 'C-1', '2025-03-01T00:00:00.000', "
                "'2026-02-28T00:00:00.000', 250, 7, 1, 0, 'create')");
     }},
    {"RentPayment", Family::paiementsLoyer, "paiements_loyer", "pending_action IS NOT NULL",
     {"paiements_loyer.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"contrat_id", b["contrat_id"]}, {"mois", b["mois"]}, {"montant", b["montant"]}}; }},
     [](FamiliesTest& t) {
         // The contract points to tenant 1 and room 1, for which no rows are made: the payment
         // refers to the contract alone, local 6 and server 61.
         t.exec("INSERT INTO contrats_location (id, locataire_id, room_id, numero_contrat, date_debut, date_fin, "
                "loyer_mensuel, created_by, company_id, sync_id, is_synced) VALUES (6, 1, 1, 'CTR-61', "
                "'2025-03-01T00:00:00.000', '2026-02-28T00:00:00.000', 250, 7, 1, '61', 1)");
         // This row is written with a `client_uuid` already in it, unlike the others inserted by
         // SQL here. The same checks apply: all attempts must carry one key, and it must not be
         // empty.
         t.exec("INSERT INTO paiements_loyer (client_uuid, contrat_id, mois, montant, created_by, company_id, is_synced, "
                "pending_action) VALUES ('18f2a-0badcafe', 6, '2025-03-15T00:00:00.000', 250, 7, 1, 0, 'create')");
      }},
    // Rental and salon: branch 3 is the current one; a row's category is on the server already (id 41).
    {"RentalCategory", Family::locationCategories, "location_categories", "pending_action IS NOT NULL",
     {"location_categories.php", true, "data", [](const Json& b, int64_t) { return Json{{"nom", b["nom"]}}; }},
     [](FamiliesTest& t) {
         t.exec("INSERT INTO location_categories (nom, company_id, is_synced, pending_action) VALUES ('Son', 1, 0, 'create')");
     }},
    {"RentalHall", Family::locationSalles, "location_salles", "pending_action IS NOT NULL",
     {"location_salles.php", true, "data",
      [](const Json& b, int64_t) {
          return Json{{"nom", b["nom"]}, {"categorie_id", b["categorie_id"]}, {"succursale_id", b["succursale_id"]}};
      }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 10);
         t.exec("INSERT INTO location_categories (id, nom, company_id, is_synced, sync_id) VALUES (4, 'Salles', 1, 1, '41')");
         // The hall's category is local 4 and server 41, and its branch is the current one, 3.
         t.exec("INSERT INTO location_salles (nom, categorie_id, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('Salle Kivu', 4, 3, 1, 0, 'create')");
     }},
    {"RentalEquipment", Family::locationMateriel, "location_materiel", "pending_action IS NOT NULL",
     {"location_materiel.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"nom", b["nom"]}, {"succursale_id", b["succursale_id"]}}; }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 10);
         t.exec("INSERT INTO location_materiel (nom, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('Chaises', 3, 1, 0, 'create')");
     }},
    {"Stylist", Family::coiffeurs, "coiffeurs", "pending_action IS NOT NULL",
     {"coiffeurs.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"nom", b["nom"]}, {"succursale_id", b["succursale_id"]}}; }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 11);
         t.exec("INSERT INTO coiffeurs (nom, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('Mado', 3, 1, 0, 'create')");
     }},
    {"SalonService", Family::servicesCoiffure, "services_coiffure", "pending_action IS NOT NULL",
     {"services_coiffure.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"nom", b["nom"]}, {"succursale_id", b["succursale_id"]}}; }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 11);
         t.exec("INSERT INTO services_coiffure (nom, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('Tresses', 3, 1, 0, 'create')");
     }},
    {"SalonChair", Family::tablesCoiffeur, "tables_coiffeur", "pending_action IS NOT NULL",
     {"tables_coiffeur.php", true, "data",
      [](const Json& b, int64_t) { return Json{{"numero", b["numero"]}, {"succursale_id", b["succursale_id"]}}; }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 11);
         t.exec("INSERT INTO tables_coiffeur (numero, succursale_id, company_id, is_synced, pending_action) "
                "VALUES ('4', 3, 1, 0, 'create')");
     }},
    {"Return", Family::retours, "retours_produits", "is_synced = 0",
     {"retours_produits.php", false, "data",
      [](const Json& sent, int64_t) {
          // The server keeps the reason, dates the return with its own clock, holds the sale's id as
          // a number and lists the lines under its product ids.
          Json kept = keptOf(sent, {"motif"});
          // A form field is text, so "901" has to be turned into the number 901 that the server
          // lists. `std::stoll` throws if the text does not start with a number, for instance if
          // the sale had no server id to send.
          kept["vente_id"] = std::stoll(sent["vente_id"].get<std::string>());
          kept["date_retour"] = "2025-03-07 10:00:00";
          kept["details"] = Json::array();
          // The lines travel as one form field holding JSON text, which is why they are parsed a
          // second time. Each line's `id` is listed as `produit_id`, so {"id":"55","quantite":1}
          // comes back as {"produit_id":"55","quantite":1}.
          for (const Json& line : Json::parse(sent["produits"].get<std::string>()))
              kept["details"].push_back({{"produit_id", line["id"]}, {"quantite", line["quantite"]}});
          return kept;
      }},
     [](FamiliesTest& t) {
         const int64_t pain = t.addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
         // The last argument is the sale's server id. The return stores the local id of the sale,
         // while the request has to name it as 901.
         const int64_t sale = t.addVente(QStringLiteral("VENTE-1"), {pain}, {}, QStringLiteral("901"));
         // One piece at 1000 is refunded in full, so the line's total is 1000 too. The local time,
         // 09:40, differs from the 10:00 the server stamps on the return.
         RetoursStore(t.db_()).insertRetourWithDetails(
             {{"numero_retour", "RET-1"}, {"vente_id", sale}, {"client_id", 0}, {"date_retour", "2025-03-07T09:40:00.000"}, {"motif", "casse"},
              {"company_id", 1}, {"created_at", "2025-03-07T09:40:00.000"}, {"is_synced", 0}},
             {{{"produit_id", pain}, {"quantite", 1}, {"prix_unitaire", 1000}, {"total_rembourse", 1000}}});
     }},
    // Tax queues: the tax fetch of the current branch lists the company's tariffs and remittances.
    {"TaxTariff", Family::taxTarifs, "pending_tax_tarifs", "1 = 1",
     {"tax_collection.php", false, "tax_tarifs",
      [](const Json& b, int64_t) {
          return Json{{"tax_type_id", b["tax_type_id"]}, {"tax_type_nom", "Place de marché"}, {"montant", b["montant"]},
                      {"devise", b["devise"]}, {"periodicite", b["periodicite"]}};
      }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 12);
         // The queue's rows have no pending flag, so the case's condition is "1 = 1": a row waits
         // for as long as it is in the table.
         t.exec("INSERT INTO pending_tax_tarifs (local_batch_id, tax_type_id, montant, devise, periodicite, company_id) "
                "VALUES ('TARIF-1', 4, 2500, 'USD', 'mensuelle', 1)");
     },
     true},
    {"TaxRemittance", Family::taxReversements, "pending_tax_reversements", "1 = 1",
     {"tax_collection.php", false, "reversements",
      [](const Json& b, int64_t) {
          // The server names the agent; what it expected comes from its own books.
          return Json{{"agent_nom", "Agent Mbuyi"}, {"date_debut", b["date_debut"]}, {"date_fin", b["date_fin"]},
                      {"montant_attendu", 80000.0}, {"montant_reverse", b["montant_reverse"]}, {"ecart", 5000.0},
                      {"devise", b["devise"]}};
      }},
     [](FamiliesTest& t) {
         t.chooseBranch(3, 12);
         t.exec("INSERT INTO pending_tax_reversements (local_batch_id, agent_user_id, agent_nom_cache, date_debut, "
                "date_fin, devise, montant_reverse, company_id) VALUES ('REV-1', 12, 'Agent Mbuyi', '2025-03-01', "
                "'2025-03-07', 'CDF', 75000, 1)");
     },
     true},
};

// The product of the three lists gives each test a name such as Category, the fault's name, then
// HonoursKeys or IgnoresKeys. Names must come out unique, or the suite cannot be registered.
INSTANTIATE_TEST_SUITE_P(Creates, OneRecordPerFamilyRowTest,
                         ::testing::Combine(::testing::ValuesIn(kJsonFamilies), ::testing::ValuesIn(kFaults),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name +
                                    (std::get<2>(info.param) ? "_HonoursKeys" : "_IgnoresKeys");
                         });

// ---- twins: two equal payments are two records ----------------------------------------------------

// Two rows equal in every part of their key (one patient's two cards of the same day and amount, one
// invoice's two equal payments); the first create is dropped before the server handles it.
struct TwinsCase {
    const char* name;
    Family family;
    const char* table;
    JsonStandIn::Endpoint endpoint;
    // The two rows must differ in nothing but their local id, and no other row may be in the
    // table: the test expects exactly two rows and two records.
    std::function<void(FamiliesTest&)> seed; // both rows
};

class PaymentTwinsTest : public FamiliesTest, public ::testing::WithParamInterface<std::tuple<TwinsCase, bool>> {};

// Guards against matching a row to a record by its contents alone. With the first create dropped
// and the second stored, the server lists one record that fits both rows; if the first row took
// it, one payment would be missing from the server.
TEST_P(PaymentTwinsTest, TheDroppedTwinIsSentAgainAndBothRowsSettle) {
    const auto& [c, honours] = GetParam();
    JsonStandIn standIn(*server, c.endpoint, honours);
    c.seed(*this);
    server->fault(QStringLiteral("POST"), QString::fromStdString(c.endpoint.name), Fault::dropBeforeStore);

    // Runs four times without looking at the state in between. The runs after both rows have
    // settled must add nothing, or the count of 2 below would be exceeded.
    for (int run = 0; run < 4; ++run) runTask(sync::pushFamily(c.family), 10s);

    EXPECT_EQ(standIn.count(), 2u);
    const auto ids = sqlite::query(db_().database(), std::string("SELECT sync_id FROM ") + c.table + " ORDER BY id");
    // An assert and not an expect, since the two lines after it index both rows.
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_FALSE(ids[0]["sync_id"].is_null());
    EXPECT_FALSE(ids[1]["sync_id"].is_null());
    // Each row must own a record of its own. Two filled ids would not be enough: both could hold
    // the id of the same record.
    EXPECT_NE(ids[0]["sync_id"], ids[1]["sync_id"]);
}

INSTANTIATE_TEST_SUITE_P(
    Payments, PaymentTwinsTest,
    ::testing::Combine(
        ::testing::Values(
            TwinsCase{"ConsultationTickets", Family::fichesConsultation, "fiches_consultation",
                      {"hopital_fiches.php", true, "fiches",
                       [](const Json& b, int64_t) {
                           return keptOf(b, {"patient_id", "montant", "date_achat"});
                       },
                       {}, true},
                      [](FamiliesTest& t) {
                          t.chooseBranch(3, 13);
                          t.exec("INSERT INTO patients (id, nom, succursale_id, company_id, is_synced, sync_id) "
                                 "VALUES (2, 'Kabila', 3, 1, 1, '41')");
                          // The same statement runs twice, so the cards agree in patient, amount
                          // and time, and just the id given by the table differs.
                          for (int i = 0; i < 2; ++i)
                              t.exec("INSERT INTO fiches_consultation (patient_id, montant, date_achat, succursale_id, "
                                     "company_id, is_synced, pending_action) VALUES (2, 1111, '2025-03-07T09:00:00.000', 3, "
                                     "1, 0, 'create')");
                      }},
            TwinsCase{"InvoicePayments", Family::facturePaiements, "facture_paiements",
                      {"hopital_facturation.php", true, "paiements",
                       [](const Json& b, int64_t) {
                           return keptOf(b, {"facture_id", "montant", "mode_paiement", "date_paiement"});
                       },
                       {}, true},
                      [](FamiliesTest& t) {
                          t.chooseBranch(3, 13);
                          t.exec("INSERT INTO patients (id, nom, succursale_id, company_id, is_synced, sync_id) "
                                 "VALUES (2, 'Kabila', 3, 1, 1, '41')");
                          t.exec("INSERT INTO factures_patient (id, patient_id, devise, date_facture, succursale_id, "
                                 "company_id, is_synced, sync_id) VALUES (8, 2, 'CDF', '2025-03-07', 3, 1, 1, '70')");
                          // Two payments of 1111 on one invoice, on one day, by one mode: nothing
                          // the server lists of them tells them apart except its own id and stamp.
                          for (int i = 0; i < 2; ++i)
                              t.exec("INSERT INTO facture_paiements (facture_id, montant, devise, mode_paiement, "
                                     "date_paiement, succursale_id, company_id, is_synced, pending_action) VALUES (8, "
                                     "1111, 'CDF', 'cash', '2025-03-07', 3, 1, 0, 'create')");
                      }}),
        ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_HonoursKeys" : "_IgnoresKeys");
    });

// ---- deletions whose reply is lost ----------------------------------------------------------------

// A server that deletes what it holds and answers no for what it does not (any other write: yes).
class DeletionStandIn {
public:
    // Starts with the single id held, as text. The handler keeps `this`, so the object has to live
    // until the last push of the test is over.
    DeletionStandIn(FakeServer& server, const std::string& endpoint, std::string idKey, int64_t held)
        : _idKey(std::move(idKey)), _held{std::to_string(held)} {
        server.on(QStringLiteral("POST"), QString::fromStdString(endpoint), [this](const RecordedRequest& r) {
            std::lock_guard lock(_mutex);
            const Json& b = *r.json;
            // `rfind` with position 0 matches at the start only, so it means "begins with":
            // "delete" and "delete_account" are deletions, "update" or a missing action is not,
            // and gets a plain yes.
            if (b.value("action", "").rfind("delete", 0) != 0) return FakeReply::json({{"success", true}});
            const Json id = b.value(_idKey, Json());
            // The id may come as the text "41" or the number 41; both become the key 41. A request
            // without the field gives the key "null", which is not held, and so is answered as not
            // found.
            const std::string key = id.is_string() ? id.get<std::string>() : id.dump();
            // `erase` returns how many ids it removed. The first deletion of 41 gets 1 and a yes;
            // a repeat gets 0 and this refusal, which is the very answer a client meets when its
            // first deletion worked but the reply was lost.
            if (!_held.erase(key)) return FakeReply::json({{"success", false}, {"message", "Élément introuvable"}});
            return FakeReply::json({{"success", true}});
        });
    }
    // Takes the lock because the handler changes the set; the mutex is mutable so that this can
    // stay const.
    bool holds(int64_t id) const {
        std::lock_guard lock(_mutex);
        return _held.count(std::to_string(id)) > 0;
    }

private:
    const std::string _idKey;
    mutable std::mutex _mutex;
    std::set<std::string> _held;
};

struct DeletionCase {
    const char* name;
    Family family;
    const char* table;
    std::string endpoint;
    std::string idKey;
    std::function<void(FamiliesTest&)> seed; // one synced row, server id 41, waiting to be deleted
};

class DeletionTest : public FamiliesTest, public ::testing::WithParamInterface<std::tuple<DeletionCase, FaultCase>> {};

// The fault strikes the first deletion, either before or after the server has acted on it. In one
// case the second request really deletes, in the other it is told "not found"; the local row must
// go in both.
TEST_P(DeletionTest, ARowWhoseDeletionHadNoAnswerStaysDeleted) {
    const auto& [c, fault] = GetParam();
    DeletionStandIn standIn(*server, c.endpoint, c.idKey, 41);
    c.seed(*this);
    const QString endpoint = QString::fromStdString(c.endpoint);
    server->fault(QStringLiteral("POST"), endpoint, fault.fault);
    // Looks for the row by its server id, so it also sees a row that was dropped and then put back
    // under 41.
    const std::string rows = std::string("SELECT COUNT(*) AS n FROM ") + c.table + " WHERE sync_id = '41'";

    runTask(sync::pushFamily(c.family), 10s);
    // One request in the first run: a deletion without an answer is not tried again within the
    // same run.
    EXPECT_EQ(server->requests(endpoint).size(), 1);
    EXPECT_EQ(one(rows)["n"], 1) << "no answer: the deletion stays queued";

    // The first of these two runs sends the deletion again and settles it. The second has nothing
    // left to send, which keeps the total at 2 and not 3.
    runTask(sync::pushFamily(c.family), 10s);
    runTask(sync::pushFamily(c.family), 10s);
    EXPECT_EQ(server->requests(endpoint).size(), 2) << "sent again once, then done";
    EXPECT_EQ(one(rows)["n"], 0);
    EXPECT_FALSE(standIn.holds(41));
}

const DeletionCase kDeletions[] = {
    {"Account", Family::comptes, "plan_comptable", "plan_comptable.php", "id",
     [](FamiliesTest& t) {
         t.exec("INSERT INTO plan_comptable (compte_numero, compte_nom, compte_type, company_id, sync_id, is_synced, "
                "pending_action) VALUES ('571', 'Caisse', 'actif', 1, '41', 1, 'delete')");
     }},
    {"Entry", Family::ecritures, "ecritures_journal", "plan_comptable.php", "id",
     [](FamiliesTest& t) {
         t.exec("INSERT INTO ecritures_journal (numero_piece, date_ecriture, libelle, compte_debit_id, compte_credit_id, "
                "montant, company_id, sync_id, is_synced, pending_action) VALUES ('P1', '2025-03-07', 'Achat', 1, 2, "
                "1500, 1, '41', 1, 'delete')");
     }},
    {"Delivery", Family::deliveries, "deliveries", "livraisons.php", "delivery_id",
     [](FamiliesTest& t) {
         Delivery d = deliverySeed(QStringLiteral("delete"));
         // The seed helper is given just the pending action; the server id is set afterwards so
         // that the request can name the delivery as 41.
         d.syncId = QStringLiteral("41");
         OrdersStore(t.db_()).insertDelivery(d);
     }},
    {"Expense", Family::depenses, "depenses", "depenses.php", "depense_id",
     [](FamiliesTest& t) {
         t.exec("INSERT INTO depenses (numero_bon, motif, categorie, montant, devise, compte_tresorerie, nature_sortie, "
                "date_depense, created_by, company_id, sync_id, is_synced, pending_action, created_at) VALUES "
                "('SOR-41', 'Carburant', 'transport', 15000, 'FC', 'cash', 'charge', '2025-03-07T09:00:00.000', 7, 1, "
                "'41', 1, 'delete', '2025-03-07T09:00:00.000')");
     }},
    {"Recipe", Family::recettes, "production_recettes", "stock_production.php", "recette_id",
     [](FamiliesTest& t) {
         t.exec("INSERT INTO production_recettes (nom, company_id, sync_id, is_synced, pending_action) "
                "VALUES ('Pain', 1, '41', 1, 'delete')");
     }},
};

INSTANTIATE_TEST_SUITE_P(Deletions, DeletionTest,
                         ::testing::Combine(::testing::ValuesIn(kDeletions),
                                            ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// A restart between the lost reply and the next push: the deletion's mark is kept with the row, so
// the server's "not found" still means it is gone there, not a refusal that puts the row back.
class DeletionRestartTest : public DeletionTest {};

TEST_P(DeletionRestartTest, ADeletionInDoubtBeforeARestartSettlesWithOneMoreRequest) {
    const auto& [c, fault] = GetParam();
    DeletionStandIn standIn(*server, c.endpoint, c.idKey, 41);
    c.seed(*this);
    const QString endpoint = QString::fromStdString(c.endpoint);
    // Read before the push, because the row is gone by the end while its bookkeeping is looked up
    // by table and local id.
    const int64_t id = one(std::string("SELECT id FROM ") + c.table + " WHERE sync_id = '41'")["id"].get<int64_t>();
    server->fault(QStringLiteral("POST"), endpoint, fault.fault);
    runTask(sync::pushFamily(c.family), 10s);
    // The premise of the test: the doubt must be on disk as a deletion before the restart. If it
    // were not, the checks below would say nothing about a restart, so the test stops here.
    ASSERT_EQ(SyncKeys(service).actionUnknown(c.table, id), SyncKeys::Action::deletion);

    SyncService::resetForTests(); // all a restart forgets
    // Forgets the request made before the restart, so the count below covers just what came after
    // it.
    server->clearRequests();
    runTask(sync::pushFamily(c.family), 10s);
    // A second run with nothing to do, to show that the one request settled the matter.
    runTask(sync::pushFamily(c.family), 10s);

    EXPECT_EQ(server->requests(endpoint).size(), 1u);
    EXPECT_EQ(one(std::string("SELECT COUNT(*) AS n FROM ") + c.table)["n"], 0);
    EXPECT_FALSE(standIn.holds(41));
    EXPECT_EQ(one("SELECT COUNT(*) AS n FROM sync_row_keys WHERE table_name = ? AND row_id = ?", {c.table, id})["n"], 0)
        << "the row's bookkeeping left with it";
}

// Two faults are picked by their position in `kFaults`, so reordering that list changes what is
// tested here.
INSTANTIATE_TEST_SUITE_P(Deletions, DeletionRestartTest,
                         ::testing::Combine(::testing::ValuesIn(kDeletions), ::testing::Values(kFaults[0], kFaults[4])),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
                         });

// ---- an accepted create whose reply names no record ------------------------------------------------

// The server took the row, but its reply names no record: the row keeps no made-up id and waits,
// in doubt, until the next fetch lists the record of its key; it is never sent twice.
struct UnnamedCase {
    const char* name;
    Family family;
    const char* table;
    const char* endpoint;
    const char* reply;                          // the server's answer to the create
    std::function<int64_t(FamiliesTest&)> seed; // the pending row
    Json record;                                // what the server stored, as it lists it
};

class UnnamedCreateTest : public FamiliesTest, public ::testing::WithParamInterface<UnnamedCase> {};

// The row passes through three states: pending, in doubt after the empty yes, and settled by the
// fetch. The number of POSTs must stay at 1 through all of them.
TEST_P(UnnamedCreateTest, TheRowWaitsForTheNextFetchAndTakesItsRecord) {
    const UnnamedCase& c = GetParam();
    // Made before the seed and kept for the whole test, so that the row, the pushes and the fetch
    // all see the same time.
    FixedClock clock(DateTime::local(2025, 3, 7, 10, 0, 0));
    const int64_t id = c.seed(*this);
    const QString endpoint = QString::fromUtf8(c.endpoint);
    server->reply(QStringLiteral("POST"), endpoint, FakeReply::json(Json::parse(c.reply)));
    // The list is available from the start, yet the row is expected to stay in doubt until
    // `fetchFamily` is called, so a push by itself must not settle it in this test.
    server->reply(QStringLiteral("GET"), endpoint, FakeReply::json({{"success", true}, {"data", Json::array({c.record})}}));
    // The push and the fetch use the same address, so the requests are counted by method; each
    // POST adds 1 and each GET adds 0.
    const auto posts = [&] {
        int n = 0;
        for (const RecordedRequest& r : server->requests(endpoint)) n += r.method == QLatin1String("POST");
        return n;
    };
    const std::string state = std::string("SELECT sync_id, is_synced FROM ") + c.table + " WHERE id = ?";

    runTask(sync::pushFamily(c.family), 10s);
    // A yes without an id must not leave a placeholder, such as "0" or an empty text, in the
    // column: it has to be null.
    EXPECT_TRUE(one(state, {id})["sync_id"].is_null()) << "no id is made up";
    EXPECT_EQ(one(state, {id})["is_synced"], 0);
    // The row is marked as neither refused nor accepted. This mark is what holds back the second
    // push below.
    EXPECT_EQ(one("SELECT outcome_unknown FROM sync_row_keys WHERE table_name = ? AND row_id = ?", {c.table, id})["outcome_unknown"], 1);
    runTask(sync::pushFamily(c.family), 10s);
    EXPECT_EQ(posts(), 1) << "in doubt, it waits for the fetch";

    runTask(sync::fetchFamily(c.family, {kSyncToken, 1, 2}), 10s);
    // The server's id is a JSON number while the column holds text, so 812 is compared as "812".
    EXPECT_EQ(one(state, {id})["sync_id"], fields::textFormOf(c.record["id"]).toStdString());
    // If the fetch had not recognised the row, it would have added the listed record beside it and
    // the count would be 2.
    EXPECT_EQ(one(std::string("SELECT COUNT(*) AS n FROM ") + c.table)["n"], 1) << "one row for one record";
    // Once the row has its id there is nothing more to send, so this last run must leave the count
    // at 1.
    runTask(sync::pushFamily(c.family), 10s);
    EXPECT_EQ(posts(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Creates, UnnamedCreateTest,
    ::testing::Values(
        UnnamedCase{"Category", Family::categories, "categories", "categories.php", R"({"success":true})",
                    [](FamiliesTest& t) {
                        t.exec("INSERT INTO categories (name, company_id, is_synced) VALUES ('Boissons', 1, 0)");
                        // The table holds just the row inserted above, so the query needs no
                        // condition.
                        return t.one("SELECT id FROM categories")["id"].get<int64_t>();
                    },
                    {{"id", 812}, {"name", "Boissons"}, {"company_id", 1}}},
        UnnamedCase{"Product", Family::products, "products", "products.php", R"({"success":true,"data":{}})",
                    [](FamiliesTest& t) { return t.addProduct(QStringLiteral("Fanta")); },
                    {{"id", 501}, {"name", "Fanta"}, {"price", 1000}, {"selling_price", 1000}, {"stock", 10}, {"company_id", 1}}},
        UnnamedCase{"Client", Family::clients, "clients", "clients.php", R"({"success":true})",
                    [](FamiliesTest& t) { return t.addClient(QStringLiteral("0810000001")); },
                    {{"id", 77}, {"first_name", "Jean"}, {"last_name", "Mbala"}, {"phone", "0810000001"}, {"company_id", 1}}},
        UnnamedCase{"Sale", Family::ventes, "ventes", "ventes.php", R"({"success":true})",
                    [](FamiliesTest& t) {
                        // The product is synced as 55, which leaves the sale as the one row to
                        // push. The listed sale has another number, V-900 against
                        // VENTE202503070001, so the number cannot be what links the two.
                        const int64_t pain = t.addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
                        return t.addVente(QStringLiteral("VENTE202503070001"), {pain});
                    },
                    {{"id", 900}, {"numero_vente", "V-900"}, {"date_vente", "2025-03-07 09:30:00"}, {"total_ht", 2500},
                     {"total_apres_remise", 2500}, {"total_ttc", 2500}, {"montant_paye", 2500}, {"created_by", 7},
                     {"company_id", 1}, {"succursale_id", 2}, {"created_at", "2025-03-07 10:00:01"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- a changed row whose stored server id is no number ---------------------------------------------

// A changed row the server knows is sent as an update naming it by its id as a number. One whose
// stored id reads as no number can name no record: it waits, neither sent under that text nor as
// a new row (the server holds it already: a create would be a second copy).
struct UnreadableIdCase {
    const char* name;
    Family family;
    const char* table;
    const char* pendingWhere; // the row still waits
    const char* endpoint;
    const char* idKey;        // where an update names the record
    // Goes into the expected log line word for word, so it must equal the text the push builds for
    // the seeded row, number or name included.
    const char* label;        // how the row is named in the log
    std::function<int64_t(FamiliesTest&, const QString& stored)> seed; // the changed row, synced before
};

// One text to store as the server id, and what the request should then say. "12a" and "1.5" begin
// with digits on purpose of the check: a parser that stops at the first bad character would read
// 12 and 1 and name another record, so the whole text has to be a number.
struct StoredId {
    const char* name;
    const char* stored;
    // A null pointer also selects which half of the test runs.
    const char* sentAs; // none: the row waits
};

class UnreadableServerIdTest : public FamiliesTest,
                               public ::testing::WithParamInterface<std::tuple<UnreadableIdCase, StoredId>> {};

TEST_P(UnreadableServerIdTest, AChangedRowWhoseServerIdIsNoNumberWaits) {
    const auto& [c, id] = GetParam();
    const QString endpoint = QString::fromUtf8(c.endpoint);
    // Accepts any POST, so a row sent by mistake would not be stopped by a refusal; it shows in
    // the recorded requests.
    server->reply(QStringLiteral("POST"), endpoint, FakeReply::json({{"success", true}, {"id", 902}}));
    const int64_t row = c.seed(*this, QString::fromUtf8(id.stored));

    runTask(sync::pushFamily(c.family), 10s);

    // Just JSON posts are gathered, since the checks below read fields of the body.
    std::vector<Json> posts;
    for (const RecordedRequest& r : server->requests(endpoint))
        if (r.method == QLatin1String("POST") && r.json) posts.push_back(*r.json);
    if (!id.sentAs) {
        // `front()` is evaluated only when the check fails, that is, when there is a post to show;
        // on an empty list this part is not reached.
        EXPECT_TRUE(posts.empty()) << posts.front().dump();
        EXPECT_TRUE(logs.hasLine(QStringLiteral("  ⏳ %1 en attente (identifiant serveur illisible)").arg(QString::fromUtf8(c.label))));
        // The waiting condition is part of the query, so one read checks two things: the row still
        // waits, and its id is the text that was stored, blank or not.
        const std::string where = std::string("SELECT sync_id FROM ") + c.table + " WHERE id = ? AND " + c.pendingWhere;
        EXPECT_EQ(one(where, {row})["sync_id"], id.stored) << "still waiting, its id untouched";
        return;
    }
    // Stops the test before `posts[0]` is read if nothing was sent.
    ASSERT_EQ(posts.size(), 1u);
    // Compared with a JSON text: "902" matches, the number 902 would not.
    EXPECT_EQ(posts[0][c.idKey], Json(id.sentAs)) << "named as the server gave it";
    // Checks the beginning alone, so an action name with something after "update" is accepted,
    // while a create fails.
    EXPECT_TRUE(posts[0]["action"].get<std::string>().starts_with("update")) << posts[0]["action"];
}

INSTANTIATE_TEST_SUITE_P(
    Updates, UnreadableServerIdTest,
    ::testing::Combine(
        ::testing::Values(
            UnreadableIdCase{"Sale", Family::ventes, "ventes", "is_synced = 0", "ventes.php", "id", "Vente VENTE-1",
                             [](FamiliesTest& t, const QString& stored) {
                                 const int64_t pain = t.addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
                                 const int64_t id = t.addVente(QStringLiteral("VENTE-1"), {pain}, {}, stored);
                                 // The sale is inserted with its server id first and marked as
                                 // unsynced afterwards; together these make it a changed row and
                                 // not a new one.
                                 t.exec("UPDATE ventes SET is_synced = 0 WHERE id = ?", {id}); // changed here since
                                 return id;
                             }},
            UnreadableIdCase{"Order", Family::commandes, "commandes", "pending_action IS NOT NULL", "commandes.php",
                             "commande_id", "Commande CMDX202503070001",
                             [](FamiliesTest& t, const QString& stored) {
                                 const int64_t pain = t.addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
                                 Commande c = orderSeed(QStringLiteral("update"));
                                 // Overwrites the seed's server id with the text under test,
                                 // before the insert, so the store writes the order and its line
                                 // in one call.
                                 c.syncId = stored;
                                 CommandeDetail line;
                                 line.produitId = pain;
                                 line.nomProduit = QStringLiteral("Pain");
                                 line.quantite = 2;
                                 line.prixUnitaire = line.totalLigne = 2500;
                                 return OrdersStore(t.db_()).insertCommandeWithDetails(c, {line});
                             }},
            UnreadableIdCase{"Delivery", Family::deliveries, "deliveries", "pending_action IS NOT NULL", "livraisons.php",
                             "delivery_id", "Livraison LIVX202503070001",
                             [](FamiliesTest& t, const QString& stored) {
                                 const int64_t pain = t.addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
                                 Delivery d = deliverySeed(QStringLiteral("update"));
                                 d.syncId = stored;
                                 DeliveryItem item;
                                 item.productId = pain;
                                 item.productName = QStringLiteral("Pain");
                                 // The amounts agree: 3 pieces at 2800 make the total of 8400.
                                 item.quantity = 3;
                                 item.unitPriceFc = 2800;
                                 item.totalPriceFc = 8400;
                                 item.currencyCode = QStringLiteral("CDF");
                                 item.itemType = QStringLiteral("product");
                                 return OrdersStore(t.db_()).insertDeliveryWithItems(d, {item});
                             }},
            UnreadableIdCase{"Account", Family::comptes, "plan_comptable", "pending_action IS NOT NULL", "plan_comptable.php",
                             "id", "Compte 571",
                             [](FamiliesTest& t, const QString& stored) {
                                 t.exec("INSERT INTO plan_comptable (compte_numero, compte_nom, compte_type, company_id, "
                                        "sync_id, is_synced, pending_action) VALUES ('571', 'Caisse', 'actif', 1, ?, 0, 'update')",
                                        {stored.toStdString()});
                                 return t.one("SELECT id FROM plan_comptable")["id"].get<int64_t>();
                             }},
            UnreadableIdCase{"Recipe", Family::recettes, "production_recettes", "pending_action IS NOT NULL",
                             "stock_production.php", "recette_id", "Recette Pain",
                             [](FamiliesTest& t, const QString& stored) {
                                 const int64_t pain = t.addProduct(QStringLiteral("Pain"), QStringLiteral("55"));
                                 const int64_t farine = t.addProduct(QStringLiteral("Farine"), QStringLiteral("56"));
                                 t.exec("INSERT INTO production_recettes (id, nom, produit_fini_id, quantite_produite, "
                                        "unite_produit, company_id, sync_id, is_synced, pending_action) "
                                        "VALUES (4, 'Pain', ?, 40, 'pièce', 1, ?, 0, 'update')",
                                        {pain, stored.toStdString()});
                                 t.exec("INSERT INTO production_recette_ingredients (recette_id, produit_ingredient_id, "
                                        "quantite_necessaire, unite_affichage, est_reference) VALUES (4, ?, 2.5, 'kg', 1)",
                                        {farine});
                                 // The id fixed in the insert above, by which the test finds the
                                 // row again.
                                 return int64_t{4};
                             }}),
        ::testing::Values(StoredId{"Letters", "abc", nullptr}, StoredId{"Blank", " ", nullptr},
                          StoredId{"TrailingLetter", "12a", nullptr}, StoredId{"Decimal", "1.5", nullptr},
                          StoredId{"Number", "902", "902"})),
    [](const auto& info) { return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name; });

} // namespace
