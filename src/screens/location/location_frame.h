#pragma once

#include "models/location_categorie.h"
#include "services/endpoint_action.h"
#include "utils/receipt_output.h"
#include "documents/location_documents.h"
#include "screens/sector/form_of.h"
#include "screens/sector/sector_list.h"
#include "viewmodels/form_record.h"
#include "viewmodels/sector_session.h"
#include "viewmodels/location_catalogue.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kesoru {

namespace location_frame {
// The session's company and the user's own branch.
sector::Session ids(const AuthService& auth);
// "—" (no category, value ""), then each category by its local id.
std::vector<std::pair<QString, QString>> choixCategories(const std::vector<LocationCategorie>& categories);
std::optional<int64_t> categorieChoisie(const QString& value);

// The fields the article and hall forms share, over their columns of the same name.
// The category, chosen as its local id's text ("" for none).
template <class R>
typename FormOf<R>::Field champCategorie(const std::vector<LocationCategorie>& categories) {
    return {"categorie_id", QStringLiteral("Catégorie"),
            {.key = QStringLiteral("categorie"), .choices = choixCategories(categories)},
            [](const R& r) { return Json(r.categorieId ? QString::number(*r.categorieId) : QString()); },
            [](const Json& held) {
                const std::optional<int64_t> id = categorieChoisie(sector::texteSaisi(held));
                return id ? Json(*id) : Json(nullptr);
            }};
}
// A choice whose row may hold an empty text: shown as `fallback` then.
template <class R>
typename FormOf<R>::Field champChoix(const char* column, QString label, RecordField options, QString R::*member,
                                     QString fallback) {
    return {column, std::move(label), std::move(options),
            [member, fallback](const R& r) { return Json((r.*member).isEmpty() ? fallback : r.*member); }};
}
// A save's message: red when refused, green otherwise.
void annoncer(QWidget* screen, const location::Enregistrement& e);

// The style of a form tab's page (`objectName`, a scroll area) in a palette: its surface, texts,
// fields, lists and buttons.
QString stylePage(const QString& objectName, bool dark);

// A server answer that did not go through shows its error (as the rental client words a failure, or the
// refusal's message, "Erreur" without one): true then, and the operation stops.
bool echoue(QWidget* screen, const ServiceResult& reply);

// A receipt of a recorded operation, as a rental screen prints it.
struct Recu {
    QString endpoint;
    QString queryKey;
    std::vector<location::LigneTicket> (*lignes)(const Json&, const CompanyHeader&, const DateTime&);
    QCoro::Task<QByteArray> (*pdf)(Json, CompanyHeader, QPageLayout);
};
// The automatic printing on the receipt frame: offline, without a detail or once the screen
// closed, nothing; Bluetooth on, the ticket; off, the print dialog laying out the PDF.
QCoro::Task<void> imprimerRecu(ReceiptOutput output, std::shared_ptr<PrintContext> context,
                               std::shared_ptr<CompanyHeader> company, Recu recu, QString id);
} // namespace location_frame

struct LocationCatalogueOptions {
    QString title;
    QString objectName;
    QString emptyText;
    QString addLabel;
    SectorSync sync = nullptr;
    bool light = false; // one light look at every width
};

// A rental catalogue list: the sector lists' frame (local read, the family's synchronisation in
// the background, the rows read again when it succeeded), open to every user, whose failed read
// shows "❌ " and its text in place of the spinner.
template <class Row>
class LocationCatalogue : public SectorList<Row> {
public:
    using Reader = typename SectorList<Row>::Reader;

    explicit LocationCatalogue(const LocationCatalogueOptions& o, QWidget* parent = nullptr)
        : SectorList<Row>({.title = o.title,
                                .objectName = o.objectName,
                                .emptyText = o.emptyText,
                                .addLabel = o.addLabel,
                                .sync = o.sync,
                                .mayWrite = [](const std::optional<User>&) { return true; }},
                               parent),
          _emptyText(o.emptyText) {
        if (o.light) this->setAlwaysLight();
    }

    void setReader(Reader read) {
        SectorList<Row>::setReader([this, read] {
            try {
                const sector::Session id = location_frame::ids(this->auth());
                this->setEmptyTexts(id.companyId && id.succursaleId ? _emptyText : location::kAucuneSuccursale,
                                    QStringLiteral("Aucun résultat"));
                return read();
            } catch (const std::exception& e) {
                throw std::runtime_error("❌ " + std::string(e.what()));
            }
        });
    }

private:
    QString _emptyText;
};

} // namespace kesoru
