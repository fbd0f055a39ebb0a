#include "widgets/operation_notice.h"

#include "theme/busy_button.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <QVariant>

#include <chrono>

namespace kesoru::operation_notice {

using namespace std::chrono_literals;

void follow(QWidget* context, ServerOperation* op) {
    QObject::connect(op, &ServerOperation::verifying, context, [context] {
        // Stays up until the verdict replaces it, however long the read-back takes.
        SnackBar::warning(context, ServerOperation::verifyingText(), 60s);
    });
}

namespace {
const char* const kHeldOff = "kesoruOperationHeldOff";
const char* const kHeldBusy = "kesoruOperationHeldBusy";

// Busy and disabled while the operation runs. After, the button gives back only what the operation
// took: a form that is still saving keeps its spinner and its disabled button, and a form that
// disabled its own button meanwhile keeps it disabled.
void hold(BusyButton* button, bool busy) {
    if (busy) {
        if (!button->isBusy()) {
            button->setBusy(true);
            button->setProperty(kHeldBusy, true);
        }
        if (button->isEnabled()) {
            button->setEnabled(false);
            button->setProperty(kHeldOff, true);
        }
        return;
    }
    if (button->property(kHeldBusy).toBool()) {
        button->setProperty(kHeldBusy, false);
        button->setBusy(false);
    }
    if (button->property(kHeldOff).toBool()) {
        button->setProperty(kHeldOff, false);
        button->setEnabled(true);
    }
}
} // namespace

void bind(BusyButton* button, ServerOperation* op) {
    hold(button, op->isBusy());
    QObject::connect(op, &ServerOperation::busyChanged, button, [button](bool busy) { hold(button, busy); });
}

bool show(QWidget* context, const OperationResult& r, const QString& accepted, const QString& refusedFallback) {
    using Kind = OperationResult::Kind;
    switch (r.kind) {
    case Kind::Ignored:
    case Kind::NotSent: break;
    case Kind::Offline: SnackBar::error(context, r.message); break;
    case Kind::Accepted:
        if (!accepted.isEmpty()) SnackBar::success(context, accepted);
        break;
    case Kind::Refused: SnackBar::error(context, r.message.isEmpty() ? refusedFallback : r.message); break;
    case Kind::Recorded: SnackBar::success(context, r.message); break;
    case Kind::NotRecorded:
    case Kind::Unverified: SnackBar::warning(context, r.message, 6s); break;
    }
    return r.done();
}

void followForm(RecordFormSheet* form, QWidget* context, std::shared_ptr<const OperationResult> end,
                std::function<QString()> accepted, std::function<void()> saved) {
    QObject::connect(form, &RecordFormSheet::refused, context, [context, end](const FormErrors& errors) {
        const auto it = errors.find(QString());
        if (it == errors.end() || it->second.isEmpty()) return;
        // The form's own check refused before anything was sent.
        if (end->kind == OperationResult::Kind::Ignored || end->kind == OperationResult::Kind::NotSent)
            SnackBar::error(context, it->second);
        else show(context, *end, QString(), it->second);
    });
    QObject::connect(form, &RecordFormSheet::saved, context, [context, end, accepted, saved] {
        show(context, *end, accepted ? accepted() : QString(), QString());
        if (saved) saved();
    });
}

} // namespace kesoru::operation_notice
