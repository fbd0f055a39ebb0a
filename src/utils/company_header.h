#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace kesoru {

class PdfFlow;
struct PdfTheme;
namespace escpos {
class Generator;
}

// What heads every document of a company: its row as stored, and the logo when it could be
// downloaded. Missing parts are left out; a missing name prints "KESORU".
struct CompanyHeader {
    Json company = Json::object();
    std::optional<QByteArray> logo;

    QString name() const;
    std::optional<QString> field(const char* key) const; // trimmed, none when blank
    QStringList legalLines() const;
    bool hasLegalInfo() const;
    // The legal lines on one line, " | " between them; empty when there is none.
    QString legalLine() const;

    // The company row, then its logo; every failure is silent and leaves that part empty.
    static QCoro::Task<CompanyHeader> load(std::optional<int64_t> companyId);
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
