#pragma once

#include "core/clock.h"
#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// A tenant of a room let by the month.
struct Locataire {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nom;
    QString prenom;
    QString telephone;
    std::optional<QString> email;
    std::optional<QString> pieceIdentite;
    std::optional<QString> numPiece;
    std::optional<QString> adresse;
    std::optional<QString> photo;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<Locataire>& declared();
    static Locataire fromMap(const Json& map);
    static const fields::FieldTable<Locataire>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    static Locataire fromJson(const Json& json);

    QString nomComplet() const;
};

} // namespace kesoru
