/*
 * Logs a failed sheet task whatever became of the sheet, and shows the same text only while it is
 * open.
 */
#include "widgets/sheet_run.h"

#include "core/log.h"
#include "widgets/snack_bar.h"

namespace kesoru::detail {

void sheetTaskFailed(const QPointer<BottomSheet>& sheet, const QString& what, std::exception_ptr error) {
    const QString text = KesoruScreen::failureText(what, error);
    log(text);
    if (sheet && sheet->isOpen()) SnackBar::error(sheet, text);
}

} // namespace kesoru::detail
