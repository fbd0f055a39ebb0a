#pragma once

#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_recouvrement.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

namespace kesoru {

// "/ecole_recouvrement": every fee assignment of the company, in order or late, by class, fee
// and status, above what is due and collected per currency; exported as an A4 PDF. Reads only.
class RecouvrementScreen : public SectorList<ecole::LigneRecouvrement> {
    Q_OBJECT
public:
    explicit RecouvrementScreen(QWidget* parent = nullptr);

    const ecole::FiltreRecouvrement& filtre() const { return _filtre; }
    void setFiltre(const ecole::FiltreRecouvrement& filtre);
    const ecole::Synthese& synthese() const { return _synthese; }
    QComboBox* classeChoice() const { return _classe; }
    QComboBox* fraisChoice() const { return _frais; }
    QPushButton* statutButton(const QString& statut) const;
    QLabel* summaryLabel() const { return _resume; }
    void exporterPdf();

protected:
    void _charger() override;
    void _startLoad(int generation, ListPeriod period) override;
    void _applyTheme() override;

private:
    void _afterLoad();
    void _apply();

    ecole::FiltreRecouvrement _filtre;
    ecole::Synthese _synthese;
    std::vector<SchoolClass> _classes;
    std::vector<SchoolFee> _fees;
    QWidget* _filtres = nullptr;
    QComboBox* _classe = nullptr;
    QComboBox* _frais = nullptr;
    QButtonGroup* _statut = nullptr;
    QLabel* _resume = nullptr;
    QLabel* _enOrdre = nullptr;
    QLabel* _enRetard = nullptr;
};

} // namespace kesoru
