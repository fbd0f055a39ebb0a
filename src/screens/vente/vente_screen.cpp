/*
 * Runs the till: the search field and product grid feed a cart held by the view model, and the
 * cart leads to the payment dialog and then to the invoice. User input goes to the view model as
 * calls; its changed signal comes back through _onViewModelChanged, and _refresh redraws the grid,
 * ticket and cart bar from its state. Two layouts exist at once and share one search field and one
 * product area, which _applyLayout moves between them. The constructor builds the widgets of both
 * layouts before the first _applyLayout and _refresh, because these touch members of both.
 * Products, role and categories load later, in _charger.
 */
#include "screens/vente/vente_screen.h"

#include "core/log.h"
#include "screens/sector/barcode_scan_screen.h"
#include "screens/vente/cart_sheet.h"
#include "screens/vente/paiement_dialog.h"
#include "screens/vente/vente_menu_actions.h"
#include "screens/vente/vente_widgets.h"
#include "services/auth_service.h"
#include "services/database/catalogue_store.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "utils/money_format.h"
#include "viewmodels/vente_viewmodel.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/route_table.h"
#include "widgets/snack_bar.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace kesoru {
namespace {

const QString kDesktopHint = QStringLiteral("Rechercher un produit...");
const QString kNarrowHint = QStringLiteral("Rechercher un produit ou scanner un code barre...");

// A missing colour compares unequal to both values and so ends as Error, like any colour other
// than vert or orange.
SnackBarKind kindOf(std::optional<VenteMessageColor> color) {
    if (color == VenteMessageColor::vert) return SnackBarKind::Success;
    if (color == VenteMessageColor::orange) return SnackBarKind::Warning;
    return SnackBarKind::Error;
}

// The divider has no colour of its own: it gets one from _applyTheme, through _dividers.
QFrame* vline(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFixedWidth(1);
    return f;
}

// Clicks anywhere on it run `action`.
class ClickBar : public QWidget {
public:
    ClickBar(std::function<void()> action, QWidget* parent) : QWidget(parent), _action(std::move(action)) {
        setCursor(Qt::PointingHandCursor);
        // A plain QWidget subclass does not paint a style sheet background without this attribute,
        // so the cart bar would lose its green.
        setAttribute(Qt::WA_StyledBackground);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release, not on press: a press dragged off the bar before letting go does
        // nothing. An empty action is skipped.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _action) _action();
    }

private:
    std::function<void()> _action;
};

// The sell-by-amount question: "Annuler" or "Valider" with the typed amount.
class MontantDialog : public QDialog {
public:
    // Only collects text. It uses the light palette whatever the dark flag says, and the caller
    // parses and checks the amount once the dialog has finished.
    MontantDialog(const Product& p, const QString& prix, const QString& devise, QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("montantDialog"));
        setWindowTitle(QStringLiteral("Vente au montant - ") + p.name);
        setModal(true);
        const KesoruDesktopPalette light(false);
        setStyleSheet(QStringLiteral("QDialog { background: %1; } QLabel { color: %2; }")
                          .arg(styleColor(light.panel()), styleColor(light.text())) +
                      styles::fieldEditor(false));
        setMinimumWidth(340);
        auto* v = new QVBoxLayout(this);
        v->setContentsMargins(22, 20, 20, 14);
        v->setSpacing(12);
        auto* title = new QLabel(QStringLiteral("Vente au montant - ") + p.name, this);
        title->setFont(kesoruFont(17, QFont::DemiBold));
        title->setWordWrap(true);
        v->addWidget(title);
        v->addWidget(new QLabel(QStringLiteral("Prix unitaire : ") + prix + QStringLiteral(" ") + devise, this));
        v->addWidget(new QLabel(QStringLiteral("Montant (") + devise + QStringLiteral(")"), this));
        field = new QLineEdit(this);
        field->setObjectName(QStringLiteral("montantField"));
        // This is a hint for on-screen keyboards and filters nothing: letters can still be typed,
        // so the text must be parsed with care.
        field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        v->addWidget(field);
        auto* row = new QHBoxLayout;
        row->addStretch(1);
        auto* cancel = new QPushButton(QStringLiteral("Annuler"), this);
        auto* ok = new QPushButton(QStringLiteral("Valider"), this);
        for (QPushButton* b : {cancel, ok}) {
            // Buttons in a QDialog are auto-default unless told otherwise, and Enter in the field
            // could then press "Annuler". With this off, Enter goes through returnPressed and
            // accepts.
            b->setAutoDefault(false);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(styles::textButton(StatusTone::Info, false));
            row->addWidget(b);
        }
        v->addLayout(row);
        connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);
        connect(field, &QLineEdit::returnPressed, this, &QDialog::accept);
    }
    // Public so that _vendreParMontant can focus it and read its text when the dialog finishes.
    QLineEdit* field = nullptr;
};

} // namespace

// Order matters here: the title bar and banner go into the column first, _layouts must exist
// before the two build methods use it as parent, and the shared widgets must exist before
// _applyLayout places them.
VenteScreen::VenteScreen(QWidget* parent) : KesoruScreen(parent), _vm(VenteViewModel::create()) {
    setObjectName(QStringLiteral("venteScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _buildAppBar();
    column->addWidget(_titleBar);
    _buildModeMontantBanner();
    column->addWidget(_banner);

    // The search field and the product area are one pair of widgets, moved into the layout shown.
    _search = new QLineEdit(this);
    _search->setObjectName(QStringLiteral("venteSearch"));
    _search->addAction(materialIcon(QStringLiteral("search"), KesoruDesktopPalette(false).mutedText()), QLineEdit::LeadingPosition);
    _search->setMinimumHeight(40);
    // Typing filters at once. Code that changes the text with signals blocked must update _query
    // itself, as _handleSearchSubmit does.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& t) {
        _query = t;
        _refresh();
    });
    connect(_search, &QLineEdit::returnPressed, this, [this] { _handleSearchSubmit(_search->text()); });

    // _refresh picks the pages by number, so the order of the addWidget calls is fixed: 0 is the
    // spinner, 1 the empty message, 2 the grid.
    _center = new QStackedWidget(this);
    _spinner = new KesoruSpinner(toneColors(StatusTone::Info, false).solid, 36, _center);
    auto* spinnerPage = new QWidget(_center);
    auto* sp = new QVBoxLayout(spinnerPage);
    sp->addWidget(_spinner, 0, Qt::AlignCenter);
    _center->addWidget(spinnerPage);
    _empty = new QLabel(_center);
    _empty->setObjectName(QStringLiteral("venteEmpty"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setWordWrap(true);
    _empty->setFont(kesoruFont(15));
    _center->addWidget(_empty);
    _grid = new ProductGrid(_vm, _center);
    _center->addWidget(_grid);
    // The grid reports an index into the view model's full product list, not a position among the
    // filtered tiles.
    connect(_grid, &ProductGrid::tileTapped, this, [this](int i) { _onTileTapped(i); });
    connect(_grid, &ProductGrid::wholesaleTapped, this, [this](int i) {
        // The index is checked against the current list, which may have changed since the tile was
        // drawn.
        if (i < 0 || i >= int(_vm->produits().size())) return;
        const Product p = _vm->produits()[size_t(i)];
        _vm->ajouterAuPanierEnGros(p);
    });

    _layouts = new QStackedWidget(this);
    _buildVenteDesktop();
    _buildVenteMobile();
    column->addWidget(_layouts, 1);

    connect(_vm.get(), &VenteViewModel::changed, this, [this] { _onViewModelChanged(); });
    // Closing the screen disposes the view model even if the widget lives on for a while. The
    // destructor disposes it again, so dispose() has to accept a second call.
    connect(this, &KesoruScreen::screenClosed, this, [this] { _vm->dispose(); });
    _applyLayout();
    _refresh();
}

// Covers a screen that is destroyed without screenClosed having been emitted.
VenteScreen::~VenteScreen() { _vm->dispose(); }

// Sheets are created with the screen as parent and stored in no member, so the direct children are
// the only record of them. A hidden one is on its way out and does not count, which lets a new
// sheet open while the old one still awaits deletion.
CartSheet* VenteScreen::cartSheet() const {
    for (CartSheet* sheet : findChildren<CartSheet*>(QString(), Qt::FindDirectChildrenOnly))
        if (!sheet->isHidden()) return sheet;
    return nullptr;
}

void VenteScreen::_charger() {
    // The text is the prefix for an error from the product load. The two calls below catch their
    // own exceptions, so a failed role or category read does not stop the other.
    run(_vm->chargerDonnees(), QStringLiteral("Erreur: "));
    _chargerRoleUtilisateur();
    _chargerCategories();
}

// ---- app bar, menu, banner ---------------------------------------------------------------

void VenteScreen::_buildAppBar() {
    _titleBar = new KesoruTitleBar(QStringLiteral("Nouvelle vente"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        // Outside a Navigator the lookup gives null and the button does nothing. The other
        // navigation calls in this class use the same guard.
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    _titleBar->addConnectivityBadge();
    // The action is empty because the click opens the menu attached below.
    _menuButton = _titleBar->addAction(KesoruIcon::MoreVert, QStringLiteral("Historique, rapport et plus"), {});
    _menu = new QMenu(_menuButton);
    _menu->setObjectName(QStringLiteral("venteMenu"));
    _menuButton->setMenu(_menu);
    _menuButton->setPopupMode(QToolButton::InstantPopup);
    // Appended to the sheet the title bar already gave the button, since setStyleSheet replaces
    // the whole text.
    _menuButton->setStyleSheet(_menuButton->styleSheet() + QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    // Rebuilding on each opening keeps the check mark of "Vente au montant" in step with
    // _modeMontant, which the banner's close button can also change.
    connect(_menu, &QMenu::aboutToShow, this, [this] { _buildMenu(); });
    _buildMenu();
}

// Starts from an empty menu and adds entries according to the current rights, so it can be called
// at any time. QAction pointers obtained earlier from this menu must not be kept, because clear()
// deletes the actions the menu owns.
void VenteScreen::_buildMenu() {
    _menu->clear();
    // The value becomes the action's object name, which identifies an entry independently of its
    // French label.
    auto add = [this](const char* value, const QString& label, std::function<void()> action) {
        QAction* a = _menu->addAction(label);
        a->setObjectName(QString::fromLatin1(value));
        connect(a, &QAction::triggered, this, [action = std::move(action)] { action(); });
        return a;
    };
    add("historique", QStringLiteral("Historique des ventes"), [this] {
        if (Navigator* nav = Navigator::of(this)) (void)nav->pushNamed(QStringLiteral("/historique_ventes"));
    });
    add("rapport", QStringLiteral("Rapport de ventes"), [this] { ouvrirRapportPeriode(this); });
    _menu->addSeparator();
    add("scan", QStringLiteral("Vendre par code-barres"), [this] { _vendreParCodeBarre(); });
    // Without the right the entry is absent rather than greyed out.
    if (_canSellByAmount) {
        // The handler flips _modeMontant itself and ignores the action's checked state. The two
        // agree because the state was set from the same flag when the menu was built.
        QAction* montant = add("montant", QStringLiteral("Vente au montant"), [this] { setModeMontant(!_modeMontant); });
        montant->setCheckable(true);
        montant->setChecked(_modeMontant);
    }
    add("export", QStringLiteral("Exporter les ventes"), [this] { exporterVentes(this); });
    // The import callback may run after the screen has closed. A weak pointer avoids keeping the
    // view model alive for it, and the isDisposed test covers a model that still exists but is
    // finished.
    std::weak_ptr<VenteViewModel> weak = _vm;
    add("import", QStringLiteral("Importer les ventes"), [this, weak] {
        importerVentes(this, [weak] {
            if (auto vm = weak.lock(); vm && !vm->isDisposed()) (void)vm->chargerDonnees();
        });
    });
    if (_isAdmin) add("caissier", QStringLiteral("Voir par caissier"), [this] { choisirCaissier(this); });
}

// Built hidden. setModeMontant shows and hides it, so the banner is visible to the user just while
// taps ask for an amount.
void VenteScreen::_buildModeMontantBanner() {
    _banner = new QWidget(this);
    _banner->setObjectName(QStringLiteral("modeMontantBanner"));
    _banner->setAttribute(Qt::WA_StyledBackground);
    _banner->setStyleSheet(styles::tonePanel(_banner->objectName(), StatusTone::Warning, false, 0));
    auto* row = new QHBoxLayout(_banner);
    row->setContentsMargins(14, 6, 6, 6);
    auto* text = new QLabel(QStringLiteral("Vente au montant active - touchez un article pour saisir un montant"), _banner);
    text->setFont(kesoruFont(13, QFont::DemiBold));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    auto* close = new QToolButton(_banner);
    close->setObjectName(QStringLiteral("modeMontantClose"));
    close->setToolTip(QStringLiteral("Fermer"));
    close->setIcon(materialIcon(QStringLiteral("close"), toneColors(StatusTone::Warning, false).onTint));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, [this] { setModeMontant(false); });
    row->addWidget(close);
    _banner->hide();
}

// The mode stays on from one sale line to the next; adding a product does not end it. The menu
// needs no update here because it is rebuilt when it opens.
void VenteScreen::setModeMontant(bool on) {
    _modeMontant = on;
    _banner->setVisible(on);
}

// ---- the two layouts ---------------------------------------------------------------------

void VenteScreen::_buildVenteDesktop() {
    // The stretches 2, 4 and 3 share the width left by the two 1-pixel dividers. At 900 pixels
    // that is 898 / 9, or about 200, 399 and 299 pixels, as long as no column needs a larger
    // minimum.
    _desktop = new QWidget(_layouts);
    _desktop->setObjectName(QStringLiteral("venteDesktop"));
    auto* row = new QHBoxLayout(_desktop);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _buildCategoriesColumn();
    row->addWidget(_categoriesColumn, 2);
    _dividers << vline(_desktop);
    row->addWidget(_dividers.last());
    auto* middle = new QWidget(_desktop);
    // Left empty here: _applyLayout puts the product area into it when the desktop layout is
    // shown.
    _desktopCenterSlot = new QVBoxLayout(middle);
    _desktopCenterSlot->setContentsMargins(10, 10, 6, 0);
    row->addWidget(middle, 4);
    _dividers << vline(_desktop);
    row->addWidget(_dividers.last());
    _buildTicketColumn();
    row->addWidget(_ticket, 3);
    _layouts->addWidget(_desktop);
}

// The search slot stays empty until _applyLayout fills it, and the tiles come from
// _refreshCategories.
void VenteScreen::_buildCategoriesColumn() {
    _categoriesColumn = new QWidget(_desktop);
    _categoriesColumn->setObjectName(QStringLiteral("categoriesColumn"));
    _categoriesColumn->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(_categoriesColumn);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);
    _desktopSearchSlot = new QVBoxLayout;
    column->addLayout(_desktopSearchSlot);
    _categoriesHeading = new QLabel(QStringLiteral("Catégories"), _categoriesColumn);
    _categoriesHeading->setFont(kesoruFont(14, QFont::Bold));
    column->addWidget(_categoriesHeading);
    auto* scroll = new QScrollArea(_categoriesColumn);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    list->setObjectName(QStringLiteral("categoryList"));
    _categoryList = new QVBoxLayout(list);
    _categoryList->setContentsMargins(0, 0, 0, 0);
    _categoryList->setSpacing(6);
    // This stretch stays the last item and pushes the tiles to the top. _refreshCategories inserts
    // in front of it and relies on it being there.
    _categoryList->addStretch(1);
    scroll->setWidget(list);
    transparentScroll(scroll);
    column->addWidget(scroll, 1);
}

void VenteScreen::_buildTicketColumn() {
    _ticket = new QWidget(_desktop);
    _ticket->setObjectName(QStringLiteral("ticket"));
    _ticket->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(_ticket);
    column->setContentsMargins(14, 12, 14, 14);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* icon = new QLabel(_ticket);
    icon->setObjectName(QStringLiteral("ticketIcon"));
    header->addWidget(icon);
    _ticketTitle = new QLabel(QStringLiteral("Ticket"), _ticket);
    _ticketTitle->setFont(kesoruFont(17, QFont::Bold));
    header->addWidget(_ticketTitle);
    header->addStretch(1);
    _vider = makeViderButton(_vm, _ticket);
    _vider->setObjectName(QStringLiteral("ticketVider"));
    header->addWidget(_vider);
    column->addLayout(header);

    // Returns the scroll area and also hands back the inner lines view through _ticketLines, which
    // _refresh rebuilds and _applyTheme colours.
    _ticketScroll = scrollingCartLines(_vm, _ticket, &_ticketLines);
    column->addWidget(_ticketScroll, 1);

    // Groups discount, totals and "Encaisser" in one widget, so that _refresh can hide all three
    // with a single call when the cart is empty.
    _ticketBottom = new QWidget(_ticket);
    auto* bottom = new QVBoxLayout(_ticketBottom);
    bottom->setContentsMargins(0, 0, 0, 0);
    bottom->setSpacing(8);
    // A first row with no text and no palette. _applyTheme swaps it for a coloured one each time
    // it themes the desktop layout.
    _remise = new RemiseRow(_vm, QString(), QStringLiteral("percentage"), std::nullopt, _ticketBottom);
    bottom->addWidget(_remise);
    _totals = new TotalsPanel(_vm, std::nullopt, _ticketBottom);
    bottom->addWidget(_totals);
    _encaisser = new KesoruGradientButton(QStringLiteral("Encaisser"), KesoruIcon::Receipt, _ticketBottom);
    _encaisser->setObjectName(QStringLiteral("encaisser"));
    _encaisser->setOnPressed([this] { _openPaiementDialog(); });
    bottom->addWidget(_encaisser);
    column->addWidget(_ticketBottom);
}

// The page background is set once from the light colours, as _applyTheme does not restyle this
// page. The search and product slots stay empty until _applyLayout fills them.
void VenteScreen::_buildVenteMobile() {
    _narrow = new QWidget(_layouts);
    _narrow->setObjectName(QStringLiteral("venteNarrow"));
    _narrow->setAttribute(Qt::WA_StyledBackground);
    _narrow->setStyleSheet(QStringLiteral("#venteNarrow { background: %1; }").arg(styleColor(KesoruDesktopPalette::mobilePageBackground())));
    auto* column = new QVBoxLayout(_narrow);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    _narrowSearchSlot = new QVBoxLayout;
    _narrowSearchSlot->setContentsMargins(12, 10, 12, 6);
    column->addLayout(_narrowSearchSlot);
    _narrowCenterSlot = new QVBoxLayout;
    _narrowCenterSlot->setContentsMargins(8, 0, 8, 0);
    column->addLayout(_narrowCenterSlot, 1);
    _buildCartBar();
    column->addWidget(_cartBar);
    _layouts->addWidget(_narrow);
}

void VenteScreen::_buildCartBar() {
    _cartBar = new ClickBar([this] { _openCart(); }, _narrow);
    _cartBar->setObjectName(QStringLiteral("cartBar"));
    const QColor green = toneColors(StatusTone::Success, false).solid;
    _cartBar->setStyleSheet(QStringLiteral("#cartBar { background: %1; border-radius: 14px; } #cartBar QLabel { color: white; }")
                                .arg(styleColor(green)));
    auto* row = new QHBoxLayout(_cartBar);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(10);
    _cartBarCount = new QLabel(_cartBar);
    _cartBarCount->setObjectName(QStringLiteral("cartBarCount"));
    _cartBarCount->setAlignment(Qt::AlignCenter);
    _cartBarCount->setMinimumWidth(28);
    _cartBarCount->setStyleSheet(QStringLiteral("QLabel { color: %1; background: white; border-radius: 11px; padding: 2px 8px;"
                                                " font-weight: 700; }")
                                     .arg(styleColor(green)));
    row->addWidget(_cartBarCount);
    auto* label = new QLabel(QStringLiteral("Voir le panier"), _cartBar);
    label->setFont(kesoruFont(13, QFont::DemiBold));
    row->addWidget(label, 1);
    _cartBarTotal = new QLabel(_cartBar);
    _cartBarTotal->setObjectName(QStringLiteral("cartBarTotal"));
    _cartBarTotal->setFont(kesoruFont(16, QFont::Bold));
    row->addWidget(_cartBarTotal);
    auto* chevron = new QLabel(_cartBar);
    chevron->setPixmap(materialIconPixmap(QStringLiteral("chevron_right"), Qt::white, 22, devicePixelRatioF()));
    row->addWidget(chevron);
}

void VenteScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    // The constructor chose a layout from the width it had before being placed in a window. This
    // call corrects that choice once the real size is known, and does nothing while the width
    // stays on the same side of the limit.
    _applyLayout();
}

// Moves the shared search field and product area into the layout that fits the width. Because the
// widgets themselves move, the typed text and the grid's content survive the switch.
void VenteScreen::_applyLayout() {
    const bool desktop = isKesoruDesktopWidth(width());
    // _desktopShown starts false, which would look like "narrow already shown" on the first call.
    // _layoutChosen makes that first call go through.
    if (_layoutChosen && desktop == _desktopShown) return;
    _layoutChosen = true;
    _desktopShown = desktop;
    // Read before the move, because changing a widget's parent takes the focus away from it.
    const bool focused = _search->hasFocus();
    if (desktop) {
        _desktopSearchSlot->addWidget(_search);
        _desktopCenterSlot->addWidget(_center);
        _search->setPlaceholderText(kDesktopHint);
        _search->setClearButtonEnabled(false);
        _layouts->setCurrentWidget(_desktop);
    } else {
        _narrowSearchSlot->addWidget(_search);
        _narrowCenterSlot->addWidget(_center);
        _search->setPlaceholderText(kNarrowHint);
        _search->setClearButtonEnabled(true);
        _layouts->setCurrentWidget(_narrow);
    }
    // Qt hides a widget when its parent changes, so both must be shown again after the move.
    _search->show();
    _center->show();
    if (focused) _search->setFocus();
    // Comes last since the palette depends on _desktopShown, which was set above.
    _applyTheme();
}

// Styles the shared widgets for the layout shown. The desktop-only widgets are touched just when
// that layout is visible; if the dark flag changes while the narrow one is up, they catch up at
// the next switch, as _applyLayout ends here.
void VenteScreen::_applyTheme() {
    // The desktop layout follows the dark flag; the narrow one keeps the light colours.
    const std::optional<KesoruDesktopPalette> palette =
        _desktopShown ? std::optional<KesoruDesktopPalette>(desktopPalette()) : std::nullopt;
    // The shared widgets need a concrete palette even in the narrow layout, where the optional is
    // empty.
    const KesoruDesktopPalette shown = palette.value_or(KesoruDesktopPalette(false));
    _search->setStyleSheet(styles::fieldEditor(shown.dark()));
    _empty->setStyleSheet(styles::mutedText(shown.dark()));
    _grid->setTilePalette(palette);
    _grid->setVerticalScrollBarPolicy(_desktopShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded);
    if (palette) {
        _desktop->setStyleSheet(QStringLiteral("#venteDesktop { background: %1; }").arg(styleColor(palette->pageBackground())));
        for (QWidget* w : {_categoriesColumn, _ticket})
            w->setStyleSheet(QStringLiteral("#%1 { background: %2; }").arg(w->objectName(), styleColor(palette->panel())));
        for (QFrame* d : _dividers) d->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(styleColor(palette->border())));
        _categoriesHeading->setStyleSheet(styles::textColor(palette->text()));
        _ticketTitle->setStyleSheet(styles::textColor(palette->text()));
        findChild<QLabel*>(QStringLiteral("ticketIcon"))
            ->setPixmap(materialIconPixmap(QStringLiteral("receipt_long"), palette->accent(), 22, devicePixelRatioF()));
        _ticketLines->setLinePalette(palette);
        _totals->setPanelPalette(palette);
        // The palette is handed over at construction, so a new row is built. The text and type are
        // copied from the old one, otherwise a theme or width change would wipe a discount being
        // typed.
        auto* remise = new RemiseRow(_vm, _remise->field()->text(), _remise->type(), palette, _ticketBottom);
        // replaceWidget returns the layout item that held the old row, and the caller must delete
        // it. The row itself is a separate object and goes on the next line.
        delete _ticketBottom->layout()->replaceWidget(_remise, remise);
        _remise->deleteLater();
        _remise = remise;
    }
    // Tiles take their colours when they are made, so a new palette means new tiles.
    _refreshCategories();
}

// ---- loads -------------------------------------------------------------------------------

void VenteScreen::_chargerRoleUtilisateur() {
    // Sets both rights together. No signed-in user, or an exception on reading one, leaves both
    // false. An administrator may sell by amount whatever allowSellByAmount says; a cashier with
    // that flag gets "Vente au montant" but not "Voir par caissier".
    try {
        const std::optional<User> user = AuthService::instance().getCurrentUser();
        _isAdmin = user && (user->accessLevel == QStringLiteral("super_admin") ||
                            user->accessLevel == QStringLiteral("company_admin"));
        _canSellByAmount = _isAdmin || (user && user->allowSellByAmount);
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Rôle de l'utilisateur illisible: ") + QString::fromUtf8(e.what()));
        _isAdmin = _canSellByAmount = false;
    }
    // Also reached after an error, so entries for rights that were just withdrawn disappear.
    _buildMenu();
}

void VenteScreen::_chargerCategories() {
    // With no company, or after an error, the list is empty and "Tous les produits" is the one
    // tile left.
    try {
        const std::optional<int64_t> company = AuthService::instance().getCompanyId();
        _categories = company ? CatalogueStore().getAllCategories(*company) : std::vector<Category>{};
    } catch (const std::exception& e) {
        log(QStringLiteral("⚠️ Catégories illisibles: ") + QString::fromUtf8(e.what()));
        _categories.clear();
    }
    _refreshCategories();
}

QPushButton* VenteScreen::categoryTile(std::optional<int64_t> id) const {
    for (QPushButton* b : _categoryTiles) {
        const QVariant v = b->property("categoryId");
        // The tile for all products carries no categoryId property, so an absent id matches the
        // tile whose property is invalid.
        if ((!id && !v.isValid()) || (id && v.isValid() && v.toLongLong() == *id)) return b;
    }
    return nullptr;
}

// Sets rather than toggles: choosing the current category again keeps it. The tiles are redrawn
// for the highlight and the grid for the filter.
void VenteScreen::selectCategory(std::optional<int64_t> id) {
    _selectedCategory = id;
    _refreshCategories();
    _refresh();
}

void VenteScreen::_refreshCategories() {
    // This can run inside the clicked signal of one of these very tiles, through selectCategory.
    // Deleting at once would destroy the sender during its own signal, so the deletion waits for
    // the event loop.
    for (QPushButton* b : _categoryTiles) b->deleteLater();
    _categoryTiles.clear();
    const KesoruDesktopPalette palette = desktopPalette();
    auto tile = [&](std::optional<int64_t> id, const QString& name) {
        auto* b = new QPushButton(_categoryList->parentWidget());
        // Two empty optionals compare equal, so "Tous les produits" is highlighted when no
        // category is selected.
        const bool selected = id == _selectedCategory;
        b->setObjectName(QStringLiteral("categoryTile"));
        if (id) b->setProperty("categoryId", qlonglong(*id));
        b->setToolTip(name);
        // The label is cut to 170 pixels, and the tooltip keeps the full name.
        b->setText(QFontMetrics(kesoruFont(13)).elidedText(name, Qt::ElideRight, 170));
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(kesoruFont(13, selected ? QFont::Bold : QFont::Normal));
        const QColor back = selected ? palette.accentTint(0.18) : QColor(Qt::transparent);
        const QColor edge = selected ? palette.accent() : QColor(Qt::transparent);
        b->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 8px 10px; border-radius: 10px;"
                                        " border: 1px solid %1; background: %2; color: %3; }"
                                        "QPushButton:hover { background: %4; }")
                             .arg(styleColor(edge), styleColor(back), styleColor(palette.text()), styleColor(palette.accentTint(0.12))));
        connect(b, &QPushButton::clicked, this, [this, id] { selectCategory(id); });
        // Goes in just before the trailing stretch. Old tiles awaiting deletion may still be in
        // the layout, and the new ones then follow them in order.
        _categoryList->insertWidget(_categoryList->count() - 1, b);
        _categoryTiles << b;
    };
    tile(std::nullopt, QStringLiteral("Tous les produits"));
    for (const Category& c : _categories) tile(c.id, c.name);
}

// ---- drawing -----------------------------------------------------------------------------

void VenteScreen::_onViewModelChanged() {
    // The message is cleared once shown, otherwise the next change, such as another cart addition,
    // would show it again. While the screen is not mounted the message is left in place.
    if (_vm->message() && mounted()) {
        SnackBar::showMessage(this, *_vm->message(), kindOf(_vm->messageColor()));
        _vm->clearMessage();
    }
    _refresh();
}

// Keeps a product that passes both the category and the text filter, in list order. The text may
// occur anywhere in the name or barcode, ignoring case: "12" finds a barcode "5012". The indexes
// hold until the product list changes.
std::vector<int> VenteScreen::_filteredProduits() const {
    const std::vector<Product>& all = _vm->produits();
    std::vector<int> rows;
    rows.reserve(all.size());
    const QString q = _query.toLower();
    for (int i = 0; i < int(all.size()); ++i) {
        const Product& p = all[size_t(i)];
        // The product's category is first translated with the help of the loaded categories, so
        // this filter depends on _categories. A product whose result is empty or different is left
        // out.
        if (_selectedCategory && localCategoryId(p.categoryId, _categories) != _selectedCategory) continue;
        if (!q.isEmpty() && !p.name.toLower().contains(q) && !(p.barcode && p.barcode->toLower().contains(q)))
            continue;
        rows.push_back(i);
    }
    return rows;
}

// Safe to repeat, as it reads state and changes none in the view model. While products load, the
// spinner shows and the grid keeps its former rows; the cart part is redrawn in either case.
void VenteScreen::_refresh() {
    if (_vm->isLoading()) {
        _center->setCurrentIndex(0);
    } else {
        std::vector<int> rows = _filteredProduits();
        if (rows.empty()) {
            // An empty category with no search text also gives "Aucun produit disponible".
            _empty->setText(_query.isEmpty() ? QStringLiteral("Aucun produit disponible")
                                             : QStringLiteral("Aucun résultat pour \"") + _query + QStringLiteral("\""));
            _center->setCurrentIndex(1);
        } else {
            _center->setCurrentIndex(2);
        }
        // Must come after the test for empty rows, because the vector is moved away here.
        _grid->gridModel()->setRows(std::move(rows));
    }
    const bool lignes = !_vm->isPanierEmpty();
    _ticketLines->rebuild();
    _vider->setVisible(lignes);
    _ticketBottom->setVisible(lignes);
    _totals->refresh();
    _encaisser->setBusy(_vm->isSaving());
    _cartBar->setVisible(lignes);
    // Counts the cart's entries, not units: two entries of three pieces each show 2.
    _cartBarCount->setText(QString::number(_vm->panier().size()));
    _cartBarTotal->setText(money::fixe(_vm->totalTtc(), 0) + QStringLiteral(" FC"));
}

// ---- actions -----------------------------------------------------------------------------

void VenteScreen::_handleSearchSubmit(const QString& submitted) {
    // Enter adds a product on a barcode match. Without a match nothing is cleared, so the text
    // goes on working as a name filter.
    const QString text = submitted.trimmed();
    if (text.isEmpty()) return;
    const Product* found = _vm->produitParCodeBarre(text);
    if (!found) return;
    // Copied, so that the addition does not depend on a pointer obtained from the view model.
    const Product product = *found;
    // The field empties without a redraw of its own: the addition's notification draws once.
    {
        const QSignalBlocker quiet(_search);
        _search->clear();
    }
    // The blocked signal did not reach the textChanged handler, so the filter text is reset by
    // hand. Otherwise the grid would stay filtered by a code no longer visible.
    _query.clear();
    _vm->ajouterAuPanier(product); // notifies, accepted or refused: the screen draws once
    _refocusSearchFieldOnWindows();
}

// Despite its name it makes no platform test and runs everywhere.
void VenteScreen::_refocusSearchFieldOnWindows() {
    // After the frame the addition draws, so the next code a reader types lands in the field.
    // The screen is the timer's context: the call is dropped if it closed meanwhile.
    QTimer::singleShot(0, this, [this] {
        if (mounted()) _search->setFocus(Qt::OtherFocusReason);
    });
}

// A tap on a product that is out of stock is ignored without a message. Otherwise the amount mode
// decides between asking for an amount and adding the product directly.
void VenteScreen::_onTileTapped(int i) {
    if (i < 0 || i >= int(_vm->produits().size())) return;
    const Product p = _vm->produits()[size_t(i)];
    if (estEnRupture(p)) return;
    if (_modeMontant) _vendreParMontant(p);
    else _vm->ajouterAuPanier(p);
}

// Turns an amount of money into a quantity: amount divided by unit price, rounded to four
// decimals. The dialog does not block, so this method returns at once and the work happens in the
// finished handler.
void VenteScreen::_vendreParMontant(const Product& product) {
    // Currency 1 is written as USD with two decimals; any other, or none, as FC without decimals.
    const bool usd = product.currencyId == 1;
    const QString devise = usd ? QStringLiteral("USD") : QStringLiteral("FC");
    auto ecrire = [usd](double v) { return money::fixe(v, usd ? 2 : 0); };
    const double prix = product.sellingPrice;
    auto* dialog = new MontantDialog(product, ecrire(prix), devise, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is the screen's child: while it can finish, its field and the screen exist.
    QLineEdit* field = dialog->field;
    // Product, price and format are captured by value because the method has returned by the time
    // this runs.
    connect(dialog, &QDialog::finished, this, [this, product, prix, devise, ecrire, field](int result) {
        if (result != QDialog::Accepted || !mounted()) return;
        const std::optional<double> montant = money::lireMontant(field->text());
        // Unreadable, zero or negative input ends here without a message, and the dialog is
        // already closed.
        if (!montant || !std::isfinite(*montant) || *montant <= 0) return;
        const double brut = *montant / prix;
        // A price of 0 makes the division infinite, which is how a missing price is detected.
        if (!std::isfinite(brut)) {
            SnackBar::warning(this, QStringLiteral("Prix unitaire non défini : vente au montant impossible"));
            return;
        }
        // For example, 10000 at a price of 30000 gives 0.33333..., kept as 0.3333.
        const double quantite = money::fixe(brut, 4).toDouble();
        // Tested after rounding: 0.1 at a price of 5000 is 0.00002, which becomes 0.0000 and would
        // add an empty line.
        if (quantite <= 0) {
            SnackBar::warning(this, QStringLiteral("Montant trop faible (prix unitaire : ") + ecrire(prix) +
                                        QStringLiteral(" ") + devise + QStringLiteral(")"));
            return;
        }
        // Success is reported just when the view model accepts the line. The sum shown is price
        // times rounded quantity, so the example above reads 9999 FC rather than the 10000 typed.
        if (_vm->ajouterAuPanierAvecQuantite(product, quantite) && mounted())
            SnackBar::success(this, Product::formatQuantity(quantite) + QStringLiteral(" ") + product.name +
                                        QStringLiteral(" ajouté") + (quantite > 1 ? QStringLiteral("s") : QString()) +
                                        QStringLiteral(" (") + ecrire(prix * quantite) + QStringLiteral(" ") + devise +
                                        QStringLiteral(")"));
    });
    dialog->open();
    dialog->field->setFocus();
}

void VenteScreen::_vendreParCodeBarre() {
    // The scanner gets this screen's view model, so scanned products land in the same cart.
    if (Navigator* nav = Navigator::of(this)) (void)nav->push(new BarcodeScanScreen(_vm), QString());
}

void VenteScreen::_openCart() {
    // Keeps a second click on the bar from stacking another sheet.
    if (cartSheet()) return;
    // The sheet is the screen's child: it cannot call back once the screen is gone.
    new CartSheet(_vm, [this] { _openPaiementDialog(); }, this);
}

void VenteScreen::_openPaiementDialog() {
    // Both the ticket and the cart sheet lead here, so one check stops a second dialog and a
    // payment started during a save.
    if (_vm->isSaving() || PaiementDialog::openDialog()) return;
    // The dialog is the screen's child and calls back only while it lives.
    auto* dialog = new PaiementDialog(_vm, [this](int64_t id) {
        if (mounted()) _onVenteConfirmee(id);
    }, this);
    dialog->open();
}

// The sale id travels as a qlonglong inside the QVariant, and the invoice route has to read it as
// that type.
void VenteScreen::_onVenteConfirmee(int64_t venteId) {
    // The invoice takes the sale screen's place; a new sale starts from a fresh screen.
    if (Navigator* nav = Navigator::of(this))
        (void)nav->pushReplacementNamed(RouteTable::kFacture, QVariant::fromValue<qlonglong>(venteId));
}

} // namespace kesoru
