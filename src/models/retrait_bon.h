#pragma once

#include "core/conversion_error.h"
#include "core/date_time.h"
#include "core/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru::fields {
template <class R>
class FieldTable;
template <class R>
class RecordDeclaration;
}

namespace kesoru {

// One line of a voucher; the lines live inside the voucher's row as JSON text.
struct RetraitBonItem {
    QString productName;
    double quantity = 0;
    double unitPrice = 0;
    double totalPrice = 0;

    static RetraitBonItem fromMap(const Json& map);
    static const fields::FieldTable<RetraitBonItem>& rowTable(); // the columns fromMap reads
    static RetraitBonItem fromJson(const Json& json);
    Json toMap() const;
};

struct RetraitBon {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numeroBon;
    std::optional<int64_t> clientId;
    QString clientName;
    std::optional<QString> clientPhone;
    std::vector<RetraitBonItem> items;
    std::optional<DateTime> dateRetraitPrevue; // the row keeps the date alone
    std::optional<QString> notes;
    QString statut;
    int64_t paiementEffectue = 0;
    double montantPaye = 0;
    std::optional<QString> paymentMethod;
    std::optional<QString> paymentCurrency;
    int64_t aRupture = 0;
    std::optional<int64_t> venteId;
    std::optional<int64_t> succursaleId;
    int64_t companyId = 0;
    std::optional<int64_t> createdBy;
    DateTime createdAt;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    std::optional<QString> pendingCreatePayload;
    std::optional<QString> pendingStatus;
    std::optional<QString> pendingPaymentMethod;
    std::optional<QString> pendingPaymentCurrency;
    std::optional<double> pendingPaymentAmount;

    // Every column, declared once: the row, the server's record and the keys read it.
    static const fields::RecordDeclaration<RetraitBon>& declared();
    static RetraitBon fromMap(const Json& map);
    static const fields::FieldTable<RetraitBon>& rowTable(); // the columns fromMap reads
    static RetraitBon fromJson(const Json& json);
    Json toMap() const;

    bool isAnnule() const { return statut == QLatin1String("annule"); }
    bool isRetire() const { return statut == QLatin1String("retire"); }
    double total() const;
};

} // namespace kesoru
