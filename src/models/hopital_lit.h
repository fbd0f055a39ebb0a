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

// A bed of a hospital room: "libre", "occupe" or "reserve".
struct HopitalLit {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    int64_t chambreId = 0;
    QString numero;
    QString statut = QStringLiteral("libre");
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once.
    static const fields::RecordDeclaration<HopitalLit>& declared();

    static HopitalLit fromMap(const Json& map);
    static const fields::FieldTable<HopitalLit>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    // chambreId: the local room, resolved by the caller from the payload's chambre_id.
    static HopitalLit fromJson(const Json& json, int64_t chambreId);
};

} // namespace kesoru
