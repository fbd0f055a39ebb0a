/*
 * Lets a coroutine wait for a dialog without a nested event loop, with the file question waiting
 * through the general function.
 */
#include "widgets/dialog_wait.h"

#include <QDialog>
#include <QFileDialog>

#include <memory>

namespace kesoru {

QCoro::Task<int> openAndWait(QPointer<QDialog> dialog) {
    if (!dialog) co_return int(QDialog::Rejected);
    auto answer = std::make_shared<DialogAnswer<int>>();
    QObject::connect(dialog.data(), &QDialog::finished, dialog.data(), [answer](int r) { answer->complete(r); });
    // Connected without a context object. After a normal finish this second answer is ignored,
    // because the first one counts.
    QObject::connect(dialog.data(), &QObject::destroyed, [answer] { answer->complete(QDialog::Rejected); });
    dialog->open();
    QCoro::Task<int> answering = DialogAnswer<int>::wait(answer);
    co_return co_await answering;
}

QCoro::Task<QString> askFileToOpen(QWidget* parent, QString caption, QString folder, QString filter) {
    auto* dialog = new QFileDialog(parent, caption, folder, filter);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared with the slot because the dialog deletes itself on close and may be gone when the
    // coroutine resumes.
    auto chosen = std::make_shared<QString>();
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& file) { *chosen = file; });
    QCoro::Task<int> answering = openAndWait(dialog);
    const int answer = co_await answering;
    co_return answer == QDialog::Accepted ? *chosen : QString();
}

} // namespace kesoru
