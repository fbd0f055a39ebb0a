/*
 * Checks a searchable list of JSON rows, from typed text to the rows shown, and the signals it
 * sends to its screen. The fixture opens a RecordList with clientLine(), which turns a row into
 * three texts, and shownIds() reads back which rows are shown and in which order. Tests load rows
 * with setRows() and type into the search field, and the expected ids show that name, phone and
 * debt can all be matched.
 */
#include "widgets/record_list.h"

#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "widgets/kesoru_title_bar.h"

#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Absent keys fall back to empty text or zero. The debt is read as a double, yet 5000 still prints
// as "5000 FC" without decimals.
RecordLine clientLine(const Json& row) {
    return {toQString(row.value("nom", std::string())), toQString(row.value("telephone", std::string())),
            QString::number(row.value("dette", 0.0)) + QStringLiteral(" FC")};
}

std::vector<Json> clients() {
    return {Json{{"id", 1}, {"nom", "Crème Brûlée SARL"}, {"telephone", "0810000001"}, {"dette", 0}},
            Json{{"id", 2}, {"nom", "Mama Nzeba"}, {"telephone", "0990000002"}, {"dette", 5000}},
            Json{{"id", 3}, {"nom", "Boulangerie Gombe"}, {"telephone", "0820000003"}, {"dette", 1200}}};
}

class RecordListTest : public ScreenTest {
protected:
    RecordList* openList(RecordList::Options options = {.title = QStringLiteral("Clients")}) {
        // Set for every caller, so the tests can count on this wording whatever options they pass.
        options.emptyText = QStringLiteral("Aucun client");
        auto* list = new RecordList(options, clientLine);
        open(list, QStringLiteral("/clients"), QSize(700, 600));
        return list;
    }
    static QList<int64_t> shownIds(const RecordList* list) {
        QList<int64_t> ids;
        for (int i = 0; i < list->visibleCount(); ++i) ids << list->visibleRow(i).value("id", int64_t(0));
        return ids;
    }
};

TEST_F(RecordListTest, TypingFiltersOnEveryWordIgnoringCaseAndAccents) {
    RecordList* list = openList();
    list->setRows(clients());
    EXPECT_EQ(shownIds(list), (QList<int64_t>{1, 2, 3}));
    // Every typed word must be found in the same row, though not in the same field. "gombe 082"
    // matches client 3 by name and phone, while "mama gombe" finds nothing because its words
    // belong to clients 2 and 3.
    const struct {
        const char* typed;
        QList<int64_t> ids;
    } cases[] = {
        {"creme", {1}}, {"BRULEE sarl", {1}}, {"gombe 082", {3}}, {"5000", {2}}, {"mama gombe", {}}, {"", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        list->searchField()->clear();
        typeText(list->searchField(), QString::fromUtf8(c.typed));
        EXPECT_EQ(shownIds(list), c.ids);
        // The view's own model has to shrink with the filter, not just the list's count.
        EXPECT_EQ(list->view()->model()->rowCount(), c.ids.size());
    }
    // Accented text typed by a user matches too.
    list->searchField()->clear();
    typeText(list->searchField(), QStringLiteral("Crème"));
    EXPECT_EQ(shownIds(list), QList<int64_t>{1});
}

TEST_F(RecordListTest, EmptyListAndNoMatchSayDifferentThings) {
    RecordList* list = openList();
    EXPECT_TRUE(list->isEmptyTextShown());
    EXPECT_EQ(list->emptyTextShown(), QStringLiteral("Aucun client"));
    list->setRows(clients());
    EXPECT_FALSE(list->isEmptyTextShown());
    EXPECT_TRUE(list->view()->isVisible());
    // The list has rows but none match, so the message changes from the caller's text to the one
    // for a search without result.
    typeText(list->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(list->emptyTextShown(), QStringLiteral("Aucun résultat"));
    EXPECT_TRUE(findLabel(list, QStringLiteral("Aucun résultat")));
    // New rows keep the search typed.
    auto more = clients();
    // With "zzz" still in the search field, only this new row passes the filter.
    more.push_back(Json{{"id", 4}, {"nom", "Zzz Import"}, {"telephone", ""}, {"dette", 0}});
    list->setRows(more);
    EXPECT_EQ(shownIds(list), QList<int64_t>{4});
}

TEST_F(RecordListTest, AddReloadAndAClickedRowReachTheScreen) {
    RecordList* list = openList();
    list->setRows(clients());
    QSignalSpy add(list, &RecordList::addRequested);
    QSignalSpy reload(list, &RecordList::reloadRequested);
    QList<Json> activated;
    QObject::connect(list, &RecordList::rowActivated, list, [&](const Json& row) { activated << row; });
    ASSERT_TRUE(list->addButton());
    EXPECT_EQ(list->addButton()->text(), QStringLiteral("Ajouter"));
    click(list->addButton());
    EXPECT_EQ(add.count(), 1);
    ASSERT_TRUE(list->reloadButton());
    EXPECT_EQ(list->reloadButton()->toolTip(), QStringLiteral("Actualiser"));
    click(list->reloadButton());
    EXPECT_EQ(reload.count(), 1);

    typeText(list->searchField(), QStringLiteral("nzeba"));
    // After the search, client 2 is the view's row 0 but the second row loaded. The click must
    // therefore be resolved through the filter; the unfiltered first row would give id 1.
    // visualRect() is in viewport coordinates, so the click goes to the viewport.
    const QRect first = list->view()->visualRect(list->view()->model()->index(0, 0));
    QTest::mouseClick(list->view()->viewport(), Qt::LeftButton, {}, first.center());
    ASSERT_GE(activated.count(), 1);
    EXPECT_EQ(activated.first().value("id", 0), 2);

    // Without a label there is no add button, without a title no title bar.
    RecordList* bare = openList({.title = QString(), .addLabel = QString()});
    EXPECT_FALSE(bare->addButton());
    EXPECT_FALSE(bare->titleBar());
}

TEST_F(RecordListTest, TenThousandRowsAreDrawnByTheViewNotOneWidgetEach) {
    RecordList* list = openList();
    std::vector<Json> rows;
    for (int i = 0; i < 10000; ++i)
        rows.push_back(Json{{"id", i}, {"nom", "Client " + std::to_string(i)}, {"telephone", "08" + std::to_string(i)}, {"dette", i}});
    // Counted before the rows arrive, so that any widget created per row would show up as a
    // difference.
    const int widgetsBefore = int(list->findChildren<QWidget*>().size());
    list->setRows(std::move(rows));
    EXPECT_EQ(list->visibleCount(), 10000);
    EXPECT_EQ(int(list->findChildren<QWidget*>().size()), widgetsBefore);
    // Among the numbers 0 to 9999 only 9999 itself contains these digits, so a single row can
    // match by name, phone or debt.
    typeText(list->searchField(), QStringLiteral("9999"));
    EXPECT_EQ(shownIds(list), QList<int64_t>{9999});
}

TEST(RecordListModel, SearchKeysDropCaseAndAccents) {
    // "ÉTÉ" needs both steps, losing its accents and its capitals, to become "ete". Spaces between
    // words are kept.
    EXPECT_EQ(RecordListModel::searchKey(QStringLiteral("Crème Brûlée ÉTÉ")), QStringLiteral("creme brulee ete"));
    EXPECT_EQ(RecordListModel::searchKey(QStringLiteral("Ngaliema")), QStringLiteral("ngaliema"));
}

} // namespace
