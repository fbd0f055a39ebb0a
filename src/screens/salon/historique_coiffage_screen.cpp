/*
 * Lists the salon services performed, filters them by period, reprints a receipt and exports the
 * listed services as a PDF. The list is read on a worker as short listings; the formatter asks
 * _service for the whole record of a row, and _drawn keeps it until the rows are shown anew. The
 * period lives in _periode, for display and the report, and in _bornes, the limits that listings
 * are tested against. A reprint asks the server for the service, while an export reads the store.
 */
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

// The services of these ids in their order; those gone since they were listed are left out.
std::vector<SalonServiceRealise> servicesOf(const SalonStore& store, int64_t companyId, const std::vector<int64_t>& ids) {
    // The map has no order of its own, so the ids lead the walk. Each hit is moved out, so the ids
    // must be distinct. Ids 7, 3, 9 with 3 gone give services 7 and 9.
    std::unordered_map<int64_t, SalonServiceRealise> read = store.getSalonServicesRealises(companyId, ids);
    std::vector<SalonServiceRealise> out;
    out.reserve(read.size());
    for (int64_t id : ids)
        if (auto it = read.find(id); it != read.end()) out.push_back(std::move(it->second));
    return out;
}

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
    : SectorList<SalonServiceListe>({.title = QStringLiteral("Historique coiffage"),
                                      .objectName = QStringLiteral("HistoriqueCoiffageScreen"),
                                      .search = false,
                                      .filterChips = false,
                                      .emptyText = QStringLiteral("Aucune opération"),
                                      .noMatchText = QStringLiteral("Aucune opération")},
                                     salon_frame::inTurn({&SyncService::syncSalonServicesRealisesOnly}, true), parent),
      _output(WidgetPrintContext::of(this)) {
    // A year of a busy salon is too many rows to read on this thread.
    setWorkerReader([](DatabaseService& db, const sector::Session& s) {
        // Runs off the main thread, so it uses the database it is handed and captures nothing of
        // the screen.
        return SalonStore(db).getSalonServicesListes(*s.succursaleId, *s.companyId);
    });
    setFormatter([this](const SalonServiceListe& row) {
        const SalonServiceRealise* s = _service(row);
        // A row whose service is gone gets an empty card.
        return s ? carte(*s) : CardView{};
    });
    // Two independent parts make four kinds, 0 to 3: a client adds 1 and a syncId adds 2, so a
    // service with both is 3.
    setHeightKind([](const SalonServiceListe& s) { return (s.client ? 1 : 0) + (s.syncId ? 2 : 0); });
    // _bornes is read at each test, so setPeriode only has to apply the condition again. Without a
    // period every listing passes.
    setCondition([this](const SalonServiceListe& s) { return !_bornes || _bornes->contient(s.createdAt); });
    onAction(QStringLiteral("reimprimer"), [this](const SalonServiceListe& s) { reimprimer(s); });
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
        // The signal may come again with later loads. The flag goes up before the reload starts,
        // so only the first one launches it.
        if (_companyLoaded) return;
        _companyLoaded = true;
        run(CompanyHeader::reload(_company, AuthService::instance().getCompanyId()), QString());
    });
}

void HistoriqueCoiffageScreen::_applyTheme() {
    SectorList<SalonServiceListe>::_applyTheme();
    const bool dark = usesDarkPalette();
    _periodBar->setStyleSheet(styles::outlinedButton(dark));
    _clear->setStyleSheet(styles::outlinedButton(dark));
}

// Rows read again (a load, a synchronisation): the services drawn are read again with them.
void HistoriqueCoiffageScreen::_rowsShown() {
    // Cleared first, so a card drawn during the base call reads its service afresh.
    _drawn.clear();
    SectorList<SalonServiceListe>::_rowsShown();
}

// Reads a service not yet held from the store and keeps it. The pointer stays good until
// _rowsShown clears the map, as an unordered_map does not move its elements when it grows. A
// service not found is not remembered, so the next call asks the store again.
const SalonServiceRealise* HistoriqueCoiffageScreen::_service(const SalonServiceListe& row) {
    auto it = _drawn.find(row.id);
    if (it == _drawn.end()) {
        std::unordered_map<int64_t, SalonServiceRealise> read =
            SalonStore().getSalonServicesRealises(session().companyId.value_or(0), {row.id});
        if (read.empty()) return nullptr;
        // extract hands over the map node itself, so the service is neither copied nor moved.
        it = _drawn.insert(read.extract(read.begin())).position;
    }
    return &it->second;
}

void HistoriqueCoiffageScreen::_renderPeriode() {
    _periodBar->setText(_periode ? _periode->debut.toString(QStringLiteral("dd/MM/yyyy")) + QStringLiteral(" → ") +
                                       _periode->fin.toString(QStringLiteral("dd/MM/yyyy"))
                                 : QStringLiteral("Toutes les périodes"));
    _clear->setVisible(_periode.has_value());
}

// The one place that writes _periode and _bornes, which must change together. The limits are set
// before applyCondition, whose test reads them.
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
    // Opens on the current period, or on today alone. Dates run from the start of 2020 to 365 days
    // ahead, and a cancelled dialog leaves the period as it is.
    run(DateRangeDialog::pick(this, QStringLiteral("Période du coiffage"), QDate(2020, 1, 1), today.addDays(365), current),
        QString(), [this](std::optional<DateRangeDialog::Range> r) {
            if (r) setPeriode(salon::Periode{r->first, r->second});
        });
}

// Repeats the test of the list's condition over rows(), so an export holds what the period lets
// through, in row order.
std::vector<int64_t> HistoriqueCoiffageScreen::_listedIds() const {
    std::vector<int64_t> ids;
    for (const SalonServiceListe& s : rows())
        if (!_bornes || _bornes->contient(s.createdAt)) ids.push_back(s.id);
    return ids;
}

void HistoriqueCoiffageScreen::reimprimer(const SalonServiceListe& s) {
    // The server is asked by syncId, so a service without one has nothing to ask for and the call
    // ends here, with no signal.
    if (!s.syncId || s.syncId->isEmpty()) return;
    const QString what = QStringLiteral("Erreur réseau: ");
    // Three steps, each started by the one before: connection, detail, printing. The id is copied
    // into the closure because the row may be replaced meanwhile.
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
            // This prints the Historique form of the receipt, where the checkout prints the Caisse
            // form.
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
    // The ids and the period are copied at the click, so a change of period during the export does
    // not mix two selections.
    std::vector<int64_t> ids = _listedIds();
    if (ids.empty()) {
        SnackBar::warning(this, QStringLiteral("Aucune opération à exporter pour cette période"));
        return;
    }
    run(_exporter(std::move(ids), _periode), QStringLiteral("Erreur : "), [this] { emit exportDone(); });
}

QCoro::Task<void> HistoriqueCoiffageScreen::_exporter(std::vector<int64_t> ids, std::optional<salon::Periode> periode) {
    // What comes from the screen is taken before the first co_await. One date serves both the
    // report and its file name, even when the export runs past midnight.
    const QDate today = salon::aujourdhui();
    const std::shared_ptr<PrintContext> context = WidgetPrintContext::of(this);
    // The whole services of a long list are read on a worker, as the list itself was.
    QCoro::Task<std::vector<SalonServiceRealise>> reading = readOnWorker<std::vector<SalonServiceRealise>>(
        [company = session().companyId.value_or(0), ids = std::move(ids)](DatabaseService& db) {
            return servicesOf(SalonStore(db), company, ids);
        });
    std::vector<SalonServiceRealise> services = co_await reading;
    QCoro::Task<QByteArray> building = salon::historiqueCoiffagePdf(std::move(services), periode, today);
    const QByteArray pdf = co_await building;
    QCoro::Task<void> sharing = PrintShareService::instance().sharePdf(context->object(), pdf,
                                                                       salon::historiqueCoiffageFileName(today));
    co_await sharing;
}

} // namespace kesoru
