/*
 * Loads a company's row and logo and prints them as the heading of documents. load fills a fresh
 * CompanyHeader through reload, which reads the local row first because the logo is looked up from
 * it. addCompanyHeader draws the result on a PDF flow and companyTicketHeader turns it into ticket
 * bytes; both leave out blank fields and take the legal line from one table of identifiers.
 */
#include "utils/company_header.h"

#include "services/database/company_store.h"
#include "utils/escpos.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"

#include <stdexcept>
#include <string>

namespace kesoru {

namespace {
const QColor kLegalGrey(0x75, 0x75, 0x75);

// The row order is the print order, and the three labels follow the values of LegalWording:
// Voucher is 2, so the second row prints "ID National: ".
constexpr LegalIdentifier kLegalIdentifiers[] = {
    {"rccm", "rccm", "RCCM", {"RCCM: ", "RCCM: ", "RCCM: "}},
    {"id_national", "id_nat", "ID NAT", {"ID NAT: ", "ID NAT: ", "ID National: "}},
    {"tax_number", "tax_number", "N° fiscal", {"N° Impôt: ", "N. Impot: ", "N. Impot: "}},
};
} // namespace

const LegalIdentifier& legalIdentifier(std::string_view name) {
    // Both words are accepted: "id_national" and "id_nat" find the same row.
    for (const LegalIdentifier& identifier : kLegalIdentifiers)
        if (name == identifier.key || name == identifier.settingsKey) return identifier;
    throw std::out_of_range("no legal identifier " + std::string(name));
}

QStringList companyLegalInfoLines(const Json& company, LegalWording wording) {
    QStringList lines;
    for (const LegalIdentifier& identifier : kLegalIdentifiers) {
        const std::optional<QString> value = mapText(company, identifier.key);
        // Trimming only tests for blankness; the value is printed with its own spaces.
        if (value && !value->trimmed().isEmpty())
            lines.append(QString::fromUtf8(identifier.printed[static_cast<int>(wording)]) + *value);
    }
    return lines;
}

bool companyHasLegalInfo(const Json& company) { return !companyLegalInfoLines(company).isEmpty(); }

std::optional<QString> CompanyHeader::field(const char* key) const {
    std::optional<QString> value = mapText(company, key);
    if (!value) return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return *value;
}

QString CompanyHeader::name() const { return field("company_name").value_or(QStringLiteral("KESORU")); }

QStringList CompanyHeader::legalLines(LegalWording wording) const { return companyLegalInfoLines(company, wording); }

bool CompanyHeader::hasLegalInfo() const { return companyHasLegalInfo(company); }

QString CompanyHeader::legalLine(LegalWording wording) const { return legalLines(wording).join(QStringLiteral(" | ")); }

QCoro::Task<CompanyHeader> CompanyHeader::load(std::optional<int64_t> companyId) {
    // Starts empty, so a row that reload cannot read stays empty here instead of keeping older
    // data.
    const auto header = std::make_shared<CompanyHeader>();
    QCoro::Task<void> reading = reload(header, companyId);
    co_await reading;
    CompanyHeader loaded = std::move(*header);
    co_return loaded;
}

// The pointer is taken by value, so the header stays alive across the suspension even when its
// owner lets go of it. Without an id nothing changes.
QCoro::Task<void> CompanyHeader::reload(std::shared_ptr<CompanyHeader> header, std::optional<int64_t> companyId) {
    if (!companyId) co_return;
    try {
        if (std::optional<Json> row = CompanyStore().getCompanyLocal(*companyId)) header->company = std::move(*row);
    } catch (...) {
        // The row loaded before stays.
    }
    // A copy is given away, since the header must keep its row. After a failed read this is the
    // earlier row, and its logo is still tried.
    Json company = header->company;
    QCoro::Task<std::optional<QByteArray>> downloading = loadCompanyLogoBytes(std::move(company));
    if (std::optional<QByteArray> logo = co_await downloading) header->logo = std::move(logo);
}

void addCompanyHeader(PdfFlow& flow, const PdfTheme& theme, const CompanyHeader& header) {
    if (header.logo) {
        // Bytes that do not decode as an image are skipped, and the name comes first.
        const QImage logo = QImage::fromData(*header.logo);
        if (!logo.isNull()) flow.image(logo, 40, 6);
    }
    flow.text(sanitizeForPdfText(header.name()), theme.bold(13), Qt::AlignHCenter);
    if (const auto address = header.field("address")) flow.text(sanitizeForPdfText(*address), theme.base(8), Qt::AlignHCenter);
    if (const auto phone = header.field("phone"))
        flow.text(QStringLiteral("Tél: ") + sanitizeForPdfText(*phone), theme.base(8), Qt::AlignHCenter);
    if (header.hasLegalInfo()) flow.text(sanitizeForPdfText(header.legalLine()), theme.base(7), Qt::AlignHCenter, kLegalGrey);
}

std::optional<QImage> ticketLogo(const QByteArray& bytes) {
    QImage image = QImage::fromData(bytes);
    if (image.isNull()) return std::nullopt;
    // The height limit applies to the already reduced picture: 400 by 400 becomes 180 by 180, then
    // 90 by 90. Smaller pictures are not enlarged.
    if (image.width() > 180) image = image.scaledToWidth(180, Qt::SmoothTransformation);
    if (image.height() > 90) image = image.scaledToHeight(90, Qt::SmoothTransformation);
    if (image.isNull()) return std::nullopt;
    return image;
}

// The generator remembers the last style it emitted, so these bytes must go out in the order they
// were made with it.
QByteArray companyTicketHeader(escpos::Generator& g, const CompanyHeader& header) {
    using namespace escpos;
    const Style centred{Align::Center, false, false};
    QByteArray out;
    if (header.logo)
        if (const std::optional<QImage> logo = ticketLogo(*header.logo)) out += g.image(*logo, Align::Center);
    out += g.text(stripAccentsForThermal(header.name()), Style{Align::Center, true, true});
    if (const auto address = header.field("address")) out += g.text(stripAccentsForThermal(*address), centred);
    if (const auto phone = header.field("phone")) out += g.text(QStringLiteral("Tel: ") + stripAccentsForThermal(*phone), centred);
    if (header.hasLegalInfo()) out += g.text(stripAccentsForThermal(header.legalLine()), centred);
    return out;
}

} // namespace kesoru
