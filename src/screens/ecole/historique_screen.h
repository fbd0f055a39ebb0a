#pragma once

#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_historique.h"

#include <unordered_map>

class QLabel;
class QLineEdit;

namespace kesoru {

class ReceiptViewerScreen;

// The school's receipts of a window: the server's lines and the payments queued here, as
// provisional receipts; each opens as a duplicate shared or printed as an A4 PDF.
class HistoriqueScreen : public SectorList<ecole::Recu> {
    Q_OBJECT
public:
    explicit HistoriqueScreen(ecole::HistoriqueParams params = {}, QWidget* parent = nullptr);

    const ecole::HistoriqueParams& params() const { return _params; }
    QLineEdit* rechercheField() const { return _recherche; }
    QLabel* messageLabel() const { return _message; }
    QLabel* fenetreLabel() const { return _fenetre; }
    bool isPrinting() const { return _printing; }

    ReceiptViewerScreen* _openRecu(const ecole::Recu& recu);
    void _reimprimerRecu(const ecole::Recu& recu);
    // The duplicate shown in the viewer.
    QWidget* _buildReceiptPreview(const ecole::Recu& recu) const;

protected:
    void _charger() override;
    void _applyTheme() override;

private:
    // What a load brought: the server part, then the local read made on a worker.
    struct Fetched {
        ListPeriod period;
        std::optional<QString> erreur;
        bool sautee = false; // skipped under a running synchronisation
        std::optional<ecole::Historique> lu; // none without a company
        std::optional<QString> erreurLecture;
        QString recherche; // the search the read's receipts were grouped with
    };
    static QCoro::Task<Fetched> _fetch(ListPeriod period, ecole::LectureHistorique lecture);
    std::vector<ecole::Recu> _show(Fetched fetched);
    std::vector<ecole::Recu> _receipts() const;
    void _maybeAutoOpenReceipt();

    ecole::HistoriqueParams _params;
    ecole::Historique _donnees;
    std::optional<Json> _company;
    std::optional<QString> _erreur;
    bool _printing = false;
    bool _autoOpenDone = false;
    bool _rechargerApresSync = false;
    QLabel* _fenetre = nullptr;
    QLineEdit* _recherche = nullptr;
    QLabel* _message = nullptr;
};

} // namespace kesoru
