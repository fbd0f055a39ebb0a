/*
 * Declares a list model for stock operations and the page that shows them for one selected product
 * and an optional period. The page keeps its data as plain values (products, selection, period,
 * ledger) beside the widgets that display them, and gives callers read-only references to those
 * values. Separate flags follow the page load and the ledger load, while a ServerOperation member
 * carries the busy state of an adjustment.
 */
#pragma once

#include "services/auth_service.h"
#include "viewmodels/inventaire.h"
#include "viewmodels/server_operation.h"
#include "screens/catalogue/stock_frame.h"
#include "widgets/kesoru_screen.h"

#include <QAbstractListModel>

#include <optional>
#include <vector>

class QLabel;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kesoru {

class BusyButton;

class KesoruTitleBar;

// The ledger's operations, newest first.
class LedgerModel : public QAbstractListModel {
    Q_OBJECT
public:
    // TypeRole shares Qt::DisplayRole, so a view that asks only for the display value gets the
    // type. The others count up from Qt::UserRole (256): DateRole is 257, ReferenceRole 258, and
    // so on to EntreeRole at 261.
    enum Role { TypeRole = Qt::DisplayRole, DateRole = Qt::UserRole + 1, ReferenceRole, QuantiteRole, ResteRole, EntreeRole };
    using QAbstractListModel::QAbstractListModel;
    // The argument runs oldest first while _ops is kept newest first, so callers must not reverse
    // the list themselves.
    void setOperations(std::vector<InventaireOperation> oldestFirst);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<InventaireOperation> _ops; // newest first
};

// "/inventaire": the stock ledger of one product with its running balance, the server-arbitrated
// stock adjustment, and the way to the physical count of the whole catalogue.
class InventaireScreen : public StockPageScreen {
    Q_OBJECT
public:
    explicit InventaireScreen(QWidget* parent = nullptr);
    ~InventaireScreen() override;

    bool isLoading() const { return _loading; }
    bool isLedgerLoading() const { return _ledgerLoading; }
    bool isAdjusting() const { return _ajustement.isBusy(); }
    // Points into the screen, which owns the operation; the pointer dies with the screen.
    ServerOperation* ajustement() { return &_ajustement; }
    const std::vector<Product>& products() const { return _products; }
    // Empty as long as no product is chosen.
    const std::optional<Product>& selected() const { return _selected; }
    const InventaireLedger& ledger() const { return _ledger; }
    const std::optional<Periode>& periode() const { return _periode; }

    KesoruTitleBar* titleBar() const { return _frame.titleBar; }
    QMenu* optionsMenu() const { return _menu; }
    QString refusalText() const;
    QString ledgerMessage() const; // the centred text shown instead of the ledger, or empty
    QListView* operationsView() const { return _opsView; }
    QString statText(int card) const; // 0 entries, 1 exits, 2 stock

    // Selects the product and loads its ledger, as the picker does.
    void choisir(const Product& product);
    void setPeriode(std::optional<Periode> periode);
    void _ajusterStock();

protected:
    void _charger() override;

private:
    void _chargerLedger();
    void _choisirProduit();
    void _choisirPeriode();
    void _ouvrirComptage();
    void _showLedger();
    void _restyle() override;

    AuthService _auth;
    // Starts true, so isLoading() already reports a load before the first _charger() has run.
    bool _loading = true;
    bool _ledgerLoading = false;
    bool _access = false;
    ServerOperation _ajustement;
    std::optional<User> _user;
    std::optional<int64_t> _companyId;
    std::vector<Product> _products;
    std::optional<Product> _selected;
    std::optional<Periode> _periode;
    InventaireLedger _ledger;

    StockFrame _frame;
    QMenu* _menu = nullptr;
    QPushButton* _productButton = nullptr;
    QWidget* _periodStrip = nullptr;
    QLabel* _periodText = nullptr;
    QStackedWidget* _ledgerPages = nullptr;
    QLabel* _ledgerMessage = nullptr;
    QLabel* _stats[3] = {nullptr, nullptr, nullptr};
    BusyButton* _adjustButton = nullptr;
    QStackedWidget* _opsPages = nullptr;
    QLabel* _opsEmpty = nullptr;
    QListView* _opsView = nullptr;
    LedgerModel* _ops = nullptr;
};

} // namespace kesoru
