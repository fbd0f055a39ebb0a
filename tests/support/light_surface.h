#pragma once

#include <QImage>
#include <QRect>

#include <optional>

namespace kesoru::test {

// A light area of `picture` at least `side` pixels high and wide (a white sheet, a table, a pane
// left light over a dark page), or none. Text and thin borders inside it do not break it up.
std::optional<QRect> lightSurface(const QImage& picture, int side = 64);

} // namespace kesoru::test
