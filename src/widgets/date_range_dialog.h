#pragma once

#include <QCoro/QCoroTask>

#include <QDate>
#include <QDialog>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QPushButton;

namespace kesoru {

template <typename T>
class DialogAnswer;

class PeriodBox;

// A period chosen in a dialog: the two dates of a `PeriodBox` held between `first` and `last`,
// "Annuler" and "Valider". Opened with open() so the event loop runs (and a test can answer it).
class DateRangeDialog : public QDialog {
    Q_OBJECT
public:
    using Range = std::pair<QDate, QDate>;

    DateRangeDialog(QWidget* parent, QString title, QDate first, QDate last, Range current);
    ~DateRangeDialog() override;

    PeriodBox* periodBox() const { return _box; }
    QPushButton* okButton() const { return _ok; }
    QPushButton* cancelButton() const { return _cancel; }

    // The range chosen; none when the dialog is closed any other way.
    static QCoro::Task<std::optional<Range>> pick(QWidget* parent, QString title, QDate first, QDate last, Range current);
    static DateRangeDialog* openDialog(); // the latest one open, or null

protected:
    void reject() override;

private:
    void _finish(std::optional<Range> range);

    PeriodBox* _box = nullptr;
    QPushButton* _ok = nullptr;
    QPushButton* _cancel = nullptr;
    std::shared_ptr<DialogAnswer<std::optional<Range>>> _answer;
};

} // namespace kesoru
