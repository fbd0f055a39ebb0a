#pragma once

#include "core/log.h"
#include "services/database/worker_read.h"
#include "widgets/card_view.h"
#include "widgets/kesoru_screen.h"
#include "widgets/sync_marks.h"

#include <QCoro/QCoroTask>

#include <QDate>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kesoru {

class FigureCard;
class FlowLayout;
class KesoruTitleBar;
class OfflineBanner;
class StatGridLayout;

// The dates a list covers, both included.
struct ListPeriod {
    QDate from;
    QDate to;
    bool operator==(const ListPeriod&) const = default;

    // From the clock's today.
    static ListPeriod today();
    static ListPeriod thisWeek();  // Monday to today
    static ListPeriod thisMonth(); // the 1st to today
    static ListPeriod lastDays(int days); // the `days` days ending today
};

// Thrown by a load the user may not see: the refusal page (a lock, the text, no "Réessayer").
struct ListRefused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One figure above the cards: "Montant" "125 000 FC".
struct ModuleFigure {
    QString label;
    QString value;
    QString sub{};
    std::optional<StatusTone> tone{};
};

// The frame of a module screen: title bar (back, connectivity badge, refresh, menu), the offline
// banner on demand, the period, the figures, the filter chips with their counts and the removable
// tag, the search, the cards (model and view: painted, never one widget per row), the loading,
// error and empty pages and the floating add button. Rows are the typed layer's (`ModuleList<Row>`):
// this class sees them by index.
class ModuleListScreen : public KesoruScreen {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString objectName{};
        bool connectivityBadge = true;
        // Empty: no banner. Otherwise shown while `setOffline(true)`.
        QString offlineSentence{};
        bool period = false;
        ListPeriod initialPeriod = ListPeriod::thisMonth();
        QString periodDialogTitle = QStringLiteral("Choisir la période");
        bool periodPresets = true; // "Aujourd'hui", "Semaine", "Mois" beside the dates
        // The picker's first day, and how many days after today it reaches.
        QDate periodFirstDay = QDate(2020, 1, 1);
        int periodDaysAfterToday = 0;
        bool search = true;
        QString searchHint = QStringLiteral("Rechercher...");
        SearchRule searchRule = SearchRule::Words;
        bool filterChips = true;  // else the filters are in the menu only
        bool filtersInMenu = false;
        QString allFilterLabel = QStringLiteral("Tous");
        QString emptyText = QStringLiteral("Aucun résultat");   // no rows at all
        QString noMatchText = QStringLiteral("Aucun résultat"); // rows, none kept by filter or search
        QString addLabel{};                                      // empty: no add button
        bool addIconOnly = false; // the round "+" alone, the label as its tooltip
        QString addObjectName = QStringLiteral("addButton");
        QString clickAction{}; // the action a tap on a card runs (empty: none)
        QString menuActionFailure = QStringLiteral("Erreur : ");
        bool addOnError = false; // the add button stays on the error page (a record made without the list)
    };

    static inline const QString kAllFilter = QStringLiteral("tous");
    // The actions every card of a row in conflict offers (see ModuleList::setRefusals): the row is
    // not on the server and goes again, or it is one of the server's records the user points at.
    static inline const QString kResendAction = kConflictResendAction;
    static inline const QString kAlreadyStoredAction = kConflictAlreadyStoredAction;

    explicit ModuleListScreen(Options options, QWidget* parent = nullptr);
    ~ModuleListScreen() override;

    const Options& options() const { return _options; }

    // ---- state
    bool isLoading() const { return _loading; }
    const std::optional<QString>& errorText() const { return _error; }
    int rowCount() const { return _sourceCount(); }
    int visibleCount() const;
    int sourceRow(int visibleRow) const;
    CardView cardAt(int visibleRow) const;
    // The empty page's text now; empty when cards (or another page) show.
    QString emptyTextShown() const;
    bool isErrorShown() const;
    bool isRefusalShown() const { return _refused && isErrorShown(); }

    QString filterKey() const { return _filter; }
    void setFilterKey(const QString& key);
    // Rows the filter keeps, whatever the search.
    int filterCount(const QString& key) const;
    QStringList filterKeys() const;
    QString filterLabel(const QString& key) const;

    QString searchText() const;
    void setSearchText(const QString& text);

    ListPeriod period() const { return _period; }
    // Loads again for the period.
    void setPeriod(const ListPeriod& period);
    void pickPeriod(); // the range dialog

    void setOffline(bool offline);
    // The empty page's texts from now on (a screen whose list changes with a tab of its own).
    void setEmptyTexts(const QString& emptyText, const QString& noMatchText);

    // For a user without the right: the lock, the title and the text instead of the list, no
    // add button and no menu, until the next load. A screen calls it from its `_charger`
    // before loading (nothing is asked of the server then).
    void showRestricted(const QString& title, const QString& text);
    bool isRestricted() const { return _restricted; }

    // An action of the screen under way (a report being laid out): the menu's button, where the
    // screen's actions are, shows "…" and takes no press until it ends; the list stays as it is.
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }

    // ---- pieces
    KesoruTitleBar* titleBar() const { return _titleBar; }
    QToolButton* refreshButton() const { return _refresh; }
    QToolButton* menuButton() const { return _menuButton; }
    // The screen menu as it is about to show: filters with counts, then the screen's entries.
    QMenu* screenMenu();
    // An entry of the screen menu; `edits` hides it in read-only.
    void addMenuAction(const QString& label, std::function<void()> action, bool edits = false);
    // The same with a second, muted line under the label (what the entry does).
    void addMenuAction(const QString& label, const QString& subtitle, std::function<void()> action, bool edits = false);
    OfflineBanner* offlineBanner() const { return _banner; }
    QPushButton* periodButton() const { return _periodButton; }
    QPushButton* presetButton(const QString& label) const;
    FigureCard* figure(const QString& label) const;
    QPushButton* chip(const QString& key) const;
    QPushButton* filterTag() const { return _filterTag; }
    QLineEdit* searchField() const { return _search; }
    QListView* view() const { return _view; }
    CardViewDelegate* delegate() const { return _delegate; }
    QPushButton* addButton() const { return _add; }
    QPushButton* retryButton() const { return _retry; }
    QLabel* errorLabel() const { return _errorLabel; }
    // Above the figures: a screen's own line (a notice, a total).
    QVBoxLayout* headerLayout() const { return _header; }
    // The screen's column (title bar, banner, pages) and the pages under the title bar: for a screen
    // that shows a page of its own beside the list (a tab).
    QVBoxLayout* frameLayout() const { return _root; }
    QStackedWidget* pagesArea() const { return _pages; }
    // For a screen whose list is a view of its own (a report): `body` takes the place of the search
    // field and the cards, under the figures, on the list page; the screen keeps it.
    void setBody(QWidget* body);

    // ---- actions
    // The ids of the card's menu for this user.
    QStringList actionIds(int visibleRow) const;
    // Runs the card's action as its menu entry or its button does; false when the card does not
    // offer it now.
    bool triggerAction(int visibleRow, const QString& id);
    // Where the card's button `id` stands in the view's viewport (empty when it has none).
    QRect cardButtonRect(int visibleRow, const QString& id) const;
    // Runs the close action of chip `chip` of a chip row, as its close mark does; false when the
    // row does not offer it now.
    bool triggerChipClose(int visibleRow, int chip);
    // Where chip `chip` of a chip row and its close mark stand in the view's viewport.
    QRect chipRect(int visibleRow, int chip) const;
    QRect chipCloseRect(int visibleRow, int chip) const;
    // The card's three-dot menu (built now, owned by the screen until the next one).
    QMenu* cardMenu(int visibleRow);
    // The state the cards show changed outside a load (a write under way): recount and redraw.
    // A load under way is left to end and redraw.
    void refreshRows();
    // The screen's standing condition changed (`ModuleList::setCondition`): filter and count again.
    void applyCondition();

signals:
    void addRequested();
    void loaded();

protected:
    // The typed layer.
    virtual int _sourceCount() const = 0;
    virtual CardView _cardOf(int source) const = 0;
    // `card` is the row's card, built already for its height.
    virtual QString _searchTextOf(int source, const CardView& card) const;
    // Rows of one kind have cards of one height: on a screen without search the list measures one
    // card of each kind and builds no other card until drawn. None: the row's own card is measured.
    virtual std::optional<int> _heightKindOf(int) const { return std::nullopt; }
    virtual bool _keeps(int filter, int source) const = 0;
    // A condition every shown and counted row meets, whatever the filter (a period kept without
    // reloading); every row by default.
    virtual bool _holds(int) const { return true; }
    virtual std::vector<ModuleFigure> _figuresNow() const = 0;
    virtual void _runAction(const QString& id, int source) = 0;
    virtual void _runChipAction(const QString& id, int source, int chip) = 0;
    // Starts the load for the period; ends with `_loadDone` or `_loadFailed` for that generation.
    virtual void _startLoad(int generation, ListPeriod period) = 0;

    void _loadDone(int generation);
    void _loadFailed(int generation, const QString& text);
    void _loadRefused(int generation, const QString& text);
    // Whether `generation` is the load the screen waits for (a screen that runs its own load
    // drops the answer of one superseded by a reload).
    bool _isCurrentLoad(int generation) const { return generation == _generation; }
    // Starts a load of the screen's own outside `_charger` (a filter changed, the rows read again
    // after a synchronisation): the answer of the load under way is dropped from now on. Its
    // generation; `inPlace`: the rows shown stay until it ends, else the loading page shows.
    int _beginLoad(bool inPlace);
    // Shows the rows held now while the load goes on (a cache before the server's answer): the
    // list replaces the loading page, and the load's end still applies.
    void _showRowsWhileLoading();
    // The typed layer changed its rows in place: they win over a load under way, as `setRows`.
    void _rowsEdited();
    // The typed layer's rows changed: `keys`, their search keys made with them from the rows alone
    // (on the worker), are taken in place of building each row's card for its key, and stay theirs
    // until the rows change again; none: the keys are made again as the rows are shown.
    void _setKeys(std::optional<std::vector<QString>> keys);
    // The filters (key and label); the typed layer keeps their predicates in the same order.
    void _addFilterEntry(const QString& key, const QString& label);
    // The rows are about to be shown (a load ended, rows set or edited, a redraw): the typed layer
    // reads here what its cards take from outside the rows.
    virtual void _rowsShown() {}
    // A settlement of a card in conflict (see sync_marks.h), then the list is read again.
    void _settleConflict(const QString& action, std::string table, int64_t rowId);

    void _charger() override;
    void _applyTheme() override;
    void _applyReadOnly() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum Page { LoadingPage, ErrorPage, ListPage, RestrictedPage };
    void _showRows();
    void _rebuildKeys();
    void _makeSearchKeys();
    void _refilter();
    void _renderFigures();
    void _renderFilters();
    void _renderPeriod();
    void _showPage();
    void _placeAdd();
    void _style();
    int _filterIndex(const QString& key) const;

    Options _options;
    bool _loading = true;
    bool _restricted = false;
    bool _busy = false;
    std::optional<QString> _error;
    bool _refused = false;
    QLabel* _errorMark = nullptr;
    int _generation = 0;
    ListPeriod _period;
    QString _filter = kAllFilter;
    QStringList _filterKeysList;
    QStringList _filterLabels;
    std::vector<QString> _keys; // one per row, empty until a search needs them
    bool _keysMade = false;
    bool _keysGiven = false; // `_keys` came with the rows (see `_setKeys`)
    QStringList _needles;
    std::optional<bool> _styledDark;
    struct MenuEntry {
        QString label;
        std::function<void()> action;
        bool edits;
        QString subtitle;
    };
    std::vector<MenuEntry> _menuEntries;

    QVBoxLayout* _root = nullptr;
    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _refresh = nullptr;
    QToolButton* _menuButton = nullptr;
    QMenu* _menu = nullptr;
    QMenu* _cardMenu = nullptr;
    OfflineBanner* _banner = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _retry = nullptr;
    QLabel* _restrictedTitle = nullptr;
    QLabel* _restrictedText = nullptr;
    QWidget* _listPage = nullptr;
    QVBoxLayout* _header = nullptr;
    QPushButton* _periodButton = nullptr;
    QList<QPushButton*> _presets;
    StatGridLayout* _figureRow = nullptr;
    QList<FigureCard*> _figures;
    QWidget* _chipBox = nullptr;
    FlowLayout* _chipRow = nullptr;
    QList<QPushButton*> _chips;
    QPushButton* _filterTag = nullptr;
    QLineEdit* _search = nullptr;
    QStackedWidget* _listStack = nullptr;
    QListView* _view = nullptr;
    CardListModel* _model = nullptr;
    CardViewDelegate* _delegate = nullptr;
    QLabel* _empty = nullptr;
    QPushButton* _add = nullptr;
};

// A module screen over rows of type `Row`: the screen gives the load, the card of a row, the
// filters, the figures and a handler per action id, and holds nothing else of the list.
template <class Row>
class ModuleList : public ModuleListScreen {
public:
    using Loader = std::function<QCoro::Task<std::vector<Row>>(ListPeriod period)>;
    using Formatter = std::function<CardView(const Row&)>;
    using Predicate = std::function<bool(const Row&)>;
    using Handler = std::function<void(const Row&)>;
    using ChipHandler = std::function<void(const Row&, int chip)>;
    using Figures = std::function<std::vector<ModuleFigure>(const std::vector<Row>&)>;
    using SearchText = std::function<QString(const Row&)>;
    using HeightKind = std::function<int(const Row&)>;

    explicit ModuleList(Options options, QWidget* parent = nullptr) : ModuleListScreen(std::move(options), parent) {}
    // The rows of a closed screen are freed on the reads' threads, as the rows a load replaces.
    ~ModuleList() override { worker_read::dispose(std::move(_rows)); }

    void setLoader(Loader loader) {
        _loader = std::move(loader);
        _twoStep = {};
    }
    // A load in two steps: `fetch`, the server part, which holds nothing of the screen, then
    // `show`, which makes the rows from what it fetched (the local reads, the screen's own
    // state); `show` runs only once `fetch` ended and while the screen lives.
    template <class Fetched>
    void setTwoStepLoader(std::function<QCoro::Task<Fetched>(ListPeriod)> fetch, std::function<std::vector<Row>(Fetched)> show) {
        _loader = {};
        _twoStep = [fetch = std::move(fetch), show = std::move(show)](ListPeriod period) {
            return _thenShow<Fetched>(fetch(period), show);
        };
    }
    void setFormatter(Formatter formatter) { _formatter = std::move(formatter); }
    // By default a row is searched by its card's title, subtitle and lines. `text` is of the row
    // alone: after a read on a worker it runs there, over the rows before they are shown.
    void setSearchText(SearchText text) { _searchText = std::move(text); }
    void addFilter(const QString& key, const QString& label, Predicate keep) {
        _filters.push_back(std::move(keep));
        _addFilterEntry(key, label);
    }
    void setFigures(Figures figures) { _figureMaker = std::move(figures); }
    // For a long list: rows of the same kind give cards of the same height, so one card of each kind
    // is measured instead of every row's (see `_heightKindOf`); with search, where the keys are made
    // without the cards (a worker's read and `setSearchText`). The kind covers
    // what the formatter makes of the row (a subtitle or not, the number of lines, an amount, the
    // buttons); the row's synchronisation marks are added to it here.
    void setHeightKind(HeightKind kind) { _heightKind = std::move(kind); }
    // Rows that fail `holds` are neither shown nor counted, under every filter; call
    // `applyCondition` when what it tests changes.
    void setCondition(Predicate holds) { _condition = std::move(holds); }
    void onAction(const QString& id, Handler handler) { _handlers[id] = std::move(handler); }
    // Where a row's synchronisation marks come from; its card shows them until the server settles
    // the row: the server's refusal (the red mark with its message) and the conflict of a row
    // several server records could be (the orange mark, with the actions that settle it). Either
    // the push's marks, kept for every family by table and local id (a list of rows of several
    // tables gives each table with its rows' ids, none for the rows of another)...
    void setRefusals(std::string table, std::function<std::optional<int64_t>(const Row&)> localId) {
        for (MarkSource& source : _markSources)
            if (source.table == table) {
                source.localId = std::move(localId);
                return;
            }
        TableMarks marks(table);
        _markSources.push_back({std::move(table), std::move(localId), std::move(marks)});
    }
    // ... or a column of the row's own (a sale's conflict reason); empty text: none.
    void setRefusal(std::function<std::optional<QString>(const Row&)> of) { _refusalColumn = std::move(of); }
    // The refusal the row's card shows, none when the server has not turned it down.
    std::optional<QString> refusalOf(const Row& row) const {
        if (_refusalColumn) {
            std::optional<QString> text = _refusalColumn(row);
            if (text && !text->isEmpty()) return text;
        }
        for (const MarkSource& source : _markSources)
            if (!source.marks.empty())
                if (std::optional<QString> text = source.marks.refusalOf(source.localId(row))) return text;
        return std::nullopt;
    }
    // The conflict the row's card shows, none when its create is settled.
    std::optional<QString> conflictOf(const Row& row) const {
        if (const std::optional<std::pair<std::string, int64_t>> at = _conflictRow(row))
            return _conflictText(*at);
        return std::nullopt;
    }
    // The close action `id` of a chip of the row's chip row, given the chip's place in the row.
    void onChipAction(const QString& id, ChipHandler handler) { _chipHandlers[id] = std::move(handler); }

    const std::vector<Row>& rows() const { return _rows; }
    const Row& visibleRow(int visibleRow) const { return _rows.at(size_t(sourceRow(visibleRow))); }
    // Shows these rows now, as a finished load would.
    void setRows(std::vector<Row> rows) {
        _replaceRows(std::move(rows));
        _loadDone(-1);
    }
    // Shows these rows while the load goes on (see `_showRowsWhileLoading`).
    void showRowsWhileLoading(std::vector<Row> rows) {
        _replaceRows(std::move(rows));
        _showRowsWhileLoading();
    }
    // Changes the stored rows in place (an edit saved) and redraws.
    template <class Edit>
    void editRows(Edit edit) {
        edit(_rows);
        _setKeys(std::nullopt);
        _rowsEdited();
    }

protected:
    int _sourceCount() const override { return int(_rows.size()); }
    CardView _cardOf(int source) const override {
        const Row& row = _rows[size_t(source)];
        CardView card = _formatter ? _formatter(row) : CardView{};
        if (!card.refusal) card.refusal = refusalOf(row);
        if (const std::optional<std::pair<std::string, int64_t>> at = _conflictRow(row))
            for (const MarkSource& source : _markSources)
                if (source.table == at->first) source.marks.markCard(card, at->second);
        return card;
    }
    void _rowsShown() override {
        if (std::exchange(_marksRead, false)) return;
        for (MarkSource& source : _markSources) source.marks.read();
    }
    QString _searchTextOf(int source, const CardView& card) const override {
        return _searchText ? _searchText(_rows[size_t(source)]) : ModuleListScreen::_searchTextOf(source, card);
    }
    std::optional<int> _heightKindOf(int source) const override {
        if (!_heightKind) return std::nullopt;
        const Row& row = _rows[size_t(source)];
        // The marks add their boxes under the texts: a marked card is of a shape of its own.
        const int marks = (refusalOf(row) ? 1 : 0) + (_conflictRow(row) ? 2 : 0);
        return _heightKind(row) * 4 + marks;
    }
    bool _keeps(int filter, int source) const override { return _filters[size_t(filter)](_rows[size_t(source)]); }
    bool _holds(int source) const override { return !_condition || _condition(_rows[size_t(source)]); }
    std::vector<ModuleFigure> _figuresNow() const override { return _figureMaker ? _figureMaker(_rows) : std::vector<ModuleFigure>{}; }
    void _runAction(const QString& id, int source) override {
        if (isConflictSettlement(id)) {
            const std::optional<std::pair<std::string, int64_t>> at = _conflictRow(_rows[size_t(source)]);
            if (at) _settleConflict(id, at->first, at->second);
            return;
        }
        const auto it = _handlers.find(id);
        // A copy: the handler may reload the rows.
        if (it != _handlers.end() && it->second) {
            const Row row = _rows[size_t(source)];
            Handler handler = it->second;
            handler(row);
        }
    }
    void _runChipAction(const QString& id, int source, int chip) override {
        const auto it = _chipHandlers.find(id);
        if (it != _chipHandlers.end() && it->second) {
            const Row row = _rows[size_t(source)];
            ChipHandler handler = it->second;
            handler(row, chip);
        }
    }
    // Ends the load `generation` with these rows; nothing when a later load superseded it.
    void _finishLoad(int generation, std::vector<Row> rows) {
        if (!_isCurrentLoad(generation)) {
            worker_read::dispose(std::move(rows));
            return;
        }
        _replaceRows(std::move(rows));
        _loadDone(generation);
    }
    void _startLoad(int generation, ListPeriod period) override {
        if (_twoStep) {
            _deliver<Show>(generation, _twoStep(period), [this, generation](Show show) { _showRows(generation, show); });
            return;
        }
        if (!_loader) {
            _loadDone(generation);
            return;
        }
        _deliver<std::vector<Row>>(generation, _loader(period),
                                   [this, generation](std::vector<Row> rows) { _finishLoad(generation, std::move(rows)); });
    }
    // Load `generation` read on a worker thread, on a read-only connection of its own (see
    // readOnWorker), while the loading page shows: `read` takes its values by copy and reaches the
    // file only through the connection it is given; `show` makes the rows of what it read, here,
    // while the screen lives and that load is still the latest. A failure is the load's, or with
    // `inPlace` (the rows read again behind the list) it is logged and the rows shown stay. With
    // search and a search text of the row, the rows go back to the worker for their keys before
    // they show: the first keystroke finds every row, and this thread builds no card for a key.
    // The rows' synchronisation marks are read there too, after the rows: this thread reads none
    // as they show.
    template <class T>
    void _readOnWorker(int generation, std::function<T(DatabaseService&)> read, std::function<std::vector<Row>(T)> show,
                       bool inPlace = false) {
        _deliver<WithMarks<T>>(
            generation,
            readOnWorker<WithMarks<T>>([read = std::move(read), marks = _marksReader()](DatabaseService& db) {
                T value = read(db);
                return WithMarks<T>{std::move(value), marks(db)};
            }),
            [this, generation, inPlace, show = std::move(show)](WithMarks<T> read) mutable {
                std::optional<std::vector<Row>> rows = _madeRows(generation, [&] { return show(std::move(read.value)); });
                if (!rows) return;
                if (!options().search || !_searchText) {
                    _replaceRows(std::move(*rows));
                    _loadDoneWith(generation, std::move(read.marks));
                    return;
                }
                _deliver<Keyed>(
                    generation, _keyed(std::move(*rows), _searchText, options().searchRule),
                    [this, generation, marks = std::move(read.marks)](Keyed keyed) mutable {
                        _replaceRows(std::move(keyed.rows), std::move(keyed.keys));
                        _loadDoneWith(generation, std::move(marks));
                    },
                    inPlace);
            },
            inPlace);
    }

    // A screen's own read on a worker: the marks of the rows' tables, read there on `db` after the
    // rows, and the rows shown with them as `setRows` shows rows.
    std::function<std::vector<TableMarks>(DatabaseService&)> _marksReader() const {
        std::vector<TableMarks> blank;
        for (const MarkSource& source : _markSources) blank.emplace_back(source.table);
        return [blank = std::move(blank)](DatabaseService& db) {
            std::vector<TableMarks> marks = blank;
            for (TableMarks& m : marks) m.read(db);
            return marks;
        };
    }
    void _setRowsWithMarks(std::vector<Row> rows, std::vector<TableMarks> marks) {
        _replaceRows(std::move(rows));
        _loadDoneWith(-1, std::move(marks));
    }

private:
    struct MarkSource {
        std::string table;
        std::function<std::optional<int64_t>(const Row&)> localId;
        TableMarks marks; // read as the rows are shown
    };
    // The table and local id of the row's conflict, when it has one.
    std::optional<std::pair<std::string, int64_t>> _conflictRow(const Row& row) const {
        for (const MarkSource& source : _markSources)
            if (!source.marks.empty())
                if (const std::optional<int64_t> id = source.localId(row); id && source.marks.conflictOf(id))
                    return std::make_pair(source.table, *id);
        return std::nullopt;
    }
    QString _conflictText(const std::pair<std::string, int64_t>& at) const {
        for (const MarkSource& source : _markSources)
            if (source.table == at.first) return source.marks.conflictOf(at.second).value_or(QString());
        return {};
    }
    // What a worker read and the marks it read after it, of the sources by their tables.
    template <class T>
    struct WithMarks {
        T value{};
        std::vector<TableMarks> marks;
    };
    // Ends load `generation` with the marks read with its rows, in place of reading them here.
    void _loadDoneWith(int generation, std::vector<TableMarks> marks) {
        if (generation >= 0 && !_isCurrentLoad(generation)) return;
        size_t taken = 0;
        for (TableMarks& read : marks)
            for (MarkSource& source : _markSources)
                if (source.table == read.table()) source.marks = std::move(read), ++taken;
        // A source added since the read began is read here as before.
        _marksRead = taken == _markSources.size();
        _loadDone(generation);
    }
    std::vector<MarkSource> _markSources;
    bool _marksRead = false; // the marks came with the rows about to show
    std::function<std::optional<QString>(const Row&)> _refusalColumn;
    using Show = std::function<std::vector<Row>()>;
    template <class V>
    struct Loaded {
        V value;
        std::optional<QString> error;
        bool refused = false;
    };
    // A failed load shows the error page, not a snack bar. An answer no one will show (a later
    // load began, the screen closed) is freed on the reads' threads, not here.
    template <class V>
    static QCoro::Task<Loaded<V>> _guarded(QCoro::Task<V> task, QPointer<ModuleList> self, int generation) {
        Loaded<V> out;
        try {
            out.value = co_await task;
        } catch (...) {
            _noteFailure(out, std::current_exception());
        }
        if (!self || !self->mounted() || !self->_isCurrentLoad(generation)) worker_read::dispose(std::move(out.value));
        co_return out;
    }
    template <class V>
    static void _noteFailure(Loaded<V>& out, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const ListRefused& refusal) {
            out.error = QString::fromUtf8(refusal.what());
            out.refused = true;
        } catch (...) {
            out.error = describeError(std::current_exception());
        }
    }
    template <class V>
    bool _failed(int generation, const Loaded<V>& loaded) {
        if (!loaded.error) return false;
        if (loaded.refused) _loadRefused(generation, *loaded.error);
        else _loadFailed(generation, *loaded.error);
        return true;
    }
    // Awaits load `generation`'s task and hands its value to `then`, unless a later load began
    // meanwhile (a reload, rows set directly): a superseded answer shows nothing.
    template <class V, class Then>
    void _deliver(int generation, QCoro::Task<V> task, Then then, bool inPlace = false) {
        run(_guarded<V>(std::move(task), QPointer<ModuleList>(this), generation), QString(),
            [this, generation, inPlace, then = std::move(then)](Loaded<V> loaded) mutable {
            if (!_isCurrentLoad(generation)) return;
            if (inPlace && loaded.error && !isLoading()) {
                log(QStringLiteral("⚠️ ") + *loaded.error);
                return;
            }
            if (!_failed(generation, loaded)) then(std::move(loaded.value));
        });
    }
    template <class Fetched>
    static QCoro::Task<Show> _thenShow(QCoro::Task<Fetched> fetching, std::function<std::vector<Row>(Fetched)> show) {
        Fetched fetched = co_await fetching;
        // Moved on, not copied: what a fetch brought (a server list) is given to `show` once.
        co_return Show([show = std::move(show), fetched = std::move(fetched)]() mutable { return show(std::move(fetched)); });
    }
    // The second step of a two-step load, on the screen: its failure is the load's.
    void _showRows(int generation, const Show& show) {
        std::optional<std::vector<Row>> rows = _madeRows(generation, show);
        if (!rows) return;
        _replaceRows(std::move(*rows));
        _loadDone(generation);
    }
    // The rows `show` makes, or none when it failed (the load's failure, shown).
    std::optional<std::vector<Row>> _madeRows(int generation, const Show& show) {
        Loaded<std::vector<Row>> shown;
        try {
            shown.value = show();
        } catch (...) {
            _noteFailure(shown, std::current_exception());
        }
        if (_failed(generation, shown)) return std::nullopt;
        return std::move(shown.value);
    }
    // The rows from now on, with their search keys when they came with them; the rows they replace
    // are freed on the reads' threads.
    void _replaceRows(std::vector<Row> rows, std::optional<std::vector<QString>> keys = std::nullopt) {
        worker_read::dispose(std::exchange(_rows, std::move(rows)));
        _setKeys(std::move(keys));
    }
    struct Keyed {
        std::vector<Row> rows;
        std::vector<QString> keys;
    };
    // Each row's search key, made on the worker from the row alone.
    static QCoro::Task<Keyed> _keyed(std::vector<Row> rows, SearchText text, SearchRule rule) {
        std::function<Keyed()> job = [rows = std::move(rows), text = std::move(text), rule]() mutable {
            Keyed out;
            out.keys.reserve(rows.size());
            for (const Row& row : rows) out.keys.push_back(searchKeyOf(text(row), rule));
            out.rows = std::move(rows);
            return out;
        };
        return runOnWorker<Keyed>(std::move(job));
    }

    std::vector<Row> _rows;
    Loader _loader;
    std::function<QCoro::Task<Show>(ListPeriod)> _twoStep;
    Formatter _formatter;
    SearchText _searchText;
    HeightKind _heightKind;
    std::vector<Predicate> _filters;
    Predicate _condition;
    Figures _figureMaker;
    std::map<QString, Handler> _handlers;
    std::map<QString, ChipHandler> _chipHandlers;
};

} // namespace kesoru
