#include "widgets/dialog_wait.h"

#include <QCoro/QCoroSignal>

#include <QDialog>
#include <QTimer>

namespace kesoru {

QCoro::Task<int> openAndWait(QPointer<QDialog> dialog) {
    int result = QDialog::Rejected;
    if (!dialog) co_return result;
    QTimer gate;
    gate.setSingleShot(true);
    QObject::connect(dialog.data(), &QDialog::finished, &gate, [&result, &gate](int r) {
        result = r;
        gate.start(0);
    });
    QObject::connect(dialog.data(), &QObject::destroyed, &gate, [&gate] { gate.start(0); });
    dialog->open();
    co_await qCoro(&gate, &QTimer::timeout);
    co_return result;
}

} // namespace kesoru
