#pragma once

#include "core/conversion_error.h"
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

// Mirror of one receipt line as the server keeps it, with the names copied in. The local
// database writes its row itself.
struct SchoolPaymentLine {
    std::optional<int64_t> id;
    QString numeroRecu; // shared by the lines of one receipt
    std::optional<int64_t> studentId; // local ids
    QString studentNomCache;
    std::optional<int64_t> classeId;
    std::optional<QString> classeNomCache;
    std::optional<int64_t> feeId;
    std::optional<QString> feeNomCache;
    double montant = 0;
    QString devise = QStringLiteral("CDF");
    QString modePaiement = QStringLiteral("cash");
    QString datePaiement; // the server's text, not parsed
    std::optional<QString> caissierNomCache;
    QString statut = QStringLiteral("actif"); // "actif" or "annule"
    int64_t companyId = 0;

    // Every column, declared once: the row, the server's record, the push, the key and the form read it.
    static const fields::RecordDeclaration<SchoolPaymentLine>& declared();
    static SchoolPaymentLine fromMap(const Json& map);
    static const fields::FieldTable<SchoolPaymentLine>& rowTable(); // the columns fromMap reads
    // The caller resolves the payload's server ids of class, fee and pupil to local ones.
    static SchoolPaymentLine fromJson(const Json& json, std::optional<int64_t> classeId,
                                      std::optional<int64_t> feeId, std::optional<int64_t> studentId);
};

} // namespace kesoru
