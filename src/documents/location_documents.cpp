/*
 * Turns rental reservations and returns into printable output: thermal receipt lines, single-page
 * PDF receipts and landscape PDF reports. Receipts read a Json map through small tolerant readers,
 * while reports take typed rows and total them per currency. A ticket is first built as a list of
 * styled lines and then encoded to printer bytes, with the company name required as the first
 * line. Each PDF has a layout function that does the drawing and a public function that hands it
 * to layOutOnWorker with its data moved in. Wording, dates, currency labels and the settled
 * threshold come from shared rules, so ticket and PDF mostly differ in accents, widths and
 * colours.
 */
#include "documents/location_documents.h"

#include "core/date_text.h"
#include "core/readers.h"
#include "utils/document_layout.h"
#include "utils/money_format.h"
#include "utils/pdf_helpers.h"
#include "utils/pdf_layout.h"
#include "utils/print_share_service.h"
#include "utils/report_pdf.h"
#include "utils/ticket_lines.h"

#include <QDateTime>
#include <QPageSize>
#include <QPainter>

#include <cmath>
#include <memory>

namespace kesoru::location {

namespace {

using escpos::Align;
using escpos::Style;

const QColor kDarkGrey(0x42, 0x42, 0x42);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kLightGrey(0xBD, 0xBD, 0xBD);
const QColor kRed(0xC6, 0x28, 0x28);
const QColor kGreen(0x2E, 0x7D, 0x32);

double nombre(const Json& map, const char* key) { return _toDouble(lookup(map, key)); }
// Returns a reference in every case: into the map when the key holds an array, otherwise to one
// shared empty array. Callers can loop without a check, but the map has to outlive the reference.
const Json& liste(const Json& map, const char* key) {
    static const Json vide = Json::array();
    const Json* v = lookup(map, key);
    return v && v->is_array() ? *v : vide;
}
// Applied to text that comes from data. The fixed ticket wordings are already typed without
// accents ("Telephone", "Paye"), so a new literal should be too.
QString thermique(const QString& t) { return stripAccentsForThermal(t); }

// Trimming removes the joining space when one of the two names is empty, so a lone last name
// prints without a leading blank. When both are empty the result is "Client".
QString nomDuClient(const Json& d) {
    const QString nom = (texte(d, "first_name") + QLatin1Char(' ') + texte(d, "last_name")).trimmed();
    return nom.isEmpty() ? QStringLiteral("Client") : nom;
}
// Only the exact code "USD" counts as dollars; a missing or different code falls back to "CDF",
// which the amounts then show as "FC".
QString devise(const Json& d) { return estUsd(texte(d, "devise")) ? QStringLiteral("USD") : QStringLiteral("CDF"); }
int decimales(const QString& dev) { return estUsd(dev) ? 2 : 0; }

LigneTicket ligne(const QString& t, Style s = {}) { return {t, s, false}; }
// A separator carries no text: encoderTicket looks at the rule flag first and prints a horizontal
// line instead of the text.
LigneTicket regle() { return {QString(), {}, true}; }
Style centre(bool bold = false) { return {.align = Align::Center, .bold = bold}; }
Style gras() { return {.bold = true}; }

// Name, address, phone and legal line, centred and without accents.
void enteteTicket(std::vector<LigneTicket>& out, const CompanyHeader& e) {
    // The name has to be pushed before anything else, because encoderTicket hands the style of the
    // first line to the receipt frame and skips that line in the body.
    out.push_back(ligne(thermique(e.name()), {.align = Align::Center, .bold = true, .doubleSize = true}));
    // The optional only decides whether the line is printed; the text itself is read from the
    // company map, so an absent address or phone leaves no blank line.
    for (const char* key : {"address", "phone"})
        if (const std::optional<QString> v = e.field(key))
            out.push_back(ligne(thermique(texte(e.company, key)), centre()));
    if (e.hasLegalInfo()) out.push_back(ligne(thermique(e.legalLine(LegalWording::Receipt)), centre()));
    out.push_back(regle());
}

// The time is passed in rather than read here, so the caller decides which moment is printed and
// the same inputs give the same lines.
void piedTicket(std::vector<LigneTicket>& out, const DateTime& now) {
    out.push_back(regle());
    out.push_back(ligne(QStringLiteral("Merci de votre confiance !"), centre()));
    out.push_back(ligne(dateHeureRecu(now), centre()));
}

// Whole quantities print without decimals and others with one: 2 gives "2" and 2.5 gives "2.5".
// The 1e-9 margin keeps a value such as 2.9999999999, off only by floating-point noise, in the
// whole-number case.
QString quantiteTicket(double q) {
    const double entier = std::round(q);
    return std::abs(q - entier) < 1e-9 ? money::fixe(q, 0) : money::fixe(q, 1);
}

// The label takes 18 columns and the amount 14, which together fill the 32 columns used across the
// ticket. Changing one width means changing the other.
LigneTicket montantTicket(const QString& label, const QString& montant, Style s = {}) {
    return ligne(ticket::fitLeft(label, 18) + ticket::fitRight(montant, 14), s);
}

// The pdf flag picks the accented wording; the ticket gets plain letters and a shortened refund
// label. A type not listed here is printed as its raw code rather than dropped.
QString typePaiement(const QString& type, bool pdf) {
    if (type == QLatin1String("avance")) return QStringLiteral("Avance");
    if (type == QLatin1String("solde")) return QStringLiteral("Solde");
    if (type == QLatin1String("caution_encaissee"))
        return pdf ? QStringLiteral("Caution encaissée") : QStringLiteral("Caution encaissee");
    if (type == QLatin1String("caution_remboursee"))
        return pdf ? QStringLiteral("Caution remboursée") : QStringLiteral("Caution rembours.");
    if (type == QLatin1String("frais_supplementaires")) return QStringLiteral("Frais suppl.");
    return type;
}

// Tries the general parser first, then a plain yyyy-MM-dd day taken as a local date. A value that
// is not a string, is blank or fits neither form gives nullopt, and each caller chooses its own
// fallback.
std::optional<DateTime> lireDate(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    const QString raw = QString::fromStdString(value.get<std::string>()).trimmed();
    if (raw.isEmpty()) return std::nullopt;
    if (std::optional<DateTime> t = DateTime::parse(raw)) return t;
    const QDate d = QDate::fromString(raw, QStringLiteral("yyyy-MM-dd"));
    if (d.isValid()) return DateTime::local(d.year(), d.month(), d.day());
    return std::nullopt;
}

// The days a reserved line was priced for: its total over quantity × unit price, when that is
// a whole number. A line of one day is said so only on a one-day reservation (a hall's six-hour
// or evening rate is one unit too).
std::optional<int> joursDeLigne(const Json& reservation, const Json& item) {
    // For 1 × 300000 with a line total of 600000, the unit is 300000 and the ratio is 2, so the
    // line was priced for two days.
    const double unite = nombre(item, "quantite") * nombre(item, "prix_unitaire");
    // Guards the division below: a zero quantity or price has no usable ratio. Written as a
    // negated comparison, it also turns away NaN.
    if (!(unite > 0)) return std::nullopt;
    const double n = std::round(nombre(item, "prix_total") / unite);
    // Rounding alone would accept a wrong count. With a unit of 300000 and a total of 450000, 1.5
    // rounds to 2, but 2 × 300000 misses the total by 150000, so no day count is given.
    if (n < 1 || std::abs(nombre(item, "prix_total") - unite * n) > 0.01) return std::nullopt;
    // From two days up the price itself is the proof and the dates are not consulted. Only a ratio
    // of 1 is ambiguous and goes on to the date check.
    if (n >= 2) return int(n);
    const Json* sortie = lookup(reservation, "date_sortie");
    const Json* retour = lookup(reservation, "date_retour");
    const std::optional<DateTime> a = sortie ? lireDate(*sortie) : std::nullopt;
    const std::optional<DateTime> b = retour ? lireDate(*retour) : std::nullopt;
    if (!a || !b) return std::nullopt;
    // Counts calendar days and ignores the hours, so leaving one evening and returning the next
    // morning is a span of 1 and still one day. A line priced once on a reservation from the 1st
    // to the 4th has a span of 3 and shows no day count.
    const qint64 span = QDate(a->year(), a->month(), a->day()).daysTo(QDate(b->year(), b->month(), b->day()));
    return span <= 1 ? std::optional<int>(1) : std::nullopt;
}

// "1 × 300000 × 2 j = 600000" (`fois` is "x" on the ticket).
QString detailLigne(const Json& reservation, const Json& item, int decimales, const QString& fois) {
    QString out = quantiteTicket(nombre(item, "quantite")) + fois + money::fixe(nombre(item, "prix_unitaire"), decimales);
    // When the days cannot be told, this factor is simply left out and the line reads "1 × 300000
    // = 300000".
    if (const std::optional<int> jours = joursDeLigne(reservation, item)) out += fois + QString::number(*jours) + QStringLiteral(" j");
    return out + QStringLiteral(" = ") + money::fixe(nombre(item, "prix_total"), decimales);
}

// ---- PDF pieces

struct Colonne {
    // A relative weight, not a width: rangee divides it by the sum of the row's weights. Weights
    // 2.4, 1, 1 and 1 add up to 5.4, giving the first column about 44% of the width and the others
    // about 18.5% each.
    qreal poids;
    Qt::Alignment align;
};

// One row of a receipt table: the cells side by side, each wrapped in its share of the width.
void rangee(PdfFlow& flow, const std::vector<Colonne>& cols, const QStringList& cells, const QFont& font) {
    // Works in two passes: first the column widths and the height of the tallest wrapped cell,
    // then one block of that height in which the cells are drawn. This keeps a long name from
    // running into the next row.
    qreal total = 0;
    for (const Colonne& c : cols) total += c.poids;
    std::vector<qreal> widths;
    qreal h = 0;
    for (size_t i = 0; i < cols.size(); ++i) {
        widths.push_back(flow.width() * cols[i].poids / total);
        // The 4 points taken off match the 2 points of padding on each side used when drawing.
        // Measuring with another width would wrap the text differently from what is drawn. A cell
        // missing from the list reads as an empty string.
        h = std::max(h, flow.wrappedHeight(cells.value(int(i)), font, widths.back() - 4));
    }
    // The callback captures copies of the widths, cells and font, so it does not depend on this
    // call's local variables still existing when it paints.
    flow.block(h + 4, [=](QPainter& p, const QRectF& box) {
        qreal x = box.left();
        for (size_t i = 0; i < cols.size(); ++i) {
            PdfFlow::drawWrapped(p, QRectF(x + 2, box.top() + 2, widths[i] - 4, h), cells.value(int(i)), font,
                                 cols[i].align, Qt::black);
            x += widths[i];
        }
    });
}

// Shorter than the ticket header: it prints the address and legal line when present but no phone.
// The title is drawn as given, so callers pass fixed wording, while company texts go through the
// PDF sanitiser.
void enteteRecuPdf(PdfFlow& flow, const PdfTheme& theme, const CompanyHeader& e, const QString& titre) {
    flow.text(sanitizeForPdfText(e.name()), theme.bold(13), Qt::AlignHCenter);
    if (e.field("address")) flow.text(sanitizeForPdfText(texte(e.company, "address")), theme.base(8), Qt::AlignHCenter);
    if (e.hasLegalInfo())
        flow.text(sanitizeForPdfText(e.legalLine(LegalWording::Receipt)), theme.base(7), Qt::AlignHCenter, kDarkGrey);
    flow.gap(6);
    flow.text(titre, theme.bold(13), Qt::AlignHCenter);
    flow.rule(0.5, Qt::black, 2, 4);
}

// The page measures in points shared by both receipts: the whole sheet and its margins for
// rendering, and the width left between the margins for laying out the flow.
struct Pose {
    QRectF full;
    QMarginsF margins;
    qreal width;
};
// On A4 with 20 mm margins, the sheet is about 595 points wide and each side margin about 57,
// leaving about 481 points for text.
Pose poser(const QPageLayout& page) {
    const QRectF full = page.fullRectPoints();
    const QMarginsF m = page.marginsPoints();
    return {full, m, full.width() - m.left() - m.right()};
}

} // namespace

// Strings are returned as they are, because dumping them would add quotes. Other values are
// dumped, so a number 12 reads as "12", and a key that lookup does not find gives an empty string.
QString texte(const Json& item, const char* key) {
    const Json* v = lookup(item, key);
    if (!v) return {};
    if (v->is_string()) return QString::fromStdString(v->get<std::string>());
    return QString::fromStdString(v->dump());
}

// The comparison is exact and case-sensitive. Every currency choice in these documents rests on
// it: label, decimals and which total an amount joins.
bool estUsd(const QString& devise) { return devise == QLatin1String("USD"); }
QString libelleDevise(const QString& devise) { return estUsd(devise) ? QStringLiteral("USD") : QStringLiteral("FC"); }

// Dollars carry two decimals and everything else none: 12.5 in USD gives "12.50 USD", 300000 in
// CDF gives "300000 FC".
QString texteMontant(double value, const QString& devise) {
    return money::fixe(value, estUsd(devise) ? 2 : 0) + QLatin1Char(' ') + libelleDevise(devise);
}

QString dateAffichee(const QDate& date) { return date.toString(QStringLiteral("dd/MM/yyyy")); }
// Year-first form, also used in the report file names, where it sorts by date and brings in no
// slashes.
QString dateEnvoyee(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

QString textePeriodeRapport(const std::optional<Periode>& periode) {
    if (!periode) return QStringLiteral("toutes dates confondues");
    return dateAffichee(periode->debut) + QStringLiteral(" au ") + dateAffichee(periode->fin);
}

// An unknown code is shown as its own label in the neutral tone, so a status added elsewhere stays
// readable until it gets a case here.
Statut statut(const QString& code) {
    if (code == QLatin1String("en_attente")) return {QStringLiteral("En attente"), StatusTone::Warning};
    if (code == QLatin1String("confirmee")) return {QStringLiteral("Confirmée"), StatusTone::Info};
    if (code == QLatin1String("en_cours")) return {QStringLiteral("En cours"), StatusTone::Warning};
    if (code == QLatin1String("retournee")) return {QStringLiteral("Retournée"), StatusTone::Success};
    if (code == QLatin1String("annulee")) return {QStringLiteral("Annulée"), StatusTone::Danger};
    return {code, StatusTone::Neutral};
}

double resteDu(const LocationReservation& r) { return r.montantTotal - r.montantPaye; }
// Dollars and francs are summed apart and never converted. Rows are not filtered by status, so a
// caller wanting some left out has to remove them first.
TotauxReservations totaux(const std::vector<LocationReservation>& rows) {
    TotauxReservations t;
    t.nombre = int(rows.size());
    for (const LocationReservation& r : rows) {
        if (estUsd(r.devise)) {
            t.totalUsd += r.montantTotal;
            t.payeUsd += r.montantPaye;
        } else {
            t.totalFc += r.montantTotal;
            t.payeFc += r.montantPaye;
        }
    }
    return t;
}

TotauxRetours totauxRetours(const std::vector<LocationRetour>& rows) {
    TotauxRetours t;
    t.nombre = int(rows.size());
    for (const LocationRetour& r : rows) {
        // The choice made here steers the three sums below: a parenthesised conditional between
        // two fields is itself assignable, so each amount is added straight to the dollar or franc
        // total.
        const bool usd = estUsd(r.devise);
        (usd ? t.fraisUsd : t.fraisFc) += r.montantFraisSupplementaires;
        (usd ? t.rembourseUsd : t.rembourseFc) += r.montantCautionRemboursee;
        (usd ? t.ajouteUsd : t.ajouteFc) += r.montantAjouteSolde;
    }
    return t;
}

// Null gives an empty string, a readable date gives dd/MM/yyyy ("2024-03-05" becomes
// "05/03/2024"), and text that cannot be read as a date is printed unchanged so that the reader
// still sees what was stored.
QString dateRecu(const Json& value) {
    if (value.is_null()) return {};
    const QString raw = value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
    const std::optional<DateTime> t = lireDate(value);
    if (!t) return raw;
    return QStringLiteral("%1/%2/%3")
        .arg(t->day(), 2, 10, QLatin1Char('0'))
        .arg(t->month(), 2, 10, QLatin1Char('0'))
        .arg(t->year(), 4, 10, QLatin1Char('0'));
}

QString dateHeureRecu(const DateTime& t) { return dayMinuteText(t); }

// Unlike dateRecu, an unreadable or absent value becomes "-" instead of the raw text, which keeps
// payment history lines short.
QString dateHeureRecu(const Json& value) {
    const std::optional<DateTime> t = lireDate(value);
    return t ? dateHeureRecu(*t) : QStringLiteral("-");
}

// Builds the lines only and encodes nothing; encoderTicket does that afterwards. Optional parts
// (phone, deposit, payment history) are skipped whole, together with their separator where they
// have one.
std::vector<LigneTicket> lignesTicketReservation(const Json& d, const CompanyHeader& entete, const DateTime& now) {
    std::vector<LigneTicket> out;
    const QString dev = devise(d);
    const int dec = decimales(dev);
    enteteTicket(out, entete);
    out.push_back(ligne(QStringLiteral("RESERVATION LOCATION"), centre(true)));
    out.push_back(regle());
    out.push_back(ligne(QStringLiteral("Client : ") + thermique(nomDuClient(d))));
    const QString phone = texte(d, "phone");
    if (!phone.trimmed().isEmpty()) out.push_back(ligne(QStringLiteral("Telephone : ") + phone));
    out.push_back(ligne(QStringLiteral("N. : ") + texte(d, "numero_reservation")));
    // lookup can return a null pointer, so a null Json stands in for a missing date and dateRecu
    // turns it into an empty text after the label.
    out.push_back(ligne(QStringLiteral("Sortie : ") + dateRecu(lookup(d, "date_sortie") ? *lookup(d, "date_sortie") : Json())));
    out.push_back(
        ligne(QStringLiteral("Retour prevu : ") + dateRecu(lookup(d, "date_retour") ? *lookup(d, "date_retour") : Json())));
    // Prints the stored code with its underscores as spaces, so "en_cours" reads "en cours"; the
    // labels of statut() are for the report.
    out.push_back(ligne(QStringLiteral("Statut : ") + thermique(texte(d, "statut").replace(QLatin1Char('_'), QLatin1Char(' ')))));
    out.push_back(regle());
    // The name on its line, then quantity, price, days and total: a hall over two days reads so.
    for (const Json& item : liste(d, "items")) {
        // Cut at 32 characters to stay on one ticket line, since the figures have the next line to
        // themselves.
        out.push_back(ligne(thermique(texte(item, "nom")).left(32), gras()));
        out.push_back(ligne(ticket::fitRight(detailLigne(d, item, 0, QStringLiteral(" x ")), 32)));
    }
    out.push_back(regle());
    const double total = nombre(d, "montant_total");
    const double paye = nombre(d, "montant_paye");
    const double reste = total - paye;
    out.push_back(montantTicket(QStringLiteral("TOTAL"), texteMontant(total, dev), gras()));
    out.push_back(montantTicket(QStringLiteral("Paye"), texteMontant(paye, dev)));
    // A remainder up to 0.01 counts as settled, so rounding noise does not show as a debt: 100 due
    // with 99.995 paid leaves 0.005 and prints "Soldee". An overpayment gives a negative remainder
    // and lands there too.
    if (reste > 0.01) out.push_back(montantTicket(QStringLiteral("Reste a payer"), texteMontant(reste, dev), gras()));
    else out.push_back(ligne(QStringLiteral("* Soldee"), gras()));
    const double caution = nombre(d, "caution_totale");
    const double rembourse = nombre(d, "caution_remboursee");
    // The refund is nested under the deposit: without a deposit taken, the ticket prints neither
    // line.
    if (caution > 0) {
        out.push_back(montantTicket(QStringLiteral("Caution percue"), texteMontant(caution, dev)));
        if (rembourse > 0) out.push_back(montantTicket(QStringLiteral("Caution rembours."), texteMontant(rembourse, dev)));
    }
    const Json& paiements = liste(d, "payments");
    if (!paiements.empty()) {
        out.push_back(regle());
        out.push_back(ligne(QStringLiteral("Historique des paiements"), gras()));
        for (const Json& p : paiements) {
            const Json* at = lookup(p, "created_at");
            // Payments are shown in the reservation's currency and decimals; no currency is read
            // from the payment itself. The whole line goes through the accent stripping because an
            // unknown payment type is copied from the data.
            out.push_back(ligne(thermique(dateHeureRecu(at ? *at : Json()) + QLatin1Char(' ') +
                                          typePaiement(texte(p, "type"), false) + QStringLiteral(": ") +
                                          money::fixe(nombre(p, "montant"), dec) + QLatin1Char(' ') + libelleDevise(dev))));
        }
    }
    piedTicket(out, now);
    return out;
}

// Same frame as the reservation ticket, with a table of returned, damaged and missing quantities
// in place of the priced lines. Ends on what the client still owes for the whole reservation, not
// just for this return.
std::vector<LigneTicket> lignesTicketRetour(const Json& d, const CompanyHeader& entete, const DateTime& now) {
    std::vector<LigneTicket> out;
    const QString dev = devise(d);
    enteteTicket(out, entete);
    out.push_back(ligne(QStringLiteral("RECU DE RETOUR"), centre(true)));
    out.push_back(regle());
    out.push_back(ligne(QStringLiteral("Client : ") + thermique(nomDuClient(d))));
    out.push_back(ligne(QStringLiteral("N. retour : ") + texte(d, "numero_retour")));
    out.push_back(ligne(QStringLiteral("Reservation : ") + texte(d, "numero_reservation")));
    const Json* at = lookup(d, "created_at");
    out.push_back(ligne(QStringLiteral("Date : ") + dateHeureRecu(at ? *at : Json())));
    out.push_back(regle());
    // The columns are 14 + 6 + 6 + 6 = 32 wide, and the item rows below use the same widths; the
    // two have to change together or the figures drift from their headings.
    out.push_back(ligne(ticket::fitLeft(QStringLiteral("Article"), 14) + ticket::fitRight(QStringLiteral("Ret."), 6) +
                            ticket::fitLeft(QStringLiteral("Endom."), 6) + ticket::fitRight(QStringLiteral("Manq."), 6),
                        gras()));
    for (const Json& item : liste(d, "items"))
        out.push_back(ligne(ticket::fitLeft(thermique(texte(item, "nom")), 14) +
                            ticket::fitRight(money::fixe(nombre(item, "quantite_retournee"), 0), 6) +
                            ticket::fitRight(money::fixe(nombre(item, "quantite_endommagee"), 0), 6) +
                            ticket::fitRight(money::fixe(nombre(item, "quantite_manquante"), 0), 6)));
    out.push_back(regle());
    out.push_back(
        montantTicket(QStringLiteral("Frais suppl."), texteMontant(nombre(d, "montant_frais_supplementaires"), dev)));
    out.push_back(montantTicket(QStringLiteral("Caution rembours."),
                                texteMontant(nombre(d, "montant_caution_remboursee"), dev), gras()));
    const double ajoute = nombre(d, "montant_ajoute_solde");
    if (ajoute > 0) out.push_back(montantTicket(QStringLiteral("Ajoute au solde"), texteMontant(ajoute, dev), gras()));
    // Taken from the reservation's total and paid amounts, not from the fees above. The same 0.01
    // threshold as on the reservation ticket decides between the amount due and the settled line.
    const double reste = nombre(d, "montant_total") - nombre(d, "montant_paye");
    if (reste > 0.01) {
        out.push_back(regle());
        out.push_back(montantTicket(QStringLiteral("TOTAL DU CLIENT"), texteMontant(reste, dev),
                                    {.bold = true, .doubleHeight = true}));
    } else {
        out.push_back(ligne(QStringLiteral("* Location soldee"), gras()));
    }
    piedTicket(out, now);
    return out;
}

QByteArray encoderTicket(const std::vector<LigneTicket>& lignes, const CompanyHeader& entete) {
    // Handled first because front() on an empty vector is undefined; the frame is then built with
    // a default style and an empty body.
    if (lignes.empty()) return buildReceiptTicket(entete, {}, [](escpos::Generator&) { return QByteArray(); });
    // The first line is the company's name: the frame prints it after the logo.
    return buildReceiptTicket(entete, lignes.front().style, [&lignes](escpos::Generator& g) {
        QByteArray bytes;
        for (size_t i = 1; i < lignes.size(); ++i) bytes += lignes[i].rule ? g.hr() : g.text(lignes[i].text, lignes[i].style);
        return bytes;
    });
}

QPageLayout pageRecu() {
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                       QPageLayout::Millimeter);
}

namespace {

// Runs through layOutOnWorker, so it owns its data by value and gets the theme as an argument. The
// flow is filled from top to bottom, and the page comes out of the final render call.
QByteArray miseEnPageRecuReservationPdf(const PdfTheme& theme, Json d, CompanyHeader entete, QPageLayout page) {
    const Pose pose = poser(page);
    PdfCanvas canvas;
    PdfFlow flow(canvas, pose.width);
    const QString dev = devise(d);
    const int dec = decimales(dev);
    const QFont corps = theme.base(9);
    enteteRecuPdf(flow, theme, entete, QStringLiteral("RÉSERVATION LOCATION"));
    flow.text(sanitizeForPdfText(QStringLiteral("Client: ") + nomDuClient(d)), corps);
    const QString phone = texte(d, "phone");
    if (!phone.trimmed().isEmpty()) flow.text(sanitizeForPdfText(QStringLiteral("Tél: ") + phone), corps);
    flow.text(sanitizeForPdfText(QStringLiteral("N°: ") + texte(d, "numero_reservation")), corps);
    const Json* sortie = lookup(d, "date_sortie");
    const Json* retour = lookup(d, "date_retour");
    flow.text(sanitizeForPdfText(QStringLiteral("Sortie: ") + dateRecu(sortie ? *sortie : Json())), corps);
    flow.text(sanitizeForPdfText(QStringLiteral("Retour prévu: ") + dateRecu(retour ? *retour : Json())), corps);
    flow.text(sanitizeForPdfText(QStringLiteral("Statut: ") + texte(d, "statut").replace(QLatin1Char('_'), QLatin1Char(' '))),
              corps);
    flow.rule(0.5, Qt::black, 2, 2);
    // Weights of 3 and 3.8 give the names about 44% of the width and the calculation about 56%, as
    // the text "quantity × price × days = total" is usually the longer one.
    const std::vector<Colonne> cols = {{3, Qt::AlignLeft}, {3.8, Qt::AlignRight}};
    rangee(flow, cols, {QStringLiteral("Article"), QStringLiteral("Qt × PU × jours = Total")}, theme.bold(8));
    // Uses the same detailLigne as the ticket, with the currency's own decimals and a real
    // multiplication sign.
    for (const Json& item : liste(d, "items"))
        rangee(flow, cols, {sanitizeForPdfText(texte(item, "nom")), detailLigne(d, item, dec, QStringLiteral(" × "))},
               theme.base(8));
    flow.rule(0.4, kLightGrey);
    flow.gap(6);
    const double total = nombre(d, "montant_total");
    const double paye = nombre(d, "montant_paye");
    const double reste = total - paye;
    flow.text(QStringLiteral("TOTAL: ") + texteMontant(total, dev), theme.bold(12));
    flow.text(QStringLiteral("Payé: ") + texteMontant(paye, dev), corps);
    if (reste > 0.01) flow.text(QStringLiteral("Reste à payer: ") + texteMontant(reste, dev), theme.bold(9), Qt::AlignLeft, kRed);
    else flow.text(QStringLiteral("✓ Soldée"), corps, Qt::AlignLeft, kGreen);
    const double caution = nombre(d, "caution_totale");
    const double rembourse = nombre(d, "caution_remboursee");
    // Deposit and refund are tested separately here, so a refund prints even when no deposit
    // amount is recorded, unlike on the ticket.
    if (caution > 0) flow.text(QStringLiteral("Caution perçue: ") + texteMontant(caution, dev), corps);
    if (rembourse > 0) flow.text(QStringLiteral("Caution remboursée: ") + texteMontant(rembourse, dev), corps);
    const Json& paiements = liste(d, "payments");
    if (!paiements.empty()) {
        flow.gap(6);
        flow.text(QStringLiteral("Historique des paiements"), theme.bold(9));
        for (const Json& p : paiements) {
            const Json* at = lookup(p, "created_at");
            flow.text(sanitizeForPdfText(dateHeureRecu(at ? *at : Json()) + QStringLiteral(" — ") +
                                         typePaiement(texte(p, "type"), true) + QStringLiteral(": ") +
                                         money::fixe(nombre(p, "montant"), dec) + QLatin1Char(' ') + libelleDevise(dev)),
                      theme.base(8));
        }
    }
    flow.gap(12);
    flow.text(QStringLiteral("Merci de votre confiance !"), theme.base(8), Qt::AlignHCenter);
    // The flow was laid out on the width between the margins, while rendering takes the full sheet
    // size plus the margins. Both come from the same Pose, which keeps them in agreement.
    return flow.renderSinglePage(pose.full.size(), pose.margins);
}

} // namespace

// Not a coroutine itself: it returns the worker's task directly, with the arguments moved into it,
// so nothing refers back to the caller's data.
QCoro::Task<QByteArray> recuReservationPdf(Json d, CompanyHeader entete, QPageLayout page) {
    return layOutOnWorker(&miseEnPageRecuReservationPdf, std::move(d), std::move(entete), std::move(page));
}

namespace {

QByteArray miseEnPageRecuRetourPdf(const PdfTheme& theme, Json d, CompanyHeader entete, QPageLayout page) {
    const Pose pose = poser(page);
    PdfCanvas canvas;
    PdfFlow flow(canvas, pose.width);
    const QString dev = devise(d);
    const QFont corps = theme.base(9);
    enteteRecuPdf(flow, theme, entete, QStringLiteral("REÇU DE RETOUR"));
    flow.text(sanitizeForPdfText(QStringLiteral("Client: ") + nomDuClient(d)), corps);
    flow.text(sanitizeForPdfText(QStringLiteral("N° retour: ") + texte(d, "numero_retour")), corps);
    flow.text(sanitizeForPdfText(QStringLiteral("Réservation: ") + texte(d, "numero_reservation")), corps);
    const Json* at = lookup(d, "created_at");
    flow.text(QStringLiteral("Date: ") + dateHeureRecu(at ? *at : Json()), corps);
    flow.rule(0.5, Qt::black, 2, 2);
    // The name column weighs 2.4 against 1 for each of the three counts, and each row needs four
    // cells in this order.
    const std::vector<Colonne> cols = {{2.4, Qt::AlignLeft}, {1, Qt::AlignRight}, {1, Qt::AlignRight}, {1, Qt::AlignRight}};
    rangee(flow, cols, {QStringLiteral("Article"), QStringLiteral("Ret."), QStringLiteral("Endom."), QStringLiteral("Manq.")},
           theme.bold(8));
    for (const Json& item : liste(d, "items"))
        rangee(flow, cols,
               {sanitizeForPdfText(texte(item, "nom")), money::fixe(nombre(item, "quantite_retournee"), 0),
                money::fixe(nombre(item, "quantite_endommagee"), 0), money::fixe(nombre(item, "quantite_manquante"), 0)},
               theme.base(8));
    flow.gap(6);
    flow.text(QStringLiteral("Frais supplémentaires: ") + texteMontant(nombre(d, "montant_frais_supplementaires"), dev), corps);
    flow.text(QStringLiteral("Caution remboursée: ") + texteMontant(nombre(d, "montant_caution_remboursee"), dev),
              theme.bold(9));
    // Printed only when this return added something to the balance, and in red like the total due,
    // because both are money the client owes.
    const double ajoute = nombre(d, "montant_ajoute_solde");
    if (ajoute > 0)
        flow.text(QStringLiteral("Ajouté au reste à payer: ") + texteMontant(ajoute, dev), theme.bold(9), Qt::AlignLeft, kRed);
    const double reste = nombre(d, "montant_total") - nombre(d, "montant_paye");
    if (reste > 0.01)
        flow.text(QStringLiteral("TOTAL DÛ PAR LE CLIENT: ") + texteMontant(reste, dev), theme.bold(12), Qt::AlignLeft, kRed);
    else flow.text(QStringLiteral("✓ Location soldée"), theme.bold(9), Qt::AlignLeft, kGreen);
    flow.gap(12);
    flow.text(QStringLiteral("Merci de votre confiance !"), theme.base(8), Qt::AlignHCenter);
    return flow.renderSinglePage(pose.full.size(), pose.margins);
}

} // namespace

QCoro::Task<QByteArray> recuRetourPdf(Json d, CompanyHeader entete, QPageLayout page) {
    return layOutOnWorker(&miseEnPageRecuRetourPdf, std::move(d), std::move(entete), std::move(page));
}

namespace {
// Shared start of both reports, called right after the writer is created and before any table. It
// sets the title, the period and the footer.
void enteteRapport(ReportWriter& w, const QString& titre, const std::optional<Periode>& periode) {
    // The embedded fonts draw the dashes and dots of the total lines; names are sanitised one by one.
    w.setKeepsAllCharacters(true);
    w.headerText(titre, 16, true);
    w.headerSpace(4);
    w.headerText(QStringLiteral("Période : ") + textePeriodeRapport(periode), 10, false, kDarkGrey);
    w.headerSpace(8);
    w.headerRule();
    w.setFooter(reportGeneratedText(), false, kGrey);
}
} // namespace

namespace {

QByteArray miseEnPageRapportReservationsPdf(const PdfTheme& theme, std::vector<LocationReservation> rows,
                                            std::optional<Periode> periode) {
    ReportWriter w(theme, ReportOrientation::Landscape, 24);
    enteteRapport(w, QStringLiteral("RÉSERVATIONS LOCATION"), periode);
    ReportTable table;
    table.columns = {{QStringLiteral("N°"), 1.6},
                     {QStringLiteral("Client"), 2},
                     {QStringLiteral("Sortie"), 1.2},
                     {QStringLiteral("Retour"), 1.2},
                     {QStringLiteral("Total"), 1.3, Qt::AlignRight},
                     {QStringLiteral("Payé"), 1.3, Qt::AlignRight},
                     {QStringLiteral("Reste"), 1.3, Qt::AlignRight},
                     {QStringLiteral("Statut"), 1.3}};
    table.fontSize = 8;
    table.padding = 5;
    table.gridColor = kLightGrey;
    // Amounts carry their currency in each cell because one table can mix dollars and francs.
    // Dates are rebuilt as plain days, so the hours are dropped.
    for (const LocationReservation& r : rows)
        table.rows.push_back({r.numeroReservation, sanitizeForPdfText(r.clientNom),
                              dateAffichee(QDate(r.dateSortie.year(), r.dateSortie.month(), r.dateSortie.day())),
                              dateAffichee(QDate(r.dateRetour.year(), r.dateRetour.month(), r.dateRetour.day())),
                              texteMontant(r.montantTotal, r.devise), texteMontant(r.montantPaye, r.devise),
                              texteMontant(resteDu(r), r.devise), statut(r.statut).label});
    w.table(table);
    w.space(14);
    // Computed from the same rows as the table, so the count and sums match what is listed above.
    const TotauxReservations t = totaux(rows);
    w.text(QString::number(t.nombre) + QStringLiteral(" réservation(s)"), 9, true, Qt::AlignRight);
    // A currency whose total is zero gets no line, so a report with only franc reservations does
    // not end on an empty dollar total.
    if (t.totalFc > 0)
        w.text(QStringLiteral("Total FC : ") + money::fixe(t.totalFc, 0) + QStringLiteral(" — Payé : ") +
                   money::fixe(t.payeFc, 0),
               9, false, Qt::AlignRight);
    if (t.totalUsd > 0)
        w.text(QStringLiteral("Total USD : ") + money::fixe(t.totalUsd, 2) + QStringLiteral(" — Payé : ") +
                   money::fixe(t.payeUsd, 2),
               9, false, Qt::AlignRight);
    return w.render();
}

} // namespace

QCoro::Task<QByteArray> rapportReservationsPdf(std::vector<LocationReservation> rows, std::optional<Periode> periode) {
    return layOutOnWorker(&miseEnPageRapportReservationsPdf, std::move(rows), std::move(periode));
}

namespace {

QByteArray miseEnPageRapportRetoursPdf(const PdfTheme& theme, std::vector<LocationRetour> rows,
                                       std::optional<Periode> periode) {
    ReportWriter w(theme, ReportOrientation::Landscape, 24);
    enteteRapport(w, QStringLiteral("RETOURS LOCATION"), periode);
    ReportTable table;
    table.columns = {{QStringLiteral("N° retour"), 1.6},
                     {QStringLiteral("Réservation"), 1.8},
                     {QStringLiteral("Client"), 2.0},
                     {QStringLiteral("Date"), 1.3},
                     {QStringLiteral("Frais"), 1.4, Qt::AlignRight},
                     {QStringLiteral("Caution remb."), 1.4, Qt::AlignRight},
                     {QStringLiteral("Ajouté solde"), 1.4, Qt::AlignRight}};
    table.fontSize = 8;
    table.padding = 5;
    table.gridColor = kLightGrey;
    for (const LocationRetour& r : rows) {
        // A UTC timestamp is moved to local time before its day is taken. At UTC+1, a return saved
        // at 23:30 UTC belongs to the next day, and without this it would be listed a day early.
        const DateTime at = r.createdAt.isUtc() ? r.createdAt.toLocal() : r.createdAt;
        table.rows.push_back({r.numeroRetour, r.numeroReservation, sanitizeForPdfText(r.clientNom),
                              dateAffichee(QDate(at.year(), at.month(), at.day())),
                              texteMontant(r.montantFraisSupplementaires, r.devise),
                              texteMontant(r.montantCautionRemboursee, r.devise),
                              texteMontant(r.montantAjouteSolde, r.devise)});
    }
    w.table(table);
    w.space(14);
    const TotauxRetours t = totauxRetours(rows);
    w.text(QString::number(t.nombre) + QStringLiteral(" retour(s)"), 9, true, Qt::AlignRight);
    // One wording for both currencies; the caller passes the heading and the decimals, 0 for
    // francs and 2 for dollars.
    const auto ligneTotaux = [&](const QString& tete, double frais, double remb, double ajoute, int dec) {
        w.text(tete + QStringLiteral(" — Frais : ") + money::fixe(frais, dec) + QStringLiteral(" · Caution remb. : ") +
                   money::fixe(remb, dec) + QStringLiteral(" · Ajouté : ") + money::fixe(ajoute, dec),
               9, false, Qt::AlignRight);
    };
    // Any one of the three sums is enough to print the line, so returns with only a refunded
    // deposit and no fees still show their total.
    if (t.fraisFc > 0 || t.rembourseFc > 0 || t.ajouteFc > 0) ligneTotaux(QStringLiteral("FC"), t.fraisFc, t.rembourseFc, t.ajouteFc, 0);
    if (t.fraisUsd > 0 || t.rembourseUsd > 0 || t.ajouteUsd > 0)
        ligneTotaux(QStringLiteral("USD"), t.fraisUsd, t.rembourseUsd, t.ajouteUsd, 2);
    return w.render();
}

} // namespace

QCoro::Task<QByteArray> rapportRetoursPdf(std::vector<LocationRetour> rows, std::optional<Periode> periode) {
    return layOutOnWorker(&miseEnPageRapportRetoursPdf, std::move(rows), std::move(periode));
}

// For 5 March 2024 this gives "reservations_location_2024-03-05.pdf". The name holds the given
// day, not the report's period, so two reports for different periods on one day share a name.
QString nomRapportReservations(const QDate& today) {
    return QStringLiteral("reservations_location_") + dateEnvoyee(today) + QStringLiteral(".pdf");
}
QString nomRapportRetours(const QDate& today) {
    return QStringLiteral("retours_location_") + dateEnvoyee(today) + QStringLiteral(".pdf");
}

} // namespace kesoru::location
