/*
 * Builds the report pages for product stock, production movements and production runs on one
 * shared base. ProductionReportPage::_charger drives a load: it turns to the spinner, reads the
 * heading, calls the subclass's _chargerDonnees to read its rows and fill the shared table, then
 * rebuilds the header, sizes the content and turns to the report. Each subclass keeps what it
 * read, and _buildPdf prints from that. The _loading and _exporting flags keep an export from
 * starting during a load or another export, and _updateExport has to follow a change to either so
 * that the buttons match.
 */
#include "screens/production/production_pages.h"

#include "core/clock.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_tokens.h"
#include "widgets/date_range_dialog.h"
#include "widgets/desktop_print_share_service.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QCursor>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

namespace kesoru {

namespace {

constexpr qreal kMinZoom = 0.4;
constexpr qreal kMaxZoom = 4.0;
// Spare room, in scene pixels, left round the report so it can be dragged a little past its edges.
constexpr int kTravel = 60;

QDate dateOf(const DateTime& d) { return QDate(d.year(), d.month(), d.day()); }

// The report area: dragged to pan, the wheel zooms between 0.4 and 4 times.
class ZoomView : public QGraphicsView {
public:
    using QGraphicsView::QGraphicsView;
    qreal zoom() const { return transform().m11(); }

protected:
    // The target is clamped first and the view is then scaled by target over current, so a step
    // can land exactly on a limit: at 3.8 a notch up asks for 4.37, is held to 4.0 and scales by
    // about 1.05. Accepting the event without calling the base class keeps the wheel from also
    // scrolling.
    void wheelEvent(QWheelEvent* event) override {
        const qreal factor = event->angleDelta().y() > 0 ? 1.15 : 1 / 1.15;
        const qreal target = std::clamp(zoom() * factor, kMinZoom, kMaxZoom);
        scale(target / zoom(), target / zoom());
        event->accept();
    }
};

QLabel* headerLabel(const QString& text, int size, bool bold, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont f = kesoruFont(size, bold ? QFont::Bold : QFont::Normal);
    l->setFont(f);
    l->setStyleSheet(QStringLiteral("color: black; background: transparent;"));
    return l;
}

} // namespace

// Makes page 0, the spinner. The caller has to add its report as the next page, since _charger
// switches between indexes 0 and 1.
QStackedWidget* makeProductionPages(QWidget* parent) {
    auto* pages = new QStackedWidget(parent);
    auto* spinnerPage = new QWidget(pages);
    auto* sp = new QVBoxLayout(spinnerPage);
    sp->addStretch(1);
    sp->addWidget(new KesoruSpinner(accentHue(AccentHue::Teal, false), 36, spinnerPage), 0, Qt::AlignHCenter);
    sp->addStretch(1);
    pages->addWidget(spinnerPage);
    return pages;
}

// Builds the page empty. No load starts here, because _charger relies on the virtual
// _chargerDonnees, which a base constructor cannot dispatch to the subclass.
ProductionReportPage::ProductionReportPage(QString title, int64_t companyId, bool withPeriod, QWidget* parent)
    : KesoruScreen(parent), _title(std::move(title)), _companyId(companyId) {
    setAlwaysLight();
    const auto [debut, fin] = production::periodeParDefaut(Clock::now());
    _debut = debut;
    _fin = fin;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _titleBar = new KesoruTitleBar(_title, this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    if (withPeriod)
        _period = _titleBar->addAction(KesoruIcon::Receipt, QStringLiteral("Choisir une période"), [this] { _choisirPeriode(); });
    _export = _titleBar->addAction(KesoruIcon::Share, QStringLiteral("Exporter en PDF"), [this] { _exportPdf(); });
    column->addWidget(_titleBar);

    _stack = makeProductionPages(this);

    auto* scene = new QGraphicsScene(this);
    _view = new ZoomView(scene, _stack);
    _view->setObjectName(QStringLiteral("reportArea"));
    _view->setDragMode(QGraphicsView::ScrollHandDrag);
    _view->setBackgroundBrush(Qt::white);
    _view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    _view->setFrameShape(QFrame::NoFrame);
    // Made without a parent because QGraphicsScene::addWidget takes only a top-level widget; the
    // scene's proxy then owns it.
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("reportContent"));
    _content->setStyleSheet(QStringLiteral("#reportContent { background: white; }"));
    auto* v = new QVBoxLayout(_content);
    v->setContentsMargins(0, 0, 0, 14);
    v->setSpacing(10);
    _header = new QWidget(_content);
    v->addWidget(_header);
    _table = new QTableWidget(_content);
    _table->setObjectName(QStringLiteral("reportTable"));
    _table->verticalHeader()->setVisible(false);
    _table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _table->setSelectionMode(QAbstractItemView::NoSelection);
    // The table does not scroll by itself: _layoutContent gives it the full size of its rows and
    // columns, and the view around it does the moving.
    _table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The report as it prints.
    const PaperColors paper = paperColors();
    _table->setStyleSheet(QStringLiteral("QTableWidget { background: %1; color: black; gridline-color: %2; border: none; }"
                                         "QHeaderView::section { background: %3; color: black; font-weight: bold;"
                                         " padding: 6px; border: none; border-bottom: 1px solid %4; }")
                              .arg(styleColor(paper.sheet), styleColor(paper.edge), styleColor(paper.band), styleColor(paper.rule)));
    v->addWidget(_table);
    _empty = new QLabel(_content);
    _empty->setObjectName(QStringLiteral("emptyLine"));
    _empty->setStyleSheet(QStringLiteral("color: black; margin: 24px;"));
    _empty->hide();
    v->addWidget(_empty);
    v->addStretch(1);
    scene->addWidget(_content);
    _stack->addWidget(_view);
    column->addWidget(_stack, 1);
    _updateExport();
}

// isHidden tells whether the line itself was hidden, so the answer holds even while the page is
// not on screen, where isVisible would be false.
QString ProductionReportPage::emptyText() const { return _empty->isHidden() ? QString() : _empty->text(); }

QStringList ProductionReportPage::headerLines() const {
    QStringList out;
    for (QLabel* l : _header->findChildren<QLabel*>()) out << l->text();
    return out;
}

void ProductionReportPage::_charger() {
    _loading = true;
    _stack->setCurrentIndex(0);
    _updateExport();
    _enTete = production::chargerEnTete(_companyId, _debut, _fin);
    _chargerDonnees();
    // The on-screen header: two blocks side by side, 56 pixels apart, inside a 14-pixel margin.
    delete _header->layout();
    // Only the direct children are listed: deleting a block also deletes its labels, so a deep
    // list would delete those twice. The old layout goes first because a widget accepts no second
    // one.
    qDeleteAll(_header->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    auto* h = new QHBoxLayout(_header);
    h->setContentsMargins(14, 14, 14, 0);
    h->setSpacing(56);
    const QStringList left = production::blocGauche(_enTete);
    const QStringList right = production::blocDroit(_enTete, _title, Clock::now());
    for (const QStringList* lines : {&left, &right}) {
        auto* block = new QWidget(_header);
        auto* b = new QVBoxLayout(block);
        b->setContentsMargins(0, 0, 0, 0);
        b->setSpacing(2);
        for (int i = 0; i < lines->size(); ++i)
            b->addWidget(headerLabel((*lines)[i], i == 0 ? (lines == &left ? 15 : 14) : 11, i == 0, block));
        h->addWidget(block, 0, Qt::AlignTop);
    }
    h->addStretch(1);
    // _loading has to be cleared before _updateExport, or the export would stay disabled.
    // _layoutContent comes once the header and table are filled, since it measures both.
    _loading = false;
    _layoutContent();
    _stack->setCurrentIndex(1);
    _updateExport();
}

// Leaves a table with headings and no rows, so the caller sets the row count next. A heading
// beyond the end of aligns is set to the left.
void ProductionReportPage::_showTable(const QStringList& headings, const std::vector<Qt::Alignment>& aligns) {
    // A page read again starts from a bare table: no line of marks or span is left over.
    _table->clearSpans();
    _table->setRowCount(0);
    _table->setColumnCount(int(headings.size()));
    _table->setHorizontalHeaderLabels(headings);
    for (int c = 0; c < headings.size(); ++c)
        if (QTableWidgetItem* item = _table->horizontalHeaderItem(c))
            item->setTextAlignment((c < int(aligns.size()) ? aligns[size_t(c)] : Qt::AlignLeft) | Qt::AlignVCenter);
    _table->show();
    _empty->hide();
}

void ProductionReportPage::_showEmpty(const QString& text) {
    _table->hide();
    _empty->setText(text);
    _empty->show();
}

void ProductionReportPage::_layoutContent() {
    // isVisibleTo asks whether the table would show along with _content, so a table hidden by
    // _showEmpty is skipped, while one on a page not yet shown is still measured.
    if (_table->isVisibleTo(_content)) {
        _table->resizeColumnsToContents();
        _table->resizeRowsToContents();
        int w = 0;
        // Each fitted column gets 24 pixels more: columns of 80, 60 and 100 become 104, 84 and
        // 124, so w is 312 and the table is fixed at 314 wide.
        for (int c = 0; c < _table->columnCount(); ++c) {
            _table->setColumnWidth(c, _table->columnWidth(c) + 24);
            w += _table->columnWidth(c);
        }
        int h = _table->horizontalHeader()->height();
        for (int r = 0; r < _table->rowCount(); ++r) h += _table->rowHeight(r);
        _table->setFixedSize(w + 2, h + 2);
    }
    _content->adjustSize();
    QGraphicsScene* scene = _view->scene();
    const QRectF r(0, 0, _content->width(), _content->height());
    // A report of 800 by 500 gives a scene from -60,-60 to 860,560. The view then goes back to the
    // report's top left corner, with its zoom unchanged.
    scene->setSceneRect(r.adjusted(-kTravel, -kTravel, kTravel, kTravel));
    _view->centerOn(0, 0);
}

void ProductionReportPage::_updateExport() {
    _export->setEnabled(!_loading && !_exporting);
    _export->setToolTip(QStringLiteral("Exporter en PDF"));
    _export->setIcon(_exporting ? QIcon() : kesoruIcon(KesoruIcon::Share, Qt::white));
    _export->setText(_exporting ? QStringLiteral("…") : QString());
    if (_period) _period->setEnabled(!_loading);
}

// Works in two steps: the PDF fonts are loaded, then the document is built and shared. _exporting
// goes up before the first step, so a second click returns at once.
void ProductionReportPage::_exportPdf() {
    if (_exporting || _loading) return;
    _exporting = true;
    _updateExport();
    const auto fin = [this] {
        _exporting = false;
        _updateExport();
    };
    auto sharing = std::make_shared<bool>(false); // the export stays on until the share is over
    run(
        PdfFonts::theme(), QString(),
        [this, fin, sharing](PdfTheme theme) {
            *sharing = true;
            run(printShareService().sharePdf(this, _buildPdf(theme), _fileName()), QString(), [] {}, fin);
        },
        [fin, sharing] {
            // Once the share has begun, its own run is given fin; otherwise fin is called here, so
            // that an export that stops at the fonts gives the button back.
            if (!*sharing) fin();
        });
}

void ProductionReportPage::setPeriode(const QDate& from, const QDate& to) {
    _debut = DateTime::local(from.year(), from.month(), from.day());
    _fin = DateTime::local(to.year(), to.month(), to.day());
    _charger();
}

void ProductionReportPage::_choisirPeriode() {
    const DateTime now = Clock::now();
    // The last day on offer is the date 24 hours from now: on 10 March at 15:00 it is 11 March.
    const QDate last = dateOf(now.addSeconds(24 * 3600));
    auto picking = DateRangeDialog::pick(this, QStringLiteral("Choisir une période"), QDate(2020, 1, 1), last,
                                         {dateOf(_debut), dateOf(_fin)});
    run(std::move(picking), QString(), [this](std::optional<DateRangeDialog::Range> range) {
        if (range) setPeriode(range->first, range->second);
    });
}

// --- Product stock

StockActuelPage::StockActuelPage(int64_t companyId, std::optional<int64_t> succursaleId, QWidget* parent)
    : ProductionReportPage(QStringLiteral("Stock de produit"), companyId, false, parent), _succursaleId(succursaleId) {
    setObjectName(QStringLiteral("StockActuelPage"));
}

void StockActuelPage::_chargerDonnees() {
    _produits = production::produitsEnStock(_companyId, _succursaleId);
    _showTable({QStringLiteral("Produit"), QStringLiteral("Nature"), QStringLiteral("Stock disponible")},
               {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight});
    QTableWidget* t = table();
    // An empty stock still gets one row to hold its message, which keeps the headings in view,
    // unlike the production report, which hides its table.
    t->setRowCount(std::max<int>(1, int(_produits.size())));
    if (_produits.empty()) {
        t->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Aucun produit")));
        t->setItem(0, 1, new QTableWidgetItem());
        t->setItem(0, 2, new QTableWidgetItem());
        return;
    }
    for (int r = 0; r < int(_produits.size()); ++r) {
        const Product& p = _produits[size_t(r)];
        t->setItem(r, 0, new QTableWidgetItem(p.name));
        t->setItem(r, 1, new QTableWidgetItem(production::natureLibelle(p)));
        auto* stock = new QTableWidgetItem(Product::formatQuantity(p.stock));
        QFont f = stock->font();
        f.setBold(true);
        stock->setFont(f);
        stock->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        stock->setForeground(p.stock > 0 ? QColor(Qt::black) : toneColors(StatusTone::Danger, false).solid);
        t->setItem(r, 2, stock);
    }
}

// Prints the products read by the last load, not a fresh query; only the time is taken anew.
QByteArray StockActuelPage::_buildPdf(const PdfTheme& theme) const {
    return production::stockPdf(theme, _enTete, _produits, Clock::now());
}

QString StockActuelPage::_fileName() const { return production::stockFileName(Clock::now()); }

// --- Production movements

MouvementsProductionPage::MouvementsProductionPage(int64_t companyId, QWidget* parent)
    : ProductionReportPage(QStringLiteral("Mouvement de production"), companyId, true, parent) {
    setObjectName(QStringLiteral("MouvementsProductionPage"));
}

void MouvementsProductionPage::_chargerDonnees() {
    _rows = production::mouvementsProduction(_companyId, _debut, _fin);
    _showTable({QStringLiteral("Date"), QStringLiteral("Référence"), QStringLiteral("Produit"), QStringLiteral("Sens"),
                QStringLiteral("Quantité"), QStringLiteral("Valeur")},
               {Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignLeft, Qt::AlignRight, Qt::AlignRight});
    QTableWidget* t = table();
    t->setRowCount(std::max<int>(1, int(_rows.size())));
    if (_rows.empty()) {
        t->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Aucun mouvement sur cette période")));
        for (int c = 1; c < 6; ++c) t->setItem(0, c, new QTableWidgetItem());
        return;
    }
    // Taken once, so that all the rows are formatted against the same moment.
    const DateTime now = Clock::now();
    for (int r = 0; r < int(_rows.size()); ++r) {
        const production::CellulesMouvement c = production::cellulesMouvement(_rows[size_t(r)], now);
        t->setItem(r, 0, new QTableWidgetItem(c.date));
        t->setItem(r, 1, new QTableWidgetItem(c.reference));
        t->setItem(r, 2, new QTableWidgetItem(c.produit));
        auto* sens = new QTableWidgetItem(c.sens);
        QFont f = sens->font();
        f.setBold(true);
        sens->setFont(f);
        sens->setForeground(production::couleurSens(c.entree));
        t->setItem(r, 3, sens);
        for (const auto& [col, text] : {std::pair{4, c.quantite}, std::pair{5, c.valeur}}) {
            auto* item = new QTableWidgetItem(text);
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            t->setItem(r, col, item);
        }
    }
}

QByteArray MouvementsProductionPage::_buildPdf(const PdfTheme& theme) const {
    return production::mouvementsPdf(theme, _enTete, _rows, Clock::now());
}

QString MouvementsProductionPage::_fileName() const { return production::mouvementsFileName(_debut, _fin); }

// --- Production report

RapportPage::RapportPage(int64_t companyId, QWidget* parent)
    : ProductionReportPage(QStringLiteral("Rapport de production"), companyId, true, parent) {
    setObjectName(QStringLiteral("RapportPage"));
}

void RapportPage::_chargerDonnees() {
    _rapport = production::chargerRapport(_companyId, _debut, _fin, _noms);
    _marksBoxes.clear();
    // The marks must be read before the loop below, which asks isRefused for each run. With costs
    // of 1000, 400 and 250 and the second refused, a total of 1650 falls to 1250; the run itself
    // keeps its line in the table.
    _marks.read();
    // A run the server refused is not a production done: its cost leaves the total.
    for (const ProductionMouvement& run : _rapport.runs)
        if (_marks.isRefused(run.id)) _rapport.total -= run.coutTotalMatieres;
    if (_rapport.runs.empty()) {
        _showEmpty(QStringLiteral("Aucune production sur cette période"));
        return;
    }
    const std::vector<Qt::Alignment> aligns{Qt::AlignLeft,  Qt::AlignLeft,  Qt::AlignLeft, Qt::AlignRight,
                                            Qt::AlignRight, Qt::AlignRight, Qt::AlignLeft};
    _showTable({QStringLiteral("N°"), QStringLiteral("Date"), QStringLiteral("Recette"), QStringLiteral("Réf. saisie"),
                QStringLiteral("Quantité produite"), QStringLiteral("Coût matières"), QStringLiteral("Par")},
               aligns);
    QTableWidget* t = table();
    const int runs = int(_rapport.runs.size());
    // n counts a line for each run and one more for each run with marks, so it is also the index
    // of the total's row. With three runs and marks on the second, n is 4: rows 0 and 1 are runs,
    // 2 the marks, 3 the last run and 4 the total.
    int n = runs;
    for (const ProductionMouvement& run : _rapport.runs)
        if (_marks.refusalOf(run.id) || _marks.conflictOf(run.id)) ++n;
    t->setRowCount(n + 1);
    for (int i = 0, r = 0; i < runs; ++i, ++r) {
        const ProductionMouvement& run = _rapport.runs[size_t(i)];
        const QStringList cells = production::cellulesRun(run, _noms);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            // aligns has seven entries and is indexed unchecked, so cellulesRun may not return
            // more cells than that.
            item->setTextAlignment(aligns[size_t(c)] | Qt::AlignVCenter);
            t->setItem(r, c, item);
        }
        const std::optional<QString> refusal = _marks.refusalOf(run.id), conflict = _marks.conflictOf(run.id);
        if (!refusal && !conflict) continue;
        // The run's marks on a line of their own under it, across the table.
        ++r;
        auto* marks = new SyncMarksBox(t);
        marks->setMarks(refusal, conflict);
        t->setSpan(r, 0, 1, 7);
        t->setCellWidget(r, 0, marks);
        t->setRowHeight(r, marks->height() + 6);
        // Kept under the run's index, not the table row: with marks on the second of three runs,
        // the box in row 2 is stored under 1.
        _marksBoxes[i] = marks;
        // The settlement menu needs a conflict and a run id, so a refusal alone gets no click
        // handler. The id is copied because _rapport is replaced on each load, and read-only is
        // tested at the click, so it follows the state of that moment.
        if (conflict && run.id)
            connect(marks, &SyncMarksBox::clicked, this, [this, id = *run.id] {
                if (!isReadOnly()) openSettlementMenu(this, QCursor::pos(), _marks.table(), id, [this] { reload(); });
            });
    }
    // Fills the last row with blank cells first; the total then replaces the blank in column 5,
    // under the material costs, and setItem deletes the item it displaces.
    for (int c = 0; c < 7; ++c) t->setItem(n, c, new QTableWidgetItem());
    auto* total = new QTableWidgetItem(production::francs(_rapport.total));
    QFont f = total->font();
    f.setBold(true);
    total->setFont(f);
    total->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    t->setItem(n, 5, total);
}

// _rapport already carries the total less the refused runs, so the PDF is built from the same sum
// as the table.
QByteArray RapportPage::_buildPdf(const PdfTheme& theme) const {
    return production::rapportPdf(theme, _enTete, _rapport, _noms, Clock::now());
}

QString RapportPage::_fileName() const { return production::rapportFileName(_debut, _fin); }

} // namespace kesoru
