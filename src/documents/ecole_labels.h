#pragma once

#include <QDate>
#include <QString>

#include <vector>

// The school's amounts, payment modes and days as its documents and screens write them.
namespace kesoru::ecole {

inline const QString kUsd = QStringLiteral("USD");
inline const QString kCdf = QStringLiteral("CDF");
// Every code but "USD" is francs ("CDF", "FC", anything the server sent).
inline bool enDollars(const QString& devise) { return devise == kUsd; }
inline QString deviseNormale(const QString& devise) { return enDollars(devise) ? kUsd : kCdf; }
// 2 decimals in dollars, none in francs: "60", "12.50".
QString montantDevise(double value, const QString& devise);
// The same followed by the code as given: "60 CDF", "12.50 USD".
QString texteMontant(double value, const QString& devise);

struct ModePaiement {
    QString code;
    QString label;
};
const std::vector<ModePaiement>& modesPaiement();
QString libelleMode(const QString& code); // the code itself when it has no label

QString jourIso(const QDate& d); // yyyy-MM-dd

} // namespace kesoru::ecole
