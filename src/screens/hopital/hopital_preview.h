#pragma once

#include "utils/company_header.h"

#include <QColor>
#include <QString>

class QFrame;
class QLabel;
class QVBoxLayout;
class QWidget;

// The pieces of the hospital receipts shown on screen: white cards whatever the palette.
namespace kesoru::hopital_preview {

QLabel* texte(const QString& t, QWidget* parent, int size = 13, bool bold = false, Qt::Alignment align = Qt::AlignLeft);
QFrame* trait(QWidget* parent);
// A label at the left, its value at the right, elided when too long; the value is named
// "valeur:" + label.
QWidget* kv(const QString& label, const QString& value, QWidget* parent, bool bold = false, QColor color = Qt::black,
            int size = 12, bool labelGras = false);
// A white card named `objectName`, its column returned through `col`.
QWidget* carte(const QString& objectName, QVBoxLayout*& col);
// The card at its reading width and the height its wrapped lines need there (a viewer that
// lays it out by its size hint would otherwise cut them).
void fixer(QWidget* card);
// The logo 48 high, the name in bold 19 and `titre` in bold `tailleTitre`, centred; the address
// when asked, then the legal lines joined by " | " in grey.
void entete(QVBoxLayout* col, QWidget* card, const CompanyHeader& header, const QString& titre, int tailleTitre,
            bool adresse);
// "⚠ En attente de synchronisation" in orange 11, named "enAttenteSync", added to `col`.
void enAttenteSync(QVBoxLayout* col, QWidget* card);

} // namespace kesoru::hopital_preview
