#include "services/database/sync_keys.h"

#include "core/json.h"
#include "core/sqlite_helpers.h"
#include "services/database/conflict_mark.h"
#include "services/database/database_service.h"
#include "services/database/schema/schema.h"

#include <SQLiteCpp/Database.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace kesoru {

namespace {

// A time-ordered key in the UUID text form (version 7), written by SQLite itself so that a
// trigger can make it: the millisecond, a counter, then 48 random bits. Keys grow at the end of
// their unique index instead of at random places in it. The counter is the bookkeeping's next id
// (its low 26 bits, around the variant's two), so keys made in one millisecond follow each other;
// `offset` is added for a statement that keys many rows at once, as it reads the next id only once.
// The time and the next id are read once per key: the key costs about what a random one did.
std::string newKeySql(const std::string& offset = "0") {
    const std::string n = "((next + " + offset + ") & 67108863)";
    return "(SELECT lower(printf('%08x-%04x-7%03x-%x%03x-', ms >> 16, ms & 65535, " + n + " >> 14, 8 + ((" + n +
           " >> 12) & 3), " + n + " & 4095) || hex(randomblob(6))) "
           "FROM (SELECT CAST(round((julianday('now') - 2440587.5) * 86400000) AS INTEGER) AS ms, "
           "ifnull(max(id), 0) + 1 AS next FROM sync_row_keys))";
}

std::string checked(std::string_view table) {
    for (std::string_view t : SyncKeys::keyedTables())
        if (t == table) return std::string(table);
    throw std::logic_error("sync keys: table not keyed: " + std::string(table));
}

// A row that carries its own idempotency key (rent payments) is keyed with it (`own`: the SQL of
// that column), so that the server and the fetch know the row by one key.
std::string keyExpression(std::string_view table, const std::string& own, const std::string& offset = "0") {
    const schema::Table* declared = schema::findTable(table);
    if (!declared || !declared->column("client_uuid")) return newKeySql(offset);
    return "COALESCE(NULLIF(" + own + ", ''), " + newKeySql(offset) + ")";
}

std::unordered_map<int64_t, QString> keyMap(const std::vector<Json>& rows) {
    std::unordered_map<int64_t, QString> out;
    for (const Json& row : rows) out.emplace(row["row_id"].get<int64_t>(), toQString(row["client_uuid"].get<std::string>()));
    return out;
}

} // namespace

SyncKeys::SyncKeys(DatabaseService& service) : _service(service) {}

const std::vector<std::string_view>& SyncKeys::keyedTables() {
    static const std::vector<std::string_view> tables{
        "categories",       "products",          "clients",          "ventes",          "stock_movements",
        "commandes",        "deliveries",        "retrait_bons",     "retours_produits", "depenses",
        "echanges_contrevaleur", "production_recettes", "production_mouvements", "plan_comptable",
        "ecritures_journal", "employes",         "pointages",
        // School: every family pushed as creates.
        "school_years", "school_sections", "school_options", "school_classes", "students", "student_enrollments",
        "school_parents", "student_parents", "school_fees", "student_fee_dues", "pending_school_payments", "subjects",
        "teachers",
        // Hospital: registry, care, billing.
        "patients", "hopital_personnel", "hopital_services", "hopital_chambres", "hopital_lits",
        "fiches_consultation", "consultations", "hospitalisations", "analyses_labo", "examens_imagerie",
        "factures_patient", "facture_paiements",
        // Tax collection queues (rows without a server id, gone once accepted).
        "pending_tax_payments", "pending_tax_tarifs", "pending_tax_reversements",
        // Hotel and lettings (rent payments carry their own key).
        "room_categories", "rooms", "reservations", "locataires", "contrats_location", "paiements_loyer",
        // Rental catalogue and salon masters.
        "location_categories", "location_salles", "location_materiel", "coiffeurs", "services_coiffure",
        "tables_coiffeur"};
    return tables;
}

void SyncKeys::install(SQLite::Database& db) {
    const schema::Table* table = schema::findTable("sync_row_keys");
    db.exec(schema::createTableSql(*table, {.ifNotExists = true, .asOfStep = 79}));
    db.exec(schema::createIndexSql(*table, *table->index("idx_sync_row_keys_row"), true));
    for (std::string_view view : keyedTables()) {
        const std::string t(view);
        // A file from an old version may lack a table, or (until the repair after the steps) its
        // sync_id: the pass after the repair gives it its triggers and keys.
        bool exists = false, hasSyncId = false;
        for (const Json& column : sqlite::query(db, "PRAGMA table_info(" + t + ")")) {
            exists = true;
            if (column["name"] == "sync_id") hasSyncId = true;
        }
        if (!exists) continue;
        // Only rows written here: a row the fetch stores already carries the server's id. A queue
        // without server ids (its rows leave once accepted) holds creates only.
        const std::string madeHere = hasSyncId ? " WHERE sync_id IS NULL OR sync_id = ''" : "";
        const schema::Table* declared = schema::findTable(t);
        if (!hasSyncId && declared && declared->column("sync_id")) continue;
        const std::string trigger = "CREATE TRIGGER sync_key_new_" + t + " AFTER INSERT ON " + t +
                                    (hasSyncId ? " WHEN NEW.sync_id IS NULL OR NEW.sync_id = ''" : "") +
                                    " BEGIN "
                                    "INSERT OR REPLACE INTO sync_row_keys (table_name, row_id, client_uuid) VALUES ('" +
                                    t + "', NEW.id, " + keyExpression(t, "NEW.client_uuid") + "); END";
        // A file keyed by an older version makes its keys the way of that version: the trigger is
        // written again; the keys it made stay.
        const auto stored = sqlite::query(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?",
                                          {"sync_key_new_" + t});
        if (stored.empty() || stored.front()["sql"] != trigger) {
            if (!stored.empty()) db.exec("DROP TRIGGER sync_key_new_" + t);
            db.exec(trigger);
        }
        // Row ids are reused after a delete: a key must never pass to the next row.
        db.exec("CREATE TRIGGER IF NOT EXISTS sync_key_gone_" + t + " AFTER DELETE ON " + t +
                " BEGIN DELETE FROM sync_row_keys WHERE table_name = '" + t + "' AND row_id = OLD.id; END");
        db.exec("INSERT OR IGNORE INTO sync_row_keys (table_name, row_id, client_uuid) SELECT '" + t + "', id, " +
                keyExpression(t, "client_uuid", "id") + " FROM " + t + madeHere);
    }
}

QString SyncKeys::keyFor(std::string_view table, int64_t rowId) const {
    // A read first: every write of a push is a disk sync.
    if (std::optional<QString> key = keyOf(table, rowId)) return *key;
    // A row whose server id was cleared after it was written has none yet.
    const std::string t = checked(table);
    const std::string own = "(SELECT client_uuid FROM " + t + " WHERE id = " + std::to_string(rowId) + ")";
    sqlite::exec(_service.database(),
                 "INSERT OR IGNORE INTO sync_row_keys (table_name, row_id, client_uuid) VALUES (?, ?, " +
                     keyExpression(t, own) + ")",
                 {t, rowId});
    return keyOf(table, rowId).value_or(QString());
}

QString SyncKeys::newKey() const {
    return toQString(sqlite::query(_service.database(), "SELECT " + newKeySql() + " AS k").front()["k"].get<std::string>());
}

void SyncKeys::setKey(std::string_view table, int64_t rowId, const QString& key) const {
    sqlite::exec(_service.database(),
                 "INSERT INTO sync_row_keys (table_name, row_id, client_uuid) VALUES (?, ?, ?) "
                 "ON CONFLICT (table_name, row_id) DO UPDATE SET client_uuid = excluded.client_uuid",
                 {checked(table), rowId, toStd(key)});
}

std::optional<QString> SyncKeys::keyOf(std::string_view table, int64_t rowId) const {
    const auto rows = sqlite::query(_service.database(),
                                    "SELECT client_uuid FROM sync_row_keys WHERE table_name = ? AND row_id = ?",
                                    {checked(table), rowId});
    if (rows.empty()) return std::nullopt;
    return toQString(rows.front()["client_uuid"].get<std::string>());
}

std::unordered_map<int64_t, QString> SyncKeys::keysOf(std::string_view table) const {
    return keyMap(sqlite::query(_service.database(),
                                "SELECT row_id, client_uuid FROM sync_row_keys WHERE table_name = ?", {checked(table)}));
}

void SyncKeys::markOutcomeUnknown(std::string_view table, int64_t rowId) const {
    sqlite::exec(_service.database(),
                 "UPDATE sync_row_keys SET outcome_unknown = 1 WHERE table_name = ? AND row_id = ?",
                 {checked(table), rowId});
}

void SyncKeys::settle(std::string_view table, int64_t rowId) const {
    sqlite::exec(_service.database(),
                 "UPDATE sync_row_keys SET outcome_unknown = 0, conflict = NULL "
                 "WHERE table_name = ? AND row_id = ? AND (outcome_unknown = 1 OR conflict IS NOT NULL)",
                 {checked(table), rowId});
}

std::unordered_map<int64_t, QString> SyncKeys::unknownOutcomes(std::string_view table) const {
    return keyMap(sqlite::query(_service.database(),
                                "SELECT row_id, client_uuid FROM sync_row_keys WHERE table_name = ? AND outcome_unknown = 1",
                                {checked(table)}));
}

void SyncKeys::markAttempt(std::string_view table, int64_t rowId, const QString& at, const QString& sender) const {
    keyFor(table, rowId);
    // A row in doubt goes again only once the fetch showed no record of its earlier sends: the
    // record it may leave now is its latest sender's. An attempt without a signed-in user keeps
    // the sender it had. No write when nothing changes: every write of a push is a disk sync.
    const Json name = sender.isEmpty() ? Json() : Json(toStd(sender));
    sqlite::exec(_service.database(),
                 "UPDATE sync_row_keys SET first_attempt_at = COALESCE(first_attempt_at, ?), sent_by = COALESCE(?, sent_by) "
                 "WHERE table_name = ? AND row_id = ? AND (first_attempt_at IS NULL OR (? IS NOT NULL AND sent_by IS NOT ?))",
                 {toStd(at), name, checked(table), rowId, name, name});
}

std::optional<QString> SyncKeys::senderOf(std::string_view table, int64_t rowId) const {
    return markOf("sent_by", table, rowId);
}

void SyncKeys::clearFirstAttempt(std::string_view table, int64_t rowId) const {
    sqlite::exec(_service.database(),
                 "UPDATE sync_row_keys SET first_attempt_at = NULL, sent_by = NULL WHERE table_name = ? AND row_id = ?",
                 {checked(table), rowId});
}

std::optional<QString> SyncKeys::firstAttemptOf(std::string_view table, int64_t rowId) const {
    const auto rows = sqlite::query(_service.database(),
                                    "SELECT first_attempt_at FROM sync_row_keys WHERE table_name = ? AND row_id = ?",
                                    {checked(table), rowId});
    if (rows.empty() || !rows.front()["first_attempt_at"].is_string()) return std::nullopt;
    return toQString(rows.front()["first_attempt_at"].get<std::string>());
}

void SyncKeys::markConflict(std::string_view table, int64_t rowId, const QString& message) const {
    sqlite::exec(_service.database(), "UPDATE sync_row_keys SET conflict = ? WHERE table_name = ? AND row_id = ?",
                 {message.isEmpty() ? Json() : Json(toStd(message)), checked(table), rowId});
}

// A conflict may be kept with the records it is between: the text alone is the conflict's.
std::optional<QString> SyncKeys::conflictOf(std::string_view table, int64_t rowId) const {
    const std::optional<QString> stored = markOf("conflict", table, rowId);
    if (!stored) return std::nullopt;
    return conflictMessageOf(*stored);
}

std::unordered_map<int64_t, QString> SyncKeys::conflictsOf(std::string_view table) const {
    std::unordered_map<int64_t, QString> out = marksOf("conflict", table);
    for (auto& [rowId, text] : out) text = conflictMessageOf(text);
    return out;
}

// `column` is one of the bookkeeping's own text marks ("conflict", "refusal", "action_unknown", "sent_by"),
// never outside input.
std::optional<QString> SyncKeys::markOf(const char* column, std::string_view table, int64_t rowId) const {
    const std::string c(column);
    const auto rows = sqlite::query(_service.database(),
                                    "SELECT " + c + " AS mark FROM sync_row_keys WHERE table_name = ? AND row_id = ? AND " +
                                        c + " IS NOT NULL",
                                    {checked(table), rowId});
    if (rows.empty()) return std::nullopt;
    return toQString(rows.front()["mark"].get<std::string>());
}

std::unordered_map<int64_t, QString> SyncKeys::marksOf(const char* column, std::string_view table) const {
    const std::string c(column);
    std::unordered_map<int64_t, QString> out;
    for (const Json& row : sqlite::query(_service.database(),
                                         "SELECT row_id, " + c + " AS mark FROM sync_row_keys WHERE table_name = ? AND " + c +
                                             " IS NOT NULL",
                                         {checked(table)}))
        out.emplace(row["row_id"].get<int64_t>(), toQString(row["mark"].get<std::string>()));
    return out;
}

std::map<std::pair<std::string, int64_t>, int> SyncKeys::refusals() const {
    std::map<std::pair<std::string, int64_t>, int> out;
    for (const Json& row : sqlite::query(_service.database(),
                                         "SELECT table_name, row_id, refusals FROM sync_row_keys WHERE refusals > 0"))
        out.emplace(std::make_pair(row["table_name"].get<std::string>(), row["row_id"].get<int64_t>()),
                    int(row["refusals"].get<int64_t>()));
    return out;
}

void SyncKeys::recordRun(const std::set<std::pair<std::string, int64_t>>& refused,
                         const std::set<std::pair<std::string, int64_t>>& answered) const {
    std::vector<std::pair<std::string, int64_t>> cleared;
    for (const auto& [k, runs] : refusals())
        if (answered.count(k) && !refused.count(k)) cleared.push_back(k);
    if (refused.empty() && cleared.empty()) return;
    // A row pushed as an update has no key yet: it takes one to carry its count.
    for (const auto& [table, rowId] : refused) keyFor(table, rowId);
    _service.runInTransaction([&] {
        for (const auto& [table, rowId] : refused)
            sqlite::exec(_service.database(),
                         "UPDATE sync_row_keys SET refusals = refusals + 1, outcome_unknown = 0 WHERE table_name = ? AND row_id = ?",
                         {table, rowId});
        for (const auto& [table, rowId] : cleared)
            sqlite::exec(_service.database(), "UPDATE sync_row_keys SET refusals = 0 WHERE table_name = ? AND row_id = ?",
                         {table, rowId});
    });
}

std::optional<SyncKeys::Payment> SyncKeys::paymentOf(std::string_view table, int64_t rowId) const {
    const auto rows = sqlite::query(_service.database(),
                                    "SELECT payment_uuid, payment_amount, payment_paid_once_applied, payment_unknown "
                                    "FROM sync_row_keys WHERE table_name = ? AND row_id = ? AND payment_uuid IS NOT NULL",
                                    {checked(table), rowId});
    if (rows.empty()) return std::nullopt;
    const Json& row = rows.front();
    const auto number = [&row](const char* key) { return row[key].is_number() ? row[key].get<double>() : 0.0; };
    return Payment{toQString(row["payment_uuid"].get<std::string>()), number("payment_amount"),
                   number("payment_paid_once_applied"), row["payment_unknown"].get<int64_t>() != 0};
}

QString SyncKeys::paymentKeyFor(std::string_view table, int64_t rowId, double amount, double paidOnceApplied) const {
    keyFor(table, rowId);
    // The same payment sent again keeps its key; a different amount is a payment of its own.
    if (const std::optional<Payment> last = paymentOf(table, rowId); last && std::abs(last->amount - amount) < 0.005) {
        sqlite::exec(_service.database(),
                     "UPDATE sync_row_keys SET payment_paid_once_applied = ? WHERE table_name = ? AND row_id = ?",
                     {paidOnceApplied, checked(table), rowId});
        return last->key;
    }
    sqlite::exec(_service.database(),
                 "UPDATE sync_row_keys SET payment_uuid = " + newKeySql() +
                     ", payment_amount = ?, payment_paid_once_applied = ?, payment_unknown = 0 "
                     "WHERE table_name = ? AND row_id = ?",
                 {amount, paidOnceApplied, checked(table), rowId});
    return paymentOf(table, rowId).value().key;
}

void SyncKeys::markPaymentUnknown(std::string_view table, int64_t rowId) const {
    sqlite::exec(_service.database(), "UPDATE sync_row_keys SET payment_unknown = 1 WHERE table_name = ? AND row_id = ?",
                 {checked(table), rowId});
}

void SyncKeys::settlePayment(std::string_view table, int64_t rowId) const {
    sqlite::exec(_service.database(),
                 "UPDATE sync_row_keys SET payment_uuid = NULL, payment_amount = NULL, payment_paid_once_applied = NULL, "
                 "payment_unknown = 0 WHERE table_name = ? AND row_id = ? AND payment_uuid IS NOT NULL",
                 {checked(table), rowId});
}

namespace {
const char* actionName(SyncKeys::Action action) { return action == SyncKeys::Action::deletion ? "delete" : "status"; }
} // namespace

void SyncKeys::markActionUnknown(std::string_view table, int64_t rowId, Action action) const {
    // A row the fetch brought has no bookkeeping yet: it takes its entry to carry the mark.
    keyFor(table, rowId);
    sqlite::exec(_service.database(), "UPDATE sync_row_keys SET action_unknown = ? WHERE table_name = ? AND row_id = ?",
                 {actionName(action), checked(table), rowId});
}

void SyncKeys::settleAction(std::string_view table, int64_t rowId) const {
    sqlite::exec(_service.database(),
                 "UPDATE sync_row_keys SET action_unknown = NULL WHERE table_name = ? AND row_id = ? AND "
                 "action_unknown IS NOT NULL",
                 {checked(table), rowId});
}

std::optional<SyncKeys::Action> SyncKeys::actionUnknown(std::string_view table, int64_t rowId) const {
    const std::optional<QString> mark = markOf("action_unknown", table, rowId);
    if (!mark) return std::nullopt;
    return *mark == QLatin1String("delete") ? Action::deletion : Action::status;
}

std::set<int64_t> SyncKeys::actionsUnknown(std::string_view table, Action action) const {
    std::set<int64_t> out;
    for (const Json& row : sqlite::query(_service.database(),
                                         "SELECT row_id FROM sync_row_keys WHERE table_name = ? AND action_unknown = ?",
                                         {checked(table), actionName(action)}))
        out.insert(row["row_id"].get<int64_t>());
    return out;
}

void SyncKeys::markRefused(std::string_view table, int64_t rowId, const QString& message) const {
    // A row its family dropped on the refusal leaves no mark behind to be reported for ever.
    if (sqlite::query(_service.database(), "SELECT 1 AS x FROM " + std::string(checked(table)) + " WHERE id = ?", {rowId})
            .empty())
        return;
    keyFor(table, rowId);
    sqlite::exec(_service.database(), "UPDATE sync_row_keys SET refusal = ? WHERE table_name = ? AND row_id = ?",
                 {message, checked(table), rowId});
}

void SyncKeys::clearRefusal(std::string_view table, int64_t rowId) const {
    sqlite::exec(_service.database(),
                 "UPDATE sync_row_keys SET refusal = NULL WHERE table_name = ? AND row_id = ? AND refusal IS NOT NULL",
                 {checked(table), rowId});
}

std::optional<QString> SyncKeys::refusalOf(std::string_view table, int64_t rowId) const {
    return markOf("refusal", table, rowId);
}

std::unordered_map<int64_t, QString> SyncKeys::refusalsOf(std::string_view table) const {
    return marksOf("refusal", table);
}

int SyncKeys::refusedLeft() const {
    return int(sqlite::query(_service.database(), "SELECT COUNT(*) AS n FROM sync_row_keys WHERE refusal IS NOT NULL")
                   .front()["n"]
                   .get<int64_t>());
}

int SyncKeys::refusedAgain() const {
    return int(sqlite::query(_service.database(), "SELECT COUNT(*) AS n FROM sync_row_keys WHERE refusals >= 2")
                   .front()["n"]
                   .get<int64_t>());
}

} // namespace kesoru
