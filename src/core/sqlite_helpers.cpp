#include "core/sqlite_helpers.h"

#include <SQLiteCpp/Column.h>

namespace kesoru::sqlite {

void bind(SQLite::Statement& stmt, int index, const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        stmt.bind(index);
        break;
    case Json::value_t::boolean:
        stmt.bind(index, int64_t(value.get<bool>() ? 1 : 0));
        break;
    case Json::value_t::number_integer:
        stmt.bind(index, value.get<int64_t>());
        break;
    case Json::value_t::number_unsigned:
        stmt.bind(index, int64_t(value.get<uint64_t>()));
        break;
    case Json::value_t::number_float:
        stmt.bind(index, value.get<double>());
        break;
    case Json::value_t::string:
        stmt.bind(index, value.get_ref<const std::string&>());
        break;
    default:
        stmt.bind(index, value.dump());
        break;
    }
}

void bindAll(SQLite::Statement& stmt, const std::vector<Json>& values) {
    for (size_t i = 0; i < values.size(); ++i) bind(stmt, int(i + 1), values[i]);
}

Json currentRow(SQLite::Statement& stmt) {
    Json row = Json::object();
    const int n = stmt.getColumnCount();
    for (int i = 0; i < n; ++i) {
        const SQLite::Column c = stmt.getColumn(i);
        const std::string name = stmt.getColumnName(i);
        if (c.isNull()) row[name] = nullptr;
        else if (c.isInteger()) row[name] = c.getInt64();
        else if (c.isFloat()) row[name] = c.getDouble();
        else if (c.isText()) row[name] = c.getString();
        else row[name] = c.getString(); // blob: its bytes as text
    }
    return row;
}

std::vector<Json> query(SQLite::Database& db, const std::string& sql, const std::vector<Json>& values) {
    SQLite::Statement stmt(db, sql);
    bindAll(stmt, values);
    std::vector<Json> rows;
    while (stmt.executeStep()) rows.push_back(currentRow(stmt));
    return rows;
}

int exec(SQLite::Database& db, const std::string& sql, const std::vector<Json>& values) {
    SQLite::Statement stmt(db, sql);
    bindAll(stmt, values);
    return stmt.exec();
}

int64_t insertRow(SQLite::Database& db, const std::string& table, const Json& row, const char* verb) {
    std::string cols, marks;
    std::vector<Json> values;
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (!cols.empty()) {
            cols += ", ";
            marks += ", ";
        }
        cols += "\"" + it.key() + "\"";
        marks += "?";
        values.push_back(it.value());
    }
    exec(db, std::string(verb) + " INTO \"" + table + "\" (" + cols + ") VALUES (" + marks + ")", values);
    return db.getLastInsertRowid();
}

} // namespace kesoru::sqlite
