#pragma once

#include "widgets/module_list_screen.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"
#include "support/ui_helpers.h"

#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

namespace kesoru::test {

// What the administration screens' tests read and press, as a user sees them.
inline int rowOfTitle(const ModuleListScreen* s, const QString& title) {
    for (int i = 0; i < s->visibleCount(); ++i)
        if (s->cardAt(i).title == title) return i;
    ADD_FAILURE() << "no card " << title.toStdString();
    return -1;
}

inline QStringList buttonLabels(const CardView& c, bool readOnly = false) {
    QStringList out;
    for (const CardAction& a : c.visibleButtons(readOnly)) out << a.label;
    return out;
}

// A click on the card's button, where the user sees it.
inline void pressCardButton(ModuleListScreen* s, int row, const QString& id) {
    s->view()->scrollTo(s->view()->model()->index(row, 0));
    const QRect r = s->cardButtonRect(row, id);
    ASSERT_FALSE(r.isEmpty()) << id.toStdString();
    QTest::mouseClick(s->view()->viewport(), Qt::LeftButton, {}, r.center());
}

// Scrolled to the end, the last card stands clear of the floating add button: the user can press
// every one of its buttons.
inline void expectLastCardClearOfAdd(ModuleListScreen* s) {
    ASSERT_GT(s->visibleCount(), 0);
    ASSERT_TRUE(s->addButton() && s->addButton()->isVisible());
    QTest::qWait(50);
    s->view()->verticalScrollBar()->setValue(s->view()->verticalScrollBar()->maximum());
    QTest::qWait(50);
    const int last = s->visibleCount() - 1;
    const QRect add = s->addButton()->geometry();
    const QRect card = s->view()->visualRect(s->view()->model()->index(last, 0));
    const QPoint origin = s->view()->viewport()->mapTo(s, QPoint(0, 0));
    EXPECT_LT(card.translated(origin).bottom(), add.top()) << "the last card ends under the add button";
    for (const CardAction& b : s->cardAt(last).visibleButtons(false)) {
        const QRect r = s->cardButtonRect(last, b.id).translated(origin);
        EXPECT_FALSE(r.intersects(add)) << b.label.toStdString();
    }
}

inline RecordFormSheet* waitForRecordForm() {
    RecordFormSheet* form = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (form = RecordFormSheet::openForm()) != nullptr; }));
    return form;
}

inline QComboBox* choiceOf(RecordFormSheet* f, const char* key) {
    return qobject_cast<QComboBox*>(f->form()->editor(QString::fromLatin1(key)));
}

inline QString lastSnackText() { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
inline SnackBarKind lastSnackKind() { return SnackBar::recent().last().kind; }

} // namespace kesoru::test
