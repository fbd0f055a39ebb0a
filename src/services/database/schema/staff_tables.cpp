/*
 * Describes the attendance and employee tables as plain data: SQL column declarations and indexes,
 * each tagged with the schema step that brings it in. The description is built once, on the first
 * call, and later calls read the same constant object. A column without a step number of its own
 * belongs to its table's creating step, while a number after the declaration marks a later
 * addition.
 */
#include "services/database/schema/schema.h"

// Employees and attendance punches. Only the numbered steps create these tables.
namespace kesoru::schema {

// The family is a function-local static, so it is built when first asked for and does not depend
// on the initialisation order of other source files. C++ makes that first construction
// thread-safe.
const Family& staffFamily() {
    // `employe_id` shows the step rule: `pointages` dates from step 72 and this column from 73,
    // the step that creates `employes`. It is nullable, which matters for a late column, because
    // SQLite refuses to add a NOT NULL column without a non-null default. No column declares a
    // foreign key, so SQLite does not check that `employe_id` or `user_id` points at an existing
    // row.
    static const Family family{"staff", {
        Table{
            .name = "pointages",
            .createdInStep = 72,
            .columns = {
                {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
                {"sync_id", "TEXT"},
                {"user_id", "INTEGER NOT NULL"},
                {"company_id", "INTEGER NOT NULL"},
                {"succursale_id", "INTEGER NOT NULL"},
                {"type", "TEXT NOT NULL"},
                {"methode", "TEXT NOT NULL DEFAULT 'empreinte'"},
                {"date_pointage", "TEXT NOT NULL"},
                {"is_synced", "INTEGER DEFAULT 0"},
                {"pending_action", "TEXT"},
                {"created_at", "TEXT DEFAULT CURRENT_TIMESTAMP"},
                {"employe_id", "INTEGER", 73},
            },
            .indexes = {
                {.name = "idx_pointages_user", .columns = "user_id, company_id, date_pointage", .createdInStep = 72, .inBase = false},
                {.name = "idx_pointages_sync", .columns = "is_synced, pending_action", .createdInStep = 72, .inBase = false},
            },
            .inBase = false,
        },
        Table{
            .name = "employes",
            .createdInStep = 73,
            .columns = {
                {"id", "INTEGER PRIMARY KEY AUTOINCREMENT"},
                {"sync_id", "TEXT"},
                {"matricule", "TEXT"},
                {"company_id", "INTEGER NOT NULL"},
                {"first_name", "TEXT NOT NULL"},
                {"last_name", "TEXT NOT NULL"},
                {"sexe", "TEXT NOT NULL DEFAULT 'M'"},
                {"telephone", "TEXT"},
                {"email", "TEXT"},
                {"adresse", "TEXT"},
                {"num_piece", "TEXT"},
                {"poste", "TEXT NOT NULL"},
                {"departement", "TEXT"},
                {"type_contrat", "TEXT NOT NULL DEFAULT 'CDI'"},
                {"date_embauche", "TEXT NOT NULL"},
                {"date_fin_contrat", "TEXT"},
                {"salaire_base", "REAL DEFAULT 0"},
                {"devise_salaire", "TEXT NOT NULL DEFAULT 'CDF'"},
                {"periodicite", "TEXT NOT NULL DEFAULT 'mensuel'"},
                {"statut", "TEXT NOT NULL DEFAULT 'actif'"},
                {"notes", "TEXT"},
                {"photo", "TEXT"},
                {"face_embedding", "TEXT"},
                {"created_by", "INTEGER"},
                {"is_synced", "INTEGER DEFAULT 0"},
                {"pending_action", "TEXT"},
                {"created_at", "TEXT DEFAULT CURRENT_TIMESTAMP"},
            },
            .indexes = {
                {.name = "idx_employes_company", .columns = "company_id", .createdInStep = 73, .inBase = false},
                {.name = "idx_employes_sync", .columns = "is_synced, pending_action", .createdInStep = 73, .inBase = false},
            },
            .inBase = false,
        },
    }};
    return family;
}

} // namespace kesoru::schema
