#pragma once

#include <QString>

namespace kesoru::test {

// Where a test leaves the pictures of its screens and pages to be looked at: $KESORU_SHOTS_DIR/<module>
// when set, else screenshots/<module> beside the test binary. The folder exists on return.
QString shotsFolder(const QString& module);

} // namespace kesoru::test
