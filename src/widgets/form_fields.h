#pragma once

#include <QDate>
#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;

namespace kesoru {

// A choice, date or number field takes the mouse wheel only while it has the focus; otherwise the
// wheel goes on to what holds it, so scrolling a form over a field never changes its value. The
// wheel no longer gives the focus either (a click or the keyboard does).
void takeWheelOnlyWhenFocused(QWidget* field);

// An amount typed with a comma as decimal point ("1 250,50"), in "FC" or "USD".
class MoneyField : public QWidget {
    Q_OBJECT
public:
    // With `currencyChoice` the currency is a list ("FC", "USD"); otherwise a fixed suffix.
    explicit MoneyField(QString currency = QStringLiteral("FC"), bool currencyChoice = false, QWidget* parent = nullptr);

    // None when empty or not an amount.
    std::optional<double> value() const;
    void setValue(std::optional<double> value);
    bool isEmpty() const;
    QString currency() const;
    void setCurrency(const QString& currency);
    QLineEdit* lineEdit() const { return _edit; }

    // "1 250,50", "1250.5" and "1250" read; anything else is none.
    static std::optional<double> parse(const QString& text);
    // At most two decimals, a comma, no thousands separator: 1250.5 → "1250,5".
    static QString format(double value);

signals:
    void valueChanged();

private:
    QLineEdit* _edit = nullptr;
    QLabel* _suffix = nullptr;
    QComboBox* _choice = nullptr;
};

// A calendar date shown and given as yyyy-MM-dd.
class DateField : public QWidget {
    Q_OBJECT
public:
    explicit DateField(QDate date = QDate::currentDate(), QWidget* parent = nullptr);

    QDate date() const;
    void setDate(const QDate& date);
    QString text() const; // "2027-03-07"
    QDateEdit* dateEdit() const { return _edit; }

signals:
    void dateChanged(const QDate& date);

private:
    QDateEdit* _edit = nullptr;
};

// A period: "Du" a date "Au" another; the end never comes before the start.
class PeriodBox : public QWidget {
    Q_OBJECT
public:
    PeriodBox(QDate from, QDate to, QWidget* parent = nullptr);

    QDate from() const;
    QDate to() const;
    void setPeriod(const QDate& from, const QDate& to);
    DateField* fromField() const { return _from; }
    DateField* toField() const { return _to; }

signals:
    void periodChanged(const QDate& from, const QDate& to);

private:
    DateField* _from = nullptr;
    DateField* _to = nullptr;
};

// One figure on a card: a label over its value, and a line under it when given.
class FigureCard : public QWidget {
    Q_OBJECT
public:
    FigureCard(QString label, QString value, QWidget* parent = nullptr, QString sub = {});

    QString label() const;
    QString value() const;
    QString sub() const;
    void setValue(const QString& value);
    void setSub(const QString& sub);
    // The value above its label, in the given colour: the figures at the top of a list.
    void showValueFirst(const QColor& valueColor);
    // The surface and the label's colour of that palette (white and slate by default).
    void setDark(bool dark);
    bool isDark() const { return _dark; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool _dark = false;
    QLabel* _label = nullptr;
    QLabel* _value = nullptr;
    QLabel* _sub = nullptr;
};

} // namespace kesoru
