/*
 * Shows the sales history as a list of painted cards with search, period and status filters, three
 * summary figures and the actions on each card. A filter change edits _filtre and goes through
 * _refresh, while a full reload goes through _chargerVentes, which reads the context again first.
 * Both end in _lire, which reads on a worker thread, drops outdated results and gives the newest
 * to the model before _montrer picks the page. The card buttons are not widgets: the delegate
 * paints them and _onCardClicked finds them again from the same geometry. Action results pass
 * through _show, which reloads when asked to.
 */
#include "screens/vente/historique_ventes_screen.h"

#include "core/clock.h"
#include "models/product.h"
#include "screens/vente/vente_menu_actions.h"
#include "services/auth_service.h"
#include "services/database/sales_store.h"
#include "services/database/worker_read.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_surfaces.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "widgets/card_view.h"
#include "widgets/date_picker_dialog.h"
#include "widgets/form_fields.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/route_table.h"
#include "widgets/snack_bar.h"

#include <QButtonGroup>
#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

// The cards and actions take the shared tones, in the look of the screen they are painted on.
QColor tone(StatusTone t, bool dark) { return toneColors(t, dark).text; }

// Height of a row without strips, the gap between cards included: the card itself is 196 - 8 = 188
// high. The action buttons end 180 below its top, which leaves 8 under them.
constexpr int kCardHeight = 196;
// Added to the row when a refusal is shown. The strip takes 68 of it and the other 8 stay free
// below.
constexpr int kConflictHeight = 76;
// A sale several server records could be: its mark and, under it, the button of its settlements.
constexpr int kSyncConflictHeight = 80;
// Half of it is cut off above and half below each card, so two neighbours stand 8 apart.
constexpr int kGap = 8;
// Shared by geometryOf and _onCardClicked, since a click is matched by the button's text. Changing
// one without the other would leave a button that does nothing.
const QString kSettleButton = QStringLiteral("Régler le conflit");

// Where the parts of one card stand; painting and clicks read the same geometry.
struct CardGeometry {
    QRectF card;
    // The text is both what is painted and the key by which a click finds its action.
    QList<std::pair<QString, QRectF>> buttons;
    // Stays a null rectangle when the sale has no refusal to show.
    QRectF conflict;
    QRectF syncConflict; // empty when the sale is in no conflict
};

// The refusal a sale's card shows: the one kept with the sale, else the push's.
std::optional<QString> saleRefusal(const LigneVente& l, const TableMarks& marks) {
    return l.hasConflict() ? l.conflictReason : marks.refusalOf(l.venteId);
}

// Must add exactly what geometryOf lays out, or the strips would run out of the card or leave a
// hole in it. With both strips a row is 196 + 76 + 80 = 352 high.
int extraHeight(const LigneVente& l, const TableMarks& marks) {
    return (saleRefusal(l, marks) ? kConflictHeight : 0) + (marks.conflictOf(l.venteId) ? kSyncConflictHeight : 0);
}

// Lays out one card in the coordinates of itemRect, which are those of the list's viewport. For an
// item at (0, 0) and 600 wide, the card starts at (12, 4) and is 576 wide, and its buttons start
// at x = 26, 138 and 250, y = 154. The third button exists only when lines may be deleted, so a
// button that is not allowed can be neither seen nor hit.
CardGeometry geometryOf(const QRect& itemRect, const LigneVente& l, bool mayDelete, const TableMarks& marks) {
    CardGeometry g;
    g.card = QRectF(itemRect).adjusted(12, kGap / 2.0, -12, -kGap / 2.0);
    // The last text row painted on the card ends 142 below its top, so the buttons start 8 under
    // it. Moving the rows in paint means moving this too.
    const qreal y = g.card.top() + 150;
    qreal x = g.card.left() + 14;
    QStringList names = {QStringLiteral("Détails"), QStringLiteral("Imprimer")};
    if (mayDelete) names << QStringLiteral("Supprimer");
    for (const QString& n : names) {
        g.buttons.append({n, QRectF(x, y, 104, 30)});
        // A width of 104 and a space of 8.
        x += 112;
    }
    // The strip begins 188 below the card's top, where a card without strips would end.
    if (saleRefusal(l, marks))
        g.conflict = QRectF(g.card.left() + 10, g.card.top() + kCardHeight - kGap, g.card.width() - 20, kConflictHeight - 8);
    // Only a refusal kept with the sale can be retried or given up; one known only from the marks
    // shows its reason without buttons. Both buttons are placed from the strip's right edge, 8
    // apart and 8 from that edge, so the strip must be set before them.
    if (l.hasConflict()) {
        const qreal by = g.conflict.bottom() - 34;
        g.buttons.append({QStringLiteral("Réessayer"), QRectF(g.conflict.right() - 236, by, 110, 28)});
        g.buttons.append({QStringLiteral("Abandonner"), QRectF(g.conflict.right() - 118, by, 110, 28)});
    }
    // This strip stands under the refusal when there is one: it starts 188 + 76 = 264 below the
    // card's top, and at 188 otherwise.
    if (marks.conflictOf(l.venteId)) {
        const qreal top = g.card.top() + kCardHeight - kGap + (saleRefusal(l, marks) ? kConflictHeight : 0);
        g.syncConflict = QRectF(g.card.left() + 10, top, g.card.width() - 20, kSyncConflictHeight - 8);
        g.buttons.append({kSettleButton, QRectF(g.syncConflict.right() - 150, g.syncConflict.bottom() - 34, 150, 28)});
    }
    return g;
}

// Paints the cards and gives their heights. It borrows the model and the screen's marks instead of
// copying them, so it works with the marks as last read, and both must stay alive as long as it
// paints.
class CardDelegate : public QStyledItemDelegate {
public:
    CardDelegate(const HistoriqueVentesModel* model, const TableMarks* marks, QObject* parent)
        : QStyledItemDelegate(parent), _model(model), _marks(marks) {}

    // The height depends on the marks as well as on the line, so the marks have to be up to date
    // before the view measures its rows. A row without a line gets the plain card height.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const LigneVente* l = _model->ligne(index.row());
        return QSize(option.rect.width(), kCardHeight + (l ? extraHeight(*l, *_marks) : 0));
    }

    // Draws from the back to the front: card, text rows, strips, then buttons. The palette is
    // looked up at each paint, so a change of theme needs no more than a repaint.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const LigneVente* l = _model->ligne(index.row());
        if (!l) return;
        const HistoriqueContexte& ctx = _model->contexte();
        const CardGeometry g = geometryOf(option.rect, *l, ctx.mayDeleteLines, *_marks);
        // The view uses one painter for all its rows, so the font, pen and render hint set here
        // must not reach the next card.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QPainterPath card;
        card.addRoundedRect(g.card, 12, 12);
        const bool dark = usesDarkPaletteAt(option.widget);
        const KesoruDesktopPalette pal(dark);
        const QColor soft = toneColors(StatusTone::Neutral, dark).onTint;
        p->fillPath(card, pal.card());
        p->setPen(QPen(pal.border(), 1));
        p->drawPath(card);

        const qreal left = g.card.left() + 14, right = g.card.right() - 14, w = right - left;
        // Writes one row of text, 20 high, over the full inner width. Two calls with the same y,
        // one aligned left and one right, share a row.
        const auto line = [&](qreal y, const QString& text, const QFont& f, const QColor& c, Qt::Alignment a = Qt::AlignLeft) {
            p->setFont(f);
            p->setPen(c);
            p->drawText(QRectF(left, y, w, 20), a | Qt::AlignVCenter, text);
        };
        const QString unit = historique::unite(*l);
        // The rate comes from the context that was applied together with these lines.
        const auto amount = [&](double v) { return historique::montantLigne(*l, v, ctx.rate); };
        const qreal top = g.card.top() + 10;
        line(top, l->productName, kesoruFont(14, QFont::Bold), pal.text());
        line(top, QStringLiteral("Qté: ") + Product::formatQuantity(l->quantity), kesoruFont(12, QFont::DemiBold),
             tone(StatusTone::Info, dark), Qt::AlignRight);
        line(top + 22, l->clientName, kesoruFont(12), soft);
        line(top + 42, historique::formatDate(l->dateVente), kesoruFont(11), pal.mutedText());
        line(top + 42, l->numeroVente, kesoruFont(11), pal.mutedText(), Qt::AlignRight);
        line(top + 62, QStringLiteral("Remise: ") + amount(l->remiseMontant), kesoruFont(11), soft);
        line(top + 62, QStringLiteral("PV: ") + amount(l->unitPrice), kesoruFont(11), soft, Qt::AlignRight);
        line(top + 82, QStringLiteral("TVA: ") + amount(l->tvaAmount), kesoruFont(11), soft);
        p->fillRect(QRectF(left, top + 106, w, 1), pal.border());
        line(top + 112, QStringLiteral("Total: ") + amount(l->totalPrice) + QLatin1Char(' ') + unit,
             kesoruFont(13, QFont::Bold), tone(StatusTone::Success, dark));

        // Asks the same question as geometryOf, so the rectangle is set whenever there is a text
        // to put in it.
        if (const std::optional<QString> refused = saleRefusal(*l, *_marks)) paintRefusalMark(*p, g.conflict, *refused, dark);
        if (!g.syncConflict.isEmpty()) paintSyncMarks(*p, g.syncConflict, std::nullopt, _marks->conflictOf(l->venteId), dark);
        // Painted after the strips, because the buttons for retrying, giving up and settling lie
        // inside them and would otherwise be covered.
        for (const auto& [name, rect] : g.buttons) {
            // The two actions that take something away are told apart by their text, so renaming
            // one in geometryOf would also lose its colour here.
            const bool danger = name == QLatin1String("Supprimer") || name == QLatin1String("Abandonner");
            QPainterPath b;
            b.addRoundedRect(rect, 8, 8);
            p->fillPath(b, toneSolid(danger ? StatusTone::Danger : StatusTone::Info, dark));
            p->setPen(Qt::white);
            p->setFont(kesoruFont(11, QFont::DemiBold));
            p->drawText(rect, Qt::AlignCenter, name);
        }
        p->restore();
    }

private:
    const HistoriqueVentesModel* _model;
    const TableMarks* _marks;
};

QPushButton* chip(const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// Together these two drop the time of day: filter bounds are stored as the midnight of a picked
// day, and dates are compared as whole days.
DateTime dayStart(const QDate& d) { return DateTime::local(d.year(), d.month(), d.day()); }
QDate toQDate(const DateTime& d) { return QDate(d.year(), d.month(), d.day()); }

} // namespace

// Only builds the widgets and their connections; no sale is read until _charger runs. The model
// comes first because the list and its delegate both need it.
HistoriqueVentesScreen::HistoriqueVentesScreen(std::optional<int64_t> caissierId, QWidget* parent)
    : KesoruScreen(parent), _caissierArgument(caissierId) {
    setObjectName(QStringLiteral("HistoriqueVentesScreen"));
    _model = new HistoriqueVentesModel(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    _titleBar = new KesoruTitleBar(QStringLiteral("Historique des ventes"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    _titleBar->addAction(KesoruIcon::Info, QStringLiteral("Filtres"), [this] { _showFiltresDialog(); });
    _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _chargerVentes(); });
    // The action has no callback of its own: the button opens its menu as soon as it is pressed.
    QToolButton* menuButton = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Sauvegarde manuelle des ventes"), {});
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Exporter les ventes"), this, [this] { _exporterVentes(); });
    menu->addAction(QStringLiteral("Importer les ventes"), this, [this] { _importerVentes(); });
    menuButton->setMenu(menu);
    menuButton->setPopupMode(QToolButton::InstantPopup);
    column->addWidget(_titleBar);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 0, 12, 8);
    _search = new QLineEdit(this);
    _search->setPlaceholderText(QStringLiteral("Recherche par produit, client, facture..."));
    _search->setClearButtonEnabled(true);
    // One query once typing pauses, not one per keystroke: a search reads the whole history.
    auto* searchPause = new QTimer(this);
    searchPause->setSingleShot(true);
    searchPause->setInterval(250);
    // The text is copied into the filter only now, so a read started for another reason during the
    // pause still uses the previous search.
    connect(searchPause, &QTimer::timeout, this, [this] {
        _filtre.search = _search->text();
        _refresh();
    });
    // Starting a running timer begins its 250 ms again: letters typed at 0, 100 and 200 ms give a
    // single query at 450 ms.
    connect(_search, &QLineEdit::textChanged, searchPause, qOverload<>(&QTimer::start));
    body->addWidget(_search);

    auto* chips = new QHBoxLayout;
    _chipToday = chip(QStringLiteral("Aujourd'hui"), this);
    _chipWeek = chip(QStringLiteral("Semaine"), this);
    _chipMonth = chip(QStringLiteral("Mois"), this);
    for (QPushButton* b : {_chipToday, _chipWeek, _chipMonth}) {
        chips->addWidget(b);
        // The period is chosen by the chip's text, so a new label here needs its counterpart in
        // _choosePeriod.
        connect(b, &QPushButton::clicked, this, [this, b] { _choosePeriod(b->text()); });
    }
    chips->addStretch(1);
    body->addLayout(chips);

    auto* stats = new QHBoxLayout;
    _ventes = new FigureCard(QStringLiteral("Ventes"), QStringLiteral("0"), this);
    _totalFc = new FigureCard(QStringLiteral("Total FC"), QStringLiteral("0 FC"), this);
    _totalUsd = new FigureCard(QStringLiteral("Total USD"), QStringLiteral("0.00 USD"), this);
    for (FigureCard* c : {_ventes, _totalFc, _totalUsd}) stats->addWidget(c);
    body->addLayout(stats);

    // The spinner must be the first page: _chargerVentes and isLoadingShown refer to it by index
    // 0. The list and the message are reached by pointer, so their order is free.
    _stack = new QStackedWidget(this);
    auto* spinnerPage = new QWidget(_stack);
    auto* sp = new QVBoxLayout(spinnerPage);
    sp->addStretch(1);
    sp->addWidget(new KesoruSpinner(toneSolid(StatusTone::Info), 36, spinnerPage), 0, Qt::AlignHCenter);
    sp->addStretch(1);
    _stack->addWidget(spinnerPage);

    _list = new QListView(_stack);
    _list->setModel(_model);
    // The delegate keeps the address of _marks, which _lire refreshes in place, so no new delegate
    // is needed after a read.
    _list->setItemDelegate(new CardDelegate(_model, &_marks, _list));
    // Rows are between 196 and 352 high depending on their strips. With uniform sizes the view
    // would give them all the same height.
    _list->setUniformItemSizes(false);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lays the rows out again when the view changes size, since the cards span its width.
    _list->setResizeMode(QListView::Adjust);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Mouse events reach the viewport and not the list itself, and the painted buttons cannot
    // receive any, so eventFilter catches the release here.
    _list->viewport()->installEventFilter(this);
    _stack->addWidget(_list);

    _message = new QLabel(_stack);
    _message->setAlignment(Qt::AlignCenter);
    _message->setWordWrap(true);
    _stack->addWidget(_message);
    body->addWidget(_stack, 1);
    column->addLayout(body, 1);
}

std::optional<QString> HistoriqueVentesScreen::cardRefusal(int row) const {
    const LigneVente* l = _model->ligne(row);
    return l ? saleRefusal(*l, _marks) : std::nullopt;
}

QString HistoriqueVentesScreen::title() const { return _titleBar->title(); }
int HistoriqueVentesScreen::cardCount() const { return _model->rowCount(); }
bool HistoriqueVentesScreen::isLoadingShown() const { return _stack->currentIndex() == 0; }
QString HistoriqueVentesScreen::messageShown() const { return _stack->currentWidget() == _message ? _message->text() : QString(); }

QString HistoriqueVentesScreen::statValue(const QString& label) const {
    for (FigureCard* c : {_ventes, _totalFc, _totalUsd})
        if (c->label() == label) return c->value();
    return {};
}

bool HistoriqueVentesScreen::isChipSelected(const QString& text) const {
    for (QPushButton* b : {_chipToday, _chipWeek, _chipMonth})
        if (b->text() == text) return b->isChecked();
    return false;
}

// The place of a painted button in viewport coordinates, taken from the geometry that clicks use.
// It is a null rectangle when the row does not exist or its card has no such button, as with
// \"Supprimer\" when lines may not be deleted.
QRect HistoriqueVentesScreen::cardButton(int row, const QString& text) const {
    const LigneVente* l = _model->ligne(row);
    if (!l) return {};
    const QRect item = _list->visualRect(_model->index(row));
    for (const auto& [name, rect] : geometryOf(item, *l, _model->contexte().mayDeleteLines, _marks).buttons)
        if (name == text) return rect.toRect();
    return {};
}

void HistoriqueVentesScreen::_charger() { _chargerVentes(); }

void HistoriqueVentesScreen::_applyTheme() {
    const bool dark = usesDarkPalette();
    for (QPushButton* b : {_chipToday, _chipWeek, _chipMonth}) b->setStyleSheet(styles::chip(dark));
    _search->setStyleSheet(styles::fieldEditor(dark));
    if (_stack->currentWidget() == _message && !_loading && _model->rowCount() == 0)
        _message->setStyleSheet(styles::mutedText(dark));
    // The cards choose their colours while painting, so repainting them is enough.
    _list->viewport()->update();
}

// The full reload: it shows the spinner, reads the context on the calling thread, sets the title
// from it and then starts the read of the lines. _loading stays true until the newest read has
// succeeded or failed, and that is how _lire tells a failed load from a failed filter change.
void HistoriqueVentesScreen::_chargerVentes() {
    _loading = true;
    _stack->setCurrentIndex(0);
    HistoriqueContexte contexte;
    try {
        contexte = HistoriqueVentesModel::lireContexte(_caissierArgument);
    } catch (const std::exception& e) {
        // Without a context there is nothing to read the lines with, so this counts as a failed
        // load and empties the list.
        _echec(e.what(), true);
        return;
    }
    _titleBar->setTitle(contexte.caissierName ? QStringLiteral("Ventes de ") + *contexte.caissierName
                                              : QStringLiteral("Historique des ventes"));
    // Set before _lire, which takes its copy of the context from this member.
    _contexte = std::move(contexte);
    _lire();
}

// Reads again with the changed filter but keeps the context. The page on screen is left alone, so
// the previous lines stay visible until the new ones arrive.
void HistoriqueVentesScreen::_refresh() {
    // The chips say the filter at once; the lines follow their read.
    const QDate today = toQDate(Clock::now());
    // Both ends are compared by day and not by time, so a range from this morning's midnight to
    // the present moment counts as today too. A range with one end open does not.
    _chipToday->setChecked(_filtre.debut && _filtre.fin && toQDate(*_filtre.debut) == today && toQDate(*_filtre.fin) == today);
    _chipWeek->setChecked(false);
    _chipMonth->setChecked(false);
    // A filter changed during the first load reads again with it: the newest read is the one shown.
    _lire();
}

// The lines are read on a worker thread while the window goes on; only the newest read is shown,
// so a keystroke typed meanwhile is never overwritten by an older search.
void HistoriqueVentesScreen::_lire() {
    // Numbers the reads. If read 1 for \"a\" lands after read 2 for \"ab\" was started, 1 is no
    // longer the current number and its result is dropped.
    const int generation = ++_generation;
    // Copies, because the members can change while the worker is still reading.
    const HistoriqueContexte contexte = _contexte;
    const HistoriqueFiltre filtre = _filtre;
    using Lu = std::pair<HistoriqueLu, std::optional<QString>>; // the read, or why it failed
    // The coroutine takes its inputs as parameters, not as captures. Parameters are kept in its
    // frame, while captures would belong to the lambda object, which is gone at the end of this
    // statement although the coroutine may still be suspended.
    run(
        [](HistoriqueContexte contexte, HistoriqueFiltre filtre) -> QCoro::Task<Lu> {
            auto reading = readOnWorker<HistoriqueLu>(
                [contexte, filtre](DatabaseService& db) { return HistoriqueVentesModel::lire(db, contexte, filtre); });
            try {
                co_return Lu{co_await reading, std::nullopt};
            } catch (const std::exception& e) {
                // A failure is returned as a value so that it reaches the callback below and
                // passes the same generation check: an outdated read that fails shows no error.
                co_return Lu{HistoriqueLu{}, QString::fromUtf8(e.what())};
            }
        }(contexte, filtre),
        QString(),
        [this, generation, contexte](Lu lu) {
            if (generation != _generation) return;
            if (lu.second) {
                // During a load the list is emptied; after a mere filter change the model keeps
                // the lines it had.
                _echec(*lu.second, _loading);
                return;
            }
            // Before the lines are applied, because the row heights and the painted strips depend
            // on the marks.
            _marks.read();
            // The context this read was started with, so that the rate and the right to delete
            // belong to the lines shown.
            _model->appliquer(contexte, std::move(lu.first));
            _loading = false;
            _montrer();
        });
}

// Shows the error page. With premier set it also clears the model and ends the loading state;
// without it the earlier lines stay in the model behind the message, and the next successful read
// brings the list back.
void HistoriqueVentesScreen::_echec(const QString& why, bool premier) {
    if (premier) {
        _model->vider();
        _loading = false;
    }
    _message->setStyleSheet(styles::fieldError());
    _message->setText(QStringLiteral("Erreur de chargement des ventes : ") + why);
    _stack->setCurrentWidget(_message);
}

// Fills the three figures from the model and chooses between the list and the message, so it has
// to run after the model has received its lines.
void HistoriqueVentesScreen::_montrer() {
    const HistoriqueStats& s = _model->stats();
    _ventes->setValue(QString::number(s.ventes));
    _totalFc->setValue(money::fixe(s.totalFc, 0) + QStringLiteral(" FC"));
    _totalUsd->setValue(money::fixe(_model->totalUsd(), 2) + QStringLiteral(" USD"));
    if (_model->rowCount() == 0) {
        // The label is shared with _echec, so the style has to be set again or the empty history
        // would appear in the colours of an error.
        _message->setStyleSheet(styles::mutedText(usesDarkPalette()));
        _message->setText(QStringLiteral("🧾\nAucune vente trouvée"));
        _stack->setCurrentWidget(_message);
    } else {
        _stack->setCurrentWidget(_list);
    }
}

// Replaces both ends together and reads once. An end given as nullopt is cleared.
void HistoriqueVentesScreen::setPeriode(std::optional<DateTime> debut, std::optional<DateTime> fin) {
    _filtre.debut = debut;
    _filtre.fin = fin;
    _refresh();
}

void HistoriqueVentesScreen::setStatut(const QString& status) {
    _filtre.status = status;
    _refresh();
}

// Turns a chip into a range. The week goes back weekday() - 1 days from today's midnight, so with
// a weekday of 3 it starts two days ago and with 1 it starts today. Any text other than the first
// two is taken as the month, which starts on its first day.
void HistoriqueVentesScreen::_choosePeriod(const QString& chipText) {
    // Read once, so both ends come from the same moment even when midnight passes during the call.
    const DateTime now = Clock::now();
    const DateTime today = now.startOfDay();
    if (chipText == QLatin1String("Aujourd'hui")) setPeriode(today, today);
    else if (chipText == QLatin1String("Semaine")) setPeriode(today.addDays(-(now.weekday() - 1)), now);
    else setPeriode(DateTime::local(now.year(), now.month(), 1), now);
}

// The common end of the card actions and of the backup menu. A reload can replace the model's
// lines, so callers must not use a LigneVente pointer after this call.
void HistoriqueVentesScreen::_show(const VenteActionOutcome& outcome) {
    // Deletions and confirmed dialogs answer later, when the screen may no longer be there to show
    // anything.
    if (!mounted()) return;
    showVenteOutcome(this, outcome);
    if (outcome.reload) _chargerVentes();
}

bool HistoriqueVentesScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // The position is relative to the viewport, as are indexAt and visualRect, so it needs no
        // conversion.
        _onCardClicked(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Consumes the release, so the list view does not handle it as well.
        return true;
    }
    return KesoruScreen::eventFilter(watched, event);
}

// Finds the card under the pointer, then the button on it, and starts the matching action. A click
// beside the buttons does nothing, and neither does the settlement button while the screen is
// read-only.
void HistoriqueVentesScreen::_onCardClicked(const QPoint& pos) {
    const QModelIndex index = _list->indexAt(pos);
    if (!index.isValid()) return;
    const int row = index.row();
    const LigneVente* l = _model->ligne(row);
    if (!l) return;
    // The loop refers to a member of the temporary geometry, which keeps the whole temporary alive
    // until the loop ends.
    for (const auto& [name, rect] : geometryOf(_list->visualRect(index), *l, _model->contexte().mayDeleteLines, _marks).buttons) {
        if (!rect.contains(pos)) continue;
        if (name == QStringLiteral("Détails")) _showDetailDialog(row);
        else if (name == QLatin1String("Imprimer")) {
            if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(RouteTable::kFacture, QVariant(qlonglong(l->venteId)));
        } else if (name == QLatin1String("Supprimer")) _deleteLine(row);
        else if (name == QStringLiteral("Réessayer")) _reessayerVenteConflit(row);
        else if (name == QLatin1String("Abandonner")) _annulerVenteConflit(row);
        else if (name == kSettleButton && !isReadOnly())
            openSettlementMenu(this, _list->viewport()->mapToGlobal(rect.bottomLeft().toPoint()), _marks.table(), l->venteId,
                               [this] { _chargerVentes(); });
        // Leaves at once after the first hit: the action may already have changed the model, and l
        // must not be read again.
        return;
    }
}

// A card stands for one line of a sale, while this dialog shows the sale as a whole, so the sale
// is fetched again from the store by its id and company. If it is no longer found, no dialog
// opens.
void HistoriqueVentesScreen::_showDetailDialog(int row) {
    const LigneVente* l = _model->ligne(row);
    if (!l || !_model->contexte().companyId) return;
    const std::optional<Vente> vente = SalesStore().getVenteById(l->venteId, *_model->contexte().companyId);
    if (!vente) return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("detailVente"));
    const bool dark = usesDarkPaletteAt(this);
    applyDialogLook(dialog, dark);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(vente->numeroVente);
    // Takes 80 % of the screen's width; with a height of 0 the layout's minimum decides how high
    // the dialog becomes.
    dialog->resize(int(width() * 0.8), 0);
    auto* col = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("🧾 ") + vente->numeroVente, dialog);
    heading->setFont(kesoruFont(16, QFont::Bold));
    col->addWidget(heading);
    // Adds a label on the left and its value on the right. The value's object name is the label,
    // by which it can be looked up in the dialog.
    const auto row_ = [&](const QString& label, const QString& value, std::optional<StatusTone> color = {}, bool bold = false) {
        auto* h = new QHBoxLayout;
        h->addWidget(new QLabel(label, dialog));
        h->addStretch(1);
        auto* v = new QLabel(value, dialog);
        v->setObjectName(label);
        if (color) v->setStyleSheet(styles::textColor(tone(*color, dark)));
        if (bold) v->setFont(kesoruFont(13, QFont::Bold));
        h->addWidget(v);
        col->addLayout(h);
    };
    const auto divider = [&] {
        auto* f = new QFrame(dialog);
        f->setFrameShape(QFrame::HLine);
        col->addWidget(f);
    };
    row_(QStringLiteral("Date"), historique::formatDate(vente->dateVente));
    divider();
    row_(QStringLiteral("Total HT"), historique::formatMoney(vente->totalHt));
    row_(QStringLiteral("TVA"), historique::formatMoney(vente->tva));
    row_(QStringLiteral("Total TTC"), historique::formatMoney(vente->totalTtc), StatusTone::Success, true);
    divider();
    row_(QStringLiteral("Mode paiement"), historique::paymentMethodText(vente->paymentMethod));
    row_(QStringLiteral("Statut"), historique::statusText(vente->paymentStatus));
    // The amount paid, the change and the balance appear only when above zero, so a sale without a
    // balance has no red row.
    if (vente->montantPaye > 0) row_(QStringLiteral("Montant payé"), historique::formatMoney(vente->montantPaye));
    if (vente->monnaie > 0) row_(QStringLiteral("Monnaie"), historique::formatMoney(vente->monnaie));
    if (vente->montantDu > 0) row_(QStringLiteral("Reste à payer"), historique::formatMoney(vente->montantDu), StatusTone::Danger);
    if (vente->notes && !vente->notes->isEmpty()) {
        divider();
        row_(QStringLiteral("Notes"), *vente->notes);
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* close = new QPushButton(QStringLiteral("Fermer"), dialog);
    auto* facture = new QPushButton(QStringLiteral("Voir facture"), dialog);
    buttons->addWidget(close);
    buttons->addWidget(facture);
    col->addLayout(buttons);
    connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    // Copied out because l points into the model, whose lines may be replaced while the dialog is
    // open.
    const int64_t venteId = l->venteId;
    connect(facture, &QPushButton::clicked, this, [this, dialog, venteId] {
        dialog->close();
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(RouteTable::kFacture, QVariant(qlonglong(venteId)));
    });
    // Returns at once instead of waiting for the dialog to close. The helpers above capture local
    // variables by reference and may therefore be used only while the dialog is being built, never
    // in a connection.
    dialog->open();
}

// The dialog works directly on _filtre: each date or status is stored as soon as it is chosen, and
// \"Appliquer\" only starts the read.
void HistoriqueVentesScreen::_showFiltresDialog() {
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("filtres"));
    applyDialogLook(dialog, usesDarkPaletteAt(this));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Filtres"));
    dialog->resize(int(width() * 0.9), 0);
    auto* col = new QVBoxLayout(dialog);
    auto* heading = new QLabel(QStringLiteral("Filtres"), dialog);
    heading->setFont(kesoruFont(16, QFont::Bold));
    col->addWidget(heading);
    // Builds one row for a date and returns the function that rewrites its button, which the reset
    // needs after clearing the dates.
    const auto dateButton = [&](const QString& label, bool start) {
        auto* h = new QHBoxLayout;
        h->addWidget(new QLabel(label, dialog));
        auto* b = new QPushButton(dialog);
        b->setObjectName(label);
        // Captures by value, unlike the helper around it, because it runs long after this function
        // has returned.
        const auto update = [this, b, start] {
            const auto& d = start ? _filtre.debut : _filtre.fin;
            b->setText(d ? historique::formatDateShort(*d) : QStringLiteral("Sélectionner"));
        };
        update();
        connect(b, &QPushButton::clicked, this, [this, b, start, update] {
            // Looked up at the moment of the click, so the picker opens on the date as it stands
            // now, or on today when none is set.
            const auto& d = start ? _filtre.debut : _filtre.fin;
            // Over the button: the picker goes with the filters, answering nothing.
            run(DatePickerDialog::pick(b, QDate(2020, 1, 1), QDate::currentDate(), d ? toQDate(*d) : QDate::currentDate()),
                QString(), [this, start, update](std::optional<QDate> picked) {
                    // A picker closed without a choice leaves the date as it was. A chosen day is
                    // stored as its midnight, for the end of the range as for its start.
                    if (!picked) return;
                    (start ? _filtre.debut : _filtre.fin) = dayStart(*picked);
                    update();
                });
        });
        h->addWidget(b, 1);
        col->addLayout(h);
        return std::function<void()>(update);
    };
    const auto updateStart = dateButton(QStringLiteral("Date début"), true);
    const auto updateEnd = dateButton(QStringLiteral("Date fin"), false);
    auto* f = new QFrame(dialog);
    f->setFrameShape(QFrame::HLine);
    col->addWidget(f);
    col->addWidget(new QLabel(QStringLiteral("Statut"), dialog));
    auto* group = new QButtonGroup(dialog);
    // The text shown and the code stored in the filter. \"Tous\" has to stay first, because the
    // reset selects the first radio button.
    const std::pair<const char*, const char*> statuses[] = {
        {"Tous", "all"}, {"Payé", "paid"}, {"Crédit", "credit"}, {"Paiement partiel", "partial"}};
    QList<QRadioButton*> radios;
    for (const auto& [label, code] : statuses) {
        auto* r = new QRadioButton(QString::fromUtf8(label), dialog);
        const QString value = QString::fromUtf8(code);
        // Done before the connection below, so showing the current status does not write it back.
        r->setChecked(_filtre.status == value);
        // A change of choice fires twice, once for the button left and once for the new one; only
        // the latter may set the status.
        connect(r, &QRadioButton::toggled, this, [this, value](bool on) {
            if (on) _filtre.status = value;
        });
        group->addButton(r);
        radios << r;
        col->addWidget(r);
    }
    auto* buttons = new QHBoxLayout;
    auto* reset = new QPushButton(QStringLiteral("Réinitialiser"), dialog);
    auto* apply = new QPushButton(QStringLiteral("Appliquer"), dialog);
    buttons->addWidget(reset);
    buttons->addStretch(1);
    buttons->addWidget(apply);
    col->addLayout(buttons);
    // Clears the filter and brings the dialog's widgets in line with it, without reading: the list
    // changes only on \"Appliquer\".
    connect(reset, &QPushButton::clicked, this, [this, updateStart, updateEnd, radios] {
        _filtre.debut.reset();
        _filtre.fin.reset();
        _filtre.status = QStringLiteral("all");
        updateStart();
        updateEnd();
        radios.front()->setChecked(true);
    });
    connect(apply, &QPushButton::clicked, this, [this, dialog] {
        // Covers the dates and the status in one read, however many of them were changed.
        _refresh();
        dialog->close();
    });
    dialog->open();
}

// Asks first, then deletes one line of a sale. Nothing happens without the right to delete or
// without a company, even if a caller gets here other than through the card's button.
void HistoriqueVentesScreen::_deleteLine(int row) {
    const LigneVente* found = _model->ligne(row);
    if (!found || !_model->contexte().mayDeleteLines || !_model->contexte().companyId) return;
    // A copy, because the answer comes later and a reload in between could replace the line the
    // pointer refers to.
    const LigneVente ligne = *found;
    const int64_t companyId = *_model->contexte().companyId;
    KesoruDialogContent ask;
    ask.title = QStringLiteral("Supprimer cette ligne ?");
    ask.text = QStringLiteral("Supprimer définitivement \"%1\" de la vente %2 ?\nLe stock de ce produit sera restitué.")
                   .arg(ligne.productName, ligne.numeroVente);
    ask.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    // A second "Supprimer" on a line whose deletion waits would give its stock back twice.
    if (vente_actions::suppressionEnCours(ligne.detailId)) return;
    run(KesoruDialog::ask(this, ask), QStringLiteral("Erreur: "), [this, ligne, companyId](int answer) {
        // The answer is the position of the button in ask.buttons: 0 is \"Annuler\" and 1 is
        // \"Supprimer\". Any other value also leaves the line alone, so changing the order of the
        // buttons means changing this test.
        if (answer != 1) return;
        run(vente_actions::supprimerLigne(ligne, companyId), QStringLiteral("Erreur: "),
            [this](VenteActionOutcome outcome) { _show(outcome); });
    });
}

// Runs directly, without a dialog or a coroutine, so it has to catch and show its own errors.
void HistoriqueVentesScreen::_reessayerVenteConflit(int row) {
    const LigneVente* l = _model->ligne(row);
    if (!l) return;
    try {
        _show(vente_actions::reessayerVenteConflit(l->venteId));
    } catch (const std::exception& e) {
        SnackBar::error(this, QStringLiteral("Erreur: ") + QString::fromUtf8(e.what()));
        return;
    }
    // Reached only when the retry raised no error. It comes after the sale has been handled, so
    // the synchronisation starts from its new state.
    vente_actions::syncEnArrierePlan();
}

void HistoriqueVentesScreen::_annulerVenteConflit(int row) {
    const LigneVente* l = _model->ligne(row);
    if (!l || !_model->contexte().companyId) return;
    // Both ids are copied before the question is asked, since neither the line nor the context is
    // sure to be the same when the answer comes.
    const int64_t venteId = l->venteId;
    const int64_t companyId = *_model->contexte().companyId;
    KesoruDialogContent ask;
    ask.title = QStringLiteral("Abandonner cette vente ?");
    ask.text = QStringLiteral("Le stock localement décrémenté pour cette vente sera restauré. Cette vente ne sera jamais "
                              "envoyée au serveur.");
    ask.buttons = {{QStringLiteral("Retour")}, {QStringLiteral("Abandonner"), KesoruDialogButton::Style::Destructive}};
    run(KesoruDialog::ask(this, ask), QStringLiteral("Erreur: "), [this, venteId, companyId](int answer) {
        // Position 1 is \"Abandonner\"; with any other answer the sale keeps its conflict and can
        // still be retried.
        if (answer != 1) return;
        _show(vente_actions::annulerVenteConflit(venteId, companyId));
    });
}

void HistoriqueVentesScreen::_exporterVentes() {
    // Taken from the context applied with the lines on screen, so the export concerns the company
    // being shown. Without a company the menu entry does nothing.
    const std::optional<int64_t> companyId = _model->contexte().companyId;
    if (!companyId) return;
    _show(ventes_backup::exporterVentes(*companyId));
}

void HistoriqueVentesScreen::_importerVentes() {
    const std::optional<int64_t> companyId = _model->contexte().companyId;
    if (!companyId) return;
    // The company is captured by value, so the import goes to the one that was current when the
    // file was asked for. An empty path means that no file was chosen.
    run(askJsonFile(this), QStringLiteral("Erreur : "), [this, company = *companyId](QString path) {
        if (!path.isEmpty()) _show(ventes_backup::importerVentes(company, path));
    });
}

} // namespace kesoru
