#include "screens/commandes/commandes_sheets.h"

#include "theme/kesoru_theme.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace kesoru {

QDialog* makeSheet(QWidget* screen, const QString& name, double heightShare) {
    auto* sheet = new QDialog(screen);
    sheet->setObjectName(name);
    sheet->setModal(true);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFont(kesoruFont(14));
    sheet->setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    const QWidget* w = screen->window();
    sheet->resize(std::min(640, std::max(420, w->width() - 40)), int(w->height() * heightShare));
    return sheet;
}

QVBoxLayout* sheetBody(QDialog* sheet) {
    auto* outer = new QVBoxLayout(sheet);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(sheet);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("sheetContent"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setStyleSheet(QStringLiteral("#sheetContent { background: white; }"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(22, 18, 22, 18);
    col->setSpacing(8);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    return col;
}

QLabel* fieldLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(kesoruFont(12, QFont::DemiBold));
    l->setStyleSheet(QStringLiteral("color: #334155;"));
    return l;
}

QComboBox* paymentMethodCombo(const QString& name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItem(QStringLiteral("Espèces"), QStringLiteral("cash"));
    c->addItem(QStringLiteral("Carte"), QStringLiteral("card"));
    c->addItem(QStringLiteral("Virement"), QStringLiteral("transfer"));
    return c;
}

QComboBox* paymentCurrencyCombo(const QString& name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItem(QStringLiteral("Franc Congolais (FC)"), QStringLiteral("CDF"));
    c->addItem(QStringLiteral("Dollar Américain (USD)"), QStringLiteral("USD"));
    return c;
}

} // namespace kesoru
