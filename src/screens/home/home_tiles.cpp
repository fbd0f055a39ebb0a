/*
 * Builds the icon, value, label and sub of a tile from child widgets that ignore the mouse, so a
 * press anywhere lands on the tile itself. A left click or an activation key ends in one opening
 * step, which emits the signal first and then calls the callback. Either may delete the tile, so
 * nothing touches its members afterwards. Colours are read from the palette during construction
 * only, so a new look needs new tiles.
 */
#include "screens/home/home_tiles.h"

#include "theme/kesoru_theme.h"
#include "theme/material_icon.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <utility>

namespace kesoru {

namespace {

// Paints a Material icon at its own size, so it stays sharp on any screen it moves to.
class IconView : public QWidget {
public:
    IconView(QString name, QColor color, int size, QWidget* parent) : QWidget(parent), _name(std::move(name)), _color(color) {
        setFixedSize(size, size);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintMaterialIcon(painter, rect(), _name, _color);
    }

private:
    QString _name;
    QColor _color;
};

// Plain text format shows any markup in a value or label literally. Wrapping is on by default
// here, and a caller that needs one line turns it off.
QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, const char* objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(objectName));
    label->setFont(font);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, color);
    label->setPalette(colours);
    return label;
}

} // namespace

HomeTile::HomeTile(StatTile tile, const KesoruDesktopPalette& palette, HomeRouteOpener onOpen, QWidget* parent)
    : QWidget(parent), _tile(std::move(tile)), _onOpen(std::move(onOpen)) {
    setObjectName(QStringLiteral("homeTile"));
    if (isTappable()) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    // The 6 pixels below the icon row add to the column's spacing of 4, so the first text starts
    // 10 pixels under it.
    top->setContentsMargins(0, 0, 0, 6);
    auto* icon = new IconView(_tile.icon, palette.accent(), 20, this);
    icon->setObjectName(QStringLiteral("homeTileIcon"));
    top->addWidget(icon);
    top->addStretch(1);
    if (isTappable()) {
        auto* arrow = new IconView(QStringLiteral("north_east"), palette.mutedText(), 14, this);
        arrow->setObjectName(QStringLiteral("homeTileArrow"));
        top->addWidget(arrow, 0, Qt::AlignTop);
    }
    column->addLayout(top);

    if (_tile.value) {
        column->addWidget(textLabel(*_tile.value, kesoruFont(17, QFont::Bold), palette.text(), "homeTileValue", this));
    }
    // Label 12.5 and sub 10.5 on the design grid, the nearest whole pixels here.
    column->addWidget(textLabel(_tile.label, kesoruFont(13, QFont::Medium), palette.mutedText(), "homeTileLabel", this));
    if (_tile.sub) {
        column->addWidget(textLabel(*_tile.sub, kesoruFont(11), palette.accent(), "homeTileSub", this));
    }
    // Takes up spare height, so the texts stay at the top when a layout makes the tile taller than
    // its content.
    column->addStretch(1);
}

void HomeTile::mousePressEvent(QMouseEvent* event) {
    // An informative tile leaves presses to what holds it.
    if (!isTappable()) return QWidget::mousePressEvent(event);
    // Another button pressed meanwhile clears the flag, which cancels the click in progress.
    _pressed = event->button() == Qt::LeftButton;
    event->accept();
}

void HomeTile::mouseReleaseEvent(QMouseEvent* event) {
    if (!isTappable()) return QWidget::mouseReleaseEvent(event);
    // A click needs a left press that began on this tile and a release still inside it; dragging
    // out before letting go cancels it.
    const bool released = _pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Reset before opening, because the tile may no longer exist once `_open` returns.
    _pressed = false;
    event->accept();
    if (released) _open();
}

void HomeTile::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (isTappable() && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        _open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HomeTile::_open() {
    if (!_tile.route) return;
    // Opening a screen may take this tile down with the menu: keep what is needed first.
    const QString route = *_tile.route;
    const HomeRouteOpener onOpen = _onOpen;
    bool gone = false;
    // The flag lives on this stack frame and turns true if a slot deletes the tile during the
    // emit. The callback is then skipped. If the tile survives, the connection must be cut before
    // returning, or its later destruction would write to a dead local.
    const QMetaObject::Connection watch = connect(this, &QObject::destroyed, [&gone] { gone = true; });
    emit routeOpened(route);
    if (gone) return;
    disconnect(watch);
    if (onOpen) onOpen(route);
}

HomeTile* _buildTile(const StatTile& tile, const KesoruDesktopPalette& palette, HomeRouteOpener onOpen, QWidget* parent) {
    return new HomeTile(tile, palette, std::move(onOpen), parent);
}

QWidget* _sectionTitle(const QString& title, const QString& icon, const KesoruDesktopPalette& palette, QWidget* parent) {
    auto* heading = new QWidget(parent);
    heading->setObjectName(QStringLiteral("homeSectionTitle"));
    auto* row = new QHBoxLayout(heading);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* iconView = new IconView(icon, palette.accent(), 15, heading);
    iconView->setObjectName(QStringLiteral("homeSectionIcon"));
    row->addWidget(iconView);
    QLabel* label = textLabel(title, kesoruFont(15, QFont::Bold), palette.accent(), "homeSectionLabel", heading);
    // A heading stays on one line and takes the rest of the row beside its icon.
    label->setWordWrap(false);
    row->addWidget(label, 1);
    return heading;
}

} // namespace kesoru
