#include "models/stock_movement.h"

#include "core/record_declaration.h"
#include "core/sent_forms.h"

namespace kesoru {
using namespace fields;

namespace {
// A price as the server's other clients write it, none when the row has none.
Json decimalOrNone(const std::optional<double>& v) { return v ? decimalText(*v) : Json(); }

const RecordDeclaration<StockMovement>& declaration() {
    using S = StockMovement;
    // The push sends an arrival's prices and expiry, or an exit's method, reason and destination;
    // a column the row leaves empty is not sent. The server's record gives the columns read with
    // `server()`, each by the row's own word; the product is the sync's to translate.
    static const RecordDeclaration<S> declared{
        column("id", &S::id, asIs).role(Role::LocalId),
        // The server stamps a movement with its own clock: it is known by its product, kind,
        // quantity and day.
        column("product_id", &S::productId, toInt).links("products").pushed(1).requiredKey(Key::Reference),
        column("movement_type", &S::movementType, textForm).server().requiredKey(Key::Text),
        column("quantity", &S::quantity, toInt).server().pushedAs(wholeText, 2).key(Key::Number),
        column("unit_price", &S::unitPrice, toDouble).server().pushedAs(decimalText, 3).pushedUnder("purchase_price"),
        column("selling_price", &S::sellingPrice, noneWhenMissing(toDouble)).server().pushedAs(decimalOrNone, 3),
        column("total_price", &S::totalPrice, toDouble).server(),
        column("total_revenue", &S::totalRevenue, noneWhenMissing(toDouble)).server(),
        column("marge", &S::marge, noneWhenMissing(toDouble)).server(),
        column("method", &S::method, textForm).pushedAs(textOr("fifo"), 5),
        column("reason", &S::reason, textForm).pushedAs(textOr("vente"), 5),
        column("reference", &S::reference, textForm).server().pushed(6),
        column("notes", &S::notes, textForm).server().pushed(6),
        column("destination", &S::destination, textForm).pushed(5),
        column("expiry_date", &S::expiryDate, textForm).pushed(4),
        column("created_by", &S::createdBy, noneWhenMissing(toInt)).server(),
        column("company_id", &S::companyId, toInt).role(Role::Scope),
        column("created_at", &S::createdAt, nowWhenMissingOrMalformed).server().requiredKey(Key::Day),
        column("is_synced", &S::isSynced, toInt).role(Role::SyncState),
        column("sync_id", &S::syncId, textForm).role(Role::ServerId),
    };
    return declared;
}
} // namespace

const fields::RecordDeclaration<StockMovement>& StockMovement::declared() { return declaration(); }

StockMovement StockMovement::fromJson(const Json& json) { return declaration().server().read(json); }

StockMovement StockMovement::fromMap(const Json& map) { return declaration().row().read(map); }

const fields::FieldTable<StockMovement>& StockMovement::rowTable() { return declaration().row(); }

Json StockMovement::toMap() const { return declaration().row().write(*this); }

} // namespace kesoru
