/*
 * Describes the tax collection tables as constant data, built on the first call and shared by
 * later ones. The tables fall into two groups: rows that mirror what the server holds, and
 * `pending_` rows that wait locally in batches. Names such as `tax_type_nom_cache` are stored as
 * text beside or instead of an id, so a row can be shown without a join. The list is not in
 * creation order: `tax_tarifs` (step 78) stands before `tax_payment_lines` (step 77), so the step
 * numbers, not the positions, tell when a table appears.
 */
#include "services/database/schema/schema.h"

// Tax collection: server caches, payment history and the offline queues. Only the numbered steps
// create these tables.
namespace kesoru::schema {

// An index carries its own step, which may be later than its table's. `pending_tax_reversements`
// and `pending_tax_tarifs` date from step 78 but their batch indexes from 83, and
// `tax_payment_lines` dates from 77 but its company and date index from 89. A database that
// stopped between the two steps has the table without the index: queries still give the same rows,
// only by a longer scan. The batch indexes are not unique, because several rows may share one
// `local_batch_id`.
const Family& taxFamily() {
    // Amounts default to 0 in the mirrored tarifs, balances and reversements, but `montant` in the
    // payment lines and the amounts in the queues have no default, so an insert that omits one
    // fails instead of storing 0. A default covers only an omitted column: an explicit NULL is
    // still refused by NOT NULL. In `idx_tax_payment_lines_company_date` the company comes first,
    // because SQLite can match it by equality and then walk a range of `date_paiement`. A
    // condition on `substr(date_paiement, 1, 10)` can use the company part only.
    static const Family family{"tax", {
        Table{
            .name = "tax_contribuables",
            .createdInStep = 76,
            .columns = {
                {"id", "INTEGER PRIMARY KEY"},
                {"nom", "TEXT NOT NULL"},
                {"numero_identification", "TEXT"},
                {"telephone", "TEXT"},
                {"activite", "TEXT"},
                {"solde_cdf", "REAL NOT NULL DEFAULT 0"},
                {"solde_usd", "REAL NOT NULL DEFAULT 0"},
                {"succursale_id", "INTEGER NOT NULL"},
                {"company_id", "INTEGER NOT NULL"},
            },
            .indexes = {
                {.name = "idx_tax_contribuables_succ", .columns = "succursale_id, company_id", .createdInStep = 76, .inBase = false},
            },
            .inBase = false,
        },
        Table{
            .name = "tax_types",
            .createdInStep = 76,
            .columns = {
                {"id", "INTEGER PRIMARY KEY"},
                {"nom", "TEXT NOT NULL"},
                {"champ_extra_label", "TEXT"},
                {"company_id", "INTEGER NOT NULL"},
            },
            .indexes = {
                {.name = "idx_tax_types_company", .columns = "company_id", .createdInStep = 76, .inBase = false},
            },
            .inBase = false,
        },
        Table{
            .name = "tax_tarifs",
            .createdInStep = 78,
            .columns = {
                {"id", "INTEGER PRIMARY KEY"},
                {"tax_type_id", "INTEGER NOT NULL"},
                {"tax_type_nom_cache", "TEXT"},
                {"montant", "REAL NOT NULL DEFAULT 0"},
                {"devise", "TEXT NOT NULL DEFAULT 'CDF'"},
                {"periodicite", "TEXT NOT NULL DEFAULT 'unique'"},
                {"company_id", "INTEGER NOT NULL"},
            },
            .indexes = {
                {.name = "idx_tax_tarifs_company", .columns = "company_id", .createdInStep = 78, .inBase = false},
            },
            .inBase = false,
        },
        Table{
            .name = "tax_reversements",
            .createdInStep = 78,
            .columns = {
                {"id", "INTEGER PRIMARY KEY"},
                {"agent_nom_cache", "TEXT NOT NULL"},
                {"date_debut", "TEXT NOT NULL"},
                {"date_fin", "TEXT NOT NULL"},
                {"montant_attendu", "REAL NOT NULL DEFAULT 0"},
                {"montant_reverse", "REAL NOT NULL DEFAULT 0"},
                {"devise", "TEXT NOT NULL DEFAULT 'CDF'"},
                {"ecart", "REAL NOT NULL DEFAULT 0"},
                {"company_id", "INTEGER NOT NULL"},
            },
            .indexes = {
                {.name = "idx_tax_reversements_company", .columns = "company_id", .createdInStep = 78, .inBase = false},
            },
            .inBase = false,
        },
        Table{
            .name = "tax_payment_lines",
            .createdInStep = 77,
            .columns = {
                {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
                {"numero_recu", "TEXT NOT NULL"},
                {"qr_token", "TEXT"},
                {"contribuable_nom_cache", "TEXT NOT NULL"},
                {"tax_type_nom_cache", "TEXT NOT NULL"},
                {"champ_extra_valeur", "TEXT"},
                {"montant", "REAL NOT NULL"},
                {"devise", "TEXT NOT NULL DEFAULT 'CDF'"},
                {"mode_paiement", "TEXT NOT NULL DEFAULT 'cash'"},
                {"date_paiement", "TEXT NOT NULL"},
                {"agent_nom_cache", "TEXT"},
                {"statut", "TEXT NOT NULL DEFAULT 'actif'"},
                {"company_id", "INTEGER NOT NULL"},
            },
            .indexes = {
                {.name = "idx_tax_payment_lines_date", .columns = "date_paiement", .createdInStep = 77, .inBase = false},
                {.name = "idx_tax_payment_lines_company", .columns = "company_id", .createdInStep = 77, .inBase = false},
                {.name = "idx_tax_payment_lines_company_date", .columns = "company_id, date_paiement", .createdInStep = 89,
                 .inBase = false},
            },
            .inBase = false,
        },
        Table{
            .name = "pending_tax_payments",
            .createdInStep = 76,
            .columns = {
                {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
                {"local_batch_id", "TEXT NOT NULL"},
                {"nom", "TEXT NOT NULL"},
                {"tax_type_id", "INTEGER NOT NULL"},
                {"tax_type_nom_cache", "TEXT"},
                {"champ_extra_valeur", "TEXT"},
                {"montant", "REAL NOT NULL"},
                {"devise", "TEXT NOT NULL DEFAULT 'CDF'"},
                {"mode_paiement", "TEXT NOT NULL DEFAULT 'cash'"},
                {"succursale_id", "INTEGER NOT NULL"},
                {"company_id", "INTEGER NOT NULL"},
                {"created_at", "TEXT DEFAULT CURRENT_TIMESTAMP"},
            },
            .indexes = {
                {.name = "idx_pending_tax_payments_batch", .columns = "local_batch_id", .createdInStep = 76, .inBase = false},
            },
            .inBase = false,
        },
        Table{
            .name = "pending_tax_reversements",
            .createdInStep = 78,
            .columns = {
                {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
                {"local_batch_id", "TEXT NOT NULL"},
                {"agent_user_id", "INTEGER NOT NULL"},
                {"agent_nom_cache", "TEXT NOT NULL"},
                {"date_debut", "TEXT NOT NULL"},
                {"date_fin", "TEXT NOT NULL"},
                {"devise", "TEXT NOT NULL DEFAULT 'CDF'"},
                {"montant_reverse", "REAL NOT NULL"},
                {"note", "TEXT"},
                {"company_id", "INTEGER NOT NULL"},
                {"created_at", "TEXT DEFAULT CURRENT_TIMESTAMP"},
            },
            .indexes = {
                {.name = "idx_pending_tax_reversements_batch", .columns = "local_batch_id", .createdInStep = 83, .inBase = false},
            },
            .inBase = false,
        },
        Table{
            .name = "pending_tax_tarifs",
            .createdInStep = 78,
            .columns = {
                {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
                {"local_batch_id", "TEXT NOT NULL"},
                {"tax_type_id", "INTEGER NOT NULL"},
                {"tax_type_nom_cache", "TEXT"},
                {"montant", "REAL NOT NULL"},
                {"devise", "TEXT NOT NULL DEFAULT 'CDF'"},
                {"periodicite", "TEXT NOT NULL DEFAULT 'unique'"},
                {"company_id", "INTEGER NOT NULL"},
                {"created_at", "TEXT DEFAULT CURRENT_TIMESTAMP"},
            },
            .indexes = {
                {.name = "idx_pending_tax_tarifs_batch", .columns = "local_batch_id", .createdInStep = 83, .inBase = false},
            },
            .inBase = false,
        },
    }};
    // The reference stays valid until the program's static objects are destroyed, so a caller may
    // keep it instead of copying the tables. It is const: a change to the schema belongs in the
    // list above, under a step number of its own.
    return family;
}

} // namespace kesoru::schema
