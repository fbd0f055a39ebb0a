#pragma once

#include <QCoro/QCoroTask>

#include <QPointer>
#include <QWidget>

#include <cstdint>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace kesoru {

class Cart;

// The lines of a form's cart, each with its name and unit price, "−", the quantity (a tap asks
// for it with the quantity prompt), "+", its amount and a delete button. Works on the form's own
// cart and says when it changed.
class CartView : public QWidget {
    Q_OBJECT
public:
    CartView(Cart& cart, QString emptyText, QWidget* parent = nullptr);

    void refresh();
    // The buttons of a product's line ("minus", "quantity", "plus", "delete"), or null.
    QPushButton* lineButton(int64_t productId, const QString& which) const;
    QString lineAmount(int64_t productId) const;

signals:
    void changed();

private:
    static QCoro::Task<void> _askQuantity(QPointer<CartView> self, int64_t productId, double current);

    Cart& _cart;
    QString _emptyText;
    QVBoxLayout* _rows = nullptr;
};

} // namespace kesoru
