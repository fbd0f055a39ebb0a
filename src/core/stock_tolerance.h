#pragma once

namespace kesoru {

// Stock quantities are reals added and taken in decimals: 0.3 - 0.2 leaves 0.09999999999999998.
// Every comparison of a quantity with a stock allows this much, so what is shown as left can be
// taken.
inline constexpr double kStockTolerance = 0.0001;

// True when `demande` can be taken out of `disponible`.
inline bool stockSuffit(double disponible, double demande) { return demande <= disponible + kStockTolerance; }
// True when nothing is left to take.
inline bool stockEpuise(double stock) { return stock <= kStockTolerance; }

} // namespace kesoru
