#pragma once

#include "core/json.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <vector>

namespace kesoru::sqlite {

// Binds a row-map value: integer, real, text or null (true/false as 1/0; lists and maps as JSON text).
void bind(SQLite::Statement& stmt, int index, const Json& value);
void bindAll(SQLite::Statement& stmt, const std::vector<Json>& values);

// The current row as a row map, with each column's stored kind (INTEGER, REAL, TEXT, NULL).
Json currentRow(SQLite::Statement& stmt);

// Every row of a query with bound values.
std::vector<Json> query(SQLite::Database& db, const std::string& sql, const std::vector<Json>& values = {});
// Runs a statement with bound values; returns the number of rows changed.
int exec(SQLite::Database& db, const std::string& sql, const std::vector<Json>& values = {});

// INSERT of a row map into `table`; the table name and the keys must come from our own fixed lists.
int64_t insertRow(SQLite::Database& db, const std::string& table, const Json& row, const char* verb = "INSERT");

} // namespace kesoru::sqlite
