/*
 * Replaces PDF printing and sharing in tests: both overrides ignore the parent widget and append
 * to one shared list, so a test can check the bytes, the names and the order across both actions.
 */
#pragma once

#include "widgets/pdf_share_service.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace kesoru::test {

// Records what would have been printed or shared.
class FakePdfShareService : public PdfShareService {
public:
    struct Call {
        QString action; // "print" or "share"
        QByteArray pdf;
        QString name;
    };

    void print(QWidget*, const QByteArray& pdf, const QString& documentName) override {
        calls.append({QStringLiteral("print"), pdf, documentName});
    }
    void share(QWidget*, const QByteArray& pdf, const QString& fileName) override {
        calls.append({QStringLiteral("share"), pdf, fileName});
    }

    QList<Call> calls;
};

} // namespace kesoru::test
