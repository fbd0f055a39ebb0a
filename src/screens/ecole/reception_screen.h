#pragma once

#include "screens/sector/sector_list.h"
#include "viewmodels/ecole_reception.h"

#include <QList>

class QLabel;
class QPushButton;
class QWidget;

namespace kesoru {

class BottomSheet;
class FlowLayout;
class RecordFormSheet;

// "/ecole_reception": the branch's pupils with what each owes in francs and in dollars, net of
// the payments queued here; a pupil's detail, and the payment sheet that queues a receipt
// (printed at once on the saved printer) and then opens the day's receipts on it.
class ReceptionScreen : public SectorList<Student> {
    Q_OBJECT
public:
    explicit ReceptionScreen(QWidget* parent = nullptr);

    const ecole::Guichet& guichet() const { return _guichet; }
    std::optional<int64_t> classeChoisie() const { return _classe; }
    // "Toutes les classes" (none) or a class.
    void choisirClasse(std::optional<int64_t> classe);
    QList<QPushButton*> chips() const { return _chips; }
    QLabel* banner() const { return _banner; }

    BottomSheet* ouvrirDetail(const Student& eleve);
    RecordFormSheet* ouvrirPaiement(const Student& eleve);
    void ouvrirRecusDuJour(const QString& localBatchId = {});
    void ouvrirHistorique(const Student& eleve);

protected:
    void _charger() override;
    void _applyTheme() override;

private:
    void _afterLoad();
    void _renderChips();
    void _apresPaiement(const QString& localBatchId);

    ecole::Guichet _guichet;
    std::optional<int64_t> _classe;
    QLabel* _banner = nullptr;
    QWidget* _chipBox = nullptr;
    FlowLayout* _chipRow = nullptr;
    QList<QPushButton*> _chips;
};

} // namespace kesoru
