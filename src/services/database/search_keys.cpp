#include "services/database/search_keys.h"

#include "core/json.h"
#include "core/sqlite_helpers.h"

#include <QList>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string_view>
#include <unordered_map>

namespace kesoru::search {

namespace {

// The texts a connection folded last: a search folds the same product and customer names over
// and over, and the folding's normalisation costs far more than a look-up.
struct FoldMemo {
    static constexpr size_t kMax = 8192;
    std::unordered_map<std::string, std::string> folded;
};

void foldFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    const unsigned char* raw = sqlite3_value_text(argv[0]);
    if (!raw) {
        sqlite3_result_null(context);
        return;
    }
    const std::string_view text(reinterpret_cast<const char*>(raw), size_t(sqlite3_value_bytes(argv[0])));
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
        sqlite3_result_text(context, out.data(), int(out.size()), SQLITE_TRANSIENT);
        return;
    }
    auto& memo = static_cast<FoldMemo*>(sqlite3_user_data(context))->folded;
    auto it = memo.find(std::string(text));
    if (it == memo.end()) {
        if (memo.size() >= FoldMemo::kMax) memo.clear();
        it = memo.emplace(std::string(text), folded(QString::fromUtf8(text.data(), qsizetype(text.size()))).toStdString())
                 .first;
    }
    sqlite3_result_text(context, it->second.data(), int(it->second.size()), SQLITE_TRANSIENT);
}

// Writes the keys of the sales `v` that `where` selects, from their stored texts.
std::string keysOf(const std::string& where) {
    return "INSERT OR REPLACE INTO ventes_recherche (vente_id, cles) SELECT v.id, kesoru_fold(COALESCE(v.numero_vente, "
           "'') || COALESCE((SELECT char(10) || group_concat(d.product_name, char(10)) FROM vente_details d WHERE "
           "d.vente_id = v.id AND d.product_name IS NOT NULL), '')) FROM ventes v" +
           where;
}
std::string keysOfSale(const std::string& id) { return keysOf(" WHERE v.id = " + id) + ";"; }

const char* const kClientLabel = "TRIM(COALESCE(first_name, '') || ' ' || COALESCE(last_name, ''))";

} // namespace

QString folded(const QString& text) {
    const QString decomposed = text.toLower().normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) out += c;
    return out;
}

void registerFolding(SQLite::Database& db) {
    const int rc = sqlite3_create_function_v2(
        db.getHandle(), "kesoru_fold", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, new FoldMemo, &foldFunction, nullptr,
        nullptr, [](void* memo) { delete static_cast<FoldMemo*>(memo); });
    if (rc != SQLITE_OK) throw SQLite::Exception(db.getHandle(), rc);
}

std::string likePattern(const QString& search) {
    std::string out = "%";
    for (const char c : folded(search).toStdString()) {
        if (c == '%' || c == '_' || c == '\\') out += '\\';
        out += c;
    }
    return out + "%";
}

std::string candidateSales(const QString& search, const std::string& company, const std::string& text,
                           const std::string& pattern) {
    if (QStringLiteral("anonyme").contains(folded(search))) return {};
    // The index matches the text as one phrase of its trigrams, which is the text itself anywhere
    // in the keys: the same sales as the scan.
    const std::string byKeys =
        usesTrigrams(search)
            ? std::string("SELECT rowid FROM ") + kTrigramTable + " WHERE " + kTrigramTable + " MATCH '\"' || replace(" +
                  text + ", '\"', '\"\"') || '\"'"
            : "SELECT vente_id FROM ventes_recherche WHERE instr(cles, " + text + ") > 0";
    // No reference to `v` inside: the list is built once, not again for each sale.
    return "v.id IN (" + byKeys + " UNION ALL SELECT s.id FROM ventes s WHERE s.company_id = " + company +
           " AND s.client_id IN (SELECT id FROM clients WHERE company_id = " + company + " AND kesoru_fold(" +
           kClientLabel + ") LIKE " + pattern +
           " ESCAPE '\\') UNION ALL SELECT l.vente_id FROM vente_details l WHERE l.product_name IS NULL AND "
           "l.product_id IN (SELECT id FROM products WHERE kesoru_fold(name) LIKE " +
           pattern + " ESCAPE '\\'))";
}

bool usesTrigrams(const QString& search) { return folded(search).toUcs4().size() >= 3; }

void createKeys(SQLite::Database& db) {
    db.exec("CREATE TRIGGER IF NOT EXISTS trg_ventes_recherche_vente_ai AFTER INSERT ON ventes BEGIN " +
            keysOfSale("NEW.id") + " END");
    db.exec("CREATE TRIGGER IF NOT EXISTS trg_ventes_recherche_vente_au AFTER UPDATE OF numero_vente ON ventes BEGIN " +
            keysOfSale("NEW.id") + " END");
    db.exec("CREATE TRIGGER IF NOT EXISTS trg_ventes_recherche_vente_ad AFTER DELETE ON ventes BEGIN "
            "DELETE FROM ventes_recherche WHERE vente_id = OLD.id; END");
    // A new line adds its name; its sale's keys exist once the sale was written.
    db.exec("CREATE TRIGGER IF NOT EXISTS trg_ventes_recherche_ligne_ai AFTER INSERT ON vente_details "
            "WHEN NEW.product_name IS NOT NULL BEGIN UPDATE ventes_recherche SET cles = cles || char(10) || "
            "kesoru_fold(NEW.product_name) WHERE vente_id = NEW.vente_id; END");
    db.exec("CREATE TRIGGER IF NOT EXISTS trg_ventes_recherche_ligne_au AFTER UPDATE OF product_name, vente_id ON "
            "vente_details BEGIN " +
            keysOfSale("OLD.vente_id") + " " + keysOfSale("NEW.vente_id") + " END");
    db.exec("CREATE TRIGGER IF NOT EXISTS trg_ventes_recherche_ligne_ad AFTER DELETE ON vente_details BEGIN " +
            keysOfSale("OLD.vente_id") + " END");
    db.exec(keysOf({}));
}

void createTrigramIndex(SQLite::Database& db) {
    const std::string t = kTrigramTable;
    // The keys are folded already: the tokenizer's own case folding would only differ from ours.
    db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS " + t + " USING fts5(cles, tokenize = 'trigram case_sensitive 1')");
    const std::string drop = "DELETE FROM " + t + " WHERE rowid = ";
    const std::string add = "INSERT INTO " + t + " (rowid, cles) VALUES (NEW.vente_id, NEW.cles); ";
    // The keys are written by INSERT OR REPLACE, whose implicit delete fires no trigger: the
    // entry it replaces goes before.
    db.exec("CREATE TRIGGER IF NOT EXISTS trg_ventes_trigrammes_bi BEFORE INSERT ON ventes_recherche BEGIN " + drop +
            "NEW.vente_id; END");
    db.exec("CREATE TRIGGER IF NOT EXISTS trg_ventes_trigrammes_ai AFTER INSERT ON ventes_recherche BEGIN " + add +
            "END");
    db.exec("CREATE TRIGGER IF NOT EXISTS trg_ventes_trigrammes_au AFTER UPDATE ON ventes_recherche BEGIN " + drop +
            "OLD.vente_id; " + add + "END");
    db.exec("CREATE TRIGGER IF NOT EXISTS trg_ventes_trigrammes_ad AFTER DELETE ON ventes_recherche BEGIN " + drop +
            "OLD.vente_id; END");
    db.exec("DELETE FROM " + t);
    db.exec("INSERT INTO " + t + " (rowid, cles) SELECT vente_id, cles FROM ventes_recherche");
}

namespace {

// Whether every trigger on the tables a sales fetch writes is one the deferred write stands for:
// the keys' own, and the idempotency keys' (a fetched sale carries its server id, so it takes none,
// and the fetch deletes no sale). Any other trigger keeps them all on, row by row.
bool onlyKnownTriggers(SQLite::Database& db) {
    static const std::set<std::string> known{
        "trg_ventes_recherche_vente_ai", "trg_ventes_recherche_vente_au", "trg_ventes_recherche_vente_ad",
        "trg_ventes_recherche_ligne_ai", "trg_ventes_recherche_ligne_au", "trg_ventes_recherche_ligne_ad",
        "sync_key_new_ventes",           "sync_key_gone_ventes"};
    SQLite::Statement triggers(db, "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name IN "
                                   "('ventes', 'vente_details')");
    while (triggers.executeStep())
        if (!known.count(triggers.getColumn(0).getString())) return false;
    return true;
}

} // namespace

DeferredSaleKeys::DeferredSaleKeys(SQLite::Database& db) : _db(db) {
    if (!onlyKnownTriggers(_db)) return;
    if (sqlite3_db_config(_db.getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, -1, &_was) != SQLITE_OK) return;
    if (!_was) return; // already off: the caller's caller writes the keys
    int now = 1;
    if (sqlite3_db_config(_db.getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, &now) == SQLITE_OK && !now) _paused = true;
}

DeferredSaleKeys::~DeferredSaleKeys() { _restore(); }

void DeferredSaleKeys::_restore() {
    if (!_paused) return;
    int now = 0;
    sqlite3_db_config(_db.getHandle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, &now);
    _paused = false;
}

void DeferredSaleKeys::write(const std::vector<int64_t>& saleIds) {
    const bool mine = _paused;
    _restore();
    if (!mine || saleIds.empty()) return;
    sqlite::exec(_db, keysOf(" WHERE v.id IN (SELECT value FROM json_each(?))"), {Json(saleIds).dump()});
}

} // namespace kesoru::search
