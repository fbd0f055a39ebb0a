/*
 * Switches a push button into and out of a busy state. setBusy is the one place that creates and
 * deletes the spinner, a child widget that exists while _busy holds. The paint, mouse and key
 * handlers test _busy first and pass on to QPushButton only when it is false, while a resize
 * places the spinner again through spinnerRect.
 */
#include "theme/busy_button.h"

#include "theme/kesoru_spinner.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace kesoru {

BusyButton::BusyButton(QWidget* parent) : QPushButton(parent) {}

BusyButton::BusyButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {}

BusyButton::~BusyButton() = default;

void BusyButton::setBusy(bool busy) {
    // Equal values stop here, so busyChanged reports real changes only and a second spinner is
    // never made.
    if (busy == _busy) return;
    _busy = busy;
    if (busy) {
        // A button held down when the work starts would otherwise stay drawn as pressed.
        setDown(false);
        // Colours and size are read here, so changing them while busy shows at the next start.
        _spinner = new KesoruSpinner(_arc, _spinnerSize, this, _track);
        _placeSpinner();
        _spinner->show();
    } else {
        delete _spinner;
        _spinner = nullptr;
    }
    update();
    emit busyChanged(busy);
}

void BusyButton::setSpinnerColors(const QColor& arc, std::optional<QColor> track) {
    _arc = arc;
    _track = track;
}

void BusyButton::setSpinnerSize(int size) { _spinnerSize = size; }

QRect BusyButton::spinnerRect() const { return rect(); }

void BusyButton::_placeSpinner() {
    // Half the spinner's size turns the centre into a top-left corner: with a centre of (49, 19),
    // an 18-pixel spinner goes to (40, 10).
    if (_spinner) _spinner->move(spinnerRect().center() - QPoint(_spinner->width() / 2, _spinner->height() / 2));
}

void BusyButton::paintEvent(QPaintEvent* event) {
    if (!_busy) {
        QPushButton::paintEvent(event);
        return;
    }
    // The button's own surface, without its text and icon: the spinner stands there.
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
}

void BusyButton::mousePressEvent(QMouseEvent* event) {
    if (_busy) {
        event->accept();
        return;
    }
    QPushButton::mousePressEvent(event);
}

void BusyButton::mouseReleaseEvent(QMouseEvent* event) {
    if (_busy) {
        setDown(false);
        event->accept();
        return;
    }
    QPushButton::mouseReleaseEvent(event);
}

void BusyButton::keyPressEvent(QKeyEvent* event) {
    if (_busy) {
        event->accept();
        return;
    }
    QPushButton::keyPressEvent(event);
}

void BusyButton::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    _placeSpinner();
}

void BusyButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QPushButton::enterEvent(event);
}

void BusyButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QPushButton::leaveEvent(event);
}

} // namespace kesoru
