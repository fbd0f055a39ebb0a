/*
 * Builds the attendance report of the current month as a PDF, from clock-in records fetched from
 * the server and staff names and expected hours read from the local stores. The control path is
 * generer, which screens out a missing company or no connection, then genererEnLigne, which
 * fetches, groups the records into one line per employee and day, and hands a Document to buildPdf
 * through layOutOnWorker. Errors along the online path are thrown as exceptions and turned into a
 * Failed outcome in one place. The grouping, lateness and layout functions take what they need as
 * arguments and read neither clock nor store.
 */
#include "documents/presence_report.h"

#include "core/clock.h"
#include "core/http.h"
#include "core/log.h"
#include "core/reply_reading.h"
#include "services/database/company_store.h"
#include "services/database/staff_store.h"
#include "services/sync/server_call.h"
#include "utils/document_layout.h"
#include "utils/report_pdf.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace kesoru::presence {

namespace {

const QColor kSousTitre(0x61, 0x61, 0x61);
const QColor kPied(0x9E, 0x9E, 0x9E);
const QColor kGrille(0xBD, 0xBD, 0xBD);
const QColor kEntete(0xE0, 0xE0, 0xE0);
const QColor kDrapeau(0xF4, 0x43, 0x36);

QString hhmm(const QTime& t) { return t.toString(QStringLiteral("HH:mm")); }
QString jourAffiche(QDate d) { return d.toString(QStringLiteral("dd/MM/yyyy")); }

// Accepts the id as a JSON integer or as text, so 12 and " 12 " both give 12. Decimals, other
// types and unreadable text give nullopt, and the caller skips the record.
std::optional<int64_t> idEmploye(const Json& value) {
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_string()) {
        bool ok = false;
        const qlonglong id = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return id;
    }
    return std::nullopt;
}

// A missing or null field reads as an empty string; a value that is not text comes back as its
// JSON, so the number 5 gives "5".
QString texte(const Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return {};
    if (it->is_string()) return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

} // namespace

// Cuts "08:00:00" to "08:00", the form hhmm produces, because the two are later compared as text.
// Absent and empty both become nullopt, which turns the matching flag off.
std::optional<QString> normalizeHeure(const std::optional<QString>& heure) {
    if (!heure || heure->isEmpty()) return std::nullopt;
    return heure->size() >= 5 ? heure->left(5) : *heure;
}

// The two hours are read independently: a company with only an arrival hour still gets late
// arrivals flagged, but no early departures.
HeuresAttendues heuresAttendues(const std::optional<Json>& company) {
    HeuresAttendues h;
    if (!company || !company->is_object()) return h;
    const auto read = [&](const char* key) -> std::optional<QString> {
        const auto it = company->find(key);
        if (it == company->end() || !it->is_string()) return std::nullopt;
        return normalizeHeure(QString::fromStdString(it->get<std::string>()));
    };
    h.arrivee = read("heure_arrivee_attendue");
    h.depart = read("heure_depart_attendue");
    return h;
}

// Employees without a server id are left out. When two share an id, emplace keeps the first one's
// name.
std::map<QString, QString> nomsParIdServeur(const std::vector<Employe>& employes) {
    std::map<QString, QString> noms;
    for (const Employe& e : employes)
        if (e.syncId && !e.syncId->trimmed().isEmpty()) noms.emplace(e.syncId->trimmed(), e.fullName());
    return noms;
}

std::vector<LigneRapportPresence> lignes(const Json& records, const std::map<QString, QString>& noms) {
    std::vector<LigneRapportPresence> out;
    // Holds positions in out rather than pointers, since push_back may move the elements. The
    // positions are valid only until the sort at the end.
    std::map<QString, size_t> index; // "id|day"
    if (!records.is_array()) return out;
    for (const Json& r : records) {
        if (!r.is_object()) continue;
        const auto idIt = r.find("employe_id");
        if (idIt == r.end() || idIt->is_null()) continue;
        const std::optional<int64_t> id = idEmploye(*idIt);
        if (!id) continue;
        const QString dateText = texte(r, "date_pointage");
        const std::optional<DateTime> when = DateTime::parse(dateText);
        // One unreadable date aborts the whole report instead of dropping the record, unlike a
        // missing or unusable employee id, which is skipped above.
        if (!when) throw std::runtime_error(("date de pointage illisible : " + dateText).toStdString());
        const QString jour = when->toDateOnly();
        const QTime heure(when->hour(), when->minute(), when->second());
        const QString key = QString::number(*id) + QLatin1Char('|') + jour;
        auto found = index.find(key);
        if (found == index.end()) {
            LigneRapportPresence l;
            l.employeId = *id;
            const auto nom = noms.find(QString::number(*id));
            // An employee unknown to the local store still gets a line, under a label made from
            // the id, such as "Employé #12".
            l.nom = nom != noms.end() ? nom->second : QStringLiteral("Employé #") + QString::number(*id);
            l.jour = jour;
            out.push_back(std::move(l));
            found = index.emplace(key, out.size() - 1).first;
        }
        LigneRapportPresence& l = out[found->second];
        // Keeps the earliest entry and the latest exit of the day, whatever the order of the
        // records: entries at 08:10 and 07:55 give 07:55, exits at 12:00 and 17:05 give 17:05. A
        // type other than "entree" counts as an exit.
        if (texte(r, "type") == QStringLiteral("entree")) {
            if (!l.entree || heure < *l.entree) l.entree = heure;
        } else if (!l.sortie || heure > *l.sortie) {
            l.sortie = heure;
        }
        const QString methode = texte(r, "methode");
        if (!methode.isEmpty() && !l.methodes.contains(methode)) l.methodes << methode;
    }
    // Latest day first, then by name. Comparing the days as text works because they are written
    // year first; equal lines keep the order in which they were first met.
    std::stable_sort(out.begin(), out.end(), [](const LigneRapportPresence& a, const LigneRapportPresence& b) {
        if (a.jour != b.jour) return a.jour > b.jour;
        return a.nom < b.nom; // code points, not the locale
    });
    return out;
}

// Compares zero-padded HH:mm text, so seconds do not count: with 08:00 expected, 08:00:45 is on
// time and 08:01:00 is late. Without an expected hour or an entry there is no flag.
bool estEnRetard(const LigneRapportPresence& l, const HeuresAttendues& h) {
    return h.arrivee && l.entree && hhmm(*l.entree) > *h.arrivee;
}

bool estPartiAvant(const LigneRapportPresence& l, const HeuresAttendues& h) {
    return h.depart && l.sortie && hhmm(*l.sortie) < *h.depart;
}

QString fileName(QDate today) {
    return QStringLiteral("rapport_presence_") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".pdf");
}

QByteArray buildPdf(const Document& doc, const PdfTheme& theme) {
    ReportWriter w(theme, ReportOrientation::Portrait, 24);
    w.headerText(QStringLiteral("RAPPORT DE PRÉSENCE"), 16, true);
    w.headerSpace(4);
    w.headerText(QStringLiteral("Du ") + jourAffiche(doc.debut) + QStringLiteral(" au ") + jourAffiche(doc.aujourdhui), 10,
                 false, kSousTitre);
    w.headerSpace(8);
    w.headerRule();
    // Taken from the document and not from the clock, so the footer shows the moment the report
    // was requested.
    const QString heure = QStringLiteral("%1:%2")
                              .arg(doc.maintenant.hour(), 2, 10, QLatin1Char('0'))
                              .arg(doc.maintenant.minute(), 2, 10, QLatin1Char('0'));
    w.setFooter(QStringLiteral("Généré le ") + jourAffiche(doc.aujourdhui) + QStringLiteral(" à ") + heure, false, kPied);

    ReportTable t;
    t.columns = {{QStringLiteral("Nom"), 2.2},
                 {QStringLiteral("Type"), 1.3},
                 {QStringLiteral("Heure entrée"), 1.2},
                 {QStringLiteral("Heure sortie"), 1.2},
                 {QStringLiteral("Date"), 1.3}};
    t.fontSize = 9;
    t.padding = 6;
    t.gridColor = kGrille;
    t.headingColor = kEntete;
    t.headingOnEveryPage = false;
    for (const LigneRapportPresence& l : doc.lignes) {
        t.rows.push_back({sanitizeForPdfText(l.nom), l.methodes.join(QLatin1Char('/')),
                          l.entree ? hhmm(*l.entree) : QStringLiteral("-"), l.sortie ? hhmm(*l.sortie) : QStringLiteral("-"),
                          jourAffiche(QDate::fromString(l.jour, QStringLiteral("yyyy-MM-dd")))});
        // One style per column, pushed in step with the rows so that styles and rows share the
        // same index. Cells 2 and 3 are the entry and exit hours; their flag colour shows only
        // when a note is set.
        std::vector<ReportCellStyle> styles(5);
        styles[2].noteColor = styles[3].noteColor = kDrapeau;
        if (estEnRetard(l, doc.heures)) styles[2].note = QStringLiteral("Retard");
        if (estPartiAvant(l, doc.heures)) styles[3].note = QStringLiteral("Avant l'heure");
        t.styles.push_back(std::move(styles));
    }
    w.table(t);
    return w.render();
}

QCoro::Task<Outcome> generer(std::optional<int64_t> companyId, bool online) {
    if (!companyId) co_return Outcome{};
    if (!online) co_return Outcome{Outcome::Kind::Offline, kOffline, {}, {}};
    QCoro::Task<Outcome> running = genererEnLigne(*companyId);
    co_return co_await running;
}

QCoro::Task<Outcome> genererEnLigne(int64_t companyId) {
    Outcome out;
    // Failed is the starting state, so an exception at any step below leaves it in place; Ready is
    // set only once the bytes and file name exist.
    out.kind = Outcome::Kind::Failed;
    try {
        // The clock is read once, so the requested range, the footer and the file name agree even
        // if midnight passes during the request.
        const DateTime now = Clock::now();
        const QDate today(now.year(), now.month(), now.day());
        // From the first of the month through the end of today: on 14 March 2025, 2025-03-01
        // 00:00:00 to 2025-03-14 23:59:59.
        const QDate debut(today.year(), today.month(), 1);
        sync::Call call;
        call.endpoint = QStringLiteral("pointages.php");
        call.addQuery(QStringLiteral("date_from"), debut.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00"));
        call.addQuery(QStringLiteral("date_to"), today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 23:59:59"));
        call.timeout = std::chrono::seconds(20);
        QCoro::Task<sync::Reply> sending = sync::send(std::move(call));
        const sync::Reply response = co_await sending;
        if (!response.replied()) throw std::runtime_error(http::networkErrorMessage(response.error).toStdString());
        if (!response.isObject()) throw std::runtime_error(http::invalidReplyMessage().toStdString());
        const Json& reply = *response.json;
        if (!acceptedReply(reply)) {
            // A refusal shows the server's own message when it is non-empty text, else a general
            // one.
            const auto message = reply.find("message");
            throw std::runtime_error(message != reply.end() && message->is_string() && !message->get<std::string>().empty()
                                         ? message->get<std::string>()
                                         : std::string("Erreur serveur"));
        }
        const auto data = reply.find("data");
        // A missing or non-array "data" counts as no records and ends in the Empty outcome below,
        // not in an error.
        const Json records = data != reply.end() && data->is_array() ? *data : Json::array();
        Document doc;
        doc.lignes = lignes(records, nomsParIdServeur(StaffStore().getAllEmployes(companyId)));
        if (doc.lignes.empty()) co_return Outcome{Outcome::Kind::Empty, kVide, {}, {}};
        doc.heures = heuresAttendues(CompanyStore().getCompanyLocal(companyId));
        doc.debut = debut;
        doc.aujourdhui = today;
        doc.maintenant = now;
        // The lambda holds its own copy of doc, so the layout does not depend on this function's
        // local.
        QCoro::Task<QByteArray> laying = layOutOnWorker([doc](const PdfTheme& theme) { return buildPdf(doc, theme); });
        out.pdf = co_await laying;
        out.fileName = fileName(today);
        out.kind = Outcome::Kind::Ready;
    } catch (const std::exception& e) {
        out.message = kEchec + http::redactUrls(QString::fromUtf8(e.what()));
    }
    co_return out;
}

} // namespace kesoru::presence
