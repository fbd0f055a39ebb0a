#include "utils/company_header.h"

#include "services/database/company_store.h"
#include "utils/escpos.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"

namespace kesoru {

namespace {
const QColor kLegalGrey(0x75, 0x75, 0x75);
}

std::optional<QString> CompanyHeader::field(const char* key) const {
    std::optional<QString> value = mapText(company, key);
    if (!value) return std::nullopt;
    const QString trimmed = value->trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return *value;
}

QString CompanyHeader::name() const { return field("company_name").value_or(QStringLiteral("KESORU")); }

QStringList CompanyHeader::legalLines() const { return companyLegalInfoLines(company); }

bool CompanyHeader::hasLegalInfo() const { return companyHasLegalInfo(company); }

QString CompanyHeader::legalLine() const { return legalLines().join(QStringLiteral(" | ")); }

QCoro::Task<CompanyHeader> CompanyHeader::load(std::optional<int64_t> companyId) {
    CompanyHeader header;
    if (!companyId) co_return header;
    try {
        if (std::optional<Json> row = CompanyStore().getCompanyLocal(*companyId)) header.company = std::move(*row);
    } catch (...) {
        co_return header;
    }
    Json company = header.company;
    header.logo = co_await loadCompanyLogoBytes(std::move(company));
    co_return header;
}

void addCompanyHeader(PdfFlow& flow, const PdfTheme& theme, const CompanyHeader& header) {
    if (header.logo) {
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
    if (image.width() > 180) image = image.scaledToWidth(180, Qt::SmoothTransformation);
    if (image.height() > 90) image = image.scaledToHeight(90, Qt::SmoothTransformation);
    if (image.isNull()) return std::nullopt;
    return image;
}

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
