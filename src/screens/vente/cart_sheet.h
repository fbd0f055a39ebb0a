#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;

namespace kesoru {

class CartLinesView;
class KesoruGradientButton;
class RemiseRow;
class TotalsPanel;
class VenteViewModel;

// The cart of the narrow layout: a sheet over the bottom 85 % of the screen with the lines,
// the discount, the totals and "Encaisser". A click above it closes it. `ouvrirPaiement` runs
// once the sheet has closed itself.
class CartSheet : public QWidget {
    Q_OBJECT
public:
    CartSheet(std::shared_ptr<VenteViewModel> vm, std::function<void()> ouvrirPaiement, QWidget* screen);

    CartLinesView* lines() const { return _lines; }
    RemiseRow* remiseRow() const { return _remise; }
    TotalsPanel* totals() const { return _totals; }
    QPushButton* viderButton() const { return _vider; }
    KesoruGradientButton* encaisserButton() const { return _encaisser; }
    QWidget* sheet() const { return _sheet; }
    void _openPaiementDialog();
    void closeSheet();
    // The share of the screen's height the sheet takes: 85 % at first, dragged by its top edge
    // between 50 % and 95 %; dragged below half it closes.
    double heightShare() const { return _share; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void _refresh();
    void _place();

    std::shared_ptr<VenteViewModel> _vm;
    std::function<void()> _ouvrirPaiement;
    double _share = 0.85;
    bool _dragging = false;
    bool _dragBelowHalf = false;
    QWidget* _sheet = nullptr;
    QPushButton* _vider = nullptr;
    CartLinesView* _lines = nullptr;
    QWidget* _bottom = nullptr;
    RemiseRow* _remise = nullptr;
    TotalsPanel* _totals = nullptr;
    KesoruGradientButton* _encaisser = nullptr;
};

} // namespace kesoru
