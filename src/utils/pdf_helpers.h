#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QFont>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace kesoru {

// The fonts every document is written in: the application's own Roboto files, so a document
// looks the same whatever fonts the workstation has.
struct PdfTheme {
    QString regularFamily;
    QString boldFamily;

    QFont base(qreal pointSize) const;
    QFont bold(qreal pointSize) const;
};

class PdfFonts {
public:
    // Loads each font file once per process; a file that cannot be read throws and stays
    // uncached, so the next call tries again.
    static QCoro::Task<PdfTheme> theme();

    // Tests: where the font files are read from (":/assets/fonts" by default), and a fresh cache.
    static void setAssetFolder(const QString& folder);
    static void resetCache();
};

// Text the PDF fonts can draw: control characters (line breaks, tabs) as blanks, the rest of
// Latin-1 kept, typographic punctuation, "€" and "œ" spelled out, anything else one "?" per code
// point. Null gives "".
QString sanitizeForPdfText(const std::optional<QString>& text);
// Text a Latin-1 thermal printer prints: accents dropped from the usual letters, other Latin-1
// kept, anything above one "?" per code point. Null gives "".
QString stripAccentsForThermal(const std::optional<QString>& text);

// A map's value as text (numbers in their text form); none when the map, the key or the value is
// absent or null.
std::optional<QString> mapText(const Json& map, const char* key);

// The value as trimmed text; none for null or blank.
std::optional<QString> companyFieldOrNull(const Json& value);

// Where the company's "logo" path lives under the server's web root; none without a path.
std::optional<QString> companyLogoUrl(const Json& company);
// The logo file's bytes, or none on any failure, a status other than 200 or a reply slower
// than the limit. Never throws.
QCoro::Task<std::optional<QByteArray>> loadCompanyLogoBytes(Json company);

// Whole-request limit of the logo download (8 s); tests shorten it.
std::chrono::milliseconds logoTimeout();
void setLogoTimeout(std::chrono::milliseconds timeout);
void resetLogoTimeout();

} // namespace kesoru
