#pragma once

#include "viewmodels/historique_ventes.h"
#include "widgets/kesoru_screen.h"
#include "widgets/sync_marks.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>

class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace kesoru {

class FigureCard;
class KesoruTitleBar;

// The sales of the current branch, one card per sale line, newest first: search, period chips,
// filters, statistics, the detail of a sale, and the card actions (line deletion, conflicts).
class HistoriqueVentesScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit HistoriqueVentesScreen(std::optional<int64_t> caissierId = std::nullopt, QWidget* parent = nullptr);

    // --- What the user sees, for the tests.
    QString title() const;
    int cardCount() const;
    const LigneVente* card(int row) const { return _model->ligne(row); }
    QString statValue(const QString& label) const; // "Ventes", "Total FC", "Total USD"
    bool isLoadingShown() const;
    QString messageShown() const; // the empty text or the load failure, empty when the list shows
    bool isChipSelected(const QString& chip) const;
    // Where a card's button stands in the list's viewport; empty when the card has none.
    QRect cardButton(int row, const QString& text) const;
    // The refusal the card shows (the sale's own or the push's), none without.
    std::optional<QString> cardRefusal(int row) const;
    // The conflict the card shows (several server records could be its sale), none without.
    std::optional<QString> cardConflict(int row) const {
        const LigneVente* l = _model->ligne(row);
        return l ? _marks.conflictOf(l->venteId) : std::nullopt;
    }
    QListView* listView() const { return _list; }
    QLineEdit* searchField() const { return _search; }
    KesoruTitleBar* titleBar() const { return _titleBar; }
    const HistoriqueFiltre& filtre() const { return _filtre; }
    void setPeriode(std::optional<DateTime> debut, std::optional<DateTime> fin);
    void setStatut(const QString& status);

    // --- Card and menu actions, as the buttons start them.
    void _showDetailDialog(int row);
    void _showFiltresDialog();
    void _deleteLine(int row);
    void _reessayerVenteConflit(int row);
    void _annulerVenteConflit(int row);
    void _exporterVentes();
    void _importerVentes();

protected:
    void _charger() override;
    void _applyTheme() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _chargerVentes();
    void _refresh();
    void _lire();
    void _echec(const QString& why, bool premier);
    void _montrer();
    void _choosePeriod(const QString& chip);
    void _show(const VenteActionOutcome& outcome);
    void _onCardClicked(const QPoint& pos);

    std::optional<int64_t> _caissierArgument;
    HistoriqueVentesModel* _model = nullptr;
    TableMarks _marks{"ventes"};
    HistoriqueFiltre _filtre;
    KesoruTitleBar* _titleBar = nullptr;
    QLineEdit* _search = nullptr;
    QPushButton* _chipToday = nullptr;
    QPushButton* _chipWeek = nullptr;
    QPushButton* _chipMonth = nullptr;
    FigureCard* _ventes = nullptr;
    FigureCard* _totalFc = nullptr;
    FigureCard* _totalUsd = nullptr;
    QStackedWidget* _stack = nullptr;
    QListView* _list = nullptr;
    QLabel* _message = nullptr;
    bool _loading = true;
    HistoriqueContexte _contexte; // who looks, read at each full load
    int _generation = 0;          // the newest read: an older one's answer is dropped
};

} // namespace kesoru
