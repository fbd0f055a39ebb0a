/*
 * Reaches into the record form inside a test's window, so a test can read, fill and save it by
 * field key.
 */
#pragma once

#include "widgets/record_form_sheet.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace kesoru::test {

// A record form's parts, found in the window that holds it, by the keys of its fields.
inline RecordForm* recordForm(QWidget* window) { return window ? window->findChild<RecordForm*>() : nullptr; }
// The editor may be the line itself or a widget wrapping one. The window must hold a RecordForm,
// since the lookup is dereferenced unchecked.
inline QLineEdit* fieldLine(QWidget* window, const QString& key) {
    QWidget* editor = recordForm(window)->editor(key);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) return line;
    return editor ? editor->findChild<QLineEdit*>() : nullptr;
}
inline QComboBox* fieldChoice(QWidget* window, const QString& key) {
    return qobject_cast<QComboBox*>(recordForm(window)->editor(key));
}
// Matches the item's data, not its shown text. An unknown value makes findData return -1, which
// clears the selection.
inline void choose(QWidget* window, const QString& key, const QString& value) {
    QComboBox* box = fieldChoice(window, key);
    box->setCurrentIndex(box->findData(value));
}
inline QString fieldError(QWidget* window, const QString& key) { return recordForm(window)->errorText(key); }
inline QLabel* fieldLabel(QWidget* window, const QString& key) { return recordForm(window)->label(key); }
inline QPushButton* saveButtonOf(QWidget* window) { return window->findChild<QPushButton*>(QStringLiteral("saveButton")); }

} // namespace kesoru::test
