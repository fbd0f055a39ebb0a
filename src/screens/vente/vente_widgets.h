#pragma once

#include "models/product.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace kesoru {

class VenteViewModel;

// What one product tile of the sale grid shows, from the product and its cart figures.
struct ProductTileView {
    enum class Status { service, rupture, stock };
    QString name;
    QString price;                    // "1500 FC", "3 $"
    Status status = Status::stock;
    QString statusText;               // "Service", "Rupture", "Stock: 12"
    std::optional<QString> pill;      // the cart quantity, while in the cart
    std::optional<QString> wholesale; // "Gros: 900 FC  x2", only with a wholesale action
    bool wholesaleFilled = false;     // some wholesale units are in the cart
    bool inCart = false;
    bool outOfStock = false;          // 45 % opacity, no reaction to taps
};

// Goods whose stock is 0 or less; a service never is.
bool estEnRupture(const Product& product);

// The panel's own colour shows through: the scroll area and its content paint nothing.
void transparentScroll(QScrollArea* scroll);
// The red "Vider" of the ticket and of the cart sheet: empties the cart.
QPushButton* makeViderButton(std::shared_ptr<VenteViewModel> vm, QWidget* parent);
class CartLinesView;
// The cart's lines in a scroll area of their own that paints nothing; `lines` gets the view.
QScrollArea* scrollingCartLines(std::shared_ptr<VenteViewModel> vm, QWidget* parent, CartLinesView** lines);
// The wholesale action exists only for a product in stock with a wholesale price.
bool aActionEnGros(const Product& product);
ProductTileView productTileView(const Product& product, double cartQuantity, double wholesaleQuantity);

// The filtered products of the grid, as indexes into the view model's list.
class ProductGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kProductIndexRole = Qt::UserRole + 1;
    explicit ProductGridModel(std::shared_ptr<VenteViewModel> vm, QObject* parent = nullptr);
    void setRows(std::vector<int> productIndexes);
    const std::vector<int>& rows() const { return _rows; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const Product* product(int row) const;
    VenteViewModel& viewModel() const { return *_vm; }

private:
    std::shared_ptr<VenteViewModel> _vm;
    std::vector<int> _rows;
};

// Paints one tile; only the visible ones are painted.
class ProductTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ProductTileDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setPalette(std::optional<KesoruDesktopPalette> palette) { _palette = palette; }
    void setCellSize(QSize cell) { _cell = cell; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // Where the wholesale chip stands within a tile's rectangle.
    static QRect wholesaleChipRect(const QRect& tile);
    static QRect tileRect(const QRect& cell); // the cell minus its gap

private:
    std::optional<KesoruDesktopPalette> _palette;
    QSize _cell{210, 200};
};

// The product grid: tiles at most 200 pixels wide, 10 apart, width to height 1.05.
class ProductGrid : public QListView {
    Q_OBJECT
public:
    explicit ProductGrid(std::shared_ptr<VenteViewModel> vm, QWidget* parent = nullptr);
    ProductGridModel* gridModel() const { return _model; }
    ProductTileDelegate* tileDelegate() const { return _delegate; }
    void setTilePalette(std::optional<KesoruDesktopPalette> palette);
    // The tile of that product as it stands on screen (empty when not shown); for a user's click.
    QRect tileRectOf(int64_t productId) const;
    QRect wholesaleChipRectOf(int64_t productId) const;
    QSize tileSize() const { return _tile; }

signals:
    void tileTapped(int productIndex);
    void wholesaleTapped(int productIndex);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _layoutTiles();
    void _activate(const QModelIndex& index, bool onChip);
    ProductGridModel* _model;
    ProductTileDelegate* _delegate;
    QSize _tile{200, 190};
};

// Minus, the quantity (tap: the quantity prompt) and plus.
class QtyStepper : public QWidget {
    Q_OBJECT
public:
    QtyStepper(double quantity, std::function<void()> minus, std::function<void()> plus,
               std::function<void(double)> set, std::optional<KesoruDesktopPalette> palette, QWidget* parent = nullptr);
    QToolButton* minusButton() const { return _minus; }
    QToolButton* plusButton() const { return _plus; }
    QPushButton* quantityButton() const { return _quantity; }

private:
    QToolButton* _stepBtn(const QString& icon, std::function<void()> action, const QColor& color);
    QToolButton* _minus = nullptr;
    QToolButton* _plus = nullptr;
    QPushButton* _quantity = nullptr;
};

// One cart line: name and unit price, stepper, total with tax, remove.
class CartLine : public QWidget {
    Q_OBJECT
public:
    CartLine(std::shared_ptr<VenteViewModel> vm, int index, std::optional<KesoruDesktopPalette> palette,
             QWidget* parent = nullptr);
    QtyStepper* stepper() const { return _stepper; }
    QLabel* totalLabel() const { return _total; }
    QToolButton* removeButton() const { return _remove; }
    int index() const { return _index; }

private:
    int _index;
    QtyStepper* _stepper = nullptr;
    QLabel* _total = nullptr;
    QToolButton* _remove = nullptr;
};

// The cart lines in cart order, or "Panier vide"; drawn again at each notification.
class CartLinesView : public QWidget {
    Q_OBJECT
public:
    CartLinesView(std::shared_ptr<VenteViewModel> vm, std::optional<KesoruDesktopPalette> palette,
                  QWidget* parent = nullptr);
    void setLinePalette(std::optional<KesoruDesktopPalette> palette);
    void rebuild();
    QList<CartLine*> lines() const;

private:
    std::shared_ptr<VenteViewModel> _vm;
    std::optional<KesoruDesktopPalette> _palette;
    QVBoxLayout* _list = nullptr;
    QLabel* _empty = nullptr;
};

// The typed discount: a number with "." as its decimal mark, else 0.
double lireRemise(const QString& text);

// The discount field ("Remise", hint "0") and its type ("%" or "FC"); each change of either
// goes to the view model with `VenteViewModel::setRemise`. The row keeps its own text and type.
class RemiseRow : public QWidget {
    Q_OBJECT
public:
    RemiseRow(std::shared_ptr<VenteViewModel> vm, const QString& text, const QString& type,
              std::optional<KesoruDesktopPalette> palette, QWidget* parent = nullptr);
    QLineEdit* field() const { return _field; }
    QComboBox* typeBox() const { return _type; }
    QString type() const;

private:
    void _apply();
    std::shared_ptr<VenteViewModel> _vm;
    QLineEdit* _field = nullptr;
    QComboBox* _type = nullptr;
};

// "Total HT", "Remise" (while there is one), "TVA", a divider and "TOTAL TTC", in francs.
class TotalsPanel : public QWidget {
    Q_OBJECT
public:
    TotalsPanel(std::shared_ptr<VenteViewModel> vm, std::optional<KesoruDesktopPalette> palette,
                QWidget* parent = nullptr);
    void setPanelPalette(std::optional<KesoruDesktopPalette> palette);
    void refresh();
    // The amount shown on the row of that label, or empty when the row is hidden.
    QString amountOf(const QString& label) const;

private:
    QLabel* _row(const QString& label, bool bold, std::optional<StatusTone> tone);
    std::shared_ptr<VenteViewModel> _vm;
    std::optional<KesoruDesktopPalette> _palette;
    QList<QPair<QLabel*, QLabel*>> _rows;
    QWidget* _remiseRow = nullptr;
    QFrame* _divider = nullptr;
};

} // namespace kesoru
