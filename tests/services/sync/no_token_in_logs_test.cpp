#include "sync_fixture.h"

#include <mutex>

using namespace kesoru;
using namespace kesoru::test;

namespace {

// Watches every log line the engine's tests write, whichever test runs in this process, and fails
// the run when one carries the session token or a "token=" query.
class NoTokenInLogs : public ::testing::Environment {
public:
    void SetUp() override {
        _handle = addLogSink([this](const QString& line) {
            std::lock_guard lock(_mutex);
            if (line.contains(kSyncToken) || line.contains(QStringLiteral("token="), Qt::CaseInsensitive))
                _leaks << line;
        });
    }
    void TearDown() override {
        removeLogSink(_handle);
        std::lock_guard lock(_mutex);
        EXPECT_TRUE(_leaks.isEmpty()) << "log lines carrying a token:\n" << _leaks.join('\n').toStdString();
    }

private:
    int _handle = 0;
    std::mutex _mutex;
    QStringList _leaks;
};

[[maybe_unused]] ::testing::Environment* const kNoTokenInLogs =
    ::testing::AddGlobalTestEnvironment(new NoTokenInLogs);

} // namespace
