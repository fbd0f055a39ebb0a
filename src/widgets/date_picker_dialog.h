#pragma once

#include <QCoro/QCoroTask>

#include <QDate>
#include <QDialog>

#include <memory>
#include <optional>

class QCalendarWidget;
class QPushButton;

namespace kesoru {

template <typename T>
class DialogAnswer;

// One date chosen in a calendar held between `first` and `last`, with "Annuler" and "OK".
// Opened with open() so the event loop runs (and a test can answer it).
class DatePickerDialog : public QDialog {
    Q_OBJECT
public:
    DatePickerDialog(QWidget* parent, QDate first, QDate last, QDate initial);
    ~DatePickerDialog() override;

    QCalendarWidget* calendar() const { return _calendar; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* cancelButton() const { return _cancel; }

    // The date chosen; none when cancelled. An initial date outside the bounds opens on the
    // nearest bound.
    static QCoro::Task<std::optional<QDate>> pick(QWidget* parent, QDate first, QDate last, QDate initial);
    static DatePickerDialog* openDialog(); // the latest one open, or null

protected:
    void reject() override;

private:
    void _finish(std::optional<QDate> date);

    QCalendarWidget* _calendar = nullptr;
    QPushButton* _ok = nullptr;
    QPushButton* _cancel = nullptr;
    std::shared_ptr<DialogAnswer<std::optional<QDate>>> _answer;
};

} // namespace kesoru
