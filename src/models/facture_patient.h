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

// A patient invoice; its amounts are related by the billing screens, not by the record.
struct FacturePatient {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    std::optional<QString> numeroFacture; // given by the server
    int64_t patientId = 0;
    QString devise = QStringLiteral("CDF");
    double montantTotal = 0;
    double montantAssurance = 0;
    double montantPatient = 0;
    double montantPaye = 0;
    std::optional<QString> assureur;
    QString statut = QStringLiteral("impayee"); // "impayee", "partiel" or "payee"
    QString dateFacture;                        // yyyy-MM-dd, kept as text
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<FacturePatient>& declared();
    static FacturePatient fromMap(const Json& map);
    static const fields::FieldTable<FacturePatient>& rowTable(); // the columns fromMap reads
    Json toMap() const;
    // patientId: the local patient, resolved by the caller from the payload's patient_id.
    static FacturePatient fromJson(const Json& json, int64_t patientId);

    // The invoice number to show or print.
    QString numeroAffiche() const;
    // The payment state for what has been paid against the patient's share.
    static QString statutPour(double montantPaye, double montantPatient);
};

} // namespace kesoru
