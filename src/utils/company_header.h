#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace kesoru {

class PdfFlow;
struct PdfTheme;
namespace escpos {
class Generator;
}

// How a document words its legal lines. Most print the first; the receipts of the salon and of
// the rental print the second; the withdrawal voucher's ticket the third.
enum class LegalWording { Document, Receipt, Voucher };

// The company's legal identifiers, one row each in the order every document prints them: its
// column in the company row, the word and label the company settings form gives it, and the
// label printed before its value in each wording.
struct LegalIdentifier {
    const char* key;
    const char* settingsKey;
    const char* settingsLabel;
    const char* printed[3]; // by LegalWording; UTF-8
};

// The identifier of that company-row column or settings word; an unknown name is a programming
// error and throws std::out_of_range.
const LegalIdentifier& legalIdentifier(std::string_view keyOrSettingsKey);

// One line per identifier whose value is not blank once trimmed: the wording's label, then the
// value as stored. A missing or null row gives none.
QStringList companyLegalInfoLines(const Json& company, LegalWording wording = LegalWording::Document);
bool companyHasLegalInfo(const Json& company);

// What heads every document of a company: its row as stored, and the logo when it could be
// downloaded. Missing parts are left out; a missing name prints "KESORU".
struct CompanyHeader {
    Json company = Json::object(); // empty until loaded
    std::optional<QByteArray> logo;

    QString name() const;
    std::optional<QString> field(const char* key) const; // as stored; none when blank once trimmed
    QStringList legalLines(LegalWording wording = LegalWording::Document) const;
    bool hasLegalInfo() const;
    // The legal lines on one line, " | " between them; empty when there is none.
    QString legalLine(LegalWording wording = LegalWording::Document) const;

    // The company row, then its logo; every failure is silent and leaves that part empty.
    static QCoro::Task<CompanyHeader> load(std::optional<int64_t> companyId);
    // The same read into a header a screen keeps and redraws from: a failure to read the row
    // keeps the row loaded before, a failed download the logo loaded before.
    static QCoro::Task<void> reload(std::shared_ptr<CompanyHeader> header, std::optional<int64_t> companyId);
};

// Logo in a 40 pt box, name in bold 13 pt, address and "Tél: " + phone in 8 pt, legal line in
// grey 7 pt, all centred.
void addCompanyHeader(PdfFlow& flow, const PdfTheme& theme, const CompanyHeader& header);

// The logo as a ticket prints it: at most 180 dots wide, then at most 90 high, proportions kept.
// None when the bytes are not an image.
std::optional<QImage> ticketLogo(const QByteArray& bytes);

// Logo (when it decodes), name in bold double size, address, "Tel: " + phone and the legal line,
// centred and without accents.
QByteArray companyTicketHeader(escpos::Generator& generator, const CompanyHeader& header);

} // namespace kesoru
