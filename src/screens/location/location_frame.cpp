/*
 * Holds what the rental screens share: the style of form pages, the category choices and their
 * conversion back to an id, the messages after a save or a server answer, and receipt printing.
 * The functions keep no state of their own. choixCategories and categorieChoisie are a pair, one
 * writing an id as text and the other reading it back, so their formats must change together.
 */
#include "screens/location/location_frame.h"

#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/connectivity_service.h"
#include "services/location_service.h"
#include "core/clock.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/print_share_service.h"
#include "utils/thermal_print.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

namespace kesoru::location_frame {

// Rules are prefixed with the page's object name, so they reach only what lies inside that page.
// The name must therefore match the widget's objectName exactly.
QString stylePage(const QString& name, bool dark) {
    const KesoruDesktopPalette pal(dark);
    // The scroll area's viewport and the page inside it let the screen's surface show through.
    return styles::modulePage(name, dark) +
           QStringLiteral(" #%1 > QWidget, #%1 > QWidget > QWidget { background: transparent; }").arg(name) +
           styles::fieldEditor(dark) +
           QStringLiteral(" #%1 QListWidget { background: %2; color: %3; border: 1px solid %4; border-radius: 10px; }"
                          " #%1 QPushButton { background: %2; color: %3; border: 1px solid %4; border-radius: 10px;"
                          " padding: 8px 12px; } #%1 QToolButton { background: transparent; border: none; }")
               .arg(name, styleColor(pal.card()), styleColor(pal.text()), styleColor(pal.border()));
}

sector::Session ids(const AuthService& auth) { return {auth.getCompanyId(), auth.getSuccursaleId()}; }

std::vector<std::pair<QString, QString>> choixCategories(const std::vector<LocationCategorie>& categories) {
    std::vector<std::pair<QString, QString>> out = {{QString(), QStringLiteral("—")}};
    // A category without a local id is left out, as it would have no value to select. Ids 3 and 8
    // give the values "", "3" and "8".
    for (const LocationCategorie& c : categories)
        if (c.id) out.emplace_back(QString::number(*c.id), c.nom);
    return out;
}

// Text that is not a whole number means no category: "12" gives 12, while the "" of the dash entry
// gives std::nullopt.
std::optional<int64_t> categorieChoisie(const QString& value) {
    bool ok = false;
    const qlonglong id = value.toLongLong(&ok);
    return ok ? std::optional<int64_t>(id) : std::nullopt;
}

void annoncer(QWidget* screen, const location::Enregistrement& e) {
    if (e.refuse) SnackBar::error(screen, e.message);
    else SnackBar::success(screen, e.message);
}

bool echoue(QWidget* screen, const ServiceResult& reply) {
    if (reply.failed()) {
        SnackBar::error(screen, reply.message);
        return true;
    }
    // A refusal may come without a message, hence the fallback; a failure's message is shown as it
    // stands.
    if (reply.refused()) {
        SnackBar::error(screen, reply.message.isEmpty() ? QStringLiteral("Erreur") : reply.message);
        return true;
    }
    return false;
}

// The parameters are taken by value because a coroutine can be suspended after the caller's own
// objects are gone. `company` is dereferenced when a ticket or PDF is made, so it must not be
// null.
QCoro::Task<void> imprimerRecu(ReceiptOutput output, std::shared_ptr<PrintContext> context,
                               std::shared_ptr<CompanyHeader> company, Recu recu, QString id) {
    const auto lignes = recu.lignes;
    const auto pdf = recu.pdf;
    // The time is taken when the ticket is encoded, so it is that of the printing and not of the
    // operation.
    ReceiptOutput::TicketFor ticket = [lignes, company](const Json& detail) {
        return location::encoderTicket(lignes(detail, *company, Clock::now()), *company);
    };
    ReceiptOutput::PdfPath path = [context, pdf, company](Json detail) {
        // The builder gets its own copy of the detail, since it may be called after this lambda
        // has returned, and again for another page layout.
        PdfLayoutBuilder build = [pdf, detail, company](QPageLayout page) { return pdf(detail, *company, page); };
        return printReceiptWithDialog(context, std::move(build));
    };
    QCoro::Task<void> printing = output.autoPrint(recu.endpoint, recu.queryKey, id, std::move(ticket), std::move(path));
    co_await printing;
}

} // namespace kesoru::location_frame
