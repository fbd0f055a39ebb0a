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

// A consultation card sold at reception; a consultation consumes one paid card of its patient.
struct FicheConsultation {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> numeroFiche; // assigned by the server
    int64_t patientId = 0;
    double montant = 0;
    QString devise = QStringLiteral("CDF");
    QString modePaiement = QStringLiteral("cash");
    QString statut = QStringLiteral("payee"); // "payee", "utilisee" or "annulee"
    QString dateAchat;                        // yyyy-MM-dd
    std::optional<QString> dateUtilisation;   // yyyy-MM-dd
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<FicheConsultation>& declared();
    static FicheConsultation fromMap(const Json& map);
    static const fields::FieldTable<FicheConsultation>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    // patientId: the local patient, resolved by the caller from the payload's patient_id.
    static FicheConsultation fromJson(const Json& json, int64_t patientId);

    // The number printed and shown for the card.
    QString numeroAffiche() const;
};

} // namespace kesoru
