/*
 * Builds the sales analysis page and fills it from one result held in _result. A period change
 * updates _periode and reloads. The load checks access, turns the period into a date range, reads
 * the local database, renders, then starts a background sync that reads again if it reports
 * success. Widgets are built once in the constructor; _render and its helpers just rewrite texts,
 * colours and visibility, apart from the list rows, which are rebuilt. _applyTheme renders again
 * from the same result when the palette changes, so no new read is needed for that.
 */
#include "screens/caisse/analyse_screen.h"

#include "core/clock.h"
#include "models/product.h"
#include "screens/caisse/background_sync.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/sync/sync_service.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "widgets/date_range_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/form_fields.h"
#include "widgets/stat_grid_layout.h"

#include <QAction>
#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kesoru {

namespace {

namespace vm = analyse;
const QString kFc = QStringLiteral(" FC");
// Limits the rows drawn, not the count: with 35 unsold products the title says 35 and the list
// stops at 20.
constexpr int kUnsoldShown = 20;
constexpr int kLabelWidth = 90;
constexpr int kAmountWidth = 70;
// Height of one bar row, shared by sizeHint() and paintEvent(); both must use it or the last rows
// are cut off.
constexpr int kBarRow = 28;

// Goes through Clock, so the initial period and the latest date of the range dialog follow the
// same source of time.
QDate today() {
    const DateTime now = Clock::now();
    return {now.year(), now.month(), now.day()};
}

// Expects a month from 1 to 12. Any other number gives an empty string through value(): month 0,
// which an invalid QDate reports, looks up index -1.
QString moisLabel(int month) {
    static const QStringList names = {QStringLiteral("Janvier"), QStringLiteral("Février"), QStringLiteral("Mars"),
                                      QStringLiteral("Avril"),   QStringLiteral("Mai"),     QStringLiteral("Juin"),
                                      QStringLiteral("Juillet"), QStringLiteral("Août"),    QStringLiteral("Septembre"),
                                      QStringLiteral("Octobre"), QStringLiteral("Novembre"), QStringLiteral("Décembre")};
    return names.value(month - 1);
}

QString jour(QDate d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// The sales, expenses and products the page reads, one after the other.
QCoro::Task<bool> syncSources() {
    // Static, so the list outlives each suspension of the coroutine that is handed it.
    static const std::vector<caisse::SyncEntry> entries{&SyncService::syncVentesOnly, &SyncService::syncDepensesOnly,
                                                        &SyncService::syncProductsOnly};
    QCoro::Task<bool> syncing = caisse::syncAnySucceeded(entries);
    co_return co_await syncing;
}

// The parent owns the label, but nothing is laid out here: the caller adds it to a layout.
QLabel* label(const QString& text, QWidget* parent, int size, QFont::Weight weight = QFont::Normal) {
    auto* l = new QLabel(text, parent);
    l->setFont(kesoruFont(size, weight));
    return l;
}

// A row of the lists: two lines on the left, the figures on the right.
struct ListRow {
    // The struct is a short-lived handle. The widgets belong to the card given as parent and stay
    // after the ListRow goes out of scope. The left column takes all the stretch, so whatever is
    // added to the line later sits at the right edge.
    ListRow(QWidget* card, const QString& name) : widget(new QWidget(card)), line(new QHBoxLayout(widget)), _left(new QVBoxLayout) {
        widget->setObjectName(name);
        line->setContentsMargins(0, 4, 0, 4);
        line->addLayout(_left, 1);
    }
    // Creates a label on the row without placing it; the caller puts it in a layout. The object
    // name matters beyond styling, as rowTexts() finds the label by it.
    QLabel* label(const QString& text, const QString& name, int size, QFont::Weight weight, const QString& style = {}) const {
        QLabel* l = kesoru::label(text, widget, size, weight);
        l->setObjectName(name);
        if (!style.isEmpty()) l->setStyleSheet(style);
        return l;
    }
    // Same as label(), but also stacks the result in the left column, so the order of calls is the
    // order from top to bottom.
    QLabel* left(const QString& text, const QString& name, int size, QFont::Weight weight, const QString& style = {}) const {
        QLabel* l = label(text, name, size, weight, style);
        _left->addWidget(l);
        return l;
    }
    // Must stay declared before line: members are initialised in declaration order, and the layout
    // is constructed on this widget.
    QWidget* widget;
    QHBoxLayout* line;

private:
    QVBoxLayout* _left;
};

} // namespace

// ---- bars ---------------------------------------------------------------------------------

AnalyseBars::AnalyseBars(QWidget* parent) : QWidget(parent) {
    // With a fixed vertical policy the height is exactly what sizeHint() returns, hence the
    // updateGeometry() call whenever the entries change.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Keeps the entries in the order given; the first kDrawn are painted, so the caller decides the
// ranking. The reference is the largest amount over all entries, including those not drawn, and
// never falls below 0.
void AnalyseBars::setEntries(std::vector<std::pair<QString, double>> entries, QColor bar) {
    _entries = std::move(entries);
    _reference = 0;
    for (const auto& e : _entries) _reference = std::max(_reference, e.second);
    _bar = bar;
    // The number of rows may have changed, and with it the fixed height; without this the layout
    // would keep the old size.
    updateGeometry();
    update();
}

void AnalyseBars::setDark(bool dark) {
    _dark = dark;
    update();
}

int AnalyseBars::drawnCount() const { return std::min<int>(kDrawn, int(_entries.size())); }

// Length of a bar relative to the largest amount. With a reference of 200, an amount of 50 gives
// 0.25, while 1 would give 0.005 and is raised to 0.02 so a sliver stays visible. Negative amounts
// also end at 0.02. A reference of 0 returns early, which avoids a division by zero.
double AnalyseBars::fraction(int i) const {
    if (!(_reference > 0)) return 0.02;
    return std::clamp(_entries.at(size_t(i)).second / _reference, 0.02, 1.0);
}

QString AnalyseBars::amountText(int i) const { return AnalyseScreen::_fmt(_entries.at(size_t(i)).second) + kFc; }

// Three entries give 3 * 28 + 8 = 92 pixels: the rows plus the 4 pixels paintEvent() leaves above
// the first one and 4 more below.
QSize AnalyseBars::sizeHint() const { return {320, drawnCount() * kBarRow + 8}; }

// Paints each row from left to right: a label column of fixed width, a track that takes the
// remaining width, and the amount aligned right. The coloured bar is drawn over the track, so the
// track has to come first.
void AnalyseBars::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const KesoruDesktopPalette pal(_dark);
    const QColor text = pageText(_dark);
    const QColor track = toneColors(StatusTone::Neutral, _dark).tint;
    p.setFont(kesoruFont(12));
    const QFontMetrics fm(p.font());
    for (int i = 0; i < drawnCount(); ++i) {
        const int y = 4 + i * kBarRow;
        const QRect labelRect(0, y, kLabelWidth, kBarRow - 6);
        p.setPen(text);
        p.drawText(labelRect, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(drawnLabel(i), Qt::ElideRight, kLabelWidth - 6));
        const int trackLeft = kLabelWidth;
        // At a width of 320 the track gets 320 - 90 - 70 - 8 = 152 pixels. The minimum of 10 keeps
        // the width positive when the widget is narrower than its two text columns.
        const int trackWidth = std::max(10, width() - kLabelWidth - kAmountWidth - 8);
        // Centres the 18 pixel track in the 22 pixels used by the row, which puts it 2 pixels
        // below the top of the row.
        const QRectF trackRect(trackLeft, y + (kBarRow - 6 - 18) / 2.0, trackWidth, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(track);
        p.drawRoundedRect(trackRect, 9, 9);
        p.setBrush(_bar);
        p.drawRoundedRect(QRectF(trackRect.left(), trackRect.top(), trackRect.width() * fraction(i), 18), 9, 9);
        p.setPen(text);
        // Elided on the left, so a long amount loses its leading characters and the currency
        // suffix stays readable.
        p.drawText(QRect(width() - kAmountWidth, y, kAmountWidth, kBarRow - 6), Qt::AlignRight | Qt::AlignVCenter,
                   fm.elidedText(amountText(i), Qt::ElideLeft, kAmountWidth));
    }
}

// ---- screen -------------------------------------------------------------------------------

QString AnalyseScreen::_fmt(double amount) { return money::groupe(amount); }

// Builds the sections from top to bottom, in the order they are added to the column. Cards,
// section titles and muted labels are registered in _cards, _sectionTitles and _muted, which
// _applyTheme() walks to style them.
AnalyseScreen::AnalyseScreen(QWidget* parent)
    : ModuleList<AnalyseTopProduit>({.title = QStringLiteral("Analyse des ventes"),
                                     .objectName = QStringLiteral("AnalyseScreen"),
                                     .search = false,
                                     .filterChips = false},
                                    parent),
      _periode(vm::Periode::initial(today())) {
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("analyseBody"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _content = new QWidget(scroll);
    _content->setObjectName(QStringLiteral("analyseContent"));
    auto* col = new QVBoxLayout(_content);
    col->setContentsMargins(0, 0, 0, 16);
    col->setSpacing(12);

    // Period selector.
    _selector = _card(col, QStringLiteral("periodSelector"));
    auto* sel = new QHBoxLayout(_selector);
    sel->setContentsMargins(6, 4, 6, 4);
    _prev = new QToolButton(_selector);
    _prev->setObjectName(QStringLiteral("periodPrevious"));
    _prev->setText(QStringLiteral("‹"));
    _next = new QToolButton(_selector);
    _next->setObjectName(QStringLiteral("periodNext"));
    _next->setText(QStringLiteral("›"));
    for (QToolButton* b : {_prev, _next}) {
        b->setFont(kesoruFont(20, QFont::Bold));
        b->setAutoRaise(true);
        b->setCursor(Qt::PointingHandCursor);
    }
    _caption = new QPushButton(_selector);
    _caption->setObjectName(QStringLiteral("periodCaption"));
    _caption->setFlat(true);
    _caption->setFont(kesoruFont(15, QFont::Bold));
    _typeButton = new QToolButton(_selector);
    _typeButton->setObjectName(QStringLiteral("periodType"));
    _typeButton->setToolTip(QStringLiteral("Type de période"));
    _typeButton->setAutoRaise(true);
    _typeButton->setPopupMode(QToolButton::InstantPopup);
    _typeMenu = new QMenu(_typeButton);
    for (const auto& [value, caption] : {std::pair{vm::kMois, QStringLiteral("Par mois")},
                                         std::pair{vm::kAnnee, QStringLiteral("Par année")},
                                         std::pair{vm::kPersonnalise, QStringLiteral("Période personnalisée")}}) {
        QAction* a = _typeMenu->addAction(caption);
        a->setCheckable(true);
        a->setData(value);
        // The value is copied into the lambda because the list that the loop variable refers to is
        // gone once the loop ends.
        connect(a, &QAction::triggered, this, [this, value = value] { _choisirTypePeriode(value); });
        _typeActions << a;
    }
    _typeButton->setMenu(_typeMenu);
    sel->addWidget(_prev);
    sel->addWidget(_caption, 1);
    sel->addWidget(_next);
    sel->addWidget(_typeButton);
    connect(_prev, &QToolButton::clicked, this, [this] {
        // Two cases are enough: _renderPeriod() disables both arrows for a custom range, so
        // anything other than a year is a month here.
        _periode.typePeriode == vm::kAnnee ? _changerAnnee(-1) : _changerMois(-1);
    });
    connect(_next, &QToolButton::clicked, this, [this] {
        _periode.typePeriode == vm::kAnnee ? _changerAnnee(1) : _changerMois(1);
    });
    connect(_caption, &QPushButton::clicked, this, [this] { _choisirPeriodePersonnalisee(); });

    // Verdict banner.
    _banner = new QWidget(_content);
    _banner->setObjectName(QStringLiteral("verdictBanner"));
    auto* ban = new QVBoxLayout(_banner);
    ban->setContentsMargins(18, 14, 18, 14);
    ban->setSpacing(4);
    _verdictCaption = label(QString(), _banner, 13, QFont::Bold);
    _verdictAmount = label(QString(), _banner, 24, QFont::Bold);
    _verdictLine = label(QString(), _banner, 12);
    _verdictLine->setWordWrap(true);
    ban->addWidget(_verdictCaption);
    ban->addWidget(_verdictAmount);
    ban->addWidget(_verdictLine);
    col->addWidget(_banner);

    // Headline figures.
    auto* grid = new QWidget(_content);
    auto* gridLayout = new StatGridLayout(grid, 200, 10);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    // The order of the titles must match the kpis array in _render(), which fills the cards by
    // index.
    for (const QString& title : {QStringLiteral("Chiffre d'affaires (HT)"), QStringLiteral("Coût des marchandises"),
                                 QStringLiteral("Marge brute"), QStringLiteral("Dépenses d'exploitation")}) {
        auto* card = new FigureCard(title.toUpper(), QString(), grid);
        card->setMaximumHeight(100);
        gridLayout->addWidget(card);
        _kpis << card;
    }
    col->addWidget(grid);

    // Currency chips.
    _chipRow = new QWidget(_content);
    auto* chips = new QHBoxLayout(_chipRow);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(10);
    _chipFc = label(QString(), _chipRow, 13, QFont::DemiBold);
    _chipUsd = label(QString(), _chipRow, 13, QFont::DemiBold);
    for (QLabel* chip : {_chipFc, _chipUsd}) {
        chip->setAlignment(Qt::AlignCenter);
        // Both chips have the same stretch: they share the row equally, and one takes it all when
        // the other is hidden.
        chips->addWidget(chip, 1);
    }
    col->addWidget(_chipRow);

    // Trend.
    _tendanceTitle = _sectionTitle(QString(), col);
    QWidget* chartCard = _card(col, QStringLiteral("trendCard"));
    auto* chartCol = new QVBoxLayout(chartCard);
    chartCol->setContentsMargins(6, 6, 6, 6);
    auto* chart = new QChart;
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(0, 4, 0, 0));
    chart->setAnimationOptions(QChart::SeriesAnimations);
    chart->setAnimationDuration(150);
    // This line is the upper edge of the area and is not added to the chart itself. QAreaSeries
    // does not own its boundary series, so the chart is made the parent to free it.
    _series = new QLineSeries(chart);
    auto* area = new QAreaSeries(_series);
    // The area must remain the first series of the chart: _renderChart() fetches it back at index
    // 0 and casts it.
    chart->addSeries(area);
    _axisX = new QCategoryAxis(chart);
    _axisY = new QCategoryAxis(chart);
    for (QCategoryAxis* axis : {_axisX, _axisY}) {
        // Puts each label at its category's value instead of in the middle of the interval, so a
        // label lines up with its point.
        axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        axis->setLabelsFont(kesoruFont(9));
        axis->setLineVisible(false);
    }
    _axisX->setGridLineVisible(false);
    // The axes have to be added to the chart before the series can be attached to them.
    chart->addAxis(_axisX, Qt::AlignBottom);
    chart->addAxis(_axisY, Qt::AlignLeft);
    area->attachAxis(_axisX);
    area->attachAxis(_axisY);
    // The view takes ownership of the chart, which was created without a parent.
    _chart = new QChartView(chart, chartCard);
    _chart->setObjectName(QStringLiteral("trendChart"));
    _chart->setRenderHint(QPainter::Antialiasing);
    _chart->setFixedHeight(200);
    _chart->setStyleSheet(QStringLiteral("background: transparent;"));
    chartCol->addWidget(_chart);
    _trendEmpty = _emptyCard(QStringLiteral("Aucune vente enregistrée sur la période."), col);

    // Revenue and expenses.
    _sectionTitle(QStringLiteral("Chiffre d'affaires par catégorie"), col);
    _revenueBars = new AnalyseBars(_content);
    _revenueBars->setObjectName(QStringLiteral("revenueBars"));
    col->addWidget(_revenueBars);
    _revenueEmpty = _emptyCard(QStringLiteral("Aucune donnée pour cette période."), col);
    _sectionTitle(QStringLiteral("Dépenses par catégorie"), col);
    _expenseBars = new AnalyseBars(_content);
    _expenseBars->setObjectName(QStringLiteral("expenseBars"));
    col->addWidget(_expenseBars);
    _expenseEmpty = _emptyCard(QStringLiteral("Aucune dépense enregistrée sur la période."), col);

    // Lists.
    _sectionTitle(QStringLiteral("Meilleur produit vendu par catégorie"), col);
    _topCard = _card(col, QStringLiteral("topCard"));
    _topList = new QVBoxLayout(_topCard);
    _topList->setContentsMargins(14, 10, 14, 10);
    _topEmpty = _emptyCard(QStringLiteral("Aucune vente enregistrée sur la période."), col);
    _unsoldTitle = _sectionTitle(QString(), col);
    _unsoldCard = _card(col, QStringLiteral("unsoldCard"));
    _unsoldList = new QVBoxLayout(_unsoldCard);
    _unsoldList->setContentsMargins(14, 10, 14, 10);
    _unsoldEmpty = _emptyCard(QStringLiteral("Tous vos produits se sont vendus au moins une fois sur la période !"), col);

    _sectionTitle(QStringLiteral("Détail des dépenses de la période"), col);
    QWidget* infoCard = _card(col, QStringLiteral("infoCard"));
    auto* infoCol = new QVBoxLayout(infoCard);
    infoCol->setContentsMargins(14, 12, 14, 12);
    for (const QString& text :
         {QStringLiteral("Le résultat net compare la marge brute de vos ventes à vos dépenses d'exploitation sur la "
                         "période. Un résultat positif signifie que l'entreprise a gagné de l'argent sur cette période ; "
                         "un résultat négatif signifie qu'elle en a perdu."),
          QStringLiteral("Les investissements (matériel, travaux...) sont affichés séparément : ce ne sont pas des "
                         "pertes, mais des dépenses qui créent de la valeur durable pour l'entreprise.")}) {
        QLabel* l = label(text, infoCard, 12);
        l->setWordWrap(true);
        infoCol->addWidget(l);
        _muted << l;
    }
    col->addStretch(1);
    scroll->setWidget(_content);
    // The page's own background shows through, in both palettes.
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns automatic background filling on for its widget, so this has to come after
    // that call.
    _content->setAutoFillBackground(false);

    setBody(scroll);
    // Shows the caption and the button states before any load. It touches the arrows, the menu
    // actions and the trend title, so all of them must exist by now.
    _renderPeriod();
}

AnalyseScreen::~AnalyseScreen() = default;

// Makes an unstyled card and registers it. Its look comes from _applyTheme(), which selects by
// object name and returns early while the palette stays the same; a card created after the first
// styling would therefore stay plain until the palette changes.
QWidget* AnalyseScreen::_card(QVBoxLayout* into, const QString& name) {
    auto* card = new QWidget(_content);
    card->setObjectName(name);
    into->addWidget(card);
    _cards << card;
    return card;
}

QLabel* AnalyseScreen::_sectionTitle(const QString& text, QVBoxLayout* into) {
    QLabel* title = makeSectionTitle(text, _content);
    into->addWidget(title);
    _sectionTitles << title;
    return title;
}

// The empty state: a check above the message, in the same card as the lists.
QLabel* AnalyseScreen::_emptyCard(const QString& text, QVBoxLayout* into) {
    // The method returns the message label, not the card. Callers show or hide the whole card
    // through parentWidget() of that label.
    QWidget* card = _card(into, QStringLiteral("emptyCard"));
    auto* c = new QVBoxLayout(card);
    c->setContentsMargins(14, 16, 14, 16);
    auto* mark = new QLabel(card);
    mark->setAlignment(Qt::AlignCenter);
    mark->setPixmap(kesoruIconPixmap(KesoruIcon::Check, toneSolid(StatusTone::Success), 32, devicePixelRatioF()));
    QLabel* message = label(text, card, 13);
    message->setObjectName(QStringLiteral("emptyMessage"));
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    c->addWidget(mark);
    c->addWidget(message);
    _muted << message;
    // Hidden until _render() knows whether the section has data.
    card->hide();
    return message;
}

// ---- loading ------------------------------------------------------------------------------

void AnalyseScreen::_startLoad(int generation, ListPeriod) {
    // Access is read again at each load, so a change of user or rights takes effect at the next
    // one. A refused load stops before any database read or sync.
    const vm::Access access = vm::accessOf(AuthService::instance().getCurrentUser());
    _canView = access.canView;
    _isAdmin = access.isAdmin;
    if (!_canView) {
        _loadRefused(generation, QStringLiteral("Accès non autorisé à cet écran"));
        return;
    }
    // Without admin rights the type menu is hidden, and the period is brought back to the month
    // even if another type had been set. This must precede _renderPeriod() and the range
    // computation, as both read the type.
    if (!_isAdmin) _periode.typePeriode = vm::kMois;
    _renderPeriod();
    // Local data comes first, so the page has figures without waiting for the sync started on the
    // next line.
    _loadFromLocal(generation);
    _syncInBackground();
}

void AnalyseScreen::_loadData() { reload(); }

// Every read is synchronous: the load started last is the one shown.
void AnalyseScreen::_loadFromLocal(int generation) {
    // Counts each read that is started, including those that end in an error.
    ++_localLoads;
    AuthService& auth = AuthService::instance();
    vm::LoadArgs args;
    args.companyId = auth.getCompanyId();
    args.succursaleId = auth.getCurrentSuccursale().id;
    std::tie(args.debut, args.fin) = vm::computeRange(_periode);
    vm::Loaded loaded = vm::loadFromLocal(DatabaseService::instance(), args);
    // On an error the method leaves before touching _result, so the figures of the last successful
    // read are kept.
    if (loaded.error) {
        _loadFailed(generation, *loaded.error);
        return;
    }
    _result = std::move(*loaded.result);
    _render();
    // A copy, because _result must stay whole: _applyTheme() can call _render() on it at any later
    // time.
    std::vector<AnalyseTopProduit> rows = _result->topProduits;
    // A generation of 0 or more belongs to a load begun by _startLoad(), which has to be
    // completed. The refresh after a sync passes -1 and just replaces the rows.
    if (generation >= 0) _finishLoad(generation, std::move(rows));
    else setRows(std::move(rows));
}

// Reads the database again rather than calling _startLoad(), which would launch another sync after
// each successful one.
void AnalyseScreen::_syncInBackground() {
    run(syncSources(), QString(), [this](bool anySuccess) {
        if (anySuccess) _loadFromLocal(-1);
    });
}

// ---- period -------------------------------------------------------------------------------

QString AnalyseScreen::_periodeLabel() const {
    // A custom period without a chosen range matches neither of the first two cases and falls back
    // to the month label.
    if (_periode.typePeriode == vm::kAnnee) return QStringLiteral("Année ") + QString::number(_periode.annee);
    if (_periode.typePeriode == vm::kPersonnalise && _periode.plagePersonnalisee)
        return jour(_periode.plagePersonnalisee->first) + QStringLiteral("  →  ") + jour(_periode.plagePersonnalisee->second);
    return moisLabel(_periode.moisSelectionne.month()) + QLatin1Char(' ') + QString::number(_periode.moisSelectionne.year());
}

// Brings the selector in line with _periode. Arrows and caption exclude each other: the arrows
// step through months or years, while the caption opens the range dialog and is enabled for a
// custom period alone.
void AnalyseScreen::_renderPeriod() {
    const bool custom = _periode.typePeriode == vm::kPersonnalise;
    _prev->setEnabled(!custom);
    _next->setEnabled(!custom);
    _caption->setEnabled(custom);
    _caption->setText(_periodeLabel());
    _typeButton->setVisible(_isAdmin);
    // Clicking a checkable action toggles it, so choosing the current type again would clear its
    // mark; this puts it back. setChecked() does not emit triggered, so _choisirTypePeriode() is
    // not entered again.
    for (QAction* a : _typeActions) a->setChecked(a->data().toString() == _periode.typePeriode);
    _tendanceTitle->setText(QStringLiteral("Évolution des ventes (") + _periodeLabel() + QLatin1Char(')'));
}

void AnalyseScreen::_changerMois(int step) {
    // addMonths() carries over the year: one step forward from December 2024 gives January 2025.
    _periode.moisSelectionne = _periode.moisSelectionne.addMonths(step);
    _renderPeriod();
    _loadData();
}

void AnalyseScreen::_changerAnnee(int step) {
    _periode.annee += step;
    _renderPeriod();
    _loadData();
}

void AnalyseScreen::_choisirTypePeriode(const QString& value) {
    _periode.typePeriode = value;
    _renderPeriod();
    // A custom period needs a range before it can be loaded, so the dialog comes first and the
    // load starts from setPlage(). A range chosen earlier is reused without asking.
    if (value == vm::kPersonnalise && !_periode.plagePersonnalisee) _choisirPeriodePersonnalisee();
    else _loadData();
}

void AnalyseScreen::_choisirPeriodePersonnalisee() {
    const QDate last = today();
    // A month after today would offer a range ending before it starts: it is clamped to today.
    DateRangeDialog::Range initial = _periode.plagePersonnalisee.value_or(
        DateRangeDialog::Range{QDate(_periode.moisSelectionne.year(), _periode.moisSelectionne.month(), 1), last});
    // With today on 10 May and June selected, the proposal starts as 1 June to 10 May. The start
    // is pulled back to 10 May, then the end is raised to at least the start and capped at today,
    // giving 10 May to 10 May. The start has to be clamped first, since the end depends on it.
    initial.first = std::min(initial.first, last);
    initial.second = std::min(std::max(initial.second, initial.first), last);
    run(DateRangeDialog::pick(this, QStringLiteral("Période analysée"), QDate(2020, 1, 1), last, initial), QString(),
        [this](std::optional<DateRangeDialog::Range> range) {
            // Without a range, nothing changes and no load starts.
            if (range) setPlage(range->first, range->second);
        });
}

// Sets range and type together, so the custom period is complete before the caption is drawn and
// the load begins. The dates are taken as given: their order is not checked here.
void AnalyseScreen::setPlage(QDate from, QDate to) {
    _periode.plagePersonnalisee = {from, to};
    _periode.typePeriode = vm::kPersonnalise;
    _renderPeriod();
    _loadData();
}

// ---- rendering ----------------------------------------------------------------------------

void AnalyseScreen::_render() {
    _renderPeriod();
    // _applyTheme() can call this before the first successful load; the period is then drawn and
    // the rest waits.
    if (!_result) return;
    const AnalyseResult& r = *_result;
    const bool dark = usesDarkPalette();

    // The verdict is read on the net as written: a residue of -0.4 is "+0", a profit.
    _profit = money::arrondi(r.resultatNet, 0) >= 0;
    _verdictCaption->setText(QStringLiteral("RÉSULTAT DU MOIS : ") + (_profit ? QStringLiteral("BÉNÉFICE") : QStringLiteral("PERTE")));
    // The sign is written separately, so the amount is passed as an absolute value: a net of -1250
    // is written as "-" followed by the formatted 1250.
    _verdictAmount->setText((_profit ? QStringLiteral("+") : QStringLiteral("-")) + _fmt(std::abs(r.resultatNet)) + kFc);
    _verdictLine->setText(QStringLiteral("Marge brute (") + _fmt(r.kpi.margeBrute) + QStringLiteral(") − Dépenses (") +
                          _fmt(r.totalDepenses) + QLatin1Char(')'));
    _banner->setStyleSheet(styles::tonePanel(_banner->objectName(), _profit ? StatusTone::Success : StatusTone::Danger, dark, 12));

    // One entry per card, in the order in which the constructor created them. The loop below runs
    // over _kpis, so a card added there needs an entry here too.
    const struct {
        double value;
        QString sub;
        std::optional<StatusTone> tone;
    } kpis[] = {
        {r.kpi.caHt, QStringLiteral("Encaissé TTC : ") + _fmt(r.kpi.caTtc) + kFc, std::nullopt},
        {r.kpi.coutMarchandises, QStringLiteral("Prix d'achat des produits vendus"), std::nullopt},
        {r.kpi.margeBrute, QString::number(r.kpi.nbVentes) + QStringLiteral(" vente(s) sur la période"), StatusTone::Success},
        {r.totalDepenses, QStringLiteral("Investissements : ") + _fmt(r.totalInvestissements) + kFc, StatusTone::Danger},
    };
    const QColor plain = pageText(dark);
    for (int i = 0; i < _kpis.size(); ++i) {
        _kpis[i]->setValue(_fmt(kpis[i].value) + kFc);
        _kpis[i]->setSub(kpis[i].sub);
        _kpis[i]->setDark(dark);
        // A figure without a tone uses the normal text colour of the page.
        _kpis[i]->showValueFirst(kpis[i].tone ? toneColors(*kpis[i].tone, dark).text : plain);
    }

    const bool fc = r.venduFc > 0;
    const bool usd = r.venduUsd > 0;
    _chipRow->setVisible(fc || usd);
    _chipFc->setVisible(fc);
    _chipUsd->setVisible(usd);
    // deviseChips() replaces this line break with " : ", so the caption and the amount must stay
    // separated by it.
    _chipFc->setText(QStringLiteral("Vendu en FC\n") + _fmt(r.venduFc) + kFc);
    _chipUsd->setText(QStringLiteral("Vendu en USD\n") + money::fixe(r.venduUsd, 2) + QStringLiteral(" USD"));
    _chipFc->setStyleSheet(styles::toneBox(StatusTone::Info, dark));
    _chipUsd->setStyleSheet(styles::toneBox(StatusTone::Success, dark));

    _renderChart(r);

    std::vector<std::pair<QString, double>> revenue;
    for (const AnalyseRevenuCategorie& c : r.revenuParCategorie) revenue.emplace_back(c.categorie, c.revenu);
    _revenueBars->setEntries(std::move(revenue), accentHue(AccentHue::Teal, dark));
    _revenueBars->setVisible(!r.revenuParCategorie.empty());
    _revenueEmpty->parentWidget()->setVisible(r.revenuParCategorie.empty());
    _expenseBars->setEntries(r.depensesParCategorie, toneSolid(StatusTone::Warning, dark));
    _expenseBars->setVisible(!r.depensesParCategorie.empty());
    _expenseEmpty->parentWidget()->setVisible(r.depensesParCategorie.empty());

    _renderLists(r);
}

// Replaces the points, colours and axis labels of the existing chart. The points use their index
// as x, and the labels are placed at the same indexes, so values and labels have to run in
// parallel.
void AnalyseScreen::_renderChart(const AnalyseResult& r) {
    double top = 0;
    for (double v : r.tendanceValeurs) top = std::max(top, v);
    // Tests for any value other than 0, so a period made up of zeros shows the empty card instead
    // of a flat line.
    const bool any = std::any_of(r.tendanceValeurs.begin(), r.tendanceValeurs.end(), [](double v) { return v != 0; });
    _chart->parentWidget()->setVisible(any);
    _trendEmpty->parentWidget()->setVisible(!any);

    QList<QPointF> points;
    points.reserve(qsizetype(r.tendanceValeurs.size()));
    for (size_t i = 0; i < r.tendanceValeurs.size(); ++i) points.append(QPointF(double(i), r.tendanceValeurs[i]));
    _series->replace(points);
    // Leaves 15 % above the highest point: a top of 1000 gives an axis up to 1150. Without a
    // positive value it falls back to 1, so the axis never has a zero range.
    _chartTop = top > 0 ? top * 1.15 : 1;

    const bool dark = usesDarkPalette();
    const QColor teal = accentHue(AccentHue::Teal, dark);
    auto* area = static_cast<QAreaSeries*>(_chart->chart()->series().value(0));
    QPen line(teal);
    line.setWidthF(2);
    area->setPen(line);
    QColor fill = teal;
    fill.setAlphaF(0.12f);
    area->setBrush(fill);
    const QColor muted = toneColors(StatusTone::Neutral, dark).onTint;

    // Labels under the first day, every k-th day and the last; a category axis refuses a label
    // twice, so a repeated day gets an invisible blank.
    for (const QString& l : _axisX->categoriesLabels()) _axisX->remove(l);
    const int n = int(r.tendanceLabels.size());
    // Spaces the labels so that about six fit. For 31 days k is 36 / 6 = 6, giving indexes 0, 6,
    // 12, 18, 24 and 30. For 30 days k is 35 / 6 = 5, giving 0 to 25 in steps of 5. The lower
    // bound of 1 keeps the loop below advancing.
    const int k = std::clamp((n + 5) / 6, 1, 31);
    QStringList used;
    const auto addX = [&](int i) {
        QString text = r.tendanceLabels.value(i);
        while (used.contains(text)) text += QLatin1Char(' ');
        used << text;
        _axisX->append(text, i);
    };
    // The indexes must rise: a category axis ignores a category whose end value is not above the
    // previous one.
    for (int i = 0; i < n; i += k) addX(i);
    // Adds the last day when the steps miss it, as with 30 days, where they stop at 25 and 29 is
    // added. The test also prevents adding it twice.
    if (n > 0 && (n - 1) % k != 0) addX(n - 1);
    // With a single day n - 1 is 0; the minimum of 1 keeps the axis from having no width.
    _axisX->setRange(0, std::max(1, n - 1));
    _axisX->setStartValue(0);

    // categoriesLabels() returns a copy, so removing from the axis does not disturb the loop.
    for (const QString& l : _axisY->categoriesLabels()) _axisY->remove(l);
    _axisY->setStartValue(0);
    // Five labels at equal steps from 0 to the top: for 1150 they stand at 0, 287.5, 575, 862.5
    // and 1150. On a small scale several may be written alike, and the added blanks keep each one
    // unique.
    for (int i = 0; i <= 4; ++i) {
        QString text = _fmt(_chartTop * i / 4);
        while (_axisY->categoriesLabels().contains(text)) text += QLatin1Char(' ');
        _axisY->append(text, _chartTop * i / 4);
    }
    _axisY->setRange(0, _chartTop);
    for (QCategoryAxis* axis : {_axisX, _axisY}) axis->setLabelsColor(muted);
    _axisY->setGridLineColor(toneColors(StatusTone::Neutral, dark).tint);
}

void AnalyseScreen::_renderLists(const AnalyseResult& r) {
    const bool dark = usesDarkPalette();
    // takeAt() hands over the layout item but does not delete the widget in it, so both are
    // deleted here; the labels go with their row. Without this, old rows would pile up at each
    // render.
    const auto clear = [](QVBoxLayout* list) {
        while (QLayoutItem* item = list->takeAt(0)) {
            delete item->widget();
            delete item;
        }
    };
    clear(_topList);
    for (const AnalyseTopProduit& t : r.topProduits) {
        const ListRow row(_topCard, QStringLiteral("topRow"));
        // The Maximum policy stops the badge from stretching across the column, so its background
        // fits the text.
        row.left(t.categorie, QStringLiteral("categorie"), 10, QFont::DemiBold, styles::badge(StatusTone::Info, dark))
            ->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        row.left(t.produit, QStringLiteral("produit"), 13, QFont::Bold);
        auto* right = new QVBoxLayout;
        // These two labels are created on the row but not yet placed; the loop adds them to the
        // right column.
        for (QLabel* l : {row.label(Product::formatQuantity(t.qte) + QStringLiteral(" vendu(s)"), QStringLiteral("qte"), 12,
                                    QFont::Normal, styles::mutedText(dark)),
                          row.label(_fmt(t.revenu) + kFc, QStringLiteral("revenu"), 13, QFont::Bold)}) {
            l->setAlignment(Qt::AlignRight);
            l->setMaximumWidth(120);
            right->addWidget(l);
        }
        row.line->addLayout(right);
        _topList->addWidget(row.widget);
    }
    _topCard->setVisible(!r.topProduits.empty());
    _topEmpty->parentWidget()->setVisible(r.topProduits.empty());

    clear(_unsoldList);
    // Uses the full number of unsold products, taken before the list is cut to kUnsoldShown.
    _unsoldTitle->setText(QStringLiteral("Produits non vendus sur la période (") + QString::number(r.produitsNonVendus.size()) +
                          QLatin1Char(')'));
    const int shown = std::min<int>(kUnsoldShown, int(r.produitsNonVendus.size()));
    for (int i = 0; i < shown; ++i) {
        const AnalyseProduitNonVendu& p = r.produitsNonVendus[size_t(i)];
        const ListRow row(_unsoldCard, QStringLiteral("unsoldRow"));
        row.left(p.name, QStringLiteral("produit"), 13, QFont::Bold);
        row.left(p.categorie, QStringLiteral("categorie"), 11, QFont::Normal, styles::mutedText(dark));
        // Stock left on a product that did not sell is highlighted in the danger tone. A zero or
        // negative stock is written as "0" in the neutral tone.
        QLabel* stock = row.label(p.stock > 0 ? Product::formatQuantity(p.stock) + QStringLiteral(" en stock") : QStringLiteral("0"),
                                  QStringLiteral("stock"), 11, QFont::DemiBold,
                                  styles::badge(p.stock > 0 ? StatusTone::Danger : StatusTone::Neutral, dark));
        row.line->addWidget(stock, 0, Qt::AlignVCenter);
        _unsoldList->addWidget(row.widget);
    }
    _unsoldCard->setVisible(shown > 0);
    _unsoldEmpty->parentWidget()->setVisible(shown == 0);
}

// ---- reading the page ---------------------------------------------------------------------

QStringList AnalyseScreen::deviseChips() const {
    QStringList out;
    // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also be
    // false while the window is not on screen. The chips can thus be read before the page is
    // shown.
    if (_chipRow->isHidden()) return out;
    for (const QLabel* chip : {_chipFc, _chipUsd})
        if (!chip->isHidden()) out << chip->text().replace(QLatin1Char('\n'), QStringLiteral(" : "));
    return out;
}

QStringList AnalyseScreen::chartXLabels() const {
    QStringList out;
    // Removes the blanks added to keep the axis labels unique, so a repeated day reads the same
    // each time.
    for (const QString& l : _axisX->categoriesLabels()) out << l.trimmed();
    return out;
}

namespace {
// Turns each row into one string, with the texts in the order of the names and not of the layout.
// A name without a matching label is skipped, which shortens the string instead of leaving a gap.
QStringList rowTexts(const QVBoxLayout* list, const QStringList& names) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        const QWidget* row = list->itemAt(i)->widget();
        if (!row) continue;
        QStringList parts;
        for (const QString& n : names)
            if (const auto* l = row->findChild<QLabel*>(n)) parts << l->text();
        out << parts.join(QStringLiteral(" | "));
    }
    return out;
}
} // namespace

QStringList AnalyseScreen::topRows() const {
    return rowTexts(_topList, {QStringLiteral("categorie"), QStringLiteral("produit"), QStringLiteral("qte"), QStringLiteral("revenu")});
}

QStringList AnalyseScreen::unsoldRows() const {
    return rowTexts(_unsoldList, {QStringLiteral("produit"), QStringLiteral("categorie"), QStringLiteral("stock")});
}

void AnalyseScreen::_applyTheme() {
    ModuleList<AnalyseTopProduit>::_applyTheme();
    const bool dark = usesDarkPalette();
    // resizeEvent() calls this at each size change; stopping here avoids restyling and rendering
    // everything while the palette stays the same.
    if (_styledDark == dark) return;
    _styledDark = dark;
    for (QWidget* card : _cards) card->setStyleSheet(styles::card(card->objectName(), dark));
    for (QLabel* title : _sectionTitles) title->setStyleSheet(styles::sectionTitle(dark));
    for (QLabel* l : _muted) l->setStyleSheet(styles::mutedText(dark));
    // The caption reads as a title when it cannot be tapped (month, year).
    _caption->setStyleSheet(styles::textButton(StatusTone::Neutral, dark) + QStringLiteral(" QPushButton:disabled { ") +
                            styles::textColor(KesoruDesktopPalette(dark).text()) + QStringLiteral(" }"));
    _typeButton->setIcon(kesoruIcon(KesoruIcon::MoreVert, toneColors(StatusTone::Neutral, dark).onTint));
    _revenueBars->setDark(dark);
    _expenseBars->setDark(dark);
    // The scroll area placed the content inside its viewport, so the grandparent is the scroll
    // area itself. The selectors name the two widgets by id, which keeps the transparent
    // background from reaching the cards inside.
    _content->parentWidget()->parentWidget()->setStyleSheet(
        QStringLiteral("QScrollArea#analyseBody, QWidget#analyseContent { background: transparent; }"));
    // The banner, figures, chips, chart and list rows get their colours while rendering, so they
    // have to be drawn again for the new palette.
    _render();
}

// The palette follows the width (dark only on the desktop layout), known once the screen is sized.
void AnalyseScreen::resizeEvent(QResizeEvent* event) {
    ModuleList<AnalyseTopProduit>::resizeEvent(event);
    _applyTheme();
}

} // namespace kesoru
