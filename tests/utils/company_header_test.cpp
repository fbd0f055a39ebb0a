/*
 * Checks the lines that print a company's legal identifiers, read from its JSON row. The same rows
 * go through the free functions and through CompanyHeader, which must agree, and through the
 * document, receipt and voucher wordings, which differ only in labels. The words used by the
 * settings form are checked against the row's columns as well.
 */
#include "utils/company_header.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace kesoru;

namespace {

// Every document reads its legal lines from the one table; each wording keeps its own labels.
TEST(LegalLines, OneLinePerNonBlankIdentifierInFixedOrderWithTheWordingsLabels) {
    struct Case {
        const char* what;
        Json company;
        QStringList document, receipt, voucher;
    };
    // A value made only of blanks gives no line, but a value that is shown is not trimmed: " T1 "
    // leaves two spaces after the colon. The number 77 is printed as text.
    const Case cases[] = {
        {"blank rccm, empty id, tax number",
         {{"rccm", "   "}, {"id_national", ""}, {"tax_number", "123"}},
         {QStringLiteral("N° Impôt: 123")},
         {QStringLiteral("N. Impot: 123")},
         {QStringLiteral("N. Impot: 123")}},
        {"all three out of order, a number, values kept as stored",
         {{"tax_number", " T1 "}, {"id_national", 77}, {"rccm", "CD/KIN"}},
         {QStringLiteral("RCCM: CD/KIN"), QStringLiteral("ID NAT: 77"), QStringLiteral("N° Impôt:  T1 ")},
         {QStringLiteral("RCCM: CD/KIN"), QStringLiteral("ID NAT: 77"), QStringLiteral("N. Impot:  T1 ")},
         {QStringLiteral("RCCM: CD/KIN"), QStringLiteral("ID National: 77"), QStringLiteral("N. Impot:  T1 ")}},
        {"null and empty values", {{"rccm", nullptr}, {"id_national", ""}}, {}, {}, {}},
        {"no row", Json(), {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(companyLegalInfoLines(c.company), c.document);
        EXPECT_EQ(companyLegalInfoLines(c.company, LegalWording::Receipt), c.receipt);
        EXPECT_EQ(companyLegalInfoLines(c.company, LegalWording::Voucher), c.voucher);
        // The yes-or-no answer must match the list of lines, so a row of blank values counts as
        // having no legal information.
        EXPECT_EQ(companyHasLegalInfo(c.company), !c.document.isEmpty());

        CompanyHeader header;
        header.company = c.company;
        EXPECT_EQ(header.hasLegalInfo(), !c.document.isEmpty());
        EXPECT_EQ(header.legalLine(), c.document.join(QStringLiteral(" | ")));
        EXPECT_EQ(header.legalLine(LegalWording::Receipt), c.receipt.join(QStringLiteral(" | ")));
    }
    // A header without a company row still has a name to print.
    EXPECT_EQ(CompanyHeader().name(), QStringLiteral("KESORU"));
}

TEST(LegalLines, TheSettingsFormsWordsNameTheCompanyRowsColumns) {
    // Two words, "id_nat" and "id_national", lead to the same column.
    const std::pair<const char*, const char*> words[] = {
        {"rccm", "rccm"}, {"id_nat", "id_national"}, {"id_national", "id_national"}, {"tax_number", "tax_number"}};
    for (const auto& [word, column] : words) EXPECT_STREQ(legalIdentifier(word).key, column) << word;
    // An unknown word throws instead of falling back to some identifier.
    EXPECT_THROW(legalIdentifier("website"), std::out_of_range);
}

} // namespace
