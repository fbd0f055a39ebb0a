/*
 * Turns a voucher into ESC/POS bytes for a receipt printer and sends them through the Bluetooth
 * print helper. BonThermalTicket::print packs its arguments into the same BonContent the PDF uses,
 * and the builder it hands over calls buildTicketBytes, which appends commands strictly in the
 * order they are to print, down to the paper cut.
 */
#include "documents/bon_thermal_ticket.h"

#include "core/date_text.h"
#include "utils/escpos.h"
#include "utils/pdf_helpers.h"
#include "utils/thermal_print.h"

#include <exception>

namespace kesoru {

QString BonThermalTicket::fmtDate(const DateTime& d) { return dayMinuteText(d); }

QCoro::Task<QByteArray> BonThermalTicket::buildTicketBytes(BonContent content) {
    using namespace escpos;
    Generator g;
    const Style centred{Align::Center, false, false};
    // Comes before any text, since the code table decides how the printer reads the bytes that
    // follow.
    QByteArray out = g.setGlobalCodeTable(Generator::kCp1252);
    // The default name is used only when mapText gives no value.
    out += g.text(stripAccentsForThermal(mapText(content.company, "company_name").value_or(QStringLiteral("KESORU"))),
                  Style{Align::Center, true, true});
    for (const char* key : {"address", "phone"}) {
        const std::optional<QString> value = mapText(content.company, key);
        if (value && !value->isEmpty()) out += g.text(stripAccentsForThermal(*value), centred);
    }
    if (content.legalInfoLines && !content.legalInfoLines->isEmpty())
        out += g.text(stripAccentsForThermal(content.legalInfoLines->join(QStringLiteral(" | "))), centred);
    out += g.hr();
    out += g.text(stripAccentsForThermal(content.title), Style{Align::Center, true, false});
    out += g.hr();
    out += g.text(QStringLiteral("N.: ") + content.number, centred);
    out += g.text(QStringLiteral("Date: ") + fmtDate(content.date), centred);
    out += g.hr();
    // The cashier line comes last in this list, and its label goes through the same accent
    // stripping as the caller's fields.
    for (const BonPdfChamp& field : content.printedFields())
        out += g.text(stripAccentsForThermal(field.label) + QStringLiteral(": ") + stripAccentsForThermal(field.value));
    out += g.hr();
    // Two columns of equal size, the label flush left and the amount flush right, put both on one
    // row.
    out += g.row({Column{stripAccentsForThermal(content.amountLabel), 6, Style{Align::Left, true, false}},
                  Column{stripAccentsForThermal(content.amountText), 6, Style{Align::Right, true, false}}});
    out += g.hr();
    out += g.text(QStringLiteral("Merci de votre confiance !"), centred);
    out += g.feed(2);
    out += g.cut();
    co_return out;
}

QCoro::Task<bool> BonThermalTicket::print(std::shared_ptr<PrintContext> context, QString cashierName,
                                          QList<BonPdfChamp> fields, Json company, DateTime date, QString amountText,
                                          QString amountLabel, QString number, QString title,
                                          std::optional<QStringList> legalInfoLines) {
    // signatureLabel and logoBytes keep their defaults, because buildTicketBytes reads neither.
    BonContent content;
    content.cashierName = std::move(cashierName);
    content.fields = std::move(fields);
    content.company = std::move(company);
    content.date = date;
    content.amountText = std::move(amountText);
    content.amountLabel = std::move(amountLabel);
    content.number = std::move(number);
    content.title = std::move(title);
    content.legalInfoLines = std::move(legalInfoLines);
    // buildTicketBytes takes its content by value, so each call has a copy in its own coroutine
    // frame and does not depend on the builder staying alive.
    TicketBuilder build = [content]() { return buildTicketBytes(content); };
    QCoro::Task<bool> printing =
        printTicketOnBluetooth(std::move(context), std::move(build), QStringLiteral("Bon envoyé à l'imprimante"));
    co_return co_await printing;
}

} // namespace kesoru
