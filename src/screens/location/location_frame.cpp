#include "screens/location/location_frame.h"

#include "services/auth_service.h"
#include "services/bluetooth_printer_service.h"
#include "services/connectivity_service.h"
#include "services/location_service.h"
#include "core/clock.h"
#include "utils/print_share_service.h"
#include "utils/thermal_print.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

namespace kesoru::location_frame {

StatusTone ton(location::Ton ton) {
    switch (ton) {
    case location::Ton::Vert:
        return StatusTone::Success;
    case location::Ton::Orange:
    case location::Ton::Ambre:
        return StatusTone::Warning;
    case location::Ton::Bleu:
        return StatusTone::Info;
    case location::Ton::Rouge:
        return StatusTone::Danger;
    case location::Ton::Gris:
        break;
    }
    return StatusTone::Neutral;
}

Ids ids(const AuthService& auth) { return {auth.getCompanyId(), auth.getSuccursaleId()}; }

std::vector<std::pair<QString, QString>> choixCategories(const std::vector<LocationCategorie>& categories) {
    std::vector<std::pair<QString, QString>> out = {{QString(), QStringLiteral("—")}};
    for (const LocationCategorie& c : categories)
        if (c.id) out.emplace_back(QString::number(*c.id), c.nom);
    return out;
}

std::optional<int64_t> categorieChoisie(const QString& value) {
    bool ok = false;
    const qlonglong id = value.toLongLong(&ok);
    return ok ? std::optional<int64_t>(id) : std::nullopt;
}

void annoncer(QWidget* screen, const location::Enregistrement& e) {
    if (e.refuse) SnackBar::error(screen, e.message);
    else SnackBar::success(screen, e.message);
}

bool echoue(QWidget* screen, const EndpointActionReply& reply) {
    if (reply.kind == EndpointActionReply::Kind::Failed) {
        SnackBar::error(screen, QStringLiteral("Erreur réseau : ") + reply.message);
        return true;
    }
    if (reply.kind == EndpointActionReply::Kind::Refused) {
        SnackBar::error(screen, reply.message.isEmpty() ? QStringLiteral("Erreur") : reply.message);
        return true;
    }
    return false;
}

QCoro::Task<void> imprimerRecu(ReceiptOutput output, std::shared_ptr<PrintContext> context,
                               std::shared_ptr<ReceiptCompany> company, Recu recu, QString id) {
    const auto lignes = recu.lignes;
    const auto pdf = recu.pdf;
    ReceiptOutput::TicketFor ticket = [lignes, company](const Json& detail) {
        return location::encoderTicket(lignes(detail, *company, Clock::now()), *company);
    };
    ReceiptOutput::PdfPath path = [context, pdf, company](Json detail) {
        PdfLayoutBuilder build = [pdf, detail, company](QPageLayout page) { return pdf(detail, *company, page); };
        return printReceiptWithDialog(context, std::move(build));
    };
    QCoro::Task<void> printing = output.autoPrint(recu.endpoint, recu.queryKey, id, std::move(ticket), std::move(path));
    co_await printing;
}

} // namespace kesoru::location_frame
