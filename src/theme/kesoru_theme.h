#pragma once

#include "theme/busy_button.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_mark.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QVariantAnimation;

namespace kesoru {

class KesoruConnectivityBadge;

// ---- layout and fonts ---------------------------------------------------------------------

// Windows at least this wide get the desktop layouts; narrower ones the mobile layouts.
inline constexpr int kKesoruDesktopBreakpoint = 900;
inline bool isKesoruDesktopWidth(int logicalWidth) { return logicalWidth >= kKesoruDesktopBreakpoint; }

// Roboto, from the fonts packaged as resources (registered on first use); the platform's
// default family when they are missing.
QString kesoruFontFamily();
QFont kesoruFont(int pixelSize, QFont::Weight weight = QFont::Normal);

// ---- palette ------------------------------------------------------------------------------

// Preference written by the home screen's theme switch; absent means dark.
inline const QString kDashboardDarkModeKey = QStringLiteral("dashboard_dark_mode");
bool kesoruDarkModeFromPreferences();

// The colours of the desktop layouts, each a pure function of the dark flag.
class KesoruDesktopPalette {
public:
    explicit KesoruDesktopPalette(bool dark) : _dark(dark) {}

    bool dark() const { return _dark; }
    QColor pageBackground() const;
    QColor panel() const; // title bars, menus and side panels
    QColor card() const;
    QColor border() const; // borders and dividers
    QColor text() const;
    QColor mutedText() const;
    QColor accent() const;
    QColor accentTint(qreal opacity) const; // the accent at 12–25 %
    QColor strongAccent() const;
    QColor cardShadow() const;

    // The narrow layout's page and title bar, whatever the flag.
    static QColor mobilePageBackground();
    static QColor mobileTitleBar();
    static QColor mobileTitleText();

private:
    bool _dark;
};

// ---- gradient button ----------------------------------------------------------------------

// The brand action button. Without an action it looks the same but does nothing (and is not
// enabled); while busy it shows only a spinner and ignores presses.
class KesoruGradientButton : public BusyButton {
    Q_OBJECT
public:
    KesoruGradientButton(QString label, std::optional<KesoruIcon> icon, QWidget* parent = nullptr);

    void setOnPressed(std::function<void()> action);
    bool hasAction() const { return bool(_action); }
    QString label() const { return text(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // Only when the action ran.
    void activated();

protected:
    QRect spinnerRect() const override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _run();

    std::function<void()> _action;
    std::optional<KesoruIcon> _icon;
};

// ---- form fields --------------------------------------------------------------------------

struct KesoruFieldOptions {
    std::optional<QColor> fillColor; // default #F8FAFC
    QString label;
    QWidget* suffixIcon = nullptr;   // taken over by the field
};

// The look of one input field.
struct KesoruFieldDecoration {
    QString hint;
    QColor fillColor;
    QString label;
    QWidget* suffixIcon = nullptr;
    std::optional<KesoruIcon> prefixIcon;

    static QColor defaultFillColor(); // #F8FAFC
};

KesoruFieldDecoration kesoruFieldDecoration(QString hint, KesoruFieldOptions options = {});

// An input field drawn with a decoration: outlined box, floating label, error text under it.
class KesoruTextField : public QWidget {
    Q_OBJECT
public:
    enum class Kind { SingleLine, MultiLine };

    explicit KesoruTextField(KesoruFieldDecoration decoration, QWidget* parent = nullptr, Kind kind = Kind::SingleLine);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return _line; }         // null for a multi-line field
    QPlainTextEdit* plainTextEdit() const { return _plain; } // null for a single-line field
    QWidget* editor() const;
    const KesoruFieldDecoration& decoration() const { return _decoration; }

    void setErrorText(const QString& message); // empty clears it
    QString errorText() const { return _error; }
    bool hasError() const { return !_error.isEmpty(); }

    // The box's fill, border colour and width as they are drawn now.
    QColor fillColor() const { return _decoration.fillColor; }
    QColor borderColor() const;
    qreal borderWidth() const;
    bool isLabelFloating() const;

signals:
    void textChanged(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF _boxRect() const;
    void _updatePlaceholder();

    KesoruFieldDecoration _decoration;
    QLineEdit* _line = nullptr;
    QPlainTextEdit* _plain = nullptr;
    QLabel* _prefix = nullptr;
    QLabel* _errorLabel = nullptr;
    QString _error;
    bool _focused = false;
};

// ---- divider and header -------------------------------------------------------------------

class KesoruSectionDivider : public QWidget {
    Q_OBJECT
public:
    explicit KesoruSectionDivider(int spacing = 25, QWidget* parent = nullptr);
    int spacing() const { return _spacing; }
    static QColor lineColor();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _spacing;
};

struct KesoruAuthHeaderOptions {
    QString tagline;
    int logoSize = 100;
    QColor background = QColor(0xF8, 0xFA, 0xFC);
    QColor taglineColor = QColor(0x33, 0x41, 0x55);
    bool bottomBorder = false;
    bool showBadge = true;
    int topCornerRadius = 0; // matches the card it heads
};

// The head of the login and registration cards: logo disc, "KESORU", tagline, badge.
class KesoruAuthHeader : public QWidget {
    Q_OBJECT
public:
    explicit KesoruAuthHeader(KesoruAuthHeaderOptions options, QWidget* parent = nullptr);

    const KesoruAuthHeaderOptions& options() const { return _options; }
    KesoruConnectivityBadge* badge() const { return _badge; }
    QString tagline() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KesoruAuthHeaderOptions _options;
    QLabel* _tagline = nullptr;
    KesoruConnectivityBadge* _badge = nullptr;
};

// The full-window diagonal gradient behind the authentication screens.
class KesoruAuthBackground : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A white card with large corner radii and a deep shadow, as the auth screens centre it.
class KesoruCard : public QWidget {
    Q_OBJECT
public:
    explicit KesoruCard(int radius = 24, QWidget* parent = nullptr);
    int radius() const { return _radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int _radius;
};

} // namespace kesoru
