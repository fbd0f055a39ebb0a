/*
 * Prepares the ground for the school screens' tests: quiet server answers, a stored session,
 * direct writes to the local database, and shortcuts to drive a screen and read what it shows. A
 * test inserts its rows first and opens the screen afterwards, or reloads it, since a screen shows
 * what it last read. Opening ends in settle(), which waits for the screen's tasks and the running
 * synchronisation before anything is checked. Sync families, timeouts and the sync service are
 * state shared between tests, so they are reset on both sides of each one.
 */
#pragma once

#include "core/preferences.h"
#include "core/sqlite_helpers.h"
#include "screens/contrast_probe.h"
#include "screens/record_form_probe.h"
#include "services/auth_service.h"
#include "services/database/database_service.h"
#include "services/database/family_store.h"
#include "services/sync/family.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/screen_fixture.h"
#include "support/shots.h"
#include "support/ui_helpers.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "widgets/bottom_sheet.h"
#include "widgets/kesoru_dialog.h"
#include "widgets/module_list_screen.h"
#include "widgets/navigator.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"

#include <SQLiteCpp/Database.h>

#include <QLineEdit>
#include <QTest>

namespace kesoru::test {

using namespace std::chrono_literals;

// Company 1, branch 3 (the sign-in branch), an administrator unless told; the school endpoints of
// the fake server answer with nothing new, so the background synchronisations end quietly.
class EcoleScreenTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        sync::setTimeouts({3000ms, 3000ms, 3000ms});
        sync::resetFamilies();
        SyncService::resetForTests();
        for (const char* ep : {"school_years.php", "school_sections.php", "school_options.php", "school_classes.php",
                               "students.php", "student_enrollments.php", "school_parents.php", "school_teachers.php",
                               "school_subjects.php"}) {
            server().reply(QStringLiteral("GET"), QString::fromLatin1(ep), FakeReply::json({{"success", true}, {"data", Json::array()}}));
            server().reply(QStringLiteral("POST"), QString::fromLatin1(ep), FakeReply::json({{"success", false}, {"message", "hors ligne"}}));
        }
        SnackBar::clearRecent();
        signInAs(QStringLiteral("company_admin"));
    }
    void TearDown() override {
        closeWindow();
        // A synchronisation may outlive the window. It has to end before the resets below, or they
        // would change the service and its families under a running job.
        waitUntil([] { return !SyncService::isSyncInProgress(); });
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        ScreenTest::TearDown();
    }

    // Passing std::nullopt as branch also removes the four branch keys, so that none left by
    // SetUp's sign-in on branch 3 can still name a current branch.
    void signInAs(const QString& access, std::optional<int64_t> branch = 3, bool manageEleves = false) {
        Json user = userJson(7, 1, branch, access);
        if (manageEleves) user["manage_ecole_eleves"] = 1;
        storeSession(1, user);
        if (!branch) {
            for (const QString& key : {session_keys::succursaleId, session_keys::succursaleCompanyId,
                                       session_keys::currentSuccursaleId, session_keys::currentSuccursaleCompanyId})
                prefs().remove(key);
        }
    }

    // Returns null, with a failed expectation, when the page reached is not an S; callers
    // therefore assert the pointer before using it.
    template <class S>
    S* openScreen(const QString& route, QSize size = QSize(1200, 800)) {
        openRoute(route, size);
        auto* s = qobject_cast<S*>(navigator()->currentPage());
        EXPECT_TRUE(s) << route.toStdString();
        if (!s) return nullptr;
        EXPECT_TRUE(waitUntil([&] { return !s->isLoading(); }));
        settle(s);
        return s;
    }
    static void settle(KesoruScreen* s) {
        // The limit of 10 s lies above the 3 s timeouts of SetUp, so a request that runs out of
        // time can still end within it.
        EXPECT_TRUE(waitUntil([&] { return s->runningTasks() == 0 && !SyncService::isSyncInProgress(); }, 10s));
    }

    SQLite::Database& db() { return DatabaseService::instance().database(); }
    // Fills in what the caller leaves out. A row with a sync_id counts as already pushed
    // (is_synced 1, no pending_action); one without is a local creation (is_synced 0,
    // pending_action "create"). Values given by the caller are kept.
    int64_t insert(std::string_view table, Json row) {
        if (!row.contains("company_id")) row["company_id"] = 1;
        // The payment queue has no synchronisation columns.
        if (table == "pending_school_payments")
            return FamilyStore(DatabaseService::instance(), table, SyncKind::NotPushed).insert(row);
        if (!row.contains("is_synced")) row["is_synced"] = row.contains("sync_id") ? 1 : 0;
        if (!row.contains("pending_action") && !row.contains("sync_id")) row["pending_action"] = "create";
        return FamilyStore(DatabaseService::instance(), table, SyncKind::StateFlag).insert(row);
    }
    // Gives a null Json when no row has that id, which is how the tests check a real deletion.
    Json row(const std::string& table, int64_t id) {
        auto r = sqlite::query(db(), "SELECT * FROM " + table + " WHERE id = ?", {id});
        return r.empty() ? Json() : r.front();
    }
    int64_t count(const std::string& table) {
        return sqlite::query(db(), "SELECT COUNT(*) AS n FROM " + table)[0]["n"].get<int64_t>();
    }
    // Makes every `what` (INSERT, UPDATE, DELETE) on `table` fail, as a full disk would.
    void failOn(const std::string& what, const std::string& table) {
        // A TEMP trigger belongs to this connection and fires only for writes made through it. The
        // text given to RAISE is what the screens then show after "Erreur : ".
        db().exec("CREATE TEMP TRIGGER fail_" + table + "_" + what + " BEFORE " + what + " ON main." + table +
                  " BEGIN SELECT RAISE(ABORT, 'disque plein'); END");
    }

    static QString lastSnack() { return SnackBar::recent().isEmpty() ? QString() : SnackBar::recent().last().text; }
    static std::optional<SnackBarKind> lastKind() {
        if (SnackBar::recent().isEmpty()) return std::nullopt;
        return SnackBar::recent().last().kind;
    }
    static bool anySnackOf(SnackBarKind kind) {
        for (const auto& s : SnackBar::recent())
            if (s.kind == kind) return true;
        return false;
    }
    static QStringList titles(const ModuleListScreen* s) {
        QStringList out;
        for (int i = 0; i < s->visibleCount(); ++i) out << s->cardAt(i).title;
        return out;
    }
    // Gives the first visible card of that title, or -1. Positions move with each reload or
    // filter, so look them up again after a write.
    static int rowOf(const ModuleListScreen* s, const QString& title) {
        for (int i = 0; i < s->visibleCount(); ++i)
            if (s->cardAt(i).title == title) return i;
        return -1;
    }
    // Answers the confirmation dialog open now with its button `text`.
    static void answerDialog(const QString& text) {
        KesoruDialog* d = waitForDialog();
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(d);
        QPushButton* b = d->button(text);
        ASSERT_TRUE(b);
        b->click();
    }
    static QWidget* formWindow() {
        RecordFormSheet* f = RecordFormSheet::openForm();
        return f ? f->container() : nullptr;
    }
    static void type(const QString& key, const QString& text) {
        QLineEdit* line = fieldLine(formWindow(), key);
        ASSERT_TRUE(line) << key.toStdString();
        line->clear();
        typeText(line, text);
    }
    // Presses the open form's save and waits for it to end.
    void saveForm(KesoruScreen* s) {
        RecordFormSheet* f = RecordFormSheet::openForm();
        ASSERT_TRUE(f);
        click(f->saveButton());
        settle(s);
    }
    void shot(QWidget* w, const QString& name) {
        // Pending layout and paint events are handled first, so that the picture shows the final
        // state.
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->window()->grab().save(shotsFolder(QStringLiteral("ecole")) + QLatin1Char('/') + name + QStringLiteral(".png")));
    }
};

} // namespace kesoru::test
