#include "models/panier_item.h"

namespace kesoru {

PanierItem PanierItem::copyWith(double newQuantity) const {
    PanierItem line = *this;
    line.quantity = newQuantity;
    return line;
}

// The order of the operations is kept so the cart and the stored sale agree to the last bit.
double PanierItem::ttc() const {
    const double x = unitPrice * quantity;
    return x + (tvaRate / 100) * x;
}

double PanierItem::tva() const {
    const double x = unitPrice * quantity;
    return x * (tvaRate / 100);
}

} // namespace kesoru
