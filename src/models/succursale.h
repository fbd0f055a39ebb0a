/*
 * Declares the branch record with its two pairs of conversions, one for the local row and one for
 * the server's JSON.
 */
#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
// The declaration is enough because rowTable returns a reference; code that uses the table needs
// its full definition.
template <class R>
class FieldTable;
}

namespace kesoru {

// A branch of the company, mirrored from the server into `succursales`.
struct Succursale {
    std::optional<int64_t> id;
    int64_t secteurId = 0;
    QString nom;
    QString code;
    std::optional<QString> adresse;
    std::optional<QString> telephone;
    std::optional<QString> email;
    std::optional<QString> responsable;
    std::optional<QString> horaires;
    std::optional<QString> logo;
    // The same default as the column list gives a row or payload without a status; change both
    // together.
    QString status = QStringLiteral("actif");
    int64_t companyId = 0;
    std::optional<int64_t> createdBy;
    // Each date takes its own clock reading, so the two may differ slightly in a new record.
    DateTime createdAt = Clock::now();
    DateTime updatedAt = Clock::now();
    QString typeSuccursale = QStringLiteral("vente");

    static Succursale fromMap(const Json& map);
    static const fields::FieldTable<Succursale>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    static Succursale fromJson(const Json& map);
    Json toJson() const;
};

} // namespace kesoru
