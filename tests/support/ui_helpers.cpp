/*
 * Drives widgets the way a user would and reads back what they show. Input goes out as QTest key
 * and mouse events; results come from the widget tree (texts, visibility) or from the pixels of a
 * grabbed or given picture. Waiting goes through waitUntil, which keeps the event loop running, so
 * a dialog opened by a later event can still appear while waitForDialog polls. The functions keep
 * no state between calls.
 */
#include "support/ui_helpers.h"

#include "support/light_surface.h"
#include "theme/kesoru_theme.h"
#include "widgets/kesoru_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <vector>

namespace kesoru::test {

void typeText(QWidget* target, const QString& text) {
    target->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() < 0x80 && c.isPrint()) {
            QTest::keyClick(target, c.toLatin1());
            continue;
        }
        // A character outside the BMP travels as its surrogate pair.
        QString unit(c);
        // Moves the index past the low half, so the pair goes out as one key event; a high
        // surrogate that ends the text goes alone.
        if (c.isHighSurrogate() && i + 1 < text.size()) unit += text.at(++i);
        QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, unit, Qt::NoModifier);
    }
}

void typeText(KesoruTextField* field, const QString& text) { typeText(field->editor(), text); }

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return QTest::qWaitFor(done, int(timeout.count()));
}

// Visibility is judged relative to the window, so a button matches even before its window is
// shown, whereas visibleTexts would then list nothing. With several matches the first in tree
// order is returned.
QAbstractButton* findButton(const QWidget* root, const QString& text) {
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->text() == text && b->isVisibleTo(root->window())) return b;
    return nullptr;
}

QLabel* findLabel(const QWidget* root, const QString& text) {
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->text() == text && l->isVisibleTo(root->window())) return l;
    return nullptr;
}

QStringList visibleTexts(const QWidget* root) {
    QStringList texts;
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisible() && !l->text().isEmpty()) texts << l->text();
    for (QAbstractButton* b : root->findChildren<QAbstractButton*>())
        if (b->isVisible() && !b->text().isEmpty()) texts << b->text();
    return texts;
}

std::optional<QRect> lightSurface(const QImage& picture, int side) {
    // Cells of 8 px, light when nearly all their pixels are (text strokes stay below the share);
    // then the largest square of light cells ending at each cell.
    constexpr int kCell = 8;
    // One known 32-bit layout lets the scan lines be read as QRgb, whatever format the picture
    // came in.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int cols = image.width() / kCell;
    const int rows = image.height() / kCell;
    // Rounded down to whole cells: a side of 100 px asks for 12 cells, so 96 px are enough. A side
    // under 8 px still asks for one cell.
    const int need = std::max(1, side / kCell);
    std::vector<int> run(size_t(cols) * size_t(rows), 0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            int light = 0;
            for (int y = r * kCell; y < (r + 1) * kCell; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
                for (int x = c * kCell; x < (c + 1) * kCell; ++x)
                    if (QColor(line[x]).lightness() > 200) ++light;
            }
            // A cell passes from 52 light pixels of 64 (520 against 512); 51 fail. A failed cell
            // keeps its 0, so no square can grow across it.
            if (light * 10 < kCell * kCell * 8) continue;
            const auto at = [&](int rr, int cc) { return rr < 0 || cc < 0 ? 0 : run[size_t(rr) * size_t(cols) + size_t(cc)]; };
            // The weakest neighbour limits the square: 2 above, 2 to the left and 1 on the
            // diagonal give 2. Neighbours outside the picture count as 0, so a light cell on the
            // top or left edge gets 1.
            const int n = 1 + std::min({at(r - 1, c), at(r, c - 1), at(r - 1, c - 1)});
            run[size_t(r) * size_t(cols) + size_t(c)] = n;
            // The scan stops at the first square big enough. With 5 cells needed and reached at
            // row 4, column 6, the result starts at x 16, y 0 and is 40 px wide.
            if (n >= need) return QRect((c - n + 1) * kCell, (r - n + 1) * kCell, n * kCell, n * kCell);
        }
    return std::nullopt;
}

void click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center()); }

KesoruDialog* waitForDialog(std::chrono::milliseconds timeout) {
    KesoruDialog* found = nullptr;
    waitUntil(
        [&] {
            const auto open = KesoruDialog::openDialogs();
            found = open.isEmpty() ? nullptr : open.last();
            return found != nullptr;
        },
        timeout);
    return found;
}

QString saveScreenshot(QWidget* widget, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

QByteArray solidPng(int width, int height, const QColor& color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

int shownContrast(const QWidget* widget) {
    QWidget* window = widget->window();
    // The window is grabbed rather than the widget, so the background painted by its parents
    // counts too.
    const QImage shown = window->grab(QRect(widget->mapTo(window, QPoint(0, 0)), widget->size())).toImage();
    int lightest = 0, darkest = 255;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const int grey = qGray(shown.pixel(x, y));
            lightest = std::max(lightest, grey);
            darkest = std::min(darkest, grey);
        }
    // With a null picture the loops never run and the difference would be -255, hence the explicit
    // 0.
    return shown.isNull() ? 0 : lightest - darkest;
}

int pixelsOfHue(const QImage& picture, const QRect& area, Hue hue) {
    int n = 0;
    const QRect r = area.intersected(picture.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            const int h = c.hsvHue();
            // Greys have no hue (-1), and pale or dark pixels are left out as unclear. The badge
            // green 16A34A has hue 142, saturation 220 and value 163, so it counts as green.
            if (c.hsvSaturation() < 90 || c.value() < 90 || h < 0) continue;
            if (hue == Hue::Green ? (h >= 90 && h <= 170) : (h >= 18 && h <= 45)) ++n;
        }
    return n;
}

} // namespace kesoru::test
