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

// A laboratory analysis: "demande", "preleve", "analyse", then "valide".
struct AnalyseLabo {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> numeroAnalyse; // assigned by the server
    int64_t patientId = 0;
    std::optional<int64_t> medecinId;
    QString typeAnalyse;
    std::optional<double> prix;
    QString devise = QStringLiteral("CDF");
    QString dateDemande; // yyyy-MM-dd
    QString statut = QStringLiteral("demande");
    std::optional<QString> resultat;
    std::optional<QString> dateResultat; // yyyy-MM-dd, the day the result was entered
    std::optional<int64_t> factureId;    // the patient invoice that bills it; local only
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<AnalyseLabo>& declared();
    static AnalyseLabo fromMap(const Json& map);
    static const fields::FieldTable<AnalyseLabo>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    // The local doctor and patient, resolved by the caller from the payload's ids.
    static AnalyseLabo fromJson(const Json& json, std::optional<int64_t> medecinId, int64_t patientId);
};

} // namespace kesoru
