#pragma once

#include <QString>

#include <cstdint>

namespace kesoru {

// A cart line of the point of sale, held in memory only. Prices are in francs unless named otherwise.
struct PanierItem {
    int64_t id = 0; // the product's local id
    QString productName;
    double unitPrice = 0;
    double unitPriceUsd = 0;
    double purchasePrice = 0;
    double tvaRate = 0; // percent
    double quantity = 1;
    QString nature;
    double stock = 0; // the product's stock when the line was made
    bool isWholesale = false;

    PanierItem copyWith(double newQuantity) const;

    double ttc() const;
    double tva() const;
};

} // namespace kesoru
