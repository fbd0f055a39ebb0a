/*
 * Declares the sale screen, which holds display state such as rights, search text, category and
 * amount mode, while the cart and the products live in the view model. Rights and categories keep
 * their false and empty defaults until _charger has run. The search text and category meet in
 * _filteredProduits, whose result _refresh hands to the grid. The widget pointers are plain ones:
 * Qt's parent-child tree owns the widgets, so callers of the getters must not delete them.
 */
#pragma once

#include "models/category.h"
#include "models/product.h"
#include "widgets/kesoru_screen.h"


#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kesoru {

class CartLinesView;
class CartSheet;
class KesoruGradientButton;
class KesoruSpinner;
class KesoruTitleBar;
class PaiementDialog;
class ProductGrid;
class RemiseRow;
class TotalsPanel;
class VenteViewModel;

// "/vente": the point of sale. Products from the grid, the search field (a barcode and Enter,
// as a USB reader types it) or the camera go into the cart of this opening's view model; a
// window at least 900 pixels wide gets categories, grid and ticket side by side, a narrower one
// the grid and a cart bar that opens the cart sheet.
class VenteScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit VenteScreen(QWidget* parent = nullptr);
    ~VenteScreen() override;

    // Shared ownership: a caller can keep the object beyond the screen's life, but it is disposed
    // by then.
    std::shared_ptr<VenteViewModel> viewModel() const { return _vm; }
    bool isDesktopShown() const { return _desktopShown; }
    bool isAdmin() const { return _isAdmin; }
    bool canSellByAmount() const { return _canSellByAmount; }
    bool modeMontant() const { return _modeMontant; }
    void setModeMontant(bool on);
    std::optional<int64_t> selectedCategory() const { return _selectedCategory; }
    // An empty id means all products.
    void selectCategory(std::optional<int64_t> id);
    const std::vector<Category>& categories() const { return _categories; }

    // The products shown, as indexes into the view model's list.
    std::vector<int> _filteredProduits() const;
    // Expects a whole barcode, with or without spaces around it; part of a code adds nothing.
    void _handleSearchSubmit(const QString& text);
    void _vendreParMontant(const Product& product);
    void _vendreParCodeBarre();
    void _openCart();
    void _openPaiementDialog();

    KesoruTitleBar* titleBar() const { return _titleBar; }
    QToolButton* menuButton() const { return _menuButton; }
    QMenu* menu() const { return _menu; }
    QLineEdit* searchField() const { return _search; }
    ProductGrid* grid() const { return _grid; }
    QLabel* emptyState() const { return _empty; }
    KesoruSpinner* spinner() const { return _spinner; }
    QWidget* categoriesColumn() const { return _categoriesColumn; }
    // Null if no tile has that id. Tiles are rebuilt on each selection, load or theme change, so
    // fetch the pointer again instead of keeping it.
    QPushButton* categoryTile(std::optional<int64_t> id) const;
    QWidget* ticket() const { return _ticket; }
    CartLinesView* ticketLines() const { return _ticketLines; }
    // Changes whenever the desktop theme is applied, as the row is then replaced; do not keep this
    // pointer either.
    RemiseRow* desktopRemise() const { return _remise; }
    TotalsPanel* ticketTotals() const { return _totals; }
    QPushButton* viderButton() const { return _vider; }
    KesoruGradientButton* encaisserButton() const { return _encaisser; }
    QWidget* cartBar() const { return _cartBar; }
    QLabel* cartBarCount() const { return _cartBarCount; }
    QLabel* cartBarTotal() const { return _cartBarTotal; }
    QWidget* modeMontantBanner() const { return _banner; }
    CartSheet* cartSheet() const; // the open one (a closing sheet is hidden), or null
    QWidget* desktopBody() const { return _desktop; }
    QWidget* narrowBody() const { return _narrow; }

protected:
    void _charger() override;
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _buildAppBar();
    // Call it after changing _isAdmin or _canSellByAmount, as the entries follow them.
    void _buildMenu();
    void _buildVenteDesktop();
    void _buildVenteMobile();
    void _buildCategoriesColumn();
    void _buildTicketColumn();
    void _buildCartBar();
    void _buildModeMontantBanner();
    void _chargerCategories();
    void _chargerRoleUtilisateur();
    void _onViewModelChanged();
    void _refresh();
    void _refreshCategories();
    void _applyLayout();
    void _refocusSearchFieldOnWindows();
    // The index refers to the view model's product list, as in _filteredProduits; out-of-range
    // values are ignored.
    void _onTileTapped(int productIndex);
    void _onVenteConfirmee(int64_t venteId);

    std::shared_ptr<VenteViewModel> _vm;
    bool _desktopShown = false;
    // False until _applyLayout has run once; before that _desktopShown says nothing about the
    // layout.
    bool _layoutChosen = false;
    bool _isAdmin = false;
    bool _canSellByAmount = false;
    bool _modeMontant = false;
    // Copy of the search text as typed; lower case is applied at filtering.
    QString _query;
    std::vector<Category> _categories;
    std::optional<int64_t> _selectedCategory;

    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _menuButton = nullptr;
    QMenu* _menu = nullptr;
    QWidget* _banner = nullptr;
    QStackedWidget* _layouts = nullptr;
    QWidget* _desktop = nullptr;
    QWidget* _narrow = nullptr;
    // Empty holders for _search and _center, two per layout. Just the pair of the visible layout
    // is filled.
    QVBoxLayout* _desktopSearchSlot = nullptr;
    QVBoxLayout* _desktopCenterSlot = nullptr;
    QVBoxLayout* _narrowSearchSlot = nullptr;
    QVBoxLayout* _narrowCenterSlot = nullptr;
    QLineEdit* _search = nullptr;
    QStackedWidget* _center = nullptr;
    KesoruSpinner* _spinner = nullptr;
    QLabel* _empty = nullptr;
    ProductGrid* _grid = nullptr;
    QWidget* _categoriesColumn = nullptr;
    QLabel* _categoriesHeading = nullptr;
    QVBoxLayout* _categoryList = nullptr;
    // The current tiles alone; replaced ones leave this list at once and are deleted later.
    QList<QPushButton*> _categoryTiles;
    QWidget* _ticket = nullptr;
    QLabel* _ticketTitle = nullptr;
    QPushButton* _vider = nullptr;
    QScrollArea* _ticketScroll = nullptr;
    CartLinesView* _ticketLines = nullptr;
    QWidget* _ticketBottom = nullptr;
    RemiseRow* _remise = nullptr;
    TotalsPanel* _totals = nullptr;
    KesoruGradientButton* _encaisser = nullptr;
    // Kept so that _applyTheme can colour the lines between the columns.
    QList<QFrame*> _dividers;
    QWidget* _cartBar = nullptr;
    QLabel* _cartBarCount = nullptr;
    QLabel* _cartBarTotal = nullptr;
};

} // namespace kesoru
