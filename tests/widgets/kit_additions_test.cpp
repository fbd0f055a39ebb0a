#include "widgets/record_form_sheet.h"

#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/snack_bar.h"

#include <QDialog>
#include <QLabel>
#include <QTest>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

// Headers stand above the fields in the order given, sections below them.
TEST(RecordFormHeader, HeadersComeFirstInOrderAndSectionsAfterTheFields) {
    RecordForm form({{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}}, Json::object(),
                    QStringLiteral("Enregistrer"), false);
    auto* first = new QLabel(QStringLiteral("N° 1"));
    auto* second = new QLabel(QStringLiteral("Reste dû"));
    auto* below = new QLabel(QStringLiteral("Après"));
    form.addSection(below);
    form.addHeader(first);
    form.addHeader(second);
    form.resize(400, 600);
    form.show();
    QCoreApplication::processEvents();
    EXPECT_LT(first->geometry().bottom(), second->geometry().top());
    EXPECT_LT(second->geometry().bottom(), form.label(QStringLiteral("a"))->geometry().top());
    EXPECT_GT(below->geometry().top(), form.editor(QStringLiteral("b"))->geometry().bottom());
    EXPECT_EQ(form.values(), (Json{{"a", nullptr}, {"b", nullptr}})) << "headers add no value";
}

} // namespace
