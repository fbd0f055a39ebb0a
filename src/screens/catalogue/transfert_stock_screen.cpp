/*
 * Shows the stock transfers between branches for a period, lets users with the right validate or
 * cancel pending ones, and creates new ones from a bottom sheet. Access is checked before a load;
 * one reply then gives both the rows and the branch list kept in the shared state, which the sheet
 * receives when it opens. In the sheet, choosing a source empties the cart and loads that branch's
 * products, and the product list and cart are redrawn from _products and _cart. Creation and
 * validate/cancel use separate ServerOperation objects, whose busy state blocks a second sending.
 * A creation that goes through reloads the list, even if the sheet has closed.
 */
#include "screens/catalogue/transfert_stock_screen.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/readers.h"
#include "models/product.h"
#include "models/user.h"
#include "services/auth_service.h"
#include "services/transferts_service.h"
#include "theme/busy_button.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "utils/pdf_helpers.h"
#include "utils/print_share_service.h"
#include "widgets/chooser_sheet.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/navigator.h"
#include "widgets/operation_notice.h"
#include "widgets/quantity_prompt.h"
#include "widgets/sheet_run.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

// The sheet is white in both palettes: its colours are the light ones.
QColor tone(StatusTone t) { return toneColors(t, false).text; }
QColor muted() { return toneColors(StatusTone::Neutral, false).text; }

// The object name is more than a label for lookups: the sheet's style rule matches
// QLabel#mutedText, so a text built under another name does not get the muted style.
QLabel* label(const QString& text, const QString& objectName, int size, QFont::Weight weight, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(objectName);
    l->setFont(kesoruFont(size, weight));
    return l;
}

QLabel* iconLabel(const QString& icon, const QColor& color, int size, QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setPixmap(materialIconPixmap(icon, color, size));
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Empties the layout but keeps the layout itself, so _showCart can fill it again. takeAt(0)
// returns null once nothing is left, which ends the loop.
void clearLayout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Out of sight and out of findChild at once; deleted once its own events are done.
            w->hide();
            // Rebuilt cart rows reuse names such as cart_minus_0, so an old row still under
            // _cartBox could be the one cartButton finds. Immediate deletion is ruled out because
            // _showCart often runs from the clicked signal of a button in that very row.
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout* inner = item->layout()) clearLayout(inner);
        // For a widget this frees the wrapper item, not the widget. A nested layout is its own
        // item, so it is freed here too, after the recursion has emptied it.
        delete item;
    }
}

// A product of the source: its name, its stock, and a check once it is in the cart.
class ProductDelegate : public QStyledItemDelegate {
public:
    ProductDelegate(const CreateTransfertSheet* sheet, QObject* parent) : QStyledItemDelegate(parent), _sheet(sheet) {}

    // The height does not depend on the product, which is what lets the view use uniform item
    // sizes.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {200, 46}; }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const bool enabled = index.data(ChooserModel::EnabledRole).toBool();
        // In a 200 by 46 row this gives x 8 to 192 and y 2 to 44. The name takes y 2 to 25 and the
        // stock y 25 to 44, both ending at x 160, and the icon starts at x 168, so texts and icon
        // do not overlap.
        const QRectF r = QRectF(option.rect).adjusted(8, 2, -8, -2);
        p->setPen(enabled ? toneColors(StatusTone::Neutral, false).onTint : muted());
        p->setFont(kesoruFont(14, QFont::Medium));
        p->drawText(QRectF(r.left(), r.top(), r.width() - 32, r.height() / 2 + 2), Qt::AlignLeft | Qt::AlignBottom,
                    index.data(ChooserModel::TitleRole).toString());
        p->setPen(muted());
        p->setFont(kesoruFont(12));
        p->drawText(QRectF(r.left(), r.center().y() + 2, r.width() - 32, r.height() / 2 - 2), Qt::AlignLeft | Qt::AlignTop,
                    index.data(ChooserModel::SubtitleRole).toString());
        // The view counts filtered rows while _products holds the whole list, so the row is mapped
        // back first. With five products and a filter keeping the second and the fifth, view row 1
        // stands for source row 4.
        const int row = qobject_cast<const ChooserModel*>(index.model())->sourceRow(index.row());
        const Json& product = _sheet->products().at(size_t(row));
        const std::optional<int64_t> id = transferts::productId(product);
        // A product without a readable id counts as not in the cart, and the id is not
        // dereferenced.
        const bool inCart = id && _sheet->cart().contains(*id);
        paintMaterialIcon(*p, QRectF(r.right() - 24, r.center().y() - 11, 22, 22),
                          inCart ? QStringLiteral("check_circle") : QStringLiteral("add_circle_outline"),
                          inCart ? tone(StatusTone::Success) : (enabled ? tone(StatusTone::Info) : muted()));
        p->restore();
    }

private:
    // Borrowed, and read at every paint, so the check marks follow the cart without being stored
    // in the model. The delegate is a child of the sheet's own list view.
    const CreateTransfertSheet* _sheet;
};

} // namespace

// ---- creation sheet ------------------------------------------------------------------------

CreateTransfertSheet::CreateTransfertSheet(QWidget* context, std::vector<transferts::Branche> branches,
                                           ServerOperation* creation, std::function<void()> created)
    : BottomSheet(context, 0.92), _branches(std::move(branches)), _creation(creation), _created(std::move(created)) {
    // The operation is handed in by the screen and not created here, so a creation started from an
    // earlier sheet still counts as busy in this one.
    setObjectName(QStringLiteral("CreateTransfertSheet"));
    QVBoxLayout* body = this->body();
    body->setSpacing(10);

    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(iconLabel(QStringLiteral("swap_horiz"), tone(StatusTone::Info), 24, panel()));
    titleRow->addWidget(label(QStringLiteral("Nouveau transfert de stock"), QStringLiteral("sheetTitle"), 17, QFont::Bold, panel()), 1);
    body->addLayout(titleRow);

    auto* branchesRow = new QHBoxLayout;
    // Takes the member pointer by reference because it creates the box and stores it there. Both
    // boxes offer the same branches; whether the chosen pair is acceptable is left to verifier at
    // submit time.
    const auto branchBox = [&](const QString& caption, QComboBox*& box, const QString& name) {
        auto* col = new QVBoxLayout;
        col->addWidget(label(caption, QStringLiteral("fieldLabel"), 12, QFont::Medium, panel()));
        box = new QComboBox(panel());
        box->setObjectName(name);
        box->setPlaceholderText(QStringLiteral("Succursale"));
        // The branch id travels as item data, so the handlers read it back with toLongLong and do
        // not depend on the position in _branches.
        for (const transferts::Branche& b : _branches) box->addItem(b.nom, QVariant::fromValue<qlonglong>(b.id));
        box->setCurrentIndex(-1);
        col->addWidget(box);
        branchesRow->addLayout(col, 1);
    };
    branchBox(QStringLiteral("Source *"), _source, QStringLiteral("sourceBox"));
    branchBox(QStringLiteral("Destination *"), _destination, QStringLiteral("destinationBox"));
    body->addLayout(branchesRow);
    // activated comes from a user's choice, not from setCurrentIndex, so preparing the boxes
    // starts no load. It also comes when the same branch is picked again, which then empties the
    // cart and loads once more.
    connect(_source, &QComboBox::activated, this, [this](int i) { _setSource(i); });
    connect(_destination, &QComboBox::activated, this, [this](int i) {
        _destinationId = i >= 0 ? std::optional<int64_t>(_destination->itemData(i).toLongLong()) : std::nullopt;
    });

    body->addWidget(label(QStringLiteral("Motif"), QStringLiteral("fieldLabel"), 12, QFont::Medium, panel()));
    _motif = new QLineEdit(panel());
    _motif->setObjectName(QStringLiteral("motifField"));
    _motif->setPlaceholderText(QStringLiteral("Réapprovisionnement, mutation..."));
    body->addWidget(_motif);

    // Page order matters: _showProducts selects by number, 0 for the hint to choose a source and 1
    // for the search, products and cart.
    _area = new QStackedWidget(panel());
    _noSource = label(QStringLiteral("Sélectionnez une succursale source pour voir ses produits"), QStringLiteral("mutedText"),
                      13, QFont::Normal, _area);
    _noSource->setAlignment(Qt::AlignCenter);
    _area->addWidget(_noSource);
    auto* withSource = new QWidget(_area);
    auto* scol = new QVBoxLayout(withSource);
    scol->setContentsMargins(0, 0, 0, 0);
    _search = new QLineEdit(withSource);
    _search->setObjectName(QStringLiteral("productSearch"));
    _search->setPlaceholderText(QStringLiteral("Rechercher un produit"));
    _search->addAction(materialIcon(QStringLiteral("search"), muted()), QLineEdit::LeadingPosition);
    // Filtering works on the products already loaded and sends no request. The page is chosen
    // again because a filter may leave no row, or bring rows back.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        _productsModel->setFilter(t.trimmed());
        _showProductPage();
    });
    scol->addWidget(_search);
    _productPages = new QStackedWidget(withSource);
    _productPages->setFixedHeight(180);
    // The three pages must be added in this order, spinner 0, message 1, list 2, since
    // _showProductPage selects them by number.
    auto* spinnerPage = new QWidget(_productPages);
    auto* spcol = new QVBoxLayout(spinnerPage);
    spcol->addWidget(new KesoruSpinner(tone(StatusTone::Info), 32, spinnerPage, toneColors(StatusTone::Neutral, false).tint), 0, Qt::AlignCenter);
    _productPages->addWidget(spinnerPage);
    _noProduct = label(QStringLiteral("Aucun produit disponible"), QStringLiteral("mutedText"), 13, QFont::Normal, _productPages);
    _noProduct->setAlignment(Qt::AlignCenter);
    _productPages->addWidget(_noProduct);
    _productsModel = new ChooserModel(this);
    _productsView = new QListView(_productPages);
    _productsView->setObjectName(QStringLiteral("productsList"));
    _productsView->setModel(_productsModel);
    _productsView->setItemDelegate(new ProductDelegate(this, _productsView));
    _productsView->setUniformItemSizes(true);
    _productsView->setSelectionMode(QAbstractItemView::NoSelection);
    connect(_productsView, &QListView::clicked, this, [this](const QModelIndex& i) { tapVisibleProduct(i.row()); });
    _productPages->addWidget(_productsView);
    scol->addWidget(_productPages);
    _cartTitle = label({}, QStringLiteral("cartTitle"), 14, QFont::Bold, withSource);
    scol->addWidget(_cartTitle);
    _cartBox = new QWidget(withSource);
    _cartLines = new QVBoxLayout(_cartBox);
    _cartLines->setContentsMargins(0, 0, 0, 0);
    _cartLines->setSpacing(4);
    auto* cartScroll = new QScrollArea(withSource);
    cartScroll->setFrameShape(QFrame::NoFrame);
    cartScroll->setWidgetResizable(true);
    cartScroll->setWidget(_cartBox);
    scol->addWidget(cartScroll, 1);
    _area->addWidget(withSource);
    body->addWidget(_area, 1);

    _submitBtn = new BusyButton(QStringLiteral("Créer le transfert"), panel());
    _submitBtn->setObjectName(QStringLiteral("submitButton"));
    // Ties the button to the shared operation rather than to this sheet, in keeping with the busy
    // check in _submit.
    operation_notice::bind(_submitBtn, _creation);
    _submitBtn->setIcon(materialIcon(QStringLiteral("swap_horiz"), Qt::white));
    _submitBtn->setMinimumHeight(44);
    _submitBtn->setStyleSheet(styles::primaryButton());
    panel()->setStyleSheet(styles::fieldEditor(false) + QStringLiteral(" QLabel#mutedText { ") + styles::mutedText(false) +
                           QStringLiteral(" }"));
    connect(_submitBtn, &QPushButton::clicked, this, [this] { _submit(); });
    body->addWidget(_submitBtn);
    // Comes last because it writes to _cartTitle, _cartLines and _cartBox, which must exist by
    // then.
    _showCart();
}

CreateTransfertSheet::~CreateTransfertSheet() = default;

// Finds the creation sheet among the open bottom sheets, or returns null when there is none. The
// caller does not own the result.
CreateTransfertSheet* CreateTransfertSheet::openSheet() {
    for (BottomSheet* sheet : BottomSheet::openSheets())
        if (auto* creation = qobject_cast<CreateTransfertSheet*>(sheet)) return creation;
    return nullptr;
}

// The outer stack is tested first because the inner one keeps a current page even while the hint
// to choose a source covers it. Empty while the spinner or the list shows.
QString CreateTransfertSheet::productAreaText() const {
    if (_area->currentWidget() == _noSource) return _noSource->text();
    if (_productPages->currentWidget() == _noProduct) return _noProduct->text();
    return QString();
}

QPushButton* CreateTransfertSheet::cartButton(int line, const QString& which) const {
    return _cartBox->findChild<QPushButton*>(QStringLiteral("cart_%1_%2").arg(which).arg(line));
}

// The cart holds products of one source, so a new source starts from an empty cart. _sourceId must
// be set before the load, which reads it and compares replies against it.
void CreateTransfertSheet::_setSource(int index) {
    if (index < 0) return;
    _sourceId = _source->itemData(index).toLongLong();
    _cart.clear();
    _showCart();
    _loadProductsForSource();
}

// Clears the old products and shows the spinner before asking, so products of the former source
// cannot be tapped into the new cart. Without a session token it stops at once with an empty list,
// which shows the "no product" message.
void CreateTransfertSheet::_loadProductsForSource() {
    if (!_sourceId) return;
    _loadingProducts = true;
    _products = Json::array();
    _showProducts();
    if (!TransfertsService::hasToken()) {
        _loadingProducts = false;
        _showProducts();
        return;
    }
    // Kept by value to recognise the reply: if branch 1 is chosen and then branch 2, the reply for
    // 1 finds _sourceId at 2 and is dropped, and the spinner stays until the reply for 2.
    const int64_t source = *_sourceId;
    runInSheet(this, TransfertsService::productsFor(source, sync::CallSession::current()), QString(), [this, source](ServiceResult r) {
        // A reply for a source no longer chosen changes nothing.
        if (_sourceId != source) return;
        // A failed call or a reply that is not an array ends as an empty list, so the loops over
        // _products can rely on having an array.
        _products = r.success && r.data.is_array() ? r.data : Json::array();
        _loadingProducts = false;
        _showProducts();
    });
}

// Rebuilds the model from _products. Call it after each change of _products or _loadingProducts,
// as the delegate uses model rows to index _products and the two must agree.
void CreateTransfertSheet::_showProducts() {
    _area->setCurrentIndex(_sourceId ? 1 : 0);
    std::vector<ChooserItem> items;
    if (!_loadingProducts) {
        items.reserve(_products.size());
        // One item per product in the same order, those without stock included: skipping one here
        // would shift each later row and a tap would add the wrong product.
        for (const Json& p : _products) {
            const double stock = transferts::productStock(p);
            items.push_back({transferts::text(p, "name"), QStringLiteral("Stock: ") + Product::formatQuantity(stock), stock > 0});
        }
    }
    _productsModel->setItems(std::move(items));
    // Applied again after the new items so that a search typed for the former source also holds
    // for this one.
    _productsModel->setFilter(_search->text().trimmed());
    _showProductPage();
}

void CreateTransfertSheet::_showProductPage() {
    _productPages->setCurrentIndex(_loadingProducts ? 0 : _productsModel->rowCount() > 0 ? 2 : 1);
}

// Takes a row of the filtered list, as the view's click does. Both the visible row and the mapped
// source row are checked, so a row outside either range does nothing.
void CreateTransfertSheet::tapVisibleProduct(int row) {
    if (row < 0 || row >= _productsModel->rowCount()) return;
    const int source = _productsModel->sourceRow(row);
    if (source < 0 || size_t(source) >= _products.size()) return;
    _cart.add(_products.at(size_t(source)));
    _showCart();
    // The cart is not part of the model, so the view has to be told to repaint for the check mark
    // to appear.
    _productsView->viewport()->update();
}

// Throws away the rows and builds them again from _cart. The buttons capture their line number,
// which is right only until the cart changes, so each change to the cart must be followed by this
// call.
void CreateTransfertSheet::_showCart() {
    clearLayout(_cartLines);
    _cartTitle->setText(QStringLiteral("Produits sélectionnés (") + QString::number(_cart.lines().size()) + QLatin1Char(')'));
    if (_cart.empty()) {
        auto* empty = label(QStringLiteral("Aucun produit sélectionné"), QStringLiteral("mutedText"), 13, QFont::Normal, _cartBox);
        _cartLines->addWidget(empty);
        _cartLines->addStretch(1);
        return;
    }
    for (size_t i = 0; i < _cart.lines().size(); ++i) {
        const transferts::TransfertCart::Line& l = _cart.lines()[i];
        auto* row = new QWidget(_cartBox);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 2, 4, 2);
        auto* name = label({}, QStringLiteral("cartName"), 13, QFont::Medium, row);
        name->setText(QFontMetrics(name->font()).elidedText(l.name, Qt::ElideRight, 260));
        h->addWidget(name, 1);
        const auto button = [&](const QString& which, const QString& text) {
            auto* b = new QPushButton(text, row);
            b->setObjectName(QStringLiteral("cart_%1_%2").arg(which).arg(i));
            b->setCursor(Qt::PointingHandCursor);
            b->setFlat(true);
            h->addWidget(b);
            return b;
        };
        QPushButton* minus = button(QStringLiteral("minus"), QStringLiteral("−"));
        QPushButton* quantity = button(QStringLiteral("quantity"), Product::formatQuantity(l.quantity));
        quantity->setFont(kesoruFont(14, QFont::Bold));
        QPushButton* plus = button(QStringLiteral("plus"), QStringLiteral("+"));
        QPushButton* remove = button(QStringLiteral("delete"), QString());
        remove->setIcon(materialIcon(QStringLiteral("delete"), tone(StatusTone::Danger)));
        // i is a copy and stays usable after _showCart has discarded the button that sent the
        // click. The list is repainted because its check marks depend on what the cart still
        // holds.
        connect(minus, &QPushButton::clicked, this, [this, i] { _cart.minus(i); _showCart(); _productsView->viewport()->update(); });
        connect(plus, &QPushButton::clicked, this, [this, i] { _cart.plus(i); _showCart(); });
        connect(remove, &QPushButton::clicked, this, [this, i] { _cart.remove(i); _showCart(); _productsView->viewport()->update(); });
        connect(quantity, &QPushButton::clicked, this, [this, i] {
            if (i >= _cart.lines().size()) return;
            // The prompt answers later, when line numbers may have moved, so the product id is
            // kept instead of i.
            const int64_t productId = _cart.lines()[i].productId;
            runInSheet(this, promptQuantiteManuelle(this, _cart.lines()[i].quantity), QString(), [this, productId](std::optional<double> q) {
                if (!q) return;
                // Looks the product up again by id. If its line has gone in the meantime, no
                // quantity is changed.
                for (size_t k = 0; k < _cart.lines().size(); ++k)
                    if (_cart.lines()[k].productId == productId) _cart.setQuantity(k, *q);
                _showCart();
            });
        });
        _cartLines->addWidget(row);
    }
    _cartLines->addStretch(1);
}

// Sends nothing while a creation is running or when verifier refuses, in which case its reason is
// shown and the sheet stays as it was.
void CreateTransfertSheet::_submit() {
    if (_creation->isBusy()) return;
    if (const std::optional<QString> refused = transferts::verifier(_sourceId, _destinationId, _cart)) {
        SnackBar::warning(this, *refused);
        return;
    }
    // Both ids are dereferenced here without another test, so verifier has to keep refusing a
    // source or destination that is not set.
    Json body = transferts::createBody(*_sourceId, *_destinationId, _motif->text(), _cart);
    std::set<QString> connus;
    if (auto* screen = qobject_cast<TransfertStockScreen*>(parentWidget()))
        for (const TransfertRow& t : screen->rows()) connus.insert(transferts::idText(t.id));
    // The sheet closes when the notice reports success; otherwise it stays open with its branches,
    // reason and cart, ready for another try. The ids passed along are those of the transfers the
    // screen currently lists, or none if the parent is not that screen.
    runInSheet(this, _creer(std::move(body), std::move(connus)), QString(), [this](const OperationResult& r) {
        if (operation_notice::show(this, r, QString(), QStringLiteral("Erreur"))) finish(1);
    });
}

QCoro::Task<OperationResult> CreateTransfertSheet::_creer(Json body, std::set<QString> connus) {
    // Copied into the coroutine before the wait because the sheet may be destroyed during it.
    // After the co_await no member may be used, only locals such as this one.
    const std::function<void()> created = _created;
    QCoro::Task<OperationResult> creating = transferts::creer(*_creation, std::move(body), std::move(connus));
    const OperationResult r = co_await creating;
    // The list shows a transfer the server holds even if the sheet was closed meanwhile.
    if (r.done() && created) created();
    co_return r;
}

// ---- screen --------------------------------------------------------------------------------

namespace {
// There is no default case, so compilers that check switches can point out a status added later.
// autre leaves the switch and gets the neutral tone.
StatusTone toneOf(TransfertStatut s) {
    switch (s) {
    case TransfertStatut::enAttente: return StatusTone::Warning;
    case TransfertStatut::valide: return StatusTone::Success;
    case TransfertStatut::annule: return StatusTone::Danger;
    case TransfertStatut::autre: break;
    }
    return StatusTone::Neutral;
}

ModuleListScreen::Options screenOptions() {
    ModuleListScreen::Options o;
    o.title = QStringLiteral("Transferts de stock");
    o.objectName = QStringLiteral("TransfertStockScreen");
    o.period = true;
    o.initialPeriod = ListPeriod::today();
    o.periodDialogTitle = QStringLiteral("Période des transferts");
    o.search = false;
    o.emptyText = QStringLiteral("Aucun transfert trouvé pour cette période");
    o.addLabel = QStringLiteral("Nouveau transfert");
    o.addObjectName = QStringLiteral("newTransfert");
    o.addOnError = true; // a transfer can be created while the list cannot be read
    return o;
}
} // namespace

TransfertStockScreen::TransfertStockScreen(QWidget* parent) : ModuleList<TransfertRow>(screenOptions(), parent) {
    // Captures the shared state and not this, so a load still running when the screen goes away
    // writes its branches into an object that still exists.
    setLoader([state = _state](ListPeriod p) { return _load(state, p); });
    setFormatter([this](const TransfertRow& t) { return _card(t); });
    // The counts come from the loaded rows, so they cover the chosen period and need no request of
    // their own.
    setFigures([](const std::vector<TransfertRow>& all) {
        const TransfertCounts c = transferts::counts(all);
        return std::vector<ModuleFigure>{
            {QStringLiteral("Total"), QString::number(c.total), {}, StatusTone::Info},
            {QStringLiteral("En attente"), QString::number(c.enAttente), {}, StatusTone::Warning},
            {QStringLiteral("Validés"), QString::number(c.valides), {}, StatusTone::Success},
            {QStringLiteral("Annulés"), QString::number(c.annules), {}, StatusTone::Danger}};
    });
    operation_notice::follow(this, _creation);
    operation_notice::follow(this, _action);
    // The cards hold a snapshot of whether their buttons are enabled, so they are formatted again
    // whenever the operation starts or ends.
    connect(_action, &ServerOperation::busyChanged, this, [this] { refreshRows(); });
    // These keys must match the ones _card puts on its buttons. _confirmer also passes them on to
    // agir unchanged.
    onAction(QStringLiteral("validate"), [this](const TransfertRow& t) { _confirmer(t, QStringLiteral("validate")); });
    onAction(QStringLiteral("cancel"), [this](const TransfertRow& t) { _confirmer(t, QStringLiteral("cancel")); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { _openCreateTransfert(); });
    addMenuAction(QStringLiteral("Rapport par période"), [this] { pickPeriod(); });
    addMenuAction(QStringLiteral("Exporter en PDF"), [this] { _exporterPdf(); });
    addMenuAction(QStringLiteral("Historique complet"), [this] { _voirHistoriqueComplet(); });
}

TransfertStockScreen::~TransfertStockScreen() = default;

// Gathers the record kept in each row, not the formatted texts, as input for the PDF report.
Json TransfertStockScreen::transfertsList() const {
    Json list = Json::array();
    for (const TransfertRow& t : rows()) list.push_back(t.record);
    return list;
}

QString TransfertStockScreen::messageText() const { return isErrorShown() && errorText() ? *errorText() : QString(); }

// Rights are read again at each load, so a change of user takes effect on the next one. Without
// access the base loader is not called and no request is sent. _access also decides whether _card
// offers buttons.
void TransfertStockScreen::_charger() {
    const std::optional<User> user = AuthService::instance().getCurrentUser();
    _access = user && (user->isAdmin() || user->canTransferStock());
    if (!_access) {
        showRestricted(QStringLiteral("Accès restreint"),
                       QStringLiteral("Réservé aux administrateurs et aux utilisateurs ayant la permission de transfert de stock."));
        return;
    }
    ModuleList<TransfertRow>::_charger();
}

// Works from its arguments alone, without the screen, so it can finish after the screen is gone.
// Failures leave as exceptions carrying the text for the user, and the caller awaiting the rows
// receives them.
QCoro::Task<std::vector<TransfertRow>> TransfertStockScreen::_load(std::shared_ptr<State> state, ListPeriod period) {
    if (!TransfertsService::hasToken()) throw std::runtime_error("Session invalide, reconnectez-vous.");
    QCoro::Task<ServiceResult> listing = TransfertsService::list(period.from, period.to);
    const ServiceResult r = co_await listing;
    if (!r.success) throw std::runtime_error(r.message.toStdString());
    const Json* succursales = lookup(r.reply, "succursales");
    // Set after the success check, so a failed load keeps the branches of the previous one. A
    // successful reply without a branch array replaces them with what an empty array gives.
    state->branches = transferts::branches(succursales && succursales->is_array() ? *succursales : Json::array());
    const Json* data = lookup(r.reply, "data");
    // A reply without data counts as no transfers, not as an error.
    co_return transferts::rows(data ? *data : Json::array());
}

CardView TransfertStockScreen::_card(const TransfertRow& t) const {
    CardView c;
    c.title = t.numero;
    c.subtitle = t.date;
    c.icon = QStringLiteral("swap_horiz");
    c.badges = {{t.statutLabel, toneOf(t.kind)}};
    c.lines << t.source + QStringLiteral("  →  ") + t.destination;
    if (!t.motif.isEmpty()) c.lines << QStringLiteral("Motif : ") + t.motif;
    c.lines << t.details;
    c.amount = QStringLiteral("Quantité totale : ") + t.totalQuantite;
    // A transfer that is no longer pending, or a user without access, gets a card without buttons.
    if (t.pending && _access)
        // One action at a time: while one is sent, the others wait.
        c.actions = {{QStringLiteral("validate"), QStringLiteral("Valider"), true, !_action->isBusy()},
                     {QStringLiteral("cancel"), QStringLiteral("Annuler"), true, !_action->isBusy()}};
    return c;
}

// Asks first, then sends. The busy test comes twice because the dialog leaves time for another
// action to start between the tap and the answer.
void TransfertStockScreen::_confirmer(const TransfertRow& t, const QString& action) {
    if (_action->isBusy()) return;
    const bool validate = action == QLatin1String("validate");
    KesoruDialogContent content;
    if (validate) {
        content.title = QStringLiteral("Valider ce transfert ?");
        content.text = QStringLiteral("Les stocks seront déplacés définitivement entre les deux succursales.");
        content.buttons = {{QStringLiteral("Annuler"), KesoruDialogButton::Style::Text},
                           {QStringLiteral("Valider"), KesoruDialogButton::Style::Primary}};
    } else {
        content.title = QStringLiteral("Annuler ce transfert ?");
        content.buttons = {{QStringLiteral("Non"), KesoruDialogButton::Style::Text},
                           {QStringLiteral("Oui, annuler"), KesoruDialogButton::Style::Destructive}};
    }
    // The id and record are copied because t refers to a row that a reload may replace while the
    // dialog is open. The confirming button is second in both dialogs, hence answer 1; other
    // answers drop the request.
    run(KesoruDialog::ask(this, content), QString(), [this, id = t.id, record = t.record, action](int answer) {
        // A second tap while the first one runs sends nothing.
        if (answer != 1 || _action->isBusy()) return;
        // The notice is shown first in every case, as it is the left side of the ||. The list then
        // reloads unless show returned false and the server operation was refused, so outcomes
        // other than a plain refusal are checked against fresh rows.
        run(transferts::agir(*_action, action, id, record), QString(), [this](const OperationResult& r) {
            if (operation_notice::show(this, r, r.message, QStringLiteral("Erreur")) || r.kind != OperationResult::Kind::Refused)
                reload();
        });
    });
}

// The full history is an ordinary period from 1 January 2020 to today, so it goes through the same
// load and the figures and PDF export follow it.
void TransfertStockScreen::_voirHistoriqueComplet() { setPeriod({QDate(2020, 1, 1), ListPeriod::today().to}); }

void TransfertStockScreen::_exporterPdf() {
    if (rows().empty()) {
        SnackBar::warning(this, QStringLiteral("Aucun transfert à exporter pour cette période"));
        return;
    }
    // List and period are copied together before the fonts load, because the user may change the
    // period meanwhile and the report must not put one period's dates over another's rows.
    const Json list = transfertsList();
    const ListPeriod p = period();
    run(PdfFonts::theme(), QStringLiteral("Erreur export PDF : "), [this, list, p](PdfTheme theme) {
        // The day is taken from Clock, the application's own time source, and given to the report
        // as a plain date.
        const DateTime now = Clock::now();
        const transferts::Report report =
            transferts::report(theme, list, p.from, p.to, QDate(now.year(), now.month(), now.day()));
        run(PrintShareService::instance().sharePdf(this, report.pdf, report.fileName), QStringLiteral("Erreur export PDF : "));
    });
}

// The sheet receives its own copy of the branches, so a reload behind it does not change its
// boxes. If no load has succeeded yet, it gets whatever the state holds at that point.
void TransfertStockScreen::_openCreateTransfert() {
    // The creation may be accepted after the sheet (or this screen) closed.
    auto* sheet = new CreateTransfertSheet(this, _state->branches, _creation, whileMounted(this, [this] { reload(); }));
    sheet->open();
}

} // namespace kesoru
