#pragma once

#include "utils/print_context.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace kesoru {

// A screen as the printing code's context: shown while it lives and is visible, messages as
// snack bars in its window, the printer choice as a list dialog over it.
class WidgetPrintContext : public PrintContext {
public:
    explicit WidgetPrintContext(QWidget* screen);
    static std::shared_ptr<PrintContext> of(QWidget* screen);

    bool isShown() const override;
    void showNotice(const QString& text, NoticeKind kind, std::chrono::milliseconds duration) override;
    QCoro::Task<std::optional<PairedDevice>> choosePrinter(QList<PairedDevice> devices) override;
    QObject* object() const override { return _screen.data(); }

private:
    QPointer<QWidget> _screen;
};

} // namespace kesoru
