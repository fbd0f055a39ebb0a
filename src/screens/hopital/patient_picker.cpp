/*
 * Finds a patient in a list held in memory and keeps the one picked. Typing, choosing and clearing
 * all go through _refresh, which derives _found, the model's rows and the visible page from
 * _chosen and the search text. Choosing and clearing then emit chosenChanged, so a listener finds
 * the display already up to date; typing emits nothing.
 */
#include "screens/hopital/patient_picker.h"

#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "viewmodels/hopital_sejours.h"
#include "widgets/record_form_sheet.h"
#include "widgets/record_list.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace kesoru {

namespace {
// Three rows and a half: the list shows there is more, and the card fits in the same room.
constexpr int kHauteur = 58 * 3 + 29;
} // namespace

PatientPicker::PatientPicker(std::vector<Patient> patients, QLineEdit* search, QWidget* parent)
    : QWidget(parent), _patients(std::move(patients)), _search(search) {
    setObjectName(QStringLiteral("patientPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    _pages = new QStackedWidget(this);
    _pages->setFixedHeight(kHauteur);
    column->addWidget(_pages);

    // The row's index in `_found` is what it carries.
    _model = new RecordListModel(
        [this](const Json& row) {
            // _refresh replaces _found before it gives the model its new rows, so an old row may
            // briefly point past the end; it then yields a blank line.
            const size_t i = row.get<size_t>();
            return i < _found.size() ? RecordLine{_found[i].fullName(), hopital::dossierOuAttente(_found[i]), {}} : RecordLine{};
        },
        this);
    _list = new QListView(_pages);
    _list->setObjectName(QStringLiteral("patientsTrouves"));
    _list->setModel(_model);
    _list->setItemDelegate(new RecordDelegate(RecordDelegate::Style::Rows, _list));
    _list->setUniformItemSizes(true);
    _list->setMouseTracking(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setStyleSheet(styles::card(QStringLiteral("patientsTrouves"), false));
    // The order of the addWidget calls sets the page numbers _refresh relies on: 0 the list, 1 the
    // "none found" label, 2 the chosen patient's card.
    _pages->addWidget(_list);

    _none = new QLabel(QStringLiteral("Aucun patient trouvé"), _pages);
    _none->setObjectName(QStringLiteral("aucunPatient"));
    _none->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    _none->setFont(kesoruFont(13));
    _none->setStyleSheet(styles::mutedText(false));
    _pages->addWidget(_none);

    auto* cardPage = new QWidget(_pages);
    auto* cardColumn = new QVBoxLayout(cardPage);
    cardColumn->setContentsMargins(0, 0, 0, 0);
    _card = new QWidget(cardPage);
    _card->setObjectName(QStringLiteral("patientChoisi"));
    _card->setAttribute(Qt::WA_StyledBackground);
    _card->setStyleSheet(styles::tonePanel(QStringLiteral("patientChoisi"), StatusTone::Info, false, 8));
    auto* row = new QHBoxLayout(_card);
    _cardText = new QLabel(_card);
    _cardText->setObjectName(QStringLiteral("patientChoisiTexte"));
    // Rich text for the bold name and the line break; this is why _refresh escapes the patient's
    // own text.
    _cardText->setTextFormat(Qt::RichText);
    auto* close = new QPushButton(QStringLiteral("✕"), _card);
    close->setObjectName(QStringLiteral("retirerPatient"));
    close->setCursor(Qt::PointingHandCursor);
    close->setStyleSheet(styles::textButton(StatusTone::Neutral, false));
    row->addWidget(_cardText, 1);
    row->addWidget(close);
    cardColumn->addWidget(_card);
    cardColumn->addStretch(1);
    _pages->addWidget(cardPage);

    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        const size_t i = _model->rowAt(index.row()).get<size_t>();
        if (i < _found.size()) choose(_found[i]);
    });
    connect(close, &QPushButton::clicked, this, [this] { clear(); });
    // The search field may be null: the picker then filters with an empty text and nothing drives
    // it but clicks and direct calls.
    if (_search) connect(_search, &QLineEdit::textChanged, this, [this] { _refresh(); });
    _refresh();
}

void PatientPicker::choose(const Patient& p) {
    // The copy has to come before _refresh: on a click, p refers to an element of _found, which
    // _refresh empties.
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
    // The field is locked while a patient is chosen and opens again on clear, with its text still
    // filtering the list.
    if (_search) _search->setEnabled(none);
    if (_chosen)
        _cardText->setText(QStringLiteral("<b>%1</b><br>%2").arg(_chosen->fullName().toHtmlEscaped(),
                                                                  hopital::dossierOuAttente(*_chosen).toHtmlEscaped()));
    // Filtering starts from the full list each time, so deleting a letter brings patients back.
    // With a patient chosen, _found is empty, and found() returns nothing.
    _found = none ? hopital::patientsFiltres(_patients, _search ? _search->text() : QString()) : std::vector<Patient>{};
    std::vector<Json> rows;
    rows.reserve(_found.size());
    // A row holds just its position: three patients found give the rows 0, 1 and 2, which the
    // formatter and the click handler look up in _found.
    for (size_t i = 0; i < _found.size(); ++i) rows.emplace_back(i);
    _model->setRows(std::move(rows));
    // A choice wins over the search result: the card if there is one, else the label when nothing
    // matches, else the list.
    _pages->setCurrentIndex(!none ? 2 : _found.empty() ? 1 : 0);
}

// Builds the picker on a form that already has a "recherche" editor. The form is its parent and
// deletes it, so the returned pointer is valid only as long as the form.
PatientPicker* PatientPicker::sousRecherche(RecordForm* form, std::vector<Patient> patients) {
    auto* search = qobject_cast<QLineEdit*>(form->editor(QStringLiteral("recherche")));
    auto* picker = new PatientPicker(std::move(patients), search, form);
    picker->setObjectName(QStringLiteral("patientPicker"));
    form->addBelow(QStringLiteral("recherche"), picker);
    return picker;
}

} // namespace kesoru
