/*
 * Lists parents as cards and opens two sheets over them: a form to create or edit one, and a
 * detail sheet showing the pupils linked to a parent. The reader keeps its whole result in
 * _loaded, because the detail sheet needs the pupils as well as the rows. Inside the sheet, each
 * link or unlink is written first; then the links are read and drawn again, and the screen reloads
 * so that its cards follow. The sheet owns its ParentDetail, which calls back into the screen for
 * errors, messages and reloads.
 */
#include "screens/ecole/parents_screen.h"

#include "screens/sector/form_of.h"
#include "services/database/school_store.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "widgets/bottom_sheet.h"
#include "widgets/form_fields.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace kesoru {

namespace {

namespace vm = ecole;

CardView carteParent(const vm::ParentRow& r) {
    CardView c;
    c.title = r.parent.nomComplet;
    c.subtitle = vm::detailsParent(r);
    c.icon = QStringLiteral("family_restroom");
    c.pendingSync = r.parent.isSynced == 0;
    c.actions = {{QStringLiteral("edit"), QStringLiteral("Modifier")}, {QStringLiteral("delete"), QStringLiteral("Supprimer")}};
    return c;
}

// Names come from typed data, and a QLabel left to itself detects rich text; forced to plain text,
// a name such as "<b>A</b>" shows exactly as written.
QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// The pupils of one parent, for every user; the links and unlinks for an administrator. Its
// pupils are the screen's as they stood when it opened.
class ParentDetail : public QObject {
public:
    // Being a child of the sheet, this object is deleted with it, and its signal connections end
    // at the same time. The link controls are built for an administrator only, so _student,
    // _relation and _link stay null for everyone else.
    ParentDetail(ParentsScreen* screen, BottomSheet* sheet, SchoolParent parent, std::vector<Student> students, bool admin)
        : QObject(sheet), _screen(screen), _sheet(sheet), _parent(std::move(parent)), _students(std::move(students)),
          _admin(admin) {
        QVBoxLayout* body = sheet->body();
        auto* header = new QWidget(sheet->panel());
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        auto* icon = new QLabel(header);
        icon->setPixmap(materialIconPixmap(QStringLiteral("family_restroom"), KesoruDesktopPalette(false).accent(), 26,
                                           header->devicePixelRatioF()));
        row->addWidget(icon);
        auto* name = plainLabel(_parent.nomComplet, header);
        name->setObjectName(QStringLiteral("parentDetailName"));
        name->setFont(kesoruFont(18, QFont::Bold));
        row->addWidget(name, 1);
        body->addWidget(header);
        body->addWidget(makeSectionTitle(QStringLiteral("Enfants liés"), sheet->panel()));
        _links = new QWidget(sheet->panel());
        _links->setObjectName(QStringLiteral("linksBox"));
        _linksLayout = new QVBoxLayout(_links);
        _linksLayout->setContentsMargins(0, 0, 0, 0);
        body->addWidget(_links);
        if (_admin) {
            body->addWidget(makeSectionTitle(QStringLiteral("Lier un enfant"), sheet->panel()));
            body->addWidget(plainLabel(QStringLiteral("Élève"), sheet->panel()));
            _student = new QComboBox(sheet->panel());
            takeWheelOnlyWhenFocused(_student);
            _student->setObjectName(QStringLiteral("linkStudent"));
            _student->setPlaceholderText(QStringLiteral("-- Choisir un élève --"));
            body->addWidget(_student);
            body->addWidget(plainLabel(QStringLiteral("Relation"), sheet->panel()));
            _relation = new QComboBox(sheet->panel());
            takeWheelOnlyWhenFocused(_relation);
            _relation->setObjectName(QStringLiteral("linkRelation"));
            for (const auto& [value, label] : vm::relations()) _relation->addItem(label, value);
            // "tuteur" is the starting choice. Linking a child clears the pupil but not this box,
            // so the relation stays for the next one.
            _relation->setCurrentIndex(_relation->findData(QStringLiteral("tuteur")));
            body->addWidget(_relation);
            _link = new BusyButton(QStringLiteral("Lier"), sheet->panel());
            _link->setObjectName(QStringLiteral("linkButton"));
            _link->setIcon(materialIcon(QStringLiteral("link"), Qt::white));
            _link->setStyleSheet(styles::primaryButton(StatusTone::Success));
            body->addWidget(_link);
            // Connected once _link exists, since _refreshButton has to enable or disable it.
            connect(_student, &QComboBox::currentIndexChanged, this, [this] { _refreshButton(); });
            connect(_link, &QPushButton::clicked, this, [this] { _linkChild(); });
        }
        body->addStretch(1);
        // Comes last because _render fills the box and the button created above.
        _loadLinks();
    }

private:
    void _loadLinks() {
        // A parent without an id has no links to look up; the box of links then stays empty,
        // without even the "none" text.
        if (!_parent.id) return;
        try {
            // If the read throws, the assignment never happens: _linked and the cards on show stay
            // as they were, and the error appears over the screen.
            _linked = vm::liensDuParent(*_parent.id, vm::lireSession(AuthService::instance()), SchoolStore());
        } catch (const std::exception& e) {
            SnackBar::error(_screen, QStringLiteral("Erreur : ") + QString::fromUtf8(e.what()));
            return;
        }
        _render();
    }

    void _render() {
        // takeAt(0) hands over one item at a time and returns null once the layout is empty. The
        // item and its widget are freed separately, since deleting a layout item does not delete
        // the widget it holds.
        while (QLayoutItem* item = _linksLayout->takeAt(0)) {
            // Detached at once (the unlink button that asked may still be on the stack).
            if (QWidget* w = item->widget()) {
                w->hide();
                w->setParent(nullptr);
                w->deleteLater();
            }
            delete item;
        }
        if (_linked.empty()) {
            auto* none = plainLabel(QStringLiteral("Aucun enfant lié pour l'instant"), _links);
            none->setStyleSheet(styles::mutedText(false));
            _linksLayout->addWidget(none);
        }
        for (const StudentParent& l : _linked) {
            auto* card = new QWidget(_links);
            card->setObjectName(QStringLiteral("linkCard"));
            auto* row = new QHBoxLayout(card);
            row->setContentsMargins(8, 4, 8, 4);
            auto* texts = new QVBoxLayout;
            // The link holds only the pupil's id; the name is looked up in the pupils received at
            // opening.
            auto* title = plainLabel(vm::nomEleve(l.studentId, _students), card);
            title->setFont(kesoruFont(14, QFont::DemiBold));
            texts->addWidget(title);
            auto* relation = plainLabel(vm::libelleRelation(l.relation), card);
            relation->setStyleSheet(styles::mutedText(false));
            texts->addWidget(relation);
            row->addLayout(texts, 1);
            if (_admin) {
                auto* unlink = new QToolButton(card);
                unlink->setObjectName(QStringLiteral("unlinkButton"));
                unlink->setIcon(materialIcon(QStringLiteral("link_off"), toneSolid(StatusTone::Danger)));
                unlink->setToolTip(QStringLiteral("Délier"));
                unlink->setAutoRaise(true);
                // Copied into the handler because _loadLinks replaces _linked, which would leave a
                // reference into it dangling.
                const StudentParent link = l;
                connect(unlink, &QToolButton::clicked, this, [this, link] { _unlinkChild(link); });
                row->addWidget(unlink);
            }
            _linksLayout->addWidget(card);
        }
        // Everything below uses _student, which is null without the administrator's controls.
        if (!_admin) return;
        // Clearing and refilling would otherwise emit currentIndexChanged for passing states;
        // _refreshButton is called once at the end instead.
        const QSignalBlocker quiet(_student);
        // Read before clear(), which loses it.
        const QVariant chosen = _student->currentData();
        _student->clear();
        // The pupils offered depend on _linked, so the box is rebuilt each time the links change.
        // The id is stored as a qlonglong, which _linkChild reads back with toLongLong().
        for (const Student& e : vm::elevesLiables(_students, _linked)) _student->addItem(e.fullName(), QVariant::fromValue(qlonglong(*e.id)));
        // Keeps the user's choice across the rebuild. If pupil 7 was chosen and another child is
        // unlinked, 7 is found again wherever it now sits; if it is no longer offered, findData
        // gives -1 and nothing is selected.
        _student->setCurrentIndex(chosen.isValid() ? _student->findData(chosen) : -1);
        _refreshButton();
    }

    void _refreshButton() {
        // The test on _link also protects _student: both are created together, or not at all.
        if (_link) _link->setEnabled(!_busy && _student->currentIndex() >= 0);
    }

    void _linkChild() {
        // The same conditions as the button's, checked again along with the parent's id, which is
        // dereferenced below.
        if (_busy || !_parent.id || _student->currentIndex() < 0) return;
        _busy = true;
        _refreshButton();
        const int64_t eleve = _student->currentData().toLongLong();
        const QString relation = _relation->currentData().toString();
        // Kept apart from `ok`: the write can end without an error and still have linked nobody.
        bool linked = false;
        const bool ok = sector::write(_screen, [&] {
            linked = vm::lierEnfant(*_parent.id, eleve, relation, vm::lireSession(AuthService::instance()), SchoolStore());
        });
        // Cleared before both ways out, because each of them recomputes the button and _busy would
        // hold it disabled.
        _busy = false;
        if (!ok || !linked) { // no company: nothing written, nothing said
            _refreshButton();
            return;
        }
        // The linked pupil is deselected first. currentData() is then invalid in _render, so the
        // rebuilt box also ends at -1 and the button stays off until another pupil is picked.
        _student->setCurrentIndex(-1);
        _afterChange(QStringLiteral("Enfant lié"));
    }

    void _unlinkChild(const StudentParent& link) {
        if (!link.id) return;
        // Taken out before the write: `link` belongs to the handler of a button that _render is
        // about to discard.
        const int64_t id = *link.id;
        if (!sector::write(_screen, [&] { vm::delierEnfant(id, SchoolStore()); })) return;
        _afterChange(QStringLiteral("Enfant délié"));
    }

    void _afterChange(const QString& message) {
        ParentsScreen* screen = _screen; // the sheet, and this with it, may go with the reload
        // Should this read fail, the screen is still reloaded and the message still shown, since
        // the write itself has succeeded.
        _loadLinks();
        screen->reload(); // the card's count follows; its load synchronises in the background
        sector::done(screen, message);
    }

    ParentsScreen* _screen; // outlives the sheet, which stands over it
    BottomSheet* _sheet;
    SchoolParent _parent;
    std::vector<Student> _students;
    bool _admin;
    bool _busy = false;
    // The links as last read successfully; _render draws from these alone.
    std::vector<StudentParent> _linked;
    QWidget* _links = nullptr;
    QVBoxLayout* _linksLayout = nullptr;
    QComboBox* _student = nullptr;
    QComboBox* _relation = nullptr;
    BusyButton* _link = nullptr;
};

} // namespace

ParentsScreen::ParentsScreen(QWidget* parent)
    : SectorList<vm::ParentRow>({.title = QStringLiteral("Parents"),
                                      .objectName = QStringLiteral("ParentsScreen"),
                                      .emptyText = QStringLiteral("Aucun parent"),
                                      .addLabel = QStringLiteral("Nouveau parent"),
                                      .clickAction = QStringLiteral("detail"),
                                      .sync = &SyncService::syncSchoolParentsOnly,
                                      .mayWrite = vm::estAdministrateur},
                                     parent) {
    // The rows are copied out before `read` is moved into _loaded. The list needs the rows, while
    // openDetail later takes the pupils from _loaded.
    setReader([this] {
        vm::Parents read = vm::chargerParents(vm::lireSession(auth()), SchoolStore());
        std::vector<vm::ParentRow> rows = read.rows;
        _loaded = std::move(read);
        return rows;
    });
    setRefusals("school_parents", [](const vm::ParentRow& r) { return r.parent.id; });
    setFormatter(carteParent);
    // Same name as the clickAction above: a tap on the card arrives here, which is why the card's
    // own actions do not list it.
    onAction(QStringLiteral("detail"), [this](const vm::ParentRow& r) { openDetail(r.parent); });
    onAction(QStringLiteral("edit"), [this](const vm::ParentRow& r) { openForm(r.parent); });
    onAction(QStringLiteral("delete"), [this](const vm::ParentRow& r) { _deleteParent(r.parent); });
    connect(this, &ModuleListScreen::addRequested, this, [this] { openForm(std::nullopt); });
}

RecordFormSheet* ParentsScreen::openForm(std::optional<SchoolParent> parent) {
    const SchoolParent p = parent.value_or(SchoolParent{});
    const FormOf<SchoolParent> form{
        {"nom_complet", QStringLiteral("Nom complet *")}, {"telephone", QStringLiteral("Téléphone")},
        {"telephone2", QStringLiteral("Téléphone 2")},    {"adresse", QStringLiteral("Adresse")},
        {"profession", QStringLiteral("Profession")},
    };
    // None for a new parent, in which case saving creates one; otherwise the record to update.
    const std::optional<int64_t> id = p.id;
    RecordFormSheet* sheet = form.open(
        this,
        {.icon = QStringLiteral("person_add"),
         .title = parent ? QStringLiteral("Modifier le parent") : QStringLiteral("Nouveau parent"),
         .objectName = QStringLiteral("parentForm"),
         .heightFraction = 0.6},
        p, [this, id](SchoolParent typed) -> QCoro::Task<FormErrors> {
            co_return vm::enregistrerParent(id, typed, vm::lireSession(auth()), SchoolStore());
        });
    connect(sheet, &RecordFormSheet::saved, this, [this] { reload(); });
    return sheet;
}

BottomSheet* ParentsScreen::openDetail(const SchoolParent& parent) {
    auto* sheet = new BottomSheet(this, 0.65);
    sheet->setObjectName(QStringLiteral("parentDetail"));
    // No title text, as ParentDetail draws its own header with the icon and the parent's name.
    sheet->setTitle(QString(), true);
    // The pointer is not kept because the sheet owns the object. The right to write is read once,
    // here, and holds for as long as the sheet is open.
    new ParentDetail(this, sheet, parent, _loaded.eleves, canWrite());
    sheet->open();
    return sheet;
}

void ParentsScreen::_deleteParent(const SchoolParent& parent) {
    if (!parent.id) return;
    // A copy for the confirmation, which may outlast the reference received here.
    const int64_t id = *parent.id;
    sector::confirmDelete(this, QStringLiteral("Supprimer ce parent ?"),
                               QStringLiteral("Ses liens avec ses enfants (et son éventuel accès portail) seront aussi supprimés."),
                               [this, id] {
                                   if (!sector::write(this, [&] { vm::supprimerParent(id, SchoolStore()); })) return;
                                   sector::done(this, QStringLiteral("Parent supprimé"));
                                   reload();
                               });
}

} // namespace kesoru
