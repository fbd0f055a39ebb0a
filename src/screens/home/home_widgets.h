#pragma once

#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "viewmodels/home_menu.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

class QLabel;
class QPainter;

// The home screen's own pieces, each drawn from the palette it was made with.
namespace kesoru::home {

QLabel* textLabel(const QString& text, int pixelSize, QFont::Weight weight, const QColor& color, QWidget* parent = nullptr);
QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent = nullptr);
void softShadow(QWidget* w, const QColor& color, int blur = 26, int dy = 6);

// The background of both bodies: a vertical gradient of the page colour with soft glows of the
// accent behind the content.
class Backdrop : public QWidget {
public:
    Backdrop(const KesoruDesktopPalette& palette, bool mobile, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _glowCircle(QPainter& p, const QPointF& centre, qreal radius) const;

    bool _dark;
    bool _mobile;
};

// The icon buttons of the desktop header (rounded squares) and of the mobile greeting (discs),
// with their tooltips.
class IconButton : public BusyButton {
public:
    enum class Shape { Square, Round };
    IconButton(QString icon, const QString& tip, Shape shape, const KesoruDesktopPalette& palette, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    Shape _shape;
    bool _dark;
};

// The mobile top-bar actions: an icon over a small label.
class LabelledAction : public BusyButton {
public:
    LabelledAction(QString icon, const QString& label, const KesoruDesktopPalette& palette, QWidget* parent);

protected:
    QRect spinnerRect() const override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    bool _dark;
};

// One navigation entry: icon and label on one line (side rail) or icon over label (bottom bar).
// The home entry is highlighted and does nothing.
class NavEntry : public BusyButton {
public:
    enum class Shape { Rail, Bar };
    NavEntry(const NavItem& item, Shape shape, const KesoruDesktopPalette& palette, QWidget* parent);
    bool isActiveEntry() const { return _active; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString _icon;
    bool _active;
    Shape _shape;
    bool _dark;
};

// The application mark of the mobile top bar: a triangle in the brand gradient.
class TriangleMark : public QWidget {
public:
    explicit TriangleMark(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The bottom bar floats over the mobile content: the body keeps it placed on resizes.
class MobileBody : public QWidget {
public:
    static constexpr int kBarHeight = 66;
    static constexpr int kBarMargin = 16;
    using QWidget::QWidget;
    QWidget* floating = nullptr; // a child of the body

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// Lines up the desktop content in the middle once the window is wider than `maxWidth`.
class CentredColumn : public QWidget {
public:
    CentredColumn(QWidget* content, int maxWidth, QWidget* parent = nullptr);
};

} // namespace kesoru::home
