#pragma once

#include "models/product.h"
#include "models/restaurant_table.h"
#include "viewmodels/commande_restaurant.h"
#include "widgets/module_list_screen.h"

#include <memory>
#include <optional>

class QBoxLayout;
class QLabel;
class QLineEdit;
class QListView;

namespace kesoru {

class BusyButton;
class ProductPhotos;
class RecordFormSheet;

namespace commande_restaurant {
class ProductsModel;
class LinesModel;
} // namespace commande_restaurant

// A waiter takes the order of one table (opened from the tables screen): the client's name, the
// catalogue as tiles, the order's lines with their kitchen notes, and the send to the server.
// Closes itself once the server took the order.
class CommandeRestaurantScreen : public ModuleList<Product> {
    Q_OBJECT
public:
    explicit CommandeRestaurantScreen(RestaurantTable table, QWidget* parent = nullptr);
    ~CommandeRestaurantScreen() override;

    restaurant::CommandeRestaurant& viewModel() { return *_vm; }
    QLineEdit* clientField() const { return _client; }
    QListView* productsView() const { return _productsView; }
    QListView* linesView() const { return _linesView; }
    QLabel* totalLabel() const { return _total; }
    QLabel* emptyCartLabel() const { return _emptyCart; }
    BusyButton* sendButton() const { return _send; }
    bool wideLayout() const { return _wide; }

    // A tap on the visible tile, and on a line's buttons, as the user's click runs them.
    void tapProduct(int row);
    void tapLineAdd(int row);
    void tapLineRemove(int row);
    RecordFormSheet* _editNotes(int row);
    void _envoyerCommande();

protected:
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The company, then its products read on a worker: holds nothing of the screen.
    struct ProduitsLus {
        std::optional<int64_t> companyId;
        std::vector<Product> products;
        std::optional<QString> erreur;
    };
    static QCoro::Task<ProduitsLus> _lireProduits();
    std::vector<Product> _montrer(ProduitsLus lus);
    void _arrange();
    void _onChanged();
    // A tap changes one product: only its tile and its line are drawn again.
    void _touch(std::optional<int64_t> cle);

    std::unique_ptr<restaurant::CommandeRestaurant> _vm;
    QWidget* _body = nullptr;
    QBoxLayout* _bodyLayout = nullptr;
    QWidget* _productsPane = nullptr;
    QWidget* _orderPane = nullptr;
    QWidget* _clientBox = nullptr;
    QLineEdit* _client = nullptr;
    QLabel* _orderTitle = nullptr;
    QListView* _productsView = nullptr;
    commande_restaurant::ProductsModel* _productsModel = nullptr;
    ProductPhotos* _photos = nullptr;
    QListView* _linesView = nullptr;
    commande_restaurant::LinesModel* _linesModel = nullptr;
    QLabel* _emptyCart = nullptr;
    QLabel* _total = nullptr;
    BusyButton* _send = nullptr;
    bool _wide = false;
    bool _arranged = false;
    bool _clientFilled = false;
    std::optional<int64_t> _touched;
};

} // namespace kesoru
