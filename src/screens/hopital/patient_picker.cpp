#include "screens/hopital/patient_picker.h"

#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/hopital_sejours.h"
#include "widgets/record_form_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace kesoru {

PatientPicker::PatientPicker(std::vector<Patient> patients, QLineEdit* search, QWidget* parent)
    : QWidget(parent), _patients(std::move(patients)), _search(search) {
    setObjectName(QStringLiteral("patientPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _list = new QListWidget(this);
    _list->setObjectName(QStringLiteral("patientsTrouves"));
    _list->setMaximumHeight(200);
    _none = new QLabel(QStringLiteral("Aucun patient trouvé"), this);
    _none->setObjectName(QStringLiteral("aucunPatient"));
    _card = new QWidget(this);
    _card->setObjectName(QStringLiteral("patientChoisi"));
    _card->setAttribute(Qt::WA_StyledBackground);
    _card->setStyleSheet(QStringLiteral("#patientChoisi { background: %1; border-radius: 8px; }")
                             .arg(styleColor(toneColors(StatusTone::Info, false).tint)));
    auto* row = new QHBoxLayout(_card);
    _cardText = new QLabel(_card);
    _cardText->setObjectName(QStringLiteral("patientChoisiTexte"));
    _cardText->setTextFormat(Qt::RichText);
    auto* close = new QPushButton(QStringLiteral("✕"), _card);
    close->setObjectName(QStringLiteral("retirerPatient"));
    close->setFlat(true);
    row->addWidget(_cardText, 1);
    row->addWidget(close);
    column->addWidget(_list);
    column->addWidget(_none);
    column->addWidget(_card);
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const qlonglong id = item->data(Qt::UserRole).toLongLong();
        for (const Patient& p : _patients)
            if (p.id == id) return choose(p);
    });
    connect(close, &QPushButton::clicked, this, [this] { clear(); });
    if (_search) connect(_search, &QLineEdit::textChanged, this, [this] { _refresh(); });
    _refresh();
}

void PatientPicker::choose(const Patient& p) {
    _chosen = p;
    _refresh();
    emit chosenChanged();
}

void PatientPicker::clear() {
    _chosen.reset();
    _refresh(); // the search text stays as typed
    emit chosenChanged();
}

void PatientPicker::_refresh() {
    const bool none = !_chosen;
    if (_search) _search->setEnabled(none);
    _card->setVisible(!none);
    if (_chosen)
        _cardText->setText(QStringLiteral("<b>%1</b><br>%2").arg(_chosen->fullName().toHtmlEscaped(),
                                                                  hopital::dossierOuAttente(*_chosen).toHtmlEscaped()));
    _list->clear();
    const std::vector<Patient> found =
        none ? hopital::patientsFiltres(_patients, _search ? _search->text() : QString()) : std::vector<Patient>{};
    for (const Patient& p : found) {
        auto* item = new QListWidgetItem(p.fullName() + QLatin1Char('\n') + hopital::dossierOuAttente(p), _list);
        item->setData(Qt::UserRole, QVariant::fromValue<qlonglong>(p.id.value_or(0)));
    }
    _list->setVisible(none && !found.empty());
    _none->setVisible(none && found.empty());
}

PatientPicker* PatientPicker::sousRecherche(RecordForm* form, std::vector<Patient> patients) {
    auto* search = qobject_cast<QLineEdit*>(form->editor(QStringLiteral("recherche")));
    auto* picker = new PatientPicker(std::move(patients), search, form);
    picker->setObjectName(QStringLiteral("patientPicker"));
    form->addBelow(QStringLiteral("recherche"), picker);
    return picker;
}

} // namespace kesoru
