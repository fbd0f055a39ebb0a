/*
 * Gives the document sync tests their seeding and inspection helpers on top of the general sync
 * fixture. The add methods insert a parent or a document and return its local row id, which later
 * calls take as a product or use in queries. After a run, posts and gets filter the requests
 * recorded by the server, and keysOf exposes the key order of a body.
 */
#pragma once

#include "models/commande.h"
#include "models/delivery.h"
#include "services/database/orders_store.h"
#include "services/sync/sync_service.h"
#include "doc_seed.h"
#include "sync_fixture.h"

#include <QString>

#include <iostream>

#include <string>
#include <vector>

namespace kesoru::test {

// The engine's session of company 1, with the document families' usual parents at hand.
class DocSyncTest : public SyncTest {
protected:
    // A failing case shows what the families logged.
    void TearDown() override {
        // Printed only for a failed test, and before the base class tears down, while the log is
        // still there to read.
        if (HasFailure())
            for (const QString& line : logs.lines()) std::cerr << "  log| " << line.toStdString() << '\n';
        SyncTest::TearDown();
    }

    // A product of company 1; a server id makes it synced.
    int64_t addProduct(const std::string& name, std::optional<std::string> syncId = std::nullopt) {
        // The flag and the server id both come from syncId, so they can't disagree: "901" gives 1
        // and '901', and no value gives 0 and NULL.
        exec("INSERT INTO products (name, price, created_at, updated_at, company_id, is_synced, sync_id) "
             "VALUES (?, 1000, '2025-01-01T00:00:00.000', '2025-01-01T00:00:00.000', 1, ?, ?)",
             {name, syncId ? 1 : 0, syncId ? Json(*syncId) : Json()});
        // Must directly follow the insert, as it gives the id of the last row inserted.
        return db().getLastInsertRowid();
    }
    int64_t addClient(const std::string& first, std::optional<std::string> syncId = std::nullopt) {
        // The phone is built from the first name, for example "0810000Ana", so clients with
        // different names don't share one.
        exec("INSERT INTO clients (first_name, last_name, phone, company_id, is_synced, sync_id) "
             "VALUES (?, 'K', ?, 1, ?, ?)",
             {first, "0810000" + first, syncId ? 1 : 0, syncId ? Json(*syncId) : Json()});
        return db().getLastInsertRowid();
    }

    // An order of company 1 waiting with `action`, one line per product id.
    int64_t addCommande(const QString& action, std::optional<QString> syncId, std::vector<std::optional<int64_t>> products,
                        const QString& statutLivraison = QStringLiteral("en_attente")) {
        Commande c = orderSeed(action);
        c.syncId = std::move(syncId);
        c.statutLivraison = statutLivraison;
        c.montantPaye = 5000;
        std::vector<CommandeDetail> lines;
        // An entry without a value gives a line without a product. Each line comes to 2 × 2500 =
        // 5000, while the paid amount stays at 5000 however many lines there are.
        for (const auto& p : products) {
            CommandeDetail d;
            d.produitId = p;
            d.nomProduit = QStringLiteral("Ligne");
            d.quantite = 2;
            d.prixUnitaire = 2500;
            d.totalLigne = 5000;
            lines.push_back(d);
        }
        return OrdersStore(service).insertCommandeWithDetails(c, lines);
    }

    int64_t addDelivery(const QString& action, std::optional<QString> syncId, std::vector<std::optional<int64_t>> products) {
        Delivery d = deliverySeed(action);
        d.syncId = std::move(syncId);
        d.totalTtc = 5000;
        std::vector<DeliveryItem> items;
        // An empty list gives a delivery without lines. Each line is 3 × 2800 = 8400 FC, with an
        // original price of 1 USD; the delivery's own total is fixed at 5000 and is not worked out
        // from the lines.
        for (const auto& p : products) {
            DeliveryItem i;
            i.productId = p;
            i.productName = QStringLiteral("Ligne");
            i.quantity = 3;
            i.unitPriceOriginal = 1;
            i.unitPriceFc = 2800;
            i.totalPriceFc = 8400;
            i.currencyCode = QStringLiteral("USD");
            i.itemType = QStringLiteral("product");
            items.push_back(i);
        }
        return OrdersStore(service).insertDeliveryWithItems(d, items);
    }

    // The JSON bodies of the POSTs to an endpoint, in order.
    std::vector<Json> posts(const QString& endpoint) const {
        std::vector<Json> out;
        // A POST without a JSON body is kept as a null, so positions in the result still match the
        // order of the POSTs.
        for (const RecordedRequest& r : server->requests(endpoint))
            if (r.method == QLatin1String("POST")) out.push_back(r.json.value_or(Json()));
        return out;
    }
    std::vector<RecordedRequest> gets(const QString& endpoint) const {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& r : server->requests(endpoint))
            if (r.method == QLatin1String("GET")) out.push_back(r);
        return out;
    }
    // Follows the object's own iteration order, without sorting, so callers can check the order in
    // which a body was written.
    static std::vector<std::string> keysOf(const Json& object) {
        std::vector<std::string> keys;
        for (auto it = object.begin(); it != object.end(); ++it) keys.push_back(it.key());
        return keys;
    }
};

} // namespace kesoru::test
