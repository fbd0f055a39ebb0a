#pragma once

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>

namespace kesoru::test {

// The four looks a screen is checked in: the dark and the light preference, wide and narrow
// (under 900 pixels the module screens are light whatever the preference).
struct Look {
    const char* name;
    bool dark;
    int width;
};
inline constexpr Look kLooks[] = {{"dark_1200", true, 1200}, {"dark_420", true, 420}, {"light_1200", false, 1200}, {"light_420", false, 420}};

// How a part of a page reads on screen: its surface (the lightness most of its pixels have) and
// how far its farthest pixel stands from it (0 to 255): its text, when it has some.
struct Lecture {
    int surface = 0;
    int ecart = 0;
};

// `part` in `page`'s coordinates; empty: the whole page. The page draws its own background.
inline Lecture lecture(QWidget* page, QRect part = {}) {
    QCoreApplication::processEvents();
    const QImage image = (part.isEmpty() ? page->grab() : page->grab(part)).toImage().convertToFormat(QImage::Format_RGB32);
    std::unordered_map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
    QRgb surface = 0;
    int most = -1;
    for (const auto& [rgb, n] : counts)
        if (n > most) most = n, surface = rgb;
    const int light = QColor(surface).lightness();
    int ecart = 0;
    for (const auto& [rgb, n] : counts) ecart = std::max(ecart, std::abs(QColor(rgb).lightness() - light));
    return {light, ecart};
}

// `part` as it stands on `page`.
inline Lecture lectureDe(QWidget* page, QWidget* part) {
    return lecture(page, QRect(part->mapTo(page, QPoint(0, 0)), part->size()));
}

} // namespace kesoru::test
