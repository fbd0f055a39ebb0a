/*
 * Holds the look shared by the screens: the font, the colours of a dark and a light look, and
 * widgets that paint their own surfaces. Input is left to what lies beneath, as the gradient
 * button builds on BusyButton and the text field wraps a Qt editor whose text and focus it
 * watches. Setters and signals store a value and request a repaint; the paint handlers then work
 * out colours, widths and positions from that state. Room for shadows and floating labels is
 * reserved in size hints and margins, so those numbers must change together with the painting.
 */
#include "theme/kesoru_theme.h"

#include "core/preferences.h"
#include "theme/kesoru_connectivity_badge.h"

#include <QEnterEvent>
#include <QFontDatabase>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace kesoru {

// ---- fonts --------------------------------------------------------------------------------

QString kesoruFontFamily() {
    // Runs once, on the first call, which needs the Qt application object to exist. All four files
    // are registered so that the weights have real faces, but the name comes from the first one
    // that loads. If none does, the application's default family at that moment is kept for good.
    static const QString family = [] {
        QString found;
        for (const char* file : {"Roboto-Regular.ttf", "Roboto-Medium.ttf", "Roboto-Bold.ttf", "Roboto-Black.ttf"}) {
            const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/") + QLatin1String(file));
            if (id >= 0 && found.isEmpty()) {
                const QStringList families = QFontDatabase::applicationFontFamilies(id);
                if (!families.isEmpty()) found = families.first();
            }
        }
        return found.isEmpty() ? QFont().family() : found;
    }();
    return family;
}

QFont kesoruFont(int pixelSize, QFont::Weight weight) {
    QFont font(kesoruFontFamily());
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

// ---- palette ------------------------------------------------------------------------------

bool kesoruDarkModeFromPreferences() { return Preferences::instance().getBool(kDashboardDarkModeKey).value_or(true); }

namespace {
QColor whiteAt(qreal opacity) {
    QColor c(Qt::white);
    c.setAlphaF(opacity);
    return c;
}
QColor withAlpha(QColor c, qreal opacity) {
    c.setAlphaF(opacity);
    return c;
}
} // namespace

QColor KesoruDesktopPalette::pageBackground() const { return _dark ? QColor(0x0B, 0x15, 0x24) : QColor(0xF2, 0xF5, 0xFA); }
QColor KesoruDesktopPalette::panel() const { return _dark ? QColor(0x0E, 0x1B, 0x2C) : QColor(Qt::white); }
// The dark card is a thin white veil rather than a fixed colour, so its shade depends on what lies
// behind it.
QColor KesoruDesktopPalette::card() const { return _dark ? whiteAt(0.06) : QColor(Qt::white); }
QColor KesoruDesktopPalette::border() const { return _dark ? whiteAt(0.09) : QColor(0xE1, 0xE7, 0xF0); }
QColor KesoruDesktopPalette::text() const { return _dark ? QColor(Qt::white) : QColor(0x16, 0x23, 0x2E); }
QColor KesoruDesktopPalette::mutedText() const { return _dark ? QColor(0x8C, 0xA0, 0xB3) : QColor(0x64, 0x74, 0x8B); }
QColor KesoruDesktopPalette::accent() const { return _dark ? QColor(0xE6, 0xC5, 0x83) : QColor(0x8A, 0x5F, 0x12); }
// Requests outside 0.12 to 0.25 are pulled to the nearer end: 0.05 becomes 0.12 and 0.5 becomes
// 0.25.
QColor KesoruDesktopPalette::accentTint(qreal opacity) const { return withAlpha(accent(), qBound(0.12, opacity, 0.25)); }
QColor KesoruDesktopPalette::strongAccent() const { return _dark ? QColor(0xCB, 0xA3, 0x5C) : QColor(0xAD, 0x7C, 0x1F); }
QColor KesoruDesktopPalette::cardShadow() const {
    return _dark ? withAlpha(QColor(Qt::black), 0.35) : withAlpha(QColor(0x9A, 0xA9, 0xBD), 0.28);
}
QColor KesoruDesktopPalette::mobilePageBackground() { return QColor(0xF1, 0xF4, 0xF8); }
QColor KesoruDesktopPalette::mobileTitleBar() { return kesoruBrandDarkTeal(); }
QColor KesoruDesktopPalette::mobileTitleText() { return QColor(Qt::white); }

// ---- gradient button ----------------------------------------------------------------------

namespace {
constexpr int kButtonRadius = 14;
constexpr int kButtonShadow = 8; // room below the block for its shadow
constexpr int kButtonPadding = 14;

void paintSoftShadow(QPainter& painter, const QRectF& shape, qreal radius, QColor color, int spread, qreal dy) {
    painter.save();
    painter.setPen(Qt::NoPen);
    const qreal base = color.alphaF();
    // Goes from the largest, faintest layer to the smallest, strongest one, so that the overlap
    // darkens towards the shape. A spread below 1 paints nothing.
    for (int i = spread; i >= 1; --i) {
        // The weights rise by equal steps and add up to 0.9 of the colour's alpha whatever the
        // spread. With alpha 0.4 and spread 6, the outermost layer gets about 0.017 and the
        // innermost about 0.103, 0.36 in all.
        color.setAlphaF(base * 0.9 / (spread + 1) * (spread + 1 - i) / spread * 2.0);
        painter.setBrush(color);
        // Layers grow more at the bottom than at the top, which with dy makes the light seem to
        // come from above.
        const QRectF r = shape.adjusted(-i * 0.6, -i * 0.3 + dy, i * 0.6, i * 0.8 + dy);
        painter.drawRoundedRect(r, radius + i * 0.5, radius + i * 0.5);
    }
    painter.restore();
}
} // namespace

KesoruGradientButton::KesoruGradientButton(QString label, std::optional<KesoruIcon> icon, QWidget* parent)
    : BusyButton(parent), _icon(icon) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
    // Inside a dialog, an auto-default button can be triggered by Enter pressed in another field.
    // Here Enter counts only while the button has the focus, through keyPressEvent.
    setAutoDefault(false);
    // Without an action there is nothing to run, so the button stays disabled until setOnPressed
    // supplies one.
    setEnabled(false);
    setSpinnerColors(Qt::white, QColor(255, 255, 255, 70));
    setSpinnerSize(20);
    connect(this, &QAbstractButton::clicked, this, &KesoruGradientButton::_run);
}

void KesoruGradientButton::setOnPressed(std::function<void()> action) {
    _action = std::move(action);
    // An empty function clears the action and disables the button again. This overrides an earlier
    // setEnabled call.
    setEnabled(bool(_action));
    update();
}

// Matches the block that paintEvent draws, without the shadow strip, so the spinner sits about 4
// pixels above the widget's own middle.
QRect KesoruGradientButton::spinnerRect() const { return rect().adjusted(1, 0, -1, -kButtonShadow); }

void KesoruGradientButton::_run() {
    // click() called from code does not pass through the mouse and key handlers that ignore input
    // while busy, so the state is tested again here.
    if (isBusy() || !_action) return;
    // A copy: the action may replace the button's action (or the button) while it runs.
    auto action = _action;
    action();
    emit activated();
}

QSize KesoruGradientButton::sizeHint() const {
    const QFontMetrics fm(kesoruFont(16, QFont::Bold));
    // The 30 is the icon's 20 plus the gap of 10 used in paintEvent; the 48 leaves 24 on either
    // side.
    const int w = fm.horizontalAdvance(text()) + (_icon ? 30 : 0) + 48;
    // With a font no taller than 22 this gives 14 * 2 + 22 + 8 = 58, of which the block takes 50.
    const int h = kButtonPadding * 2 + qMax(fm.height(), 22) + kButtonShadow;
    return {w, h};
}

// The width may shrink below the text, but the height may not, as the block and its shadow need
// all of it.
QSize KesoruGradientButton::minimumSizeHint() const { return {120, sizeHint().height()}; }

void KesoruGradientButton::keyPressEvent(QKeyEvent* event) {
    // With auto-default off, QPushButton would leave Enter alone and react to Space only. While
    // busy the key goes on to BusyButton, which swallows it.
    if (!isBusy() && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        click();
        return;
    }
    BusyButton::keyPressEvent(event);
}

void KesoruGradientButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF block = QRectF(rect()).adjusted(1, 0, -1, -kButtonShadow);

    QColor shadow = kesoruBrandBlue();
    shadow.setAlphaF(0.40);
    // The shape is narrowed by 6 on both sides because the layers reach 6 * 0.6 = 3.6 outwards.
    // Downwards they reach 6 * 0.8 + 2 = 6.8, which fits in the 8 pixels kept below the block. A
    // larger spread or offset would be cut off at the widget's edge.
    paintSoftShadow(painter, block.adjusted(6, 4, -6, 0), kButtonRadius, shadow, 6, 2);

    QLinearGradient gradient(block.topLeft(), block.topRight());
    gradient.setColorAt(0, kesoruBrandBlue());
    gradient.setColorAt(1, kesoruBrandGreen());
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(block, kButtonRadius, kButtonRadius);
    // Pressed wins over hovered, so the two tints are never laid over each other.
    if (isDown()) {
        painter.setBrush(QColor(0, 0, 0, 30));
        painter.drawRoundedRect(block, kButtonRadius, kButtonRadius);
    } else if (isHovered() && !isBusy() && _action) {
        painter.setBrush(QColor(255, 255, 255, 22));
        painter.drawRoundedRect(block, kButtonRadius, kButtonRadius);
    }
    if (hasFocus() && !isBusy()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(QColor(255, 255, 255, 150), 1.5));
        // The radius shrinks by the same 3 as the rectangle, which keeps the ring parallel to the
        // block's corners.
        painter.drawRoundedRect(block.adjusted(3, 3, -3, -3), kButtonRadius - 3, kButtonRadius - 3);
    }

    const QPointF center = block.center();
    // Busy: only the spinner, a child of the button.
    if (isBusy()) return;

    const QFont font = kesoruFont(16, QFont::Bold);
    const QFontMetricsF fm(font);
    const qreal textWidth = fm.horizontalAdvance(text());
    const qreal iconSize = 20;
    const qreal gap = _icon ? 10 : 0;
    // Icon, gap and text are centred as one group: a text 100 wide makes 130, so the icon starts
    // 65 left of the centre and the text 35 left of it.
    const qreal total = textWidth + (_icon ? iconSize + gap : 0);
    qreal x = center.x() - total / 2;
    if (_icon) {
        const QPixmap pm = kesoruIconPixmap(*_icon, Qt::white, int(iconSize), devicePixelRatioF());
        painter.drawPixmap(QPointF(x, center.y() - iconSize / 2), pm);
        x += iconSize + gap;
    }
    painter.setFont(font);
    painter.setPen(Qt::white);
    // The 2 spare pixels keep rounding from clipping the last letter.
    painter.drawText(QRectF(x, block.top(), textWidth + 2, block.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- form fields --------------------------------------------------------------------------

namespace {
constexpr int kFieldTop = 9; // room above the box for the floating label
constexpr qreal kFieldRadius = 12;
const QColor kRestBorder(0xCB, 0xD5, 0xE1);
const QColor kErrorBorder(0xF8, 0x9B, 0x9B);
const QColor kErrorText(0xDC, 0x26, 0x26);
const QColor kLabelGrey(0x64, 0x74, 0x8B);
const QColor kHintGrey(0xA0, 0xAE, 0xC0);
const QColor kInputText(0x0F, 0x17, 0x2A);
} // namespace

QColor KesoruFieldDecoration::defaultFillColor() { return QColor(0xF8, 0xFA, 0xFC); }

KesoruFieldDecoration kesoruFieldDecoration(QString hint, KesoruFieldOptions options) {
    KesoruFieldDecoration d;
    d.hint = std::move(hint);
    d.fillColor = options.fillColor.value_or(KesoruFieldDecoration::defaultFillColor());
    d.label = std::move(options.label);
    // Just the pointer is passed on. The field built from this decoration reparents the widget, so
    // a decoration with a suffix serves one field.
    d.suffixIcon = options.suffixIcon;
    return d;
}

// Builds a column of two items: the row with the icons and the editor, and the error label below
// it. The row paints nothing itself; paintEvent draws the box, border and label around its
// geometry.
KesoruTextField::KesoruTextField(KesoruFieldDecoration decoration, QWidget* parent, Kind kind)
    : QWidget(parent), _decoration(std::move(decoration)) {
    setFont(kesoruFont(15));
    auto* outer = new QVBoxLayout(this);
    // The top margin is the space into which the upper half of the floating label reaches.
    outer->setContentsMargins(0, kFieldTop, 0, 0);
    outer->setSpacing(5);

    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("kesoruFieldBox"));
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(_decoration.prefixIcon ? 12 : 16, kind == Kind::MultiLine ? 12 : 14, 12,
                                  kind == Kind::MultiLine ? 12 : 14);
    rowLayout->setSpacing(10);
    if (_decoration.prefixIcon) {
        _prefix = new QLabel(row);
        _prefix->setFixedSize(20, 20);
        _prefix->setPixmap(kesoruIconPixmap(*_decoration.prefixIcon, kLabelGrey, 20, devicePixelRatioF()));
        rowLayout->addWidget(_prefix, 0, kind == Kind::MultiLine ? Qt::AlignTop : Qt::AlignVCenter);
    }

    QPalette pal = palette();
    pal.setColor(QPalette::Text, kInputText);
    pal.setColor(QPalette::PlaceholderText, kHintGrey);
    // The editor stays see-through so that the fill and the resting label, both painted by this
    // widget underneath, remain visible.
    pal.setColor(QPalette::Base, Qt::transparent);
    if (kind == Kind::SingleLine) {
        _line = new QLineEdit(row);
        _line->setFrame(false);
        _line->setPalette(pal);
        _line->setAttribute(Qt::WA_MacShowFocusRect, false);
        _line->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
        _line->setMinimumHeight(24);
        // Explicitly: a widget with a style sheet does not always take its parent's font.
        _line->setFont(font());
        // The signal goes out last, so listeners find the placeholder already up to date. Text set
        // from code takes this route as well.
        connect(_line, &QLineEdit::textChanged, this, [this](const QString& t) {
            _updatePlaceholder();
            update();
            emit textChanged(t);
        });
        rowLayout->addWidget(_line, 1);
    } else {
        _plain = new QPlainTextEdit(row);
        _plain->setFrameShape(QFrame::NoFrame);
        _plain->setPalette(pal);
        _plain->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
        // The default margin would push the text away from the spot where paintEvent draws the
        // resting label.
        _plain->document()->setDocumentMargin(0);
        _plain->setFont(font());
        _plain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        _plain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Tab moves on to the next field as in a single-line editor, so no tab character can be
        // typed here.
        _plain->setTabChangesFocus(true);
        const int lineHeight = QFontMetrics(font()).lineSpacing();
        // Fixed at two lines, with longer text scrolling: a line spacing of 18 gives a height of
        // 42.
        _plain->setFixedHeight(lineHeight * 2 + 6);
        connect(_plain, &QPlainTextEdit::textChanged, this, [this] {
            _updatePlaceholder();
            update();
            emit textChanged(_plain->toPlainText());
        });
        rowLayout->addWidget(_plain, 1);
    }
    // The editor, not this widget, receives the focus events, so eventFilter has to watch it. It
    // must have been created by now, since editor() returns whichever of the two exists.
    editor()->installEventFilter(this);
    if (_decoration.suffixIcon) {
        // From here on the row owns the widget and deletes it along with itself.
        _decoration.suffixIcon->setParent(row);
        rowLayout->addWidget(_decoration.suffixIcon, 0, Qt::AlignVCenter);
    }
    outer->addWidget(row);

    _errorLabel = new QLabel(this);
    _errorLabel->setObjectName(QStringLiteral("kesoruFieldError"));
    _errorLabel->setFont(kesoruFont(12));
    _errorLabel->setStyleSheet(QStringLiteral("color: #DC2626; padding-left: 14px;"));
    _errorLabel->setWordWrap(true);
    // A hidden widget takes no space in the layout, so the field grows only when an error appears.
    _errorLabel->hide();
    outer->addWidget(_errorLabel);

    // Giving the focus to the field hands it to the editor.
    setFocusProxy(editor());
    _updatePlaceholder();
}

// The constructor creates exactly one of the two editors according to its kind, and the other
// methods tell the kinds apart by testing _line or _plain.
QWidget* KesoruTextField::editor() const { return _line ? static_cast<QWidget*>(_line) : static_cast<QWidget*>(_plain); }

QString KesoruTextField::text() const { return _line ? _line->text() : _plain->toPlainText(); }

void KesoruTextField::setText(const QString& text) {
    if (_line)
        _line->setText(text);
    else
        _plain->setPlainText(text);
}

void KesoruTextField::setErrorText(const QString& message) {
    _error = message;
    _errorLabel->setText(message);
    // An empty message clears the error: the label gives up its space, and the repaint brings back
    // the normal border.
    _errorLabel->setVisible(!message.isEmpty());
    update();
}

QColor KesoruTextField::borderColor() const {
    // The error is tested first, so a faulty field keeps its red border while it has the focus.
    if (hasError()) return kErrorBorder;
    if (_focused) return kesoruBrandBlue();
    return kRestBorder;
}

qreal KesoruTextField::borderWidth() const { return (_focused && !hasError()) ? 2.0 : 1.5; }

// The label moves up once the editor has the focus or holds text, since it would otherwise cover
// what is typed. Without a label this is false.
bool KesoruTextField::isLabelFloating() const { return !_decoration.label.isEmpty() && (_focused || !text().isEmpty()); }

void KesoruTextField::_updatePlaceholder() {
    // With a label at rest, the label stands where the hint would be.
    const bool showHint = _decoration.label.isEmpty() || isLabelFloating();
    const QString hint = showHint ? _decoration.hint : QString();
    if (_line)
        _line->setPlaceholderText(hint);
    else
        _plain->setPlaceholderText(hint);
}

bool KesoruTextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == editor() && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // Stored before the calls below, because the placeholder, the border and the label's
        // position all depend on it.
        _focused = event->type() == QEvent::FocusIn;
        if (_prefix)
            _prefix->setPixmap(kesoruIconPixmap(*_decoration.prefixIcon, _focused ? kesoruBrandBlue() : kLabelGrey, 20,
                                                devicePixelRatioF()));
        _updatePlaceholder();
        update();
    }
    // The event is only observed; passing it on lets the editor handle its own focus change.
    return QWidget::eventFilter(watched, event);
}

QRectF KesoruTextField::_boxRect() const {
    // Finds the row by the name given in the constructor, so the two strings must stay equal.
    const QWidget* row = findChild<QWidget*>(QStringLiteral("kesoruFieldBox"));
    // A stroke is centred on its path, so moving in by half its width keeps it inside the row: 1
    // pixel with the focus, 0.75 without.
    const qreal half = borderWidth() / 2;
    return QRectF(row->geometry()).adjusted(half, half, -half, -half);
}

void KesoruTextField::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = _boxRect();

    painter.setPen(Qt::NoPen);
    painter.setBrush(_decoration.fillColor);
    painter.drawRoundedRect(box, kFieldRadius, kFieldRadius);

    const bool floating = isLabelFloating();
    const QFont floatFont = kesoruFont(12, QFont::DemiBold);
    QRectF labelRect;
    if (floating) {
        const QFontMetricsF fm(floatFont);
        // Centred on the box's top edge, half above and half below. The extra 8 leaves 4 pixels
        // free of border on both sides of the text.
        labelRect = QRectF(box.left() + 12, box.top() - fm.height() / 2, fm.horizontalAdvance(_decoration.label) + 8,
                           fm.height());
    }

    painter.save();
    if (floating) {
        QPainterPath clip;
        clip.addRect(QRectF(rect()));
        QPainterPath gap;
        gap.addRect(labelRect);
        // Leaves the border open behind the label. Painting a patch there instead would need one
        // colour to match both the fill below the edge and the surroundings above it.
        painter.setClipPath(clip.subtracted(gap));
    }
    painter.setPen(QPen(borderColor(), borderWidth()));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, kFieldRadius, kFieldRadius);
    // Drops the clip, which would otherwise hide the label, as it is drawn exactly inside the gap.
    painter.restore();

    if (_decoration.label.isEmpty()) return;
    if (floating) {
        painter.setFont(floatFont);
        painter.setPen(hasError() ? kErrorText : kesoruBrandBlue());
        painter.drawText(labelRect, Qt::AlignCenter, _decoration.label);
    } else {
        const QWidget* ed = editor();
        // The editor's geometry is relative to the row, so the row's position is added to get the
        // coordinates of this widget.
        const QRect er = ed->geometry().translated(ed->parentWidget()->pos());
        painter.setFont(kesoruFont(13));
        painter.setPen(hasError() ? kErrorText : kLabelGrey);
        // In a multi-line field the label rests on the first line, where typing starts, instead of
        // in the middle of the box.
        const int flags = Qt::AlignLeft | (_plain ? Qt::AlignTop : Qt::AlignVCenter);
        painter.drawText(QRectF(er).adjusted(_plain ? 0 : 2, _plain ? 1 : 0, 0, 0), flags, _decoration.label);
    }
}

// ---- divider ------------------------------------------------------------------------------

KesoruSectionDivider::KesoruSectionDivider(int spacing, QWidget* parent) : QWidget(parent), _spacing(spacing) {
    // Equal space above and below a line of 1 pixel: a spacing of 10 gives a height of 21 with the
    // line at y = 10.
    setFixedHeight(spacing * 2 + 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor KesoruSectionDivider::lineColor() { return QColor(0xE2, 0xE8, 0xF0); }

void KesoruSectionDivider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, _spacing, width(), 1), lineColor());
}

// ---- auth header --------------------------------------------------------------------------

namespace {

class LogoDisc : public QWidget {
public:
    LogoDisc(int size, QWidget* parent) : QWidget(parent), _size(size) { setFixedSize(size + 16, size + 12); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc((width() - _size) / 2.0, 4, _size, _size);
        painter.setPen(Qt::NoPen);
        for (int i = 6; i >= 1; --i) {
            // The largest ellipse comes first with alpha 7, the smallest last with alpha 17, so
            // the overlapping layers darken towards the disc.
            painter.setBrush(QColor(15, 40, 70, 7 + (6 - i) * 2));
            painter.drawEllipse(disc.adjusted(-i * 0.7, -i * 0.2 + 3, i * 0.7, i + 3));
        }
        painter.setBrush(Qt::white);
        painter.drawEllipse(disc);
        // A fifth is left free on all sides: a disc of 80 holds an icon of 48.
        const qreal inset = _size * 0.20;
        const QRectF iconRect = disc.adjusted(inset, inset, -inset, -inset);
        // The source rectangle counts the pixmap's real pixels, not logical ones: an icon of 48 at
        // a ratio of 2 is read as 96 by 96. Without the factor only its top-left quarter would be
        // drawn.
        painter.drawPixmap(iconRect, kesoruAppIcon(int(iconRect.width()), devicePixelRatioF()),
                           QRectF(0, 0, iconRect.width() * devicePixelRatioF(), iconRect.height() * devicePixelRatioF()));
    }

private:
    int _size;
};

// "KESORU" painted with the brand gradient.
class GradientTitle : public QWidget {
public:
    GradientTitle(QString text, QWidget* parent) : QWidget(parent), _text(std::move(text)) {
        _font = kesoruFont(26, QFont::Black);
        _font.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
        const QFontMetrics fm(_font);
        // The extra 8 and 2 are the margins that paintEvent splits evenly, starting the text at x
        // = 4 and one pixel down.
        setFixedSize(fm.horizontalAdvance(_text) + 8, fm.height() + 2);
        // The text exists only as painted shapes, so a screen reader needs the name set here.
        setAccessibleName(_text);
    }
    QString text() const { return _text; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QFontMetricsF fm(_font);
        // addText places the baseline, not the top, at the given point, hence the ascent.
        path.addText(QPointF(4, fm.ascent() + 1), _font, _text);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, kesoruBrandBlue());
        g.setColorAt(1, kesoruBrandGreen());
        painter.fillPath(path, g);
    }

private:
    QString _text;
    QFont _font;
};

} // namespace

KesoruAuthHeader::KesoruAuthHeader(KesoruAuthHeaderOptions options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 28);
    layout->setSpacing(6);
    layout->addWidget(new LogoDisc(_options.logoSize, this), 0, Qt::AlignHCenter);
    auto* title = new GradientTitle(QStringLiteral("KESORU"), this);
    title->setObjectName(QStringLiteral("kesoruBrandTitle"));
    layout->addWidget(title, 0, Qt::AlignHCenter);
    _tagline = new QLabel(this);
    _tagline->setObjectName(QStringLiteral("kesoruTagline"));
    _tagline->setFont(kesoruFont(13));
    _tagline->setAlignment(Qt::AlignCenter);
    _tagline->setWordWrap(true);
    // Markup in the tagline is shown as typed instead of being interpreted.
    _tagline->setTextFormat(Qt::PlainText);
    _tagline->setText(_options.tagline);
    // name() gives the colour without its alpha, so a translucent tagline colour comes out opaque.
    _tagline->setStyleSheet(QStringLiteral("color: %1;").arg(_options.taglineColor.name()));
    layout->addWidget(_tagline);
    // The badge starts its own connectivity monitor, so a header without one causes no probing.
    if (_options.showBadge) {
        layout->addSpacing(4);
        _badge = new KesoruConnectivityBadge(this);
        layout->addWidget(_badge, 0, Qt::AlignHCenter);
    }
}

QString KesoruAuthHeader::tagline() const { return _tagline->text(); }

void KesoruAuthHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(_options.background);
    const QRectF r = rect();
    const qreal radius = _options.topCornerRadius;
    // Rounds the top corners only, as the bottom edge meets what follows it in a straight line. A
    // radius of 0 takes the plain rectangle.
    if (radius > 0) {
        QPainterPath path;
        path.moveTo(r.left(), r.bottom() + 1);
        path.lineTo(r.left(), r.top() + radius);
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 180, -90);
        path.lineTo(r.right() + 1 - radius, r.top());
        path.arcTo(QRectF(r.right() + 1 - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
        path.lineTo(r.right() + 1, r.bottom() + 1);
        path.closeSubpath();
        painter.drawPath(path);
    } else {
        painter.drawRect(r);
    }
    if (_options.bottomBorder) painter.fillRect(QRect(0, height() - 1, width(), 1), KesoruSectionDivider::lineColor());
}

// ---- background and card ------------------------------------------------------------------

void KesoruAuthBackground::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kesoruBrandBlue());
    g.setColorAt(1, kesoruBrandDarkTeal());
    painter.fillRect(r, g);
    // Two faint rings give the large flat surface some texture.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 14));
    // Both circles follow the longer side and are cut off by the widget's edges. At 1000 by 600
    // the first has radius 280 around (80, 30) and the second 220 around (950, 588).
    const qreal big = qMax(r.width(), r.height());
    painter.drawEllipse(QPointF(r.left() + r.width() * 0.08, r.top() + r.height() * 0.05), big * 0.28, big * 0.28);
    painter.setBrush(QColor(53, 208, 160, 22));
    painter.drawEllipse(QPointF(r.right() - r.width() * 0.05, r.bottom() - r.height() * 0.02), big * 0.22, big * 0.22);
}

KesoruCard::KesoruCard(int radius, QWidget* parent) : QWidget(parent), _radius(radius) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(48);
    shadow->setOffset(0, 18);
    shadow->setColor(QColor(4, 20, 40, 110));
    // The widget takes ownership of the effect and can hold just one, so setting another would
    // delete this shadow. It follows the painted shape, rounded corners included, and falls
    // outside the card's own rectangle.
    setGraphicsEffect(shadow);
}

void KesoruCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

} // namespace kesoru
