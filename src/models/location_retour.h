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

// Mirror of a return processed by the server.
struct LocationRetour {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numeroRetour;
    QString numeroReservation;
    QString clientNom;
    double montantFraisSupplementaires = 0;
    double montantCautionRemboursee = 0;
    double montantAjouteSolde = 0; // fees the deposit did not cover
    QString devise = QStringLiteral("CDF");
    int64_t succursaleId = 0; // 0 from the server: the fetch sets its own branch
    int64_t companyId = 0;    // 0 from the server: the fetch sets its own company
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<LocationRetour>& declared();
    static LocationRetour fromMap(const Json& map);
    static const fields::FieldTable<LocationRetour>& rowTable(); // the columns fromMap reads
    static LocationRetour fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru
