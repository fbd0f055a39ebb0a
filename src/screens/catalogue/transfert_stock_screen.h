#pragma once

#include "core/http.h"
#include "core/json.h"
#include "viewmodels/transfert_stock_viewmodel.h"
#include "widgets/bottom_sheet.h"
#include "widgets/module_list_screen.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace kesoru {

class BusyButton;
class ChooserModel;
class KesoruTitleBar;

// The sheet in which a transfer is prepared: source and destination branches, a reason, and a
// cart of the source's products as the server lists them there. The server creates it.
class CreateTransfertSheet : public BottomSheet {
    Q_OBJECT
public:
    // `created` runs after the server accepted the transfer, even when the sheet closed meanwhile.
    // One creation at a time through `creation`, whichever sheet asks.
    CreateTransfertSheet(QWidget* context, std::vector<transferts::Branche> branches, ServerOperation* creation,
                         std::function<void()> created);
    ~CreateTransfertSheet() override;

    QComboBox* sourceBox() const { return _source; }
    QComboBox* destinationBox() const { return _destination; }
    QLineEdit* motifField() const { return _motif; }
    QLineEdit* searchField() const { return _search; }
    QListView* productsView() const { return _productsView; }
    BusyButton* submitButton() const { return _submitBtn; }
    const transferts::TransfertCart& cart() const { return _cart; }
    const Json& products() const { return _products; }
    bool isLoadingProducts() const { return _loadingProducts; }
    bool isSubmitting() const { return _creation->isBusy(); }
    QString productAreaText() const; // the empty or no-source text shown; "" otherwise
    // Taps, as the user makes them.
    void tapVisibleProduct(int row);
    QPushButton* cartButton(int line, const QString& which) const; // "minus", "plus", "quantity", "delete"

    static CreateTransfertSheet* openSheet();

private:
    void _setSource(int index);
    void _loadProductsForSource();
    void _showProducts();
    void _showProductPage();
    void _showCart();
    void _submit();
    QCoro::Task<OperationResult> _creer(Json body, std::set<QString> connus);

    std::vector<transferts::Branche> _branches;
    ServerOperation* _creation;
    std::function<void()> _created;
    std::optional<int64_t> _sourceId;
    std::optional<int64_t> _destinationId;
    Json _products = Json::array();
    bool _loadingProducts = false;
    transferts::TransfertCart _cart;

    QComboBox* _source = nullptr;
    QComboBox* _destination = nullptr;
    QLineEdit* _motif = nullptr;
    QStackedWidget* _area = nullptr;
    QLabel* _noSource = nullptr;
    QLineEdit* _search = nullptr;
    QStackedWidget* _productPages = nullptr;
    QLabel* _noProduct = nullptr;
    QListView* _productsView = nullptr;
    ChooserModel* _productsModel = nullptr;
    QLabel* _cartTitle = nullptr;
    QWidget* _cartBox = nullptr;
    QVBoxLayout* _cartLines = nullptr;
    BusyButton* _submitBtn = nullptr;
};

// "/transfert_stock": the transfers between the company's branches over a period, counted by
// status, validated or cancelled on the server, exported as a PDF, and created in a sheet.
class TransfertStockScreen : public ModuleList<TransfertRow> {
    Q_OBJECT
public:
    explicit TransfertStockScreen(QWidget* parent = nullptr);
    ~TransfertStockScreen() override;

    bool hasAccess() const { return _access; }
    bool isActing() const { return _action->isBusy(); }
    ServerOperation* action() const { return _action; }
    ServerOperation* creation() const { return _creation; }
    // The loaded transfers as the server sent them (the report's input).
    Json transfertsList() const;
    const std::vector<transferts::Branche>& branchesList() const { return _state->branches; }
    QDate periodStart() const { return period().from; }
    QDate periodEnd() const { return period().to; }
    QString messageText() const; // the error page's text; "" otherwise
    QPushButton* newButton() const { return addButton(); }

    // The menu entries, as a pick in the menu runs them.
    void rapportParPeriode() { pickPeriod(); }
    void exporterPdf() { _exporterPdf(); }
    void historiqueComplet() { _voirHistoriqueComplet(); }
    void openCreateTransfert() { _openCreateTransfert(); }

protected:
    void _charger() override;

private:
    // What a load learns besides the rows: the branches the creation sheet offers.
    struct State {
        std::vector<transferts::Branche> branches;
    };
    static QCoro::Task<std::vector<TransfertRow>> _load(std::shared_ptr<State> state, ListPeriod period);
    CardView _card(const TransfertRow& t) const;
    void _confirmer(const TransfertRow& t, const QString& action);
    void _voirHistoriqueComplet();
    void _exporterPdf();
    void _openCreateTransfert();

    bool _access = false;
    ServerOperation* _action = new ServerOperation(this);
    ServerOperation* _creation = new ServerOperation(this);
    std::shared_ptr<State> _state = std::make_shared<State>();
};

} // namespace kesoru
