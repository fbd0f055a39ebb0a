#pragma once

#include "core/clock.h"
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

struct VenteDetail {
    std::optional<int64_t> id;
    int64_t venteId = 0;
    int64_t productId = 0;
    double quantity = 0;
    double unitPrice = 0; // francs
    double totalPrice = 0;
    double purchasePrice = 0;
    double benefice = 0;
    double unitPriceUsd = 0;
    double tvaAmount = 0;
    double tvaRate = 0;
    std::optional<QString> productName;

    static VenteDetail fromMap(const Json& map);
    static const fields::FieldTable<VenteDetail>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row, the server's record and the push read it.
    static const fields::RecordDeclaration<VenteDetail>& declared();
    static VenteDetail fromJson(const Json& json);
    Json toMap() const;
    Json toJson() const { return toMap(); }
};

struct Vente {
    std::optional<int64_t> id;
    QString numeroVente;
    std::optional<int64_t> clientId;
    DateTime dateVente;
    double totalHt = 0;
    QString remiseType = QStringLiteral("percentage");
    double remiseValue = 0;
    double remiseMontant = 0;
    double totalApresRemise = 0;
    double tva = 0;
    double totalTtc = 0;
    QString paymentMethod = QStringLiteral("cash");
    QString paymentCurrency = QStringLiteral("CDF");
    QString paymentStatus = QStringLiteral("paid");
    double montantPaye = 0;
    double monnaie = 0;
    double montantDu = 0;
    QString statut = QStringLiteral("completed");
    std::optional<QString> notes;
    int64_t createdBy = 0;
    int64_t companyId = 0;
    double beneficeTotal = 0;
    bool cancelled = false;
    std::optional<int64_t> succursaleId;
    int64_t fidelitePointsUsed = 0;
    int64_t fidelitePointsEarned = 0;
    double fideliteDiscount = 0;
    std::optional<int64_t> fidelitePointsBalance;
    DateTime createdAt = Clock::now();
    int64_t isSynced = 0;
    std::optional<QString> syncId;
    std::optional<QString> conflictReason;
    std::optional<std::vector<VenteDetail>> details; // only a server sale brings its lines

    Vente() = default;
    // For the readers, which set every member themselves: skips reading the clock for the defaults.
    struct Unread {};
    explicit Vente(Unread) : createdAt() {}

    static Vente fromMap(const Json& map);
    static const fields::FieldTable<Vente>& rowTable(); // the columns fromMap reads
    // Every column, declared once: the row, the server's record, the push and the key read it.
    static const fields::RecordDeclaration<Vente>& declared();
    static Vente fromJson(const Json& json);
    Json toMap() const;
    Json toJson() const;

    bool hasConflict() const { return conflictReason && !conflictReason->isEmpty(); }
};

} // namespace kesoru
