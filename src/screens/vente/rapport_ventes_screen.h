/*
 * Declares the report screen, whose period is fixed at construction while its data is replaced as
 * a whole by each load; the accessors expose the current state and widgets without changing them.
 */
#pragma once

#include "core/date_time.h"
#include "viewmodels/rapport_ventes.h"
#include "widgets/kesoru_screen.h"

#include <QString>

class QLabel;
class QListWidget;
class QStackedWidget;
class QToolButton;

namespace kesoru {

class FigureCard;
class KesoruTitleBar;

// The sales of a period (every branch) and the salon services of the login branch, with the
// statistics and an A4 PDF report to share.
class RapportVentesScreen : public KesoruScreen {
    Q_OBJECT
public:
    RapportVentesScreen(DateTime dateDebut, DateTime dateFin, QWidget* parent = nullptr);

    QString title() const;
    const DateTime& dateDebut() const { return _debut; }
    const DateTime& dateFin() const { return _fin; }
    const RapportVentesData& data() const { return _data; }
    bool isLoading() const { return _loading; }
    bool isGeneratingPdf() const { return _generating; }
    QToolButton* shareButton() const { return _share; }
    // The label must match a card's exactly; otherwise the result is empty.
    QString statValue(const QString& label) const;
    QListWidget* list() const { return _list; }
    // Empty unless the "no sales" page is the one in front.
    QString messageShown() const;

    // Does nothing while loading, while a PDF is in progress or when the report is empty.
    void _genererEtPartagerPdf();

protected:
    void _charger() override;

private:
    void _chargerRapport();
    void _show();
    void _updateShare();

    DateTime _debut;
    DateTime _fin;
    RapportVentesData _data;
    // True from the start, so sharing is refused before the first load has finished.
    bool _loading = true;
    bool _generating = false;
    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _share = nullptr;
    QStackedWidget* _stack = nullptr;
    // Fixed order: 0 to 2 are the sales figures, 3 to 5 the salon ones.
    QList<FigureCard*> _cards;
    QWidget* _salonRow = nullptr;
    QListWidget* _list = nullptr;
    QLabel* _message = nullptr;
};

} // namespace kesoru
