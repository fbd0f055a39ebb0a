#pragma once

#include "support/screen_fixture.h"
#include "widgets/kesoru_screen.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar.h"

#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

namespace kesoru::test {

// The route's screen over a blank page, so that popping it leaves the navigator.
inline QWidget* pushOverBlank(ScreenTest& test, const QString& route) {
    Navigator& nav = test.open(new KesoruScreen, QStringLiteral("/blank"));
    (void)nav.pushNamed(route);
    return nav.currentPage();
}

// Pops the screen on top while its work waits, then checks the answers reached no one: no
// message, still `sent` requests to `endpoint` (no reload), the blank page alone.
inline void leaveAndExpectNothing(ScreenTest& test, const QString& endpoint, int sent) {
    SnackBar::clearRecent();
    test.navigator()->pop();
    QTest::qWait(700);
    EXPECT_TRUE(SnackBar::recent().isEmpty());
    EXPECT_EQ(test.server().count(endpoint), sent) << "no reload";
    EXPECT_EQ(test.navigator()->routeNames(), QStringList{QStringLiteral("/blank")});
    test.server().clearRequests();
}

} // namespace kesoru::test
