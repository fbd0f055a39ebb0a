#include "widgets/date_picker_dialog.h"

#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/dialog_wait.h"
#include "widgets/kesoru_screen.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <coroutine>

namespace kesoru {

DatePickerDialog::DatePickerDialog(QWidget* parent, QDate first, QDate last, QDate initial)
    : QDialog(parent), _answer(std::make_shared<DialogAnswer<std::optional<QDate>>>()) {
    setObjectName(QStringLiteral("datePickerDialog"));
    setModal(true);
    setFont(kesoruFont(14));
    applyDialogLook(this, usesDarkPaletteAt(parent));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    _calendar = new QCalendarWidget(this);
    _calendar->setDateRange(first, last);
    // A stored date already past still opens the calendar, on its first day.
    _calendar->setSelectedDate(std::clamp(initial, first, last));
    layout->addWidget(_calendar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _ok = new QPushButton(QStringLiteral("OK"), this);
    row->addWidget(_cancel);
    row->addWidget(_ok);
    layout->addLayout(row);
    connect(_cancel, &QPushButton::clicked, this, [this] { _finish(std::nullopt); });
    connect(_ok, &QPushButton::clicked, this, [this] { _finish(_calendar->selectedDate()); });
}

DatePickerDialog::~DatePickerDialog() { _answer->complete(std::nullopt); }

void DatePickerDialog::reject() { _finish(std::nullopt); }

void DatePickerDialog::_finish(std::optional<QDate> date) {
    _answer->complete(date);
    done(QDialog::Accepted);
    deleteLater();
}

DatePickerDialog* DatePickerDialog::openDialog() {
    DatePickerDialog* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<DatePickerDialog*>(w); d && d->isVisible()) found = d;
    return found;
}

QCoro::Task<std::optional<QDate>> DatePickerDialog::pick(QWidget* parent, QDate first, QDate last, QDate initial) {
    auto* dialog = new DatePickerDialog(parent, first, last, initial);
    std::shared_ptr<DialogAnswer<std::optional<QDate>>> answer = dialog->_answer;
    dialog->open();
    QCoro::Task<std::optional<QDate>> answering = DialogAnswer<std::optional<QDate>>::wait(answer);
    co_return co_await answering;
}

} // namespace kesoru
