#pragma once

#include "models/product.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kesoru::test {

// A product of company 1 as the sale tests need it, with every field they vary; synced under
// server id "55" unless told otherwise.
struct ProductSeed {
    QString name;
    double price = 1000;
    double stock = 10;
    QString nature = QStringLiteral("product");
    int64_t currency = 2;
    double tva = 0;
    std::optional<QString> barcode = {};
    double wholesale = 0;
    double purchase = 0;
    std::optional<int64_t> branch = {};
    std::optional<QString> syncId = QStringLiteral("55");
    std::optional<int64_t> category = {};

    Product product() const {
        Product r;
        r.name = name;
        r.price = r.sellingPrice = price;
        r.stock = stock;
        r.nature = nature;
        r.currencyId = currency;
        r.tvaRate = tva;
        r.barcode = barcode;
        r.wholesalePrice = wholesale;
        r.purchasePrice = purchase;
        r.companyId = 1;
        r.succursaleId = branch;
        r.categoryId = category;
        r.syncId = syncId;
        r.isSynced = syncId ? 1 : 0;
        return r;
    }
};

} // namespace kesoru::test
