#pragma once

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QString>

class QDialog;
class QWidget;

namespace kesoru {

// Opens `dialog` (window-modal, the event loop running) and ends when it is finished or
// destroyed (with its parent): the dialog's result, or rejected when it went away.
QCoro::Task<int> openAndWait(QPointer<QDialog> dialog);

// The platform's dialog for one existing file, opened as `openAndWait` does: the file chosen, or
// empty when cancelled or gone with its parent.
QCoro::Task<QString> askFileToOpen(QWidget* parent, QString caption, QString folder, QString filter);

} // namespace kesoru
