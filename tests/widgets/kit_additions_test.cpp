/*
 * Checks form sheets, a product picker, a module list and a file question mostly by what ends up
 * on screen: positions of widgets, colours of grabbed pixels and label texts. KitLookTest opens a
 * host screen with a chosen window size and dark preference, and the sheets laid over it must take
 * its look. Geometry is read only after the event loop has run, since layouts and polishing are
 * applied then. The file question is a coroutine watched through an optional, in the cases where
 * it is accepted, cancelled or loses its parent.
 */
#include "widgets/record_form_sheet.h"

#include "core/preferences.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "viewmodels/cart.h"
#include "widgets/bottom_sheet.h"
#include "widgets/dialog_wait.h"
#include "widgets/module_list_screen.h"
#include "widgets/product_picker_sheet.h"
#include "widgets/snack_bar.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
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
    // The section is added before the headers on purpose: position depends on the kind of
    // addition, and the order of calls counts only between the two headers.
    form.addSection(below);
    form.addHeader(first);
    form.addHeader(second);
    form.resize(400, 600);
    form.show();
    // Layouts are applied from the event loop; before this the geometries would not be final.
    QCoreApplication::processEvents();
    EXPECT_LT(first->geometry().bottom(), second->geometry().top());
    EXPECT_LT(second->geometry().bottom(), form.label(QStringLiteral("a"))->geometry().top());
    EXPECT_GT(below->geometry().top(), form.editor(QStringLiteral("b"))->geometry().bottom());
    // A field left empty still appears, as null, so the keys of the result are those of the
    // fields.
    EXPECT_EQ(form.values(), (Json{{"a", nullptr}, {"b", nullptr}})) << "headers add no value";
}


using Kind = RecordField::Kind;

class KitLookTest : public ScreenTest {
protected:
    KesoruScreen* openHost(QSize size, bool dark) {
        // Must precede the opening, because the screen settles its palette when first shown.
        prefs().setBool(kDashboardDarkModeKey, dark);
        auto* host = new KesoruScreen;
        open(host, QStringLiteral("/commandes"), size);
        return host;
    }
    // Samples one pixel on the vertical centre line of a grab of `w`; `y` counts from the image's
    // top and must lie inside it.
    static QColor middle(QWidget* w, int y) {
        const QImage image = w->grab().toImage();
        return image.pixelColor(image.width() / 2, y);
    }
};

// The picker sheet and its rows take the palette of the screen they open over.
TEST_F(KitLookTest, ThePickerSheetFollowsTheScreensPalette) {
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        // The window is wide because the dark preference has no effect in a narrow one.
        KesoruScreen* host = openHost({1200, 800}, dark);
        std::vector<CartProduct> products(3);
        for (int i = 0; i < 3; ++i) products[size_t(i)] = {i + 1, QStringLiteral("Produit %1").arg(i), 5, 1000, 1000};
        auto* sheet = new ProductPickerSheet(host, QStringLiteral("Produits"), products, {});
        sheet->open();
        QTest::qWait(30);
        EXPECT_EQ(sheet->isDark(), dark);
        // Taken four pixels above the panel's bottom edge. Comparing the test for darkness with
        // `dark` checks both passes: under 80 when dark, 80 or more when light.
        EXPECT_EQ(middle(sheet->panel(), sheet->panel()->height() - 4).lightness() < 80, dark);
        QListView* view = sheet->picker()->view();
        // The dark card is translucent: read it over the panel, as it shows.
        const QRect row = view->visualRect(view->model()->index(0, 0));
        // A point six pixels below the row's top, brought from viewport to panel coordinates
        // because the pixel is read from a grab of the panel.
        const QPoint at = view->viewport()->mapTo(sheet->panel(), QPoint(row.center().x(), row.top() + 6));
        const QImage panel = sheet->panel()->grab().toImage();
        EXPECT_EQ(panel.pixelColor(at).lightness() < 80, dark) << "the row's card";
        saveScreenshot(window(), QStringLiteral("kit_picker_sheet_") + (dark ? QStringLiteral("dark") : QStringLiteral("light")));
        sheet->dismiss();
        closeWindow();
    }
}

// A tall sheet keeps its fields packed at the top: the spare height goes under the save.
TEST_F(KitLookTest, ATallFormKeepsItsFieldsTogether) {
    // Far taller than two fields need; without spare height there would be nothing to distribute
    // wrongly.
    KesoruScreen* host = openHost({480, 1400}, false);
    RecordFormSheet* sheet = RecordFormSheet::open(
        host, {.title = QStringLiteral("Client")},
        {{QStringLiteral("nom"), QStringLiteral("Nom")}, {QStringLiteral("tel"), QStringLiteral("Téléphone")}}, Json::object(), {});
    QTest::qWait(30);
    RecordForm* form = sheet->form();
    // From the bottom of the first editor to the top of the next label. If the spare height were
    // shared among the rows, this gap would grow well past 30 pixels.
    const int gap = form->label(QStringLiteral("tel"))->geometry().top() - form->editor(QStringLiteral("nom"))->geometry().bottom();
    EXPECT_LT(gap, 30);
    EXPECT_LT(form->saveButton()->geometry().top() - form->editor(QStringLiteral("tel"))->geometry().bottom(), 40);
    sheet->close();
}

// A toggle's hint is a line under it, shown and hidden with it; a form restyled for the other
// palette turns its labels light.
TEST_F(KitLookTest, AToggleHintFollowsItsFieldAndTheFormRestyles) {
    RecordForm form({{QStringLiteral("payer"), QStringLiteral("Payer maintenant"), Kind::Toggle, false, QStringLiteral("Sinon plus tard")},
                     {QStringLiteral("nom"), QStringLiteral("Nom")}},
                    Json::object(), QStringLiteral("Enregistrer"), false);
    form.resize(400, 400);
    form.show();
    QCoreApplication::processEvents();
    // A hint is found by its object name, "hint_" followed by the field's key.
    auto* hint = form.findChild<QLabel*>(QStringLiteral("hint_payer"));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), QStringLiteral("Sinon plus tard"));
    // QRect::bottom() is the last pixel row inside the rectangle, so this accepts a hint that
    // starts on that very row.
    EXPECT_GT(hint->geometry().top(), form.editor(QStringLiteral("payer"))->geometry().bottom() - 1);
    form.setFieldVisible(QStringLiteral("payer"), false);
    EXPECT_FALSE(hint->isVisible());
    // Style sheet colours reach a widget's palette when it is polished; without ensurePolished()
    // the label could still report its old colour.
    const auto labelLight = [&] {
        form.label(QStringLiteral("nom"))->ensurePolished();
        return form.label(QStringLiteral("nom"))->palette().color(QPalette::WindowText).lightness() > 150;
    };
    // The dark text before the switch shows that the light text after it comes from setDark().
    EXPECT_FALSE(labelLight());
    form.setDark(true);
    EXPECT_TRUE(form.isDark());
    EXPECT_TRUE(labelLight());
}

// The period row wraps its presets: a list with a period fits a 420 px window.
TEST_F(KitLookTest, ThePeriodRowFitsANarrowWindow) {
    ModuleListScreen::Options options;
    options.title = QStringLiteral("Commandes");
    options.period = true;
    options.initialPeriod = ListPeriod{QDate(2026, 11, 15), QDate(2026, 12, 16)};
    auto* screen = new ModuleList<int>(options);
    open(screen, QStringLiteral("/commandes"), {420, 800});
    QTest::qWait(30);
    // A minimum width above 420 would keep the window from shrinking to that size, whatever the
    // row looked like.
    EXPECT_LE(screen->minimumSizeHint().width(), 420);
    auto* row = screen->findChild<QWidget*>(QStringLiteral("periodRow"));
    ASSERT_TRUE(row);
    // geometry() is relative to a button's own parent, so comparing it with the row's width needs
    // the buttons to be direct children of the row.
    for (QPushButton* b : row->findChildren<QPushButton*>())
        EXPECT_LE(b->geometry().right(), row->width()) << b->text().toStdString();
    // The row's right edge in the screen's coordinates, which adds the margins around the row to
    // the check.
    EXPECT_LE(row->mapTo(screen, QPoint(row->width(), 0)).x(), 420);
}

// The file question answers the file chosen, and nothing when it is cancelled or its parent goes.
TEST(AskFileToOpen, AnswersTheChosenFileOrNothing) {
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("backup.json"));
    // Created empty on disk, as a dialog for opening files accepts only one that exists.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    enum class How { Choose, Cancel, ParentGone };
    for (How how : {How::Choose, How::Cancel, How::ParentGone}) {
        SCOPED_TRACE(int(how));
        auto* parent = new QWidget;
        // Has no value until the coroutine resumes. A cancelled question answers with an empty
        // string, so it can be told from one still pending.
        std::optional<QString> answer;
        // This closure captures by reference, so it has to be a named variable that outlives the
        // coroutine; the wait for the answer below ensures that within the pass.
        auto asking = [&]() -> QCoro::Task<void> {
            auto task = askFileToOpen(parent, QStringLiteral("Choisir"), folder.path(), QStringLiteral("JSON (*.json)"));
            answer = co_await task;
        };
        (void)asking();
        QFileDialog* dialog = nullptr;
        // The dialog is looked up among the parent's children and must be visible before it is
        // driven.
        ASSERT_TRUE(waitUntil([&] { return (dialog = parent->findChild<QFileDialog*>()) && dialog->isVisible(); }));
        if (how == How::Choose) {
            dialog->selectFile(file);
            // accept() is protected in QFileDialog, hence the call by name through the
            // meta-object.
            QMetaObject::invokeMethod(dialog, "accept");
        } else if (how == How::Cancel) {
            dialog->reject();
        } else {
            // Takes the dialog, its child, down too, and the question must still answer. Clearing
            // the pointer turns the delete at the end of the pass into a no-op.
            delete parent;
            parent = nullptr;
        }
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
        EXPECT_EQ(*answer, how == How::Choose ? file : QString());
        delete parent;
    }
}

} // namespace


namespace {

// A load's failure text is often the server's own: markup in it is shown, never interpreted.
TEST_F(KitLookTest, ALoadFailureIsShownAsPlainText) {
    auto* screen = new ModuleList<int>(ModuleListScreen::Options{.title = QStringLiteral("Succursales")});
    // The co_return is never reached, but it makes the lambda a coroutine: the exception is then
    // stored in the task and surfaces when it is awaited, not at the call.
    screen->setLoader([](ListPeriod) -> QCoro::Task<std::vector<int>> {
        throw std::runtime_error("<b>Refusé</b>");
        co_return std::vector<int>{};
    });
    open(screen, QStringLiteral("/commandes"));
    ASSERT_TRUE(waitUntil([&] { return screen->isErrorShown(); }));
    // text() returns the same string whatever the format, so the format has to be checked too: by
    // default QLabel would detect the tags and show bold text.
    EXPECT_EQ(screen->errorLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(screen->errorLabel()->text(), QStringLiteral("<b>Refusé</b>"));
}

} // namespace
