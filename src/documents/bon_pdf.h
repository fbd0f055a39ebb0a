#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QPageLayout>
#include <QString>
#include <QStringList>

#include <optional>

class QObject;

namespace kesoru {

// One line of a voucher: a label and its value.
struct BonPdfChamp {
    QString label;
    QString value;
};

// What a voucher says, for its PDF and its ticket alike.
struct BonContent {
    QString cashierName;
    QList<BonPdfChamp> fields;
    Json company;          // "company_name", "address", "phone"
    DateTime date;
    QString amountText;    // formatted by the caller
    QString amountLabel;
    QString number;
    QString signatureLabel;
    QString title;
    std::optional<QStringList> legalInfoLines;
    std::optional<QByteArray> logoBytes;

    // The fields as printed: the caller's, then "Caissier(ère)" with the cashier's name.
    QList<BonPdfChamp> printedFields() const;
};

struct BonPdfOptions {
    std::optional<QStringList> legalInfoLines;
    std::optional<QByteArray> logoBytes;
    QObject* context = nullptr; // what the print dialog opens over
};

// A voucher as one PDF page, printed through the system print dialog.
class BonPdf {
public:
    // Completes when the dialog is done; failures reach the caller.
    static QCoro::Task<void> print(QString cashierName, QList<BonPdfChamp> fields, Json company, DateTime date,
                                   QString amountText, QString amountLabel, QString number, QString signatureLabel,
                                   QString title, BonPdfOptions options = {});

    // The page for the given layout (its full size and its margins).
    static QCoro::Task<QByteArray> buildPdfBytes(BonContent content, QPageLayout page);
};

} // namespace kesoru
