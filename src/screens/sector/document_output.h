#pragma once

#include "utils/company_header.h"
#include "utils/thermal_print.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace kesoru {

class BusyButton;
class KesoruScreen;
class PdfViewerScreen;
class ReceiptViewerScreen;

// The ways a screen hands a document to the user: on a page of its own, shared, printed without
// a word, or as a ticket when a thermal printer is saved.
class DocumentOutput {
public:
    // The PDF on a page of its own pushed over `from`; none without a navigator.
    static PdfViewerScreen* showPdf(QWidget* from, const QByteArray& pdf, const QString& fileName, const QString& title);
    // The company's header read, then the report `build` makes with it shown on a page of its own
    // over `screen` while it is mounted; a failure is `what` and its text in red.
    static void showReport(KesoruScreen* screen, std::optional<int64_t> companyId,
                           std::function<QCoro::Task<QByteArray>(CompanyHeader)> build, QString fileName, QString title,
                           QString what);
    // The company's header read, then the report `build` makes with it.
    static QCoro::Task<QByteArray> report(std::optional<int64_t> companyId,
                                          std::function<QCoro::Task<QByteArray>(CompanyHeader)> build);
    // The company's header read, then the receipt `make` builds with it pushed over `screen` while
    // it is mounted, and handed to `then`; a failure is `what` and its text in red.
    static void showReceipt(KesoruScreen* screen, std::optional<int64_t> companyId,
                            std::function<ReceiptViewerScreen*(const CompanyHeader&)> make, QString what,
                            std::function<void(ReceiptViewerScreen*)> then = {});
    // The share of a report: "Génération..." on `button` meanwhile; a failure is the red
    // "Erreur lors de la génération du PDF : " + its text.
    static void share(KesoruScreen* screen, BusyButton* button, std::function<QCoro::Task<QByteArray>()> build,
                      QString fileName);
    // The same for an action without a button (a menu's): `busy` holds while the report is made
    // and shared, and a second share asked meanwhile does nothing; a failure is `what` and its text.
    static void share(KesoruScreen* screen, bool& busy, std::function<QCoro::Task<QByteArray>()> build, QString fileName,
                      QString what);
    // A document to the system print dialog; a failure says nothing.
    static void printSilently(KesoruScreen* screen, QCoro::Task<QByteArray> building, QString documentName);
    // The ticket when a printer is saved, else the PDF.
    static void ticketOrPdf(KesoruScreen* screen, std::function<void()> ticket, std::function<void()> pdf);
    // One Bluetooth ticket at a time: a second print while `busy` does nothing.
    static void ticketOnce(KesoruScreen* screen, bool& busy, TicketBuilder build, QString sent, QString what);
};

} // namespace kesoru
