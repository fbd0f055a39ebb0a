#pragma once

#include "theme/kesoru_tokens.h"

#include <QColor>
#include <QFont>
#include <QString>

class QDialog;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace kesoru::clients {

// The customer-account screens keep a light page: their colours by meaning, from the theme.
QColor tone(StatusTone t); // a figure or amount in that tone
QColor ink();              // body text
QColor muted();            // secondary text
QColor caption();          // field captions
QColor ruleColour();       // dividers and card borders
// The page behind the cards, as a style sheet for the widget `objectName`.
QString pageStyle(const QString& objectName);
// A borderless text button ("Annuler", "Fermer").
QString textButtonStyle();

// Plain text in the house font, in `colour`.
QLabel* label(const QString& t, int size, QFont::Weight weight, const QColor& colour, QWidget* parent,
              const QString& name = {});

// A dialog of the customers screens, opened without blocking the event loop and deleted once
// closed; `*body` is its column, under the title.
QDialog* newDialog(QWidget* parent, const QString& name, const QString& title, QVBoxLayout** body, int minimumWidth);

} // namespace kesoru::clients
