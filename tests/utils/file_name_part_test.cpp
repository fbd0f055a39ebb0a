/*
 * Checks that characters unfit for a file name are each replaced by one dash, while dots, spaces
 * and accented letters stay.
 */
#include "utils/file_name_part.h"

#include <gtest/gtest.h>

namespace kesoru {
namespace {

TEST(FileNamePart, SeparatorsDriveColonAndControlsBecomeDashes) {
    // Dashes are not merged: in "C:\temp\x" the colon and the backslash after it give "C--temp-x".
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("FACT-12"), QStringLiteral("FACT-12")},
        {QStringLiteral("../../etc/passwd"), QStringLiteral("..-..-etc-passwd")},
        {QStringLiteral("C:\\temp\\x"), QStringLiteral("C--temp-x")},
        {QStringLiteral("a\nb\tc"), QStringLiteral("a-b-c")},
        {QStringLiteral("Dossier élève 3"), QStringLiteral("Dossier élève 3")},
        {QString(), QString()},
    };
    for (const auto& c : cases) EXPECT_EQ(fileNamePart(c.in), c.out) << c.in.toStdString();
}

} // namespace
} // namespace kesoru
