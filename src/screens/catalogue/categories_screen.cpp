/*
 * Shows the categories held by the shared CategoryProvider and sends the user's changes back to
 * it. Control runs in a loop: a search, save, deletion or pull calls the provider, its changed
 * signal calls _refresh, and _refresh picks the page and has _rebuildCards create the cards anew.
 * The screen keeps no category list of its own, so the cards are never patched in place. Questions
 * and saves run as coroutines through run(), whose callbacks show the outcome in a snack bar.
 */
#include "screens/catalogue/categories_screen.h"

#include "widgets/navigator.h"

#include "providers/category_provider.h"
#include "screens/catalogue/catalogue_list_parts.h"
#include "services/connectivity_service.h"
#include "theme/kesoru_spinner.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/category_card.h"
#include "widgets/category_form_dialog.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/offline_banner.h"
#include "widgets/sheet_run.h"
#include "widgets/snack_bar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

using namespace std::chrono_literals;

namespace {
const QString kOfflineSentence = QStringLiteral(
    "Mode hors ligne - vos ajouts/modifications sont enregistrés localement et seront synchronisés automatiquement "
    "au retour de la connexion");
// Enters only into the column count of _rebuildCards; it is not set on a card as a size.
constexpr int kMaxCard = 380;
} // namespace

CategoriesScreen::CategoriesScreen(QWidget* parent) : KesoruScreen(parent), _provider(CategoryProvider::instance()) {
    setObjectName(QStringLiteral("categoriesScreen"));
    setAlwaysLight();
    setStyleSheet(QStringLiteral("#categoriesScreen { background: %1; }").arg(styleColor(KesoruDesktopPalette::mobilePageBackground())));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    _titleBar = catalogueTitleBar(*this, QStringLiteral("Catégories"), [this] { syncFromWeb(); });
    _cleanup = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Nettoyer les catégories par défaut"),
                                    [this] { cleanupDefaultCategories(); });
    _syncSpinner = addTitleSpinner(_titleBar);
    layout->addWidget(_titleBar);

    _banner = new OfflineBanner(kOfflineSentence, this);
    // The wording of the empty page and its sync button depend on the connection, so a change of
    // status has to redraw them.
    connect(_banner, &OfflineBanner::statusChanged, this, [this](bool) { _refresh(); });
    layout->addWidget(_banner);

    auto* searchBar = new QWidget(this);
    searchBar->setObjectName(QStringLiteral("searchBar"));
    // The #searchBar selector keeps the white background on the bar itself; a rule without a
    // selector would also reach its children.
    searchBar->setStyleSheet(QStringLiteral("#searchBar { background: white; } QLineEdit { background: %1; "
                                            "border: none; border-radius: 10px; padding: 0 10px; }")
                                 .arg(styleColor(toneColors(StatusTone::Neutral, false).tint)));
    auto* searchRow = new QHBoxLayout(searchBar);
    searchRow->setContentsMargins(12, 10, 12, 10);
    _search = new QLineEdit(searchBar);
    _search->setPlaceholderText(QStringLiteral("Rechercher une catégorie..."));
    _search->setClearButtonEnabled(true);
    _search->setMinimumHeight(40);
    // An emptied field, by typing or by the clear button, ends the search through clearSearch.
    // _refresh reads the provider's query, not this field, to know whether a search is on.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.isEmpty()) _provider.clearSearch();
        else _provider.search(text);
    });
    searchRow->addWidget(_search);
    layout->addWidget(searchBar);

    // The order of insertion matters: 0 is loading, 1 the cards, 2 the empty page. _refresh,
    // isShowingList and isShowingSpinner use these bare indexes.
    _pages = new QStackedWidget(this);
    _pages->addWidget(catalogueLoadingPage());
    _scroll = new QScrollArea;
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _cardsHost = new QWidget;
    _cardsHost->setObjectName(QStringLiteral("cardsHost"));
    _cardsHost->setStyleSheet(QStringLiteral("#cardsHost { background: transparent; }"));
    _grid_layout = new QGridLayout(_cardsHost);
    _grid_layout->setContentsMargins(12, 12, 12, 12);
    _grid_layout->setHorizontalSpacing(12);
    _grid_layout->setVerticalSpacing(0);
    _scroll->setWidget(_cardsHost);
    _pages->addWidget(_scroll);
    _empty = _buildEmptyState();
    _pages->addWidget(_empty);
    layout->addWidget(_pages, 1);

    _bottom = new QWidget(this);
    _bottom->setObjectName(QStringLiteral("counterBar"));
    _bottom->setStyleSheet(QStringLiteral("#counterBar { background: white; border-top: 1px solid %1; }")
                               .arg(styleColor(KesoruDesktopPalette(false).border())));
    auto* bottomRow = new QHBoxLayout(_bottom);
    bottomRow->setContentsMargins(16, 10, 16, 10);
    _count = new QLabel(_bottom);
    _classified = new QLabel(_bottom);
    bottomRow->addWidget(_count, 1);
    bottomRow->addWidget(_classified);
    layout->addWidget(_bottom);

    _fab = new QPushButton(QStringLiteral("+"), this);
    _fab->setToolTip(QStringLiteral("Nouvelle catégorie"));
    _fab->setFixedSize(56, 56);
    _fab->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 28px; "
                                       "font-size: 26px; font-weight: bold; }")
                            .arg(styleColor(kesoruBrandGreen())));
    connect(_fab, &QPushButton::clicked, this, [this] { showAddDialog(); });

    connect(&_provider, &CategoryProvider::changed, this, &CategoriesScreen::_refresh);
    // Must stay after the widgets are built, since _refresh writes to the spinner, labels, pages
    // and card grid without null checks.
    _refresh();
}

// Keeps pointers to the parts of the page because _refresh rewords them for a search, an offline
// state or a list that is really empty.
QWidget* CategoriesScreen::_buildEmptyState() {
    const CatalogueEmptyPage e = catalogueEmptyPage(QStringLiteral("Créer une catégorie"), kesoruBrandDarkTeal());
    _emptyIcon = e.icon;
    _emptyTitle = e.title;
    _emptyTitle->setStyleSheet(styles::textColor(pageText(false)));
    _emptyText = e.text;
    _emptyText->setStyleSheet(styles::mutedText(false));
    _emptySync = e.sync;
    connect(_emptySync, &QPushButton::clicked, this, [this] { syncFromWeb(); });
    _emptyCreate = e.create;
    connect(_emptyCreate, &QPushButton::clicked, this, [this] { showAddDialog(); });
    return e.page;
}

// The timer has the screen as its context, so the load is dropped if the screen is destroyed
// first. Results come back through the provider's changed signal.
void CategoriesScreen::_charger() {
    // After the first frame, not awaited.
    QTimer::singleShot(0, this, [this] { _provider.loadCategories(); });
}

void CategoriesScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    const bool grid = isKesoruDesktopWidth(_pages->width());
    if (grid != _grid) _rebuildCards();
    // The button is in no layout, so it is placed by hand: 24 from the right edge and 16 above the
    // counter bar. On a 400 x 800 screen with a bar 40 high it lands at x = 400 - 56 - 24 = 320
    // and y = 800 - 40 - 56 - 16 = 688.
    _fab->move(width() - _fab->width() - 24, height() - _bottom->height() - _fab->height() - 16);
    _fab->raise();
}

// Recomputes the whole display from the provider and the banner, so it can be called at any time
// after construction and needs no record of what changed.
void CategoriesScreen::_refresh() {
    _syncSpinner->setVisible(_provider.isSyncing());
    _cleanup->setVisible(!_provider.isSyncing());
    // Both counters describe the full list, so they do not shrink during a search.
    _count->setText(QStringLiteral("🏷️ %1 catégorie(s)").arg(_provider.categories().size()));
    _classified->setText(QStringLiteral("📦 %1 produit(s) classé(s)").arg(_provider.totalProductsClassified()));
    const bool searching = !_provider.searchQuery().isEmpty();
    const auto& shown = searching ? _provider.filteredCategories() : _provider.categories();
    const bool offline = _banner->isShowingOffline();
    if (searching) {
        _emptyIcon->setText(QStringLiteral("🔍"));
        _emptyTitle->setText(QStringLiteral("Aucun résultat pour cette recherche"));
        _emptyText->hide();
        _emptySync->hide();
        _emptyCreate->hide();
    } else {
        _emptyIcon->setText(QStringLiteral("🏷️"));
        _emptyTitle->setText(offline ? QStringLiteral("Mode hors ligne") : QStringLiteral("Aucune catégorie"));
        _emptyText->setText(offline ? QStringLiteral("Vous pouvez créer une catégorie hors ligne : elle sera synchronisée "
                                                     "automatiquement au retour de la connexion")
                                    : QStringLiteral("Synchronisez depuis le web ou créez une catégorie"));
        _emptyText->show();
        _emptySync->setVisible(!offline);
        _emptyCreate->show();
    }
    // Loading wins over the content: the spinner page shows even when categories are already
    // there. Otherwise the list in view, filtered or full, decides between cards and empty page.
    if (_provider.isLoading()) _pages->setCurrentIndex(0);
    else _pages->setCurrentIndex(shown.empty() ? 2 : 1);
    _rebuildCards();
}

void CategoriesScreen::_rebuildCards() {
    // Deleting a layout item does not delete its widget, so the cards are deleted explicitly, then
    // whatever items remain in the grid are taken out. Pointers obtained earlier from cards() or
    // card() dangle after this.
    for (CategoryCard* c : _cards) delete c;
    _cards.clear();
    while (QLayoutItem* item = _grid_layout->takeAt(0)) delete item;
    _grid = isKesoruDesktopWidth(_pages->width());
    const auto& shown = _provider.searchQuery().isEmpty() ? _provider.categories() : _provider.filteredCategories();
    _marks.read();
    const int width = std::max(1, _pages->width() - 24);
    // The 24 are the grid's left and right margins. The division rounds width / 392 up, 392 being
    // a card plus one gap: a page 1224 wide gives width 1200, then (1200 + 391) / 392 = 4 columns.
    // The card with i = 5 then goes to row 1, column 1. The max() calls keep the divisor below
    // from being zero on a page without width.
    const int cols = _grid ? std::max(1, (width + 12 + kMaxCard - 1) / (kMaxCard + 12)) : 1;
    int i = 0;
    for (const Category& c : shown) {
        // The callbacks hold copies of the category, because the provider's list may change while
        // the card is on screen.
        auto* card = new CategoryCard(c, [this, c] { showEditDialog(c); }, [this, c] { confirmDelete(c); }, _cardsHost);
        // The menu gets its settlement entries only for a row that has an id, on a screen that is
        // not read-only. Settling reloads the categories, which redraws the marks.
        card->setSyncMarks(_marks.refusalOf(c.id), _marks.conflictOf(c.id), [this, id = c.id](QMenu* menu) {
            if (id && !isReadOnly()) addSettlementEntries(menu, this, _marks.table(), *id, [this] { _provider.loadCategories(); });
        });
        _grid_layout->addWidget(card, i / cols, i % cols);
        _cards.append(card);
        ++i;
    }
    _grid_layout->setRowStretch(i / cols + 1, 1);
}

QList<CategoryCard*> CategoriesScreen::cards() const { return _cards; }

// Searches the cards on display, by exact name, so a category hidden by the current search gives
// null.
CategoryCard* CategoriesScreen::card(const QString& name) const {
    for (CategoryCard* c : _cards)
        if (c->category().name == name) return c;
    return nullptr;
}

bool CategoriesScreen::isShowingList() const { return _pages->currentIndex() == 1; }
bool CategoriesScreen::isShowingSpinner() const { return _pages->currentIndex() == 0; }

void CategoriesScreen::showAddDialog() {
    CategoryFormDialog::open(this,
                             {.title = QStringLiteral("Nouvelle catégorie"), .headerIcon = QStringLiteral("➕"),
                              .accent = toneSolid(StatusTone::Success), .confirmLabel = QStringLiteral("Ajouter")},
                             whileMounted(this, [this](QString name, std::optional<QString> description) {
                                 _saveCategory(std::nullopt, std::move(name), std::move(description));
                             }));
}

// The save callback takes its own copy: the reference may point into a card's callback, which dies
// if the cards are rebuilt while the dialog is open.
void CategoriesScreen::showEditDialog(const Category& category) {
    CategoryFormDialog::open(this,
                             {.title = QStringLiteral("Modifier la catégorie"), .headerIcon = QStringLiteral("✏️"),
                              .accent = toneSolid(StatusTone::Warning), .confirmLabel = QStringLiteral("Enregistrer"),
                              .initialName = category.name, .initialDescription = category.description},
                             whileMounted(this, [this, category](QString name, std::optional<QString> description) {
                                 _saveCategory(category, std::move(name), std::move(description));
                             }));
}

// Serves both dialogs: with a category in `edited` it updates that one, without it a new one is
// added. The flow returns whether the save worked and whether the row is marked as synchronised,
// and the callback chooses the message from these.
void CategoriesScreen::_saveCategory(std::optional<Category> edited, QString name, std::optional<QString> description) {
    struct Outcome {
        bool ok = false;
        bool synced = false;
    };
    // The lambda captures nothing and takes its data as parameters by value: those live in the
    // coroutine frame, whereas captures would be gone with the lambda once the first co_await
    // suspends.
    auto flow = [](CategoryProvider* provider, std::optional<Category> edited, QString name,
                   std::optional<QString> description) -> QCoro::Task<Outcome> {
        // The save goes ahead with or without a connection; the answer only decides whether the
        // row's sync mark is looked at afterwards.
        auto probe = ConnectivityService::hasInternet();
        const bool online = co_await probe;
        Outcome out;
        if (edited) {
            auto update = provider->updateCategory(*edited, name, description);
            out.ok = co_await update;
        } else {
            auto add = provider->addCategory(name, description);
            out.ok = co_await add;
        }
        // Only a row the server accepted is reported as synchronised.
        if (out.ok && online)
            for (const Category& c : provider->categories())
                if (edited ? c.id == edited->id : c.name == name) out.synced = c.isSynced == 1;
        co_return out;
    };
    // Read before `edited` is moved into the flow.
    const bool edit = edited.has_value();
    run(flow(&_provider, std::move(edited), std::move(name), std::move(description)), QStringLiteral("❌ "),
        [this, edit](Outcome out) {
            if (!out.ok) {
                SnackBar::error(this, QStringLiteral("❌ ") + (_provider.error().isEmpty() ? QStringLiteral("Erreur") : _provider.error()));
                return;
            }
            if (out.synced)
                SnackBar::success(this, edit ? QStringLiteral("✅ Catégorie modifiée et synchronisée")
                                             : QStringLiteral("✅ Catégorie ajoutée et synchronisée"));
            else
                SnackBar::warning(this, edit ? QStringLiteral("✅ Catégorie modifiée (sera synchronisée dès le retour de connexion)")
                                             : QStringLiteral("✅ Catégorie ajoutée (sera synchronisée dès le retour de connexion)"));
        });
}

// Asks before deleting, or explains the refusal when the category holds products. An unknown
// product count is treated as zero, so it leads to the question and not to the refusal.
void CategoriesScreen::confirmDelete(const Category& category) {
    const int64_t count = category.productCount.value_or(0);
    KesoruDialogContent question;
    question.title = QStringLiteral("Supprimer la catégorie");
    const QString quoted = QStringLiteral("\"") + category.name + QStringLiteral("\"");
    if (count > 0) {
        question.text = QStringLiteral("Impossible de supprimer ") + quoted + QStringLiteral(" : elle contient ") +
                        QString::number(count) +
                        QStringLiteral(" produit(s). Supprimez-les (ou changez leur catégorie) d'abord.");
        question.buttons = {{QStringLiteral("OK"), KesoruDialogButton::Style::Primary}};
    } else {
        question.text = QStringLiteral("Supprimer la catégorie ") + quoted + QStringLiteral(" ?\n\nCette action est irréversible.");
        question.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Supprimer"), KesoruDialogButton::Style::Destructive}};
    }
    const bool refusal = count > 0;
    // The answer is the button's position: 1 is "Supprimer", and any other answer leaves the
    // category alone. The category is copied because its card may be rebuilt while the question is
    // open.
    run(KesoruDialog::ask(this, std::move(question)), QStringLiteral("❌ "), [this, refusal, category](int answer) {
        if (refusal || answer != 1) return;
        run(_provider.deleteCategory(category), QStringLiteral("❌ "), [this](bool ok) {
            if (ok) SnackBar::success(this, QStringLiteral("✅ Catégorie supprimée"));
            else
                SnackBar::error(this, QStringLiteral("❌ ") + (_provider.error().isEmpty() ? QStringLiteral("Erreur lors de la suppression")
                                                                                          : _provider.error()));
        });
    });
}

// Nothing is deleted unless the second button, answer 1, is chosen. The provider returns the
// number deleted, and zero gets its own sentence instead of a count.
void CategoriesScreen::cleanupDefaultCategories() {
    KesoruDialogContent question;
    question.title = QStringLiteral("Nettoyer les catégories par défaut");
    question.text = QStringLiteral("Supprimer les catégories créées automatiquement à l'inscription qui ne contiennent "
                                   "aucun produit ? Les catégories déjà utilisées seront conservées.");
    question.buttons = {{QStringLiteral("Annuler")}, {QStringLiteral("Nettoyer"), KesoruDialogButton::Style::Primary}};
    run(KesoruDialog::ask(this, std::move(question)), QStringLiteral("❌ "), [this](int answer) {
        if (answer != 1) return;
        run(_provider.cleanupDefaultCategories(), QStringLiteral("❌ "), [this](int deleted) {
            SnackBar::success(this, deleted == 0 ? QStringLiteral("Aucune catégorie par défaut à supprimer")
                                                 : QStringLiteral("✅ %1 catégorie(s) par défaut supprimée(s)").arg(deleted));
        });
    });
}

void CategoriesScreen::syncFromWeb() {
    syncCatalogueFromWeb(*this, _provider, QStringLiteral("⚠️ Échec de la synchronisation: "),
                         QStringLiteral("✅ Synchronisation terminée"));
}

} // namespace kesoru
