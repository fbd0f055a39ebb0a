/*
 * Matches fetched server records to local rows whose push had no usable answer, and to accepted
 * pushes whose reply named no record. Rows and records are both reduced to text keys of one form,
 * and a pool indexes the unclaimed records by those keys and by `client_uuid`. The reconciling
 * pass serves the keyed claims first, then the rows in doubt, and writes claims, adoptions and
 * conflicts. The held-record check runs the same lookup without writing, so that a merge can leave
 * out what may belong to a row in doubt. Keys are also stored in `sync_claims`, so a change to
 * their form stops claims saved earlier from matching.
 */
#include "services/sync/reconciler.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "core/fields.h"
#include "core/log.h"
#include "core/readers.h"
#include "core/sqlite_helpers.h"
#include "services/database/conflict_mark.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/database/sync_keys.h"
#include "services/sync/conflict_settlement.h"
#include "services/sync/push_protocol.h"
#include "services/sync/sync_service.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace kesoru::sync {

namespace {

SQLite::Database& database() { return SyncService::_db().database(); }

// Takes a JSON number or text that holds one. Text that does not parse gives none, and so do "nan"
// and "inf", which Qt would otherwise accept as numbers.
std::optional<double> numberOf(const Json& v) {
    if (v.is_number()) return v.get<double>();
    if (!v.is_string()) return std::nullopt;
    bool ok = false;
    const double d = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
    return ok && std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
}

// Form D splits an accented letter into its base and a combining mark, and the loop drops the
// mark. With the spaces collapsed and the case folded, "  Élodie   Petit " and "elodie petit" give
// the same text.
QString folded(QString text) {
    text = text.simplified().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out.toCaseFolded();
}

std::optional<DateTime> dateOf(const Json* v) {
    if (!v || v->is_null()) return std::nullopt;
    return DateTime::parse(fields::textFormOf(*v));
}

// When a record was stored, as far as its date tells: a date without a time ("2025-03-07") says
// the day alone, not its midnight.
struct StoredAt {
    DateTime at;
    bool dayOnly = false;

    static std::optional<StoredAt> of(const Json* v) {
        const std::optional<DateTime> at = dateOf(v);
        if (!at) return std::nullopt;
        // Ten characters or fewer can hold a date such as "2025-03-07" but no time after it.
        return StoredAt{*at, fields::textFormOf(*v).trimmed().size() <= 10};
    }
    // Whether it may have been stored at or after `earliest`.
    bool notBefore(const DateTime& earliest) const {
        // Against an earliest moment of 14:30 on 7 March, a record dated only 7 March passes,
        // though its midnight lies before. The earliest moment is taken in local time, so its day
        // is the local one.
        if (dayOnly) return at.toDateOnlyString() >= earliest.toLocal().toDateOnlyString();
        return at >= earliest;
    }
};

// A control character that ordinary text does not hold, so the parts "a b" and "c" cannot be
// mistaken for "a" and "b c", and a key can be split back into its parts.
constexpr QChar kSeparator(0x1f);

// An empty optional part keeps its place in the key, while an empty required one leaves no key at
// all. The leading number keeps alternatives apart: parts "dupont" and "2025-03-07" of alternative
// 0 give "0:dupont", the separator, then "2025-03-07", which never equals a key of alternative 1.
std::optional<QString> keyText(size_t alternative, const NaturalKey& key, const std::function<const Json*(size_t)>& valueAt) {
    QStringList parts;
    for (size_t i = 0; i < key.parts.size(); ++i) {
        const Json* v = valueAt(i);
        const QString text = v ? keyValue(key.parts[i].kind, *v) : QString();
        if (text.isEmpty() && key.parts[i].required) return std::nullopt;
        parts << text;
    }
    return QString::number(alternative) + QLatin1Char(':') + parts.join(kSeparator);
}

// Gives one key for each alternative whose required parts the record holds, so a record can be
// found under several keys.
std::vector<QString> recordKeysOf(const Reconciler& r, const Json& record) {
    std::vector<QString> out;
    for (size_t a = 0; a < r.keys.size(); ++a) {
        const NaturalKey& key = r.keys[a];
        // Holds the computed parts while `keyText` reads them through pointers. It has its full
        // size from the start, so filling one slot does not move the others.
        std::vector<Json> derived(key.parts.size());
        const auto valueAt = [&](size_t i) -> const Json* {
            const KeyPart& part = key.parts[i];
            if (part.read) return &(derived[i] = part.read(record));
            // The second field is read only when the lookup finds nothing under the first.
            const Json* v = lookup(record, part.field);
            return v || part.otherwise.empty() ? v : lookup(record, part.otherwise);
        };
        if (auto text = keyText(a, key, valueAt))
            out.push_back(std::move(*text));
    }
    return out;
}

// The row's half of the matching: the values come from the alternative's SQL instead of a record,
// then go through the same `keyText`. An alternative whose SQL returns no row gives no key. With
// `firstOnly`, the search ends at the first alternative that gives one.
std::vector<QString> keysOfRow(const Reconciler& r, int64_t rowId, bool firstOnly) {
    std::vector<QString> out;
    for (size_t a = 0; a < r.keys.size(); ++a) {
        const NaturalKey& key = r.keys[a];
        // Prepared once: a merge asks this of every local row that has no server id.
        auto stmt = boundStatement(SyncService::_db(), key.rowSql, {rowId});
        sqlite::RowCells cells(*stmt);
        if (!stmt->step()) continue;
        cells.next();
        // A part the row does not hold takes no column: the SQL's columns are the others, in order.
        std::vector<Json> derived(key.parts.size());
        // For three parts of which the second is a sender part, this becomes 0, -1, 1: the SQL
        // returns two columns, and the third part reads the second of them.
        std::vector<int> column(key.parts.size(), -1);
        for (size_t i = 0, next = 0; i < key.parts.size(); ++i)
            if (!key.parts[i].sender) column[i] = int(next++);
        const auto valueAt = [&](size_t i) -> const Json* {
            if (key.parts[i].sender) return &(derived[i] = key.parts[i].sender(r.table, rowId));
            // A part with no column left counts as empty, which drops the key if the part is
            // required.
            return column[i] < stmt->columnCount() ? cells.at(column[i]) : nullptr;
        };
        if (auto text = keyText(a, key, valueAt)) {
            out.push_back(std::move(*text));
            if (firstOnly) break;
        }
    }
    return out;
}

std::vector<QString> rowKeysOf(const Reconciler& r, int64_t rowId) { return keysOfRow(r, rowId, false); }

// A row's key as a record that names no sender reads it: its sender parts empty. None when the key
// has no sender part, or the row none either.
std::optional<QString> unnamedKey(const Reconciler& r, const QString& rowKey) {
    // The first colon ends the alternative's number; later ones may belong to the values.
    const qsizetype colon = rowKey.indexOf(QLatin1Char(':'));
    const size_t alternative = size_t(rowKey.left(colon).toULongLong());
    if (colon < 0 || alternative >= r.keys.size()) return std::nullopt;
    const std::vector<KeyPart>& parts = r.keys[alternative].parts;
    QStringList texts = rowKey.mid(colon + 1).split(kSeparator);
    // A key with another number of parts does not fit this declaration, and its parts could not be
    // told apart by position.
    if (size_t(texts.size()) != parts.size()) return std::nullopt;
    bool named = false;
    for (size_t i = 0; i < parts.size(); ++i)
        if (parts[i].sender && !texts[qsizetype(i)].isEmpty()) {
            // The part is emptied, not removed, since a record without a sender has an empty text
            // at that place in its key too.
            texts[qsizetype(i)].clear();
            named = true;
        }
    if (!named) return std::nullopt;
    return rowKey.left(colon + 1) + texts.join(kSeparator);
}

std::string textOf(const QString& s) { return s.toStdString(); }

} // namespace

std::optional<QString> recordId(const Json& record, std::string_view field) {
    return SyncService::_idText(lookup(record, field));
}

std::vector<QString> recordKeys(const Reconciler& r, const Json& record) { return recordKeysOf(r, record); }

QString keyValue(Key kind, const Json& value) {
    if (value.is_null()) return {};
    switch (kind) {
    case Key::None: break; // no column declares it as a part
    case Key::Text:
        return folded(fields::textFormOf(value));
    case Key::Number:
    case Key::Money: {
        const std::optional<double> d = numberOf(value);
        if (!d) return {};
        // Scaling and rounding remove floating-point noise and differences of writing: as money,
        // 12.5 and "12.50" both give "1250". Other numbers keep six decimals, so 0.5 gives
        // "500000".
        return QString::number(std::llround(*d * (kind == Key::Money ? 100.0 : 1e6)));
    }
    case Key::Day:
    case Key::Month:
    case Key::DateTime: {
        const QString text = fields::textFormOf(value).trimmed();
        // In ISO form, ten characters reach the day, seven the month and nineteen the second,
        // which leaves out fractions.
        return text.isEmpty() ? QString() : keyDate(text, kind == Key::Day ? 10 : kind == Key::Month ? 7 : 19);
    }
    case Key::Reference: {
        // Whole numbers get one spelling, so 42, "42" and 42.0 all give "42", and "007" gives "7".
        // Below 9e15 a double holds each integer exactly; larger or non-numeric references are
        // compared as trimmed text.
        if (const std::optional<double> d = numberOf(value); d && std::floor(*d) == *d && std::fabs(*d) < 9e15)
            return QString::number(int64_t(*d));
        return fields::textFormOf(value).trimmed();
    }
    }
    return {};
}

// The key of the first alternative the row can fill, in the order declared; none when it can fill
// none.
std::optional<QString> rowKey(const Reconciler& r, int64_t rowId) {
    std::vector<QString> keys = keysOfRow(r, rowId, true);
    if (keys.empty()) return std::nullopt;
    return std::move(keys.front());
}

// The answer is remembered for each table, and the lock covers both the lookup and the query that
// fills it.
bool keepsServerIds(std::string_view table) {
    static std::map<std::string, bool, std::less<>> known;
    // A merge on a worker thread asks too.
    static std::mutex guard;
    const std::lock_guard lock(guard);
    if (const auto found = known.find(table); found != known.end()) return found->second;
    bool has = false, exists = false;
    for (const Json& column : sqlite::query(database(), "PRAGMA table_info(" + std::string(table) + ")")) {
        exists = true;
        if (column["name"] == "sync_id") has = true;
    }
    // An unknown table gives no columns. That answer is not remembered, so the table is seen if it
    // is created later.
    if (!exists) return false;
    return known.emplace(std::string(table), has).first->second;
}

QString conflictMessage() {
    return QStringLiteral("Plusieurs enregistrements du serveur correspondent : vérifiez sur le serveur avant de renvoyer");
}

QString linkAwaitedMessage() {
    return QStringLiteral("En attente : un enregistrement lié n'est pas encore sur le serveur");
}

bool awaitsLink(const Reconciler& r, int64_t rowId) {
    // One usable key is enough to look for the row's record, so a link missing from another
    // alternative does not make it wait.
    if (!rowKeysOf(r, rowId).empty()) return false;
    for (const NaturalKey& key : r.keys) {
        if (key.linkAwaitedSql.empty()) continue;
        auto stmt = boundStatement(SyncService::_db(), key.linkAwaitedSql, {rowId});
        if (stmt->step()) return true;
    }
    return false;
}

namespace claims {

// Records that a server record is taken, with the key and uuid that led to it. An empty server id
// records nothing, and OR IGNORE lets an insert that breaks a uniqueness rule pass without an
// error.
void claim(std::string_view table, const QString& serverId, const QString& rowKey, const QString& clientUuid) {
    if (serverId.isEmpty()) return;
    sqlite::exec(database(),
                 "INSERT OR IGNORE INTO sync_claims (table_name, server_id, row_key, client_uuid, claimed_at) "
                 "VALUES (?, ?, ?, ?, ?)",
                 {std::string(table), textOf(serverId), textOf(rowKey), clientUuid.isEmpty() ? Json() : Json(textOf(clientUuid)),
                  Clock::now().toIsoString()});
}

// The NULL `server_id` marks the claim as still looking for its record; `reconcileFetched` fills
// it in. `attemptedAt` later bounds how old a matching record may be, and when it is empty no date
// is ruled out.
void claimByKey(std::string_view table, const QString& rowKey, const QString& clientUuid, const QString& attemptedAt) {
    sqlite::exec(database(),
                 "INSERT INTO sync_claims (table_name, server_id, row_key, client_uuid, attempted_at, claimed_at) "
                 "VALUES (?, NULL, ?, ?, ?, ?)",
                 {std::string(table), textOf(rowKey), clientUuid.isEmpty() ? Json() : Json(textOf(clientUuid)),
                  attemptedAt.isEmpty() ? Json() : Json(textOf(attemptedAt)), Clock::now().toIsoString()});
}

// Looks at the claims alone, whereas `claimedIn` also counts the ids held by the table's own rows.
bool isClaimed(std::string_view table, const QString& serverId) {
    return !sqlite::query(database(), "SELECT 1 FROM sync_claims WHERE table_name = ? AND server_id = ?",
                          {std::string(table), textOf(serverId)})
                .empty();
}

} // namespace claims

namespace {

// The first column of every row, as text, without a row map per row: a file gathers claims by the
// hundred thousand.
void readTexts(const std::string& sql, const std::vector<Json>& values, std::unordered_set<QString>& into) {
    auto stmt = boundStatement(SyncService::_db(), sql, values);
    while (stmt->step()) {
        sqlite3_stmt* row = stmt->handle();
        if (sqlite3_column_type(row, 0) == SQLITE_NULL) continue;
        // The text is fetched before its byte count because this call may convert the value, and
        // the count must be that of the converted text.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
        into.insert(QString::fromUtf8(text, sqlite3_column_bytes(row, 0)));
    }
}

} // namespace

std::unordered_set<QString> claims::claimedIn(std::string_view tableName) {
    const std::string table(tableName);
    std::unordered_set<QString> claimed;
    readTexts("SELECT server_id FROM sync_claims WHERE table_name = ? AND server_id IS NOT NULL", {table}, claimed);
    // A record already linked to a local row is as unavailable as a claimed one, so both sets of
    // ids are joined where the table has a `sync_id` column.
    if (keepsServerIds(tableName))
        readTexts("SELECT sync_id FROM " + table + " WHERE sync_id IS NOT NULL AND sync_id != ''", {}, claimed);
    return claimed;
}

namespace {

// The fetched records a row in doubt may take: the unclaimed ones, by key and by `client_uuid`.
struct Pool {
    const Reconciler& r;
    // Only a reference: the fetched array must outlive the pool and keep its order, since the
    // indexes below store positions in it.
    const Json& records;
    std::unordered_set<QString> claimed{};
    // `ids` and `storedAt` run parallel to the records, with an empty entry where a record gives
    // no value.
    std::vector<std::optional<QString>> ids{};
    std::vector<std::optional<StoredAt>> storedAt{};
    std::unordered_map<QString, std::vector<size_t>> byKey{}, byUuid{};

    Pool(const Reconciler& reconciler, const Json& fetched)
        : r(reconciler), records(fetched), claimed(claims::claimedIn(reconciler.table)) {
        ids.resize(records.size());
        storedAt.resize(records.size());
        for (size_t i = 0; i < records.size(); ++i) {
            const Json& record = records[i];
            if (!record.is_object()) continue;
            ids[i] = SyncService::_idText(lookup(record, r.idField));
            // Only records with an id get past this point, which is why the lookups may
            // dereference `ids` for each position found in an index.
            if (!ids[i] || claimed.count(*ids[i])) continue;
            if (!r.storedAt.empty()) storedAt[i] = StoredAt::of(lookup(record, r.storedAt));
            if (const Json* uuid = lookup(record, "client_uuid");
                uuid && uuid->is_string() && !uuid->get<std::string>().empty())
                byUuid[toQString(uuid->get<std::string>())].push_back(i);
            for (const QString& k : recordKeysOf(r, record)) byKey[k].push_back(i);
        }
    }

    // Finds the unclaimed records that share a key and were not stored before `since`, less a
    // margin for clocks that disagree. With a margin of five minutes, say, a first attempt at
    // 14:00 would rule out a record of 13:54 and keep one of 13:56. A record without a readable
    // date stays a candidate, and without `since` dates are not checked.
    std::vector<size_t> candidates(const QString& key, const std::optional<DateTime>& since) const {
        const int64_t margin = std::chrono::duration_cast<std::chrono::microseconds>(kClockSkewMargin).count();
        std::vector<size_t> out;
        const auto take = [&](const QString& k) {
            const auto found = byKey.find(k);
            if (found == byKey.end()) return;
            for (size_t i : found->second) {
                // Checked again because `reconcileFetched` adds to the set after the index is
                // built.
                if (claimed.count(*ids[i])) continue;
                if (since && storedAt[i] && !storedAt[i]->notBefore(since->addMicroseconds(-margin))) continue;
                // A record fetched twice, or found under both the full and the unnamed key, counts
                // once; otherwise it would look like a conflict between two records.
                if (std::find_if(out.begin(), out.end(), [&](size_t j) { return *ids[j] == *ids[i]; }) == out.end())
                    out.push_back(i);
            }
        };
        take(key);
        // A record that names no sender may be any sender's.
        if (const std::optional<QString> unnamed = unnamedKey(r, key)) take(*unnamed);
        return out;
    }

    // A uuid names one particular create, so callers try it before any key and skip the date
    // check. An empty uuid matches nothing.
    std::optional<size_t> byItsUuid(const QString& uuid) const {
        const auto found = byUuid.find(uuid);
        if (uuid.isEmpty() || found == byUuid.end()) return std::nullopt;
        for (size_t i : found->second)
            if (!claimed.count(*ids[i])) return i;
        return std::nullopt;
    }
};

// None when no attempt was kept or its time cannot be read; the candidates are then not limited by
// date.
std::optional<DateTime> firstAttempt(const SyncKeys& bookkeeping, std::string_view table, int64_t rowId) {
    const std::optional<QString> at = bookkeeping.firstAttemptOf(table, rowId);
    return at ? DateTime::parse(*at) : std::nullopt;
}

} // namespace

// Returns one flag per record, in the same order, and changes nothing. It is wider than the
// reconciling pass: without a uuid match, it holds the candidates of every key of the row, not
// just those of the first key that finds some.
std::vector<bool> heldInDoubt(const Reconciler& r, const Json& records) {
    std::vector<bool> held(records.is_array() ? records.size() : 0, false);
    if (!records.is_array()) return held;
    const SyncKeys bookkeeping(SyncService::_db());
    const auto uncertain = bookkeeping.unknownOutcomes(r.table);
    if (uncertain.empty()) return held;
    const Pool pool(r, records);
    for (const auto& [rowId, uuid] : uncertain) {
        if (const std::optional<size_t> mine = pool.byItsUuid(uuid)) {
            held[*mine] = true;
            continue;
        }
        const std::optional<DateTime> since = firstAttempt(bookkeeping, r.table, rowId);
        for (const QString& k : rowKeysOf(r, rowId))
            for (size_t i : pool.candidates(k, since)) held[i] = true;
    }
    return held;
}

Json withoutHeld(const Reconciler& r, Json records) {
    const std::vector<bool> held = heldInDoubt(r, records);
    // Also the way out for a value that is no array, since its list of flags is empty.
    if (std::find(held.begin(), held.end(), true) == held.end()) return records;
    Json kept = Json::array();
    for (size_t i = 0; i < held.size(); ++i)
        if (!held[i]) kept.push_back(std::move(records[i]));
    return kept;
}

// Tells whether a fetch has anything to reconcile: a row whose outcome is unknown, or a claim that
// still lacks its server id.
bool waitsOnRecords(const Reconciler& r) {
    if (!SyncKeys(SyncService::_db()).unknownOutcomes(r.table).empty()) return true;
    return !sqlite::query(database(), "SELECT 1 FROM sync_claims WHERE table_name = ? AND server_id IS NULL LIMIT 1",
                          {std::string(r.table)})
                .empty();
}

void markLookedAt(const Reconciler& r) {
    markReconciled(r.table);
    rememberForSettlement(r);
}

void reconcileFetched(const Reconciler& r, const Json& records, int64_t companyId) {
    // Comes before the early returns, so a fetch counts as a look at the table even when nothing
    // was waiting.
    markLookedAt(r);
    if (!records.is_array()) return;
    const std::string table(r.table);
    const SyncKeys bookkeeping(SyncService::_db());
    const auto uncertain = bookkeeping.unknownOutcomes(r.table);
    struct KeyedClaim {
        int64_t id;
        QString key, uuid;
        std::optional<DateTime> attempted;
    };
    std::vector<KeyedClaim> keyedClaims;
    for (const Json& row : sqlite::query(database(),
                                         "SELECT id, row_key, client_uuid, attempted_at FROM sync_claims "
                                         "WHERE table_name = ? AND server_id IS NULL ORDER BY id",
                                         {table}))
        keyedClaims.push_back({row["id"].get<int64_t>(), toQString(row["row_key"].get<std::string>()),
                               row["client_uuid"].is_string() ? toQString(row["client_uuid"].get<std::string>()) : QString(),
                               dateOf(&row["attempted_at"])});
    if (uncertain.empty() && keyedClaims.empty()) return;

    Pool pool(r, records);
    auto& claimed = pool.claimed;
    auto& ids = pool.ids;
    const auto candidates = [&](const QString& key, const std::optional<DateTime>& since) { return pool.candidates(key, since); };
    const auto byItsUuid = [&](const QString& uuid) { return pool.byItsUuid(uuid); };

    SyncService::_db().runInTransaction([&] {
        // An accepted push's record first: it is no candidate for a row still in doubt.
        for (const KeyedClaim& c : keyedClaims) {
            std::optional<size_t> match = byItsUuid(c.uuid);
            if (!match) {
                // Unlike a row in doubt, an accepted push takes the first of several candidates.
                const std::vector<size_t> found = candidates(c.key, c.attempted);
                if (!found.empty()) match = found.front();
            }
            if (!match) continue;
            // Keeps the next claim off this record: two claims with one key and records 10 and 11
            // take 10 and 11, not 10 twice.
            claimed.insert(*ids[*match]);
            sqlite::exec(database(), "UPDATE OR IGNORE sync_claims SET server_id = ? WHERE id = ?",
                         {textOf(*ids[*match]), c.id});
        }
    });

    // Rows in the order they first went out: an earlier row's record is stored first.
    std::vector<std::pair<std::optional<DateTime>, int64_t>> order;
    for (const auto& [rowId, uuid] : uncertain) order.emplace_back(firstAttempt(bookkeeping, r.table, rowId), rowId);
    // A row without a known first attempt sorts before the dated ones, and equal times fall back
    // to the row id.
    std::sort(order.begin(), order.end());
    // Every claim and settlement of the run in one transaction: each one landing alone would make
    // a hundred rows in doubt wait on a hundred commits.
    SyncService::_db().runInTransaction([&] {
        for (const auto& [since, rowId] : order) {
            const QString uuid = uncertain.at(rowId);
            std::optional<size_t> match = byItsUuid(uuid);
            // Stays empty when the uuid made the match, and the claim is then stored with an empty
            // key.
            QString matchedKey;
            std::vector<size_t> several;
            if (!match && awaitsLink(r, rowId)) {
                // Any record could be its, or none: only once the link is on the server can its key tell.
                bookkeeping.markConflict(r.table, rowId, linkAwaitedMessage());
                continue;
            }
            if (!match) {
                for (const QString& k : rowKeysOf(r, rowId)) {
                    // The first key that finds a record decides, even if it finds several; later
                    // alternatives are not used to choose among them.
                    std::vector<size_t> found = candidates(k, since);
                    if (found.empty()) continue;
                    matchedKey = k;
                    if (found.size() == 1) match = found.front();
                    else several = std::move(found);
                    break;
                }
            }
            if (!several.empty()) {
                // Nothing is guessed: which of them is ours only the user or a later fetch can tell.
                // They are kept for the user to point at.
                Json kept = Json::array();
                // Say two like rows went out at 9:00 and 10:00, their records were stored at those
                // times, and the margin is under an hour. The first row sees both records and is
                // marked here; the second sees only the later one and takes it. At the next fetch
                // that record is claimed, so the first row has one candidate left and takes it.
                for (size_t i : several) {
                    const Json* at = r.storedAt.empty() ? nullptr : lookup(records[i], r.storedAt);
                    kept.push_back({{"id", textOf(*ids[i])},
                                    {"stored_at", at && !at->is_null() ? Json(fields::textFormOf(*at).toStdString()) : Json()},
                                    {"record", records[i]}});
                }
                bookkeeping.markConflict(r.table, rowId, conflictMark(conflictMessage(), kept));
                continue;
            }
            if (!match) {
                // A conflict marked at an earlier fetch no longer holds when nothing matches now,
                // so its message is emptied. The row stays in doubt.
                if (bookkeeping.conflictOf(r.table, rowId)) bookkeeping.markConflict(r.table, rowId, QString());
                continue;
            }
            // Later rows in this loop search the same pool, so the record must leave it at once.
            claimed.insert(*ids[*match]);
            // The claim and the row's taking of the record land together.
            claims::claim(r.table, *ids[*match], matchedKey, uuid);
            r.adopt(rowId, *ids[*match], records[*match], companyId);
            // Reached only with a single match; the rows skipped above keep their unknown outcome
            // for a later fetch.
            bookkeeping.settle(r.table, rowId);
        }
    });
}

// Text that does not parse as a date is cut as it stands, so two sides that write it alike still
// agree.
QString keyDate(const QString& text, int length) {
    const std::optional<DateTime> d = DateTime::parse(text);
    return (d ? QString::fromStdString(d->toIsoString()) : text).left(length);
}

} // namespace kesoru::sync
