/*
 * Lays a dimmed layer over the whole host screen and a panel with the cart at its bottom. The view
 * model drives the content: each change signal runs _refresh(), which rebuilds the lines and
 * updates the totals. The mouse drives the geometry: a drag changes _share, and _place() turns it
 * into pixels. Closing hides the widget at once and deletes it later.
 */
#include "screens/vente/cart_sheet.h"

#include "screens/vente/vente_widgets.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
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
    const KesoruDesktopPalette light(false);
    _sheet->setStyleSheet(QStringLiteral("#cartSheetPanel { background: %1; border-top-left-radius: 20px;"
                                         " border-top-right-radius: 20px; }")
                              .arg(styleColor(light.panel())));
    auto* column = new QVBoxLayout(_sheet);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(8);

    auto* handle = new QWidget(_sheet);
    handle->setFixedSize(44, 5);
    handle->setAttribute(Qt::WA_StyledBackground);
    QColor grip = light.mutedText();
    grip.setAlphaF(0.4);
    handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(styleColor(grip)));
    column->addWidget(handle, 0, Qt::AlignHCenter);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Panier"), _sheet);
    title->setFont(kesoruFont(18, QFont::Bold));
    title->setStyleSheet(styles::sectionTitle(false));
    header->addWidget(title);
    header->addStretch(1);
    _vider = makeViderButton(_vm, _sheet);
    _vider->setObjectName(QStringLiteral("sheetVider"));
    header->addWidget(_vider);
    column->addLayout(header);

    column->addWidget(scrollingCartLines(_vm, _sheet, &_lines), 1);

    _bottom = new QWidget(_sheet);
    auto* bottom = new QVBoxLayout(_bottom);
    bottom->setContentsMargins(0, 8, 0, 0);
    bottom->setSpacing(8);
    const double valeur = _vm->remiseValeur();
    // A discount of zero starts the field empty instead of showing a 0 the user would have to
    // erase.
    _remise = new RemiseRow(_vm, valeur > 0 ? money::fixe(valeur, 0) : QString(), _vm->remiseType(), std::nullopt, _bottom);
    bottom->addWidget(_remise);
    _totals = new TotalsPanel(_vm, std::nullopt, _bottom);
    bottom->addWidget(_totals);
    _encaisser = new KesoruGradientButton(QStringLiteral("Encaisser"), KesoruIcon::Receipt, _bottom);
    _encaisser->setObjectName(QStringLiteral("sheetEncaisser"));
    _encaisser->setOnPressed([this] { _openPaiementDialog(); });
    bottom->addWidget(_encaisser);
    column->addWidget(_bottom);

    connect(_vm.get(), &VenteViewModel::changed, this, [this] { _refresh(); });
    // The sheet is in no layout of the host, so it must watch the host's resize events to keep
    // covering it.
    screen->installEventFilter(this);
    _place();
    _refresh();
    // Children added to a visible parent start hidden and need show(); raise() puts the sheet
    // above its siblings.
    raise();
    show();
}

void CartSheet::_openPaiementDialog() {
    if (_vm->isSaving()) return;
    // Copied to a local, so the call after closeSheet() does not rely on a member of a widget
    // already due for deletion.
    std::function<void()> open = _ouvrirPaiement;
    closeSheet();
    if (open) open();
}

void CartSheet::closeSheet() {
    hide();
    // Deferred because the call can come from this widget's own mouse handlers or from its button.
    deleteLater();
}

// An empty cart hides the clear button and the whole lower block, leaving the lines view alone.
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
    // With a host 1000 px high and a share of 0.85, the panel is 850 px high and its top lies at
    // 150.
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
    // Reset on each press on the panel, so a click on the band without a move cannot close it.
    _dragBelowHalf = false;
}

void CartSheet::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragging || height() <= 0) return;
    // The share is the height below the pointer. In 1000 px, y = 300 gives 0.7; y = 600 gives 0.4,
    // which is clamped to 0.5 but remembered as below half.
    const double wanted = double(height() - event->position().y()) / height();
    _dragBelowHalf = wanted < 0.5;
    _share = std::clamp(wanted, 0.5, 0.95);
    _place();
}

// The close is decided on release only, so dragging back above half beforehand keeps the sheet
// open.
void CartSheet::mouseReleaseEvent(QMouseEvent*) {
    if (_dragging && _dragBelowHalf) closeSheet();
    _dragging = false;
}

void CartSheet::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The page behind dims as under the kit's bottom sheet.
    QColor scrim = KesoruDesktopPalette(true).pageBackground();
    // 110 out of 255 leaves the page visible through a veil of about 43 %.
    scrim.setAlpha(110);
    p.fillRect(rect(), scrim);
}

} // namespace kesoru
