#pragma once

#include <QString>

class QComboBox;
class QDialog;
class QLabel;
class QVBoxLayout;
class QWidget;

namespace kesoru {

// The pieces the orders and deliveries sheets are made of.

// A modal sheet over the screen: most of the window's height, white, deleted when closed.
QDialog* makeSheet(QWidget* screen, const QString& name, double heightShare);
// The sheet's scrolling column.
QVBoxLayout* sheetBody(QDialog* sheet);
QLabel* fieldLabel(const QString& text, QWidget* parent);
// "Espèces" (cash), "Carte" (card), "Virement" (transfer).
QComboBox* paymentMethodCombo(const QString& name, QWidget* parent);
// "Franc Congolais (FC)" (CDF), "Dollar Américain (USD)" (USD).
QComboBox* paymentCurrencyCombo(const QString& name, QWidget* parent);

} // namespace kesoru
