#pragma once

#include "services/auth_service.h"
#include "viewmodels/inventaire_comptage.h"
#include "screens/catalogue/stock_frame.h"
#include "widgets/kesoru_screen.h"

#include <optional>

class QAction;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace kesoru {

class KesoruGradientButton;
class KesoruTitleBar;

// The physical count of the whole catalogue: a count typed per product, the differences shown
// as they are typed, the server's validation, and the report of the last validated count.
class InventaireComptageScreen : public StockPageScreen {
    Q_OBJECT
public:
    explicit InventaireComptageScreen(QWidget* parent = nullptr);
    ~InventaireComptageScreen() override;

    bool isLoading() const { return _loading; }
    bool isSubmitting() const { return _validation.isBusy(); }
    ServerOperation* validation() { return &_validation; }
    ComptageModel* model() const { return _model; }
    QListView* view() const { return _view; }
    QLineEdit* searchField() const { return _search; }
    QMenu* optionsMenu() const { return _menu; }
    QAction* reportAction() const { return _reportAction; }
    KesoruGradientButton* submitButton() const { return _submit; }
    const std::optional<ComptageValide>& dernier() const { return _dernier; }
    QString refusalText() const;
    QString summaryText() const;
    QString emptyText() const; // "Aucun produit" while shown, else empty

    // The count field of a visible row, opened as a tap on it would.
    QLineEdit* openCountField(int visibleRow);

    void _submitInventaire();
    void _reinitialiserComptages();
    void _exporterPdfDernierInventaire();

protected:
    void _charger() override;

private:
    void _appliquer(const Json& reply, const QHash<int64_t, QString>& envoyes);
    void _showResume();
    void _showState();
    void _restyle() override;

    AuthService _auth;
    bool _loading = true;
    bool _access = false;
    ServerOperation _validation;
    std::optional<int64_t> _companyId;
    Json _company = Json::object();
    std::optional<ComptageValide> _dernier;

    StockFrame _frame;
    QMenu* _menu = nullptr;
    QAction* _reportAction = nullptr;
    QLineEdit* _search = nullptr;
    QLabel* _summary = nullptr;
    QStackedWidget* _listPages = nullptr;
    QLabel* _empty = nullptr;
    QListView* _view = nullptr;
    ComptageModel* _model = nullptr;
    KesoruGradientButton* _submit = nullptr;
};

} // namespace kesoru
