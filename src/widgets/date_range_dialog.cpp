#include "widgets/date_range_dialog.h"

#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/dialog_wait.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_screen.h"

#include <QApplication>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <coroutine>

namespace kesoru {

DateRangeDialog::DateRangeDialog(QWidget* parent, QString title, QDate first, QDate last, Range current)
    : QDialog(parent), _answer(std::make_shared<DialogAnswer<std::optional<Range>>>()) {
    setObjectName(QStringLiteral("dateRangeDialog"));
    setWindowTitle(title);
    setModal(true);
    setFont(kesoruFont(14));
    applyDialogLook(this, usesDarkPaletteAt(parent));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(22, 20, 20, 16);
    auto* heading = new QLabel(title, this);
    heading->setFont(kesoruFont(18, QFont::DemiBold));
    layout->addWidget(heading);
    _box = new PeriodBox(current.first, current.second, this);
    for (DateField* f : {_box->fromField(), _box->toField()}) f->dateEdit()->setDateRange(first, last);
    layout->addWidget(_box);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    _cancel = new QPushButton(QStringLiteral("Annuler"), this);
    _ok = new QPushButton(QStringLiteral("Valider"), this);
    row->addWidget(_cancel);
    row->addWidget(_ok);
    layout->addLayout(row);
    connect(_cancel, &QPushButton::clicked, this, [this] { _finish(std::nullopt); });
    connect(_ok, &QPushButton::clicked, this, [this] { _finish(Range{_box->from(), _box->to()}); });
}

DateRangeDialog::~DateRangeDialog() { _answer->complete(std::nullopt); }

void DateRangeDialog::reject() { _finish(std::nullopt); }

void DateRangeDialog::_finish(std::optional<Range> range) {
    _answer->complete(std::move(range));
    done(QDialog::Accepted);
    deleteLater();
}

DateRangeDialog* DateRangeDialog::openDialog() {
    DateRangeDialog* found = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<DateRangeDialog*>(w); d && d->isVisible()) found = d;
    return found;
}

QCoro::Task<std::optional<DateRangeDialog::Range>> DateRangeDialog::pick(QWidget* parent, QString title, QDate first,
                                                                          QDate last, Range current) {
    auto* dialog = new DateRangeDialog(parent, std::move(title), first, last, current);
    std::shared_ptr<DialogAnswer<std::optional<Range>>> answer = dialog->_answer;
    dialog->open();
    QCoro::Task<std::optional<Range>> answering = DialogAnswer<std::optional<Range>>::wait(answer);
    co_return co_await answering;
}

} // namespace kesoru
