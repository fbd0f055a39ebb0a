#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "services/bluetooth_printer_service.h"
#include "documents/bon_pdf.h"
#include "utils/print_context.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace kesoru {

// A voucher as a 58 mm ESC/POS ticket on the saved Bluetooth printer, with the choice of
// printer and every message about it shown on the calling screen.
class BonThermalTicket {
public:
    // True when the ticket was written to the printer.
    static QCoro::Task<bool> print(std::shared_ptr<PrintContext> context, QString cashierName,
                                   QList<BonPdfChamp> fields, Json company, DateTime date, QString amountText,
                                   QString amountLabel, QString number, QString title,
                                   std::optional<QStringList> legalInfoLines = std::nullopt);

    static QCoro::Task<QByteArray> buildTicketBytes(BonContent content);
    // dd/MM/yyyy HH:mm
    static QString fmtDate(const DateTime& date);

};

} // namespace kesoru
