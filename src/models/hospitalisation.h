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

// A patient's stay in a bed, within a hospital service: "en_cours" or "sortie".
struct Hospitalisation {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> numeroHospitalisation; // assigned by the server
    int64_t patientId = 0;
    int64_t serviceId = 0;
    int64_t chambreId = 0;
    int64_t litId = 0;
    std::optional<int64_t> medecinId;
    std::optional<QString> motif;
    QString dateEntree;                 // yyyy-MM-dd
    std::optional<QString> dateSortie;  // yyyy-MM-dd, none while the stay runs
    QString statut = QStringLiteral("en_cours");
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<Hospitalisation>& declared();
    static Hospitalisation fromMap(const Json& map);
    static const fields::FieldTable<Hospitalisation>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    // The local room, bed, doctor, patient and service, resolved by the caller from the payload's ids.
    static Hospitalisation fromJson(const Json& json, int64_t chambreId, int64_t litId,
                                    std::optional<int64_t> medecinId, int64_t patientId, int64_t serviceId);
};

} // namespace kesoru
