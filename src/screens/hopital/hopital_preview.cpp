/*
 * Builds the widgets of an on-screen receipt: text labels, a rule, label and value rows, a card
 * with its header. A caller starts with carte, appends rows to the column it hands back, and ends
 * with fixer, which measures the card and so has to run after the last row is added. The labels
 * made here show their text as plain text, so markup characters in a name appear as typed.
 */
#include "screens/hopital/hopital_preview.h"

#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"

#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QVBoxLayout>

namespace kesoru::hopital_preview {

QLabel* texte(const QString& t, QWidget* parent, int size, bool bold, Qt::Alignment align) {
    auto* l = new QLabel(t, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kesoruFont(size, bold ? QFont::Bold : QFont::Normal));
    l->setAlignment(align);
    l->setWordWrap(true);
    return l;
}

QFrame* trait(QWidget* parent) {
    auto* f = new QFrame(parent);
    f->setFrameShape(QFrame::HLine);
    f->setStyleSheet(styles::textColor(paperColors().rule));
    return f;
}

QWidget* kv(const QString& label, const QString& value, QWidget* parent, bool bold, QColor color, int size, bool labelGras) {
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 2, 0, 2);
    h->addWidget(texte(label, row, size, labelGras));
    auto* v = new QLabel(row);
    v->setTextFormat(Qt::PlainText);
    v->setFont(kesoruFont(size, bold ? QFont::Bold : QFont::Normal));
    v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    v->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    // Elided with the label's own font, so setFont has to come first. Inside a 420 wide card with
    // margins of 14, 392 remain; a value held to 260 leaves the rest to the label and the spacing.
    v->setText(QFontMetrics(v->font()).elidedText(value, Qt::ElideRight, 260));
    v->setObjectName(QStringLiteral("valeur:") + label);
    h->addWidget(v, 1);
    return row;
}

// The card is created without a parent, so it belongs to the caller until a parent or a layout
// takes it.
QWidget* carte(const QString& objectName, QVBoxLayout*& col) {
    auto* card = new QWidget;
    card->setObjectName(objectName);
    card->setAttribute(Qt::WA_StyledBackground);
    // The #name selector keeps the border and the radius on the card itself; a bare rule would
    // reach its child widgets too. The black set for labels is a default that a label's own style
    // sheet overrides, as the muted legal line does.
    card->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 16px; } "
                                       "QLabel { color: black; }")
                            .arg(objectName, styleColor(paperColors().sheet), styleColor(paperColors().edge)));
    col = new QVBoxLayout(card);
    col->setContentsMargins(14, 14, 14, 14);
    return card;
}

void fixer(QWidget* card) {
    constexpr int kLargeur = 420;
    card->setFixedWidth(kLargeur);
    QLayout* layout = card->layout();
    // Wrapped labels make the layout's height depend on its width, so the height is asked for at
    // the fixed width; the size hint serves only a card without such a layout.
    const int h = layout && layout->hasHeightForWidth() ? layout->totalHeightForWidth(kLargeur) : card->sizeHint().height();
    card->setFixedHeight(h);
}

void entete(QVBoxLayout* col, QWidget* card, const CompanyHeader& header, const QString& titre, int tailleTitre,
            bool adresse) {
    // Bytes that don't decode as an image add nothing, and the header then starts with the name.
    if (header.logo) {
        QPixmap logo;
        if (logo.loadFromData(*header.logo)) {
            auto* l = new QLabel(card);
            l->setPixmap(logo.scaledToHeight(48, Qt::SmoothTransformation));
            l->setAlignment(Qt::AlignCenter);
            col->addWidget(l);
        }
    }
    col->addWidget(texte(header.name(), card, 19, true, Qt::AlignCenter));
    col->addWidget(texte(titre, card, tailleTitre, true, Qt::AlignCenter));
    if (adresse)
        if (const auto address = header.field("address")) col->addWidget(texte(*address, card, 11, false, Qt::AlignCenter));
    if (header.hasLegalInfo()) {
        QLabel* legal = texte(header.legalLine(), card, 9, false, Qt::AlignCenter);
        legal->setStyleSheet(styles::textColor(paperColors().muted));
        col->addWidget(legal);
    }
}

void enAttenteSync(QVBoxLayout* col, QWidget* card) {
    QLabel* attente = texte(QStringLiteral("⚠ En attente de synchronisation"), card, 11);
    attente->setObjectName(QStringLiteral("enAttenteSync"));
    attente->setStyleSheet(styles::textColor(toneSolid(StatusTone::Warning)));
    col->addWidget(attente);
}

} // namespace kesoru::hopital_preview
