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

struct DeliveryItem {
    std::optional<int64_t> id;
    std::optional<int64_t> deliveryId;
    std::optional<int64_t> productId;
    std::optional<QString> productName;
    double quantity = 0;
    double unitPriceOriginal = 0;
    double unitPriceFc = 0;
    double totalPriceFc = 0;
    QString currencyCode;
    QString itemType; // "product", "consommable" or "service"; service lines move no stock

    static DeliveryItem fromMap(const Json& map);
    static const fields::FieldTable<DeliveryItem>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row and the push read it.
    static const fields::RecordDeclaration<DeliveryItem>& declared();
    static DeliveryItem fromJson(const Json& json);
    Json toMap() const;
};

struct Delivery {
    std::optional<int64_t> id;
    std::optional<QString> syncId;
    QString numeroLivraison;
    std::optional<int64_t> clientId;
    std::optional<QString> clientName;
    std::optional<QString> clientPhone;
    std::optional<QString> livreurNom;
    DateTime dateLivraison;
    double totalTtc = 0;
    QString statut;
    double montantPaye = 0;
    double monnaie = 0;
    std::optional<QString> paymentMethod;
    QString paymentCurrency;
    std::optional<int64_t> confirmedBy;
    std::optional<DateTime> dateConfirmation;
    int64_t createdBy = 0;
    int64_t companyId = 0;
    int64_t isSynced = 0;
    std::optional<QString> pendingAction;
    std::optional<QString> pendingConfirmPaymentMethod;
    std::optional<double> pendingConfirmAmountPaid;
    std::optional<QString> pendingConfirmPaymentStatus;
    std::optional<QString> pendingConfirmRemiseType;
    std::optional<double> pendingConfirmRemiseValue;
    std::optional<double> pendingSettleAmount;
    std::optional<QString> pendingSettleMethod;
    DateTime createdAt;
    QString remiseType;
    double remiseValue = 0;
    double remiseMontant = 0;
    QString paymentStatus;
    double montantDu = 0;
    std::optional<std::vector<DeliveryItem>> items; // only as the server sent them; not a column

    static Delivery fromMap(const Json& map);
    static const fields::FieldTable<Delivery>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row and the push read it.
    static const fields::RecordDeclaration<Delivery>& declared();
    static Delivery fromJson(const Json& json);
    Json toMap() const;

    bool isConfirmed() const { return statut == QLatin1String("confirmed"); }
};

} // namespace kesoru
