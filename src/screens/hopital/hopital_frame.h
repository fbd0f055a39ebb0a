#pragma once

#include "screens/sector/document_output.h"
#include "screens/sector/form_of.h"
#include "screens/sector/sector_list.h"
#include "utils/company_header.h"
#include "viewmodels/form_record.h"
#include "viewmodels/hopital_frame.h"
#include "viewmodels/hopital_registre.h"

#include <QByteArray>
#include <QDate>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;

namespace kesoru {


struct HopitalListOptions {
    QString title;
    QString objectName;
    QString emptyText;
    QString addLabel;
    bool search = false;
    QString searchHint{};
    QString clickAction{};
    bool filterChips = false;
    // The user's flag that lets him manage the screen; none: administrators only.
    hopital::Droit droit = hopital::kAdministrateursSeulement;
};

// A hospital list: the sector lists' frame (local read, then the full synchronisation in the
// background and the rows read again when it succeeded; writers by the screen's right, the
// others read-only), which also synchronises after a load that failed: a session to repair or a
// failed read still lets the server's rows come.
template <class Row>
class HopitalList : public SectorList<Row> {
public:
    using Reader = typename SectorList<Row>::Reader;

    explicit HopitalList(const HopitalListOptions& o, QWidget* parent = nullptr)
        : SectorList<Row>({.title = o.title,
                                .objectName = o.objectName,
                                .emptyText = o.emptyText,
                                .noMatchText = QStringLiteral("Aucun résultat"),
                                .addLabel = o.addLabel,
                                .search = o.search,
                                .searchHint = o.searchHint,
                                .clickAction = o.clickAction,
                                .filterChips = o.filterChips,
                                .sync = &SyncService::fullSync,
                                .mayWrite = [droit = o.droit](const std::optional<User>& u) {
                                    return hopital::peutGerer(u, droit);
                                }},
                               parent) {}

    void setReader(Reader read) {
        SectorList<Row>::setReader([this, read] {
            const bool first = std::exchange(_loadStarted, false);
            try {
                return read();
            } catch (...) {
                if (first) QTimer::singleShot(0, this, [this] { this->syncInBackground(); });
                throw;
            }
        });
    }

    // The same on a worker thread (see SectorList::setWorkerReader); a first load that fails still
    // synchronises.
    template <class T>
    void setWorkerReader(std::function<T(DatabaseService&, const sector::Session&)> read,
                         std::function<std::vector<Row>(T)> show) {
        using Read = std::pair<std::optional<T>, std::exception_ptr>; // what was read, or its failure
        SectorList<Row>::template setWorkerReader<Read>(
            [read = std::move(read)](DatabaseService& db, const sector::Session& s) -> Read {
                try {
                    return {read(db, s), nullptr};
                } catch (...) {
                    return {std::nullopt, std::current_exception()};
                }
            },
            [this, show = std::move(show)](Read r) -> std::vector<Row> {
                const bool first = std::exchange(_loadStarted, false);
                if (r.first) return show(std::move(*r.first));
                if (first) QTimer::singleShot(0, this, [this] { this->syncInBackground(); });
                std::rethrow_exception(r.second);
            });
    }

    // The period report `build` lays out shown on a page of its own, the screen busy until the
    // latest report asked ends (a report asked again meanwhile takes the place of the earlier
    // one); none reaches a screen gone. The list stays as it is, and loads as it would.
    void rapportPeriode(std::function<QCoro::Task<QByteArray>(CompanyHeader)> build, QString fileName, QString title,
                        QString what) {
        const int demande = ++_rapports;
        this->setBusy(true);
        this->run(
            DocumentOutput::report(this->auth().getCompanyId(), std::move(build)), std::move(what),
            [this, demande, fileName, title](QByteArray pdf) {
                if (demande == _rapports) DocumentOutput::showPdf(this, pdf, fileName, title);
            },
            [this, demande] {
                if (demande == _rapports) this->setBusy(false);
            });
    }

protected:
    void _charger() override {
        _loadStarted = true;
        SectorList<Row>::_charger();
    }

private:
    bool _loadStarted = false;
    int _rapports = 0; // the reports asked: only the latest is shown
};

namespace hopital_frame {

// The deletion of a record: the question, then `work` (a failure is the red "Erreur : " + its
// text); a refusal for rows still to push in orange, else `success` in green, then `after`.
void supprimer(KesoruScreen* screen, const QString& question, const QString& success,
               std::function<Deletion()> work, std::function<void()> after);
// The outcome of a deletion already decided (the bed chips ask nothing).
void signalerSuppression(KesoruScreen* screen, Deletion outcome, const QString& success);

// The period chooser: "Choisir la période", 1 January three years back to today, the month so
// far proposed; none when cancelled.
QCoro::Task<std::optional<std::pair<QDate, QDate>>> pickPeriode(QWidget* parent);
// The period chosen, then `then` with its bounds; nothing when cancelled ("Erreur : " when the
// chooser fails).
void surPeriode(KesoruScreen* screen, std::function<void(QDate, QDate)> then);

// "Historique · <from> au <to>": the title of a period's history page.
QString titreHistorique(QDate from, QDate to);
// The band at the top of a period's history page: `text` in bold 13 on the tint of `tone`.
QLabel* bandeHistorique(const QString& text, StatusTone tone, QWidget* parent);

// The page `make` builds pushed over `screen`; none made without a navigator.
QWidget* pousserPage(QWidget* screen, const std::function<QWidget*()>& make);

// A price of a form, typed as a text: what is not a number is 0, never refused; a stored record's
// shown with two decimals, a new one's empty.
template <class R>
typename FormOf<R>::Field champPrix(const char* column, QString label, bool stored, double R::*member) {
    return {column, std::move(label), {},
            [stored, member](const R& r) { return stored ? Json(QString::number(r.*member, 'f', 2)) : Json(""); },
            [](const Json& held) { return Json(hopital::lireMontant(sector::texteSaisi(held))); }};
}

// The patient of a form: the search field the patient picker stands under ("recherche"). The
// record's patient is the one picked (0 while none is), never the text typed.
template <class R>
typename FormOf<R>::Field champPatient(std::shared_ptr<const std::optional<Patient>> choisi) {
    return {"patient_id", QStringLiteral("Patient *"),
            {.key = QStringLiteral("recherche"), .hint = QStringLiteral("Rechercher un patient...")},
            [](const R&) { return Json(""); },
            [choisi](const Json&) { return Json(*choisi && (*choisi)->id ? *(*choisi)->id : int64_t(0)); }};
}

// A choice of a new record's form by an id's text (a service, a room, a bed, a card), none chosen
// at first; the record's id is 0 while none is, which its save refuses.
template <class R>
typename FormOf<R>::Field champId(const char* column, QString label, QString key,
                                  std::vector<std::pair<QString, QString>> choices) {
    return {column, std::move(label), {.key = std::move(key), .choices = std::move(choices)},
            [](const R&) { return Json(""); },
            [](const Json& held) { return sector::idDuChoix(held, 0); }};
}

// The doctor of a form, chosen among `medecins` by his id's text after "-- Non assigné --",
// which holds none.
template <class R>
typename FormOf<R>::Field champMedecin(QString label, const std::vector<HopitalPersonnel>& medecins) {
    std::vector<std::pair<QString, QString>> docteurs{{QString(), QStringLiteral("-- Non assigné --")}};
    for (const HopitalPersonnel& m : medecins) docteurs.emplace_back(sector::texteId(m.id), m.fullName());
    return {"medecin_id", std::move(label), {.key = QStringLiteral("medecin"), .choices = std::move(docteurs)},
            [](const R& r) { return Json(sector::texteId(r.medecinId)); },
            [](const Json& held) { return sector::idDuChoix(held); }};
}

} // namespace hopital_frame

} // namespace kesoru
