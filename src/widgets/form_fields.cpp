/*
 * Provides the input widgets that forms and screens share: an amount with its currency, a date, a
 * period made of two dates, and a card showing one figure. The amount is stored as the text in its
 * editor and parsed on each read, so unreadable input shows up as a missing value. The period
 * keeps its two dates in order and reports a change once. Two event filters add behaviour from
 * outside: one keeps the wheel from changing unfocused fields, the other restyles a card when its
 * screen's look changes.
 */
#include "widgets/form_fields.h"

#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/kesoru_widget_tokens.h"
#include "widgets/kesoru_screen.h"

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace kesoru {

namespace {
// The hint beside a field ("Du", the currency).
QString sideText(bool dark) { return styles::textColor(secondaryText(dark)); }

// Scrolling a long form would otherwise change whichever combo box or date editor passes under the
// pointer.
class WheelOnlyWhenFocused : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel) return false;
        auto* field = qobject_cast<QWidget*>(watched);
        // A focused field gets the wheel as usual, so a value can still be turned deliberately.
        if (!field || field->hasFocus()) return false;
        // Ignored and kept from the field: the application hands it to the parents in turn.
        event->ignore();
        return true;
    }
};

// A figure card takes the look of its screen when shown and whenever that look changes (the
// screen's palette follows it), whoever built it.
class FollowsScreenLook : public QObject {
public:
    using QObject::QObject;

protected:
    // Returns false so the card still handles the event itself. Repeated events cost little, as
    // `setDark` stops when the look is the same.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show || event->type() == QEvent::PaletteChange)
            if (auto* card = qobject_cast<FigureCard*>(watched)) card->setDark(usesDarkPaletteAt(card));
        return false;
    }
};

} // namespace

void takeWheelOnlyWhenFocused(QWidget* field) {
    if (!field) return;
    // One filter serves all the fields. It belongs to the application object, which must exist
    // before the first call.
    static WheelOnlyWhenFocused* const guard = new WheelOnlyWhenFocused(qApp);
    // Strong focus takes in Tab and click but not the wheel. With wheel focus, turning the wheel
    // would focus the field first and the filter would let the event through.
    field->setFocusPolicy(Qt::StrongFocus);
    field->installEventFilter(guard);
}


// ---- money ------------------------------------------------------------------------------

MoneyField::MoneyField(QString currency, bool currencyChoice, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    _edit = new QLineEdit(this);
    _edit->setObjectName(QStringLiteral("moneyEdit"));
    _edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _edit->setFont(kesoruFont(15));
    // In the look of the screen the field is made on (through its dialog or form).
    const bool dark = usesDarkPaletteAt(parent);
    setStyleSheet(styles::fieldEditor(dark));
    _edit->setPlaceholderText(QStringLiteral("0"));
    row->addWidget(_edit, 1);
    // Exactly one of `_choice` and `_suffix` is created, and the other members test `_choice` to
    // know which.
    if (currencyChoice) {
        _choice = new QComboBox(this);
        _choice->addItems({QStringLiteral("FC"), QStringLiteral("USD")});
        takeWheelOnlyWhenFocused(_choice);
        connect(_choice, &QComboBox::currentTextChanged, this, &MoneyField::valueChanged);
        row->addWidget(_choice);
    } else {
        _suffix = new QLabel(this);
        _suffix->setFont(kesoruFont(14, QFont::DemiBold));
        _suffix->setStyleSheet(styles::mutedText(dark));
        row->addWidget(_suffix);
    }
    // Goes after the branch above because it writes to the widget created there.
    setCurrency(currency);
    // A point typed on the numeric pad becomes the comma shown.
    connect(_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.contains(QLatin1Char('.'))) {
            // `setText` moves the cursor to the end, so the position is put back; one character
            // replaces another, so it still fits. `textEdited` is not emitted for `setText`, so
            // this slot does not call itself.
            const int cursor = _edit->cursorPosition();
            _edit->setText(QString(text).replace(QLatin1Char('.'), QLatin1Char(',')));
            _edit->setCursorPosition(cursor);
        }
        emit valueChanged();
    });
}

// Accepts a comma or a point as the decimal mark and spaces between digits: "1 250,5" becomes
// "1250.5", then 1250.5. Blank and unreadable text both give no value; `isEmpty` tells them apart.
std::optional<double> MoneyField::parse(const QString& text) {
    QString t = text.trimmed();
    // Covers ordinary white space, the no-break space and the narrow no-break space, which grouped
    // figures often contain when pasted.
    t.remove(QRegularExpression(QStringLiteral("[\\s\\x{00A0}\\x{202F}]")));
    if (t.isEmpty()) return std::nullopt;
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression amount(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    if (!amount.match(t).hasMatch()) return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    // A run of digits too long for a double passes the pattern and is refused here.
    return ok && std::isfinite(v) ? std::optional<double>(v) : std::nullopt;
}

// Rounds to cents and drops trailing zeros: 12.5 goes from "12.50" to "12,5".
QString MoneyField::format(double value) {
    QString text = QString::number(std::round(value * 100) / 100, 'f', 2);
    // Stops once the point is gone, so "100.00" ends as "100" and keeps its own zeros.
    while (text.contains(QLatin1Char('.')) && (text.endsWith(QLatin1Char('0')) || text.endsWith(QLatin1Char('.'))))
        text.chop(1);
    // A tiny negative such as -0.001 rounds to negative zero and would show a sign.
    if (text == QLatin1String("-0")) text = QStringLiteral("0");
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

std::optional<double> MoneyField::value() const { return parse(_edit->text()); }

// The value goes through its text, so decimals past the second are lost: 1.239 shows "1,24" and
// reads back as 1.24. The signal is emitted here because `setText` does not trigger `textEdited`.
void MoneyField::setValue(std::optional<double> value) {
    _edit->setText(value ? format(*value) : QString());
    emit valueChanged();
}

bool MoneyField::isEmpty() const { return _edit->text().trimmed().isEmpty(); }

// Gives the currency as shown, so a field set to "CDF" answers "FC".
QString MoneyField::currency() const { return _choice ? _choice->currentText() : _suffix->text(); }

void MoneyField::setCurrency(const QString& currency) {
    // The server's "CDF" is shown as the francs' own "FC".
    const QString shown = currency == QLatin1String("CDF") ? QStringLiteral("FC") : currency;
    if (_choice) {
        // A currency the box does not offer leaves the selection unchanged.
        const int i = _choice->findText(shown);
        if (i >= 0) _choice->setCurrentIndex(i);
    } else {
        _suffix->setText(shown);
    }
}

// ---- date -------------------------------------------------------------------------------

DateField::DateField(QDate date, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    _edit = new QDateEdit(date, this);
    _edit->setObjectName(QStringLiteral("dateEdit"));
    takeWheelOnlyWhenFocused(_edit);
    _edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    _edit->setCalendarPopup(true);
    _edit->setFont(kesoruFont(15));
    setStyleSheet(styles::fieldEditor(usesDarkPaletteAt(parent)));
    row->addWidget(_edit);
    connect(_edit, &QDateEdit::dateChanged, this, &DateField::dateChanged);
}

QDate DateField::date() const { return _edit->date(); }
void DateField::setDate(const QDate& date) { _edit->setDate(date); }
// The same format as the editor shows, fixed whatever the locale, and the one the form dialog
// reads back.
QString DateField::text() const { return _edit->date().toString(QStringLiteral("yyyy-MM-dd")); }

// ---- period -----------------------------------------------------------------------------

PeriodBox::PeriodBox(QDate from, QDate to, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto label = [this, look = sideText(usesDarkPaletteAt(parent))](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setFont(kesoruFont(14, QFont::Medium));
        l->setStyleSheet(look);
        return l;
    };
    _from = new DateField(from, this);
    // An end before the start is raised to the start, as `setPeriod` does.
    _to = new DateField(to < from ? from : to, this);
    row->addWidget(label(QStringLiteral("Du")));
    row->addWidget(_from);
    row->addWidget(label(QStringLiteral("Au")));
    row->addWidget(_to);
    row->addStretch(1);
    // The date just changed wins and the other follows: with an end on the 5th, moving the start
    // to the 10th moves the end to the 10th.
    connect(_from, &DateField::dateChanged, this, [this](const QDate& d) {
        if (_to->date() < d) {
            // Without the block, the moved end would run its own slot and `periodChanged` would be
            // emitted twice.
            const QSignalBlocker block(_to);
            _to->setDate(d);
        }
        emit periodChanged(this->from(), this->to());
    });
    connect(_to, &DateField::dateChanged, this, [this](const QDate& d) {
        if (d < _from->date()) {
            const QSignalBlocker block(_from);
            _from->setDate(d);
        }
        emit periodChanged(this->from(), this->to());
    });
}

QDate PeriodBox::from() const { return _from->date(); }
QDate PeriodBox::to() const { return _to->date(); }

void PeriodBox::setPeriod(const QDate& from, const QDate& to) {
    {
        // Both are blocked while the period is half set, so neither slot adjusts the other and
        // listeners hear one change, with both dates in place.
        const QSignalBlocker a(_from), b(_to);
        _from->setDate(from);
        _to->setDate(to < from ? from : to);
    }
    emit periodChanged(this->from(), this->to());
}

// ---- figure card ------------------------------------------------------------------------

FigureCard::FigureCard(QString label, QString value, QWidget* parent, QString sub) : QWidget(parent) {
    setObjectName(QStringLiteral("figureCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(18, 14, 18, 14);
    col->setSpacing(4);
    _label = new QLabel(label, this);
    _label->setObjectName(QStringLiteral("figureLabel"));
    _label->setFont(kesoruFont(13, QFont::Medium));
    _label->setStyleSheet(styles::mutedText(false));
    _value = new QLabel(value, this);
    _value->setObjectName(QStringLiteral("figureValue"));
    _value->setFont(kesoruFont(22, QFont::Bold));
    _value->setStyleSheet(styles::textColor(pageText(false)));
    _sub = new QLabel(sub, this);
    _sub->setObjectName(QStringLiteral("figureSub"));
    _sub->setFont(kesoruFont(12));
    _sub->setStyleSheet(styles::textColor(KesoruDesktopPalette(false).accent()));
    // A hidden label takes no room in the column, so a card without this line is shorter.
    _sub->setVisible(!sub.isEmpty());
    col->addWidget(_label);
    col->addWidget(_value);
    col->addWidget(_sub);
    // The labels were given the light styles above, since `setDark` returns early when the look
    // does not change.
    setDark(usesDarkPaletteAt(parent));
    // The filter is a child of the card it watches and is deleted with it.
    installEventFilter(new FollowsScreenLook(this));
}

QString FigureCard::label() const { return _label->text(); }
QString FigureCard::value() const { return _value->text(); }
QString FigureCard::sub() const { return _sub->text(); }
void FigureCard::setValue(const QString& value) { _value->setText(value); }

void FigureCard::setSub(const QString& sub) {
    _sub->setText(sub);
    _sub->setVisible(!sub.isEmpty());
}

// Puts the figure above its label in a colour of the caller's choosing. `removeWidget` takes it
// out of the layout without deleting it, and the "toneSet" property tells `setDark` to leave that
// colour alone.
void FigureCard::showValueFirst(const QColor& valueColor) {
    auto* col = static_cast<QVBoxLayout*>(layout());
    col->removeWidget(_value);
    col->insertWidget(0, _value);
    _value->setStyleSheet(QStringLiteral("color: %1;").arg(valueColor.name()));
    _value->setProperty("toneSet", true);
    _label->setFont(kesoruFont(12));
}

void FigureCard::setDark(bool dark) {
    if (dark == _dark) return;
    _dark = dark;
    const KesoruDesktopPalette pal(dark);
    // Written with its alpha, so a translucent palette colour stays translucent.
    _label->setStyleSheet(QStringLiteral("color: %1;").arg(pal.mutedText().name(QColor::HexArgb)));
    _sub->setStyleSheet(QStringLiteral("color: %1;").arg(pal.accent().name(QColor::HexArgb)));
    if (!_value->property("toneSet").toBool()) _value->setStyleSheet(styles::textColor(pageText(dark)));
    update();
}

void FigureCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_dark) {
        const KesoruDesktopPalette pal(true);
        p.setPen(QPen(pal.border(), 1));
        p.setBrush(pal.card());
        // The half pixel inset keeps the one pixel outline inside the widget: at width 200 its
        // centre runs from 0.5 to 199.5, so neither edge is cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        return;
    }
    p.setPen(QPen(divider(false), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

} // namespace kesoru
