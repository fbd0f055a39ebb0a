#include "screens/vente/cart_sheet.h"

#include "screens/vente/vente_widgets.h"
#include "theme/kesoru_theme.h"
#include "theme/material_icon.h"
#include "utils/money_format.h"
#include "viewmodels/vente_viewmodel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kesoru {

CartSheet::CartSheet(std::shared_ptr<VenteViewModel> vm, std::function<void()> ouvrirPaiement, QWidget* screen)
    : QWidget(screen), _vm(std::move(vm)), _ouvrirPaiement(std::move(ouvrirPaiement)) {
    setObjectName(QStringLiteral("cartSheet"));
    _sheet = new QWidget(this);
    _sheet->setObjectName(QStringLiteral("cartSheetPanel"));
    _sheet->setAttribute(Qt::WA_StyledBackground);
    _sheet->setStyleSheet(QStringLiteral("#cartSheetPanel { background: white; border-top-left-radius: 20px;"
                                         " border-top-right-radius: 20px; }"));
    auto* column = new QVBoxLayout(_sheet);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);

    auto* handle = new QWidget(_sheet);
    handle->setFixedSize(44, 5);
    handle->setAttribute(Qt::WA_StyledBackground);
    handle->setStyleSheet(QStringLiteral("background: #CBD5E1; border-radius: 2px;"));
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Panier"), _sheet);
    title->setFont(kesoruFont(18, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: #0F172A;"));
    header->addWidget(title);
    header->addStretch(1);
    _vider = new QPushButton(QStringLiteral("Vider"), _sheet);
    _vider->setObjectName(QStringLiteral("sheetVider"));
    _vider->setIcon(materialIcon(QStringLiteral("delete"), QColor(0xDC, 0x26, 0x26)));
    _vider->setFlat(true);
    _vider->setCursor(Qt::PointingHandCursor);
    _vider->setStyleSheet(QStringLiteral("QPushButton { color: #DC2626; border: none; font-weight: 600; padding: 4px 8px; }"));
    header->addWidget(_vider);
    column->addLayout(header);

    auto* scroll = new QScrollArea(_sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _lines = new CartLinesView(_vm, std::nullopt, scroll);
    scroll->setWidget(_lines);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    _lines->setAutoFillBackground(false);
    column->addWidget(scroll, 1);

    _bottom = new QWidget(_sheet);
    auto* bottom = new QVBoxLayout(_bottom);
    bottom->setContentsMargins(0, 8, 0, 0);
    bottom->setSpacing(8);
    const double valeur = _vm->remiseValeur();
    _remise = new RemiseRow(_vm, valeur > 0 ? money::fixe(valeur, 0) : QString(), _vm->remiseType(), std::nullopt, _bottom);
    bottom->addWidget(_remise);
    _totals = new TotalsPanel(_vm, std::nullopt, _bottom);
    bottom->addWidget(_totals);
    _encaisser = new KesoruGradientButton(QStringLiteral("Encaisser"), KesoruIcon::Receipt, _bottom);
    _encaisser->setObjectName(QStringLiteral("sheetEncaisser"));
    _encaisser->setOnPressed([this] { _openPaiementDialog(); });
    bottom->addWidget(_encaisser);
    column->addWidget(_bottom);

    connect(_vider, &QPushButton::clicked, this, [this] {
        for (int i = int(_vm->panier().size()) - 1; i >= 0; --i) _vm->retirerDuPanier(i);
    });
    connect(_vm.get(), &VenteViewModel::changed, this, [this] { _refresh(); });
    screen->installEventFilter(this);
    _place();
    _refresh();
    raise();
    show();
}

void CartSheet::_openPaiementDialog() {
    if (_vm->isSaving()) return;
    std::function<void()> open = _ouvrirPaiement;
    closeSheet();
    if (open) open();
}

void CartSheet::closeSheet() {
    hide();
    deleteLater();
}

void CartSheet::_refresh() {
    _lines->rebuild();
    const bool lignes = !_vm->isPanierEmpty();
    _vider->setVisible(lignes);
    _bottom->setVisible(lignes);
    _totals->refresh();
    _encaisser->setBusy(_vm->isSaving());
}

void CartSheet::_place() {
    if (!parentWidget()) return;
    setGeometry(parentWidget()->rect());
    const int h = int(height() * _share);
    _sheet->setGeometry(0, height() - h, width(), h);
}

bool CartSheet::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) _place();
    return QWidget::eventFilter(watched, event);
}

void CartSheet::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Above the sheet: the scrim, which closes it.
    if (!_sheet->geometry().contains(at)) {
        closeSheet();
        return;
    }
    // The band of the drag handle moves the sheet's top edge.
    _dragging = at.y() - _sheet->y() < 32;
    _dragBelowHalf = false;
}

void CartSheet::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragging || height() <= 0) return;
    const double wanted = double(height() - event->position().y()) / height();
    _dragBelowHalf = wanted < 0.5;
    _share = std::clamp(wanted, 0.5, 0.95);
    _place();
}

void CartSheet::mouseReleaseEvent(QMouseEvent*) {
    if (_dragging && _dragBelowHalf) closeSheet();
    _dragging = false;
}

void CartSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 110));
}

} // namespace kesoru
