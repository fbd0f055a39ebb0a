/*
 * Shows endless progress: a looping animation stores an angle once per frame and repaints, and the
 * paint handler draws the arc from that angle.
 */
#include "theme/kesoru_spinner.h"

#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace kesoru {

KesoruSpinner::KesoruSpinner(const QColor& color, int size, QWidget* parent, std::optional<QColor> track)
    : QWidget(parent), _color(color) {
    if (track) {
        _track = *track;
    } else {
        _track = color;
        _track.setAlphaF(0.2);
    }
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* turn = new QVariantAnimation(this);
    turn->setStartValue(0.0);
    turn->setEndValue(360.0);
    turn->setDuration(1000);
    turn->setLoopCount(-1);
    connect(turn, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _angle = v.toDouble();
        update();
    });
    turn->start();
}

void KesoruSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke never gets thinner than 2: size 18 gives 2, size 44 gives 4.
    const qreal pen = std::max(2.0, width() / 11.0);
    const QRectF r = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    p.setPen(QPen(_track, pen));
    p.drawEllipse(r);
    p.setPen(QPen(_color, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, counter-clockwise, so the negated angle turns the arc
    // clockwise; an _angle of 90 starts it at six o'clock.
    p.drawArc(r, int(-_angle * 16), 100 * 16);
}

} // namespace kesoru
