#pragma once

#include "core/json.h"

#include <QCoro/QCoroTask>

#include <QByteArray>
#include <QRectF>
#include <QString>

#include <optional>

class QPainter;

namespace kesoru {

struct PdfTheme;

// What a tax receipt prints. `numero` is printed as given (the caller adds " (provisoire)").
struct TaxRecu {
    std::optional<QString> agent;
    std::optional<QString> reference;
    std::optional<Json> company;
    QString contribuable;
    QString date; // dd/MM/yyyy
    QString devise;
    double montant = 0;
    std::optional<QByteArray> logo;
    QString numero;
    QString taxe;
    // The "Agent" row whenever there is an agent, an empty one included (a receipt reopened
    // later); otherwise only for a name that is not empty.
    bool agentMemeVide = false;
    // Not empty: the verification block with its QR code.
    QString qrToken;
};

// "1500 CDF", "12.50 USD": two decimals in dollars, none in any other currency.
QString texteMontantTaxe(double montant, const QString& devise);

// The receipt: one A4 page, 2 cm margins.
QByteArray taxRecuPdf(const TaxRecu& recu, const PdfTheme& theme);

// The provisional receipt of a payment just queued: its batch id followed by " (provisoire)",
// never a QR code.
QCoro::Task<QByteArray> buildTaxRecuPdfBytes(std::optional<QString> agent, std::optional<QString> reference,
                                             std::optional<Json> company, QString contribuable, QString date,
                                             QString devise, double montant, std::optional<QByteArray> logo,
                                             QString numero, QString taxe);

// The server's public page that checks a receipt, the token appended unchanged.
QString buildTaxRecuVerifyUrl(const QString& token);

// `text` as a black QR code filling `box` (a square), one rectangle per dark module. False when
// the text cannot be encoded.
bool drawQrCode(QPainter& painter, const QRectF& box, const QString& text);

} // namespace kesoru
