#include "screens/salon/historique_coiffage_screen.h"

#include "core/clock.h"
#include "services/auth_service.h"
#include "services/connectivity_service.h"
#include "services/database/salon_store.h"
#include "services/salon_service.h"
#include "theme/kesoru_tokens.h"
#include "widgets/date_range_dialog.h"
#include "widgets/operation_notice.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

CardView carte(const SalonServiceRealise& s) {
    const coiffage::CarteService c = coiffage::carteService(s);
    CardView v;
    v.title = c.titre;
    v.subtitle = c.ligne;
    if (c.client) v.lines << *c.client;
    v.lines << c.date;
    v.icon = QStringLiteral("receipt_long");
    v.amount = c.prix;
    if (c.remise) {
        v.trailing = *c.remise;
        v.trailingTone = StatusTone::Danger;
    }
    if (c.reimprimable) v.buttons = {{QStringLiteral("reimprimer"), QStringLiteral("Réimprimer"), false}};
    return v;
}

} // namespace

HistoriqueCoiffageScreen::HistoriqueCoiffageScreen(QWidget* parent)
    : SectorList<SalonServiceRealise>({.title = QStringLiteral("Historique coiffage"),
                                      .objectName = QStringLiteral("HistoriqueCoiffageScreen"),
                                      .search = false,
                                      .filterChips = false,
                                      .emptyText = QStringLiteral("Aucune opération"),
                                      .noMatchText = QStringLiteral("Aucune opération")},
                                     salon_frame::inTurn({&SyncService::syncSalonServicesRealisesOnly}, true), parent),
      _output(WidgetPrintContext::of(this)) {
    // A year of a busy salon is too many rows to read on this thread.
    setWorkerReader([](DatabaseService& db, const sector::Session& s) {
        return SalonStore(db).getAllSalonServicesRealises(*s.succursaleId, *s.companyId);
    });
    setFormatter(carte);
    setHeightKind([](const SalonServiceRealise& s) {
        return (s.clientNom && !s.clientNom->isEmpty() ? 1 : 0) + (s.syncId ? 2 : 0);
    });
    setCondition([this](const SalonServiceRealise& s) { return !_bornes || _bornes->contient(s.createdAt); });
    onAction(QStringLiteral("reimprimer"), [this](const SalonServiceRealise& s) { reimprimer(s); });
    addMenuAction(QStringLiteral("Exporter en PDF"), [this] { exporterPdf(); });

    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    _periodBar = new QPushButton(bar);
    _periodBar->setObjectName(QStringLiteral("periodBar"));
    _periodBar->setIcon(QIcon::fromTheme(QStringLiteral("x-office-calendar")));
    row->addWidget(_periodBar, 1);
    _clear = new QToolButton(bar);
    _clear->setObjectName(QStringLiteral("clearPeriod"));
    _clear->setText(QStringLiteral("✕"));
    row->addWidget(_clear);
    headerLayout()->addWidget(bar);
    connect(_periodBar, &QPushButton::clicked, this, [this] { choisirPeriode(); });
    connect(_clear, &QToolButton::clicked, this, [this] { setPeriode(std::nullopt); });
    _renderPeriode();

    // The receipts' company header, once when the screen opens.
    connect(this, &ModuleListScreen::loaded, this, [this] {
        if (_companyLoaded) return;
        _companyLoaded = true;
        run(CompanyHeader::reload(_company, AuthService::instance().getCompanyId()), QString());
    });
}

void HistoriqueCoiffageScreen::_applyTheme() {
    SectorList<SalonServiceRealise>::_applyTheme();
    const bool dark = usesDarkPalette();
    _periodBar->setStyleSheet(styles::outlinedButton(dark));
    _clear->setStyleSheet(styles::outlinedButton(dark));
}

void HistoriqueCoiffageScreen::_renderPeriode() {
    _periodBar->setText(_periode ? _periode->debut.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" → ") +
                                       _periode->fin.toString(QStringLiteral("dd/MM/yyyy"))
                                 : QStringLiteral("Toutes les périodes"));
    _clear->setVisible(_periode.has_value());
}

void HistoriqueCoiffageScreen::setPeriode(std::optional<salon::Periode> periode) {
    _periode = std::move(periode);
    _bornes = _periode ? std::optional(_periode->bornes()) : std::nullopt;
    _renderPeriode();
    applyCondition();
}

void HistoriqueCoiffageScreen::choisirPeriode() {
    const QDate today = salon::aujourdhui();
    const DateRangeDialog::Range current =
        _periode ? DateRangeDialog::Range{_periode->debut, _periode->fin} : DateRangeDialog::Range{today, today};
    run(DateRangeDialog::pick(this, QStringLiteral("Période du coiffage"), QDate(2020, 1, 1), today.addDays(365), current),
        QString(), [this](std::optional<DateRangeDialog::Range> r) {
            if (r) setPeriode(salon::Periode{r->first, r->second});
        });
}

std::vector<SalonServiceRealise> HistoriqueCoiffageScreen::servicesFiltres() const {
    return coiffage::servicesFiltres(rows(), _periode);
}

void HistoriqueCoiffageScreen::reimprimer(const SalonServiceRealise& s) {
    if (!s.syncId || s.syncId->isEmpty()) return;
    const QString what = QStringLiteral("Erreur réseau: ");
    run(ConnectivityService::hasInternet(), what, [this, what, id = *s.syncId](bool online) {
        if (!online) {
            SnackBar::error(this, QStringLiteral("Connexion requise pour réimprimer"));
            emit reprintDone();
            return;
        }
        run(SalonService::get_service(id), what, [this, what](std::optional<Json> detail) {
            if (!detail) {
                emit reprintDone();
                return;
            }
            const std::shared_ptr<CompanyHeader> company = _company;
            ReceiptOutput::TicketFor ticket = [company](const Json& d) {
                return salon::serviceTicketBytes(d, *company, salon::FormeRecu::Historique);
            };
            ReceiptOutput::PdfPath pdf =
                operation_notice::whileMountedTask(this, [this](Json d) { return _printServicePdf(std::move(d)); });
            run(_output.printDetail(std::move(*detail), std::move(ticket), std::move(pdf)), what,
                [this] { emit reprintDone(); });
        });
    });
}

QCoro::Task<void> HistoriqueCoiffageScreen::_printServicePdf(Json detail) {
    const std::shared_ptr<PrintContext> context = WidgetPrintContext::of(this);
    const QString name = salon::serviceReceiptFileName(detail);
    QCoro::Task<QByteArray> building = salon::serviceReceiptPdf(std::move(detail), *_company, salon::FormeRecu::Historique);
    const QByteArray pdf = co_await building;
    co_await shareReceiptPdf(context, pdf, name);
}

void HistoriqueCoiffageScreen::exporterPdf() {
    std::vector<SalonServiceRealise> services = servicesFiltres();
    if (services.empty()) {
        SnackBar::warning(this, QStringLiteral("Aucune opération à exporter pour cette période"));
        return;
    }
    run(_exporter(std::move(services), _periode), QStringLiteral("Erreur : "), [this] { emit exportDone(); });
}

QCoro::Task<void> HistoriqueCoiffageScreen::_exporter(std::vector<SalonServiceRealise> services,
                                                      std::optional<salon::Periode> periode) {
    const QDate today = salon::aujourdhui();
    const std::shared_ptr<PrintContext> context = WidgetPrintContext::of(this);
    QCoro::Task<QByteArray> building = salon::historiqueCoiffagePdf(std::move(services), periode, today);
    const QByteArray pdf = co_await building;
    QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(context->object(), pdf,
                                                                       salon::historiqueCoiffageFileName(today));
    co_await sharing;
}

} // namespace kesoru
