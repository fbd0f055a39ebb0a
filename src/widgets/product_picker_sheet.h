#pragma once

#include "widgets/bottom_sheet.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace kesoru {

// Not included: the point of sale has a widget of the same name as the cart line.
class Cart;
struct CartProduct;
class PickerDelegate;
class ProductPickerModel;

// How a picker adds: a tap adds one (or one more), or asks for the quantity; whether the stock
// caps it; whole units only or decimals too.
struct ProductPickerOptions {
    bool askQuantity = false;
    bool stockCap = true;
    bool decimals = false;
    // One product is chosen, not a cart: a tap puts it alone in the cart (quantity 1) and the
    // sheet answers at once, without "Valider".
    bool single = false;
    QString searchHint = QStringLiteral("Rechercher un produit");
    QString emptyText = QStringLiteral("Aucun produit disponible");
};

// The searchable product list of the forms (model and view: 10,000 products stay fast): each
// product with its price and stock, a tick when it is in the cart. A tap puts it in the cart.
class ProductPicker : public QWidget {
    Q_OBJECT
public:
    ProductPicker(Cart& cart, ProductPickerOptions options, QWidget* parent = nullptr);
    ~ProductPicker() override;

    void setProducts(std::vector<CartProduct> products);
    const std::vector<CartProduct>& products() const;
    int visibleCount() const;
    const CartProduct& visibleProduct(int visibleRow) const;
    QString emptyTextShown() const;
    // What a tap on the visible row does; the quantity prompt when asked for.
    void pick(int visibleRow);
    // Puts `quantite` of the product in the cart, within the options; the refusal's text, if any.
    std::optional<QString> put(const CartProduct& product, double quantite);
    // The cart changed elsewhere: redraw the ticks.
    void refresh();
    // The list, search and empty text in the dark palette (a form or sheet over a dark screen).
    void setDark(bool dark);

    QLineEdit* searchField() const { return _search; }
    QListView* view() const { return _view; }

signals:
    void cartChanged();
    // A pick refused: "Stock insuffisant", a decimal quantity of a whole product.
    void refused(const QString& text);

private:
    static QCoro::Task<void> _askQuantity(QPointer<ProductPicker> self, CartProduct product, double current);
    void _showState();

    Cart& _cart;
    ProductPickerOptions _options;
    ProductPickerModel* _model = nullptr;
    PickerDelegate* _delegate = nullptr;
    QLineEdit* _search = nullptr;
    QStackedWidget* _stack = nullptr;
    QListView* _view = nullptr;
    QLabel* _empty = nullptr;
};

// The picker in a bottom sheet with "Valider": ends with the cart as it stands then, or none
// when the sheet was closed otherwise. The stock entries, exits, exchanges, returns, vouchers
// and transfers pick their products with it.
class ProductPickerSheet : public BottomSheet {
    Q_OBJECT
public:
    // `start`: the cart the sheet opens with (copied); none: empty.
    ProductPickerSheet(QWidget* context, QString title, std::vector<CartProduct> products, ProductPickerOptions options,
                       const Cart* start = nullptr);
    ~ProductPickerSheet() override;

    static QCoro::Task<std::optional<Cart>> pickInto(QWidget* context, QString title, std::vector<CartProduct> products,
                                                     ProductPickerOptions options, const Cart* start = nullptr);

    ProductPicker* picker() const { return _picker; }
    const Cart& cart() const;
    QPushButton* validateButton() const { return _validate; }
    static ProductPickerSheet* openPicker();

private:
    std::unique_ptr<Cart> _cart;
    ProductPicker* _picker = nullptr;
    QLabel* _summary = nullptr;
    QPushButton* _validate = nullptr;
};

} // namespace kesoru
