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
                // Read no more: step 88 carries its marks into `action_unknown`.
                {"delete_unknown", "INTEGER NOT NULL DEFAULT 0", 81},
                // When the row first went out: a server record stored well before it is another one.
                {"first_attempt_at", "TEXT", 84},
                // Several server records could be the row: it waits for the user, with this text (or,
                // as JSON, the text and the records it could be, for the user to point at its own).
                {"conflict", "TEXT", 84},
                // The server's message for a row it refused, kept until the row is accepted.
                {"refusal", "TEXT", 86},
                // A non-create action of the row (a deletion, a status) went out without a readable
                // answer: which one ('delete', 'status'), until it settles. NULL: none.
                {"action_unknown", "TEXT", 88},
                // Who was signed in when the row last went out, by the name the server books it under:
                // the row is theirs whoever is signed in when its record is looked for. NULL: not sent.
                {"sent_by", "TEXT", 88},
            },
            .indexes = {
                {.name = "idx_sync_row_keys_row", .columns = "table_name, row_id", .createdInStep = 79, .unique = true,
                 .inBase = false},
            },
            .inBase = false,
        },
        // Server records known to be one of our rows, for good: a claimed record never settles another
        // row. `server_id` is empty while an accepted push's reply named no record; such a claim takes
        // the first record of its key the next fetch shows.
        Table{
            .name = "sync_claims",
            .createdInStep = 84,
            .columns = {
                {"id", "INTEGER PRIMARY KEY"},
                {"table_name", "TEXT NOT NULL"},
                {"server_id", "TEXT"},
                {"row_key", "TEXT NOT NULL DEFAULT ''"},
                {"client_uuid", "TEXT"},
                {"attempted_at", "TEXT"},
                {"claimed_at", "TEXT NOT NULL"},
            },
            .indexes = {
                {.name = "idx_sync_claims_server", .columns = "table_name, server_id", .createdInStep = 84,
                 .unique = true, .inBase = false},
            },
            .inBase = false,
        },
    }};
    return family;
}

} // namespace kesoru::schema
