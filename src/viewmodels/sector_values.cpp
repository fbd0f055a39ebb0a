/*
 * Converts between stored text and what sector lists and forms handle: sync marks, search keys,
 * dates and ids. A search lower-cases both sides, with requete preparing the typed text and
 * cleRecherche the row's, before correspond looks for one inside the other.
 */
#include "viewmodels/sector_values.h"

#include "core/clock.h"
#include "viewmodels/form_record.h"

#include <string>

namespace kesoru::sector {

namespace {

const QChar kSeparateur(0x1F); // cannot be typed: a search never spans two texts

} // namespace

// ---- marks

bool aUnIdServeur(const std::optional<QString>& syncId) { return syncId && !syncId->isEmpty(); }

QString marqueEdition(const std::optional<QString>& syncId) {
    return aUnIdServeur(syncId) ? QStringLiteral("update") : QStringLiteral("create");
}

// ---- search

QString requete(const QString& typed) { return typed.trimmed().toLower(); }

QString cleRecherche(const QStringList& texts) {
    QString key;
    for (const QString& t : texts) {
        // Empty leading texts add no separator: "" then "Awa" gives just "awa".
        if (!key.isEmpty()) key += kSeparateur;
        key += t.toLower();
    }
    return key;
}

bool correspond(const QString& cle, const QString& requeteMinuscule) {
    // An empty search matches every row.
    return requeteMinuscule.isEmpty() || cle.contains(requeteMinuscule);
}

// ---- dates

std::optional<QDate> lireDate(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return std::nullopt;
    // Only the first ten characters are parsed, and an eleventh must start a time:
    // "2024-03-05T10:00" reads, "2024-03-051" does not.
    const QDate d = QDate::fromString(text->left(10), Qt::ISODate);
    if (!d.isValid() || (text->size() > 10 && text->at(10) != QLatin1Char('T') && text->at(10) != QLatin1Char(' ')))
        return std::nullopt;
    return d;
}

QDate aujourdhui() {
    const DateTime now = Clock::now();
    return {now.year(), now.month(), now.day()};
}

QString texteDate(const std::optional<QDate>& date) {
    return date ? date->toString(QStringLiteral("yyyy-MM-dd")) : kNonDefinie;
}

std::optional<QString> dateAEnregistrer(const std::optional<QString>& stored, const QString& shown) {
    // The "Non définie" label does not parse, so showing it leaves the stored text as it was.
    const QDate d = QDate::fromString(shown, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid()) return d.toString(QStringLiteral("yyyy-MM-dd"));
    return stored;
}

// ---- a form's values

std::optional<int64_t> idChoisi(const QString& value) {
    bool ok = false;
    // The flag tells an unreadable text from a real 0, as both convert to 0.
    const qlonglong id = value.toLongLong(&ok);
    return ok ? std::optional<int64_t>(id) : std::nullopt;
}

QString texteId(const std::optional<int64_t>& id) { return id ? QString::number(*id) : QString(); }

} // namespace kesoru::sector
