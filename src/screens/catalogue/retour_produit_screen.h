#pragma once

#include "viewmodels/retour_produit_viewmodel.h"
#include "screens/catalogue/stock_frame.h"
#include "widgets/card_view.h"
#include "widgets/kesoru_screen.h"
#include "widgets/recording_state.h"
#include "widgets/sync_marks.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace kesoru {

class BusyButton;
class CardListModel;
class CardViewDelegate;
class KesoruTitleBar;

// "/retours_clients": a customer brings back goods of a synchronised sale; the chosen lines are
// refunded or exchanged for another product, the stock is restored, the sale cancelled, the return
// pushed in the background and its voucher printed. A second tab lists the recorded returns, and
// the title bar exports the returns of a period.
// The card of a sale offered for a return, as the list draws it (amounts in francs at `rate`).
CardView returnableSaleCard(const VenteRetournable& sale, const RetourClients& clients, double rate);

class RetourProduitScreen : public StockPageScreen, public RecordingState {
    Q_OBJECT
public:
    explicit RetourProduitScreen(QWidget* parent = nullptr);
    ~RetourProduitScreen() override;

    bool isReporting() const { return _reporting; }
    double rate() const { return _rate; }
    const RetourFormulaire& form() const { return _form; }
    const std::vector<RetourHistorique>& retours() const { return _historique; }

    KesoruTitleBar* titleBar() const { return _titleBar; }
    QTabWidget* tabs() const { return _tabs; }
    QLineEdit* searchField() const { return _search; }
    QListView* salesView() const { return _salesView; }
    CardListModel* salesModel() const { return _sales; }
    // The cards as the lists draw them.
    CardView saleCard(int row) const;
    CardView historyCard(int row) const;
    QListView* historyView() const { return _historyView; }
    QToolButton* reportButton() const { return _reportButton; }
    BusyButton* saveButton() const { return _save; }
    QString messageText() const; // the refusal or failure shown in place of the tabs; "" otherwise
    QString salesEmptyText() const;
    QString historyEmptyText() const;
    QString differenceText() const;
    QString montantText() const;
    // The line widgets of the form, in sale-line order.
    QCheckBox* lineTick(int line) const;
    QLineEdit* lineQuantity(int line) const;

    // Selects the offered sale shown at that row, as a tap on its card does.
    void selectVisibleSale(int row);

protected:
    void _charger() override;

private:
    // A load's rows, read on a worker; or why the read failed.
    struct Lu {
        RetourChargement chargement;
        std::vector<RetourHistorique> historique;
        std::optional<QString> erreur;
    };
    // Holds nothing of the screen: a screen closed during the read is not touched.
    static QCoro::Task<Lu> _lire(RetourChargement session);
    void _montrer(Lu lu);
    // A reload after a save or a settlement: the offered sales and the returns, read on a worker
    // with the clients, products and rate the screen holds.
    struct Relu {
        RetoursRelus lu;
        std::optional<QString> erreur;
    };
    static QCoro::Task<Relu> _relire(int64_t companyId, std::shared_ptr<const RetourClients> clients,
                                     std::shared_ptr<const std::vector<Product>> products, double rate);
    void _remplacer(Relu relu);
    // The saved return at the head of the history until the reload brings it.
    void _montrerEnregistre(int64_t retourId);

    struct LineWidgets {
        QCheckBox* tick = nullptr;
        QLineEdit* quantity = nullptr;
    };

    QWidget* _buildNouveauRetourTab();
    QWidget* _buildFormulaireRetour();
    QWidget* _buildHistoriqueTab();
    void _showVentes();
    void _selectionnerVente(int64_t venteId);
    void _annulerSelection();
    void _buildLines();
    void _choisirNouveauProduit();
    void _submitRetour();
    void _rechargerApresRetour();
    void _imprimerBon(RetourEnregistre retour);
    void _genererRapportPdf();
    void _setSaving(bool saving);
    void _setReporting(bool reporting);
    void _refreshForm();
    void _refreshHistory();
    void _restyle() override;
    QString _clientName(std::optional<int64_t> clientId) const;

    void _rapport(QDate debut, QDate fin);

    bool _reporting = false;
    bool _showing = false;
    int _chargements = 0; // loads started: only the last one is shown
    double _rate = RetourProduitViewModel::kDefaultRate;
    std::shared_ptr<const std::vector<VenteRetournable>> _ventes = std::make_shared<std::vector<VenteRetournable>>();
    std::shared_ptr<const RetourClients> _clients = std::make_shared<RetourClients>();
    std::shared_ptr<const std::vector<Product>> _products = std::make_shared<std::vector<Product>>();
    std::vector<const VenteRetournable*> _offertes; // into *_ventes, in the list's order
    std::set<int64_t> _retournees; // sales returned since *_ventes was read: cancelled, never offered
    std::vector<RetourHistorique> _historique;
    TableMarks _marks{"retours_produits"};
    RetourFormulaire _form;
    std::vector<LineWidgets> _lineWidgets;

    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _reportButton = nullptr;
    QStackedWidget* _pages = nullptr;
    QLabel* _message = nullptr;
    QTabWidget* _tabs = nullptr;

    QStackedWidget* _nouveauPages = nullptr;
    QLineEdit* _search = nullptr;
    QStackedWidget* _salesPages = nullptr;
    QLabel* _salesEmpty = nullptr;
    QListView* _salesView = nullptr;
    CardListModel* _sales = nullptr;
    CardViewDelegate* _salesDelegate = nullptr;

    QLabel* _venteNumero = nullptr;
    QLabel* _venteClient = nullptr;
    QLabel* _venteDate = nullptr;
    QVBoxLayout* _linesBox = nullptr;
    QCheckBox* _echange = nullptr;
    QWidget* _echangeBox = nullptr;
    QPushButton* _nouveauButton = nullptr;
    QWidget* _nouveauRow = nullptr;
    QLabel* _nouveauLabel = nullptr;
    QLineEdit* _nouvelleQuantite = nullptr;
    QLabel* _difference = nullptr;
    QComboBox* _motif = nullptr;
    QPlainTextEdit* _notes = nullptr;
    QLabel* _montantLabel = nullptr;
    QLabel* _montant = nullptr;
    BusyButton* _save = nullptr;

    QStackedWidget* _historyPages = nullptr;
    QLabel* _historyEmpty = nullptr;
    QListView* _historyView = nullptr;
    CardListModel* _history = nullptr;
    CardViewDelegate* _historyDelegate = nullptr;
};

} // namespace kesoru
