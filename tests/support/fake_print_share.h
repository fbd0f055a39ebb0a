#pragma once

#include "utils/print_share_service.h"

#include <QCoro/QCoroTimer>

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QString>

#include <chrono>
#include <stdexcept>

namespace kesoru::test {

// Stands in for the print dialog and the save dialog: the dialog "settles on" `dialogPage`,
// builds the document for it and records the bytes; a share records bytes and name.
class FakePrintShare : public PrintShareService {
public:
    struct Call {
        QString action; // "print" or "share"
        QByteArray pdf;
        QString name;
        QPageLayout page; // the page the builder was given (print)
    };

    QCoro::Task<void> printPdf(QObject*, PdfLayoutBuilder build, QString documentName, QPageLayout) override {
        ++printsStarted;
        if (printDelay.count() > 0) co_await QCoro::sleepFor(printDelay);
        const QPageLayout page = dialogPage;
        const QByteArray pdf = co_await build(page);
        calls.append({QStringLiteral("print"), pdf, documentName, page});
    }
    QCoro::Task<void> sharePdf(QObject*, QByteArray pdf, QString fileName) override {
        ++sharesStarted;
        if (shareDelay.count() > 0) co_await QCoro::sleepFor(shareDelay);
        if (!shareError.isEmpty()) throw std::runtime_error(shareError.toStdString());
        calls.append({QStringLiteral("share"), pdf, fileName, QPageLayout()});
    }

    QList<Call> of(const QString& action) const {
        QList<Call> out;
        for (const Call& c : calls)
            if (c.action == action) out.append(c);
        return out;
    }

    QPageLayout dialogPage = QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(36, 36, 36, 36),
                                         QPageLayout::Point);
    std::chrono::milliseconds printDelay{0};
    std::chrono::milliseconds shareDelay{0};
    QString shareError;
    int printsStarted = 0;
    int sharesStarted = 0;
    QList<Call> calls;
};

} // namespace kesoru::test
