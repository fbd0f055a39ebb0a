/*
 * Checks that a ticket heading is wrapped to a given number of characters, whatever its spacing or
 * word length.
 */
#include "utils/ticket_lines.h"

#include <gtest/gtest.h>

namespace kesoru::ticket {
namespace {

// "RECU DE PAIEMENT - FRAIS" takes 24 characters; a space and "SCOLAIRES" would make 34, over 32,
// so that word moves down.
TEST(TicketLines, AHeadingBreaksBetweenWordsWithinTheLine) {
    const struct {
        const char* text;
        int width;
        QStringList lines;
    } cases[] = {
        {"RECU DE PAIEMENT - FRAIS SCOLAIRES", 32, {"RECU DE PAIEMENT - FRAIS", "SCOLAIRES"}},
        {"RECU DE PAIEMENT", 32, {"RECU DE PAIEMENT"}},
        {"  deux   blancs  ", 32, {"deux blancs"}},
        {"ABCDEFGHIJ KL", 4, {"ABCD", "EFGH", "IJ", "KL"}}, // a word longer than a line is cut
        {"", 32, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wrapWords(QString::fromLatin1(c.text), c.width), c.lines);
    }
}

} // namespace
} // namespace kesoru::ticket
