#pragma once

#include "core/json.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// What the sector lists and forms read and write the same way: the synchronisation marks, the
// plain search, the dates as yyyy-MM-dd, a form's values and the id choices. No widget here.
namespace kesoru::sector {

inline const QString kNonDefinie = QStringLiteral("Non définie");
// Choices shown for a stored id none of the entries stands for (kept unless another is picked).
inline const QString kChoixAbsent = QStringLiteral("—");

// ---- marks

bool aUnIdServeur(const std::optional<QString>& syncId);
// An edit: "update" once the server has the row, else the creation still to be sent.
QString marqueEdition(const std::optional<QString>& syncId);

// ---- plain search: the trimmed text lower-cased, found as one piece (no accent folding, no
// split into words)

QString requete(const QString& typed);
// The texts a row is searched by, lower-cased, each kept apart so a search never spans two.
QString cleRecherche(const QStringList& texts);
bool correspond(const QString& cle, const QString& requeteMinuscule);

// ---- dates: yyyy-MM-dd

std::optional<QDate> lireDate(const std::optional<QString>& text);
QDate aujourdhui(); // the clock's day
QString texteDate(const std::optional<QDate>& date); // the date, or "Non définie"
// What a form's date field saves: the date shown when one is (picked or read), else the stored
// text unchanged (absent, or a text the form could not read).
std::optional<QString> dateAEnregistrer(const std::optional<QString>& stored, const QString& shown);

// ---- a form's values

// A choice between ids held as text ("" for none): the id, none when empty or unreadable.
std::optional<int64_t> idChoisi(const QString& value);
QString texteId(const std::optional<int64_t>& id);

} // namespace kesoru::sector
