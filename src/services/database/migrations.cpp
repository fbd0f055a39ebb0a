/*
 * Brings an SQLite file up to the current schema through steps numbered 2 to 90, which steps()
 * hands out with their numbers. A step takes its SQL from the schema's definitions as of its own
 * number or from declarations written here. SQL run through group() may fail without ending the
 * upgrade, so a step can return with part of its work undone; repairColumns compares the file with
 * the schema and adds the columns still missing. Order matters: later steps alter, index or empty
 * tables that earlier ones made. Work that must not fail silently, such as installing the sync
 * keys, stands outside any group.
 */
#include "services/database/migrations.h"

#include "core/clock.h"
#include "core/json.h"
#include "core/log.h"
#include "core/sqlite_helpers.h"
#include "services/database/schema/schema.h"
#include "services/database/sync_keys.h"
#include "services/database/search_keys.h"
#include "services/database/transaction.h"

#include <SQLiteCpp/Database.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kesoru::migrations {

namespace {

using Overrides = std::vector<std::pair<std::string_view, std::string_view>>;

// A group stops at its first failing statement and the step goes on. Only the statement's own
// failure is the group's to swallow: when SQLite gave up the whole transaction (disk full, I/O),
// going on would write the rest outside it.
bool group(SQLite::Database& db, const std::function<void()>& body) {
    // SQLite answers 0 here while a transaction is open. It is read before the body runs:
    // afterwards nobody could tell a transaction lost on the way from one that was never there.
    const bool inTransaction = sqlite3_get_autocommit(db.getHandle()) == 0;
    try {
        // No savepoint is taken, so what the body did before its failing statement stays in the
        // caller's transaction.
        body();
        return true;
    } catch (const std::exception&) {
        // Say the caller had begun a transaction and the disk filled up: SQLite rolled it back,
        // the flag went from 0 to nonzero, and the exception goes on to the caller. A duplicate
        // column leaves the flag at 0 and gives false. Without a transaction at the start, any
        // std::exception becomes false.
        if (inTransaction && sqlite3_get_autocommit(db.getHandle()) != 0) throw;
        return false;
    }
}

// Runs the statements in the order written and gives up at the first that fails: with four of them
// and a failure at the second, the first stays done and the last two are not tried. So a table
// goes before its indexes, and a statement that may well fail on some files should not stand
// before one that is needed.
bool group(SQLite::Database& db, std::initializer_list<std::string> statements) {
    return group(db, [&] {
        for (const std::string& sql : statements) db.exec(sql);
    });
}

// One group per statement: a column already present is skipped alone. Reports whether the last
// one went through.
bool eachAlone(SQLite::Database& db, std::initializer_list<std::string> statements) {
    // Only the last result survives the loop: if three of four statements fail and the fourth
    // succeeds the answer is true, and the other way round it is false. The callers use it for a
    // log line at most. An empty list gives true.
    bool last = true;
    for (const std::string& sql : statements) last = group(db, {sql});
    return last;
}

// An unknown name is a mistake in the code, not in the file, hence logic_error. Whether it gets
// out depends on where the call stands: in the argument list of group() it runs before the try and
// ends the step, while inside a lambda given to group() it is swallowed like a failed statement.
const schema::Table& definition(std::string_view name) {
    const schema::Table* table = schema::findTable(name);
    if (!table) throw std::logic_error("no definition for table " + std::string(name));
    return *table;
}

// The table as step `step` creates it: the columns of that time, older declarations where the
// step wrote them differently.
std::string table(std::string_view name, int step, Overrides overrides = {}, bool foreignKeys = true) {
    // A table the file already holds is left as it is, its columns not compared. The step number
    // matters for what follows: step 69 can add a column to a table of step 68 only because that
    // table was made without it; the full present definition would turn the later ADD COLUMN into
    // a duplicate. An override applies to the named column of this one table.
    return schema::createTableSql(definition(name), {.ifNotExists = true,
                                                     .asOfStep = step,
                                                     .foreignKeys = foreignKeys,
                                                     .declOverrides = std::move(overrides)});
}

// Unlike table(), this takes no step number: the index is written as the schema has it now, even
// for an old step. It may therefore name only columns that the table has by the time the step
// runs.
std::string index(std::string_view tableName, std::string_view indexName) {
    const schema::Table& t = definition(tableName);
    const schema::Index* i = t.index(indexName);
    if (!i) throw std::logic_error("no definition for index " + std::string(indexName));
    return schema::createIndexSql(t, *i, true);
}

// Steps add columns with their own declarations, which are not always the version-78 ones.
std::string addColumn(std::string_view tableName, std::string_view declaration) {
    // Nothing is quoted, so both parts have to be plain literals of this file. SQLite has no IF
    // NOT EXISTS for ADD COLUMN: where the column is already there the statement fails, and
    // group() or eachAlone() has to absorb that. Example: users and "email TEXT" give ALTER TABLE
    // users ADD COLUMN email TEXT.
    std::string sql = "ALTER TABLE ";
    sql.append(tableName).append(" ADD COLUMN ").append(declaration);
    return sql;
}

// For a step run as one group, the line tells that every statement went through, and its absence
// from the log that one of them failed. Steps that call log() themselves write their line whatever
// their groups returned.
void done(bool write, const char* line) {
    if (write) log(QString::fromUtf8(line));
}

// The payload's value, or `fallback` when the key is absent or null.
Json orDefault(const Json& object, const char* key, Json fallback) {
    // Only absence and null take the fallback: an empty string, 0 or false is a value and is kept.
    // The result is a copy, so it does not depend on the object it was read from.
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? fallback : *it;
}

// Vouchers queued before their own table existed become ordinary pending vouchers. A row whose
// payload cannot be read stays where it is.
void movePendingRetraits(SQLite::Database& db) {
    // Read whole before the loop starts, since the loop deletes from this same table. If the table
    // cannot be read the exception leaves this function, and the group in step 45 takes it.
    const std::vector<Json> pending = sqlite::query(db, "SELECT id, payload, created_at FROM pending_retraits");
    if (pending.empty()) return;

    // The company of vouchers whose payload names none: the id of the first company row SQLite
    // returns, or 0 when there is no row, the id is not an integer or the table cannot be read.
    // That last failure is caught here so that it does not keep the vouchers from being moved.
    int64_t fallbackCompany = 0;
    try {
        const auto companies = sqlite::query(db, "SELECT id FROM companies LIMIT 1");
        if (!companies.empty() && companies[0]["id"].is_number_integer())
            fallbackCompany = companies[0]["id"].get<int64_t>();
    } catch (const std::exception&) {
    }

    // The number given to the last voucher. If the clock reads 5000 ms three times running, the
    // vouchers get 5000, 5001 and 5002; when it next reads 5010, that wins over 5003 and the
    // numbers follow the clock again. It lives outside the loop because each turn needs the one
    // before.
    int64_t lastNumber = 0;
    for (const Json& row : pending) {
        // One group for each queued row: a payload that is null, broken JSON or not an object
        // throws, and only that voucher is given up while the loop goes on. Its queued row has not
        // been touched at that point.
        group(db, [&] {
            const Json payload = Json::parse(row["payload"].get<std::string>());
            if (!payload.is_object()) throw std::runtime_error("payload is not an object");

            Json lines = Json::array();
            // With no items in the payload the loop has no turns and the voucher is stored with []
            // as its items. A single item that is not an object refuses the whole voucher rather
            // than dropping a line from it, before a number is taken or anything is written.
            for (const Json& item : orDefault(payload, "items", Json::array())) {
                if (!item.is_object()) throw std::runtime_error("item is not an object");
                // Both prices are written as 0 whatever the item holds; only its name and quantity
                // are read.
                lines.push_back(Json{{"product_name", orDefault(item, "name", "Produit")},
                                     {"quantity", orDefault(item, "quantity", 0)},
                                     {"unit_price", 0},
                                     {"total_price", 0}});
            }

            // Moved in one loop, several vouchers share a millisecond: keep their numbers apart.
            lastNumber = std::max(Clock::nowMicroseconds() / 1000, lastNumber + 1);
            // Only a JSON true in pay_now marks the voucher paid; false, null or absent give 0.
            // is_synced 0 with pending_action create leaves it waiting as a create. The original
            // payload text goes along unchanged in pending_create_payload, so a key this mapping
            // does not read is still there.
            const Json voucher{
                {"numero_bon", "BRX" + std::to_string(lastNumber)},
                {"client_id", orDefault(payload, "client_id", nullptr)},
                {"client_name", orDefault(payload, "client_name", "")},
                {"client_phone", orDefault(payload, "client_phone", nullptr)},
                {"items", lines.dump()},
                {"date_retrait_prevue", orDefault(payload, "date_retrait_prevue", nullptr)},
                {"notes", orDefault(payload, "notes", nullptr)},
                {"statut", "en_attente"},
                {"paiement_effectue", orDefault(payload, "pay_now", false) == true ? 1 : 0},
                {"montant_paye", orDefault(payload, "amount_paid", 0)},
                {"payment_method", orDefault(payload, "payment_method", nullptr)},
                {"payment_currency", orDefault(payload, "payment_currency", nullptr)},
                {"succursale_id", orDefault(payload, "succursale_id", nullptr)},
                {"company_id", orDefault(payload, "company_id", fallbackCompany)},
                {"created_at", orDefault(row, "created_at", Clock::now().toIsoString())},
                {"is_synced", 0},
                {"pending_action", "create"},
                {"pending_create_payload", row["payload"]},
            };
            // The voucher and the removal of its queued row land together or not at all.
            runInTransaction(db, [&] {
                sqlite::insertRow(db, "retrait_bons", voucher);
                sqlite::exec(db, "DELETE FROM pending_retraits WHERE id = ?", {row["id"]});
            });
        });
    }
}

// The four columns are one group: where products.is_synced already exists, the first statement
// fails, the other three are not tried and they are left to repairColumns. Rows already in the
// file read is_synced 0 and a NULL sync_id.
void _migrateToV2(SQLite::Database& db) {
    done(group(db, {addColumn("products", "is_synced INTEGER DEFAULT 0"), addColumn("products", "sync_id TEXT"),
                    addColumn("categories", "is_synced INTEGER DEFAULT 0"), addColumn("categories", "sync_id TEXT")}),
         "✅ Migration v2");
}

// Products already stored read 0 in all four columns; nothing is worked out here from the prices
// and quantities they hold.
void _migrateToV3(SQLite::Database& db) {
    done(group(db, {addColumn("products", "stock_value REAL DEFAULT 0"),
                    addColumn("products", "loyalty_points INTEGER DEFAULT 0"),
                    addColumn("products", "profit REAL DEFAULT 0"),
                    addColumn("products", "profit_margin REAL DEFAULT 0")}),
         "✅ Migration v3");
}

// Step 8 indexes this table and steps 12 and 66 add columns to it, so they all depend on this one
// having gone through.
void _migrateToV4(SQLite::Database& db) { done(group(db, {table("succursales", 4)}), "✅ Migration v4"); }

void _migrateToV5(SQLite::Database& db) { done(group(db, {table("utilisateur_succursales", 5)}), "✅ Migration v5"); }

void _migrateToV6(SQLite::Database& db) {
    done(group(db, {addColumn("products", "unit TEXT"), addColumn("products", "brand TEXT"),
                    addColumn("products", "expiration_date TEXT")}),
         "✅ Migration v6");
}

// Some files already had the column before this version: look before adding.
void _migrateToV7(SQLite::Database& db) {
    done(group(db,
               [&] {
                   bool present = false;
                   for (const Json& column : sqlite::query(db, "PRAGMA table_info(categories)"))
                       present = present || column["name"] == "company_id";
                   if (!present) db.exec(addColumn("categories", "company_id INTEGER DEFAULT 0"));
               }),
         "✅ Migration v7");
}

void _migrateToV8(SQLite::Database& db) {
    done(group(db, {index("succursales", "idx_succursales_code")}), "✅ Migration v8");
}

// The last argument leaves the foreign keys out of both tables; the other steps keep the default,
// which writes them. quantity gets the INTEGER declaration of that time, and a file that took this
// step keeps it: repairColumns adds columns but does not alter those it finds.
void _migrateToV9(SQLite::Database& db) {
    done(group(db, {table("ventes", 9, {}, false),
                    table("vente_details", 9, {{"quantity", "INTEGER NOT NULL"}}, false)}),
         "✅ Migration v9");
}

// Lines already in vente_details read NULL here; the name is not copied over from products.
void _migrateToV10(SQLite::Database& db) {
    done(group(db, {addColumn("vente_details", "product_name TEXT")}), "✅ Migration v10");
}

// The last statement indexes ventes, a table of step 9. Were it to fail, clients and its own index
// would still stand because they come first, and only that index and the log line would be
// missing.
void _migrateToV11(SQLite::Database& db) {
    done(group(db, {table("clients", 11), index("clients", "idx_clients_company"), index("ventes", "idx_ventes_client")}),
         "✅ Migration v11");
}

// SQLite refuses the CURRENT_TIMESTAMP default on a table that holds rows: then the whole group
// ends at its first statement and the repair pass adds what is missing.
void _migrateToV12(SQLite::Database& db) {
    // With one category in the file none of the five columns is added here, not even those of
    // succursales, whose defaults are constant. With categories empty the first four can go
    // through, and the last depends in the same way on whether clients holds rows.
    // plainDeclaration gives the form that SQLite takes on a table with rows.
    done(group(db, {addColumn("categories", "created_at TEXT DEFAULT CURRENT_TIMESTAMP"),
                    addColumn("categories", "updated_at TEXT DEFAULT CURRENT_TIMESTAMP"),
                    addColumn("succursales", "is_synced INTEGER DEFAULT 0"), addColumn("succursales", "sync_id TEXT"),
                    addColumn("clients", "updated_at TEXT DEFAULT CURRENT_TIMESTAMP")}),
         "✅ Migration v12");
}

// Touches no table: the number only holds its place in the sequence.
void _migrateToV13(SQLite::Database&) { log(QStringLiteral("✅ Migration v13 - Version finale stable")); }

void _migrateToV14(SQLite::Database& db) {
    done(group(db, {addColumn("products", "wholesale_price REAL DEFAULT 0"), addColumn("products", "emplacement TEXT")}),
         "✅ Migration v14 - Ajout prix de gros et emplacement produit");
}

void _migrateToV15(SQLite::Database& db) {
    done(group(db, {table("companies", 15)}), "✅ Migration v15 - Table companies (infos facture)");
}

// Companies already stored read NULL, which keeps a rate that was never set apart from a rate of
// 0.
void _migrateToV16(SQLite::Database& db) {
    done(group(db, {addColumn("companies", "usd_rate REAL")}), "✅ Migration v16 - Taux USD réel de l'entreprise");
}

void _migrateToV17(SQLite::Database& db) {
    done(group(db, {table("users", 17)}), "✅ Migration v17 - Table users (caissiers)");
}

void _migrateToV18(SQLite::Database& db) {
    done(group(db, {addColumn("users", "email TEXT"), addColumn("users", "phone TEXT"), addColumn("users", "status TEXT")}),
         "✅ Migration v18 - Champs email/téléphone/statut utilisateur");
}

// Each column stands alone: in a single group, one that a file already had would keep all those
// after it from being added. The permissions default to 0, so users already stored start with them
// off, and succursale_id is NULL for them. The result is dropped, so the line below is logged even
// when every column was there before.
void _migrateToV19(SQLite::Database& db) {
    eachAlone(db, {addColumn("users", "succursale_id INTEGER"),
                   addColumn("users", "allow_sale INTEGER DEFAULT 0"),
                   addColumn("users", "delete_sale INTEGER DEFAULT 0"),
                   addColumn("users", "allow_return INTEGER DEFAULT 0"),
                   addColumn("users", "allow_contre_valeur INTEGER DEFAULT 0"),
                   addColumn("users", "allow_livraison INTEGER DEFAULT 0"),
                   addColumn("users", "allow_produit_retirer INTEGER DEFAULT 0"),
                   addColumn("users", "allow_sell_by_amount INTEGER DEFAULT 0"),
                   addColumn("users", "manage_fidelite INTEGER DEFAULT 0"),
                   addColumn("users", "manage_expense INTEGER DEFAULT 0"),
                   addColumn("users", "view_cash_report INTEGER DEFAULT 0"),
                   addColumn("users", "manage_plan_comptable INTEGER DEFAULT 0"),
                   addColumn("users", "pay_client_cumul INTEGER DEFAULT 0"),
                   addColumn("users", "manage_hr INTEGER DEFAULT 0"),
                   addColumn("users", "add_edit_product INTEGER DEFAULT 0"),
                   addColumn("users", "manage_stock_in_out INTEGER DEFAULT 0"),
                   addColumn("users", "transfer_stock INTEGER DEFAULT 0"),
                   addColumn("users", "manage_room_reception INTEGER DEFAULT 0"),
                   addColumn("users", "manage_room_category INTEGER DEFAULT 0"),
                   addColumn("users", "manage_room_booking INTEGER DEFAULT 0"),
                   addColumn("users", "manage_rooms INTEGER DEFAULT 0"),
                   addColumn("users", "gestion_locataires INTEGER DEFAULT 0"),
                   addColumn("users", "manage_kitchen INTEGER DEFAULT 0")});
    log(QStringLiteral("✅ Migration v19 - Permissions détaillées utilisateur (conforme admin/users.php)"));
}

// Overrides are given table by table, which is why quantity is written out again for
// stock_movements. Both tables stand before the three indexes, so an index that fails still leaves
// the two tables in place.
void _migrateToV20(SQLite::Database& db) {
    done(group(db, {table("stock_batches", 20,
                          {{"quantity", "INTEGER NOT NULL"}, {"remaining_quantity", "INTEGER NOT NULL"}}),
                    table("stock_movements", 20, {{"quantity", "INTEGER NOT NULL"}}),
                    index("stock_movements", "idx_stock_movements_company"),
                    index("stock_movements", "idx_stock_movements_sync"),
                    index("stock_batches", "idx_stock_batches_product")}),
         "✅ Migration v20 - Tables stock_batches/stock_movements (conforme admin/stock_management.php)");
}

// Only the detail table needs an older declaration. Step 29 later adds the exchange columns to
// retours_produits, and step 89 an index on it.
void _migrateToV21(SQLite::Database& db) {
    done(group(db, {table("retours_produits", 21), table("retour_details", 21, {{"quantite", "INTEGER NOT NULL"}}),
                    index("retours_produits", "idx_retours_produits_company"),
                    index("retours_produits", "idx_retours_produits_sync"),
                    index("retour_details", "idx_retour_details_retour")}),
         "✅ Migration v21 - Tables retours_produits/retour_details (conforme admin/retours_produits.php)");
}

void _migrateToV22(SQLite::Database& db) {
    done(group(db, {addColumn("companies", "id_national TEXT"), addColumn("companies", "logo TEXT")}),
         "✅ Migration v22 - Logo/ID national entreprise (facture)");
}

// deliveries grows a good deal after this: steps 37, 47 and 74 add columns to it, and steps 80 and
// 89 index it. The number 23 asks for the table without those later columns, so that their steps
// find something to add.
void _migrateToV23(SQLite::Database& db) {
    done(group(db, {table("deliveries", 23), table("delivery_items", 23, {{"quantity", "INTEGER NOT NULL"}}),
                    index("deliveries", "idx_deliveries_company"), index("deliveries", "idx_deliveries_sync"),
                    index("delivery_items", "idx_delivery_items_delivery")}),
         "✅ Migration v23 - Tables deliveries/delivery_items (offline)");
}

void _migrateToV24(SQLite::Database& db) {
    done(group(db, {table("depenses", 24), index("depenses", "idx_depenses_company"),
                    index("depenses", "idx_depenses_sync")}),
         "✅ Migration v24 - Table depenses (offline)");
}

// Each table is followed by its own indexes before the next one begins. A failure at rooms thus
// leaves room_categories complete with its indexes, but room_prices is then not created by this
// step.
void _migrateToV25(SQLite::Database& db) {
    done(group(db, {table("room_categories", 25), index("room_categories", "idx_room_categories_company"),
                    index("room_categories", "idx_room_categories_sync"), table("rooms", 25),
                    index("rooms", "idx_rooms_company"), index("rooms", "idx_rooms_sync"), table("room_prices", 25),
                    index("room_prices", "idx_room_prices_room")}),
         "✅ Migration v25 - Tables room_categories/rooms/room_prices (offline)");
}

void _migrateToV26(SQLite::Database& db) {
    done(group(db, {table("reservations", 26), index("reservations", "idx_reservations_company"),
                    index("reservations", "idx_reservations_sync"), index("reservations", "idx_reservations_room"),
                    table("hotel_payments", 26), index("hotel_payments", "idx_hotel_payments_company"),
                    index("hotel_payments", "idx_hotel_payments_reservation")}),
         "✅ Migration v26 - Tables reservations/hotel_payments (offline)");
}

void _migrateToV27(SQLite::Database& db) {
    done(group(db, {table("locataires", 27), index("locataires", "idx_locataires_company"),
                    index("locataires", "idx_locataires_sync"), table("contrats_location", 27),
                    index("contrats_location", "idx_contrats_location_company"),
                    index("contrats_location", "idx_contrats_location_sync"),
                    index("contrats_location", "idx_contrats_location_room"),
                    index("contrats_location", "idx_contrats_location_locataire"), table("paiements_loyer", 27),
                    index("paiements_loyer", "idx_paiements_loyer_company"),
                    index("paiements_loyer", "idx_paiements_loyer_sync"),
                    index("paiements_loyer", "idx_paiements_loyer_contrat"),
                    index("paiements_loyer", "idx_paiements_loyer_uuid")}),
         "✅ Migration v27 - Tables locataires/contrats_location/paiements_loyer (offline)");
}

void _migrateToV28(SQLite::Database& db) {
    done(group(db, {addColumn("ventes", "conflict_reason TEXT")}),
         "✅ Migration v28 - Colonne conflict_reason sur ventes");
}

// Here the result of eachAlone does reach the log, and it is that of difference_prix alone: a file
// that has the first three columns but not the fourth logs the step, while one that has only the
// fourth gets the first three and logs nothing. Returns already stored read type_operation
// 'remboursement' through the constant default.
void _migrateToV29(SQLite::Database& db) {
    done(eachAlone(db, {addColumn("retours_produits", "type_operation TEXT DEFAULT 'remboursement'"),
                        addColumn("retours_produits", "nouveau_produit_id INTEGER"),
                        addColumn("retours_produits", "nouvelle_quantite INTEGER"),
                        addColumn("retours_produits", "difference_prix REAL DEFAULT 0")}),
         "✅ Migration v29 - Colonnes échange sur retours_produits");
}

void _migrateToV30(SQLite::Database& db) {
    done(group(db, {table("plan_comptable", 30), table("ecritures_journal", 30),
                    index("plan_comptable", "idx_plan_comptable_company"),
                    index("plan_comptable", "idx_plan_comptable_sync"),
                    index("ecritures_journal", "idx_ecritures_journal_company"),
                    index("ecritures_journal", "idx_ecritures_journal_sync")}),
         "✅ Migration v30 - Tables plan_comptable/ecritures_journal");
}

// An override is the whole declaration and not just the type, so both columns write out their NOT
// NULL and DEFAULT 1 again.
void _migrateToV31(SQLite::Database& db) {
    done(group(db, {table("echanges_contrevaleur", 31,
                          {{"quantite_ancien", "INTEGER NOT NULL DEFAULT 1"},
                           {"quantite_nouveau", "INTEGER NOT NULL DEFAULT 1"}}),
                    index("echanges_contrevaleur", "idx_echanges_contrevaleur_company"),
                    index("echanges_contrevaleur", "idx_echanges_contrevaleur_sync")}),
         "✅ Migration v31 - Table echanges_contrevaleur");
}

void _migrateToV32(SQLite::Database& db) {
    done(group(db, {table("recompenses_clients", 32), index("recompenses_clients", "idx_recompenses_clients_company"),
                    index("recompenses_clients", "idx_recompenses_clients_client")}),
         "✅ Migration v32 - Table recompenses_clients");
}

void _migrateToV33(SQLite::Database& db) {
    done(group(db, {table("restaurant_tables", 33), table("serveurs", 33), table("restaurant_orders", 33),
                    table("restaurant_order_items", 33), index("restaurant_tables", "idx_restaurant_tables_company"),
                    index("serveurs", "idx_serveurs_company"),
                    index("restaurant_orders", "idx_restaurant_orders_company"),
                    index("restaurant_order_items", "idx_restaurant_order_items_order")}),
         "✅ Migration v33 - Tables restaurant (caisse)");
}

// Either name may already be there without keeping the other out, and the line is logged in both
// cases.
void _migrateToV34(SQLite::Database& db) {
    eachAlone(db, {addColumn("restaurant_orders", "serveur_prenom TEXT"), addColumn("restaurant_orders", "serveur_nom TEXT")});
    log(QStringLiteral("✅ Migration v34 - restaurant_orders.serveur_prenom/serveur_nom"));
}

// Outside any group: a failure here ends the opening.
void _migrateToV35(SQLite::Database& db) {
    // Step 45 moves the rows of this table into retrait_bons. A file that already has the table
    // passes, as the statement is written with IF NOT EXISTS; an exception here means that SQLite
    // could not make it at all.
    db.exec(table("pending_retraits", 35));
    log(QStringLiteral("✅ Migration v35 - pending_retraits"));
}

// Both columns are also in the list of step 19. A file that got them there meets two duplicate
// column errors here, each swallowed alone, and stays as it was; a file without them gets them
// now, with 0 for its users.
void _migrateToV36(SQLite::Database& db) {
    eachAlone(db, {addColumn("users", "allow_sell_by_amount INTEGER DEFAULT 0"),
                   addColumn("users", "manage_fidelite INTEGER DEFAULT 0")});
    log(QStringLiteral("✅ Migration v36 - rattrapage users.allow_sell_by_amount/manage_fidelite"));
}

// The constant defaults also speak for deliveries already stored: they read payment_status
// 'pending' and montant_du 0, and nothing is worked out from their totals. A reader cannot tell
// such a default from a value that was written.
void _migrateToV37(SQLite::Database& db) {
    eachAlone(db, {addColumn("deliveries", "remise_type TEXT DEFAULT 'percentage'"),
                   addColumn("deliveries", "remise_value REAL DEFAULT 0"),
                   addColumn("deliveries", "remise_montant REAL DEFAULT 0"),
                   addColumn("deliveries", "payment_status TEXT DEFAULT 'pending'"),
                   addColumn("deliveries", "montant_du REAL DEFAULT 0")});
    log(QStringLiteral("✅ Migration v37 - deliveries.remise_*/payment_status/montant_du"));
}

// The group's result is dropped: a file that had the column before and one that gets it now end up
// alike, and both log the line.
void _migrateToV38(SQLite::Database& db) {
    group(db, {addColumn("products", "image_url TEXT")});
    log(QStringLiteral("✅ Migration v38 - products.image_url"));
}

void _migrateToV39(SQLite::Database& db) {
    group(db, {addColumn("users", "manage_clients INTEGER DEFAULT 0")});
    log(QStringLiteral("✅ Migration v39 - users.manage_clients"));
}

// The three columns go in as one group: if original_room_id were already there, the other two
// would not be tried in this step.
void _migrateToV40(SQLite::Database& db) {
    group(db, {addColumn("reservations", "original_room_id INTEGER"), addColumn("reservations", "room_changed_at TEXT"),
               addColumn("reservations", "room_change_reason TEXT")});
    log(QStringLiteral("✅ Migration v40 - reservations.original_room_id/room_changed_at/room_change_reason"));
}

void _migrateToV41(SQLite::Database& db) {
    group(db, {addColumn("ventes", "fidelite_points_balance INTEGER")});
    log(QStringLiteral("✅ Migration v41 - ventes.fidelite_points_balance"));
}

// Does nothing and logs nothing; its entry in steps() keeps the numbers running without a gap.
void _migrateToV42(SQLite::Database&) {}

void _migrateToV43(SQLite::Database& db) {
    group(db, {table("commandes", 43), table("commande_details", 43), index("commandes", "idx_commandes_company"),
               index("commandes", "idx_commandes_sync"), index("commande_details", "idx_commande_details_commande")});
    log(QStringLiteral("✅ Migration v43 - tables commandes/commande_details"));
}

void _migrateToV44(SQLite::Database& db) {
    group(db, {table("production_recettes", 44), table("production_recette_ingredients", 44),
               table("production_mouvements", 44), index("production_recettes", "idx_production_recettes_company"),
               index("production_recette_ingredients", "idx_production_recette_ingredients_recette"),
               index("production_mouvements", "idx_production_mouvements_company"),
               index("production_mouvements", "idx_production_mouvements_sync")});
    log(QStringLiteral(
        "✅ Migration v44 - tables production_recettes/production_recette_ingredients/production_mouvements"));
}

void _migrateToV45(SQLite::Database& db) {
    // Built before the group begins, so a name the schema does not know ends the step instead of
    // being swallowed. The table has to be there before the move inserts into it; if one of these
    // statements fails, the move is not tried and the queue keeps its rows.
    const std::string statements[] = {table("retrait_bons", 45), index("retrait_bons", "idx_retrait_bons_company"),
                                      index("retrait_bons", "idx_retrait_bons_sync")};
    group(db, [&] {
        for (const std::string& sql : statements) db.exec(sql);
        // Groups nest here. A row that cannot be moved is absorbed by the inner group of its own,
        // and this outer one hears nothing of it. When the step runs in a transaction and SQLite
        // gives that up, the inner group throws, the outer one makes the same test and throws
        // again, and the step ends. The table pending_retraits is not dropped, as it may still
        // hold rows that could not be read.
        movePendingRetraits(db);
    });
    log(QStringLiteral("✅ Migration v45 - table retrait_bons (remplace pending_retraits)"));
}

// No defaults: the four columns are NULL in vouchers already stored, including those that step 45
// has just moved.
void _migrateToV46(SQLite::Database& db) {
    eachAlone(db, {addColumn("retrait_bons", "pending_status TEXT"), addColumn("retrait_bons", "pending_payment_method TEXT"),
                   addColumn("retrait_bons", "pending_payment_currency TEXT"),
                   addColumn("retrait_bons", "pending_payment_amount REAL")});
    log(QStringLiteral("✅ Migration v46 - retrait_bons.pending_status/pending_payment_*"));
}

// Deliveries already stored read NULL in all seven columns, the amounts included, unlike the
// amounts of step 37, which start at 0.
void _migrateToV47(SQLite::Database& db) {
    eachAlone(db, {addColumn("deliveries", "pending_confirm_payment_method TEXT"),
                   addColumn("deliveries", "pending_confirm_amount_paid REAL"),
                   addColumn("deliveries", "pending_confirm_payment_status TEXT"),
                   addColumn("deliveries", "pending_confirm_remise_type TEXT"),
                   addColumn("deliveries", "pending_confirm_remise_value REAL"),
                   addColumn("deliveries", "pending_settle_amount REAL"),
                   addColumn("deliveries", "pending_settle_method TEXT")});
    log(QStringLiteral("✅ Migration v47 - deliveries.pending_confirm_*/pending_settle_*"));
}

void _migrateToV48(SQLite::Database& db) {
    done(group(db, {table("location_categories", 48), index("location_categories", "idx_location_categories_company"),
                    index("location_categories", "idx_location_categories_sync")}),
         "✅ Migration v48 - Table location_categories");
}

void _migrateToV49(SQLite::Database& db) {
    done(group(db, {table("location_salles", 49), index("location_salles", "idx_location_salles_succ"),
                    index("location_salles", "idx_location_salles_sync")}),
         "✅ Migration v49 - Table location_salles");
}

void _migrateToV50(SQLite::Database& db) {
    done(group(db, {table("location_reservations", 50),
                    index("location_reservations", "idx_location_reservations_succ")}),
         "✅ Migration v50 - Table location_reservations (cache lecture seule)");
}

void _migrateToV51(SQLite::Database& db) {
    done(group(db, {table("location_materiel", 51), index("location_materiel", "idx_location_materiel_succ"),
                    index("location_materiel", "idx_location_materiel_sync")}),
         "✅ Migration v51 - Table location_materiel");
}

void _migrateToV52(SQLite::Database& db) {
    done(group(db, {table("location_retours", 52), index("location_retours", "idx_location_retours_succ")}),
         "✅ Migration v52 - Table location_retours (cache lecture seule)");
}

void _migrateToV53(SQLite::Database& db) {
    done(group(db, {table("location_payments", 53), index("location_payments", "idx_location_payments_succ")}),
         "✅ Migration v53 - Table location_payments (cache lecture seule)");
}

// One group over five tables. salon_paiements_coiffeurs comes last and has no index of this step;
// step 87 gives it two. Steps 85 and 89 add further indexes to salon_services_realises.
void _migrateToV54(SQLite::Database& db) {
    done(group(db, {table("coiffeurs", 54), index("coiffeurs", "idx_coiffeurs_succ"), table("services_coiffure", 54),
                    index("services_coiffure", "idx_services_coiffure_succ"), table("tables_coiffeur", 54),
                    index("tables_coiffeur", "idx_tables_coiffeur_succ"), table("salon_services_realises", 54),
                    index("salon_services_realises", "idx_salon_services_realises_succ"),
                    table("salon_paiements_coiffeurs", 54)}),
         "✅ Migration v54 - Secteur salon de beauté (coiffeurs, services_coiffure, tables_coiffeur, "
         "salon_services_realises, salon_paiements_coiffeurs)");
}

void _migrateToV55(SQLite::Database& db) {
    done(group(db, {table("school_years", 55), index("school_years", "idx_school_years_company"),
                    index("school_years", "idx_school_years_sync")}),
         "✅ Migration v55 - Table school_years (secteur école)");
}

void _migrateToV56(SQLite::Database& db) {
    done(group(db, {table("school_sections", 56), index("school_sections", "idx_school_sections_company"),
                    index("school_sections", "idx_school_sections_sync"), table("school_options", 56),
                    index("school_options", "idx_school_options_section"),
                    index("school_options", "idx_school_options_sync"), table("school_classes", 56),
                    index("school_classes", "idx_school_classes_succ"),
                    index("school_classes", "idx_school_classes_sync")}),
         "✅ Migration v56 - Tables school_sections/school_options/school_classes");
}

void _migrateToV57(SQLite::Database& db) {
    done(group(db, {table("students", 57), index("students", "idx_students_succ"), index("students", "idx_students_sync")}),
         "✅ Migration v57 - Table students");
}

void _migrateToV58(SQLite::Database& db) {
    done(group(db, {table("school_parents", 58), index("school_parents", "idx_school_parents_company"),
                    index("school_parents", "idx_school_parents_sync"), table("student_parents", 58),
                    index("student_parents", "idx_student_parents_student"),
                    index("student_parents", "idx_student_parents_parent"),
                    index("student_parents", "idx_student_parents_sync")}),
         "✅ Migration v58 - Tables school_parents/student_parents");
}

// Two of these tables are extended soon after: student_fee_dues by steps 61 and 65, school_fees by
// steps 62 and 63. Asking for them as of step 59 leaves the later columns out; with them present,
// the single group of step 61 would stop at its first statement.
void _migrateToV59(SQLite::Database& db) {
    done(group(db, {table("school_fees", 59), index("school_fees", "idx_school_fees_company"),
                    table("student_fee_dues", 59), index("student_fee_dues", "idx_student_fee_dues_student"),
                    index("student_fee_dues", "idx_student_fee_dues_company"), table("pending_school_payments", 59),
                    index("pending_school_payments", "idx_pending_payments_batch"),
                    index("pending_school_payments", "idx_pending_payments_student")}),
         "✅ Migration v59 - Réception hors ligne (school_fees/student_fee_dues/pending_school_payments)");
}

void _migrateToV60(SQLite::Database& db) {
    done(group(db, {table("subjects", 60), index("subjects", "idx_subjects_company"), index("subjects", "idx_subjects_sync"),
                    table("teachers", 60), index("teachers", "idx_teachers_company"),
                    index("teachers", "idx_teachers_sync")}),
         "✅ Migration v60 - Tables subjects/teachers");
}

// On a table with rows SQLite takes NOT NULL only together with a default that is not NULL, hence
// the DEFAULT 0 on both amounts. Dues already stored read 0 due, 0 paid and a NULL classe_id.
void _migrateToV61(SQLite::Database& db) {
    done(group(db, {addColumn("student_fee_dues", "montant_du REAL NOT NULL DEFAULT 0"),
                    addColumn("student_fee_dues", "montant_paye REAL NOT NULL DEFAULT 0"),
                    addColumn("student_fee_dues", "classe_id INTEGER")}),
         "✅ Migration v61 - student_fee_dues.montant_du/montant_paye/classe_id (Recouvrement)");
}

// is_synced defaults to 1 here, where step 2 gave products 0: the fees already in the file count
// as synced, with no pending action and a NULL created_at.
void _migrateToV62(SQLite::Database& db) {
    eachAlone(db, {addColumn("school_fees", "is_synced INTEGER DEFAULT 1"), addColumn("school_fees", "pending_action TEXT"),
                   addColumn("school_fees", "created_at TEXT")});
    log(QStringLiteral("✅ Migration v62 - school_fees offline-first (Frais)"));
}

void _migrateToV63(SQLite::Database& db) {
    // In a group of its own because step 62 adds this column too, so that a duplicate fails here
    // alone. As the first statement of the group below, it would stop that group before
    // school_payment_lines was created.
    group(db, {addColumn("school_fees", "created_at TEXT")});
    done(group(db, {table("school_payment_lines", 63), index("school_payment_lines", "idx_payment_lines_company"),
                    index("school_payment_lines", "idx_payment_lines_recu")}),
         "✅ Migration v63 - school_payment_lines (Historique/Rapport de caisse)");
}

// Payment lines already stored read NULL in both columns; neither id is looked up for them.
void _migrateToV64(SQLite::Database& db) {
    eachAlone(db, {addColumn("school_payment_lines", "classe_id INTEGER"),
                   addColumn("school_payment_lines", "fee_id INTEGER")});
    log(QStringLiteral("✅ Migration v64 - school_payment_lines.classe_id/fee_id"));
}

// Dues already stored get is_synced 1 through the default and at the same time a NULL sync_id, so
// is_synced alone does not prove that a row has its sync_id.
void _migrateToV65(SQLite::Database& db) {
    eachAlone(db, {addColumn("student_fee_dues", "sync_id TEXT"), addColumn("student_fee_dues", "is_synced INTEGER DEFAULT 1"),
                   addColumn("student_fee_dues", "pending_action TEXT"), addColumn("student_fee_dues", "created_at TEXT")});
    log(QStringLiteral("✅ Migration v65 - student_fee_dues offline-first (assignation de frais)"));
}

// The constant default turns every succursale already stored into 'vente' without an UPDATE.
void _migrateToV66(SQLite::Database& db) {
    group(db, {addColumn("succursales", "type_succursale TEXT DEFAULT 'vente'")});
    log(QStringLiteral("✅ Migration v66 - succursales.type_succursale"));
}

void _migrateToV67(SQLite::Database& db) {
    done(group(db, {table("student_enrollments", 67), index("student_enrollments", "idx_student_enrollments_succ"),
                    index("student_enrollments", "idx_student_enrollments_student"),
                    index("student_enrollments", "idx_student_enrollments_sync")}),
         "✅ Migration v67 - Table student_enrollments (Inscriptions)");
}

// Each table makes a group with its own indexes, so a failure costs the rest of that table's
// statements and no other table. None of the results is kept: the line at the end says that the
// step ran, not that all of it went through.
void _migrateToV68(SQLite::Database& db) {
    group(db, {table("patients", 68), index("patients", "idx_patients_succ"), index("patients", "idx_patients_sync")});
    group(db, {table("fiches_consultation", 68), index("fiches_consultation", "idx_fiches_succ"),
               index("fiches_consultation", "idx_fiches_sync"), index("fiches_consultation", "idx_fiches_patient")});
    group(db, {table("consultations", 68), index("consultations", "idx_consultations_succ"),
               index("consultations", "idx_consultations_sync"), index("consultations", "idx_consultations_patient")});
    group(db, {table("factures_patient", 68), index("factures_patient", "idx_factures_succ"),
               index("factures_patient", "idx_factures_sync"), index("factures_patient", "idx_factures_patient")});
    group(db, {table("facture_lignes", 68), index("facture_lignes", "idx_facture_lignes_facture"),
               index("facture_lignes", "idx_facture_lignes_sync")});
    group(db, {table("facture_paiements", 68), index("facture_paiements", "idx_facture_paiements_facture"),
               index("facture_paiements", "idx_facture_paiements_sync")});
    group(db, {table("hopital_personnel", 68), index("hopital_personnel", "idx_hopital_personnel_succ"),
               index("hopital_personnel", "idx_hopital_personnel_sync")});
    group(db, {table("hopital_services", 68), index("hopital_services", "idx_hopital_services_succ"),
               index("hopital_services", "idx_hopital_services_sync")});
    group(db, {table("hopital_chambres", 68), index("hopital_chambres", "idx_hopital_chambres_succ"),
               index("hopital_chambres", "idx_hopital_chambres_sync")});
    group(db, {table("hopital_lits", 68), index("hopital_lits", "idx_hopital_lits_succ"),
               index("hopital_lits", "idx_hopital_lits_sync"), index("hopital_lits", "idx_hopital_lits_chambre")});
    group(db, {table("hospitalisations", 68), index("hospitalisations", "idx_hospitalisations_succ"),
               index("hospitalisations", "idx_hospitalisations_sync"),
               index("hospitalisations", "idx_hospitalisations_patient"),
               index("hospitalisations", "idx_hospitalisations_lit")});
    log(QStringLiteral("✅ Migration v68 - Secteur Hôpital (patients, fiches, consultations, facturation, services, "
                       "chambres, lits, personnel, hospitalisations)"));
}

// SQLite takes NOT NULL on a table with rows here because the default is constant and not NULL.
// Payments already stored then read 'CDF', as deliveries do after step 74.
void _migrateToV69(SQLite::Database& db) {
    group(db, {addColumn("facture_paiements", "devise TEXT NOT NULL DEFAULT 'CDF'")});
    log(QStringLiteral("✅ Migration v69 - facture_paiements.devise"));
}

void _migrateToV70(SQLite::Database& db) {
    group(db, {table("analyses_labo", 70), index("analyses_labo", "idx_analyses_succ"),
               index("analyses_labo", "idx_analyses_sync"), index("analyses_labo", "idx_analyses_patient")});
    group(db, {table("examens_imagerie", 70), index("examens_imagerie", "idx_examens_succ"),
               index("examens_imagerie", "idx_examens_sync"), index("examens_imagerie", "idx_examens_patient")});
    log(QStringLiteral("✅ Migration v70 - analyses_labo, examens_imagerie"));
}

// Patients already stored read NULL: no client is searched for them.
void _migrateToV71(SQLite::Database& db) {
    group(db, {addColumn("patients", "client_id INTEGER")});
    log(QStringLiteral("✅ Migration v71 - patients.client_id"));
}

void _migrateToV72(SQLite::Database& db) {
    group(db, {table("pointages", 72), index("pointages", "idx_pointages_user"), index("pointages", "idx_pointages_sync")});
    log(QStringLiteral("✅ Migration v72 - pointages"));
}

// Two groups, so that neither half depends on the other: a failure with employes does not keep
// employe_id out of pointages, the table of step 72, and a column already there does not undo the
// new table.
void _migrateToV73(SQLite::Database& db) {
    group(db, {table("employes", 73), index("employes", "idx_employes_company"), index("employes", "idx_employes_sync")});
    group(db, {addColumn("pointages", "employe_id INTEGER")});
    log(QStringLiteral("✅ Migration v73 - employes, pointages.employe_id"));
}

void _migrateToV74(SQLite::Database& db) {
    group(db, {addColumn("deliveries", "payment_currency TEXT NOT NULL DEFAULT 'CDF'")});
    log(QStringLiteral("✅ Migration v74 - deliveries.payment_currency"));
}

void _migrateToV75(SQLite::Database& db) {
    group(db, {addColumn("companies", "heure_arrivee_attendue TEXT"), addColumn("companies", "heure_depart_attendue TEXT")});
    log(QStringLiteral("✅ Migration v75 - companies.heure_arrivee_attendue/heure_depart_attendue"));
}

void _migrateToV76(SQLite::Database& db) {
    done(group(db, {table("tax_contribuables", 76), index("tax_contribuables", "idx_tax_contribuables_succ"),
                    table("tax_types", 76), index("tax_types", "idx_tax_types_company"),
                    table("pending_tax_payments", 76),
                    index("pending_tax_payments", "idx_pending_tax_payments_batch")}),
         "✅ Migration v76 - Collecte des Taxes hors ligne (tax_contribuables/tax_types/pending_tax_payments)");
}

void _migrateToV77(SQLite::Database& db) {
    done(group(db, {table("tax_payment_lines", 77), index("tax_payment_lines", "idx_tax_payment_lines_date"),
                    index("tax_payment_lines", "idx_tax_payment_lines_company")}),
         "✅ Migration v77 - Historique paiements taxes (tax_payment_lines)");
}

// The two pending tables are made without an index, while pending_tax_payments had its batch index
// from step 76. Step 83 gives each of them one.
void _migrateToV78(SQLite::Database& db) {
    done(group(db, {table("tax_tarifs", 78), index("tax_tarifs", "idx_tax_tarifs_company"),
                    table("pending_tax_tarifs", 78), table("tax_reversements", 78),
                    index("tax_reversements", "idx_tax_reversements_company"), table("pending_tax_reversements", 78)}),
         "✅ Migration v78 - Collecte des Taxes : tarifs + rapprochement agents hors ligne");
}

// SyncKeys::install runs a second time in step 81, so it has to accept a file on which it has
// already done its work.
void _migrateToV79(SQLite::Database& db) {
    // Not a group: a file left without its keys would send creates the server cannot recognise.
    SyncKeys::install(db);
    // Reached only once install has returned, hence the fixed true.
    done(true, "✅ Migration v79 - Synchronisation : clés d'idempotence des lignes créées hors ligne");
}

// Period and company reads found through an index, and the sales history search's keys (filled
// for the sales the file holds).
void _migrateToV80(SQLite::Database& db) {
    // index() and table() are called inside the lambda here, so even a name unknown to the schema
    // is swallowed with the group and shows only as a missing log line.
    done(group(db,
               [&] {
                   for (const std::string& sql :
                        {index("ventes", "idx_ventes_company_date"), index("ventes", "idx_ventes_company_client"),
                         index("deliveries", "idx_deliveries_company_date"),
                         index("echanges_contrevaleur", "idx_echanges_contrevaleur_company_date"),
                         table("ventes_recherche", 80)})
                       db.exec(sql);
                   // Comes after the loop so that ventes_recherche is there when it runs. If one
                   // of the indexes above fails, this step makes neither the table nor the keys.
                   search::createKeys(db);
               }),
         "✅ Migration v80 - Index des lectures par période et clés de recherche des ventes");
}

// The tables keyed after step 79 ran on a file had no triggers there; the refusal count leaves
// `outcome_unknown` for a column of its own; a payment action sent without an answer is kept
// with the row, to be looked for on the server before it goes again.
void _migrateToV81(SQLite::Database& db) {
    const bool columns = group(db, [&] {
        // The columns are picked from the schema by their step number and written with the
        // schema's declaration, so this list cannot drift from the definition. They come before
        // the UPDATE, which writes to refusals.
        const schema::Table& keys = definition("sync_row_keys");
        for (const schema::Column& column : keys.columns)
            if (column.addedInStep == 81) db.exec(schema::addColumnSql(keys, column));
        // A negative outcome_unknown was the count: a row at -3 ends with refusals 3 and
        // outcome_unknown 0, and rows at 0 or 1 are not touched. SQLite computes both right-hand
        // sides from the old row, so setting the second to 0 does not spoil the first. Run again,
        // the statement finds no negative value and changes nothing.
        db.exec("UPDATE sync_row_keys SET refusals = -outcome_unknown, outcome_unknown = 0 WHERE outcome_unknown < 0");
    });
    // Not in the group: a table left without its triggers would write rows the server cannot
    // recognise.
    SyncKeys::install(db);
    // Follows the group's result, but only after install: if that throws, the line is not reached
    // even when the columns went in.
    done(columns, "✅ Migration v81 - Synchronisation : clés de toutes les tables poussées, refus et paiements suivis");
}

// The sales history search's keys looked up by trigrams (filled from the keys the file holds).
void _migrateToV82(SQLite::Database& db) {
    // Rests on the keys made in step 80. If this fails with the transaction still open, the step
    // returns normally and only its log line is missing.
    done(group(db, [&] { search::createTrigramIndex(db); }),
         "✅ Migration v82 - Index par trigrammes des clés de recherche des ventes");
}

// The tariff and remittance queues are looked up and cleared by batch, like the payments queue.
void _migrateToV83(SQLite::Database& db) {
    // Both tables come from step 78. No row or column changes here.
    done(group(db, {index("pending_tax_tarifs", "idx_pending_tax_tarifs_batch"),
                    index("pending_tax_reversements", "idx_pending_tax_reversements_batch")}),
         "✅ Migration v83 - Index par lot des tarifs et reversements en attente");
}

// Reconciliation keeps what it learnt: the server records claimed by our rows (a row's server id
// stays a claim of its own), each row's first attempt and the rows several records could be.
void _migrateToV84(SQLite::Database& db) {
    // Columns, claims table, index and UPDATE share one group, so a column that cannot be added
    // keeps the rest from running. The UPDATE touches only rows of pending_school_payments with
    // payment_unknown 1: their outcome_unknown becomes 1 and payment_unknown keeps its value,
    // while rows of other tables stay as they were.
    done(group(db,
               [&] {
                   const schema::Table& keys = definition("sync_row_keys");
                   for (const schema::Column& column : keys.columns)
                       if (column.addedInStep == 84) db.exec(schema::addColumnSql(keys, column));
                   db.exec(table("sync_claims", 84));
                   db.exec(index("sync_claims", "idx_sync_claims_server"));
                   // A queued school receipt is now a create: one sent without an answer is looked for
                   // as such before it goes again.
                   db.exec("UPDATE sync_row_keys SET outcome_unknown = 1 WHERE table_name = 'pending_school_payments' "
                           "AND payment_unknown = 1");
               }),
         "✅ Migration v84 - Synchronisation : enregistrements du serveur réclamés, premiers envois, conflits");
}

// The hospital lists come in their order straight from an index, and the stylists' dues are summed
// from one, without reading the table.
void _migrateToV85(SQLite::Database& db) {
    // The first two tables come from step 68, the next two from step 70 and the last from step 54.
    // They share a group, so an index that cannot be made also holds back those listed after it.
    done(group(db, {index("fiches_consultation", "idx_fiches_company_date"),
                    index("consultations", "idx_consultations_company_date"),
                    index("analyses_labo", "idx_analyses_company_date"),
                    index("examens_imagerie", "idx_examens_company_date"),
                    index("salon_services_realises", "idx_salon_services_realises_dues")}),
         "✅ Migration v85 - Index des listes hospitalières et des dus des coiffeurs");
}

// The server's message for a row it refused, kept with the row's bookkeeping until it is accepted.
void _migrateToV86(SQLite::Database& db) {
    done(group(db,
               [&] {
                   // The step names no column: it adds whatever the schema marks with 86. A new
                   // column for this table needs the number of a new step, since a file already
                   // past 86 does not gain it from a change to this mark.
                   const schema::Table& keys = definition("sync_row_keys");
                   for (const schema::Column& column : keys.columns)
                       if (column.addedInStep == 86) db.exec(schema::addColumnSql(keys, column));
               }),
         "✅ Migration v86 - Synchronisation : message du refus du serveur gardé avec la ligne");
}

// The stylists' payouts are summed from an index, and the latest of them read in its order, as
// their services already are.
void _migrateToV87(SQLite::Database& db) {
    done(group(db, {index("salon_paiements_coiffeurs", "idx_salon_paiements_coiffeurs_dues"),
                    index("salon_paiements_coiffeurs", "idx_salon_paiements_coiffeurs_recent")}),
         "✅ Migration v87 - Index des paiements des coiffeurs");
}

// A deletion or a status action sent without an answer is one mark of the row, kept across
// restarts: the deletions already marked keep theirs. Who sent a row is kept beside it.
void _migrateToV88(SQLite::Database& db) {
    done(group(db,
               [&] {
                   const schema::Table& keys = definition("sync_row_keys");
                   for (const schema::Column& column : keys.columns)
                       if (column.addedInStep == 88) db.exec(schema::addColumnSql(keys, column));
                   // Has to follow the loop, which adds the column it writes to. A row with
                   // delete_unknown 1 gets action_unknown 'delete'; the other rows keep what the
                   // new column gave them, and delete_unknown itself is not cleared.
                   db.exec("UPDATE sync_row_keys SET action_unknown = 'delete' WHERE delete_unknown = 1");
               }),
         "✅ Migration v88 - Synchronisation : action envoyée sans réponse et auteur de l'envoi gardés avec la ligne");
}

// The cash reports read each source by the days of their window, through an index on the date they
// filter on; the refunds are read for the report's sales only.
void _migrateToV89(SQLite::Database& db) {
    // Eight indexes on eight tables, the oldest from step 21 and the newest from step 77. All of
    // them have to be there: the first that is missing ends the group.
    done(group(db, {index("reservations", "idx_reservations_company_created"),
                    index("paiements_loyer", "idx_paiements_loyer_company_date"),
                    index("location_payments", "idx_location_payments_succ_date"),
                    index("salon_services_realises", "idx_salon_services_realises_succ_date"),
                    index("tax_payment_lines", "idx_tax_payment_lines_company_date"),
                    index("deliveries", "idx_deliveries_company_confirmation"),
                    index("depenses", "idx_depenses_company_date"),
                    index("retours_produits", "idx_retours_produits_vente")}),
         "✅ Migration v89 - Index par jour des sources des rapports de caisse");
}

// The stock history reads its latest movements in their order from an index. The upgrade writes
// the bookkeeping's triggers again after the steps: a file keyed at random by an older build makes
// its next keys in time order.
void _migrateToV90(SQLite::Database& db) {
    // Only the index is made here; the triggers are not written by this function.
    done(group(db, {index("stock_movements", "idx_stock_movements_company_date")}),
         "✅ Migration v90 - Index de l'historique du stock et clés des lignes dans l'ordre du temps");
}

// What SQLite accepts to add to a table that holds rows: no non-constant default, and NOT NULL
// only with a default.
std::string plainDeclaration(const schema::Column& column) {
    // Three cases. "TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP" loses its default and then its NOT
    // NULL, and gives "TEXT". "INTEGER NOT NULL", with no default, gives "INTEGER". "TEXT NOT NULL
    // DEFAULT 'CDF'" has a constant default and comes back unchanged.
    std::string decl(column.decl);
    // Cuts from the default to the end of the text. A column whose default is not constant must
    // have " DEFAULT " in its declaration in just this spelling: if it is not found, erase is
    // handed npos and throws std::out_of_range.
    if (!column.hasConstantDefault()) decl.erase(decl.find(" DEFAULT "));
    // The second test is for a column with no default at all, which would leave existing rows
    // without a value for NOT NULL.
    if (!column.hasConstantDefault() || !column.defaultValue()) {
        const auto at = decl.find(" NOT NULL");
        // 9 is the length of " NOT NULL" with its leading space, so the words around it stay
        // separated by one space.
        if (at != std::string::npos) decl.erase(at, 9);
    }
    return decl;
}

// Tries the schema's declaration first and falls back on the plain one, which may cost the column
// its NOT NULL or its default in this file. A failure of the second try is thrown to the caller,
// and repairColumns calls this inside a group for each column.
void addMissingColumn(SQLite::Database& db, const schema::Table& table, const schema::Column& column) {
    // The full declaration when SQLite takes it (it refuses some only on tables that hold rows).
    if (group(db, {schema::addColumnSql(table, column)})) return;
    std::string sql = "ALTER TABLE ";
    sql.append(table.name).append(" ADD COLUMN ").append(column.name).append(" ").append(plainDeclaration(column));
    db.exec(sql);
    // Makes up for the default just cut off. For categories.created_at the column goes in as plain
    // TEXT, then UPDATE categories SET created_at = CURRENT_TIMESTAMP gives every row the time of
    // the repair. The column has no default in this file from then on: an insert that leaves it
    // out stores NULL.
    if (!column.hasConstantDefault()) {
        std::string fill = "UPDATE ";
        fill.append(table.name).append(" SET ").append(column.name).append(" = ").append(*column.defaultValue());
        db.exec(fill);
    }
}

} // namespace

// Pairs each number with its function, in rising order from 2 to 90. The order has to hold because
// steps build on one another: 45 empties the table of 35, and 82 needs the keys of 80. A new step
// takes effect only once it is listed here, and schema columns marked with its number are what it
// adds through addedInStep.
DatabaseService::MigrationSteps steps() {
    return {
        {2, _migrateToV2},   {3, _migrateToV3},   {4, _migrateToV4},   {5, _migrateToV5},   {6, _migrateToV6},
        {7, _migrateToV7},   {8, _migrateToV8},   {9, _migrateToV9},   {10, _migrateToV10}, {11, _migrateToV11},
        {12, _migrateToV12}, {13, _migrateToV13}, {14, _migrateToV14}, {15, _migrateToV15}, {16, _migrateToV16},
        {17, _migrateToV17}, {18, _migrateToV18}, {19, _migrateToV19}, {20, _migrateToV20}, {21, _migrateToV21},
        {22, _migrateToV22}, {23, _migrateToV23}, {24, _migrateToV24}, {25, _migrateToV25}, {26, _migrateToV26},
        {27, _migrateToV27}, {28, _migrateToV28}, {29, _migrateToV29}, {30, _migrateToV30}, {31, _migrateToV31},
        {32, _migrateToV32}, {33, _migrateToV33}, {34, _migrateToV34}, {35, _migrateToV35}, {36, _migrateToV36},
        {37, _migrateToV37}, {38, _migrateToV38}, {39, _migrateToV39}, {40, _migrateToV40}, {41, _migrateToV41},
        {42, _migrateToV42}, {43, _migrateToV43}, {44, _migrateToV44}, {45, _migrateToV45}, {46, _migrateToV46},
        {47, _migrateToV47}, {48, _migrateToV48}, {49, _migrateToV49}, {50, _migrateToV50}, {51, _migrateToV51},
        {52, _migrateToV52}, {53, _migrateToV53}, {54, _migrateToV54}, {55, _migrateToV55}, {56, _migrateToV56},
        {57, _migrateToV57}, {58, _migrateToV58}, {59, _migrateToV59}, {60, _migrateToV60}, {61, _migrateToV61},
        {62, _migrateToV62}, {63, _migrateToV63}, {64, _migrateToV64}, {65, _migrateToV65}, {66, _migrateToV66},
        {67, _migrateToV67}, {68, _migrateToV68}, {69, _migrateToV69}, {70, _migrateToV70}, {71, _migrateToV71},
        {72, _migrateToV72}, {73, _migrateToV73}, {74, _migrateToV74}, {75, _migrateToV75}, {76, _migrateToV76},
        {77, _migrateToV77}, {78, _migrateToV78}, {79, _migrateToV79}, {80, _migrateToV80}, {81, _migrateToV81},
        {82, _migrateToV82}, {83, _migrateToV83}, {84, _migrateToV84}, {85, _migrateToV85}, {86, _migrateToV86},
        {87, _migrateToV87}, {88, _migrateToV88}, {89, _migrateToV89}, {90, _migrateToV90},
    };
}

// Works from what the file holds, not from its version, so it also catches columns that a
// swallowed failure left out. It only adds: columns the schema does not know stay, and a column
// found by name is not compared further, whatever its declaration. A second run on a repaired file
// changes nothing.
void repairColumns(SQLite::Database& db) {
    for (const schema::Family* family : schema::families()) {
        for (const schema::Table& table : family->tables) {
            std::set<std::string> present;
            for (const Json& column : sqlite::query(db, "PRAGMA table_info(" + std::string(table.name) + ")"))
                present.insert(column["name"].get<std::string>());
            if (present.empty()) continue;
            // One group for each missing column, so a column that cannot be added does not keep
            // the others out. A transaction that SQLite gave up still gets through the group and
            // ends the repair.
            for (const schema::Column& column : table.columns)
                if (!present.count(std::string(column.name)))
                    group(db, [&] { addMissingColumn(db, table, column); });
        }
    }
}

} // namespace kesoru::migrations
