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

// A doctor's consultation of a patient. Vital signs are kept as typed, never as numbers.
struct Consultation {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> numeroConsultation; // assigned by the server
    int64_t patientId = 0;
    std::optional<int64_t> medecinId;
    int64_t ficheId = 0;
    std::optional<QString> motif;
    std::optional<QString> observations;
    std::optional<QString> poids;
    std::optional<QString> taille;
    std::optional<QString> tension;
    std::optional<QString> temperature;
    std::optional<QString> pouls;
    std::optional<QString> diagnostic;
    std::optional<QString> prescription;
    std::optional<QString> examensDemandes;
    std::optional<QString> traitement;
    QString dateConsultation; // yyyy-MM-dd
    std::optional<QString> dateSuivi;
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<Consultation>& declared();
    static Consultation fromMap(const Json& map);
    static const fields::FieldTable<Consultation>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    // The local card, doctor and patient, resolved by the caller from the payload's ids.
    static Consultation fromJson(const Json& json, int64_t ficheId, std::optional<int64_t> medecinId,
                                 int64_t patientId);
};

} // namespace kesoru
