/*
 * Draws the pictograms as vector paths and hands them out as pixmaps or icons. draw builds a
 * pictogram on a 24-unit grid as two paths, one to outline and one to fill, and paintIcon scales
 * them onto a target rectangle. kesoruIconPixmap does this once for a fixed size, whereas
 * kesoruIcon wraps it in an engine that paints again at the size Qt asks for. kesoruAppIcon stands
 * apart: it scales a packaged image, or paints the mark when that image cannot be loaded.
 */
#include "theme/kesoru_icons.h"

#include "theme/kesoru_mark.h"

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>
#include <QtMath>

namespace kesoru {

namespace {

// Two short strokes that make an arrow head at `tip`, pointing along (dx, dy).
void arrowHead(QPainterPath& path, QPointF tip, qreal dx, qreal dy, qreal length = 3.2) {
    // Brings the direction to length 1, so callers may pass a vector of any length except zero,
    // which would divide by zero.
    const qreal n = std::hypot(dx, dy);
    dx /= n;
    dy /= n;
    const QPointF back(tip.x() - dx * length, tip.y() - dy * length);
    // (-dy, dx) is the direction turned by a right angle. For a head pointing along (1, 0) with
    // length 3.2, both strokes start 3.2 behind the tip and 2.56 to either side of it.
    const QPointF side(-dy * length * 0.8, dx * length * 0.8);
    path.moveTo(back + side);
    path.lineTo(tip);
    path.lineTo(back - side);
}

QPointF onCircle(QPointF c, qreal r, qreal degrees) {
    const qreal a = qDegreesToRadians(degrees);
    // Angles run counter-clockwise from three o'clock, as in Qt's arc functions; the sine is
    // subtracted because y grows downwards. With centre (12, 12) and radius 9, 90 degrees gives
    // (12, 3).
    return {c.x() + r * std::cos(a), c.y() - r * std::sin(a)};
}

void addCircle(QPainterPath& path, QPointF c, qreal r) { path.addEllipse(c, r, r); }

void polyline(QPainterPath& path, std::initializer_list<QPointF> points, bool close = false) {
    auto it = points.begin();
    // Needs at least one point, since the first is read unchecked. The moveTo starts a new
    // subpath, so successive calls on one path are not joined.
    path.moveTo(*it);
    for (++it; it != points.end(); ++it) path.lineTo(*it);
    if (close) path.closeSubpath();
}

void wifiArcs(QPainterPath& path) {
    const QPointF c(12, 19);
    for (qreal r : {4.0, 8.5, 13.0}) {
        const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        // Jumps to the start of the arc; without it arcTo would draw a line from the end of the
        // previous one. The arcs span 45 to 135 degrees, and the outermost peaks at y = 6.
        path.arcMoveTo(box, 45);
        path.arcTo(box, 45, 90);
    }
}

// Strokes (outline) and fills (solid dots) of one pictogram on the 24-unit grid.
struct Drawing {
    QPainterPath stroke;
    QPainterPath fill;
};

Drawing draw(KesoruIcon icon) {
    Drawing d;
    QPainterPath& p = d.stroke;
    QPainterPath& f = d.fill;
    // There is no default case, so an icon without a case of its own yields two empty paths and
    // paints nothing.
    switch (icon) {
    case KesoruIcon::Mail:
        p.addRoundedRect(QRectF(3, 5, 18, 14), 2, 2);
        polyline(p, {{3.5, 6.5}, {12, 13}, {20.5, 6.5}});
        break;
    case KesoruIcon::Lock:
        p.addRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
        p.moveTo(8, 11);
        p.lineTo(8, 8);
        // The negative sweep runs clockwise over the top, from (8, 8) to (16, 8), where the right
        // side takes over.
        p.arcTo(QRectF(8, 4, 8, 8), 180, -180);
        p.lineTo(16, 11);
        addCircle(f, {12, 16}, 1.4);
        break;
    case KesoruIcon::Eye:
    case KesoruIcon::EyeOff:
        p.moveTo(2, 12);
        // A quadratic curve gets only halfway to its control point: this one peaks at y = 7.25,
        // not 2.5, just clear of the circle that spans y 9 to 15.
        p.quadTo(12, 2.5, 22, 12);
        p.quadTo(12, 21.5, 2, 12);
        addCircle(p, {12, 12}, 3);
        if (icon == KesoruIcon::EyeOff) polyline(p, {{4, 4}, {20, 20}});
        break;
    case KesoruIcon::Login:
        polyline(p, {{14, 4}, {19, 4}, {19, 20}, {14, 20}});
        polyline(p, {{3, 12}, {14, 12}});
        polyline(p, {{10, 8}, {14, 12}, {10, 16}});
        break;
    case KesoruIcon::PersonAdd:
        addCircle(p, {9, 8}, 4);
        p.moveTo(2, 20);
        // The box is centred on y = 20, so the half turn starts at the current point (2, 20) and
        // ends level with it at (16, 20).
        p.arcTo(QRectF(2, 13, 14, 14), 180, -180);
        polyline(p, {{19, 7}, {19, 14}});
        polyline(p, {{15.5, 10.5}, {22.5, 10.5}});
        break;
    case KesoruIcon::Wifi:
        wifiArcs(p);
        addCircle(f, {12, 19}, 1.5);
        break;
    case KesoruIcon::WifiOff:
        wifiArcs(p);
        addCircle(f, {12, 19}, 1.5);
        polyline(p, {{3, 3}, {21, 21}});
        break;
    case KesoruIcon::Sync: {
        const QPointF c(12, 12);
        const qreal r = 7.5;
        const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        p.arcMoveTo(box, 160);
        // Sweeps clockwise from 160 to 30 degrees. The second arc is this one turned by 180
        // degrees, from 340 to 210.
        p.arcTo(box, 160, -130);
        const QPointF a = onCircle(c, r, 30);
        // Clockwise travel at angle t points along (sin t, cos t) on screen, here (0.5, 0.87), so
        // the head continues the arc.
        arrowHead(p, a, std::sin(qDegreesToRadians(30.0)), std::cos(qDegreesToRadians(30.0)));
        p.arcMoveTo(box, 340);
        p.arcTo(box, 340, -130);
        const QPointF b = onCircle(c, r, 210);
        arrowHead(p, b, std::sin(qDegreesToRadians(210.0)), std::cos(qDegreesToRadians(210.0)));
        break;
    }
    case KesoruIcon::Refresh: {
        const QPointF c(12, 12);
        const qreal r = 7.5;
        const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
        p.arcMoveTo(box, 100);
        p.arcTo(box, 100, 290);
        // The head follows the direction of travel at the arc's end.
        const QPointF tip = onCircle(c, r, 390);
        // The arc ends at 100 + 290 = 390 degrees. The short step from 385 to 390 stands in for
        // the tangent there, and arrowHead evens out its length.
        const QPointF before = onCircle(c, r, 385);
        arrowHead(p, tip, tip.x() - before.x(), tip.y() - before.y());
        break;
    }
    case KesoruIcon::ArrowBack:
        polyline(p, {{20, 12}, {4.5, 12}});
        polyline(p, {{10.5, 6}, {4.5, 12}, {10.5, 18}});
        break;
    case KesoruIcon::MoreVert:
        for (qreal y : {5.0, 12.0, 19.0}) addCircle(f, {12, y}, 2);
        break;
    case KesoruIcon::Store:
        polyline(p, {{3, 9}, {5, 4}, {19, 4}, {21, 9}}, true);
        polyline(p, {{5, 9}, {5, 20}, {19, 20}, {19, 9}});
        polyline(p, {{10, 20}, {10, 14}, {14, 14}, {14, 20}});
        break;
    case KesoruIcon::Check:
        polyline(p, {{5, 12.5}, {10, 17.5}, {19.5, 7}});
        break;
    case KesoruIcon::Print:
    case KesoruIcon::Printer:
        polyline(p, {{7, 8}, {7, 3}, {17, 3}, {17, 8}});
        p.moveTo(7, 17);
        p.lineTo(4, 17);
        p.quadTo(3, 17, 3, 16);
        p.lineTo(3, 10);
        p.quadTo(3, 8, 5, 8);
        p.lineTo(19, 8);
        p.quadTo(21, 8, 21, 10);
        p.lineTo(21, 16);
        p.quadTo(21, 17, 20, 17);
        p.lineTo(17, 17);
        p.addRect(QRectF(7, 14, 10, 7));
        addCircle(f, {17.5, 11}, 1);
        break;
    case KesoruIcon::Share:
        addCircle(p, {18, 5}, 2.6);
        addCircle(p, {6, 12}, 2.6);
        addCircle(p, {18, 19}, 2.6);
        // The links stop at the rims, because a line inside these unfilled circles would show:
        // (8.3, 10.7) lies about 2.6 from the centre (6, 12).
        polyline(p, {{8.3, 10.7}, {15.7, 6.3}});
        polyline(p, {{8.3, 13.3}, {15.7, 17.7}});
        break;
    case KesoruIcon::Warning:
        polyline(p, {{12, 3}, {22, 20.5}, {2, 20.5}}, true);
        polyline(p, {{12, 9.5}, {12, 14.5}});
        addCircle(f, {12, 17.5}, 1.2);
        break;
    case KesoruIcon::Info:
        addCircle(p, {12, 12}, 9);
        polyline(p, {{12, 11}, {12, 17}});
        addCircle(f, {12, 7.5}, 1.2);
        break;
    case KesoruIcon::Hotel:
        polyline(p, {{3, 5}, {3, 20}});
        polyline(p, {{3, 16}, {21, 16}, {21, 20}});
        p.moveTo(21, 16);
        p.lineTo(21, 12.5);
        p.quadTo(21, 10, 18.5, 10);
        p.lineTo(10.5, 10);
        p.lineTo(10.5, 16);
        addCircle(p, {6.8, 12.6}, 2.1);
        break;
    case KesoruIcon::Apartment:
        polyline(p, {{3, 21}, {3, 3}, {14, 3}, {14, 21}});
        polyline(p, {{14, 9}, {21, 9}, {21, 21}});
        polyline(p, {{1.5, 21}, {22.5, 21}});
        for (qreal y : {7.0, 11.0, 15.0}) {
            addCircle(f, {6.5, y}, 0.9);
            addCircle(f, {10.5, y}, 0.9);
        }
        addCircle(f, {17.5, 13}, 0.9);
        addCircle(f, {17.5, 17}, 0.9);
        break;
    case KesoruIcon::Restaurant:
        polyline(p, {{7, 3}, {7, 21}});
        polyline(p, {{4.5, 3}, {4.5, 8}});
        polyline(p, {{9.5, 3}, {9.5, 8}});
        p.moveTo(4.5, 8);
        p.quadTo(7, 12, 9.5, 8);
        p.moveTo(17, 21);
        p.lineTo(17, 3);
        p.quadTo(20.5, 6, 20, 13.5);
        p.lineTo(17, 13.5);
        break;
    case KesoruIcon::Medical:
        p.addRoundedRect(QRectF(3, 7, 18, 13), 2, 2);
        polyline(p, {{9, 7}, {9, 4}, {15, 4}, {15, 7}});
        polyline(p, {{12, 10}, {12, 17}});
        polyline(p, {{8.5, 13.5}, {15.5, 13.5}});
        break;
    case KesoruIcon::Bar:
        polyline(p, {{4, 4}, {20, 4}, {12, 13}}, true);
        polyline(p, {{12, 13}, {12, 20}});
        polyline(p, {{8, 20}, {16, 20}});
        polyline(p, {{6.5, 7}, {17.5, 7}});
        break;
    case KesoruIcon::Bread: {
        // A baguette across the square, with its three cuts.
        QPainterPath loaf;
        loaf.addRoundedRect(QRectF(-9.5, -3.4, 19, 6.8), 3.4, 3.4);
        for (qreal x : {-4.5, -0.5, 3.5}) {
            loaf.moveTo(x, 1.6);
            loaf.lineTo(x + 2, -1.6);
        }
        QTransform t;
        // Points go through a QTransform in the reverse order of the calls: the loaf is first
        // turned about its own middle at the origin, then moved to the centre of the grid.
        // Swapping the calls would swing it away from the centre.
        t.translate(12, 12);
        t.rotate(-40);
        p = t.map(loaf);
        break;
    }
    case KesoruIcon::Basket:
        p.moveTo(6.5, 10);
        // Half of an ellipse centred on y = 10, so both ends of the handle rest on the rim.
        p.arcTo(QRectF(6.5, 3.5, 11, 13), 180, -180);
        polyline(p, {{2.5, 10}, {21.5, 10}, {19, 20}, {5, 20}}, true);
        polyline(p, {{9, 13}, {9.5, 17}});
        polyline(p, {{12, 13}, {12, 17}});
        polyline(p, {{15, 13}, {14.5, 17}});
        break;
    case KesoruIcon::Snowflake: {
        const QPointF c(12, 12);
        for (qreal a : {90.0, 30.0, 150.0}) {
            const QPointF e1 = onCircle(c, 9, a);
            const QPointF e2 = onCircle(c, 9, a + 180);
            polyline(p, {e1, e2});
            // Three axes with two arms each make six arms. The barbs leave an arm 6 units from the
            // centre and lean 45 degrees off it: on the upward arm they run from (12, 6) to about
            // (10.2, 4.2) and (13.8, 4.2).
            for (const qreal end : {a, a + 180}) {
                const QPointF base = onCircle(c, 6, end);
                polyline(p, {onCircle(base, 2.5, end + 45), base, onCircle(base, 2.5, end - 45)});
            }
        }
        break;
    }
    case KesoruIcon::Cart:
        polyline(p, {{2, 4}, {5, 4}, {7.5, 15}, {18, 15}, {20.5, 7}, {6, 7}});
        addCircle(p, {9, 19}, 1.6);
        addCircle(p, {17, 19}, 1.6);
        break;
    case KesoruIcon::Spa:
        p.moveTo(12, 20);
        p.quadTo(6.5, 13, 12, 5);
        p.quadTo(17.5, 13, 12, 20);
        p.moveTo(12, 20);
        p.cubicTo(5.5, 20, 2.5, 16, 2.5, 11);
        p.cubicTo(6, 11.5, 8.5, 13, 9.5, 15);
        p.moveTo(12, 20);
        p.cubicTo(18.5, 20, 21.5, 16, 21.5, 11);
        p.cubicTo(18, 11.5, 15.5, 13, 14.5, 15);
        break;
    case KesoruIcon::Chair:
        p.addRoundedRect(QRectF(7, 3, 10, 8.5), 2, 2);
        p.addRoundedRect(QRectF(5, 11.5, 14, 3.5), 1.5, 1.5);
        polyline(p, {{7, 15}, {7, 21}});
        polyline(p, {{17, 15}, {17, 21}});
        break;
    case KesoruIcon::School:
        polyline(p, {{12, 4}, {22, 9}, {12, 14}, {2, 9}}, true);
        p.moveTo(6, 11);
        p.lineTo(6, 16);
        p.quadTo(12, 20.5, 18, 16);
        p.lineTo(18, 11);
        polyline(p, {{22, 9}, {22, 15}});
        break;
    case KesoruIcon::Hospital:
        p.addRoundedRect(QRectF(4, 4, 16, 17), 1.5, 1.5);
        polyline(p, {{12, 7.5}, {12, 13.5}});
        polyline(p, {{9, 10.5}, {15, 10.5}});
        polyline(p, {{10, 21}, {10, 17}, {14, 17}, {14, 21}});
        break;
    case KesoruIcon::Receipt:
        // The bottom points alternate between y = 21 and y = 19.5 to form a jagged edge, and
        // closing the path draws its last slope.
        polyline(p, {{5, 21}, {5, 3}, {19, 3}, {19, 21}, {16.7, 19.5}, {14.3, 21}, {12, 19.5}, {9.7, 21}, {7.3, 19.5}},
                 true);
        polyline(p, {{8.5, 8}, {15.5, 8}});
        polyline(p, {{8.5, 12}, {15.5, 12}});
        polyline(p, {{8.5, 16}, {12.5, 16}});
        break;
    }
    return d;
}

void paintIcon(QPainter& painter, KesoruIcon icon, const QColor& color, const QRectF& target) {
    const Drawing d = draw(icon);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(target.topLeft());
    // The pen scales with the grid: on a 12-pixel target the 2-unit line becomes 1 pixel wide. The
    // axes scale separately, so a target that is not square stretches the drawing.
    painter.scale(target.width() / 24.0, target.height() / 24.0);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    // Qt fills open paths too, so the outlines need an empty brush. The dots are painted without a
    // pen, which would add 1 unit to their radius.
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(d.stroke);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(d.fill);
    painter.restore();
}

// Draws at whatever size a button or label asks for, so the strokes stay sharp.
class KesoruIconEngine : public QIconEngine {
public:
    KesoruIconEngine(KesoruIcon icon, QColor color) : _icon(icon), _color(std::move(color)) {}
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor c = _color;
        // Dims relative to the colour's own alpha: 1.0 becomes 0.45 and 0.5 becomes 0.225. The
        // other modes and the state change nothing.
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.45);
        paintIcon(*painter, _icon, c, rect);
    }
    QIconEngine* clone() const override { return new KesoruIconEngine(_icon, _color); }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pm(size);
        // A new pixmap holds undefined pixels, so it has to be cleared before painting.
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

private:
    KesoruIcon _icon;
    QColor _color;
};

} // namespace

QPixmap kesoruIconPixmap(KesoruIcon icon, const QColor& color, int logicalSize, qreal devicePixelRatio) {
    // Counts in device pixels: 14 at a ratio of 1.5 gives 21. The minimum of 1 avoids a null
    // pixmap, which cannot be painted on.
    const int px = qMax(1, qRound(logicalSize * devicePixelRatio));
    QPixmap pm(px, px);
    pm.fill(Qt::transparent);
    {
        // This scope ends the painter before the ratio is set below; a ratio set earlier would
        // scale the painting a second time.
        QPainter painter(&pm);
        paintIcon(painter, icon, color, QRectF(0, 0, px, px));
    }
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

// QIcon takes ownership of the engine.
QIcon kesoruIcon(KesoruIcon icon, const QColor& color) { return QIcon(new KesoruIconEngine(icon, color)); }

QPixmap kesoruAppIcon(int logicalSize, qreal devicePixelRatio) {
    const int px = qMax(1, qRound(logicalSize * devicePixelRatio));
    // Loaded on the first call and kept for the life of the process, a failed load included.
    static const QImage packaged(QStringLiteral(":/assets/icon/app_icon.png"));
    QPixmap pm;
    if (!packaged.isNull()) {
        pm = QPixmap::fromImage(packaged.scaled(px, px, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        // A build without the generated assets still shows the brand mark.
        pm = QPixmap(px, px);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paintKesoruMark(painter, QRectF(0, 0, px, px));
    }
    pm.setDevicePixelRatio(devicePixelRatio);
    return pm;
}

} // namespace kesoru
