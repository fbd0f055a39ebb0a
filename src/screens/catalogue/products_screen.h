#pragma once

#include "models/product.h"
#include "screens/catalogue/product_form_dialog.h"
#include "theme/kesoru_theme.h"
#include "viewmodels/server_operation.h"
#include "widgets/kesoru_screen.h"
#include "widgets/sync_marks.h"

#include <QAbstractListModel>
#include <QListView>
#include <QMenu>
#include <QStyledItemDelegate>

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;

namespace kesoru {

class KesoruTitleBar;
class OfflineBanner;
class ProductFormDialog;
class ProductProvider;
struct ProductForm;

// Where a product photo comes from; tests put a fake in place of the platform pickers.
enum class PhotoSource { camera, gallery };
using PhotoPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget* caller, PhotoSource source)>;
void setPhotoPicker(PhotoPicker picker); // empty: the file dialog and the camera

// The shown list of the window's product provider, one card per product.
class ProductCardModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ProductCardModel(ProductProvider& provider, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Product* product(int row) const;
    // Resets the rows when the provider's list is another one, or always when the cards' sizes
    // changed (their marks).
    void refresh(bool sizesChanged = false);

private:
    ProductProvider& _provider;
    int _rows = 0;
    uint64_t _version = 0;
};

// Paints one card, narrow (a row) or wide (a tile); only the cards on screen are painted.
class ProductCardDelegate : public QStyledItemDelegate {
public:
    explicit ProductCardDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setWide(bool wide, std::optional<KesoruDesktopPalette> palette, QSize tile);
    void setBulk(bool bulk, const std::set<int64_t>* selection);
    // The synchronisation marks the cards show, read by the screen.
    void setMarks(const TableMarks* marks) { _marks = marks; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The card's menu button within its cell.
    QRect menuRect(const QRect& cell) const;
    QRect cardRect(const QRect& cell) const;
    bool isWide() const { return _wide; }

private:
    bool _wide = false;
    std::optional<KesoruDesktopPalette> _palette;
    QSize _tile{280, 304};
    bool _bulk = false;
    const std::set<int64_t>* _selection = nullptr;
    const TableMarks* _marks = nullptr;
    // A narrow card's row of texts, above its marks.
    QRect _narrowBody(const QRect& card) const { return QRect(card.topLeft(), QSize(card.width(), _tile.height() - 8)); }
};

// The list area: a grid of tiles at 900 pixels and more, else a column of cards.
class ProductCardList : public QListView {
    Q_OBJECT
public:
    ProductCardList(ProductCardModel* model, QWidget* parent = nullptr);
    ProductCardDelegate* cardDelegate() const { return _delegate; }
    void setPalette(std::optional<KesoruDesktopPalette> palette);
    bool isGrid() const { return _grid; }
    // Where the card of that row, and its menu button, stand on screen (for a user's click).
    QRect cardRectOf(int row) const;
    QRect menuRectOf(int row) const;

signals:
    void cardTapped(int row);
    void menuTapped(int row, QPoint globalPos);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void _layoutCards();
    ProductCardDelegate* _delegate;
    std::optional<KesoruDesktopPalette> _palette;
    bool _grid = false;
};

// The catalogue ("/products"): the window's product list as cards with search, category chips
// and sort, its counter, single and multiple deletion, the pull from the server, the catalogue
// maintenance, and the product form with its photo.
class ProductsScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit ProductsScreen(QWidget* parent = nullptr);
    ~ProductsScreen() override;

    KesoruTitleBar* titleBar() const { return _titleBar; }
    KesoruTitleBar* bulkTitleBar() const { return _bulkBar; }
    OfflineBanner* banner() const { return _banner; }
    QLineEdit* searchField() const { return _search; }
    QList<QPushButton*> chips() const { return _chips; }
    QToolButton* sortButton() const { return _sort; }
    QMenu* moreMenu() const { return _more; }
    ProductCardList* list() const { return _list; }
    ProductCardModel* cardModel() const { return _model; }
    QLabel* counterLabel() const { return _counter; }
    QLabel* pendingLabel() const { return _pending; }
    QWidget* emptyState() const { return _empty; }
    QLabel* emptyTitle() const { return _emptyTitle; }
    QPushButton* emptySyncButton() const { return _emptySync; }
    bool isShowingSpinner() const;
    // The list's load under way; the cards it shows.
    bool isLoading() const;
    int rowCount() const;
    QPushButton* addButton() const { return _fab; }
    QToolButton* bulkDeleteButton() const { return _bulkDelete; }
    bool isBulkMode() const { return _bulk; }
    const std::vector<int64_t>& selection() const { return _selectionOrder; }
    bool isAdmin() const { return _isAdmin; }
    ProductFormDialog* formDialog() const { return _dialog; }
    // The card menu last opened (its entries "Modifier" and "Supprimer").
    QMenu* cardMenu() const { return _cardMenu; }
    // The synchronisation marks the cards show (a product's refusal, its conflict).
    const TableMarks& syncMarks() const { return _marks; }
    // The photo upload and removal of the open form, one at a time.
    ServerOperation* photo() { return &_photo; }

    void openNewProduct();
    void editProduct(const Product& product);
    void toggleBulkSelectMode();
    void toggleSelected(int64_t id);
    void deleteProduct(const Product& product);
    void deleteSelected();
    void syncFromWeb();
    void fullResetAndSync();
    void cleanDuplicates();

protected:
    void _charger() override;
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _buildSearchBar();
    QWidget* _buildEmptyState();
    void _rebuildChips();
    void _refresh();
    void _refreshEmptyState();
    void _showBulkBar();
    void _cardTapped(int row);
    void _openCardMenu(int row, QPoint globalPos);
    void _showFormDialog(ProductForm form);
    void _saveProduct();
    void _scanBarcode();
    void _pickExpiry();
    void _showPhotoResult(const OperationResult& result);
    void _pickAndUploadProductImage();
    void _deleteProductImage();
    void _refreshAfterPhoto();
    void _placeFab();
    void _styleChips();

    ProductProvider& _provider;
    bool _isAdmin = false;
    QString _branchName;
    bool _bulk = false;
    bool _deleting = false;
    bool _saving = false;
    ServerOperation _photo;
    std::set<int64_t> _selected;
    std::vector<int64_t> _selectionOrder;

    KesoruTitleBar* _titleBar = nullptr;
    KesoruTitleBar* _bulkBar = nullptr;
    QToolButton* _bulkDelete = nullptr;
    QToolButton* _moreButton = nullptr;
    QWidget* _syncSpinner = nullptr;
    QMenu* _more = nullptr;
    OfflineBanner* _banner = nullptr;
    QWidget* _searchBar = nullptr;
    QLineEdit* _search = nullptr;
    QHBoxLayout* _chipRow = nullptr;
    QList<QPushButton*> _chips;
    // The category the chips were last styled for; none when the chips or the theme changed since.
    std::optional<std::optional<int64_t>> _chipsStyledFor;
    QToolButton* _sort = nullptr;
    QStackedWidget* _pages = nullptr;
    ProductCardModel* _model = nullptr;
    ProductCardList* _list = nullptr;
    TableMarks _marks{"products"};
    std::array<int64_t, 3> _marksStamp{}; // what the database had been through when the marks were read
    QWidget* _empty = nullptr;
    QLabel* _emptyTitle = nullptr;
    QLabel* _emptyText = nullptr;
    QPushButton* _emptySync = nullptr;
    QWidget* _bottom = nullptr;
    QLabel* _counter = nullptr;
    QLabel* _pending = nullptr;
    QPushButton* _fab = nullptr;
    QMenu* _cardMenu = nullptr; // the screen's child, replaced at each opening
    ProductFormDialog* _dialog = nullptr; // the open form, cleared when it is destroyed
    std::unique_ptr<ProductForm> _form;
};

} // namespace kesoru
