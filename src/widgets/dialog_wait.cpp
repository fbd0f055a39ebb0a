#include "widgets/dialog_wait.h"

#include <QCoro/QCoroSignal>

#include <QDialog>
#include <QFileDialog>
#include <QTimer>

#include <memory>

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

QCoro::Task<QString> askFileToOpen(QWidget* parent, QString caption, QString folder, QString filter) {
    auto* dialog = new QFileDialog(parent, caption, folder, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto chosen = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& file) { *chosen = file; });
    QCoro::Task<int> answering = openAndWait(dialog);
    const int answer = co_await answering;
    co_return answer == QDialog::Accepted ? *chosen : QString();
}

} // namespace kesoru
