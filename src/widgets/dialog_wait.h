#pragma once

#include <QCoro/QCoroTask>

#include <QPointer>

class QDialog;

namespace kesoru {

// Opens `dialog` (window-modal, the event loop running) and ends when it is finished or
// destroyed (with its parent): the dialog's result, or rejected when it went away.
QCoro::Task<int> openAndWait(QPointer<QDialog> dialog);

} // namespace kesoru
