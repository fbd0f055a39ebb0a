/*
 * Checks the helpers that prepare text, company fields, the logo and the fonts for printed
 * documents. The text cases run from one table through both the PDF and the thermal printer
 * conversions. The logo tests load over HTTP from a fake server that the fixture installs and
 * stops, and they look at both the bytes returned and the requests received. The font test works
 * on the shared PdfFonts state.
 */
#include "utils/pdf_helpers.h"

#include "support/fake_server.h"
#include "support/run_task.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kesoru;
using namespace kesoru::test;
using namespace std::chrono_literals;

namespace {

struct TextCase {
    const char* name;
    const char* input;
    const char* pdf;     // sanitizeForPdfText
    const char* thermal; // stripAccentsForThermal
};

class TextHelpersTest : public ::testing::TestWithParam<TextCase> {};

// Both conversions get the same input, so each row shows where they part: the PDF text keeps Latin
// accents and the thermal text drops them.
TEST_P(TextHelpersTest, BothTextOperations) {
    const TextCase& c = GetParam();
    const QString input = QString::fromUtf8(c.input);
    EXPECT_EQ(sanitizeForPdfText(input), QString::fromUtf8(c.pdf));
    EXPECT_EQ(stripAccentsForThermal(input), QString::fromUtf8(c.thermal));
}

// A character with no replacement becomes one question mark, even the emoji, which takes two
// UTF-16 units. Some letters, such as those in "ÃÕÿß", pass through both conversions unchanged. In
// the control character row, a carriage return and line feed give two blanks in the PDF text.
INSTANTIATE_TEST_SUITE_P(
    Table, TextHelpersTest,
    ::testing::Values(TextCase{"EnDash", "A – B", "A - B", "A - B"},
                      TextCase{"Euro", "10 €", "10 EUR", "10 EUR"},
                      TextCase{"Emoji", "Pain 🍞 frais", "Pain ? frais", "Pain ? frais"},
                      TextCase{"LatinAccentsKept", "Crème brûlée è", "Crème brûlée è", "Creme brulee e"},
                      TextCase{"Cashier", "Caissier(ère)", "Caissier(ère)", "Caissier(ere)"},
                      TextCase{"DegreeSignPasses", "N° Impôt: ", "N° Impôt: ", "N° Impot: "},
                      TextCase{"Ligatures", "Œuvre œuf", "OEuvre oeuf", "OEuvre oeuf"},
                      TextCase{"Cjk", "茶", "?", "?"},
                      TextCase{"QuotesAndEllipsis", "‘a’ “b” c…", "'a' \"b\" c...", "'a' \"b\" c..."},
                      TextCase{"CapitalTildesNotInTable", "ÃÕÿß", "ÃÕÿß", "ÃÕÿß"},
                      TextCase{"Capitals", "ÉÈÀÇÔÛÆ", "ÉÈÀÇÔÛÆ", "EEACOUAE"},
                      // Each control character is one blank; the thermal text keeps them.
                      TextCase{"ControlCharactersAsBlanks", "KABILA\n\"Jean\"\t'O'\r\n'Neil'\x7f!\u0085.",
                               "KABILA \"Jean\" 'O'  'Neil' ! .", "KABILA\n\"Jean\"\t'O'\r\n'Neil'\x7f!\u0085."}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(TextHelpers, NullGivesEmptyText) {
    EXPECT_EQ(sanitizeForPdfText(std::nullopt), QString());
    EXPECT_EQ(stripAccentsForThermal(std::nullopt), QString());
}

TEST(CompanyLegalInfo, FieldOrNullTrimsAndRefusesBlank) {
    // A number is accepted and returned as text, while a null or a text of blanks and tabs counts
    // as no value.
    EXPECT_EQ(companyFieldOrNull(Json(" x ")), QStringLiteral("x"));
    EXPECT_EQ(companyFieldOrNull(Json(12)), QStringLiteral("12"));
    EXPECT_FALSE(companyFieldOrNull(Json()));
    EXPECT_FALSE(companyFieldOrNull(Json("  \t")));
}

class LogoTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.installAsAppServer();
        // The replies are registered for the two file names in which the logo paths of the path
        // test end.
        for (const char* file : {"l.png", "b.png"}) server.reply("GET", file, FakeReply::text("PNGDATA", "image/png"));
    }
    void TearDown() override {
        // One test shortens the timeout to 200 ms, which would otherwise carry over to the tests
        // that follow.
        resetLogoTimeout();
        server.stop();
    }
    FakeServer server;
};

TEST_F(LogoTest, PathIsTakenFromTheWebRoot) {
    struct Case {
        const char* logo;
        const char* url; // after the web root
    };
    for (const Case& c : {Case{"../../uploads/l.png", "uploads/l.png"}, Case{"///uploads/l.png", "uploads/l.png"},
                          Case{"..//../a/b.png", "a/b.png"}, Case{"\\up\\l.png", "/up/l.png"},
                          Case{"up\\logos\\l.png", "up/logos/l.png"}}) {
        const Json company = {{"logo", c.logo}};
        EXPECT_EQ(companyLogoUrl(company), server.baseUrl() + QString::fromLatin1(c.url)) << c.logo;
        // Forgets the requests of earlier cases, so that the last one seen belongs to this load.
        server.clearRequests();
        const auto bytes = runTask(loadCompanyLogoBytes(company));
        ASSERT_TRUE(bytes) << c.logo;
        EXPECT_EQ(*bytes, QByteArray("PNGDATA"));
        const auto r = server.last();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->method, QStringLiteral("GET"));
        // The server sees the path with repeated slashes folded.
        EXPECT_EQ(r->path, QLatin1Char('/') + QString::fromLatin1(c.url).remove(QRegularExpression(QStringLiteral("^/+"))));
    }
}

// A 404, a reply that comes too late and a stopped server all end in an empty result and not in an
// exception, so a document can go on without its logo.
TEST_F(LogoTest, FailuresGiveNoLogo) {
    server.reply("GET", "missing.png", FakeReply::empty(404));
    EXPECT_FALSE(runTask(loadCompanyLogoBytes({{"logo", "uploads/missing.png"}})));

    setLogoTimeout(200ms);
    // The reply waits 1500 ms against a limit of 200 ms, so the timeout ends the load.
    server.reply("GET", "slow.png", FakeReply::text("PNG", "image/png").after(1500ms));
    EXPECT_FALSE(runTask(loadCompanyLogoBytes({{"logo", "uploads/slow.png"}})));

    server.stop();
    EXPECT_FALSE(runTask(loadCompanyLogoBytes({{"logo", "uploads/l.png"}})));
}

TEST_F(LogoTest, NoPathSendsNoRequest) {
    for (const Json& company : {Json(), Json::object(), Json{{"logo", ""}}, Json{{"logo", nullptr}}})
        EXPECT_FALSE(runTask(loadCompanyLogoBytes(company)));
    // An empty result alone could also come from a failed request; the count shows that none was
    // sent.
    EXPECT_EQ(server.count(), 0);
}

TEST(PdfFontsTest, UnreadableFontIsNotCachedAndTheNextCallLoads) {
    // Starts without a cached theme, which would otherwise be returned without reading the empty
    // folder.
    PdfFonts::resetCache();
    QTemporaryDir empty;
    PdfFonts::setAssetFolder(empty.path());
    EXPECT_THROW(runTask(PdfFonts::theme()), std::runtime_error);
    // The cache is deliberately not reset here: if the failure had been kept, the next call would
    // fail again. This also puts back the folder that other tests load from.
    PdfFonts::setAssetFolder(QStringLiteral(":/assets/fonts"));
    const PdfTheme theme = runTask(PdfFonts::theme());
    EXPECT_EQ(theme.regularFamily, QStringLiteral("Roboto"));
    EXPECT_EQ(theme.bold(10).weight(), QFont::Bold);
}

} // namespace
