/*
 * Draws icons by shaping a name into a single ligature glyph of an embedded font and painting that
 * glyph in a given colour. A name passes from materialIconLigature, which proposes a spelling, to
 * resolvedLigature, which keeps it only if it shapes to one glyph and caches the answer. The
 * pixmap and QIcon routes both end in paintMaterialIcon, so the ring for unresolved names looks
 * the same everywhere. The font family and the cache are function-level statics shared by all
 * callers.
 */
#include "theme/material_icon.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <array>
#include <utility>

namespace kesoru {

namespace {

// Icon names whose glyph the font carries under another ligature.
constexpr std::array<std::pair<const char*, const char*>, 1> kFontNames{{
    {"door_front_door", "door_front"},
}};

constexpr std::array<const char*, 2> kFilledSuffixes{"_outlined", "_rounded"};

// Text has no glyph runs until a line is created between beginLayout and endLayout. The width of
// 1e5 is far beyond any icon name, so the text stays on one line and lineAt(0) holds all of it.
void layOut(QTextLayout& layout) {
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e5);
    layout.endLayout();
}

// A known name collapses into one glyph, while an unknown one stays a row of letters or yields
// glyph 0, the font's missing-glyph slot. The family is compared too, so a glyph supplied by
// another font does not count.
bool shapesToOneGlyph(const QString& ligature) {
    const QString family = materialIconFontFamily();
    if (family.isEmpty() || ligature.isEmpty()) return false;
    QTextLayout layout(ligature, materialIconFont(24));
    layOut(layout);
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) return false;
    const QList<quint32> glyphs = runs.first().glyphIndexes();
    return glyphs.size() == 1 && glyphs.first() != 0 && runs.first().rawFont().familyName() == family;
}

// The ligature to draw for `name`, or empty when the font has none.
QString resolvedLigature(const QString& name) {
    // Failures are cached as well, as an empty string, so an unknown name is shaped only on its
    // first request and not at each repaint.
    static QHash<QString, QString> cache;
    const auto found = cache.constFind(name);
    if (found != cache.constEnd()) return *found;

    const QString candidate = materialIconLigature(name);
    QString resolved = shapesToOneGlyph(candidate) ? candidate : QString();
    cache.insert(name, resolved);
    return resolved;
}

// A 40 × 24 rectangle at the origin gives a side of 24 placed at x = 8, y = 0, so the icon is
// never stretched.
QRectF centredSquare(const QRectF& rect) {
    const qreal side = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

class MaterialIconEngine : public QIconEngine {
public:
    MaterialIconEngine(QString name, QColor color) : _name(std::move(name)), _color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        paintMaterialIcon(*painter, rect, _name, _colorFor(mode));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State, qreal scale) override {
        // The pixmap holds size × scale device pixels but is painted in logical units: 24 × 24 at
        // scale 2 gives 48 × 48 pixels, with the icon still drawn in a 24-unit square.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintMaterialIcon(painter, QRectF(QPointF(0, 0), QSizeF(size)), _name, _colorFor(mode));
        return pixmap;
    }

    QIconEngine* clone() const override { return new MaterialIconEngine(_name, _color); }
    QString key() const override { return QStringLiteral("kesoru-material"); }

private:
    // Disabled scales the colour's own alpha instead of replacing it: an alpha of 0.5 becomes
    // 0.19.
    QColor _colorFor(QIcon::Mode mode) const {
        QColor c = _color;
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.38);
        return c;
    }

    QString _name;
    QColor _color;
};

} // namespace

// The lambda runs once, so a failed load is remembered as an empty family and not retried.
// QFontDatabase needs the application object, so the first call must come after it exists.
QString materialIconFontFamily() {
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

QFont materialIconFont(int pixelSize) {
    QFont font(materialIconFontFamily());
    // QFont refuses a pixel size of zero or less, which a tiny box rounded by paintMaterialIcon
    // could give.
    font.setPixelSize(std::max(1, pixelSize));
    // Borrowing letters from another font would let an unknown name show as text.
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QString materialIconLigature(const QString& name) {
    // The name is tried whole first, so a suffix is removed only when the font lacks that exact
    // name.
    if (shapesToOneGlyph(name)) return name;
    QString filled = name;
    for (const char* suffix : kFilledSuffixes) {
        if (filled.endsWith(QLatin1String(suffix))) {
            filled.chop(int(qstrlen(suffix)));
            break;
        }
    }
    // Compared after the suffix is gone, so "door_front_door_outlined" becomes "door_front_door",
    // then "door_front". The result is not checked here; resolvedLigature does that.
    for (const auto& [iconName, fontName] : kFontNames) {
        if (filled == QLatin1String(iconName)) return QString::fromLatin1(fontName);
    }
    return filled;
}

bool materialIconKnown(const QString& name) { return !resolvedLigature(name).isEmpty(); }

void paintMaterialIcon(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    const QRectF box = centredSquare(rect);
    if (box.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    const QString ligature = resolvedLigature(name);
    if (!ligature.isEmpty()) {
        QTextLayout layout(ligature, materialIconFont(qRound(box.height())));
        layOut(layout);
        const QTextLine line = layout.lineAt(0);
        // The font's em square is its line box: centring the line centres the icon as designed.
        const QPointF topLeft(box.center().x() - line.naturalTextWidth() / 2,
                              box.center().y() - (line.ascent() + line.descent()) / 2);
        painter.setPen(color);
        layout.draw(&painter, topLeft);
    } else {
        // A plain ring on the icon grid (a 20-unit circle in the 24-unit square).
        const qreal unit = box.width() / 24;
        // The stroke straddles the radius of 9, so its outer edge lies at 10 units: in a 48-pixel
        // box the unit is 2, the pen 4 and the outer diameter 40.
        QPen pen(color, 2 * unit);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(box.center(), 9 * unit, 9 * unit);
    }
    painter.restore();
}

QPixmap materialIconPixmap(const QString& name, const QColor& color, int logicalSize, qreal devicePixelRatio) {
    const int side = std::max(1, logicalSize);
    QPixmap pixmap(QSize(side, side) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMaterialIcon(painter, QRectF(0, 0, side, side), name, color);
    return pixmap;
}

// QIcon takes ownership of the engine.
QIcon materialIcon(const QString& name, const QColor& color) { return QIcon(new MaterialIconEngine(name, color)); }

} // namespace kesoru
