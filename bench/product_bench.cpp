// How fast a server's product list becomes records: JSON text → Json → Product, on one core.
#include "core/json.h"
#include "models/product.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace kesoru;

namespace {

// Measures the conversion of a product list into Product records, once from JSON text and once
// from a tree already parsed; the gap between the two is mostly the cost of parsing. Both start
// from the same generated text, which productsText() makes once and keeps, and both report their
// throughput through setRate().
constexpr int kProducts = 10000;

// Products as a server list sends them: every column of a products row, a mix of nulls,
// integral and fractional amounts, accented names and a blank-separated server date form.
std::string serverProductsText() {
    static const char* const natures[] = {"product", "consommable", "service"};
    Json list = Json::array();
    for (int i = 0; i < kProducts; ++i) {
        // Purchase prices run from 500 to 2,900 in steps of 25. At 1.3 times, 500 sells at 650 and
        // 525 at 682.5, which mixes whole and fractional amounts.
        const double purchase = 500.0 + (i % 97) * 25.0;
        const double selling = purchase * 1.3;
        Json p = Json::object();
        p["id"] = 100000 + i;
        p["name"] = "Article n°" + std::to_string(i) + (i % 3 ? " — crème" : " pain");
        // Both arms are wrapped in Json because a conditional needs one common type. Every fifth
        // product has a null category; product 12 has category 13.
        p["category_id"] = i % 5 ? Json(i % 40 + 1) : Json(nullptr);
        p["price"] = selling;
        p["stock"] = (i % 11) * 1.5;
        p["min_stock_alert"] = 5.0;
        p["description"] = i % 4 ? Json("Conditionnement standard, lot " + std::to_string(i / 10)) : Json(nullptr);
        // The month stays between 1 and 9, so the fixed "0" before it always gives two digits.
        // updated_at uses the form with a T, so both date forms are read.
        p["created_at"] = "2024-0" + std::to_string(i % 9 + 1) + "-15 08:30:00";
        p["updated_at"] = "2024-10-01T12:00:00.000";
        p["currency_id"] = i % 2 + 1;
        p["company_id"] = 7;
        p["purchase_price"] = purchase;
        p["selling_price"] = selling;
        p["tva_rate"] = i % 2 ? 16.0 : 0.0;
        p["stock_value"] = 0;
        // The sum needs 64 bits and is sent as text: product 1 has "6001234500001", product 3 has
        // null.
        p["barcode"] = i % 3 ? Json(std::to_string(6001234500000LL + i)) : Json(nullptr);
        p["nature"] = natures[i % 3];
        p["loyalty_points"] = i % 4;
        p["profit"] = selling - purchase;
        p["profit_margin"] = 30.0;
        p["succursale_id"] = i % 6 ? Json(i % 3 + 1) : Json(nullptr);
        p["expiry_date"] = i % 5 == 0 ? Json("2025-12-31") : Json(nullptr);
        p["is_synced"] = 1;
        p["sync_id"] = std::to_string(100000 + i);
        p["wholesale_price"] = selling * 0.9;
        // Only odd i have a place, so i % 6 is 1, 3 or 5 and the letters are B, D and F.
        p["emplacement"] = i % 2 ? Json("Rayon " + std::string(1, char('A' + i % 6))) : Json(nullptr);
        p["image_url"] = i % 7 ? Json(nullptr) : Json("uploads/products/" + std::to_string(i) + ".jpg");
        list.push_back(std::move(p));
    }
    return list.dump();
}

const std::string& productsText() {
    static const std::string text = serverProductsText();
    return text;
}

// Call it after the loop, when the iteration count is final. 50 iterations make 500,000 records,
// which kIsRate divides by the elapsed time.
void setRate(benchmark::State& state) {
    const double records = double(state.iterations()) * kProducts;
    state.SetItemsProcessed(int64_t(records));
    state.counters["records"] = benchmark::Counter(records, benchmark::Counter::kIsRate);
}

void BM_ProductsFromJsonText(benchmark::State& state) {
    const std::string& text = productsText();
    for (auto _ : state) {
        const Json list = Json::parse(text);
        std::vector<Product> products;
        products.reserve(list.size());
        for (const Json& item : list) products.push_back(Product::fromMap(item));
        // Together with ClobberMemory, this keeps the compiler from dropping the building of
        // records that nothing reads.
        benchmark::DoNotOptimize(products.data());
        benchmark::ClobberMemory();
    }
    setRate(state);
}
BENCHMARK(BM_ProductsFromJsonText)->Unit(benchmark::kMillisecond);

// The record conversion alone, the text already parsed.
void BM_ProductsFromParsedJson(benchmark::State& state) {
    // Parsed once before the loop and only read inside it, so each iteration converts the same
    // tree.
    const Json list = Json::parse(productsText());
    for (auto _ : state) {
        std::vector<Product> products;
        products.reserve(list.size());
        for (const Json& item : list) products.push_back(Product::fromMap(item));
        benchmark::DoNotOptimize(products.data());
        benchmark::ClobberMemory();
    }
    setRate(state);
}
BENCHMARK(BM_ProductsFromParsedJson)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
