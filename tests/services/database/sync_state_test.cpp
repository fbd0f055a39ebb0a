#include "services/database/sync_state.h"

#include "store_fixture.h"

using namespace kesoru;
using kesoru::test::StoreTest;

namespace {

TEST_F(StoreTest, ProductsWithStockEffectsTheServerHasNotSeen) {
    const auto sale = [&](int64_t id, int64_t company, const char* syncId, Json cancelled, int64_t product) {
        sqlite::insertRow(db(), "ventes",
                          {{"id", id}, {"numero_vente", "V"}, {"date_vente", "x"}, {"total_ht", 1.0},
                           {"total_apres_remise", 1.0}, {"tva", 0.0}, {"total_ttc", 1.0}, {"payment_method", "cash"},
                           {"created_by", 1}, {"company_id", company},
                           {"sync_id", syncId ? Json(syncId) : Json(nullptr)}, {"cancelled", std::move(cancelled)}});
        sqlite::insertRow(db(), "vente_details",
                          {{"vente_id", id}, {"product_id", product}, {"quantity", 1.0}, {"unit_price", 1.0},
                           {"total_price", 1.0}});
    };
    sale(1, 1, nullptr, 0, 11);  // local sale: counts
    sale(2, 1, "", 0, 12);       // empty server id: counts
    sale(3, 1, "900", 0, 13);    // already on the server
    sale(4, 1, nullptr, 1, 14);  // cancelled
    sale(5, 1, nullptr, nullptr, 15); // NULL cancelled does not match
    sale(6, 2, nullptr, 0, 16);  // another company
    for (const auto& [product, company, synced] : {std::tuple{21, 1, 0}, {22, 1, 1}, {23, 2, 0}})
        sqlite::insertRow(db(), "stock_movements",
                          {{"product_id", product}, {"movement_type", "in"}, {"quantity", 1.0}, {"unit_price", 1.0},
                           {"total_price", 1.0}, {"company_id", company}, {"created_at", "x"}, {"is_synced", synced}});
    for (const auto& [id, syncId] : {std::pair<int64_t, const char*>{1, nullptr}, {2, "77"}})
        sqlite::insertRow(db(), "deliveries",
                          {{"id", id}, {"numero_livraison", "L"}, {"date_livraison", "x"}, {"created_by", 1},
                           {"company_id", 1}, {"sync_id", syncId ? Json(syncId) : Json(nullptr)}});
    for (const auto& [delivery, product] : {std::pair<int64_t, Json>{1, 31}, {1, nullptr}, {2, 32}})
        sqlite::insertRow(db(), "delivery_items",
                          {{"delivery_id", delivery}, {"product_id", product}, {"quantity", 1.0}});

    EXPECT_EQ(SyncState(service).getProductIdsWithUnsyncedSales(1), (std::set<int64_t>{11, 12, 21, 31}));
}

} // namespace
