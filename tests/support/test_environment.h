#pragma once

#include "core/http.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTemporaryDir>

#include <chrono>

#include <gtest/gtest.h>

namespace kesoru::test {

// A fresh home for one run of a test binary: preferences, documents and the database land
// there, never in the user's own folders.
class TestHome {
public:
    TestHome();
    bool isValid() const { return _dir.isValid(); }

private:
    QTemporaryDir _dir;
};

// What every test binary sets once its application object exists.
void configureTestApplication();

// Runs the event loop until no request and no job of the reads' pool is under way (at most
// `limit`), with what each one's end starts (a read-back after a lost reply, the print of a
// document laid out on the worker) counted too.
void waitForWorkToEnd(std::chrono::milliseconds limit);

// The body of every test main; App is the application class the binary's tests need.
template <class App>
int runTestBinary(int argc, char** argv) {
    // Discovery runs the binary too, and a graphical application without a display aborts.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    TestHome home;
    if (!home.isValid()) return 2;
    App app(argc, argv);
    configureTestApplication();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // A request still waiting when the last test ended (its server is gone, so it ends at once)
    // is let finish: its suspended coroutines would otherwise be reported as leaks.
    waitForWorkToEnd(std::chrono::milliseconds(3000));
    // The transport's own thread is ended while the application still runs: ended by the
    // application's destruction instead, it can drop the work it was still handed and leak it.
    http::clearConnectionCache();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}

} // namespace kesoru::test
