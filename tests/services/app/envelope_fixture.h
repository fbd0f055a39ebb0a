#pragma once

#include "core/http.h"
#include "core/preferences.h"
#include "support/fake_server.h"
#include "support/log_capture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace kesoru::test {

// A fake server the application points at, fresh preferences and a log capture per test.
class EnvelopeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        Preferences::setInstance(std::make_unique<Preferences>(dir.filePath(QStringLiteral("preferences.json"))));
        setSessionProvider({});
        server = std::make_unique<FakeServer>();
        server->installAsAppServer();
    }

    void TearDown() override {
        server.reset();
        setSessionProvider({});
        Preferences::setInstance(nullptr);
    }

    static Preferences& prefs() { return Preferences::instance(); }

    // A port nothing listens on: a server started and stopped again.
    static QString refusedBaseUrl() {
        FakeServer gone;
        const QString url = gone.baseUrl();
        gone.stop();
        return url;
    }

    QTemporaryDir dir;
    std::unique_ptr<FakeServer> server;
    LogCapture logs;
};

} // namespace kesoru::test
