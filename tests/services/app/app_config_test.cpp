/*
 * Checks where the application's server address and realtime settings come from: an override
 * first, then the JSON file, then built-in defaults. The configuration is shared by the whole
 * process and read from a real file, so each test starts and ends with that file removed and the
 * overrides cleared. A test writes the text it needs, which also reloads the configuration, and
 * then reads the values through the static getters.
 */
#include "core/app_config.h"
#include "core/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kesoru;

namespace {

class AppConfigTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // The reload comes last, so that it finds neither the file nor an override of the previous
    // test.
    static void reset() {
        QFile::remove(AppConfig::filePath());
        AppConfig::clearOverrides();
        AppConfig::reload();
    }
    // The file is closed before the reload, so that the whole text is on disk when it is read.
    static void writeConfig(const QByteArray& text) {
        QDir().mkpath(QFileInfo(AppConfig::filePath()).absolutePath());
        QFile f(AppConfig::filePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        AppConfig::reload();
    }
};

TEST_F(AppConfigTest, DefaultsAreWrittenOutForEditing) {
    EXPECT_EQ(AppConfig::serverBaseUrl(), AppConfig::defaultServerBaseUrl());
    EXPECT_EQ(AppConfig::endpointsBaseUrl(), AppConfig::defaultServerBaseUrl() + "kesoru_api/endpoints/");
    EXPECT_EQ(AppConfig::realtimeCluster(), QStringLiteral("eu"));
    // The reset removed this file, so finding it here shows that the defaults were written back.
    QFile f(AppConfig::filePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const Json written = Json::parse(f.readAll().toStdString());
    EXPECT_EQ(written["server_base_url"], AppConfig::defaultServerBaseUrl().toStdString());
}

TEST_F(AppConfigTest, FileValuesWinAndTheBaseUrlGetsItsSlash) {
    // The address has blanks around it and no final slash: the blanks are trimmed and the slash is
    // added, which lets the endpoints path be appended directly.
    writeConfig(R"({"server_base_url": " https://pos.exemple.cd/app ", "realtime_key": "k123", "realtime_cluster": "eu"})");
    EXPECT_EQ(AppConfig::serverBaseUrl(), QStringLiteral("https://pos.exemple.cd/app/"));
    EXPECT_EQ(AppConfig::endpointsBaseUrl(), QStringLiteral("https://pos.exemple.cd/app/kesoru_api/endpoints/"));
    EXPECT_EQ(AppConfig::realtimeKey(), QStringLiteral("k123"));
    EXPECT_EQ(AppConfig::realtimeCluster(), QStringLiteral("eu"));
}

TEST_F(AppConfigTest, UnusableFileOrValuesFallBackToDefaults) {
    // Text that is not JSON, JSON that is not an object, and an object with a number or an empty
    // text as value.
    for (const QByteArray& text : {QByteArray("not json"), QByteArray("[1,2]"),
                                  QByteArray(R"({"server_base_url": 12, "realtime_cluster": ""})")}) {
        writeConfig(text);
        EXPECT_EQ(AppConfig::serverBaseUrl(), AppConfig::defaultServerBaseUrl()) << text.constData();
        EXPECT_EQ(AppConfig::realtimeCluster(), AppConfig::defaultRealtimeCluster()) << text.constData();
    }
}

TEST_F(AppConfigTest, OverridePointsTheApplicationElsewhereUntilCleared) {
    writeConfig(R"({"server_base_url": "https://pos.exemple.cd/"})");
    AppConfig::setServerBaseUrlOverride(QStringLiteral("http://127.0.0.1:4567"));
    EXPECT_EQ(AppConfig::endpointsBaseUrl(), QStringLiteral("http://127.0.0.1:4567/kesoru_api/endpoints/"));
    // Passing no value removes the override, and the address from the file shows again.
    AppConfig::setServerBaseUrlOverride(std::nullopt);
    EXPECT_EQ(AppConfig::serverBaseUrl(), QStringLiteral("https://pos.exemple.cd/"));
}

} // namespace
