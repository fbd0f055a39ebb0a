#include "services/database/schema/schema.h"

// The synchronisation's bookkeeping of rows created here. Only its step creates the table.
namespace kesoru::schema {

const Family& syncFamily() {
    static const Family family{"sync", {
        Table{
            .name = "sync_row_keys",
            .createdInStep = 79,
            .columns = {
                {"id", "INTEGER PRIMARY KEY"},
                {"table_name", "TEXT NOT NULL"},
                {"row_id", "INTEGER NOT NULL"},
                {"client_uuid", "TEXT NOT NULL UNIQUE"},
                {"outcome_unknown", "INTEGER NOT NULL DEFAULT 0"},
                {"refusals", "INTEGER NOT NULL DEFAULT 0", 81},
                {"payment_uuid", "TEXT", 81},
                {"payment_amount", "REAL", 81},
                {"payment_paid_once_applied", "REAL", 81},
                {"payment_unknown", "INTEGER NOT NULL DEFAULT 0", 81},
                {"delete_unknown", "INTEGER NOT NULL DEFAULT 0", 81},
            },
            .indexes = {
                {.name = "idx_sync_row_keys_row", .columns = "table_name, row_id", .createdInStep = 79, .unique = true,
                 .inBase = false},
            },
            .inBase = false,
        },
    }};
    return family;
}

} // namespace kesoru::schema
