/*
 * Fills a test database with the products, clients and sales of one company, through the
 * application's own stores. Each call inserts at once and returns the new local id, which later
 * calls take: a sale needs the ids of its client and products first. A sync id marks a record as
 * already known to the server; without one it stays local.
 */
#pragma once

#include "core/sqlite_helpers.h"
#include "models/client.h"
#include "models/product.h"
#include "models/vente.h"
#include "services/database/catalogue_store.h"
#include "services/database/clients_store.h"
#include "services/database/database_service.h"
#include "services/database/sales_store.h"

#include <SQLiteCpp/Database.h>

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace kesoru::test {

// Products, clients and synchronised sales of one company, as the returns tests need them.
class RetourSeed {
public:
    // Keeps a reference, so the database service must outlive the seed.
    explicit RetourSeed(DatabaseService& db, int64_t company = 1) : _db(db), _company(company) {}

    int64_t product(const QString& name, double price, int64_t currency, double stock,
                    const QString& nature = QStringLiteral("product"), std::optional<QString> syncId = std::nullopt) {
        Product p;
        p.name = name;
        p.price = p.sellingPrice = price;
        p.currencyId = currency;
        p.stock = stock;
        p.nature = nature;
        p.companyId = _company;
        const int64_t id = CatalogueStore(_db).insertProduct(p);
        // The sync columns are set by SQL once the insert has given the row its id.
        if (syncId)
            sqlite::exec(_db.database(), "UPDATE products SET sync_id = ?, is_synced = 1 WHERE id = ?", {toStd(*syncId), id});
        return id;
    }

    int64_t client(const QString& first, const QString& last, std::optional<QString> syncId = std::nullopt) {
        Client c;
        c.firstName = first;
        c.lastName = last;
        c.companyId = _company;
        c.syncId = syncId;
        c.isSynced = syncId ? 1 : 0;
        return ClientsStore(_db).insertClient(c);
    }

    struct Line {
        int64_t product;
        double quantity;
        double unitPrice;
    };

    // A sale already on the server unless `syncId` is empty.
    int64_t sale(const QString& numero, std::optional<int64_t> client, const DateTime& at, const std::vector<Line>& lines,
                 const QString& currency = QStringLiteral("CDF"), std::optional<QString> syncId = QStringLiteral("900"),
                 bool cancelled = false) {
        Vente v;
        v.numeroVente = numero;
        v.clientId = client;
        v.dateVente = at;
        v.paymentCurrency = currency;
        v.companyId = _company;
        v.cancelled = cancelled;
        v.syncId = syncId;
        // An empty sync id is still stored as given, but counts as not synced.
        v.isSynced = syncId && !syncId->isEmpty() ? 1 : 0;
        // Lines of 2 at 500 and 1 at 300 add 1300 to the total.
        for (const Line& l : lines) v.totalTtc += l.quantity * l.unitPrice;
        // The sale goes in before its lines, as each line carries its id.
        const int64_t id = SalesStore(_db).insertVente(v);
        std::vector<VenteDetail> details;
        for (const Line& l : lines) {
            VenteDetail d;
            d.venteId = id;
            d.productId = l.product;
            d.quantity = l.quantity;
            d.unitPrice = l.unitPrice;
            d.totalPrice = l.quantity * l.unitPrice;
            details.push_back(d);
        }
        SalesStore(_db).insertVenteDetails(details);
        return id;
    }

    // The product must exist in the seed's company: the result is dereferenced directly.
    double stockOf(int64_t product) { return CatalogueStore(_db).getProduct(product, _company)->stock; }

private:
    DatabaseService& _db;
    int64_t _company;
};

} // namespace kesoru::test
