/*
 * Draws a cart as a column of rows and turns the buttons of each row into changes of that cart.
 * Rows are built in one place, which empties the column and fills it again from the cart's lines.
 * A button changes the cart, has the rows rebuilt and then emits the signal, so a listener already
 * finds the new rows. A typed quantity takes the same steps once the prompt has answered. The two
 * lookups find a row by its object name and its product id property.
 */
#include "widgets/cart_view.h"

#include "models/product.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "utils/money_format.h"
#include "viewmodels/cart.h"
#include "widgets/quantity_prompt.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesoru {

// The cart is held by reference, so it has to outlive this widget. The layout must exist before
// refresh() fills it.
CartView::CartView(Cart& cart, QString emptyText, QWidget* parent)
    : QWidget(parent), _cart(cart), _emptyText(std::move(emptyText)) {
    _rows = new QVBoxLayout(this);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(4);
    refresh();
}

// Emits nothing: the callers that changed the cart emit changed() themselves afterwards.
void CartView::refresh() {
    // takeAt(0) gives up the item and moves the others down, so index 0 is read until it returns
    // null. The item is separate from its widget and is deleted by hand below.
    while (QLayoutItem* item = _rows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // A refresh often runs inside the click of a button of this very row, so the row is
            // only deleted later, by the event loop. Until then it is still a child of this
            // widget, and "gone" tells the lookups to pass over it for the new row of the same
            // product.
            w->setProperty("gone", true);
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (_cart.isEmpty()) {
        auto* empty = new QLabel(_emptyText, this);
        empty->setObjectName(QStringLiteral("cartEmpty"));
        empty->setStyleSheet(styles::mutedText(false));
        _rows->addWidget(empty);
        return;
    }
    for (const CartLine& line : _cart.lines()) {
        auto* row = new QWidget(this);
        row->setObjectName(QStringLiteral("cartLine"));
        // Stored as qlonglong so that the lookups read it back with toLongLong().
        row->setProperty("productId", QVariant::fromValue<qlonglong>(line.productId));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(4, 2, 4, 2);
        // Every currency other than "USD" is shown as FC.
        const QString sign = line.currency == QLatin1String("USD") ? QStringLiteral("$") : QStringLiteral("FC");
        auto* texts = new QVBoxLayout;
        auto* name = new QLabel(line.name, row);
        name->setFont(kesoruFont(13, QFont::DemiBold));
        auto* unit = new QLabel(money::fixe(line.priceOriginal, 0) + QLatin1Char(' ') + sign + QStringLiteral(" / unité"), row);
        unit->setFont(kesoruFont(11));
        texts->addWidget(name);
        texts->addWidget(unit);
        h->addLayout(texts, 1);
        // The handlers copy the id, because `line` refers into the cart, which they change.
        const int64_t id = line.productId;
        // Adds the button to the row at once, so the order of the calls below is the order on
        // screen.
        auto button = [&](const QString& text, const QString& which) {
            auto* b = new QPushButton(text, row);
            b->setObjectName(which);
            b->setCursor(Qt::PointingHandCursor);
            b->setFixedWidth(which == QLatin1String("quantity") ? 64 : 36);
            h->addWidget(b);
            return b;
        };
        connect(button(QStringLiteral("−"), QStringLiteral("minus")), &QPushButton::clicked, this, [this, id] {
            _cart.minus(id);
            refresh();
            emit changed();
        });
        // The prompt starts from the quantity this row shows; a change rebuilds the row and so
        // captures the new one.
        const double current = line.quantite;
        // The task is dropped on purpose: the coroutine goes on without it.
        connect(button(Product::formatQuantity(line.quantite), QStringLiteral("quantity")), &QPushButton::clicked, this,
                [this, id, current] { (void)_askQuantity(QPointer<CartView>(this), id, current); });
        connect(button(QStringLiteral("+"), QStringLiteral("plus")), &QPushButton::clicked, this, [this, id] {
            _cart.plus(id);
            refresh();
            emit changed();
        });
        auto* amount = new QLabel(money::fixe(line.totalOriginal(), 0) + QLatin1Char(' ') + sign, row);
        amount->setObjectName(QStringLiteral("lineAmount"));
        amount->setMinimumWidth(80);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(amount);
        connect(button(QStringLiteral("✕"), QStringLiteral("delete")), &QPushButton::clicked, this, [this, id] {
            _cart.remove(id);
            refresh();
            emit changed();
        });
        _rows->addWidget(row);
    }
}

// The widget can be destroyed while the prompt is open, so the coroutine holds a guarded pointer
// instead of using `this`.
QCoro::Task<void> CartView::_askQuantity(QPointer<CartView> self, int64_t productId, double current) {
    QCoro::Task<std::optional<double>> asking = promptQuantiteManuelle(self, current);
    const std::optional<double> value = co_await asking;
    // Without a widget or an answer, the cart stays as it is and nothing is emitted.
    if (!self || !value) co_return;
    self->_cart.setQuantity(productId, *value);
    self->refresh();
    emit self->changed();
}

// Null when the product has no row or `which` names no button of it. The next refresh() discards
// the button, so look it up again rather than keep it.
QPushButton* CartView::lineButton(int64_t productId, const QString& which) const {
    for (QWidget* row : findChildren<QWidget*>(QStringLiteral("cartLine")))
        if (row->property("productId").toLongLong() == productId && !row->property("gone").toBool())
            return row->findChild<QPushButton*>(which);
    return nullptr;
}

QString CartView::lineAmount(int64_t productId) const {
    for (QWidget* row : findChildren<QWidget*>(QStringLiteral("cartLine")))
        if (row->property("productId").toLongLong() == productId && !row->property("gone").toBool())
            if (auto* l = row->findChild<QLabel*>(QStringLiteral("lineAmount"))) return l->text();
    return {};
}

} // namespace kesoru
