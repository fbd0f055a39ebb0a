#pragma once

#include "services/database/database_service.h"

namespace SQLite {
class Database;
}

namespace kesoru::migrations {

// Steps 2 to kSchemaVersion, keyed by the version each one brings a file to. A statement that fails ends
// only its own group of the step; step 35 alone lets its failure through.
DatabaseService::MigrationSteps steps();

// Run after the steps of an upgrade: adds to every table the version-78 columns it still lacks
// (a step whose group ended early leaves some behind). Tables the file does not have are left
// alone; a column SQLite refuses is skipped.
void repairColumns(SQLite::Database& db);

} // namespace kesoru::migrations
