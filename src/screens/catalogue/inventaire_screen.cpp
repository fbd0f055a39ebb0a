/*
 * Shows the stock ledger of one chosen product: totals in and out, the balance, and a card per
 * operation, with a period filter and a manual stock adjustment. Choosing a product or a period
 * stores it in the screen, then _chargerLedger reads the ledger from the local database, hands the
 * operations to LedgerModel and lets _showLedger pick the visible page. OperationDelegate paints
 * each row from the model's roles. _charger reloads the product list first and then refreshes the
 * selection, because the ledger is computed from the selected record. A successful adjustment goes
 * back through reload and then starts a stock sync.
 */
#include "screens/catalogue/inventaire_screen.h"

#include "core/log.h"
#include "screens/catalogue/inventaire_comptage_screen.h"
#include "services/database/database_service.h"
#include "services/sync/sync_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "viewmodels/stock_management.h"
#include "widgets/bottom_sheet.h"
#include "widgets/chooser_sheet.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/navigator.h"
#include "widgets/operation_notice.h"
#include "widgets/snack_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

const QString kTitle = QStringLiteral("Inventaire");

// Indexes into _frame.pages. The content widget is added after buildStockFrame has run and must
// end up at ContentPage, so the order here has to match the order of insertion.
enum Page { LoadingPage, RefusalPage, ContentPage };
// Indexes into _ledgerPages, in the order the constructor adds them: message, spinner, ledger.
// Moving an addWidget call without changing this enum would show the wrong page.
enum LedgerPage { MessagePage, SpinnerPage, LedgerContentPage };

struct Config {
    QColor color;
    QString icon;
};

// Picks the icon and colour of an operation by exact, case-sensitive match on its type. A type not
// listed here falls through to the red down arrow, whatever its direction. "Entrée" is compared
// through QStringLiteral because QLatin1String would read the UTF-8 bytes of "é" as two characters
// and the match would fail.
Config configFor(const QString& type) {
    if (type == QLatin1String("Stock initial")) return {toneSolid(StatusTone::Info), QStringLiteral("add_circle_outline")};
    if (type == QStringLiteral("Entrée")) return {toneSolid(StatusTone::Success), QStringLiteral("arrow_circle_up")};
    if (type == QLatin1String("Vente")) return {toneSolid(StatusTone::Warning), QStringLiteral("shopping_cart")};
    if (type == QLatin1String("Perte")) return {toneSolid(StatusTone::Neutral), QStringLiteral("warning")};
    if (type == QLatin1String("Avarie")) return {toneSolid(StatusTone::Danger), QStringLiteral("broken_image")};
    return {toneSolid(StatusTone::Danger), QStringLiteral("arrow_circle_down")};
}

// Paints one operation as a rounded card: icon at the left, type and date over the reference,
// signed quantity over the remaining stock at the right. The screen pointer is borrowed; the
// palette is asked from it at each paint, so a repaint picks up the current theme.
class OperationDelegate : public QStyledItemDelegate {
public:
    OperationDelegate(const InventaireScreen* screen, QObject* parent) : QStyledItemDelegate(parent), _screen(screen) {}
    // Each row has the same height, which is what allows the view to use uniform item sizes. A
    // height that depended on the index would break that setting.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {300, 72}; }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const KesoruDesktopPalette pal = _screen->modulePalette();
        // The inset leaves a 64-pixel card in the 72-pixel row, so two neighbouring cards are 8
        // pixels apart.
        const QRectF box = QRectF(option.rect).adjusted(12, 4, -12, -4);
        p->setPen(QPen(pal.border(), 1));
        p->setBrush(pal.card());
        p->drawRoundedRect(box, 10, 10);
        const QString type = index.data(LedgerModel::TypeRole).toString();
        const Config c = configFor(type);
        paintMaterialIcon(*p, QRectF(box.left() + 12, box.center().y() - 14, 28, 28), c.icon, c.color);
        // The right column is 118 wide and ends 12 pixels inside the card. The left column starts
        // after the icon and stops 8 pixels before the right one. For a row 400 wide starting at
        // 0, the card spans 12 to 388, the right column 258 to 376 and the left column 64 to 250.
        const QRectF right(box.right() - 130, box.top() + 8, 118, box.height() - 16);
        const QRectF left(box.left() + 52, box.top() + 8, right.left() - box.left() - 60, box.height() - 16);
        p->setFont(kesoruFont(14, QFont::DemiBold));
        p->setPen(c.color);
        // Measured while the 14-point bold font is still set, because the date is placed just
        // after the type and its offset must use the width of the type as drawn, not as it would
        // be in the smaller font set next.
        const QFontMetricsF fm(p->font());
        p->drawText(QRectF(left.left(), left.top(), left.width(), left.height() / 2), Qt::AlignLeft | Qt::AlignVCenter, type);
        p->setFont(kesoruFont(12));
        p->setPen(pal.mutedText());
        p->drawText(QRectF(left.left() + fm.horizontalAdvance(type) + 10, left.top(), left.width(), left.height() / 2),
                    Qt::AlignLeft | Qt::AlignVCenter, index.data(LedgerModel::DateRole).toString());
        const QString ref = index.data(LedgerModel::ReferenceRole).toString();
        // Without a reference the lower half of the left column stays blank. A long one is cut
        // with an ellipsis at the column width, so it doesn't run under the remaining stock.
        if (!ref.isEmpty())
            p->drawText(QRectF(left.left(), left.center().y(), left.width(), left.height() / 2), Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetricsF(p->font()).elidedText(ref, Qt::ElideRight, left.width()));
        // The quantity's colour follows the direction of the movement, not its type, so it can
        // differ from the icon's colour. It rests on the same test as the sign in QuantiteRole,
        // which keeps a plus green and a minus red.
        const bool entree = index.data(LedgerModel::EntreeRole).toBool();
        p->setFont(kesoruFont(15, QFont::Bold));
        p->setPen(entree ? toneSolid(StatusTone::Success) : toneSolid(StatusTone::Danger));
        p->drawText(QRectF(right.left(), right.top(), right.width(), right.height() / 2), Qt::AlignRight | Qt::AlignVCenter,
                    index.data(LedgerModel::QuantiteRole).toString());
        p->setFont(kesoruFont(12));
        p->setPen(pal.mutedText());
        p->drawText(QRectF(right.left(), right.center().y(), right.width(), right.height() / 2), Qt::AlignRight | Qt::AlignVCenter,
                    index.data(LedgerModel::ResteRole).toString());
        // Pairs with the save at the top: the view shares this painter between rows, so pen,
        // brush, font and antialiasing must not leak into the next one.
        p->restore();
    }

private:
    const InventaireScreen* _screen;
};

} // namespace

// ---- model --------------------------------------------------------------------------------

void LedgerModel::setOperations(std::vector<InventaireOperation> oldestFirst) {
    beginResetModel();
    // Reversing puts the newest operation in row 0. The vector was taken by value, so moving its
    // elements out leaves the caller's own ledger intact when it passes an lvalue.
    _ops.assign(std::make_move_iterator(oldestFirst.rbegin()), std::make_move_iterator(oldestFirst.rend()));
    endResetModel();
}

// A flat list: a valid parent has no children, as Qt expects from list models.
int LedgerModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(_ops.size()); }

QVariant LedgerModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(_ops.size())) return {};
    const InventaireOperation& op = _ops[size_t(index.row())];
    switch (role) {
    case TypeRole: return op.type;
    case DateRole: return inventaire::formatDateTime(op.date);
    case ReferenceRole: return op.reference.value_or(QString());
    // One signed figure comes from two fields. An entree of 5 gives "+" and the formatted 5; an
    // entree of 0 with a sortie of 3 gives "-" and the formatted 3. The sortie is looked at only
    // when entree is not above zero.
    case QuantiteRole:
        return op.entree > 0 ? QStringLiteral("+") + inventaire::formatQte(op.entree)
                             : QStringLiteral("-") + inventaire::formatQte(op.sortie);
    case ResteRole: return QStringLiteral("Reste: ") + inventaire::formatQte(op.solde);
    case EntreeRole: return op.entree > 0;
    default: return {};
    }
}

// ---- screen -------------------------------------------------------------------------------

InventaireScreen::InventaireScreen(QWidget* parent) : StockPageScreen(parent) {
    // Has to come first: the widgets below are parented to _frame.pages, which this call provides.
    _frame = buildStockFrame(*this, QStringLiteral("InventaireScreen"), kTitle);

    auto* content = new QWidget(_frame.pages);
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(16, 12, 16, 12);
    col->setSpacing(10);
    auto* selector = new QHBoxLayout;
    _productButton = new QPushButton(content);
    _productButton->setObjectName(QStringLiteral("productButton"));
    _productButton->setCursor(Qt::PointingHandCursor);
    _productButton->setFont(kesoruFont(14, QFont::Medium));
    connect(_productButton, &QPushButton::clicked, this, [this] { _choisirProduit(); });
    selector->addWidget(_productButton, 1);
    auto* calendar = new QToolButton(content);
    calendar->setObjectName(QStringLiteral("periodButton"));
    calendar->setToolTip(QStringLiteral("Période"));
    calendar->setIcon(materialIcon(QStringLiteral("calendar_month"), toneSolid(StatusTone::Info)));
    calendar->setIconSize(QSize(24, 24));
    connect(calendar, &QToolButton::clicked, this, [this] { _choisirPeriode(); });
    selector->addWidget(calendar);
    col->addLayout(selector);

    _periodStrip = new QWidget(content);
    _periodStrip->setObjectName(QStringLiteral("periodStrip"));
    auto* strip = new QHBoxLayout(_periodStrip);
    strip->setContentsMargins(4, 0, 4, 0);
    _periodText = new QLabel(_periodStrip);
    _periodText->setObjectName(QStringLiteral("periodText"));
    strip->addWidget(_periodText, 1);
    auto* clear = new QToolButton(_periodStrip);
    clear->setObjectName(QStringLiteral("clearPeriod"));
    clear->setIcon(materialIcon(QStringLiteral("close"), toneSolid(StatusTone::Neutral)));
    // An empty period removes the filter: setPeriode reloads the ledger and _showLedger then hides
    // this strip.
    connect(clear, &QToolButton::clicked, this, [this] { setPeriode(std::nullopt); });
    strip->addWidget(clear);
    _periodStrip->hide();
    col->addWidget(_periodStrip);

    _ledgerPages = new QStackedWidget(content);
    _ledgerMessage = new QLabel(QStringLiteral("Sélectionnez un produit pour voir son inventaire"), _ledgerPages);
    _ledgerMessage->setObjectName(QStringLiteral("ledgerMessage"));
    _ledgerMessage->setAlignment(Qt::AlignCenter);
    _ledgerMessage->setWordWrap(true);
    _ledgerPages->addWidget(_ledgerMessage);
    auto* spinPage = new QWidget(_ledgerPages);
    auto* scol = new QVBoxLayout(spinPage);
    scol->addStretch(1);
    scol->addWidget(new KesoruSpinner(kesoruBrandBlue(), 36, spinPage), 0, Qt::AlignHCenter);
    scol->addStretch(1);
    _ledgerPages->addWidget(spinPage);

    auto* ledger = new QWidget(_ledgerPages);
    auto* lc = new QVBoxLayout(ledger);
    lc->setContentsMargins(0, 0, 0, 0);
    lc->setSpacing(10);
    auto* cards = new QHBoxLayout;
    const QString titles[3] = {QStringLiteral("Entrées"), QStringLiteral("Sorties"), QStringLiteral("Stock")};
    const StatusTone tones[3] = {StatusTone::Success, StatusTone::Danger, StatusTone::Info};
    const QString icons[3] = {QStringLiteral("arrow_circle_up"), QStringLiteral("arrow_circle_down"), QStringLiteral("inventory_2")};
    // Builds the three cards from parallel arrays. The index i is also the slot in _stats, and
    // _showLedger writes entries, exits and balance to 0, 1 and 2, so reordering the titles means
    // reordering those writes too.
    for (int i = 0; i < 3; ++i) {
        auto* card = new QWidget(ledger);
        card->setObjectName(QStringLiteral("statCard"));
        card->setAttribute(Qt::WA_StyledBackground);
        auto* cc = new QVBoxLayout(card);
        cc->setContentsMargins(12, 10, 12, 10);
        auto* icon = new QLabel(card);
        icon->setPixmap(materialIconPixmap(icons[i], toneSolid(tones[i]), 22, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        cc->addWidget(icon);
        _stats[i] = new QLabel(QStringLiteral("0"), card);
        _stats[i]->setObjectName(QStringLiteral("statValue%1").arg(i));
        _stats[i]->setAlignment(Qt::AlignCenter);
        _stats[i]->setFont(kesoruFont(20, QFont::Bold));
        _stats[i]->setStyleSheet(styles::toneText(tones[i], false));
        cc->addWidget(_stats[i]);
        auto* t = new QLabel(titles[i], card);
        t->setObjectName(QStringLiteral("statTitle"));
        t->setAlignment(Qt::AlignCenter);
        t->setFont(kesoruFont(11));
        cc->addWidget(t);
        cards->addWidget(card, 1);
    }
    lc->addLayout(cards);
    _adjustButton = new BusyButton(QStringLiteral("Ajuster le stock"), ledger);
    _adjustButton->setObjectName(QStringLiteral("adjustButton"));
    _adjustButton->setIcon(materialIcon(QStringLiteral("tune"), toneSolid(StatusTone::Info)));
    _adjustButton->setCursor(Qt::PointingHandCursor);
    connect(_adjustButton, &QPushButton::clicked, this, [this] { _ajusterStock(); });
    // The button and the notices are attached to the same _ajustement that _ajusterStock tests for
    // being busy and passes to the service.
    operation_notice::bind(_adjustButton, &_ajustement);
    operation_notice::follow(this, &_ajustement);
    lc->addWidget(_adjustButton);
    _opsPages = new QStackedWidget(ledger);
    _opsEmpty = new QLabel(QStringLiteral("Aucune opération trouvée pour cette période"), _opsPages);
    _opsEmpty->setObjectName(QStringLiteral("opsEmpty"));
    _opsEmpty->setAlignment(Qt::AlignCenter);
    _opsPages->addWidget(_opsEmpty);
    _ops = new LedgerModel(this);
    _opsView = new QListView(_opsPages);
    _opsView->setObjectName(QStringLiteral("operationsList"));
    _opsView->setModel(_ops);
    _opsView->setItemDelegate(new OperationDelegate(this, _opsView));
    // Lets the view measure one row and reuse the size, which helps with long ledgers. It relies
    // on the constant sizeHint of the delegate.
    _opsView->setUniformItemSizes(true);
    _opsView->setFrameShape(QFrame::NoFrame);
    _opsView->setSelectionMode(QAbstractItemView::NoSelection);
    _opsView->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _opsPages->addWidget(_opsView);
    lc->addWidget(_opsPages, 1);
    _ledgerPages->addWidget(ledger);
    col->addWidget(_ledgerPages, 1);
    _frame.pages->addWidget(content);
    // The screen opens on the loading page, with the content already built behind it.
    _frame.pages->setCurrentIndex(LoadingPage);

    _menu = new QMenu(this);
    _menu->setObjectName(QStringLiteral("inventaireOptions"));
    QAction* comptage = _menu->addAction(QStringLiteral("Inventaire physique (comptage)"));
    comptage->setToolTip(QStringLiteral("Compter tout le catalogue et ajuster les écarts"));
    comptage->setData(QStringLiteral("comptage"));
    _menu->setToolTipsVisible(true);
    connect(comptage, &QAction::triggered, this, [this] { _ouvrirComptage(); });
    // Called last because it touches the product button, the period strip and the ledger pages,
    // which must all exist by now. With nothing selected yet it brings up the invitation to choose
    // a product.
    _showLedger();
    _restyle();
}

InventaireScreen::~InventaireScreen() = default;

// Empty unless the refusal page is the current one, so a text left in the label from before is not
// reported.
QString InventaireScreen::refusalText() const { return _frame.pages->currentIndex() == RefusalPage ? _frame.refusal->text() : QString(); }

// Returns the message the ledger area is showing: the invitation to choose a product, or the
// notice that no operation was found. It is empty while the spinner or the list of operations is
// up.
QString InventaireScreen::ledgerMessage() const {
    if (_ledgerPages->currentIndex() == MessagePage) return _ledgerMessage->text();
    if (_ledgerPages->currentIndex() == LedgerContentPage && _opsPages->currentWidget() == _opsEmpty) return _opsEmpty->text();
    return {};
}

// The card must be 0, 1 or 2, for entries, exits and balance; the index goes straight into the
// array.
QString InventaireScreen::statText(int card) const { return _stats[card]->text(); }

// Reads the user, the access right and the company before loadStockPage, which receives the access
// flag and the loader. The loader fills _products only when a company is known. If loadStockPage
// returns false the method stops there, leaving the selection and the ledger as they were.
void InventaireScreen::_charger() {
    _user = _auth.getCurrentUser();
    _access = stock::hasAccess(_user);
    _companyId = _auth.getCompanyId();
    if (!loadStockPage(_frame, *this, _loading, _access, _menu, QStringLiteral("❌ Erreur chargement inventaire: "), [this] {
            if (_companyId) _products = inventaire::chargerProduits(*_companyId, DatabaseService::instance());
        }))
        return;
    // The selection follows the reloaded record, so its stock is the stored one.
    if (_selected && _selected->id) {
        // The selected id was checked above because two empty optionals compare equal: without
        // that check, an unsaved selection could match an unsaved product. If the id is no longer
        // in the list, the earlier copy stays selected.
        const auto it = std::find_if(_products.begin(), _products.end(), [&](const Product& p) { return p.id == _selected->id; });
        if (it != _products.end()) _selected = *it;
    }
    _showLedger();
    if (_selected) _chargerLedger();
}

// Reads the ledger of the selected product for the current period and shows it. It does nothing
// without a product that has an id and a company, so callers that changed the selection or the
// period call _showLedger themselves afterwards.
void InventaireScreen::_chargerLedger() {
    if (!_selected || !_selected->id || !_companyId) return;
    _ledgerLoading = true;
    _showLedger();
    try {
        _ledger = inventaire::chargerLedger(*_selected, *_companyId, _periode, DatabaseService::instance());
    } catch (const std::exception& e) {
        log(QStringLiteral("❌ Erreur chargement inventaire: ") + QString::fromUtf8(e.what()));
        SnackBar::error(this, QStringLiteral("❌ ") + QString::fromUtf8(e.what()));
        // After a failure the ledger is emptied, otherwise the figures of the previous product or
        // period would remain under the new heading.
        _ledger = {};
    }
    // The model must be filled before the last _showLedger, which looks at its row count to choose
    // between the list and the "no operation" text.
    _ops->setOperations(_ledger.operations);
    _ledgerLoading = false;
    _showLedger();
}

// Makes the product current and loads its ledger under the period already set. The final
// _showLedger still updates the button's name when _chargerLedger returned early.
void InventaireScreen::choisir(const Product& product) {
    _selected = product;
    _chargerLedger();
    _showLedger();
}

// Sets the filter, or removes it when given nullopt, and reloads the ledger. As in choisir, the
// last call keeps the strip right even when there was nothing to load.
void InventaireScreen::setPeriode(std::optional<Periode> periode) {
    _periode = std::move(periode);
    _chargerLedger();
    _showLedger();
}

void InventaireScreen::_choisirProduit() {
    // The sheet answers later with a position, so the callback keeps its own snapshot of the list.
    // If _products were reloaded meanwhile, the position would otherwise point at another product
    // or past the end.
    auto products = std::make_shared<const std::vector<Product>>(_products);
    std::vector<ChooserItem> items;
    items.reserve(products->size());
    for (const Product& p : *products) items.push_back({p.name, QStringLiteral("Stock: ") + Product::formatQuantity(p.stock)});
    ChooserSheet::Options options;
    options.title = QStringLiteral("Choisir un produit");
    options.emptyText = QStringLiteral("Aucun produit");
    options.heightFraction = 0.7;
    run(ChooserSheet::choose(this, options, std::move(items)), QString(), [this, products](std::optional<int> i) {
        // An empty answer means nothing was chosen and leaves the selection alone; position 0 is a
        // real choice, since the test is on the optional and not on the number.
        if (i) choisir(products->at(size_t(*i)));
    });
}

void InventaireScreen::_choisirPeriode() {
    const QDate today = QDate::currentDate();
    // Proposes the period in force, or else the span from 30 days ago to today. This is only the
    // dialog's starting value: the filter changes when a range comes back.
    const DateRangeDialog::Range current = _periode.value_or(Periode{today.addDays(-30), today});
    run(DateRangeDialog::pick(this, QStringLiteral("Période"), QDate(2020, 1, 1), today.addDays(1), current), QString(),
        [this](std::optional<DateRangeDialog::Range> range) {
            if (range) setPeriode(Periode{range->first, range->second});
        });
}

void InventaireScreen::_ouvrirComptage() {
    // Nothing happens when the screen is not inside a Navigator.
    if (Navigator* nav = Navigator::of(this)) run(nav->push(new InventaireComptageScreen), QString());
}

// Asks for the new stock in a bottom sheet, then sends it. The steps run in callbacks: the sheet's
// answer, the parsing of the typed text, the adjustment, and finally the reload and sync. The
// figure entered is the absolute stock wanted, not a difference: with a balance of 12, typing 10
// asks for 10.
void InventaireScreen::_ajusterStock() {
    if (_ajustement.isBusy()) return;
    // A returned text is the reason for refusal and is shown as is. The code below dereferences
    // _selected without testing it again, so it depends on this check refusing an empty selection.
    if (const auto refused = inventaire::verifierAjustement(_selected)) {
        SnackBar::error(this, *refused);
        return;
    }
    auto* sheet = new BottomSheet(this);
    sheet->setObjectName(QStringLiteral("adjustSheet"));
    sheet->setTitle(QStringLiteral("Ajuster le stock"));
    auto* name = new QLabel(_selected->name, sheet->panel());
    name->setStyleSheet(styles::mutedText(false));
    sheet->body()->addWidget(name);
    auto* label = new QLabel(QStringLiteral("Nouveau stock *"), sheet->panel());
    sheet->body()->addWidget(label);
    auto* value = new QLineEdit(sheet->panel());
    value->setObjectName(QStringLiteral("nouveauStock"));
    // Only a hint for on-screen keyboards; it doesn't restrict what can be typed, so the text is
    // still parsed after confirmation.
    value->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // As the balance reads, so that confirming unchanged keeps the stock.
    value->setText(Product::formatQuantity(_ledger.solde));
    sheet->body()->addWidget(value);
    sheet->body()->addWidget(new QLabel(QStringLiteral("Raison"), sheet->panel()));
    auto* reason = new QPlainTextEdit(sheet->panel());
    reason->setObjectName(QStringLiteral("raison"));
    reason->setPlaceholderText(QStringLiteral("Inventaire physique, correction..."));
    reason->setFixedHeight(56);
    sheet->body()->addWidget(reason);
    auto* confirm = new KesoruGradientButton(QStringLiteral("Confirmer l'ajustement"), KesoruIcon::Check, sheet->panel());
    confirm->setObjectName(QStringLiteral("confirmAdjust"));
    sheet->body()->addWidget(confirm);
    // Carries the text from the sheet to the answer callback. It is copied before the sheet
    // finishes, so the callback doesn't need the line edit, which belongs to the sheet's panel.
    auto typed = std::make_shared<QString>();
    confirm->setOnPressed([sheet, value, typed] {
        *typed = value->text();
        sheet->finish(0);
    });
    // Enter goes through the button's click, so both ways of confirming copy the text and finish
    // the sheet identically.
    connect(value, &QLineEdit::returnPressed, confirm, [confirm] { confirm->click(); });
    sheet->open();
    value->setFocus();
    // A copy, so the adjustment applies to the product named in the sheet even if the selection
    // changes or is reloaded while it is open.
    const Product product = *_selected;
    run(sheet->answer(), QString(), [this, typed, product](int answer) {
        // 0 is the value the confirm button finishes with; another answer leaves the stock
        // untouched.
        if (answer != 0) return;
        const std::optional<double> nouveau = inventaire::lireQuantite(*typed);
        // Tests whether a number was read, not its value: a typed 0 passes and asks for an empty
        // stock.
        if (!nouveau) {
            SnackBar::error(this, QStringLiteral("Quantité invalide"));
            return;
        }
        run(inventaire::ajusterStock(_ajustement, product, *nouveau), QStringLiteral("Erreur réseau: "),
            [this](OperationResult r) {
                // Shows the outcome and stops here unless it reports success. The reload and the
                // stock sync are thus started only after an accepted adjustment, with the reload
                // first.
                if (!operation_notice::show(this, r, inventaire::ajustementReussi(), inventaire::ajustementRefuse())) return;
                reload();
                run(SyncService::syncStockOnly(), QString());
            });
    });
}

// Brings the widgets in line with the selection, period, loading flag and ledger, without loading
// anything itself, so it can be called repeatedly.
void InventaireScreen::_showLedger() {
    _productButton->setText(_selected ? _selected->name : QStringLiteral("Sélectionner un produit"));
    _periodStrip->setVisible(_periode.has_value());
    if (_periode)
        _periodText->setText(stock::formatDate(_periode->first) + QStringLiteral(" → ") + stock::formatDate(_periode->second));
    // The missing selection is tested before the loading flag, so the spinner never appears
    // without a product. The totals are written only on the ledger page.
    if (!_selected) _ledgerPages->setCurrentIndex(MessagePage);
    else if (_ledgerLoading) _ledgerPages->setCurrentIndex(SpinnerPage);
    else {
        _ledgerPages->setCurrentIndex(LedgerContentPage);
        _stats[0]->setText(inventaire::formatQte(_ledger.totalEntrees));
        _stats[1]->setText(inventaire::formatQte(_ledger.totalSorties));
        _stats[2]->setText(inventaire::formatQte(_ledger.solde));
        // The cast gives both branches a common type: a QListView pointer and a QLabel pointer
        // don't convert to each other.
        _opsPages->setCurrentWidget(_ops->rowCount() > 0 ? static_cast<QWidget*>(_opsView) : _opsEmpty);
    }
}

// Rebuilds the style sheet from the current colours. The placeholders follow the order of the
// arguments: text, muted text, card, border, then the brand blue. The rules select by object name,
// so renaming a widget in the constructor would lose its styling.
void InventaireScreen::_restyle() {
    const StockPageColours c = stockPageColours(*this);
    const QString css =
        QStringLiteral("QStackedWidget { background: transparent; }"
                       "QLabel#refusalText, QLabel#ledgerMessage, QLabel#opsEmpty, QLabel#periodText, QLabel#statTitle { color: %2; }"
                       "QPushButton#productButton { background: %3; color: %1; border: 1px solid %4; border-radius: 10px;"
                       " padding: 10px 12px; text-align: left; }"
                       "#statCard { background: %3; border: 1px solid %4; border-radius: 12px; }"
                       "QPushButton#adjustButton { background: transparent; color: %5; border: 1px solid %5;"
                       " border-radius: 10px; padding: 9px; }")
            .arg(c.text, c.muted, c.card, c.border, styleColor(kesoruBrandBlue()));
    // Setting a style sheet makes Qt restyle the whole widget tree, so an identical one is not set
    // again.
    if (css != styleSheet()) setStyleSheet(css);
    update();
}

} // namespace kesoru
