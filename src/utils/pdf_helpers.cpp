/*
 * Prepares what a document needs before it is laid out: font families, text reduced to characters
 * the output can show, fields read from JSON, and the bytes of the company logo. The font families
 * and the logo time limit sit in function-local statics shared by the whole process, while the
 * text and field functions change no state. Both text clean-ups run through one mapper, each with
 * its own replacement table. The logo address is built from the same key lookup that mapText uses,
 * then fetched asynchronously.
 */
#include "utils/pdf_helpers.h"

#include "core/app_config.h"
#include "core/http.h"

#include <QFile>
#include <QFontDatabase>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace kesoru {

// ---- fonts --------------------------------------------------------------------------------

namespace {

// An empty family name means that the font is not loaded yet; theme() fills each one on first use.
struct FontCache {
    QString folder = QStringLiteral(":/assets/fonts");
    QString regular;
    QString bold;
};

FontCache& fontCache() {
    static FontCache cache;
    return cache;
}

// The family name the file registers under; throws when the file cannot be read or used.
QString loadFontFamily(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Police introuvable: %1").arg(path).toStdString());
    // The font is registered from the bytes just read, and a negative id means Qt could not use
    // them. A failed registration and a font without families end in the same exception.
    const int id = QFontDatabase::addApplicationFontFromData(file.readAll());
    const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
    if (families.isEmpty())
        throw std::runtime_error(QStringLiteral("Police illisible: %1").arg(path).toStdString());
    return families.first();
}

QFont makeFont(const QString& family, qreal pointSize, QFont::Weight weight) {
    QFont font(family);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    // Documents are measured and drawn on the PDF device: hinting would shift widths between them.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferOutline);
    font.setKerning(true);
    return font;
}

} // namespace

QFont PdfTheme::base(qreal pointSize) const { return makeFont(regularFamily, pointSize, QFont::Normal); }
QFont PdfTheme::bold(qreal pointSize) const { return makeFont(boldFamily, pointSize, QFont::Bold); }

// Each family is stored as soon as its file loads, so if the bold file fails, the regular one
// stays cached and is not registered again by the next call. An exception from loading is held in
// the task and comes out where the task is awaited.
QCoro::Task<PdfTheme> PdfFonts::theme() {
    FontCache& cache = fontCache();
    if (cache.regular.isEmpty()) cache.regular = loadFontFamily(cache.folder + QStringLiteral("/Roboto-Regular.ttf"));
    if (cache.bold.isEmpty()) cache.bold = loadFontFamily(cache.folder + QStringLiteral("/Roboto-Bold.ttf"));
    co_return PdfTheme{cache.regular, cache.bold};
}

// Families already cached stay in use after a change of folder; resetCache() must be called as
// well for the new folder to be read.
void PdfFonts::setAssetFolder(const QString& folder) { fontCache().folder = folder; }

// Forgets the family names but keeps the folder. The fonts already registered with Qt stay
// registered.
void PdfFonts::resetCache() {
    fontCache().regular.clear();
    fontCache().bold.clear();
}

// ---- text ---------------------------------------------------------------------------------

namespace {

// The replacements both text operations share, beyond Latin-1.
const char* punctuation(char32_t c) {
    // A null result means "no replacement" and lets the caller go on to its own rules.
    switch (c) {
    case 0x2018:
    case 0x2019: return "'";
    case 0x201C:
    case 0x201D: return "\"";
    case 0x2013:
    case 0x2014: return "-";
    case 0x2026: return "...";
    case 0x20AC: return "EUR";
    case 0x0153: return "oe";
    case 0x0152: return "OE";
    default: return nullptr;
    }
}

const char* thermalReplacement(char32_t c) {
    if (const char* p = punctuation(c)) return p;
    switch (c) {
    case U'à': case U'â': case U'ä': case U'á': case U'ã': return "a";
    case U'ç': return "c";
    case U'é': case U'è': case U'ê': case U'ë': return "e";
    case U'î': case U'ï': case U'í': return "i";
    case U'ô': case U'ö': case U'ó': case U'õ': return "o";
    case U'ù': case U'û': case U'ü': case U'ú': return "u";
    case U'ñ': return "n";
    case U'æ': return "ae";
    case U'À': case U'Â': case U'Ä': case U'Á': return "A";
    case U'Ç': return "C";
    case U'É': case U'È': case U'Ê': case U'Ë': return "E";
    case U'Î': case U'Ï': case U'Í': return "I";
    case U'Ô': case U'Ö': case U'Ó': return "O";
    case U'Ù': case U'Û': case U'Ü': case U'Ú': return "U";
    case U'Ñ': return "N";
    case U'Æ': return "AE";
    default: return nullptr;
    }
}

// A replacement wins over keeping the character, and what is neither replaced nor within Latin-1
// becomes "?". So "Café €5" comes out as "Café EUR5" for a PDF and as "Cafe EUR5" for the thermal
// printer.
template <class Map>
QString mapCodePoints(const QString& text, char32_t keepUpTo, Map replace) {
    // Most texts (names, numbers, dates) come out as they went in: they are handed back shared,
    // without building a copy character by character.
    const bool unchanged = std::all_of(text.begin(), text.end(), [&](QChar q) {
        const char16_t c = q.unicode();
        // Each half of a surrogate pair is above 0xFF, so a text with an emoji fails this test and
        // is rebuilt below.
        return c <= 0xFF && !replace(char32_t(c));
    });
    if (unchanged) return text;
    QString out;
    out.reserve(text.size());
    // Decoding to UTF-32 joins surrogate pairs first, which is why an emoji gives one "?" and not
    // two.
    for (char32_t c : text.toUcs4()) {
        if (const char* r = replace(c)) {
            out.append(QLatin1String(r));
        } else if (c <= keepUpTo) {
            out.append(QString::fromUcs4(&c, 1));
        } else if (c <= 0xFF) {
            out.append(QChar(char16_t(c)));
        } else {
            out.append(QLatin1Char('?'));
        }
    }
    return out;
}

} // namespace

QString sanitizeForPdfText(const std::optional<QString>& text) {
    if (!text) return QString();
    // A line break or a tab inside a cell would be dropped by the layout, gluing the words
    // around it: each control character stands as a blank.
    return mapCodePoints(*text, 0xFF, [](char32_t c) -> const char* {
        // Control characters are replaced one by one, so a CR LF pair becomes two blanks.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return " ";
        return punctuation(c);
    });
}

QString stripAccentsForThermal(const std::optional<QString>& text) {
    if (!text) return QString();
    // The thermal table has no entry for control characters, so a line break passes through here,
    // unlike in the PDF text.
    return mapCodePoints(*text, 0x7E, thermalReplacement);
}

// ---- company ------------------------------------------------------------------------------

std::optional<QString> companyFieldOrNull(const Json& value) {
    QString text;
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) text = QString::fromStdString(value.get<std::string>());
    else if (value.is_number_float()) text = http::formatReal(value.get<double>());
    else text = QString::fromStdString(value.dump());
    // Trimming comes before the blank test and the trimmed form is returned: "  " gives none and "
    // 12 " gives "12".
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

namespace {
// Gives a reference into `company`, or to one shared null value when it is not an object or lacks
// the key, so callers need a single null test. The reference must not be kept longer than the map
// it came from.
const Json& fieldOf(const Json& company, const char* key) {
    static const Json none;
    if (!company.is_object()) return none;
    const auto it = company.find(key);
    return it == company.end() ? none : *it;
}

// The stored text form: the blank test trims, the line keeps the value as it was written.
QString storedText(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_number_float()) return http::formatReal(value.get<double>());
    return QString::fromStdString(value.dump());
}
} // namespace

std::optional<QString> mapText(const Json& map, const char* key) {
    const Json& value = fieldOf(map, key);
    // Null alone counts as absent: a blank string is returned as it stands, where
    // companyFieldOrNull would give none.
    if (value.is_null()) return std::nullopt;
    return storedText(value);
}


// ---- logo ---------------------------------------------------------------------------------

namespace {
constexpr std::chrono::milliseconds kLogoTimeout{8000};
// One limit for the whole process, read when a download starts, so a change does not touch a
// request already under way.
std::chrono::milliseconds& logoLimit() {
    static std::chrono::milliseconds limit = kLogoTimeout;
    return limit;
}
} // namespace

std::chrono::milliseconds logoTimeout() { return logoLimit(); }
void setLogoTimeout(std::chrono::milliseconds timeout) { logoLimit() = timeout; }
void resetLogoTimeout() { logoLimit() = kLogoTimeout; }

std::optional<QString> companyLogoUrl(const Json& company) {
    const Json& logo = fieldOf(company, "logo");
    if (!logo.is_string()) return std::nullopt;
    QString path = QString::fromStdString(logo.get<std::string>());
    if (path.isEmpty()) return std::nullopt;
    // The leading run of "../" and "/" goes first, so a path that starts with a backslash keeps
    // one "/" once backslashes become slashes.
    qsizetype start = 0;
    // For "../../uploads/logo.png", `start` goes 0, 3, 6 and the path kept is "uploads/logo.png".
    for (;;) {
        if (path.mid(start, 3) == QLatin1String("../")) start += 3;
        else if (path.mid(start, 1) == QLatin1String("/")) start += 1;
        else break;
    }
    path = path.mid(start).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return AppConfig::serverBaseUrl() + path;
}

QCoro::Task<std::optional<QByteArray>> loadCompanyLogoBytes(Json company) {
    const std::optional<QString> url = companyLogoUrl(company);
    if (!url) co_return std::nullopt;
    const http::Response response = co_await http::get(QUrl(*url), logoTimeout());
    // The body is passed on undecoded, so it is for the caller to find out whether it is an image.
    if (!response.replied() || response.status != 200) co_return std::nullopt;
    co_return response.body;
}

} // namespace kesoru
