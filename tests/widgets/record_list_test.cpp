#include "widgets/record_list.h"

#include <QList>

#include <gtest/gtest.h>

using namespace kesoru;

namespace {

RecordLine clientLine(const Json& row) {
    return {toQString(row.value("nom", std::string())), toQString(row.value("telephone", std::string())),
            QString::number(row.value("dette", 0.0)) + QStringLiteral(" FC")};
}

std::vector<Json> clients() {
    return {Json{{"id", 1}, {"nom", "Crème Brûlée SARL"}, {"telephone", "0810000001"}, {"dette", 0}},
            Json{{"id", 2}, {"nom", "Mama Nzeba"}, {"telephone", "0990000002"}, {"dette", 5000}},
            Json{{"id", 3}, {"nom", "Boulangerie Gombe"}, {"telephone", "0820000003"}, {"dette", 1200}}};
}

QList<int64_t> shownIds(const RecordListModel& model) {
    QList<int64_t> ids;
    for (int i = 0; i < model.rowCount(); ++i) ids << model.rowAt(i).value("id", int64_t(0));
    return ids;
}

TEST(RecordListModel, AFilterKeepsTheRowsHoldingEveryWordIgnoringCaseAndAccents) {
    RecordListModel model(clientLine);
    model.setRows(clients());
    EXPECT_EQ(shownIds(model), (QList<int64_t>{1, 2, 3}));
    const struct {
        const char* typed;
        QList<int64_t> ids;
    } cases[] = {
        {"creme", {1}}, {"Crème", {1}}, {"BRULEE sarl", {1}}, {"gombe 082", {3}}, {"5000", {2}}, {"mama gombe", {}}, {"", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        model.setFilter(QString::fromUtf8(c.typed));
        EXPECT_EQ(shownIds(model), c.ids);
    }
    // New rows keep the filter set.
    model.setFilter(QStringLiteral("zzz"));
    auto more = clients();
    more.push_back(Json{{"id", 4}, {"nom", "Zzz Import"}, {"telephone", ""}, {"dette", 0}});
    model.setRows(more);
    EXPECT_EQ(shownIds(model), QList<int64_t>{4});
}

TEST(RecordListModel, AShownRowGivesItsLinesAndItsPlaceAmongAllRows) {
    RecordListModel model(clientLine);
    model.setRows(clients());
    model.setFilter(QStringLiteral("nzeba"));
    ASSERT_EQ(model.rowCount(), 1);
    const QModelIndex first = model.index(0, 0);
    EXPECT_EQ(model.data(first, RecordListModel::TitleRole).toString(), QStringLiteral("Mama Nzeba"));
    EXPECT_EQ(model.data(first, RecordListModel::SubtitleRole).toString(), QStringLiteral("0990000002"));
    EXPECT_EQ(model.data(first, RecordListModel::TrailingRole).toString(), QStringLiteral("5000 FC"));
    EXPECT_EQ(model.data(first, RecordListModel::RowIndexRole).toInt(), 1);
    EXPECT_FALSE(model.data(model.index(1, 0), RecordListModel::TitleRole).isValid()) << "past the shown rows";
}

TEST(RecordListModel, SearchKeysDropCaseAndAccents) {
    EXPECT_EQ(RecordListModel::searchKey(QStringLiteral("Crème Brûlée ÉTÉ")), QStringLiteral("creme brulee ete"));
    EXPECT_EQ(RecordListModel::searchKey(QStringLiteral("Ngaliema")), QStringLiteral("ngaliema"));
}

} // namespace
