#include "screens/clients/clients_widgets.h"

#include "theme/kesoru_theme.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace kesoru::clients {

QLabel* label(const QString& t, int size, QFont::Weight weight, const QColor& colour, QWidget* parent, const QString& name) {
    auto* l = new QLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kesoruFont(size, weight));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name(QColor::HexArgb)));
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

QDialog* newDialog(QWidget* parent, const QString& name, const QString& title, QVBoxLayout** body, int minimumWidth) {
    auto* d = new QDialog(parent);
    d->setObjectName(name);
    d->setWindowTitle(title);
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setModal(true);
    d->setMinimumWidth(minimumWidth);
    auto* col = new QVBoxLayout(d);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(10);
    auto* heading = label(title, 17, QFont::Bold, QColor(0x1E, 0x29, 0x3B), d, QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    col->addWidget(heading);
    *body = col;
    return d;
}

QLineEdit* lineField(const QString& placeholder, QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setPlaceholderText(placeholder);
    e->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid #CBD5E1; border-radius: 8px; padding: 7px 9px; }"));
    return e;
}

} // namespace kesoru::clients
