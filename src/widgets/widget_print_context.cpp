/*
 * Gives printing code a way to reach the user through a screen that may be gone by the time it is
 * needed. The screen is held in a `QPointer`, which turns null once the widget is deleted, and
 * that is tested before use: a notice is then dropped and a printer choice ends empty. The choice
 * is a coroutine that opens a list dialog, suspends until it is over, and returns the clicked
 * device or nothing.
 */
#include "widgets/widget_print_context.h"

#include "theme/kesoru_mark.h"
#include "theme/material_icon.h"
#include "widgets/dialog_wait.h"
#include "widgets/snack_bar.h"

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace kesoru {

WidgetPrintContext::WidgetPrintContext(QWidget* screen) : _screen(screen) {}

std::shared_ptr<PrintContext> WidgetPrintContext::of(QWidget* screen) {
    return std::make_shared<WidgetPrintContext>(screen);
}

bool WidgetPrintContext::isShown() const { return _screen && _screen->isVisible(); }

void WidgetPrintContext::showNotice(const QString& text, NoticeKind kind, std::chrono::milliseconds duration) {
    if (!_screen) return;
    // A kind that is neither success nor warning shows as an error.
    const SnackBarKind k = kind == NoticeKind::Success ? SnackBarKind::Success
                           : kind == NoticeKind::Warning ? SnackBarKind::Warning
                                                         : SnackBarKind::Error;
    SnackBar::showMessage(_screen, text, k, duration);
}

QCoro::Task<std::optional<PairedDevice>> WidgetPrintContext::choosePrinter(QList<PairedDevice> devices) {
    if (!_screen) co_return std::nullopt;
    QPointer<QDialog> dialog = new QDialog(_screen->window());
    dialog->setObjectName(QStringLiteral("choosePrinterDialog"));
    dialog->setWindowTitle(QStringLiteral("Choisir l'imprimante"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(dialog);
    auto* title = new QLabel(QStringLiteral("Choisir l'imprimante"), dialog);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.2);
    title->setFont(bold);
    layout->addWidget(title);
    auto* list = new QListWidget(dialog);
    list->setIconSize(QSize(24, 24));
    for (const PairedDevice& d : devices) {
        // A device without a name shows its address on both lines of its entry.
        const QString name = d.name.isEmpty() ? d.address : d.name;
        auto* item = new QListWidgetItem(materialIcon(QStringLiteral("print"), kesoruBrandDarkTeal()),
                                         name + QLatin1Char('\n') + d.address, list);
        item->setData(Qt::UserRole, d.address);
    }
    layout->addWidget(list);
    int chosen = -1;
    // `chosen` lives in the coroutine's frame, so the reference holds while the function is
    // suspended. The row is stored before `accept()`, which ends the wait.
    QObject::connect(list, &QListWidget::itemClicked, dialog.data(), [&chosen, list, dialog](QListWidgetItem* item) {
        chosen = list->row(item);
        if (dialog) dialog->accept();
    });
    // Finished, or gone with the window: either way the choice is over.
    QCoro::Task<int> answering = openAndWait(dialog);
    (void)co_await answering;
    // Closing the dialog without a click leaves -1. Entries were added in the order of `devices`,
    // so a click on the third one gives row 2 and `devices.at(2)`.
    if (chosen < 0 || chosen >= devices.size()) co_return std::nullopt;
    co_return devices.at(chosen);
}

} // namespace kesoru
