/*
 * Runs a screen that loads rows and lists them as cards, with figures, filters, a period, a search
 * and menus around them. A load starts in _charger, which passes the number from _beginLoad to
 * _startLoad; _loadDone, _loadFailed and _loadRefused take that number back and drop an outdated
 * one. Rows are known by source index, and _refilter turns the filter, the held rows and the
 * search into the indexes the model shows. _showPage works out the page and the buttons from
 * _restricted, _loading and _error, so it has to run after those flags change. Cards are painted,
 * not widgets, so eventFilter matches clicks to the delegate's rectangles.
 */
#include "widgets/module_list_screen.h"

#include "core/clock.h"
#include "core/date_time.h"
#include "services/database/database_service.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_mark.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "widgets/date_range_dialog.h"
#include "widgets/flow_layout.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/navigator.h"
#include "widgets/offline_banner.h"
#include "widgets/stat_grid_layout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <memory>
#include <unordered_map>
#include <utility>

namespace kesoru {

// ---- period -----------------------------------------------------------------------------

namespace {
constexpr int kAddMargin = 24; // the floating add button's distance from the screen's corner

// Today comes from Clock::now(), not from QDate, so the presets, the preset highlighting and the
// picker's last day all follow the same clock.
QDate todayDate() {
    const DateTime now = Clock::now();
    return {now.year(), now.month(), now.day()};
}

QString periodText(const ListPeriod& p) {
    const QString f = QStringLiteral("dd/MM/yyyy");
    return QStringLiteral("📅  ") + p.from.toString(f) + QStringLiteral("  →  ") + p.to.toString(f);
}

// A free coroutine that takes its arguments by value: they live in its own frame, while references
// could dangle once the caller returns at the first suspension.
QCoro::Task<void> pickPeriodTask(QPointer<ModuleListScreen> self, QString title, ListPeriod current, QDate first,
                                 QDate last) {
    QCoro::Task<std::optional<DateRangeDialog::Range>> picking =
        DateRangeDialog::pick(self, std::move(title), first, last, {current.from, current.to});
    // The screen may be destroyed while the dialog is open, so the QPointer is tested again after
    // the wait. No range leaves the period as it was and starts no reload.
    const std::optional<DateRangeDialog::Range> range = co_await picking;
    if (self && range) self->setPeriod({range->first, range->second});
}

// A card list that scrolls on past its last card by `room` pixels, so the floating add button
// over its lower edge never hides the last card's buttons.
class CardListView : public QListView {
public:
    using QListView::QListView;
    // The early return matters because _placeAdd calls this on each resize and page change; an
    // unchanged room must not recompute the geometry.
    void setBottomRoom(int room) {
        if (room == _room) return;
        _room = room;
        updateGeometries();
    }

protected:
    // Chip rows wrap at the list's width: a new width lays the rows out again.
    void resizeEvent(QResizeEvent* e) override {
        QListView::resizeEvent(e);
        auto* delegate = qobject_cast<CardViewDelegate*>(itemDelegate());
        auto* cards = qobject_cast<CardListModel*>(model());
        // setWidth stands before hasRowsAtWidth in the chain, so the delegate learns the new width
        // even when no row depends on it. The layout is scheduled, not run at once, as this is
        // still inside the resize.
        if (delegate && delegate->setWidth(viewport()->width()) && cards && cards->hasRowsAtWidth()) scheduleDelayedItemsLayout();
    }
    // The base sets its own scroll range first and ours then replaces it; the other way round the
    // extra room would be lost. With a room of 0 the base's range stands.
    void updateGeometries() override {
        QListView::updateGeometries();
        if (_room <= 0) return;
        // Cards of 1000 px with a room of 92 in a viewport of 600 give a range of 492, so the last
        // card can rise 92 px above the lower edge. Cards of 500 px give -8, which means
        // everything fits and becomes 0 below.
        const int range = contentsSize().height() + _room - viewport()->height();
        // Shown for good while the room needs scrolling: the base's own range (none, when the cards
        // fit) would hide the bar, ours show it again, and each hide and show lays the list out anew.
        const Qt::ScrollBarPolicy policy = range > 0 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded;
        // Set only when it differs, since changing the policy lays the scroll area out again and
        // can lead back into this method.
        if (verticalScrollBarPolicy() != policy) setVerticalScrollBarPolicy(policy);
        verticalScrollBar()->setRange(0, std::max(0, range));
    }

private:
    // Pixels of empty space kept under the last card; 0 means a plain list.
    int _room = 0;
};
} // namespace

ListPeriod ListPeriod::today() { return {todayDate(), todayDate()}; }
// From Monday to today, not to Sunday. Qt numbers Monday 1 and Sunday 7, so on a Wednesday (3) the
// start is 1 - 3 = -2 days away, and on a Monday it is today itself.
ListPeriod ListPeriod::thisWeek() {
    const QDate t = todayDate();
    return {t.addDays(1 - t.dayOfWeek()), t};
}
// From the first of the month up to today; the days still to come are left out.
ListPeriod ListPeriod::thisMonth() {
    const QDate t = todayDate();
    return {QDate(t.year(), t.month(), 1), t};
}
// Today counts as one of the days: 7 goes back 1 - 7 = -6 days, seven days with both ends
// included. Zero or a negative number is raised to 1 and gives today alone.
ListPeriod ListPeriod::lastDays(int days) {
    const QDate t = todayDate();
    return {t.addDays(1 - std::max(1, days)), t};
}

// ---- frame ------------------------------------------------------------------------------

ModuleListScreen::ModuleListScreen(Options options, QWidget* parent)
    : KesoruScreen(parent), _options(std::move(options)), _period(_options.initialPeriod) {
    if (!_options.objectName.isEmpty()) setObjectName(_options.objectName);
    setFont(kesoruFont(14));
    // paintEvent draws the background itself through paintModulePage, so the base class is told
    // not to.
    setPaintsPageBackground(false);

    const ModuleFrame frame = buildModuleFrame(*this, _options.title);
    _root = frame.root;
    _titleBar = frame.titleBar;
    _pages = frame.pages;
    if (_options.connectivityBadge) _titleBar->addConnectivityBadge();
    _refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { reload(); });
    _menuButton = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Plus d'options"), {});
    _menu = new QMenu(_menuButton);
    // The menu is refilled each time it is about to open, so its filter counts and its read-only
    // state are those of that moment. No code has to keep the entries up to date in between.
    connect(_menu, &QMenu::aboutToShow, this, [this] { (void)screenMenu(); });
    _menuButton->setMenu(_menu);
    _menuButton->setPopupMode(QToolButton::InstantPopup);
    // Disabled only while busy: its "…" is as white and as large as the icon it stands for, where
    // the default disabled grey was lost on the bar.
    _menuButton->setStyleSheet(_menuButton->styleSheet() +
                               QStringLiteral("QToolButton::menu-indicator { image: none; }"
                                              "QToolButton:disabled { color: white; font-size: 22px; font-weight: bold; padding-bottom: 10px; }"));
    _menuButton->hide(); // until there is something in it

    if (!_options.offlineSentence.isEmpty()) {
        _banner = new OfflineBanner(_options.offlineSentence, OfflineBanner::Driven::ByScreen, this);
        frame.root->insertWidget(1, _banner);
    }

    // Error page: the crossed-out wifi, the text, "Réessayer".
    auto* error = new QWidget(_pages);
    // The error, list and restricted pages are added to _pages in this order, and _showPage
    // selects them by index. A page added between them would shift the later ones away from their
    // constants.
    auto* ecol = new QVBoxLayout(error);
    ecol->addStretch(1);
    _errorMark = new QLabel(error);
    _errorMark->setObjectName(QStringLiteral("errorMark"));
    ecol->addWidget(_errorMark, 0, Qt::AlignHCenter);
    _errorLabel = new QLabel(error);
    _errorLabel->setObjectName(QStringLiteral("errorText"));
    _errorLabel->setTextFormat(Qt::PlainText); // a server's message, shown as it came
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    _errorLabel->setFont(kesoruFont(15));
    ecol->addWidget(_errorLabel);
    _retry = new QPushButton(QStringLiteral("Réessayer"), error);
    _retry->setObjectName(QStringLiteral("retryButton"));
    _retry->setCursor(Qt::PointingHandCursor);
    _retry->setStyleSheet(styles::primaryButton());
    connect(_retry, &QPushButton::clicked, this, [this] { reload(); });
    ecol->addWidget(_retry, 0, Qt::AlignHCenter);
    ecol->addStretch(2);
    _pages->addWidget(error);

    _listPage = new QWidget(_pages);
    _listPage->setObjectName(QStringLiteral("moduleListContent"));
    auto* col = new QVBoxLayout(_listPage);
    col->setContentsMargins(18, 14, 18, 0);
    col->setSpacing(10);
    _header = new QVBoxLayout;
    _header->setSpacing(8);
    col->addLayout(_header);

    // Without this option _periodButton stays null and _presets empty, which _renderPeriod and
    // _style allow for. The period itself still exists and is still passed to _startLoad.
    if (_options.period) {
        // The presets wrap under the range when the window is narrow.
        auto* periodRow = new QWidget(_listPage);
        periodRow->setObjectName(QStringLiteral("periodRow"));
        auto* row = new FlowLayout(periodRow, 8);
        row->setContentsMargins(0, 0, 0, 0);
        _periodButton = new QPushButton(_listPage);
        _periodButton->setObjectName(QStringLiteral("periodBox"));
        _periodButton->setCursor(Qt::PointingHandCursor);
        connect(_periodButton, &QPushButton::clicked, this, [this] { pickPeriod(); });
        row->addWidget(_periodButton);
        if (_options.periodPresets) {
            // _renderPeriod matches these buttons to their periods by position, so the order here
            // and in its own array must stay the same.
            const std::pair<QString, ListPeriod (*)()> presets[] = {{QStringLiteral("Aujourd'hui"), &ListPeriod::today},
                                                                    {QStringLiteral("Semaine"), &ListPeriod::thisWeek},
                                                                    {QStringLiteral("Mois"), &ListPeriod::thisMonth}};
            for (const auto& [label, make] : presets) {
                auto* b = new QPushButton(label, _listPage);
                b->setObjectName(QStringLiteral("periodPreset"));
                b->setCheckable(true);
                b->setCursor(Qt::PointingHandCursor);
                // The function is kept, not its result: the period is worked out at the click, so
                // a screen left open past midnight still gives the right day.
                auto* maker = make;
                connect(b, &QPushButton::clicked, this, [this, maker] { setPeriod(maker()); });
                _presets << b;
                row->addWidget(b);
            }
        }
        col->addWidget(periodRow);
    }

    // The figures wrap onto more rows when the window is too narrow for them side by side.
    auto* figures = new QWidget(_listPage);
    figures->setObjectName(QStringLiteral("figureRow"));
    _figureRow = new StatGridLayout(figures, 150, 12);
    // Hidden until _renderFigures has made a first card, so that an empty row takes no space.
    figures->setVisible(false);
    col->addWidget(figures);

    _chipBox = new QWidget(_listPage);
    _chipBox->setObjectName(QStringLiteral("filterChips"));
    _chipRow = new FlowLayout(_chipBox, 8);
    _chipRow->setContentsMargins(0, 0, 0, 0);
    _chipBox->setVisible(false);
    col->addWidget(_chipBox);

    _filterTag = new QPushButton(_listPage);
    _filterTag->setObjectName(QStringLiteral("filterTag"));
    _filterTag->setCursor(Qt::PointingHandCursor);
    _filterTag->setVisible(false);
    // The tag names the active filter, and clicking it goes back to all the rows.
    connect(_filterTag, &QPushButton::clicked, this, [this] { setFilterKey(kAllFilter); });
    col->addWidget(_filterTag, 0, Qt::AlignLeft);

    _search = new QLineEdit(_listPage);
    _search->setObjectName(QStringLiteral("searchField"));
    _search->setPlaceholderText(_options.searchHint);
    _search->setClearButtonEnabled(true);
    _search->setVisible(_options.search);
    // setSearchText goes through this signal too, so a search set from code filters the list even
    // when the field is hidden. The text is split into needles once here, not once per row.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        _needles = searchNeedles(text, _options.searchRule);
        _refilter();
    });
    col->addWidget(_search);

    _listStack = new QStackedWidget(_listPage);
    // The model holds no cards: it asks for one by source index when it needs it. That index has
    // to stay valid for the rows the screen holds at that time.
    _model = new CardListModel([this](int source) { return _cardOf(source); }, this);
    _delegate = new CardViewDelegate(this);
    _view = new CardListView(_listStack);
    _view->setObjectName(QStringLiteral("cardList"));
    _view->setModel(_model);
    _view->setItemDelegate(_delegate);
    _view->setFrameShape(QFrame::NoFrame);
    _view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _view->setSelectionMode(QAbstractItemView::NoSelection);
    _view->setMouseTracking(true);
    _view->setAttribute(Qt::WA_MacShowFocusRect, false);
    _view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Mouse events of a scroll area arrive at its viewport, not at the view, so the filter is
    // installed there.
    _view->viewport()->installEventFilter(this);
    _view->viewport()->setAutoFillBackground(false);
    _listStack->addWidget(_view);
    _empty = new QLabel(_listStack);
    _empty->setObjectName(QStringLiteral("emptyText"));
    _empty->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _empty->setWordWrap(true);
    _empty->setContentsMargins(0, 40, 0, 0);
    _listStack->addWidget(_empty);
    col->addWidget(_listStack, 1);
    _pages->addWidget(_listPage);

    auto* restricted = new QWidget(_pages);
    auto* rcol = new QVBoxLayout(restricted);
    rcol->addStretch(1);
    auto* lock = new QLabel(restricted);
    lock->setObjectName(QStringLiteral("restrictedMark"));
    // Unlike the error mark, which _showPage redraws for each kind of error, this lock is set
    // once, as the page has no other state.
    lock->setPixmap(materialIconPixmap(QStringLiteral("lock"), hintText(false), 56));
    rcol->addWidget(lock, 0, Qt::AlignHCenter);
    _restrictedTitle = new QLabel(restricted);
    _restrictedTitle->setObjectName(QStringLiteral("restrictedTitle"));
    _restrictedTitle->setAlignment(Qt::AlignCenter);
    _restrictedTitle->setFont(kesoruFont(18, QFont::Bold));
    rcol->addWidget(_restrictedTitle);
    _restrictedText = new QLabel(restricted);
    _restrictedText->setObjectName(QStringLiteral("restrictedText"));
    _restrictedText->setAlignment(Qt::AlignCenter);
    _restrictedText->setWordWrap(true);
    _restrictedText->setFont(kesoruFont(14));
    rcol->addWidget(_restrictedText);
    rcol->addStretch(2);
    _pages->addWidget(restricted);

    if (!_options.addLabel.isEmpty()) {
        // A child of the screen and in no layout, so that it floats over the pages; _placeAdd
        // positions it by hand.
        _add = new QPushButton(_options.addIconOnly ? QStringLiteral("+") : QStringLiteral("+  ") + _options.addLabel, this);
        _add->setObjectName(_options.addObjectName);
        _add->setCursor(Qt::PointingHandCursor);
        _add->setStyleSheet(styles::floatingButton());
        if (_options.addIconOnly) {
            // The button shows only a plus sign here, so the label has to reach the user through
            // the tooltip and screen readers through the accessible name.
            _add->setToolTip(_options.addLabel);
            _add->setAccessibleName(_options.addLabel);
            _add->setFixedSize(56, 56);
            // A radius of 28 px is half of the 56 px side, which makes the button a circle. The
            // shared style is repeated because setStyleSheet replaces the earlier sheet.
            _add->setStyleSheet(styles::floatingButton() +
                                QStringLiteral("QPushButton { border-radius: 28px; padding: 0; font-size: 26px; }"));
        }
        connect(_add, &QPushButton::clicked, this, &ModuleListScreen::addRequested);
        addEditWidget(_add);
        _add->hide();
    }
    _renderPeriod();
    // Last, because it reaches _placeAdd, which uses _view and _add, and because it sets the
    // visibility of widgets made throughout the constructor.
    _showPage();
}

ModuleListScreen::~ModuleListScreen() { worker_read::dispose(std::move(_keys)); }

// ---- loading ----------------------------------------------------------------------------

void ModuleListScreen::_charger() {
    // The load is what lifts a restriction. _restricted has to be cleared before _beginLoad, whose
    // call to _showPage would otherwise keep the lock page up instead of the loading page.
    _style();
    _restricted = false;
    _startLoad(_beginLoad(false), _period);
}

// Each load gets a higher number, and only the latest one counts: if load 5 is still running when
// load 6 starts, the result that comes back with 5 is dropped. An in-place load leaves the current
// page, the error and _loading as they are, so the rows stay on screen while it runs.
int ModuleListScreen::_beginLoad(bool inPlace) {
    if (!inPlace) {
        _loading = true;
        _error.reset();
        _showPage();
    }
    return ++_generation;
}

// A negative number means rows that no load brought. The signal goes out last, so a slot connected
// to it already finds the new rows, counts and page.
void ModuleListScreen::_loadDone(int generation) {
    if (generation >= 0 && generation != _generation) return; // a later load is running
    if (generation < 0) ++_generation;                         // rows set directly win over a load under way
    _showRows();
    emit loaded();
}

// Shows what has arrived so far without raising _generation, so the running load can still finish
// through _loadDone with its own number. The loading page gives way to the list, and `loaded` is
// not sent yet.
void ModuleListScreen::_showRowsWhileLoading() { _showRows(); }

// The closing reload is passed on as a callback, so it is settleConflict that decides when the
// rows are fetched again.
void ModuleListScreen::_settleConflict(const QString& action, std::string table, int64_t rowId) {
    settleConflict(this, action, std::move(table), rowId, [this] { reload(); }, _options.menuActionFailure);
}

void ModuleListScreen::_showRows() {
    // The hook runs before anything is derived from the rows. _rebuildKeys has to come before the
    // filters, because filterCount and _refilter loop over _keys; with the old size they would
    // miss rows or ask for rows that are gone.
    _rowsShown();
    _loading = false;
    _error.reset();
    _rebuildKeys();
    _renderFigures();
    _renderFilters();
    _refilter();
    _showPage();
}

void ModuleListScreen::_loadFailed(int generation, const QString& text) {
    if (generation >= 0 && generation != _generation) return;
    if (generation < 0) ++_generation; // a reload run outside the frame failed: it wins as `setRows` does
    _loading = false;
    _error = text;
    // Cleared here so that an ordinary failure after a refusal gets its retry button back.
    _refused = false;
    _errorLabel->setText(text);
    _showPage();
}

// _loadFailed resets _refused, so the flag is set after it and the page shown a second time with
// the lock. The number is tested again because _loadFailed returns nothing to say that it dropped
// an outdated load.
void ModuleListScreen::_loadRefused(int generation, const QString& text) {
    _loadFailed(generation, text);
    if (generation != _generation) return;
    _refused = true;
    _showPage();
}

void ModuleListScreen::refreshRows() {
    // The rows are the same: a load under way still applies when it ends, and redraws then. Ending
    // it here would drop what it brings (a button re-enabled after a write that started a reload).
    if (_loading) return;
    _showRows(); // not `loaded`: no load ended, and what a screen resets then must stay
}

// Rows changed in place count as new rows: keys and heights are rebuilt, `loaded` is sent, and a
// load still running is outdated by the raised number.
void ModuleListScreen::_rowsEdited() { _loadDone(-1); }

// For when only the answer of _holds has changed. Search keys and heights are kept, so the rows
// themselves must be the same; after a change to the rows use refreshRows or _rowsEdited.
void ModuleListScreen::applyCondition() {
    _renderFilters();
    _refilter();
}

QString ModuleListScreen::_searchTextOf(int, const CardView& c) const {
    // The spaces keep the end of one field from joining the start of the next into a word that is
    // on neither.
    return c.title + QLatin1Char(' ') + c.subtitle + QLatin1Char(' ') + c.lines.join(QLatin1Char(' '));
}

// Has to be called before the rows are shown, since _rebuildKeys reads the flag then. Without keys
// only the flag changes; the old ones stay until _rebuildKeys replaces them.
void ModuleListScreen::_setKeys(std::optional<std::vector<QString>> keys) {
    _keysGiven = keys.has_value();
    if (keys) worker_read::dispose(std::exchange(_keys, std::move(*keys)));
}

// Each row's card is built once here, for its height and its search text; a screen without search
// makes no search text, and rows of a kind already measured build no card at all. Keys that came
// with the rows leave the cards to their heights alone.
void ModuleListScreen::_rebuildKeys() {
    const int n = _sourceCount();
    // Keys belong to rows by position, so a set of another length cannot be matched and is
    // replaced by keys made here.
    const bool given = _keysGiven && int(_keys.size()) == n;
    if (given) {
        _keysMade = true;
    } else {
        // Filled with empty strings even when there is no search, because the size of _keys is the
        // row count that _refilter and filterCount go by.
        worker_read::dispose(std::exchange(_keys, std::vector<QString>(size_t(n))));
        _keysMade = _options.search;
    }
    const bool keyFromCard = _options.search && !given;
    std::vector<int> heights(static_cast<size_t>(n));
    std::unordered_map<int, int> heightOfKind;
    for (int i = 0; i < n; ++i) {
        // When the search text needs every card anyway, knowing the kind saves nothing and is not
        // asked for. Otherwise 1000 rows of two kinds build two cards, one for each kind; a row
        // without a kind is measured by itself. Rows of one kind must therefore all have the same
        // height.
        const std::optional<int> kind = keyFromCard ? std::nullopt : _heightKindOf(i);
        if (kind) {
            auto it = heightOfKind.find(*kind);
            if (it == heightOfKind.end()) it = heightOfKind.emplace(*kind, CardViewDelegate::heightOf(_cardOf(i))).first;
            heights[size_t(i)] = it->second;
            continue;
        }
        const CardView c = _cardOf(i);
        heights[size_t(i)] = CardViewDelegate::heightOf(c);
        if (keyFromCard) _keys[size_t(i)] = searchKeyOf(_searchTextOf(i, c), _options.searchRule);
    }
    _model->setHeights(std::move(heights));
}

// A screen without a search field searched all the same (`setSearchText`): its keys are made now.
void ModuleListScreen::_makeSearchKeys() {
    // Builds every card once more, which is why it waits for a first search; _keysMade then keeps
    // it from running again until the rows change.
    for (int i = 0; i < int(_keys.size()); ++i) _keys[size_t(i)] = searchKeyOf(_searchTextOf(i, _cardOf(i)), _options.searchRule);
    _keysMade = true;
}

void ModuleListScreen::_refilter() {
    if (!_needles.isEmpty() && !_keysMade) _makeSearchKeys();
    // -1 means no filter, which is also what an unknown key gives, so such a key shows all the
    // held rows.
    const int filter = _filterIndex(_filter);
    std::vector<int> visible;
    visible.reserve(_keys.size());
    for (int i = 0; i < int(_keys.size()); ++i) {
        // The card is not built in this loop: the filter works from the row number and the search
        // from the ready key, so typing stays cheap on long lists.
        if (!_holds(i) || (filter >= 0 && !_keeps(filter, i))) continue;
        if (!_needles.isEmpty() && !searchMatches(_keys[size_t(i)], _needles)) continue;
        visible.push_back(i);
    }
    _model->setVisible(std::move(visible));
    const bool none = _model->rowCount() == 0;
    // No rows at all and rows that all fell to the filter or the search are told apart by _keys,
    // which counts rows before filtering.
    _empty->setText(_keys.empty() ? _options.emptyText : _options.noMatchText);
    _listStack->setCurrentWidget(none ? static_cast<QWidget*>(_empty) : _view);
}

void ModuleListScreen::_showPage() {
    _refresh->setEnabled(!_loading);
    // The order is a priority: a restriction hides everything, a load hides an earlier error, and
    // the list shows only when none of the three holds.
    if (_restricted) _pages->setCurrentIndex(RestrictedPage);
    else if (_loading) _pages->setCurrentIndex(LoadingPage);
    else if (_error) _pages->setCurrentIndex(ErrorPage);
    else _pages->setCurrentIndex(ListPage);
    // A refusal shows a lock and offers no retry: trying again changes nothing.
    const bool refused = _refused && _error;
    _errorMark->setPixmap(kesoruIconPixmap(refused ? KesoruIcon::Lock : KesoruIcon::WifiOff, hintText(false),
                                           refused ? 64 : 56, devicePixelRatioF()));
    _retry->setVisible(!refused);
    _menuButton->setVisible(!_menuEntries.empty() && !_restricted);
    // In an error the button stays only if the options ask for it and the server did not refuse.
    // Restricted, loading and read-only states hide it in every case.
    if (_add)
        _add->setVisible(!_restricted && !_loading && (!_error || (_options.addOnError && !refused)) && !isReadOnly());
    // After the visibility is set, because the room left under the cards depends on whether the
    // button shows.
    _placeAdd();
}

// The restriction holds until _charger starts the next load. Rows and keys are kept behind it.
void ModuleListScreen::showRestricted(const QString& title, const QString& text) {
    _style();
    ++_generation; // a load under way shows nothing
    _restricted = true;
    _loading = false;
    _error.reset();
    _restrictedTitle->setText(title);
    _restrictedText->setText(text);
    _showPage();
}

// ---- figures, filters, period -----------------------------------------------------------

void ModuleListScreen::_renderFigures() {
    // Cards are found again by label and updated in place, so a reload does not make them flicker.
    // Labels must differ: two figures with the same one would share a card, and the second value
    // would replace the first.
    const std::vector<ModuleFigure> figures = _figuresNow();
    const bool dark = usesDarkPalette();
    const QColor plain = pageText(dark);
    for (const ModuleFigure& f : figures) {
        FigureCard* card = figure(f.label);
        if (!card) {
            card = new FigureCard(f.label, f.value, _figureRow->parentWidget());
            _figures << card;
            _figureRow->addWidget(card);
        }
        card->setValue(f.value);
        card->setSub(f.sub);
        card->setDark(dark);
        card->showValueFirst(f.tone ? toneColors(*f.tone, dark).text : plain);
    }
    _figureRow->parentWidget()->setVisible(!_figures.isEmpty());
}

// The position in the two lists is the filter's number, the one passed to _keeps, so entries must
// be added in the order _keeps expects. Without chips the filter still exists for the menu and for
// setFilterKey.
void ModuleListScreen::_addFilterEntry(const QString& key, const QString& label) {
    _filterKeysList << key;
    _filterLabels << label;
    if (!_options.filterChips) return;
    // The first filter also brings the chip for all the rows, placed ahead of it; a screen without
    // filters keeps the chip row hidden.
    if (_chips.isEmpty()) {
        auto* all = new QPushButton(_chipBox);
        all->setObjectName(QStringLiteral("chip_") + kAllFilter);
        all->setProperty("filterKey", kAllFilter);
        all->setCheckable(true);
        all->setChecked(true);
        all->setCursor(Qt::PointingHandCursor);
        connect(all, &QPushButton::clicked, this, [this] { setFilterKey(kAllFilter); });
        _chips << all;
        _chipRow->addWidget(all);
        _chipBox->setVisible(true);
    }
    auto* chip = new QPushButton(_chipBox);
    chip->setObjectName(QStringLiteral("chip_") + key);
    chip->setProperty("filterKey", key);
    chip->setCheckable(true);
    chip->setCursor(Qt::PointingHandCursor);
    connect(chip, &QPushButton::clicked, this, [this, key] { setFilterKey(key); });
    _chips << chip;
    _chipRow->addWidget(chip);
    _renderFilters();
}

int ModuleListScreen::_filterIndex(const QString& key) const { return int(_filterKeysList.indexOf(key)); }

// Counts held rows only and leaves the search text out, so the numbers on the chips do not move
// while the user types. A key that is not listed counts all the held rows.
int ModuleListScreen::filterCount(const QString& key) const {
    const int filter = _filterIndex(key);
    int n = 0;
    for (int i = 0; i < int(_keys.size()); ++i)
        if (_holds(i) && (filter < 0 || _keeps(filter, i))) ++n;
    return n;
}

QStringList ModuleListScreen::filterKeys() const { return _filterKeysList; }

QString ModuleListScreen::filterLabel(const QString& key) const {
    const int i = _filterIndex(key);
    return i < 0 ? _options.allFilterLabel : _filterLabels[i];
}

void ModuleListScreen::_renderFilters() {
    for (QPushButton* chip : _chips) {
        const QString key = chip->property("filterKey").toString();
        chip->setText(filterLabel(key) + QStringLiteral(" (") + QString::number(filterCount(key)) + QLatin1Char(')'));
        // A checkable button flips itself when clicked, so clicking the active chip would leave it
        // unchecked; setting the state from _filter again puts it back.
        chip->setChecked(key == _filter);
    }
    const bool filtered = _filter != kAllFilter && _filterIndex(_filter) >= 0;
    _filterTag->setVisible(filtered);
    _filterTag->setText(QStringLiteral("Filtre : ") + filterLabel(_filter) + QStringLiteral("  ✕"));
}

// A key that is not listed falls back to all the rows, so _filter never takes an unknown key from
// here.
void ModuleListScreen::setFilterKey(const QString& key) {
    _filter = _filterIndex(key) >= 0 ? key : kAllFilter;
    _renderFilters();
    _refilter();
}

QString ModuleListScreen::searchText() const { return _search->text(); }
void ModuleListScreen::setSearchText(const QString& text) { _search->setText(text); }

void ModuleListScreen::_renderPeriod() {
    if (!_periodButton) return;
    _periodButton->setText(periodText(_period));
    // Periods can coincide: on a Monday today and this week are the same single day, so both
    // presets are checked. A period picked by hand that equals a preset checks it too.
    const ListPeriod made[] = {ListPeriod::today(), ListPeriod::thisWeek(), ListPeriod::thisMonth()};
    for (int i = 0; i < _presets.size(); ++i) _presets[i]->setChecked(made[i] == _period);
}

void ModuleListScreen::setPeriod(const ListPeriod& period) {
    // A reversed period shrinks to its first day: from the 10th to the 3rd becomes the 10th to the
    // 10th. What is passed to the load thus never ends before it starts.
    _period = period.to < period.from ? ListPeriod{period.from, period.from} : period;
    _renderPeriod();
    reload();
}

void ModuleListScreen::pickPeriod() {
    // The last day offered is worked out at each opening; with 0 days after today the picker ends
    // at today.
    run(pickPeriodTask(QPointer<ModuleListScreen>(this), _options.periodDialogTitle, _period, _options.periodFirstDay,
                       todayDate().addDays(_options.periodDaysAfterToday)),
        QStringLiteral("Erreur : "));
}

QPushButton* ModuleListScreen::presetButton(const QString& label) const {
    for (QPushButton* b : _presets)
        if (b->text() == label) return b;
    return nullptr;
}

FigureCard* ModuleListScreen::figure(const QString& label) const {
    for (FigureCard* f : _figures)
        if (f->label() == label) return f;
    return nullptr;
}

QPushButton* ModuleListScreen::chip(const QString& key) const {
    for (QPushButton* c : _chips)
        if (c->property("filterKey").toString() == key) return c;
    return nullptr;
}

// Replaces the search and the list with the screen's own widget, which takes over the list's
// stretch and belongs to the list page from then on. Period, figures and chips stay above it.
void ModuleListScreen::setBody(QWidget* body) {
    _search->hide();
    _listStack->hide();
    body->setParent(_listPage);
    static_cast<QVBoxLayout*>(_listPage->layout())->addWidget(body, 1);
}

void ModuleListScreen::setOffline(bool offline) {
    if (_banner) _banner->setOffline(offline);
}

// ---- menu and actions -------------------------------------------------------------------

void ModuleListScreen::addMenuAction(const QString& label, std::function<void()> action, bool edits) {
    addMenuAction(label, QString(), std::move(action), edits);
}

void ModuleListScreen::addMenuAction(const QString& label, const QString& subtitle, std::function<void()> action,
                                     bool edits) {
    _menuEntries.push_back({label, std::move(action), edits, subtitle});
    // The first entry brings the button out, unless the screen is restricted; _showPage applies
    // the same rule later.
    _menuButton->setVisible(!_restricted);
}

namespace {
// A menu entry on two lines, the label and its muted subtitle, in the menu's own palette; a click
// closes the menu and triggers the entry, as a plain entry does.
class SubtitledMenuEntry : public QWidget {
public:
    SubtitledMenuEntry(const QString& label, const QString& subtitle, QAction* action, QMenu* menu)
        : QWidget(menu), _action(action), _menu(menu) {
        // Hover events are sent only with this attribute; event() turns them into repaints, and
        // paintEvent then looks at underMouse().
        setAttribute(Qt::WA_Hover);
        setMouseTracking(true);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(14, 6, 18, 6);
        col->setSpacing(1);
        auto* title = new QLabel(label, this);
        title->setObjectName(QStringLiteral("menuLabel"));
        auto* sub = new QLabel(subtitle, this);
        sub->setObjectName(QStringLiteral("menuSubtitle"));
        QPalette muted = sub->palette();
        muted.setColor(QPalette::WindowText, menu->palette().color(QPalette::PlaceholderText));
        sub->setPalette(muted);
        QFont small = sub->font();
        // A font sized in pixels reports a point size of -1 and keeps its size; 10 points become
        // 8.5.
        if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.85);
        sub->setFont(small);
        col->addWidget(title);
        col->addWidget(sub);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!underMouse()) return;
        QPainter p(this);
        QColor hover = palette().color(QPalette::Highlight);
        hover.setAlphaF(0.15f);
        p.fillRect(rect(), hover);
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        // Releasing the button after dragging off the entry cancels the click.
        if (!rect().contains(e->position().toPoint())) return;
        // The menu closes first because trigger() runs the action at once, and a dialog opened
        // from it would otherwise appear while the popup still holds the mouse.
        _menu->hide();
        _action->trigger();
    }

private:
    QAction* _action;
    QMenu* _menu;
};
} // namespace

void ModuleListScreen::setBusy(bool busy) {
    if (busy == _busy) return;
    _busy = busy;
    // As the screens' other busy actions look: no icon, "…", no press.
    _menuButton->setEnabled(!busy);
    // The icon has to go for the text to show in its place; the constructor's rule for the
    // disabled state gives that text its size and colour.
    _menuButton->setIcon(busy ? QIcon() : kesoruIcon(KesoruIcon::MoreVert, Qt::white));
    _menuButton->setText(busy ? QStringLiteral("…") : QString());
}

QMenu* ModuleListScreen::screenMenu() {
    _menu->clear();
    if (_options.filtersInMenu) {
        for (const QString& key : QStringList{kAllFilter} + _filterKeysList)
            _menu->addAction(filterLabel(key) + QStringLiteral(" (") + QString::number(filterCount(key)) + QLatin1Char(')'),
                             this, [this, key] { setFilterKey(key); });
        if (!_menuEntries.empty()) _menu->addSeparator();
    }
    for (const MenuEntry& e : _menuEntries) {
        // Editing entries are left out in read-only mode, not greyed.
        if (e.edits && isReadOnly()) continue;
        // The callback is copied into the entry, so it does not depend on _menuEntries, whose
        // elements move when another entry is added.
        auto action = e.action;
        if (e.subtitle.isEmpty()) {
            _menu->addAction(e.label, this, [action] { action(); });
            continue;
        }
        auto* entry = new QWidgetAction(_menu);
        entry->setText(e.label);
        entry->setDefaultWidget(new SubtitledMenuEntry(e.label, e.subtitle, entry, _menu));
        connect(entry, &QAction::triggered, this, [action] { action(); });
        _menu->addAction(entry);
    }
    return _menu;
}

// Visible rows count only what passed the filter and the search; sourceRow gives the index among
// all the rows, which is what _cardOf and _runAction expect.
int ModuleListScreen::visibleCount() const { return _model->rowCount(); }
int ModuleListScreen::sourceRow(int visibleRow) const { return _model->sourceRow(visibleRow); }
CardView ModuleListScreen::cardAt(int visibleRow) const { return _model->card(visibleRow); }

void ModuleListScreen::setEmptyTexts(const QString& emptyText, const QString& noMatchText) {
    _options.emptyText = emptyText;
    _options.noMatchText = noMatchText;
    _refilter();
}

QString ModuleListScreen::emptyTextShown() const {
    // The empty label can be the current one in the list stack while another page is in front, so
    // both levels are checked.
    if (_pages->currentIndex() != ListPage || _listStack->currentWidget() != _empty) return {};
    return _empty->text();
}

bool ModuleListScreen::isErrorShown() const { return _pages->currentIndex() == ErrorPage; }

// Lists the entries of the card's menu, disabled ones included; its buttons are not part of it.
QStringList ModuleListScreen::actionIds(int visibleRow) const {
    QStringList ids;
    if (visibleRow < 0 || visibleRow >= visibleCount()) return ids;
    for (const CardAction& a : cardAt(visibleRow).visibleActions(isReadOnly())) ids << a.id;
    return ids;
}

// Runs an action only if the card offers it now, as a menu entry, a button or the click action.
// True means that it was started, not that it succeeded.
bool ModuleListScreen::triggerAction(int visibleRow, const QString& id) {
    if (visibleRow < 0 || visibleRow >= visibleCount()) return false;
    const int source = sourceRow(visibleRow);
    const CardView card = _cardOf(source);
    if (card.style != CardStyle::Card) return false;
    const bool isClick = id == _options.clickAction && !id.isEmpty();
    // The click action need not be listed on the card, so it starts as offered. If the card does
    // list that id, the listed state decides: a disabled entry also blocks the click.
    bool offered = isClick;
    for (const auto& list : {card.visibleActions(isReadOnly()), card.visibleButtons(isReadOnly())})
        for (const CardAction& a : list)
            if (a.id == id) offered = a.enabled;
    if (!offered) return false;
    _runAction(id, source);
    return true;
}

QRect ModuleListScreen::cardButtonRect(int visibleRow, const QString& id) const {
    if (visibleRow < 0 || visibleRow >= visibleCount()) return {};
    const CardView card = cardAt(visibleRow);
    const std::vector<CardAction> buttons = card.visibleButtons(isReadOnly());
    // Asked for with the same card and read-only state as the buttons, so that rects[i] belongs to
    // buttons[i]. The result is in the viewport's coordinates.
    const std::vector<QRect> rects = CardViewDelegate::buttonRects(_view->visualRect(_model->index(visibleRow)), card, isReadOnly());
    for (size_t i = 0; i < rects.size(); ++i)
        if (buttons[i].id == id) return rects[i];
    return {};
}

bool ModuleListScreen::triggerChipClose(int visibleRow, int chip) {
    if (visibleRow < 0 || visibleRow >= visibleCount() || chip < 0) return false;
    const int source = sourceRow(visibleRow);
    const CardView card = _cardOf(source);
    if (card.style != CardStyle::Chips || !card.chipCloses(size_t(chip), isReadOnly())) return false;
    // The dereference relies on chipCloses having agreed just above, so that test must stay first.
    const CardAction& close = *card.chips[size_t(chip)].close;
    if (!close.enabled) return false;
    _runChipAction(close.id, source, chip);
    return true;
}

QRect ModuleListScreen::chipRect(int visibleRow, int chip) const {
    if (visibleRow < 0 || visibleRow >= visibleCount() || chip < 0) return {};
    const std::vector<QRect> rects =
        CardViewDelegate::chipRects(_view->visualRect(_model->index(visibleRow)), cardAt(visibleRow), isReadOnly());
    // chip was checked to be at least 0 before this; as an unsigned number -1 would be huge.
    return size_t(chip) < rects.size() ? rects[size_t(chip)] : QRect();
}

QRect ModuleListScreen::chipCloseRect(int visibleRow, int chip) const {
    if (visibleRow < 0 || visibleRow >= visibleCount() || chip < 0 || !cardAt(visibleRow).chipCloses(size_t(chip), isReadOnly()))
        return {};
    return CardViewDelegate::chipCloseRect(chipRect(visibleRow, chip));
}

QMenu* ModuleListScreen::cardMenu(int visibleRow) {
    // Deleted later, not at once, because this may be called from an action of that very menu.
    if (_cardMenu) _cardMenu->deleteLater();
    _cardMenu = new QMenu(this);
    _cardMenu->setObjectName(QStringLiteral("cardMenu"));
    _cardMenu->setToolTipsVisible(true);
    if (visibleRow < 0 || visibleRow >= visibleCount()) return _cardMenu;
    // The row is kept by its source index: a reload before the pick must not move the action.
    const int source = sourceRow(visibleRow);
    const int generation = _generation;
    for (const CardAction& a : cardAt(visibleRow).visibleActions(isReadOnly())) {
        QAction* entry = _cardMenu->addAction(a.label);
        entry->setData(a.id);
        entry->setEnabled(a.enabled);
        entry->setToolTip(a.hint);
        const QString id = a.id;
        connect(entry, &QAction::triggered, this, [this, id, source, generation] {
            // A reload raises _generation, so a pick from a menu opened before it does nothing
            // instead of acting on another row. refreshRows does not raise it, hence the separate
            // check that the row still exists.
            if (generation == _generation && source < _sourceCount()) _runAction(id, source);
        });
    }
    return _cardMenu;
}

// The smallest targets come first: a chip's cross, a button, the menu corner, then the card as a
// whole. Each of the first three consumes the release, so one click never runs two actions.
bool ModuleListScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* me = static_cast<QMouseEvent*>(event);
        const QModelIndex index = _view->indexAt(me->position().toPoint());
        if (index.isValid() && me->button() == Qt::LeftButton) {
            const QRect item = _view->visualRect(index);
            const CardView card = cardAt(index.row());
            const QPoint at = me->position().toPoint();
            const std::vector<QRect> chips = CardViewDelegate::chipRects(item, card, isReadOnly());
            for (size_t i = 0; i < chips.size(); ++i)
                if (card.chipCloses(i, isReadOnly()) && CardViewDelegate::chipCloseRect(chips[i]).contains(at)) {
                    triggerChipClose(index.row(), int(i));
                    return true;
                }
            const std::vector<CardAction> buttons = card.visibleButtons(isReadOnly());
            const std::vector<QRect> rects = CardViewDelegate::buttonRects(item, card, isReadOnly());
            for (size_t i = 0; i < rects.size(); ++i)
                if (rects[i].contains(me->position().toPoint())) {
                    // The result is ignored on purpose of the order above: a click on a disabled
                    // button ends here and does not fall through to the card's click action.
                    triggerAction(index.row(), buttons[i].id);
                    return true;
                }
            // A card without menu entries has no menu corner, so a click there counts as one on
            // the card.
            if (!actionIds(index.row()).isEmpty() && CardViewDelegate::menuRect(item).contains(me->position().toPoint())) {
                QMenu* menu = cardMenu(index.row());
                menu->popup(_view->viewport()->mapToGlobal(CardViewDelegate::menuRect(item).bottomLeft()));
                return true;
            }
            if (!_options.clickAction.isEmpty()) triggerAction(index.row(), _options.clickAction);
        }
    }
    return KesoruScreen::eventFilter(watched, event);
}

// ---- look -------------------------------------------------------------------------------

void ModuleListScreen::_style() {
    const bool dark = usesDarkPalette();
    // Called from loads, resizes and theme changes, so it returns early while the palette is the
    // same; applying style sheets again is costly.
    if (_styledDark == dark) return;
    _styledDark = dark;
    _listPage->setStyleSheet(styles::modulePage(_listPage->objectName(), dark));
    if (_periodButton) _periodButton->setStyleSheet(styles::outlinedButton(dark));
    for (QPushButton* b : _presets) b->setStyleSheet(styles::chip(dark));
    _chipBox->setStyleSheet(styles::chip(dark));
    _filterTag->setStyleSheet(styles::tag(dark));
    _search->setStyleSheet(styles::fieldEditor(dark));
    _view->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _empty->setStyleSheet(styles::mutedText(dark));
    _errorLabel->setStyleSheet(styles::mutedText(dark));
    _restrictedTitle->setStyleSheet(styles::sectionTitle(dark));
    _restrictedText->setStyleSheet(styles::mutedText(dark));
    _delegate->setDark(dark);
    // Figure colours are computed from the palette, not from a style sheet, so they have to be set
    // again.
    _renderFigures();
    _view->viewport()->update();
}

void ModuleListScreen::_applyTheme() { _style(); }

void ModuleListScreen::_applyReadOnly() {
    // The delegate keeps its own copy of the state for painting, while the click handling asks
    // isReadOnly(); both must agree, or clicks would miss what is drawn.
    _delegate->setReadOnly(isReadOnly());
    _view->viewport()->update();
    _showPage();
}

void ModuleListScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    // A widget gets a resize event before it is first shown, so the styles are in place for the
    // first paint even if no load has started.
    _style();
    _placeAdd();
}

void ModuleListScreen::paintEvent(QPaintEvent* event) {
    paintModulePage(*this, isDesktopLayout(), usesDarkPalette());
    KesoruScreen::paintEvent(event);
}

void ModuleListScreen::_placeAdd() {
    if (!_add) return;
    _add->adjustSize();
    // No layout does this, so it is repeated on each resize: a 56 px button in a screen of 800 by
    // 600 goes to 720, 520.
    _add->move(width() - _add->width() - kAddMargin, height() - _add->height() - kAddMargin);
    _add->raise();
    // A 56 px button asks for 56 + 24 + 12 = 92 px, the last 12 being a gap above it. isVisibleTo
    // is used because isVisible() is false for as long as the screen itself is not shown. The cast
    // holds because the constructor makes _view a CardListView.
    static_cast<CardListView*>(_view)->setBottomRoom(_add->isVisibleTo(this) ? _add->height() + kAddMargin + 12 : 0);
}

} // namespace kesoru
