#pragma once

#include "models/pending_school_payment.h"
#include "models/student.h"
#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_rapport_caisse.h"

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
    // What the local read of a load found, on the worker.
    struct Lu {
        std::vector<SchoolPaymentLine> booked;
        std::vector<Depense> depenses;
        std::vector<SchoolClass> classes;
        std::vector<SchoolFee> frais;
        std::vector<PendingSchoolPayment> queue;
        Refus refus;
        std::vector<Student> eleves;
    };
    // What a load found: the server's part, then the local read (none without a company).
    struct Fetched {
        ListPeriod period;
        std::optional<QString> statut;
        std::optional<Lu> lu;
        std::optional<QString> erreurLecture;
    };
    static QCoro::Task<Fetched> _fetch(ListPeriod period);
    std::vector<CardView> _show(Fetched fetched);
    std::vector<CardView> _cartes() const;
    void _afterLoad();
    void _redessiner();

    ecole::Rapport _rapport;
    ecole::FiltreRapport _filtre;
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
