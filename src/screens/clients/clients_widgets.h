#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QDialog;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class QWidget;

namespace kesoru::clients {

// Plain text in the house font, in `colour`.
QLabel* label(const QString& t, int size, QFont::Weight weight, const QColor& colour, QWidget* parent,
              const QString& name = {});

// A dialog of the customers screens, opened without blocking the event loop and deleted once
// closed; `*body` is its column, under the title.
QDialog* newDialog(QWidget* parent, const QString& name, const QString& title, QVBoxLayout** body, int minimumWidth);

QLineEdit* lineField(const QString& placeholder, QWidget* parent, const QString& name);

} // namespace kesoru::clients
