/*
 * Shows the cash report of a period: totals, final balances, amounts by mode and one ledger per
 * currency, with filters and a PDF export. A load takes its arguments on the user-interface
 * thread, reads and prepares both ledgers on a worker, then swaps them into the table models,
 * whose replaced rows go back to a worker to be freed. Loads carry a generation number, and a
 * filter change or a successful synchronisation starts a new one. Column widths are worked out
 * from a few candidate rows picked during preparation, so they are laid out again after each swap
 * and each resize.
 */
#include "screens/caisse/cash_report_screen.h"

#include "core/clock.h"
#include "screens/caisse/background_sync.h"
#include "screens/sector/document_output.h"
#include "services/auth_service.h"
#include "services/database/worker_read.h"
#include "services/database/database_service.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "documents/cash_report_pdf.h"
#include "utils/document_layout.h"
#include "widgets/flow_layout.h"
#include "widgets/snack_bar.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTableView>
#include <QThreadPool>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <utility>

namespace kesoru {

using cash_report::LedgerRow;

namespace {

const QString kRefused = QStringLiteral("Accès non autorisé à cet écran");
const QString kPdfFailure = QStringLiteral("Erreur export PDF : ");

// The wide layout shares the width 1 : 2 : 3 : 2 : 2 : 2 : 2 : 2; the narrow one scrolls sideways.
constexpr std::array<int, CashLedgerModel::kColumns> kRatios{1, 2, 3, 2, 2, 2, 2, 2};
// In pixels, 914 in all. `_layoutLedgers` uses them as the least width of each column; a table
// with less room scrolls.
constexpr std::array<int, CashLedgerModel::kColumns> kNarrowWidths{44, 120, 200, 140, 130, 90, 90, 100};

QDate today() {
    const DateTime now = Clock::now();
    return {now.year(), now.month(), now.day()};
}

// The five families the report reads, one after the other.
QCoro::Task<bool> syncSources() {
    // Built once, at the first call; `syncAnySucceeded` takes its list by value, so each run works
    // on its own copy.
    static const std::vector<caisse::SyncEntry> entries{&SyncService::syncVentesOnly, &SyncService::syncDeliveriesOnly,
                                                        &SyncService::syncDepensesOnly, &SyncService::syncEchangesContrevaleurOnly,
                                                        &SyncService::syncTaxCollectionOnly};
    QCoro::Task<bool> syncing = caisse::syncAnySucceeded(entries);
    co_return co_await syncing;
}

QCoro::Task<QByteArray> cashReportPdf(CashReportDocument doc) {
    // The closure owns the document, so the worker lays out the PDF without reading anything from
    // the screen.
    return layOutOnWorker([doc = std::move(doc)](const PdfTheme& theme) { return buildCashReportPdf(doc, theme); });
}

// A year's ledger is two of these of a few hundred thousand rows: made on the worker, and freed
// there once replaced, so that the user-interface thread only swaps them in.
CashLedgerModel::Shown ledgerShown(std::vector<LedgerRow> rows, bool usd) {
    const int decimals = usd ? 2 : 0;
    // Without rows the table still gets those that `buildLedgerRows` makes from nothing, flagged
    // as a placeholder so that the export can leave them out.
    if (rows.empty()) return CashLedgerModel::prepare(cash_report::buildLedgerRows({}, usd), decimals, true);
    return CashLedgerModel::prepare(std::move(rows), decimals);
}

QTableView* makeLedgerView(CashLedgerModel* model, QWidget* parent) {
    auto* view = new QTableView(parent);
    view->setModel(model);
    view->setObjectName(QStringLiteral("ledgerTable"));
    view->verticalHeader()->hide();
    // A fixed height spares the view from measuring rows, which would be costly with a few hundred
    // thousand of them.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(30);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideRight);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The user cannot drag the columns: `_layoutLedgers` alone sets their widths.
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->horizontalHeader()->setHighlightSections(false);
    view->setMinimumHeight(280);
    return view;
}

} // namespace

// ---- ledger model -------------------------------------------------------------------------

std::vector<LedgerRow> CashLedgerModel::show(Shown shown) {
    beginResetModel();
    // After the swap `shown` holds the rows displayed until now. They go back to the caller, who
    // decides where they are freed.
    std::swap(_rows, shown.rows);
    _widest = std::move(shown.widest);
    _decimals = shown.decimals;
    _placeholder = shown.placeholder;
    endResetModel();
    // The move must be written out: returning a member of a parameter would copy the rows.
    return std::move(shown.rows);
}

// Picks, column by column, the rows whose cells may be the widest, so that the view measures a few
// dozen cells rather than all of them. It touches no model state, which lets a worker run it.
CashLedgerModel::Shown CashLedgerModel::prepare(std::vector<LedgerRow> ledger, int decimals, bool placeholder) {
    Shown out{std::move(ledger), {}, decimals, placeholder};
    // Refers to the rows inside `out`; `ledger` has been moved from and must not be read below.
    const std::vector<LedgerRow>& rows = out.rows;
    std::array<std::vector<int>, kColumns>& widest = out.widest;
    constexpr int kAll = 300; // below this every cell is measured
    constexpr size_t kKept = 6;
    const int n = int(rows.size());
    // Up to 300 rows, every row is a candidate in every column. From 301 on, the selection below
    // takes over.
    if (n <= kAll) {
        for (std::vector<int>& w : widest)
            for (int i = 0; i < n; ++i) w.push_back(i);
        return out;
    }
    // The `kKept` rows of the highest `key` (none: not a candidate).
    const auto highest = [&](int column, auto key) {
        // A heap with the smallest kept key in front, so one pass over the rows is enough. With 5,
        // 9, 1, 7, 3, 8 kept, a 4 replaces the 1; a 2 is then dropped, because the smallest kept
        // is now 3.
        std::vector<std::pair<double, int>> best;
        for (int i = 0; i < n; ++i) {
            const std::optional<double> k = key(rows[size_t(i)]);
            if (!k) continue;
            if (best.size() < kKept) {
                best.emplace_back(*k, i);
                std::push_heap(best.begin(), best.end(), std::greater<>());
            } else if (*k > best.front().first) {
                // pop_heap moves the smallest key to the back, where the new pair overwrites it;
                // push_heap then restores the order. A key equal to the smallest does not get in,
                // so on a tie the earlier row stays.
                std::pop_heap(best.begin(), best.end(), std::greater<>());
                best.back() = {*k, i};
                std::push_heap(best.begin(), best.end(), std::greater<>());
            }
        }
        for (const auto& [k, i] : best) widest[size_t(column)].push_back(i);
    };
    using Key = std::optional<double>;
    // An amount's width grows with its size, and a minus sign adds to it: the largest of either sign.
    const auto amount = [&](int column, auto value) {
        // Two selections, one per sign, since -1 200 can be wider than 1 500 although it is
        // smaller in size. An amount column thus gets up to twelve candidates. A missing value,
        // shown as a dash, is in neither.
        highest(column, [&](const LedgerRow& r) -> Key {
            const std::optional<double> v = value(r);
            return v && *v >= 0 ? Key(*v) : std::nullopt;
        });
        highest(column, [&](const LedgerRow& r) -> Key {
            const std::optional<double> v = value(r);
            return v && *v < 0 ? Key(-*v) : std::nullopt;
        });
    };
    highest(0, [](const LedgerRow& r) -> Key { return r.numero ? Key(std::abs(double(*r.numero))) : std::nullopt; });
    // The keys are all equal, so the first six dated rows are kept and no later one replaces them.
    highest(1, [](const LedgerRow& r) -> Key { return r.date ? Key(0) : std::nullopt; }); // one format for all
    // The number of characters stands in for the width. Letters differ in width, so the longest
    // text need not be the widest, and the several rows kept are all measured later.
    highest(2, [](const LedgerRow& r) -> Key { return r.isSoldeInitial ? std::nullopt : Key(r.libelle.size()); });
    highest(3, [](const LedgerRow& r) -> Key { return r.isSoldeInitial ? std::nullopt : Key(r.client.size()); });
    amount(5, [](const LedgerRow& r) { return r.isSoldeInitial ? std::nullopt : r.entree; });
    amount(6, [](const LedgerRow& r) { return r.isSoldeInitial ? std::nullopt : r.sortie; });
    amount(7, [](const LedgerRow& r) { return std::optional<double>(r.solde); });
    // `emplace` ignores a mode already present, so each mode keeps the first row that bears it.
    std::map<QString, int> modes; // one row per mode: few, each labelled its own way
    for (int i = 0; i < n; ++i)
        if (!rows[size_t(i)].isSoldeInitial) modes.emplace(rows[size_t(i)].mode, i);
    for (const auto& [mode, i] : modes) widest[4].push_back(i);
    // The opening balance is bold and labelled in the third column.
    for (int i = 0; i < n; ++i)
        if (rows[size_t(i)].isSoldeInitial)
            for (std::vector<int>& w : widest) w.push_back(i);
    return out;
}

void CashLedgerModel::setDark(bool dark) {
    if (_dark == dark) return;
    _dark = dark;
    // Announces a change of every cell rather than a reset, so the view repaints and keeps its
    // place. Without rows there is no last cell to name, hence the test.
    if (!_rows.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, kColumns - 1));
}

// A flat table: a valid parent is a cell, and cells have no children.
int CashLedgerModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_rows.size()); }
int CashLedgerModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QString CashLedgerModel::text(int row, int column) const {
    const LedgerRow& r = _rows[size_t(row)];
    // The opening balance fills two cells only, its label and its amount; the others stay blank.
    if (r.isSoldeInitial) {
        if (column == 2) return QStringLiteral("SOLDE INITIAL");
        if (column == 7) return cash_report::amountText(r.solde, _decimals);
        return {};
    }
    // A missing amount reads "-", while a recorded zero is written as an amount.
    const auto orDash = [&](const std::optional<double>& v) { return v ? cash_report::amountText(*v, _decimals) : QStringLiteral("-"); };
    switch (column) {
    case 0: return r.numero ? QString::number(*r.numero) : QString();
    case 1: return r.date ? cash_report::formatDateTime(*r.date) : QString();
    case 2: return r.libelle;
    case 3: return r.client;
    case 4: return cash_report::modeLabel(r.mode);
    case 5: return orDash(r.entree);
    case 6: return orDash(r.sortie);
    case 7: return cash_report::amountText(r.solde, _decimals);
    default: return {};
    }
}

QVariant CashLedgerModel::data(const QModelIndex& index, int role) const {
    // `text` and the row access below do not check their bounds, so a stale or invalid index has
    // to stop here.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const LedgerRow& r = _rows[size_t(index.row())];
    const int column = index.column();
    switch (role) {
    case Qt::DisplayRole:
    // The tooltip repeats the cell in full, since the view cuts long texts with an ellipsis.
    case Qt::ToolTipRole: return text(index.row(), column);
    case Qt::TextAlignmentRole:
        return column >= 5 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::FontRole: {
        // The balance column and the opening label are bold. The view's delegate also measures
        // with this font, so the widths account for it.
        if (!(column == 7 || (r.isSoldeInitial && column == 2))) return {};
        QFont f = kesoruFont(13, QFont::Bold);
        return f;
    }
    case Qt::ForegroundRole:
        if (r.isSoldeInitial) return toneColors(StatusTone::Success, _dark).onTint;
        // Coloured only when there is an amount; a dash keeps the default colour.
        if (column == 5 && r.entree) return toneColors(StatusTone::Success, _dark).text;
        if (column == 6 && r.sortie) return toneColors(StatusTone::Danger, _dark).text;
        return {};
    case Qt::BackgroundRole:
        if (r.isSoldeInitial) return toneColors(StatusTone::Success, _dark).tint;
        return {};
    default: return {};
    }
}

QVariant CashLedgerModel::headerData(int section, Qt::Orientation orientation, int role) const {
    static const std::array<QString, kColumns> titles{QStringLiteral("N°"),     QStringLiteral("Date"),   QStringLiteral("Libellé"),
                                                      QStringLiteral("Client"), QStringLiteral("Mode"),   QStringLiteral("Entrée"),
                                                      QStringLiteral("Sortie"), QStringLiteral("Solde")};
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumns) return {};
    if (role == Qt::DisplayRole) return titles[size_t(section)];
    if (role == Qt::TextAlignmentRole)
        return section >= 5 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

// ---- screen -------------------------------------------------------------------------------

// What a load hands to the screen: the report's figures and its two ledgers ready to show. An
// answer dropped unshown (a later load asked meanwhile) frees its ledgers on the worker too.
struct CashReportScreen::Read {
    // The destructor below would suppress the implicit moves, so they are asked for by name. That
    // in turn rules out copies: a ledger changes hands without being duplicated, and a Read that
    // has been moved from has no rows left to dispose of.
    Read() = default;
    Read(Read&&) = default;
    Read& operator=(Read&&) = default;
    ~Read() {
        worker_read::dispose(std::move(fc.rows));
        worker_read::dispose(std::move(usd.rows));
    }

    cash_report::Loaded loaded;
    size_t movements = 0;
    CashLedgerModel::Shown fc;
    CashLedgerModel::Shown usd;
};

CashReportScreen::CashReportScreen(QWidget* parent)
    : ModuleList<cash_report::CashTransaction>({.title = QStringLiteral("Rapport de caisse"),
                                                .objectName = QStringLiteral("CashReportScreen"),
                                                .period = true,
                                                .initialPeriod = ListPeriod::today(),
                                                .periodDialogTitle = QStringLiteral("Période du rapport"),
                                                .periodPresets = false,
                                                .search = false,
                                                .filterChips = false},
                                               parent) {
    // Ignores the list's rows, which are empty on this screen, and reads the totals of the last
    // report.
    setFigures([this](const std::vector<cash_report::CashTransaction>&) {
        const cash_report::Totals& t = _report.totals;
        return std::vector<ModuleFigure>{
            {QStringLiteral("Entrées FC"), cash_report::amountText(t.entreesFc, 0), {}, StatusTone::Success},
            {QStringLiteral("Sorties FC"), cash_report::amountText(t.sortiesFc, 0), {}, StatusTone::Danger},
            {QStringLiteral("Entrées USD"), cash_report::amountText(t.entreesUsd, 2), {}, StatusTone::Success},
            {QStringLiteral("Sorties USD"), cash_report::amountText(t.sortiesUsd, 2), {}, StatusTone::Danger}};
    });
    // The movements show in the ledgers, never as cards: one card's measure serves them all.
    setHeightKind([](const cash_report::CashTransaction&) { return 0; });
    addMenuAction(QStringLiteral("Changer la période"), [this] { pickPeriod(); });
    addMenuAction(QStringLiteral("Exporter en PDF"), [this] { _exporterPdf(); });

    // Filters, above the period.
    _filters = new QWidget(this);
    _filters->setObjectName(QStringLiteral("cashFilters"));
    auto* filterRow = new FlowLayout(_filters, 12);
    filterRow->setContentsMargins(0, 0, 0, 0);
    // Builds a caption above a choice and hands both back through the pointer references. The
    // returned box matters for the user filter alone, which is hidden for restricted users.
    const auto labelled = [&](const QString& caption, QLabel*& label, QComboBox*& combo, const QString& name) {
        auto* box = new QWidget(_filters);
        auto* col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        label = new QLabel(caption, box);
        combo = new QComboBox(box);
        combo->setObjectName(name);
        combo->setMinimumWidth(220);
        col->addWidget(label);
        col->addWidget(combo);
        filterRow->addWidget(box);
        return box;
    };
    _userBox = labelled(QStringLiteral("Utilisateur"), _userCaption, _userChoice, QStringLiteral("userChoice"));
    labelled(QStringLiteral("Compte de trésorerie"), _compteCaption, _compteChoice, QStringLiteral("compteChoice"));
    _compteChoice->addItem(QStringLiteral("Tous"));
    // The key travels as the item's data. "Tous", added above without any, gives an invalid value,
    // which the handler below turns into no filter.
    for (const auto& [key, label] : cash_report::modes()) _compteChoice->addItem(label, key);
    // `activated` fires on the user's choice only, so refilling the list or setting its index from
    // code starts no load.
    connect(_userChoice, &QComboBox::activated, this, [this](int i) {
        const QVariant id = _userChoice->itemData(i);
        setVendeurFiltre(id.isValid() ? std::optional<int64_t>(id.toLongLong()) : std::nullopt);
    });
    connect(_compteChoice, &QComboBox::activated, this, [this](int i) {
        const QVariant key = _compteChoice->itemData(i);
        setCompteFiltre(key.isValid() ? std::optional<QString>(key.toString()) : std::nullopt);
    });
    headerLayout()->addWidget(_filters);

    // Below the figures: the final balance, the breakdown by mode and the two ledgers.
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cashReportBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("cashReportContent"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 12);
    col->setSpacing(12);

    _soldePanel = new QWidget(content);
    _soldePanel->setObjectName(QStringLiteral("soldePanel"));
    auto* solde = new QHBoxLayout(_soldePanel);
    solde->setContentsMargins(16, 12, 16, 12);
    _soldeTitle = new QLabel(QStringLiteral("Solde final"), _soldePanel);
    _soldeTitle->setFont(kesoruFont(15, QFont::DemiBold));
    _soldeFc = new QLabel(_soldePanel);
    _soldeFc->setObjectName(QStringLiteral("soldeFc"));
    _soldeFc->setFont(kesoruFont(18, QFont::Bold));
    _soldeUsd = new QLabel(_soldePanel);
    _soldeUsd->setObjectName(QStringLiteral("soldeUsd"));
    _soldeUsd->setFont(kesoruFont(18, QFont::Bold));
    solde->addWidget(_soldeTitle);
    solde->addStretch(1);
    solde->addWidget(_soldeFc);
    solde->addSpacing(18);
    solde->addWidget(_soldeUsd);
    col->addWidget(_soldePanel);

    _chipBox = new QWidget(content);
    _chipBox->setObjectName(QStringLiteral("modeChips"));
    _chipRow = new FlowLayout(_chipBox, 8);
    _chipRow->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_chipBox);

    _modelFc = new CashLedgerModel(this);
    _modelUsd = new CashLedgerModel(this);
    _ledgers = new QBoxLayout(QBoxLayout::LeftToRight);
    _ledgers->setSpacing(16);
    const auto ledger = [&](const QString& title, QLabel*& label, QTableView*& view, CashLedgerModel* model) {
        auto* box = new QVBoxLayout;
        box->setSpacing(6);
        label = new QLabel(title, content);
        box->addWidget(label);
        view = makeLedgerView(model, content);
        // A table's viewport gets the resize events that matter for the columns; `eventFilter`
        // receives them here.
        view->viewport()->installEventFilter(this);
        box->addWidget(view, 1);
        _ledgers->addLayout(box, 1);
    };
    ledger(QStringLiteral("Trésorerie FC"), _titleFc, _viewFc, _modelFc);
    ledger(QStringLiteral("Trésorerie USD"), _titleUsd, _viewUsd, _modelUsd);
    col->addLayout(_ledgers, 1);
    scroll->setWidget(content);
    setBody(scroll);
    _body = scroll;
    // Fills the page before any load, with zero totals and placeholder ledgers. It needs the
    // labels, chip row, models and views built above, so it stays at the end.
    _renderReport(ledgerShown({}, false), ledgerShown({}, true));
}

CashReportScreen::~CashReportScreen() {
    // Takes the rows out of the models while these still exist, as the models are children of the
    // screen and go later, in the base destructor. The rows are thus not freed on this thread.
    worker_read::dispose(_modelFc->show({}));
    worker_read::dispose(_modelUsd->show({}));
}

QStringList CashReportScreen::chipTexts() const {
    QStringList out;
    for (const QLabel* chip : _chips) out << chip->text();
    return out;
}

// The frame's load: access, restriction, the local figures, then the background refresh.
void CashReportScreen::_startLoad(int generation, ListPeriod) {
    const cash_report::Access access = cash_report::accessOf(AuthService::instance().getCurrentUser());
    if (!access.granted) {
        _loadRefused(generation, kRefused);
        return;
    }
    _isRestricted = access.restricted;
    // Set at each load and before the read starts, so a restricted user gets only his own
    // movements; `setVendeurFiltre` then refuses any other choice.
    if (access.restricted) _vendeurFiltre = access.ownId;
    _loadFromLocal(generation);
    _syncInBackground();
}

// A year of sources is too long a read for this thread: it runs on a worker with the ledgers'
// preparation, and only the load started last is shown. A filter change and the refresh read in
// place, the figures shown meanwhile. The movements show in the ledgers alone: the list itself
// holds no row.
void CashReportScreen::_loadFromLocal(int generation) {
    ++_localLoads;
    AuthService& auth = AuthService::instance();
    // Everything the read needs is copied into `args` here, on the screen's own thread; the
    // worker's closure captures that copy and not the screen.
    cash_report::LoadArgs args;
    args.companyId = auth.getCompanyId();
    args.succursaleId = auth.getCurrentSuccursale().id;
    args.from = period().from;
    args.to = period().to;
    args.filters = {_vendeurFiltre, _compteFiltre};
    _readOnWorker<Read>(
        generation,
        [args](DatabaseService& db) {
            Read read;
            read.loaded = cash_report::charger(db, args);
            if (std::optional<cash_report::CashReport>& report = read.loaded.report) {
                // Counted before the movements are dropped: the export relies on this number,
                // since the transactions do not reach the screen.
                read.movements = report->transactions.size();
                report->transactions = {};
                // `exchange` leaves an empty ledger in the report, so the rows exist once, in the
                // prepared form.
                read.fc = ledgerShown(std::exchange(report->ledgerFc, {}), false);
                read.usd = ledgerShown(std::exchange(report->ledgerUsd, {}), true);
            }
            return read;
        },
        [this](Read read) {
            cash_report::Loaded& loaded = read.loaded;
            // The rate and the users are applied even when the report failed, so the filters stay
            // usable beside the error.
            if (loaded.usdRate) _usdRate = *loaded.usdRate;
            if (loaded.users) _users = std::move(*loaded.users);
            _renderChoices();
            // Thrown before anything of the report is replaced: the former totals and ledgers stay
            // in place. Below this line the report is taken to be present.
            if (loaded.error) throw std::runtime_error(loaded.error->toStdString());
            _report = std::move(*loaded.report);
            _movements = read.movements;
            _renderReport(std::move(read.fc), std::move(read.usd));
            return std::vector<cash_report::CashTransaction>{};
        });
}

void CashReportScreen::_syncInBackground() {
    run(syncSources(), QString(), [this](bool anySuccess) {
        // Starts a new generation and reads locally again. It does not go through `_startLoad`,
        // which would synchronise once more and so loop for as long as synchronisation succeeds.
        if (anySuccess) _loadFromLocal(_beginLoad(true));
    });
}

void CashReportScreen::setVendeurFiltre(std::optional<int64_t> id) {
    if (_isRestricted) return;
    _vendeurFiltre = id;
    _loadFromLocal(_beginLoad(true));
}

void CashReportScreen::setCompteFiltre(std::optional<QString> key) {
    _compteFiltre = std::move(key);
    // Only the local figures are read again; a change of filter does not synchronise.
    _loadFromLocal(_beginLoad(true));
}

void CashReportScreen::_renderChoices() {
    _userBox->setVisible(!_isRestricted);
    // Clearing and refilling moves the current index; the blocker keeps the signals of this choice
    // silent until the method returns.
    const QSignalBlocker block(_userChoice);
    _userChoice->clear();
    _userChoice->addItem(QStringLiteral("Tous les caissiers"));
    for (const cash_report::UserChoice& u : _users) _userChoice->addItem(u.label, QVariant::fromValue<qlonglong>(u.id));
    // `findData` gives -1 for an id that is not in the list, which the next line turns into the
    // first entry. Ids are stored and searched as the same type, qlonglong, so that they compare
    // equal.
    const int at = _vendeurFiltre ? _userChoice->findData(QVariant::fromValue<qlonglong>(*_vendeurFiltre)) : 0;
    _userChoice->setCurrentIndex(std::max(at, 0));
    const QSignalBlocker blockCompte(_compteChoice);
    const int compte = _compteFiltre ? _compteChoice->findData(*_compteFiltre) : 0;
    _compteChoice->setCurrentIndex(std::max(compte, 0));
}

void CashReportScreen::_renderReport(CashLedgerModel::Shown fc, CashLedgerModel::Shown usd) {
    const cash_report::Totals& t = _report.totals;
    _soldeFc->setText(cash_report::amountText(t.soldeFc, 0) + QStringLiteral(" FC"));
    _soldeUsd->setText(cash_report::amountText(t.soldeUsd, 2) + QStringLiteral(" USD"));

    // The list is cleared at once, because `_applyTheme` and `chipTexts` go through these
    // pointers.
    qDeleteAll(_chips);
    _chips.clear();
    const bool dark = usesDarkPalette();
    for (const cash_report::ModeChip& c : cash_report::modeChips(_report)) {
        auto* chip = new QLabel(c.amounts.isEmpty() ? c.label : c.label + QStringLiteral("  ") + c.amounts, _chipBox);
        chip->setObjectName(QStringLiteral("modeChip"));
        // Styled at creation: `_applyTheme` returns early while the palette is unchanged and would
        // leave new chips plain.
        chip->setStyleSheet(styles::toneBox(StatusTone::Info, dark));
        _chipRow->addWidget(chip);
        _chips << chip;
    }
    _chipBox->setVisible(!_chips.isEmpty());
    worker_read::dispose(_modelFc->show(std::move(fc)));
    worker_read::dispose(_modelUsd->show(std::move(usd)));
    _layoutLedgers(); // the columns follow what their cells hold
}

namespace {
// Each column's width: its share of `room` by `ratios`, never less than what its header and
// cells need (a cut date or mode reads wrong); the columns that need more than their share keep
// what they need and the others share the rest. Wider than the room: the table scrolls.
std::array<int, CashLedgerModel::kColumns> ledgerWidths(QTableView* view, int room,
                                                        const std::array<int, CashLedgerModel::kColumns>& ratios) {
    // What the table's own measure of a column finds (its delegate on each cell, one more pixel for
    // the grid), over the rows that may be widest rather than every row.
    const auto* model = static_cast<const CashLedgerModel*>(view->model());
    std::array<int, CashLedgerModel::kColumns> need{};
    for (int i = 0; i < CashLedgerModel::kColumns; ++i) {
        int cells = 0;
        for (int row : model->widestRows(i)) cells = std::max(cells, view->sizeHintForIndex(model->index(row, i)).width());
        // The extra pixel goes to columns that have cells to measure; a header alone does not get
        // it.
        if (view->showGrid() && !model->widestRows(i).empty()) ++cells;
        need[size_t(i)] = std::max(view->horizontalHeader()->sectionSizeHint(i), cells);
    }
    std::array<bool, CashLedgerModel::kColumns> fixed{};
    std::array<int, CashLedgerModel::kColumns> out{};
    // Repeats until no column falls short of its need. With a room of 100, ratios 1, 1, 2 and
    // needs 40, 10, 20, the first pass gives 25, 25, 50 and fixes the first column at 40; the
    // second shares the other 60 as 20 and 40. Each repeat has fixed at least one more column, so
    // eight columns take nine passes at most.
    for (bool changed = true; changed;) {
        changed = false;
        int left = room, share = 0;
        for (int i = 0; i < CashLedgerModel::kColumns; ++i) {
            if (fixed[size_t(i)]) left -= need[size_t(i)];
            else share += ratios[size_t(i)];
        }
        for (int i = 0; i < CashLedgerModel::kColumns; ++i) {
            if (fixed[size_t(i)]) {
                out[size_t(i)] = need[size_t(i)];
                continue;
            }
            // Multiplies before dividing, to lose less than a pixel. When the fixed columns
            // already exceed the room, the share is 0, and the remaining columns fall back on
            // their needs at the next pass.
            out[size_t(i)] = share > 0 ? std::max(0, left) * ratios[size_t(i)] / share : 0;
            if (out[size_t(i)] < need[size_t(i)]) fixed[size_t(i)] = changed = true;
        }
    }
    // Rounding leaves a few pixels: the last column that shares takes them.
    int used = 0;
    // With a room of 1000 and no column fixed, the sixteen parts give 62, 125, 187 and five times
    // 125, or 999: the last column takes the missing pixel and becomes 126. If all are fixed, none
    // grows.
    for (int w : out) used += w;
    for (int i = CashLedgerModel::kColumns - 1; i >= 0 && used < room; --i)
        if (!fixed[size_t(i)]) {
            out[size_t(i)] += room - used;
            break;
        }
    return out;
}
} // namespace

void CashReportScreen::_layoutLedgers() {
    _wide = width() >= kWideWidth;
    _ledgers->setDirection(_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    for (QTableView* view : {_viewFc, _viewUsd}) {
        // In the narrow layout the room passed is 0, so every share is 0 and the result is each
        // column's need. The set width then serves as a floor: a date needing 150 pixels gets 150,
        // one needing 90 gets 120.
        QHeaderView* header = view->horizontalHeader();
        const std::array<int, CashLedgerModel::kColumns> widths =
            _wide ? ledgerWidths(view, std::max(0, view->viewport()->width()), kRatios) : ledgerWidths(view, 0, kNarrowWidths);
        int total = 0;
        for (int i = 0; i < CashLedgerModel::kColumns; ++i) {
            // Narrow, a column keeps at least its set width.
            const int w = _wide ? widths[size_t(i)] : std::max(widths[size_t(i)], kNarrowWidths[size_t(i)]);
            header->resizeSection(i, w);
            total += w;
        }
        // The bar is forced off only when the wide columns fit the viewport; otherwise it appears
        // when needed, since some columns would be out of reach without it.
        view->setHorizontalScrollBarPolicy(_wide && total <= view->viewport()->width() ? Qt::ScrollBarAlwaysOff
                                                                                        : Qt::ScrollBarAsNeeded);
    }
}

void CashReportScreen::_applyTheme() {
    ModuleList<cash_report::CashTransaction>::_applyTheme();
    const bool dark = usesDarkPalette();
    // Called at every resize, so an unchanged palette ends here. Before the first styling the
    // optional is empty and equals neither value.
    if (_styledDark == dark) return;
    _styledDark = dark;
    _soldePanel->setStyleSheet(styles::tonePanel(_soldePanel->objectName(), StatusTone::Info, dark));
    for (QLabel* title : {_titleFc, _titleUsd}) title->setStyleSheet(styles::sectionTitle(dark));
    for (QLabel* caption : {_userCaption, _compteCaption}) caption->setStyleSheet(styles::mutedText(dark));
    for (QComboBox* combo : {_userChoice, _compteChoice}) combo->setStyleSheet(styles::fieldEditor(dark));
    for (QLabel* chip : _chips) chip->setStyleSheet(styles::toneBox(StatusTone::Info, dark));
    _body->setStyleSheet(QStringLiteral("QScrollArea#cashReportBody, QWidget#cashReportContent { background: transparent; }"));
    // The models pick the colours of their cells themselves, so they have to be told as well as
    // the widgets.
    _modelFc->setDark(dark);
    _modelUsd->setDark(dark);
}

void CashReportScreen::resizeEvent(QResizeEvent* event) {
    // The frame goes first; the palette and the columns are then settled for the new width, as
    // that width also decides whether the ledgers stand side by side.
    ModuleList<cash_report::CashTransaction>::resizeEvent(event);
    _applyTheme();
    _layoutLedgers();
}

bool CashReportScreen::eventFilter(QObject* watched, QEvent* event) {
    // The wide columns follow the table's own width, known only once the layout placed it.
    if (event->type() == QEvent::Resize && (watched == _viewFc->viewport() || watched == _viewUsd->viewport()))
        _layoutLedgers();
    // The event is only observed: it goes on to the frame's filter, and the viewport still handles
    // its own resize.
    return ModuleList<cash_report::CashTransaction>::eventFilter(watched, event);
}

void CashReportScreen::_exporterPdf() {
    // Tests the number of movements and not the tables, which hold placeholder rows when the
    // period is empty.
    if (_movements == 0) {
        SnackBar::warning(this, QStringLiteral("Aucune opération à exporter pour cette période"));
        return;
    }
    CashReportDocument doc;
    doc.from = period().from;
    doc.to = period().to;
    doc.generatedOn = today();
    doc.usdRate = _usdRate;
    // One currency may have movements and the other none; a placeholder is left out of the
    // document, whose ledger then stays as constructed.
    if (!_modelFc->isPlaceholder()) doc.ledgerFc = _modelFc->rows();
    if (!_modelUsd->isPlaceholder()) doc.ledgerUsd = _modelUsd->rows();
    doc.totals = _report.totals;
    // Taken before the document is moved into the closure below.
    const QString fileName = cashReportFileName(doc.generatedOn);
    // The closure moves its document out when called, hence `mutable`: it can produce the PDF once
    // only.
    DocumentOutput::share(
        this, _exportEnCours, [doc = std::move(doc)]() mutable { return cashReportPdf(std::move(doc)); }, fileName, kPdfFailure);
}

} // namespace kesoru
