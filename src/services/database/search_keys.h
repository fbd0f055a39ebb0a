#pragma once

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace SQLite {
class Database;
}

// The sales history search: each sale keeps its number and its lines' product names as one
// lowered, accent-free text in `ventes_recherche` (kept by triggers in the transaction of every
// write of `ventes` and `vente_details`), so a keystroke reads those short texts and the small
// customer and product tables instead of folding every line of the history.
namespace kesoru::search {

// Lower case, accents dropped ("Crème" and "CREME" give "creme").
QString folded(const QString& text);

// Makes `kesoru_fold(text)` (folded, NULL for NULL) known to the connection; the keys' triggers
// call it, so every connection that writes sales needs it.
void registerFolding(SQLite::Database& db);

// The folded text as a LIKE pattern (ESCAPE '\') that matches it literally anywhere.
std::string likePattern(const QString& search);

// A condition on the sale `v` that every sale whose number, customer label or line product holds
// the text meets (and others may): its number of the keys, its customer among the company's
// customers whose label holds it, or a line without a stored name whose product's name holds it.
// `company`, `text` and `pattern` are the SQL parameters ("?3") of the company id, the folded text
// and its LIKE pattern. Empty when the text is in "anonyme": every sale without a known customer
// matches then.
std::string candidateSales(const QString& search, const std::string& company, const std::string& text,
                           const std::string& pattern);

// The step that brings the keys to a file: the table's triggers and the keys of the sales it holds.
void createKeys(SQLite::Database& db);

// The keys' trigram index: a text of three characters or more is looked up in it instead of
// being sought in every sale's keys. Shorter texts have no trigram and keep the scan.
inline constexpr const char* kTrigramTable = "ventes_recherche_trigrammes";
bool usesTrigrams(const QString& search);

// The step that brings the trigram index to a file that has the keys: the virtual table, the
// triggers that follow every write of `ventes_recherche`, and the entries of the keys it holds.
void createTrigramIndex(SQLite::Database& db);

// Sales written by the hundred (a fetch) with their keys written once at the end, not row by row:
// every statement that touches the trigram index makes it write out what it holds, which costs far
// more than the row itself. While it lives, the connection runs no trigger (the caller writes sales
// and their lines only, and only when their tables carry no trigger but the keys' and the
// idempotency keys'; else nothing is deferred); `write` turns them back on and writes the keys of
// the sales given, in one statement. Inside the caller's transaction, so the keys land with the rows.
class DeferredSaleKeys {
public:
    explicit DeferredSaleKeys(SQLite::Database& db);
    ~DeferredSaleKeys();
    DeferredSaleKeys(const DeferredSaleKeys&) = delete;
    DeferredSaleKeys& operator=(const DeferredSaleKeys&) = delete;

    void write(const std::vector<int64_t>& saleIds);

private:
    void _restore();

    SQLite::Database& _db;
    int _was = 1;
    bool _paused = false;
};

} // namespace kesoru::search
