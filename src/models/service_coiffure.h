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

struct ServiceCoiffure {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString nom;
    std::optional<QString> categorie;
    double prix = 0;
    QString devise = QStringLiteral("CDF");
    // Shares of the price in percent; the service form keeps them summing to 100, the record does not.
    double pourcentageCoiffeur = 0;
    double pourcentageProprietaire = 0;
    QString status = QStringLiteral("actif");
    int64_t succursaleId = 0;
    int64_t companyId = 0;
    std::optional<int64_t> createdBy;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    DateTime createdAt = Clock::now();

    // Every column, declared once: the row, the server's record and the form read it.
    static const fields::RecordDeclaration<ServiceCoiffure>& declared();
    static ServiceCoiffure fromMap(const Json& map);
    static const fields::FieldTable<ServiceCoiffure>& rowTable(); // the columns fromMap reads
    static ServiceCoiffure fromJson(const Json& json);
    Json toMap() const;
};

} // namespace kesoru
