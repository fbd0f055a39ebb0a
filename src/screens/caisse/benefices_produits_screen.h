#pragma once

#include "core/date_time.h"
#include "viewmodels/benefices_produits.h"
#include "widgets/module_list_screen.h"

#include <utility>

class QLabel;
class QPushButton;
class QToolButton;

namespace kesoru {

// "/benefices_produits": what every product sold in a period brought in, with the mean purchase
// and sale prices, and the period's totals per currency. Administrators only; local reads only.
class BeneficesProduitsScreen : public ModuleList<benefices::ProduitBenefice> {
    Q_OBJECT
public:
    explicit BeneficesProduitsScreen(QWidget* parent = nullptr);
    ~BeneficesProduitsScreen() override;

    bool isAdmin() const { return _isAdmin; }
    bool isToday() const { return _aujourdhui; }
    double usdRate() const { return _taux; }
    const std::pair<DateTime, DateTime>& periode() const { return _periode; }
    benefices::Totaux totaux() const { return benefices::totaux(rows(), _taux); }

    QToolButton* periodeButton() const { return _periodeButton; }
    QLabel* bandeauLabel() const { return _bandeau; }
    QPushButton* aujourdhuiButton() const { return _aujourdhuiButton; }

    // A range of days chosen: the period runs from the first at 00:00 to the last at 00:00.
    void setPeriode(QDate from, QDate to);
    void _choisirPeriode();
    void _revenirAujourdhui();

protected:
    void _startLoad(int generation, ListPeriod period) override;
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static std::pair<DateTime, DateTime> _rangeAujourdhui();
    void _bandeauPeriode();

    bool _isAdmin = false;
    double _taux = benefices::kTauxDefaut;
    std::pair<DateTime, DateTime> _periode;
    bool _aujourdhui = true;
    std::optional<bool> _styledDark;
    QWidget* _band = nullptr;
    QLabel* _bandeau = nullptr;
    QPushButton* _aujourdhuiButton = nullptr;
    QToolButton* _periodeButton = nullptr;
};

} // namespace kesoru
