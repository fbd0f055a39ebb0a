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

QCoro::Task<void> imprimerRecu(QPointer<KesoruScreen> screen, std::shared_ptr<bool> printing, Recu recu, QString id,
                               CompanyHeader entete) {
    QCoro::Task<bool> probing = ConnectivityService::hasInternet();
    if (!co_await probing) co_return;
    const std::optional<QString> token = AuthService::instance().getToken();
    if (!token) co_return;
    QCoro::Task<EndpointActionReply> fetching = recu.fetch(*token, id);
    const std::optional<Json> detail = LocationService::detailOf(co_await fetching);
    if (!detail || !screen || !screen->mounted()) co_return;
    QCoro::Task<bool> asking = PrinterLink::instance().isBluetoothOn();
    const bool bluetooth = co_await asking;
    if (!screen || !screen->mounted()) co_return;
    if (bluetooth) {
        if (*printing) co_return;
        *printing = true;
        const QByteArray bytes = location::encoderTicket(recu.lignes(*detail, entete, Clock::now()), entete);
        TicketBuilder build = [bytes] { return readyTicket(bytes); };
        QCoro::Task<bool> sending =
            printTicketOnBluetooth(WidgetPrintContext::of(screen), std::move(build), QStringLiteral("Reçu envoyé à l'imprimante"));
        co_await sending;
        *printing = false;
        co_return;
    }
    const auto pdf = recu.pdf;
    const Json d = *detail;
    PdfLayoutBuilder build = [pdf, d, entete](QPageLayout page) { return pdf(d, entete, page); };
    QCoro::Task<void> dialog =
        PrintShareService::instance().printPdf(screen, std::move(build), QStringLiteral("Document"), location::pageRecu());
    co_await dialog;
}

} // namespace kesoru::location_frame
