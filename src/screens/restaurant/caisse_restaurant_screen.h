#pragma once

#include "models/restaurant_order.h"
#include "viewmodels/caisse_restaurant.h"
#include "widgets/module_list_screen.h"

#include <QCoro/QCoroTask>

#include <deque>

class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QTabBar;

namespace kesoru {

class FlowLayout;
class RecordForm;
class RecordFormSheet;

namespace caisse_restaurant {
class TablesModel;
class ProductsModel;
} // namespace caisse_restaurant

// "/caisse_restaurant": the restaurant's cash desk. The first tab lists the waiters' orders (the
// kit's cards, "Cuisine" and "Payer" on each); the second sells at a table: table tiles, the
// product list and the order panel (desktop) or the cart bar with its two sheets (narrow).
class CaisseRestaurantScreen : public ModuleList<RestaurantOrder> {
    Q_OBJECT
public:
    explicit CaisseRestaurantScreen(QWidget* parent = nullptr);
    ~CaisseRestaurantScreen() override;

    restaurant::CaisseRestaurant& viewModel() { return *_vm; }
    QTabBar* tabBar() const { return _tabs; }
    int currentTab() const;
    void setCurrentTab(int index);
    QListView* tablesView() const { return _tablesView; }
    QListView* productsView() const { return _productsView; }
    QLineEdit* productSearch() const { return _productSearch; }
    QLineEdit* tableSearch() const { return _tableSearch; }
    QWidget* orderPanel() const { return _panel; }
    RecordForm* panelForm() const { return _panelForm; }
    QPushButton* cartBar() const { return _cartBar; }
    QComboBox* serveurChoice() const { return _serveurCombo; }
    QLabel* panelTotals() const { return _panelTotals; }
    bool directSaleDesktop() const { return _desktopArranged; }

    // The product row's controls, as a tap on them runs.
    void tapTable(int visibleRow);
    void tapProductAdd(int visibleRow);
    void tapProductRemove(int visibleRow);

    RecordFormSheet* openPayerDialog(const RestaurantOrder& order);
    RecordFormSheet* openVenteReview();
    RecordFormSheet* openVentePayment();
    // The order panel's "Valider la Vente".
    void submitDesktopVente();
    void choisirCommandePuisGenererAddition();
    void genererProFormaVenteDirecte();

signals:
    // A document handed to the print service (tests read it).
    void documentBuilt(const QString& name, const QByteArray& pdf);

protected:
    void _charger() override;
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The first step of a load: the session, then the products read on a worker. Holds nothing
    // of the screen: a desk closed meanwhile is not touched.
    struct ProduitsLus {
        restaurant::CaisseRestaurant::Session session;
        std::vector<Product> products;
        std::optional<QString> erreur;
    };
    static QCoro::Task<ProduitsLus> _lireProduits();
    std::vector<RestaurantOrder> _lireDesk(ProduitsLus lus);
    void _imprimer(QString name, QByteArray pdf);
    void _imprimerAddition(RestaurantOrder order);
    void _imprimerProForma();
    void _buildVenteDirecte();
    void _arrange();
    void _redrawDirect();
    void _redrawPanel();
    void _onChanged();
    void _onMessage(const QString& text, StatusTone ton);
    // Ready announcements shown one after another, each for its full time.
    void _annoncer(const QString& text);
    void _annonceSuivante();
    void _showTab(int index);
    restaurant::SaisiePaiement _panelSaisie() const;

    std::unique_ptr<restaurant::CaisseRestaurant> _vm;
    std::deque<QString> _annonces;
    bool _annonceEnCours = false;
    QTabBar* _tabs = nullptr;
    QWidget* _direct = nullptr;
    QGridLayout* _directGrid = nullptr;
    QWidget* _tablesColumn = nullptr;
    QWidget* _productsColumn = nullptr;
    QWidget* _serveursBox = nullptr;
    FlowLayout* _serveursChips = nullptr;
    QListView* _tablesView = nullptr;
    QListView* _productsView = nullptr;
    caisse_restaurant::TablesModel* _tablesModel = nullptr;
    caisse_restaurant::ProductsModel* _productsModel = nullptr;
    QLineEdit* _productSearch = nullptr;
    QLineEdit* _tableSearch = nullptr;
    QWidget* _panel = nullptr;
    RecordForm* _panelForm = nullptr;
    QLabel* _panelTable = nullptr;
    QComboBox* _serveurCombo = nullptr;
    QLabel* _panelLines = nullptr;
    QLabel* _panelTotals = nullptr;
    QLabel* _panelBalance = nullptr;
    QPushButton* _cartBar = nullptr;
    QWidget* _overlay = nullptr;
    bool _desktopArranged = false;
    bool _arrangedOnce = false;
    QString _ordersSignature;
    const Product* _productsSeen = nullptr;
    size_t _productsSeenCount = 0;
};

} // namespace kesoru
