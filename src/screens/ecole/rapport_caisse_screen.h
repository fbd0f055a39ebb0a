#pragma once

#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_rapport_caisse.h"

#include <memory>

class QComboBox;
class QLabel;

namespace kesoru {

// "/ecole_rapport_caisse": what the school collected over a period (booked lines and the queue),
// the expenses, the net per currency and the breakdowns of what the filters keep; exported as a
// landscape A4 PDF. Reads only.
class RapportCaisseScreen : public SectorList<CardView> {
    Q_OBJECT
public:
    explicit RapportCaisseScreen(QWidget* parent = nullptr);

    const ecole::Rapport& rapport() const { return _rapport; }
    const ecole::FiltreRapport& filtre() const { return _filtre; }
    ecole::Totaux totauxAffiches() const { return ecole::totaux(_rapport); }
    QComboBox* classeChoice() const { return _classe; }
    QComboBox* fraisChoice() const { return _frais; }
    QComboBox* caissierChoice() const { return _caissier; }
    // The summary card; its figures are the labels "resumeEncaisse", "resumePaiements",
    // "resumeDepenses" and "resumeNet".
    QWidget* summaryCard() const { return _resume; }
    QString summaryFigure(const QString& name) const;
    QLabel* messageLabel() const { return _message; }
    void _exporterPdf();

protected:
    void _charger() override;
    void _applyTheme() override;

private:
    // What the local read of a load made, on the worker: the period's report and its cards under
    // the filter the load began with.
    struct Lu {
        ecole::Rapport rapport;
        std::vector<CardView> cartes;
    };
    // What a load found: the server's part, then the local read (none without a company), shared
    // so that handing it on copies none of its rows on this thread.
    struct Fetched {
        ecole::FiltreRapport filtre;
        std::optional<QString> statut;
        std::shared_ptr<Lu> lu;
        std::optional<QString> erreurLecture;
    };
    static QCoro::Task<Fetched> _fetch(ListPeriod period, ecole::FiltreRapport filtre);
    std::vector<CardView> _show(Fetched fetched);
    std::vector<CardView> _cartes() const;
    void _afterLoad();
    void _redessiner();

    ecole::Rapport _rapport;
    ecole::FiltreRapport _filtre;
    bool _exportEnCours = false; // the report is made off the window's thread: one share at a time
    std::optional<QString> _statut;
    QLabel* _periode = nullptr;
    QLabel* _message = nullptr;
    QWidget* _resume = nullptr;
    QWidget* _filtres = nullptr;
    QComboBox* _classe = nullptr;
    QComboBox* _frais = nullptr;
    QComboBox* _caissier = nullptr;
};

} // namespace kesoru
