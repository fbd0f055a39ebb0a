/*
 * Loads a company's settings from the server, lays them out as cards of forms and actions, and
 * sends the changes back. _load() fetches the settings and hands them to _build(), which replaces
 * all the cards; saves, resets and restores go through _runOn(), which refuses to start while
 * other work runs and reloads after a success. A count of running work and the chosen branches
 * decide, in _showSaving(), which buttons can be pressed. Numbers for loads and builds keep late
 * replies away from newer cards. The business type, the currency and the branch choices live in
 * members, outside the cards, so they outlive a rebuild.
 */
#include "screens/administration/company_settings_screen.h"

#include "core/clock.h"
#include "services/auth_service.h"
#include "services/company_settings_service.h"
#include "utils/company_header.h"
#include "theme/busy_button.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "theme/material_icon.h"
#include "widgets/dialog_wait.h"
#include "widgets/form_page.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/module_page.h"
#include "widgets/operation_notice.h"
#include "widgets/record_form_sheet.h"
#include "widgets/server_pages.h"
#include "widgets/sheet_run.h"
#include "widgets/snack_bar.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>
#include <utility>

namespace kesoru {

namespace cs = company_settings;

namespace {

const QString kTitle = QStringLiteral("Paramètres entreprise");
const QString kNoData = QStringLiteral("Impossible de charger les données");

// A static local makes this one chooser for the whole process, empty until setFileChooser() fills
// it. What is set there holds for the screens opened later too.
CompanySettingsScreen::FileChooser& fileChooser() {
    static CompanySettingsScreen::FileChooser chooser;
    return chooser;
}

// A chooser that was set answers at once; otherwise the file dialog is awaited. The caption and
// the filter are taken by value so that they live in the coroutine's frame during the wait. The
// callers take an empty path to mean that nothing was chosen.
QCoro::Task<QString> chooseFile(QWidget* parent, QString caption, QString filter) {
    if (fileChooser()) co_return fileChooser()(parent, caption, filter);
    auto asking = askFileToOpen(parent, std::move(caption), QString(), std::move(filter));
    co_return co_await asking;
}

// Server text is shown as it is, never read as markup.
QLabel* plainLabel(const QString& text, int size, QFont::Weight weight, QWidget* parent, const QString& name = {}) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(kesoruFont(size, weight));
    if (!name.isEmpty()) l->setObjectName(name);
    return l;
}

QLabel* note(const QString& text, bool dark, QWidget* parent, const QString& name = QStringLiteral("noteText")) {
    QLabel* l = plainLabel(text, 12, QFont::Normal, parent, name);
    l->setWordWrap(true);
    l->setStyleSheet(styles::mutedText(dark));
    return l;
}

// A coloured note box (the safety net, the branch warning).
QWidget* toneNote(const QString& text, StatusTone tone, bool dark, QWidget* parent, const QString& name) {
    auto* box = new QWidget(parent);
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(styles::tonePanel(name, tone, dark));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    QLabel* l = plainLabel(text, 13, QFont::Medium, box, name + QStringLiteral("Text"));
    l->setWordWrap(true);
    row->addWidget(l);
    return box;
}

QPushButton* button(const QString& text, const QString& icon, const QString& name, const QString& css, const QColor& ink,
                    QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    b->setFont(kesoruFont(14, QFont::DemiBold));
    if (!icon.isEmpty()) {
        b->setIcon(materialIcon(icon, ink));
        b->setIconSize(QSize(18, 18));
    }
    b->setStyleSheet(css);
    return b;
}

// A card's content: a bare column.
QWidget* column(QVBoxLayout*& col, int spacing) {
    auto* box = new QWidget;
    col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(spacing);
    return box;
}

// The outlined buttons, greyed while they cannot be pressed.
QString outlined(bool dark) {
    return styles::outlinedButton(dark) + QStringLiteral(" QPushButton:disabled { %1 }").arg(styles::mutedText(dark));
}

QFrame* divider(bool dark, QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(styleColor(KesoruDesktopPalette(dark).border())));
    return line;
}

// The gradient save buttons of the cards, in the form's blue with their icon.
void styleSave(RecordForm* form, const QString& icon, const QString& name) {
    BusyButton* save = form->saveButton();
    save->setObjectName(name);
    save->setIcon(materialIcon(icon, Qt::white));
    save->setIconSize(QSize(20, 20));
    save->setFont(kesoruFont(15, QFont::DemiBold));
    save->setMinimumHeight(46);
    save->setStyleSheet(styles::primaryButton());
}

// Sets a text only when it differs: rewriting a multi-line field moves its cursor.
void put(RecordForm* form, const QString& key, const QString& text) {
    if (form->text(key) != text) form->setValue(key, Json(text.toStdString()));
}

// Cuts a square with rounded corners out of the image. The scaling keeps the ratio and fills the
// square, so the longer side hangs over and is centred: at size 72 a 200 x 100 image becomes 144 x
// 72 and is drawn at x = (72 - 144) / 2 = -36, which drops 36 pixels on the left and on the right.
QPixmap rounded(const QImage& image, int size, int radius) {
    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), radius, radius);
    p.setClipPath(clip);
    const QImage filled = image.scaled(size, size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(QPoint((size - filled.width()) / 2, (size - filled.height()) / 2), filled);
    return out;
}

// The identifiers are named as the documents that print them name them.
RecordField legalField(const char* settingsKey) {
    const LegalIdentifier& identifier = legalIdentifier(settingsKey);
    return {QString::fromUtf8(identifier.settingsKey), QString::fromUtf8(identifier.settingsLabel)};
}

std::vector<RecordField> infoFields(const QString& businessType, const std::vector<cs::Devise>& devises) {
    using Kind = RecordField::Kind;
    // The currency's id is the choice's value, written as text: id 3 becomes "3". _buildInfoForm()
    // sets the field in that same form and parses it back to a number when the user picks another.
    std::vector<std::pair<QString, QString>> currencies;
    for (const cs::Devise& d : devises) currencies.emplace_back(QString::number(d.id), d.label);
    std::vector<RecordField> fields = {
        {QStringLiteral("company_name"), QStringLiteral("Nom *")},
        {QStringLiteral("business_type"), QStringLiteral("Type d'activité"), Kind::Choice, false, {}, cs::typesActivite(businessType)},
        {QStringLiteral("email"), QStringLiteral("Email")},
        {QStringLiteral("phone"), QStringLiteral("Téléphone")},
        {QStringLiteral("address"), QStringLiteral("Adresse"), Kind::MultiLine},
        legalField("tax_number"),
        legalField("rccm"),
        legalField("id_nat"),
        {QStringLiteral("pourcentage_cumul_defaut"), QStringLiteral("🥖 Pourcentage cumul clients (boulangerie)")},
        {QStringLiteral("website"), QStringLiteral("Site web")},
        {QStringLiteral("currency_id"), QStringLiteral("Devise"), Kind::Choice, false, {}, currencies},
    };
    // Typed texts go out as they are: the save trims them itself.
    for (RecordField& f : fields) f.asTyped = f.kind == Kind::Text;
    // Counted from 0, index 6 is rccm, which thus stands beside tax_number. Adding, removing or
    // moving a field above it shifts the index, and this line has to follow.
    fields[6].besidePrevious = true;
    return fields;
}

} // namespace

// Setting an empty function brings the real file dialog back, since chooseFile() tests the chooser
// before calling it.
void CompanySettingsScreen::setFileChooser(FileChooser chooser) { fileChooser() = std::move(chooser); }

// Builds the frame and stops on the loading page, with no request sent and no card made. Until a
// load succeeds `_reglages` and `_cards` stay empty, which is why the methods that can run early
// test them.
CompanySettingsScreen::CompanySettingsScreen(QWidget* parent) : KesoruScreen(parent) {
    setObjectName(QStringLiteral("CompanySettingsScreen"));
    setFont(kesoruFont(14));
    setPaintsPageBackground(false);
    const ModuleFrame frame = buildModuleFrame(*this, kTitle);
    _titleBar = frame.titleBar;
    // In place of the pull-down of a list: reloads everything, even while a change runs.
    _refresh = _titleBar->addAction(KesoruIcon::Refresh, QStringLiteral("Actualiser"), [this] { _load(); });
    // Hidden until there are settings to refresh; the closing handler of _load() shows it once
    // `_reglages` is filled.
    _refresh->hide();
    operation_notice::follow(this, _reset);
    operation_notice::follow(this, _change);

    _pages = new ServerPages(QString(), {}, frame.pages);
    // Once the first load failed there is nothing to retry from here: leaving the screen is the way.
    _pages->retryButton()->hide();
    frame.pages->addWidget(_pages);
    frame.pages->setCurrentWidget(_pages);

    _pages->setContent(makeFormPage(_column, 860));
    // The module page shows through the pages and the scrolling list.
    setStyleSheet(QStringLiteral("#formContent, QScrollArea#formScroll, QStackedWidget { background: transparent; }"));
    _pages->showLoading();
}

CompanySettingsScreen::~CompanySettingsScreen() = default;

// Searches the direct children of the current cards by the `cardTitle` property that
// _sectionCard() sets. Returns null before the first build and for a title that is not there, such
// as an administrator's card when the user is not one. The pointer holds only until the next
// _build(), which drops the cards.
QWidget* CompanySettingsScreen::card(const QString& title) const {
    if (!_cards) return nullptr;
    for (QWidget* c : _cards->findChildren<QWidget*>(QStringLiteral("sectionCard"), Qt::FindDirectChildrenOnly))
        if (c->property("cardTitle").toString() == title) return c;
    return nullptr;
}

// ---- load ---------------------------------------------------------------------------------

void CompanySettingsScreen::_load() {
    _loading = true;
    // Each load takes the next number, and both handlers compare it with the latest. If load 1 is
    // still out when load 2 starts, the answer to 1 finds 2 in `_loadGeneration` and is dropped.
    // Its closing handler returns too, so the loading page and the disabled button stay until load
    // 2 is over.
    const int generation = ++_loadGeneration;
    _refresh->setEnabled(false);
    _pages->showLoading();
    // Read again at each load and before the cards are built: _buildInfoForm() shows the
    // percentage field only for the bakery sector.
    _secteur = cs::secteurCourant(_auth);
    run(
        CompanySettingsService::getSettings(), QStringLiteral("Erreur de chargement : "),
        [this, generation](ServiceResult reply) {
            if (generation != _loadGeneration) return; // a later load answers for the screen
            std::optional<cs::Reglages> loaded = cs::lire(reply);
            // A reply that cannot be read as settings leaves `_reglages` and the cards untouched,
            // so a failed reload does not cost the user what was on the screen.
            if (!loaded) {
                SnackBar::error(this, cs::message(reply, QStringLiteral("Erreur de chargement")));
                return;
            }
            _reglages = std::move(loaded);
            // Ids are added here and none is taken out, so the set also keeps those of earlier
            // loads. Resets and restores hold a pointer to this same set, so they see the ids that
            // a load adds while they run.
            for (const int64_t id : cs::idsSauvegardes(_reglages)) _sauvegardes->insert(id);
            // Both members must be set before _build(): the info form takes its two choices from
            // them and not from the texts passed to it.
            _businessType = _reglages->businessType;
            _currencyId = _reglages->currencyId;
            _build(_reglages->saisie);
        },
        [this, generation] {
            if (generation != _loadGeneration) return;
            _loading = false;
            _refresh->setEnabled(true);
            _refresh->setVisible(_reglages.has_value());
            // The page follows from whether there are settings at all, not from how this load
            // went. After a failed reload the earlier cards come back; the message appears only
            // when no load has succeeded yet.
            if (_reglages) _pages->showContent();
            else _pages->showMessage(kNoData);
        });
}

// ---- saving -------------------------------------------------------------------------------

void CompanySettingsScreen::_startSaving() {
    // A count and not a flag, because an export may start while a save runs. The count then goes
    // from 1 to 2, and when the save ends it is 1 again, so the buttons stay disabled until the
    // export has ended as well.
    ++_saving;
    _showSaving();
}

void CompanySettingsScreen::_endSaving() {
    // An end without a matching start leaves the count at zero instead of taking it below.
    if (_saving > 0) --_saving;
    _showSaving();
}

// Puts the button on the list that _showSaving() disables while work runs, and returns it so the
// call can wrap button(). The entries are used without a check, so a listed button must not be
// deleted before _build() has emptied the list.
QPushButton* CompanySettingsScreen::_guarded(QPushButton* b) {
    _whileIdle.append(b);
    return b;
}

// Derives the state of the buttons from the count and the branch choices instead of changing it
// step by step, so calling it once too often does no harm. It has to run after a change of the
// count or of a branch choice, and after a build, because new buttons start out enabled.
void CompanySettingsScreen::_showSaving() {
    const bool saving = isSaving();
    for (RecordForm* form : {_info, _conversion, _invoice}) {
        // The forms are null until the first build.
        if (!form) continue;
        form->saveButton()->setBusy(saving);
        form->saveButton()->setEnabled(!saving);
    }
    for (QPushButton* b : _whileIdle) b->setEnabled(!saving);
    // This button and the next need a chosen branch as well as idleness. That keeps them off the
    // `_whileIdle` list, which would enable them as soon as the work ends even with no branch
    // chosen.
    if (_resetBranch) _resetBranch->setEnabled(!saving && _resetSuccursale);
    if (_restoreBranch) _restoreBranch->setEnabled(!saving && _restoreSuccursale);
    // The export is enabled by its branch alone.
    if (_exportBranch) _exportBranch->setEnabled(_exportSuccursale.has_value());
}

// Counts one piece of work in and returns the function that counts it out. The callers use that
// function twice, at the start of their result handler and as the last argument of `run`, so it
// must be able to run more than once; only its first call lowers the count.
std::function<void()> CompanySettingsScreen::_savingUntilEnd() {
    _startSaving();
    // Shared by the copies of the returned function. A plain bool captured by value would be
    // copied along with it, and a second copy would lower the count again.
    auto ended = std::make_shared<bool>(false);
    return [this, ended] {
        if (!std::exchange(*ended, true)) _endSaving();
    };
}

// Runs a task that counts as saving but does not go through a ServerOperation. Unlike _runOn() it
// neither checks for running work nor reloads afterwards.
void CompanySettingsScreen::_whileSaving(QCoro::Task<ServiceResult> task, QString what,
                                         std::function<void(ServiceResult)> done) {
    const std::function<void()> end = _savingUntilEnd();
    run(
        std::move(task), std::move(what),
        [end, done = std::move(done)](ServiceResult result) {
            // The count goes down before `done` is called, so what `done` shows or starts already
            // finds this work finished.
            end();
            done(std::move(result));
        },
        end);
}

// The common path of saves, resets and restores. `op` is `_change` for saves and `_reset` for the
// other two, and `start` builds the task on it. Nothing is started while work is counted or while
// either operation is busy, so a reset cannot begin during a save, nor the other way round.
void CompanySettingsScreen::_runOn(ServerOperation* op, Change start, QString successMessage) {
    // Every button that leads here is disabled meanwhile; this holds for a press that got through.
    if (isSaving() || _reset->isBusy() || _change->isBusy()) return;
    const std::function<void()> end = _savingUntilEnd();
    run(
        start(*op), QStringLiteral("Erreur : "),
        [this, end, successMessage](const OperationResult& r) {
            end();
            const bool done = operation_notice::show(this, r, successMessage, QStringLiteral("Erreur"));
            // The preview is filled from the forms whatever the outcome. The reload follows only
            // when the notice reports the operation as done; after a failure the cards are not
            // rebuilt, and the typed texts stay there for another try.
            _refreshPreview();
            if (done) _load();
        },
        end);
}

// `connues` is a copy of the pointer, so the operation works on the set that _load() adds to. The
// callers build `subject` from what is being reset: "scope:" and the type, or "branch:" and the
// id, which gives "branch:12" for branch 12.
void CompanySettingsScreen::_runReset(Action action, QString successMessage, QString subject) {
    _runOn(_reset, [action, connues = _sauvegardes, subject](ServerOperation& op) {
        return cs::reinitialiser(op, action, connues, subject);
    }, std::move(successMessage));
}

// The callers' subjects begin with "restore:". Restoring branch 12 is thus "restore:branch:12" and
// cannot be taken for its reset, "branch:12", on the operation that both share.
void CompanySettingsScreen::_runRestore(Action action, QString subject) {
    // On the resets' operation: a reset left unchecked is settled before a restore goes.
    _runOn(_reset, [action, connues = _sauvegardes, subject](ServerOperation& op) {
        return cs::restaurer(op, action, connues, subject);
    }, QStringLiteral("Action effectuée"));
}

// `action` sends the change and `tenu` goes with it to cs::modifier(). The callers make the two
// for the same change, from the same values where there are any, so a value added to one has to be
// added to the other.
void CompanySettingsScreen::_runSave(Action action, cs::Tenu tenu, QString subject, QString successMessage) {
    _runOn(_change, [action, tenu, subject](ServerOperation& op) { return cs::modifier(op, action, tenu, subject); },
           std::move(successMessage));
}

void CompanySettingsScreen::_saveInfo() {
    // The texts come from the form, but the type and the currency come from the members that the
    // form's handler keeps up to date. The lambda holds its own copy of `info`, so what is typed
    // while the save runs does not alter what it sends.
    const CompanySettingsService::CompanyInfo info = cs::infoASauver(_typed(), _businessType, _currencyId);
    _runSave([info](sync::CallSession s) { return CompanySettingsService::updateInfo(info, std::move(s)); }, cs::infoTenue(info), QStringLiteral("info"),
             QStringLiteral("Informations mises à jour"));
}

void CompanySettingsScreen::_saveConversion() {
    const std::optional<double> rate = cs::tauxSaisi(_conversion->text(QStringLiteral("usd_rate")));
    // A text that gives no rate ends here with a message: nothing is sent, and the form keeps what
    // was typed.
    if (!rate) {
        SnackBar::error(this, cs::tauxInvalide());
        return;
    }
    const double value = *rate;
    _runSave([value](sync::CallSession s) { return CompanySettingsService::updateConversion(value, std::move(s)); }, cs::tauxTenu(value),
             QStringLiteral("taux"), QStringLiteral("Taux de conversion enregistré"));
}

void CompanySettingsScreen::_saveInvoice() {
    const cs::Saisie typed = _typed();
    // Trimmed once, here, so the request and factureTenue() get exactly the same three texts. A
    // prefix typed as " FAC " is "FAC" in both.
    const QString footer = typed.invoiceFooter.trimmed(), prefix = typed.invoicePrefix.trimmed(),
                  terms = typed.invoiceTerms.trimmed();
    _runSave([footer, prefix, terms](sync::CallSession s) {
                 return CompanySettingsService::updateInvoice(footer, prefix, terms, std::move(s));
             },
             cs::factureTenue(footer, prefix, terms), QStringLiteral("facture"), QStringLiteral("Paramètres de facture mis à jour"));
}

void CompanySettingsScreen::_pickAndUploadLogo() {
    // Tested before the file dialog opens, so the user does not pick a file in vain. _runOn()
    // tests again afterwards, because other work may have started while the dialog was open.
    if (isSaving()) return;
    run(chooseFile(this, QStringLiteral("Choisir un logo"), QStringLiteral("Images (*.png *.jpg *.jpeg *.gif *.webp)")),
        QString(), [this](QString path) {
            if (path.isEmpty()) return;
            // Read once the file is chosen and not when the button is pressed, so a reload that
            // ended in between is taken into account. It stays empty when the company has no logo.
            const std::optional<QString> avant = _reglages ? _reglages->logoUrl : std::nullopt;
            _runSave(cs::envoiFichier(path, [path](sync::CallSession s) { return CompanySettingsService::updateLogo(path, std::move(s)); }), cs::nouveauLogo(avant),
                     QStringLiteral("logo"), QStringLiteral("Logo mis à jour"));
        });
}

// ---- confirmations ------------------------------------------------------------------------

void CompanySettingsScreen::_confirmPasswordDialog(const QString& title, const QString& message,
                                                   std::function<void(QString password)> confirmed) {
    // Opens a sheet with one password field and passes what is typed to `confirmed`. No dialog
    // opens while work runs; what `confirmed` starts goes through _runOn(), which makes the same
    // test again when the sheet is saved.
    if (isSaving()) return;
    RecordField password{QStringLiteral("password"), QStringLiteral("Votre mot de passe")};
    password.secret = true;
    RecordFormSheet* dialog = RecordFormSheet::open(this,
                                                    {.title = title,
                                                     .objectName = QStringLiteral("passwordDialog"),
                                                     .saveLabel = QStringLiteral("Confirmer"),
                                                     .heightFraction = 0.5,
                                                     .cancelLabel = QStringLiteral("Annuler")},
                                                    {password}, Json::object(), nullptr);
    QLabel* text = plainLabel(message, 14, QFont::Normal, nullptr, QStringLiteral("dialogMessage"));
    text->setWordWrap(true);
    text->setStyleSheet(styles::mutedText(usesDarkPalette()));
    dialog->form()->addHeader(text);
    // The handler keeps its own copy of `confirmed`, because this method has returned long before
    // the user saves the sheet.
    connect(dialog, &RecordFormSheet::saved, this, whileMounted(this, [confirmed](const Json& values) {
                // As typed: never trimmed, possibly empty; the server judges it.
                confirmed(toQString(values.value("password", std::string())));
            }));
}

void CompanySettingsScreen::_openResetScopeDialog(const cs::Portee& scope) {
    if (isSaving()) return;
    std::vector<RecordField> fields;
    // Only a general scope also asks for the word to be typed. For the others the sheet holds the
    // password alone.
    if (scope.general) {
        RecordField word{QStringLiteral("confirm_text"), QStringLiteral("Tapez \"REINITIALISER\" pour confirmer"),
                         RecordField::Kind::Text, false, QStringLiteral("REINITIALISER")};
        word.asTyped = true;
        fields.push_back(word);
    }
    RecordField password{QStringLiteral("password"), QStringLiteral("Votre mot de passe")};
    password.secret = true;
    fields.push_back(password);
    RecordFormSheet* dialog = RecordFormSheet::open(this,
                                                    {.title = QStringLiteral("Confirmer : ") + scope.title,
                                                     .objectName = QStringLiteral("resetDialog"),
                                                     .saveLabel = QStringLiteral("Confirmer la réinitialisation"),
                                                     .heightFraction = 0.6,
                                                     .cancelLabel = QStringLiteral("Annuler")},
                                                    fields, Json::object(), nullptr);
    QLabel* text = plainLabel(QStringLiteral("Une sauvegarde automatique sera créée avant la suppression."), 14,
                              QFont::Normal, nullptr, QStringLiteral("dialogMessage"));
    text->setWordWrap(true);
    text->setStyleSheet(styles::mutedText(usesDarkPalette()));
    dialog->form()->addHeader(text);
    // Copied because `scope` is a reference, and the handler below runs after this method has
    // returned.
    const QString type = scope.type;
    connect(dialog, &RecordFormSheet::saved, this, whileMounted(this, [this, type](const Json& values) {
                const QString password = toQString(values.value("password", std::string()));
                // For a scope that is not general the field does not exist, so the default applies
                // and resetScope() gets an empty word. The word is not compared here; it goes out
                // with the password.
                const QString word = toQString(values.value("confirm_text", std::string()));
                _runReset([type, password, word](sync::CallSession s) {
                    return CompanySettingsService::resetScope(word, password, type, std::move(s));
                },
                          QStringLiteral("Réinitialisation effectuée"), QStringLiteral("scope:") + type);
            }));
}

// ---- branch export and restore ------------------------------------------------------------

void CompanySettingsScreen::_exportSelectedSuccursale() {
    // There is no isSaving() test: an export may run beside other work. It still counts as saving,
    // so the save, reset and restore buttons stay disabled until its reply is there.
    if (!_exportSuccursale) return;
    // Copied at the press. The user may pick another branch before the reply arrives, and the id
    // given to ecrireExport() must be that of the branch that was requested.
    const int64_t id = *_exportSuccursale;
    _whileSaving(CompanySettingsService::exportBySuccursale(id), QStringLiteral("Erreur export : "),
                 [this, id](ServiceResult result) {
                     if (!result.success) {
                         SnackBar::error(this, cs::message(result, QStringLiteral("Erreur export")));
                         return;
                     }
                     const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
                     const cs::FichierExport written =
                         cs::ecrireExport(folder, id, Clock::nowMicroseconds() / 1000, result.data);
                     // `pathOrError` is the path of the file when `ok` is set and the reason of
                     // the failure otherwise. A failed write thus gets its own message, apart from
                     // the one for an export that the server refused.
                     if (written.ok) SnackBar::success(this, QStringLiteral("Exporté vers : ") + written.pathOrError);
                     else SnackBar::error(this, QStringLiteral("Erreur écriture fichier: ") + written.pathOrError);
                 });
}

void CompanySettingsScreen::_pickFileAndRestoreSuccursale() {
    if (!_restoreSuccursale || isSaving()) return;
    // Fixed before the file dialog opens. The check of the file, the request and the subject all
    // use this copy, so they name the same branch even if the drop-down changes while a dialog is
    // open.
    const int64_t target = *_restoreSuccursale;
    run(chooseFile(this, QStringLiteral("Choisir un fichier JSON"), QStringLiteral("JSON (*.json)")), QString(),
        [this, target](QString path) {
            if (path.isEmpty()) return;
            // Checked before the password is asked: a file of another branch would overwrite this one.
            if (const std::optional<QString> refused =
                    cs::refusRestauration(path, target, AuthService::instance().getCompanyId())) {
                SnackBar::error(this, *refused);
                return;
            }
            _confirmPasswordDialog(
                QStringLiteral("Restaurer cette succursale"),
                QStringLiteral("Les données existantes de cette succursale seront écrasées par le contenu du fichier."),
                [this, path, target](QString password) {
                    _runRestore(cs::envoiFichier(path, [path, password, target](sync::CallSession s) {
                                    return CompanySettingsService::restoreBySuccursale(path, password, target, std::move(s));
                                }),
                                QStringLiteral("restore:branch:") + QString::number(target));
                });
        });
}

// ---- building -----------------------------------------------------------------------------

cs::Saisie CompanySettingsScreen::_typed() const {
    // Collects the texts of the three forms for the saves, the preview and a rebuild. The business
    // type and the currency are not among them, since they live in members. A form that does not
    // exist yet leaves its texts at their defaults.
    cs::Saisie s;
    if (_info) {
        s.companyName = _info->text(QStringLiteral("company_name"));
        s.email = _info->text(QStringLiteral("email"));
        s.phone = _info->text(QStringLiteral("phone"));
        s.address = _info->text(QStringLiteral("address"));
        s.taxNumber = _info->text(QStringLiteral("tax_number"));
        s.website = _info->text(QStringLiteral("website"));
        s.rccm = _info->text(QStringLiteral("rccm"));
        s.idNat = _info->text(QStringLiteral("id_nat"));
        s.pourcentage = _info->text(QStringLiteral("pourcentage_cumul_defaut"));
    }
    if (_conversion) s.usdRate = _conversion->text(QStringLiteral("usd_rate"));
    if (_invoice) {
        s.invoicePrefix = _invoice->text(QStringLiteral("invoice_prefix"));
        s.invoiceFooter = _invoice->text(QStringLiteral("invoice_footer"));
        s.invoiceTerms = _invoice->text(QStringLiteral("invoice_terms"));
    }
    return s;
}

void CompanySettingsScreen::_build(const cs::Saisie& typed) {
    // _loadLogo() remembers this number, so that an image requested for earlier cards is not drawn
    // on the new ones.
    ++_buildGeneration;
    _builtDark = usesDarkPalette();
    // The list and the widget pointers are emptied before the old cards go. _showSaving() and
    // _refreshPreview() would otherwise reach widgets that wait for their deletion. Setting the
    // branch buttons to null also matters for a user who is not an administrator, as no new ones
    // are made then.
    _whileIdle.clear();
    _info = _conversion = _invoice = nullptr;
    _logoTile = _previewLogo = _previewName = _previewAddress = _previewPhone = _previewFooter = nullptr;
    _resetBranch = _exportBranch = _restoreBranch = nullptr;
    if (_cards) {
        // Out of sight and out of findChild at once; deleted once its own events are done.
        _cards->hide();
        _cards->setParent(nullptr);
        _cards->deleteLater();
    }
    _cards = new QWidget(_column->parentWidget());
    _cards->setObjectName(QStringLiteral("settingsCards"));
    _cards->setStyleSheet(styles::modulePage(_cards->objectName(), _builtDark));
    auto* col = new QVBoxLayout(_cards);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);
    _column->insertWidget(0, _cards);
    // On the first build the column holds the cards alone, so the count is 1 and a stretch is
    // added to keep them at the top. On a rebuild that stretch is still there, the count is 2, and
    // no second one is added.
    if (_column->count() == 1) _column->addStretch(1);

    col->addWidget(_sectionCard(QStringLiteral("Informations générales"), QStringLiteral("info"), _buildInfoForm(typed)));
    col->addWidget(_sectionCard(QStringLiteral("Logo"), QStringLiteral("image"), _buildLogoSection()));
    col->addWidget(_sectionCard(QStringLiteral("Taux de conversion (USD → devise locale)"), QStringLiteral("currency_exchange"),
                                _buildConversionForm(typed)));
    col->addWidget(_sectionCard(QStringLiteral("Facturation"), QStringLiteral("receipt"), _buildInvoiceForm(typed)));
    col->addWidget(_sectionCard(QStringLiteral("Aperçu facture"), QStringLiteral("print"), _buildInvoicePreview()));
    col->addWidget(_sectionCard(QStringLiteral("Gestion des données par succursale"), QStringLiteral("storage"),
                                _buildSuccursaleDataSection()));
    // Other users do not get these two cards at all. The branch card above is added for everyone,
    // but shows them a note in place of its controls.
    if (_reglages->isAdmin) {
        col->addWidget(_sectionCard(QStringLiteral("Réinitialisation générale des données"), QStringLiteral("restart_alt"),
                                    _buildGeneralResetSection()));
        col->addWidget(_sectionCard(QStringLiteral("Sauvegardes automatiques récentes"), QStringLiteral("history"),
                                    _buildBackupsSection()));
    }
    col->addWidget(_sectionCard(QStringLiteral("Informations système"), QStringLiteral("shield"), _buildSystemInfo()));
    _cards->show();
    // These three calls come last because they work on finished cards. The preview reads the
    // forms, _showSaving() disables the new buttons again if work is still running, and
    // _loadLogo() draws on the logo tile and the preview label.
    _refreshPreview();
    _showSaving();
    _loadLogo();
}

// Puts a title row above `content` and makes `content` a child of the card, so it is deleted with
// it. The card has to stay a direct child of `_cards`, and the `cardTitle` property has to hold
// the title, because card() searches by both.
QWidget* CompanySettingsScreen::_sectionCard(const QString& title, const QString& icon, QWidget* content) {
    const bool dark = _builtDark;
    auto* card = new QWidget(_cards);
    card->setObjectName(QStringLiteral("sectionCard"));
    card->setProperty("cardTitle", title);
    card->setAttribute(Qt::WA_StyledBackground);
    card->setStyleSheet(styles::card(card->objectName(), dark));
    auto* col = new QVBoxLayout(card);
    col->setContentsMargins(18, 16, 18, 18);
    col->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* mark = new QLabel(card);
    mark->setPixmap(materialIconPixmap(icon, KesoruDesktopPalette(dark).accent(), 22, devicePixelRatioF()));
    header->addWidget(mark);
    QLabel* name = makeSectionTitle(title, card, dark);
    name->setObjectName(QStringLiteral("cardTitle"));
    name->setFont(kesoruFont(16, QFont::Bold));
    header->addWidget(name, 1);
    col->addLayout(header);
    content->setParent(card);
    col->addWidget(content);
    return card;
}

QWidget* CompanySettingsScreen::_buildInfoForm(const cs::Saisie& typed) {
    const bool dark = _builtDark;
    // The form starts from an empty object and is then filled field by field, because on a rebuild
    // the texts are those the user has typed and not the ones the server sent.
    _info = new RecordForm(infoFields(_businessType, _reglages->devises), Json::object(), QStringLiteral("Enregistrer"), dark);
    _info->setObjectName(QStringLiteral("infoForm"));
    put(_info, QStringLiteral("company_name"), typed.companyName);
    put(_info, QStringLiteral("email"), typed.email);
    put(_info, QStringLiteral("phone"), typed.phone);
    put(_info, QStringLiteral("address"), typed.address);
    put(_info, QStringLiteral("tax_number"), typed.taxNumber);
    put(_info, QStringLiteral("rccm"), typed.rccm);
    put(_info, QStringLiteral("id_nat"), typed.idNat);
    put(_info, QStringLiteral("pourcentage_cumul_defaut"), typed.pourcentage);
    put(_info, QStringLiteral("website"), typed.website);
    // Both choices come from the members and go in as text, so currency 3 is set as "3", the value
    // infoFields() gave that choice. They are set before `valueChanged` is connected further down,
    // so filling the form does not run its handler.
    _info->setValue(QStringLiteral("business_type"), Json(_businessType.toStdString()));
    _info->setValue(QStringLiteral("currency_id"), Json(QString::number(_currencyId).toStdString()));
    if (auto* address = qobject_cast<QPlainTextEdit*>(_info->editor(QStringLiteral("address")))) address->setFixedHeight(60);
    if (QWidget* email = _info->editor(QStringLiteral("email"))) email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    if (QWidget* phone = _info->editor(QStringLiteral("phone"))) phone->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    if (QWidget* rate = _info->editor(QStringLiteral("pourcentage_cumul_defaut")))
        rate->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    const bool bakery = _secteur == cs::kSecteurBoulangerie;
    QLabel* help = note(QStringLiteral("Valeur par défaut proposée lors du paiement du cumul d'achats d'un client, "
                                       "modifiable au cas par cas."),
                        dark, nullptr, QStringLiteral("pourcentageNote"));
    _info->addBelow(QStringLiteral("pourcentage_cumul_defaut"), help);
    // The field is hidden and not left out for other sectors: _typed() still reads it at a save,
    // so the value that was loaded goes along.
    _info->setFieldVisible(QStringLiteral("pourcentage_cumul_defaut"), bakery);
    help->setVisible(bakery);
    styleSave(_info, QStringLiteral("save"), QStringLiteral("saveInfo"));
    // Follows the two choices only; the other fields are read through _typed() when they are
    // needed.
    connect(_info, &RecordForm::valueChanged, this, [this](const QString& key) {
        if (key == QLatin1String("business_type")) {
            const QString v = _info->text(key);
            // An empty choice is ignored, so the last known type stays and is the one that gets
            // saved.
            if (!v.isEmpty()) _businessType = v;
            _refreshPreview();
        } else if (key == QLatin1String("currency_id")) {
            bool ok = false;
            const qlonglong id = _info->text(key).toLongLong(&ok);
            // A text that is not a number leaves the last currency in place instead of setting it
            // to 0.
            if (ok) _currencyId = id;
            _refreshPreview();
        }
    });
    connect(_info, &RecordForm::saveRequested, this, [this] { _saveInfo(); });
    return _info;
}

QWidget* CompanySettingsScreen::_buildLogoSection() {
    const bool dark = _builtDark;
    QVBoxLayout* col = nullptr;
    QWidget* box = column(col, 8);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    _logoTile = new QLabel(box);
    _logoTile->setObjectName(QStringLiteral("logoTile"));
    _logoTile->setFixedSize(72, 72);
    _logoTile->setAlignment(Qt::AlignCenter);
    _logoTile->setAttribute(Qt::WA_StyledBackground);
    _logoTile->setStyleSheet(QStringLiteral("QLabel#logoTile { %1 }").arg(styles::toneBox(StatusTone::Neutral, dark)));
    _logoTile->setPixmap(materialIconPixmap(QStringLiteral("storefront"), toneColors(StatusTone::Neutral, dark).text, 36,
                                            devicePixelRatioF()));
    // Tells whether the tile bears the shop icon or the company's logo. _loadLogo() turns it true
    // once an image has been drawn.
    _logoTile->setProperty("showsLogo", false);
    row->addWidget(_logoTile, 0, Qt::AlignTop);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    const QColor ink = KesoruDesktopPalette(dark).text();
    QPushButton* change = _guarded(button(QStringLiteral("Changer le logo"), QStringLiteral("upload"),
                                          QStringLiteral("changeLogo"), outlined(dark), ink, box));
    connect(change, &QPushButton::clicked, this, [this] { _pickAndUploadLogo(); });
    buttons->addWidget(change, 0, Qt::AlignLeft);
    // The delete button exists only when there is a logo. After a logo is added or removed, the
    // reload builds the card again and the button comes or goes with it.
    if (_reglages->logoUrl) {
        QPushButton* remove = _guarded(button(QStringLiteral("Supprimer"), QStringLiteral("delete"), QStringLiteral("deleteLogo"),
                                              styles::textButton(StatusTone::Danger, dark),
                                              toneColors(StatusTone::Danger, dark).text, box));
        connect(remove, &QPushButton::clicked, this, [this] {
            _runSave([](sync::CallSession s) { return CompanySettingsService::deleteLogo(std::move(s)); }, cs::sansLogo(), QStringLiteral("logo"),
                     QStringLiteral("Logo supprimé"));
        });
        buttons->addWidget(remove, 0, Qt::AlignLeft);
    }
    row->addLayout(buttons, 1);
    col->addLayout(row);
    col->addWidget(note(QStringLiteral("JPG, PNG, GIF, WEBP, max 2MB"), dark, box));
    return box;
}

QWidget* CompanySettingsScreen::_buildConversionForm(const cs::Saisie& typed) {
    const bool dark = _builtDark;
    RecordField rate{QStringLiteral("usd_rate"), QStringLiteral("1 USD ="), RecordField::Kind::Money};
    rate.currency = _reglages->currencyCode;
    _conversion = new RecordForm({rate}, Json::object(), QStringLiteral("Enregistrer le taux"), dark);
    _conversion->setObjectName(QStringLiteral("conversionForm"));
    put(_conversion, QStringLiteral("usd_rate"), typed.usdRate);
    // Looked up by object name inside the form; if there is no such label the form is left as it
    // is. The code shown there comes from the server, hence the plain text format.
    if (auto* code = _conversion->findChild<QLabel*>(QStringLiteral("moneySuffix"))) {
        code->setTextFormat(Qt::PlainText);
        code->setFont(kesoruFont(15, QFont::Bold));
    }
    _conversion->addBelow(QStringLiteral("usd_rate"),
                          note(QStringLiteral("Ce taux sera utilisé pour convertir automatiquement les prix des produits en USD "
                                              "vers la devise locale."),
                               dark, nullptr));
    styleSave(_conversion, QStringLiteral("currency_exchange"), QStringLiteral("saveRate"));
    connect(_conversion, &RecordForm::saveRequested, this, [this] { _saveConversion(); });
    return _conversion;
}

QWidget* CompanySettingsScreen::_buildInvoiceForm(const cs::Saisie& typed) {
    using Kind = RecordField::Kind;
    std::vector<RecordField> fields = {{QStringLiteral("invoice_prefix"), QStringLiteral("Préfixe factures")},
                                       {QStringLiteral("invoice_footer"), QStringLiteral("Pied de page"), Kind::MultiLine},
                                       {QStringLiteral("invoice_terms"), QStringLiteral("Conditions"), Kind::MultiLine}};
    // Index 0 is the prefix, the one field here with a single line. The flag goes to it and not to
    // the two longer texts, as infoFields() does for its own fields.
    fields[0].asTyped = true;
    _invoice = new RecordForm(fields, Json::object(), QStringLiteral("Enregistrer"), _builtDark);
    _invoice->setObjectName(QStringLiteral("invoiceForm"));
    put(_invoice, QStringLiteral("invoice_prefix"), typed.invoicePrefix);
    put(_invoice, QStringLiteral("invoice_footer"), typed.invoiceFooter);
    put(_invoice, QStringLiteral("invoice_terms"), typed.invoiceTerms);
    if (auto* footer = qobject_cast<QPlainTextEdit*>(_invoice->editor(QStringLiteral("invoice_footer"))))
        footer->setFixedHeight(60);
    styleSave(_invoice, QStringLiteral("save"), QStringLiteral("saveInvoice"));
    connect(_invoice, &RecordForm::saveRequested, this, [this] { _saveInvoice(); });
    return _invoice;
}

QWidget* CompanySettingsScreen::_buildInvoicePreview() {
    const bool dark = _builtDark;
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("invoicePreview"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setStyleSheet(styles::tonePanel(box->objectName(), StatusTone::Neutral, dark));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(16, 14, 16, 14);
    col->setSpacing(4);
    // Returns the label it has placed, so the ones whose content changes can be kept in members.
    // The fixed lines, such as the title, are placed and not kept.
    const auto centred = [&](QLabel* l) {
        l->setAlignment(Qt::AlignCenter);
        l->setWordWrap(true);
        col->addWidget(l);
        return l;
    };
    _previewLogo = centred(plainLabel(QString(), 30, QFont::Normal, box, QStringLiteral("previewLogo")));
    _previewName = centred(plainLabel(QString(), 15, QFont::Bold, box, QStringLiteral("previewName")));
    _previewAddress = centred(plainLabel(QString(), 11, QFont::Normal, box, QStringLiteral("previewAddress")));
    _previewPhone = centred(plainLabel(QString(), 11, QFont::Normal, box, QStringLiteral("previewPhone")));
    col->addWidget(divider(dark, box));
    centred(plainLabel(QStringLiteral("FACTURE"), 14, QFont::Bold, box, QStringLiteral("previewTitle")));
    col->addWidget(divider(dark, box));
    centred(plainLabel(QStringLiteral("Merci de votre confiance!"), 12, QFont::Normal, box, QStringLiteral("previewThanks")));
    _previewFooter = centred(plainLabel(QString(), 10, QFont::Normal, box, QStringLiteral("previewFooter")));
    // Without a logo the emoji stands in its place. With one the label stays empty until
    // _loadLogo() has an image for it.
    if (!_reglages->logoUrl) _previewLogo->setText(QStringLiteral("🏨"));
    return box;
}

void CompanySettingsScreen::_refreshPreview() {
    // This one pointer answers for the other preview labels too: _buildInvoicePreview() sets them
    // together and _build() clears them together.
    if (!_previewName) return;
    const cs::Saisie typed = _typed();
    _previewName->setText(typed.companyName);
    _previewAddress->setText(typed.address);
    _previewPhone->setText(QStringLiteral("📞 ") + typed.phone);
    _previewFooter->setText(typed.invoiceFooter);
}

void CompanySettingsScreen::_loadLogo() {
    if (!_reglages || !_reglages->logoUrl) return;
    // Taken when the request goes out and compared when the bytes arrive. The label members then
    // point to the newest cards, so without the test the bytes of an earlier build could draw an
    // outdated logo there.
    const int generation = _buildGeneration;
    run(cs::chargerLogo(*_reglages->logoUrl), QString(), [this, generation](std::optional<QByteArray> bytes) {
        if (generation != _buildGeneration || !bytes) return;
        QImage image;
        if (!image.loadFromData(*bytes) || image.isNull()) return; // the shop icon stays, the preview stays empty
        const qreal dpr = devicePixelRatioF();
        // The picture is made in device pixels and then told its ratio. At a ratio of 2 the tile
        // is 144 pixels wide with corners of 20, and setDevicePixelRatio(2) shows it at 72, sharp
        // on such a display.
        QPixmap tile = rounded(image, int(72 * dpr), int(10 * dpr));
        tile.setDevicePixelRatio(dpr);
        _logoTile->setPixmap(tile);
        _logoTile->setProperty("showsLogo", true);
        // Only the height is fixed, and the width follows the image. At a ratio of 2 a 300 x 100
        // logo becomes 240 x 80 pixels and is shown at 120 x 40.
        QPixmap small = QPixmap::fromImage(image.scaledToHeight(int(40 * dpr), Qt::SmoothTransformation));
        small.setDevicePixelRatio(dpr);
        _previewLogo->setPixmap(small);
    });
}

// `selected` must point to a member of the screen: the handler keeps the pointer and writes
// through it for as long as the box lives. As the choice is stored there and not in the box, a
// rebuild can select it again.
QComboBox* CompanySettingsScreen::_succursaleDropdown(const QString& label, std::optional<int64_t>* selected,
                                                      QVBoxLayout* into) {
    const bool dark = _builtDark;
    auto* caption = plainLabel(label, 12, QFont::Medium, nullptr, QStringLiteral("fieldLabel"));
    caption->setStyleSheet(styles::mutedText(dark));
    into->addWidget(caption);
    auto* box = new QComboBox;
    box->setPlaceholderText(label);
    box->setStyleSheet(styles::fieldEditor(dark));
    box->setFont(kesoruFont(14));
    for (const cs::Succursale& s : _reglages->succursales)
        box->addItem(s.label, s.id ? QVariant::fromValue<qlonglong>(*s.id) : QVariant());
    // A combo box selects its first item by itself when items are added. Going back to -1 shows
    // the placeholder, so no branch looks chosen before the user has picked one.
    box->setCurrentIndex(-1);
    if (*selected)
        box->setCurrentIndex(box->findData(QVariant::fromValue<qlonglong>(**selected)));
    // `activated` comes from the user's choice and not from setCurrentIndex(), so filling the box
    // does not write to the member.
    connect(box, &QComboBox::activated, this, [this, box, selected](int i) {
        // A branch without an id carries an invalid QVariant. Picking it empties the choice, and
        // _showSaving() then disables the button that depends on it.
        const QVariant id = box->itemData(i);
        *selected = id.isValid() ? std::optional<int64_t>(id.toLongLong()) : std::nullopt;
        _showSaving();
    });
    into->addWidget(box);
    return box;
}

QWidget* CompanySettingsScreen::_buildSuccursaleDataSection() {
    const bool dark = _builtDark;
    QVBoxLayout* col = nullptr;
    QWidget* box = column(col, 8);
    // Returns before the branch buttons are made. They stay null, as _build() left them, and
    // _showSaving() tests for that.
    if (!_reglages->isAdmin) {
        col->addWidget(note(QStringLiteral("Seul un administrateur peut réinitialiser, sauvegarder ou restaurer les données par "
                                           "succursale."),
                            dark, box, QStringLiteral("adminOnly")));
        return box;
    }
    col->addWidget(toneNote(QStringLiteral("⚠️ Ces actions affectent uniquement la succursale sélectionnée : ventes, produits, "
                                           "stock. Un mot de passe est requis."),
                            StatusTone::Warning, dark, box, QStringLiteral("branchWarning")));
    const QColor danger = toneColors(StatusTone::Danger, dark).text;
    const QColor ink = KesoruDesktopPalette(dark).text();

    QComboBox* reset = _succursaleDropdown(QStringLiteral("Succursale à réinitialiser"), &_resetSuccursale, col);
    reset->setObjectName(QStringLiteral("resetSuccursale"));
    _resetBranch = button(QStringLiteral("Réinitialiser"), QStringLiteral("delete"), QStringLiteral("resetBranch"),
                          styles::textButton(StatusTone::Danger, dark), danger, box);
    connect(_resetBranch, &QPushButton::clicked, this, [this] {
        if (!_resetSuccursale) return;
        // Copied before the dialog opens, so the reset goes to the branch that the password was
        // asked for, even if the drop-down shows another by then.
        const int64_t id = *_resetSuccursale;
        _confirmPasswordDialog(QStringLiteral("Réinitialiser cette succursale"),
                               QStringLiteral("Action irréversible : supprime produits, ventes et stock de cette succursale."),
                               [this, id](QString password) {
                                   _runReset([password, id](sync::CallSession s) { return CompanySettingsService::resetBySuccursale(password, id, std::move(s)); },
                                             QStringLiteral("Action effectuée"), QStringLiteral("branch:") + QString::number(id));
                               });
    });
    col->addWidget(_resetBranch, 0, Qt::AlignLeft);

    col->addWidget(divider(dark, box));
    QComboBox* exportBox = _succursaleDropdown(QStringLiteral("Succursale à exporter"), &_exportSuccursale, col);
    exportBox->setObjectName(QStringLiteral("exportSuccursale"));
    _exportBranch = button(QStringLiteral("Exporter (JSON)"), QStringLiteral("download"), QStringLiteral("exportBranch"),
                           outlined(dark), ink, box);
    connect(_exportBranch, &QPushButton::clicked, this, [this] { _exportSelectedSuccursale(); });
    col->addWidget(_exportBranch, 0, Qt::AlignLeft);

    col->addWidget(divider(dark, box));
    QComboBox* restore = _succursaleDropdown(QStringLiteral("Succursale cible (restauration)"), &_restoreSuccursale, col);
    restore->setObjectName(QStringLiteral("restoreSuccursale"));
    _restoreBranch = button(QStringLiteral("Choisir un fichier JSON et restaurer"), QStringLiteral("upload"),
                            QStringLiteral("restoreBranch"), outlined(dark), ink, box);
    connect(_restoreBranch, &QPushButton::clicked, this, [this] { _pickFileAndRestoreSuccursale(); });
    col->addWidget(_restoreBranch, 0, Qt::AlignLeft);
    return box;
}

QWidget* CompanySettingsScreen::_resetTile(const cs::Portee& scope) {
    const bool dark = _builtDark;
    auto* tile = new QWidget;
    // The type in the name gives the tiles of different scopes different names, and the style
    // sheet below is made for that name.
    tile->setObjectName(QStringLiteral("resetTile_") + scope.type);
    tile->setAttribute(Qt::WA_StyledBackground);
    tile->setStyleSheet(styles::tonePanel(tile->objectName(), scope.general ? StatusTone::Danger : StatusTone::Neutral, dark));
    auto* row = new QHBoxLayout(tile);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);
    auto* icon = new QLabel(tile);
    icon->setPixmap(materialIconPixmap(scope.icon, toneColors(StatusTone::Danger, dark).solid, 24, devicePixelRatioF()));
    row->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(scope.title, 14, QFont::Bold, tile, QStringLiteral("tileTitle")));
    QLabel* description = plainLabel(scope.description, 12, QFont::Normal, tile, QStringLiteral("tileDescription"));
    description->setWordWrap(true);
    texts->addWidget(description);
    row->addLayout(texts, 1);
    QPushButton* reset = _guarded(button(QStringLiteral("Réinitialiser"), QString(), QStringLiteral("resetScope"),
                                         styles::textButton(StatusTone::Danger, dark),
                                         toneColors(StatusTone::Danger, dark).text, tile));
    // The button is pressed long after the loop over cs::portees() has ended, so the handler holds
    // a copy and not the reference.
    const cs::Portee copy = scope;
    connect(reset, &QPushButton::clicked, this, [this, copy] { _openResetScopeDialog(copy); });
    row->addWidget(reset);
    return tile;
}

QWidget* CompanySettingsScreen::_buildGeneralResetSection() {
    QVBoxLayout* col = nullptr;
    QWidget* box = column(col, 10);
    col->addWidget(toneNote(QStringLiteral("🛡️ Filet de sécurité : chaque réinitialisation crée automatiquement une sauvegarde "
                                           "complète avant de supprimer - restaurable ci-dessous."),
                            StatusTone::Info, _builtDark, box, QStringLiteral("safetyNote")));
    for (const cs::Portee& scope : cs::portees()) col->addWidget(_resetTile(scope));
    return box;
}

QWidget* CompanySettingsScreen::_buildBackupsSection() {
    const bool dark = _builtDark;
    QVBoxLayout* col = nullptr;
    QWidget* box = column(col, 6);
    if (_reglages->sauvegardes.empty()) {
        col->addWidget(note(QStringLiteral("Aucune sauvegarde pour le moment. Une sauvegarde est créée automatiquement à chaque "
                                           "réinitialisation."),
                            dark, box, QStringLiteral("noBackup")));
        return box;
    }
    for (size_t i = 0; i < _reglages->sauvegardes.size(); ++i) {
        const cs::Sauvegarde& b = _reglages->sauvegardes[i];
        // Lines stand between the rows only: three backups get two of them.
        if (i > 0) col->addWidget(divider(dark, box));
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(plainLabel(b.title, 14, QFont::Bold, box, QStringLiteral("backupTitle")));
        QLabel* sub = plainLabel(b.subtitle, 12, QFont::Normal, box, QStringLiteral("backupSubtitle"));
        sub->setStyleSheet(styles::mutedText(dark));
        texts->addWidget(sub);
        row->addLayout(texts, 1);
        QPushButton* restore = _guarded(button(QStringLiteral("Restaurer"), QStringLiteral("restore"),
                                               QStringLiteral("restoreBackup"), styles::actionButton(dark),
                                               KesoruDesktopPalette(dark).accent(), box));
        // `b` refers into `_reglages`, which the next load replaces. The handler therefore keeps
        // copies of the id and the title.
        const int64_t id = b.id;
        const QString title = b.dialogTitle;
        connect(restore, &QPushButton::clicked, this, [this, id, title] {
            _confirmPasswordDialog(title, QStringLiteral("Les lignes déjà existantes (même identifiant) seront ignorées."),
                                   [this, id](QString password) {
                                       _runRestore([id, password](sync::CallSession s) { return CompanySettingsService::restoreBackup(id, password, std::move(s)); },
                                                   QStringLiteral("restore:backup:") + QString::number(id));
                                   });
        });
        row->addWidget(restore);
        col->addLayout(row);
    }
    return box;
}

QWidget* CompanySettingsScreen::_buildSystemInfo() {
    QVBoxLayout* col = nullptr;
    QWidget* box = column(col, 6);
    col->addWidget(plainLabel(QStringLiteral("ID Entreprise : ") + _reglages->idEntreprise, 13, QFont::Normal, box,
                              QStringLiteral("systemId")));
    col->addWidget(plainLabel(QStringLiteral("Date de création : ") + _reglages->dateCreation, 13, QFont::Normal, box,
                              QStringLiteral("systemCreated")));
    return box;
}

// ---- palette ------------------------------------------------------------------------------

void CompanySettingsScreen::_applyTheme() {
    // The cards are drawn for one palette: built again, keeping what the user typed.
    if (_reglages && _cards && _builtDark != usesDarkPalette()) _build(_typed());
    // The page behind the cards is drawn by paintEvent(), so it needs a repaint even when the
    // cards are not built again.
    update();
}

void CompanySettingsScreen::resizeEvent(QResizeEvent* event) {
    KesoruScreen::resizeEvent(event);
    // The palette is compared after each resize. While it is still the one the cards were built
    // for, nothing is rebuilt, so dragging the window's edge costs no more than this test.
    if (_reglages && _cards && _builtDark != usesDarkPalette()) _applyTheme();
}

void CompanySettingsScreen::paintEvent(QPaintEvent*) { paintModulePage(*this, isDesktopLayout(), isDarkMode()); }

} // namespace kesoru
