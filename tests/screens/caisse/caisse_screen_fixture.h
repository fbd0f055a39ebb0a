#pragma once

#include "services/sync/family.h"
#include "services/sync/server_call.h"
#include "services/sync/sync_service.h"
#include "support/screen_fixture.h"
#include "support/ui_helpers.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QSize>
#include <QStringList>

#include <chrono>

namespace kesoru::test {

// A screen of the cash family that refreshes `endpoints` in the background: each answers
// `emptyList` (an empty success) until a test says otherwise; user 7 of company 1, branch 3, signs in.
class CaisseScreenTest : public ScreenTest {
protected:
    explicit CaisseScreenTest(QStringList endpoints, Json emptyList = {{"success", true}, {"data", Json::array()}})
        : _endpoints(std::move(endpoints)), _emptyList(std::move(emptyList)) {}

    void SetUp() override {
        using namespace std::chrono_literals;
        ScreenTest::SetUp();
        sync::setTimeouts({3000ms, 3000ms, 3000ms});
        sync::resetFamilies();
        SyncService::resetForTests();
        for (const QString& ep : _endpoints) server().reply(QStringLiteral("GET"), ep, FakeReply::json(_emptyList));
        SnackBar::clearRecent();
    }
    void TearDown() override {
        closeWindow();
        waitUntil([] { return !SyncService::isSyncInProgress(); });
        SyncService::resetForTests();
        sync::resetFamilies();
        sync::resetTimeouts();
        ScreenTest::TearDown();
    }

    void signIn(const char* role, const char* level, bool cashReportRight) {
        Json u = userJson(7, 1, 3, QString::fromUtf8(level));
        u["role"] = role;
        if (cashReportRight) u["view_cash_report"] = 1;
        storeSession(1, u);
    }

    // The screen of `route`, once loaded and its tasks done.
    template <class Screen>
    Screen* openAt(const QString& route, QSize size) {
        using namespace std::chrono_literals;
        openRoute(route, size);
        auto* s = qobject_cast<Screen*>(navigator()->currentPage());
        EXPECT_TRUE(s);
        EXPECT_TRUE(waitUntil([&] { return s && !s->isLoading(); }));
        EXPECT_TRUE(waitUntil([&] { return s && s->runningTasks() == 0; }, 15s));
        return s;
    }

    // The background entries in the order they reached the server, each once.
    QStringList syncCalls() {
        QStringList out;
        for (const RecordedRequest& r : server().requests())
            if (_endpoints.contains(r.endpoint) && (out.isEmpty() || out.last() != r.endpoint)) out << r.endpoint;
        return out;
    }
    void failEveryEntry() {
        for (const QString& ep : _endpoints) server().reply(QStringLiteral("GET"), ep, FakeReply::empty(500));
    }

private:
    QStringList _endpoints;
    Json _emptyList;
};

} // namespace kesoru::test
