/*
 * Exercises Preferences, a typed key-value store kept in one JSON file, against a temporary
 * folder. Most tests write through one object and read through a second one on the same path, so
 * that only what reached the disk can pass. Others look at the file itself: its permissions, what
 * becomes of a damaged one, and what happens when it cannot be written. The last test covers the
 * process-wide instance.
 */
#include "core/preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

#include <sys/stat.h>

using namespace kesoru;

namespace {

class PreferencesTest : public ::testing::Test {
protected:
    // The "prefs" folder is not created by the fixture, so the first write of a store has to
    // create it.
    QString path() const { return dir.filePath(QStringLiteral("prefs/preferences.json")); }
    QByteArray fileBytes() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    mode_t mode() const {
        // Zeroed first, so that after a failed stat the mode returned is 0, which matches no
        // expected value.
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path()).constData(), &st), 0);
        return st.st_mode & 0777;
    }
    QTemporaryDir dir;
};

TEST_F(PreferencesTest, TypedValuesSurviveARestart) {
    {
        // The inner scope destroys this store before the next one opens the file, as a restart
        // would.
        Preferences p(path());
        EXPECT_TRUE(p.setString("user_email", QStringLiteral("élise@exemple.cd")));
        EXPECT_TRUE(p.setBool("is_logged_in", true));
        // 9223372036854775807 has no exact double, so this value fails if numbers pass through a
        // real on their way to disk.
        EXPECT_TRUE(p.setInt("company_id", std::numeric_limits<int64_t>::max()));
        EXPECT_TRUE(p.setDouble("rate", 2.0));
        EXPECT_TRUE(p.setStringList("offline_accounts_v1", {QStringLiteral("{\"a\":1}"), QString()}));
        EXPECT_TRUE(p.setStringList("empty_list", {}));
    }
    Preferences p(path());
    EXPECT_EQ(p.getString("user_email"), QStringLiteral("élise@exemple.cd"));
    EXPECT_EQ(p.getBool("is_logged_in"), true);
    EXPECT_EQ(p.getInt("company_id"), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(p.getDouble("rate"), 2.0);
    // 2.0 has to be stored recognisably as a real: written as a bare 2, it would come back as an
    // integer and getInt would find it.
    EXPECT_EQ(p.getInt("rate"), std::nullopt) << "a real stays a real";
    EXPECT_EQ(p.getStringList("offline_accounts_v1"), QStringList({QStringLiteral("{\"a\":1}"), QString()}));
    EXPECT_EQ(p.getStringList("empty_list"), QStringList());
    // The empty list counts among the six keys: it is stored, not treated as absent.
    EXPECT_EQ(p.keys().size(), 6);
}

// A type mismatch gives nullopt, not a conversion: the text "12" is no integer and false is not 0.
// Only integer to real is allowed.
TEST_F(PreferencesTest, ReadsOfAnotherTypeGiveNone) {
    Preferences p(path());
    p.setString("s", QStringLiteral("12"));
    p.setInt("i", 12);
    p.setBool("b", false);
    p.setStringList("l", {QStringLiteral("x")});

    EXPECT_EQ(p.getInt("s"), std::nullopt);
    EXPECT_EQ(p.getBool("s"), std::nullopt);
    EXPECT_EQ(p.getString("i"), std::nullopt);
    EXPECT_EQ(p.getDouble("i"), 12.0) << "an integer also reads as a real";
    EXPECT_EQ(p.getInt("b"), std::nullopt);
    EXPECT_EQ(p.getString("l"), std::nullopt);
    EXPECT_EQ(p.getStringList("s"), std::nullopt);
    EXPECT_EQ(p.getString("absent"), std::nullopt);
    EXPECT_FALSE(p.contains("absent"));
}

TEST_F(PreferencesTest, RemoveAndClearArePersisted) {
    {
        Preferences p(path());
        p.setString("token", QStringLiteral("abc"));
        p.setString("keep", QStringLiteral("k"));
        p.setBool("dashboard_dark_mode", false);
        EXPECT_TRUE(p.remove("token"));
        // Removing a key that was not there also reports success.
        EXPECT_TRUE(p.remove("never_there"));
    }
    {
        Preferences p(path());
        EXPECT_FALSE(p.contains("token"));
        EXPECT_EQ(p.getString("keep"), QStringLiteral("k"));
        EXPECT_TRUE(p.clear());
        EXPECT_TRUE(p.keys().isEmpty());
    }
    // A third store on the same path shows that clear() reached the file, not just the memory of
    // the second.
    EXPECT_TRUE(Preferences(path()).keys().isEmpty());
}

// The file carries session tokens: owner-only from its first byte, also over an older file.
TEST_F(PreferencesTest, FileIsOwnerOnly) {
    {
        Preferences p(path());
        p.setString("token", QStringLiteral("abc"));
    }
    EXPECT_EQ(mode(), mode_t(0600));

    ::chmod(QFile::encodeName(path()).constData(), 0644);
    {
        Preferences p(path());
        // Checked before any write, so only opening the store can have changed 0644 back to 0600.
        EXPECT_EQ(mode(), mode_t(0600)) << "tightened when read";
        p.setString("token", QStringLiteral("def"));
    }
    EXPECT_EQ(mode(), mode_t(0600));
    // No temporary copy is left beside it.
    EXPECT_EQ(QDir(dir.filePath("prefs")).entryList(QDir::Files), QStringList({QStringLiteral("preferences.json")}));
}

TEST_F(PreferencesTest, CorruptFileIsSetAsideNotOverwritten) {
    // QFile does not create folders, so the one that Preferences would make is needed here first.
    QDir().mkpath(dir.filePath("prefs"));
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{\"token\": \"abc\", trunc");
    }
    // Opening the cut-off JSON gives an empty store. The write that follows must go to a fresh
    // file, with the old bytes still whole under ".corrupt".
    Preferences p(path());
    EXPECT_TRUE(p.keys().isEmpty());
    p.setBool("x", true);
    QFile aside(path() + QStringLiteral(".corrupt"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), QByteArray("{\"token\": \"abc\", trunc"));
    EXPECT_EQ(Preferences(path()).getBool("x"), true);
}

TEST_F(PreferencesTest, FailedWriteReportsButKeepsTheValueInMemory) {
    // A plain file where the folder should be: nothing can be written below it.
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Preferences p(dir.filePath("blocked/preferences.json"));
    // The caller learns of the failed write from the return value, yet the value stays readable
    // for as long as this object lives.
    EXPECT_FALSE(p.setString("token", QStringLiteral("abc")));
    EXPECT_EQ(p.getString("token"), QStringLiteral("abc"));
}

TEST_F(PreferencesTest, TestsInstallTheirOwnProcessWideStore) {
    // setInstance takes ownership, and a second call replaces the first store: company_id was
    // written to the first file and is absent from the other.
    Preferences::setInstance(std::make_unique<Preferences>(path()));
    Preferences::instance().setInt("company_id", 5);
    EXPECT_EQ(Preferences::instance().filePath(), path());
    Preferences::setInstance(std::make_unique<Preferences>(dir.filePath("other.json")));
    EXPECT_FALSE(Preferences::instance().contains("company_id"));
    // Drops the shared store, whose path lies in a folder deleted with the fixture.
    Preferences::setInstance(nullptr);
}

} // namespace
