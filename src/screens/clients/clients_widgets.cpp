/*
 * Builds the shared pieces of the customer dialogs: colours by meaning, two style sheets, a label
 * and a dialog shell. Palettes and tones are looked up with dark set to false, so these pieces
 * stay light. The dialog uses the label helper for its heading and hands its column back for the
 * caller to fill.
 */
#include "screens/clients/clients_widgets.h"

#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"

#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

namespace kesoru::clients {

QColor tone(StatusTone t) { return toneColors(t, false).text; }
QColor ink() { return KesoruDesktopPalette(false).text(); }
QColor muted() { return KesoruDesktopPalette(false).mutedText(); }
QColor caption() { return toneColors(StatusTone::Neutral, false).onTint; }
QColor ruleColour() { return KesoruDesktopPalette(false).border(); }

QString pageStyle(const QString& objectName) {
    return QStringLiteral("#%1 { background: %2; }").arg(objectName, styleColor(KesoruDesktopPalette::mobilePageBackground()));
}

QString textButtonStyle() {
    return QStringLiteral("QPushButton { border: none; padding: 8px 14px; color: %1; font-weight: 600; }").arg(styleColor(caption()));
}

QLabel* label(const QString& t, int size, QFont::Weight weight, const QColor& colour, QWidget* parent, const QString& name) {
    auto* l = new QLabel(t, parent);
    // Without this QLabel would guess the format, and a text holding tags could be rendered as
    // HTML.
    l->setTextFormat(Qt::PlainText);
    l->setFont(kesoruFont(size, weight));
    l->setStyleSheet(QStringLiteral("color: %1;").arg(styleColor(colour)));
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

QDialog* newDialog(QWidget* parent, const QString& name, const QString& title, QVBoxLayout** body, int minimumWidth) {
    auto* d = new QDialog(parent);
    d->setObjectName(name);
    d->setWindowTitle(title);
    // The dialog frees itself on closing, so a pointer kept by the caller dangles afterwards.
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setModal(true);
    d->setMinimumWidth(minimumWidth);
    auto* col = new QVBoxLayout(d);
    col->setContentsMargins(20, 18, 20, 16);
    col->setSpacing(10);
    auto* heading = label(title, 17, QFont::Bold, ink(), d, QStringLiteral("dialogTitle"));
    heading->setWordWrap(true);
    col->addWidget(heading);
    *body = col;
    return d;
}

} // namespace kesoru::clients
