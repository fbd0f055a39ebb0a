#include "models/stock_batch.h"

#include "core/clock.h"
#include "core/record_declaration.h"

namespace kesoru {
using namespace fields;

namespace {
// The server's date as its text, whatever its form; now when it sends none.
struct TextElseNow {
    template <class M>
    M read(const Json* v) const {
        return v ? M(textFormOf(*v)) : M(Clock::now().toIso());
    }
};

const RecordDeclaration<StockBatch>& declaration() {
    using B = StockBatch;
    // The quantities are read from the server as whole units and kept as the row holds them.
    static const RecordDeclaration<B> declared{
        column("id", &B::id, asIs).role(Role::LocalId),
        column("product_id", &B::productId, toInt).links("products"),
        column("batch_number", &B::batchNumber, textForm).server(),
        column("quantity", &B::quantity, toDouble).server(toInt),
        column("remaining_quantity", &B::remainingQuantity, toDouble).server(toInt),
        column("purchase_price", &B::purchasePrice, toDouble).server(),
        column("selling_price", &B::sellingPrice, noneWhenMissing(toDouble)).server(),
        column("expiry_date", &B::expiryDate, textForm).server(),
        column("created_at", &B::createdAt, orWhenMissing(textForm, "")).server(TextElseNow{}),
        column("is_synced", &B::isSynced, toInt).role(Role::SyncState),
        column("sync_id", &B::syncId, textForm).role(Role::ServerId),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<StockBatch>& StockBatch::declared() { return declaration(); }

StockBatch StockBatch::fromJson(const Json& json) { return declaration().server().read(json); }

StockBatch StockBatch::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<StockBatch>& StockBatch::rowTable() { return declaration().row(); }

Json StockBatch::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
