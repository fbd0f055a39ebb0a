#pragma once

#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_reductions.h"

class QPushButton;
class QToolButton;

namespace kesoru {

// The reductions and exemptions granted to the branch's pupils, latest first (pushed from the
// fees screen's menu; whoever reaches it sees it): a range of days narrows the list, which
// exports as an A4 landscape PDF with the totals per currency.
class HistoriqueReductionsScreen : public SectorList<ecole::LigneReduction> {
    Q_OBJECT
public:
    explicit HistoriqueReductionsScreen(QWidget* parent = nullptr);

    const ecole::Plage& plage() const { return _plage; }
    void setPlage(ecole::Plage plage);
    QPushButton* periodField() const { return _periode; }
    QToolButton* clearPeriodButton() const { return _effacer; }
    void exporterPdf();

protected:
    void _applyTheme() override;

private:
    void _choisirPeriode();

    ecole::Plage _plage;
    QPushButton* _periode = nullptr;
    QToolButton* _effacer = nullptr;
};

} // namespace kesoru
