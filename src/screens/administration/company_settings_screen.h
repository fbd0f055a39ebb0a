#pragma once

#include "core/http.h"
#include "services/auth_service.h"
#include "viewmodels/company_settings.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kesoru {

class KesoruTitleBar;
class RecordForm;
class ServerPages;

// "/company_settings": the company profile the server keeps (identity, logo, dollar rate,
// invoice texts) with an invoice preview, and for administrators the server-side resets, the
// automatic backups and each branch's reset, export and restore. Nothing is written locally:
// the company row follows at the next synchronisation.
class CompanySettingsScreen : public KesoruScreen {
    Q_OBJECT
public:
    // Asks the user for one file to open; empty when cancelled. Tests put their own.
    using FileChooser = std::function<QString(QWidget* parent, const QString& caption, const QString& filter)>;
    static void setFileChooser(FileChooser chooser); // empty: the platform's dialog

    explicit CompanySettingsScreen(QWidget* parent = nullptr);
    ~CompanySettingsScreen() override;

    bool isLoading() const { return _loading; }
    bool isSaving() const { return _saving > 0; }
    const std::optional<company_settings::Reglages>& reglages() const { return _reglages; }
    ServerOperation* resetOperation() const { return _reset; } // the resets and the restores
    ServerOperation* changeOperation() const { return _change; } // the saves of the settings
    std::optional<int64_t> secteurId() const { return _secteur; }
    QString businessType() const { return _businessType; }
    int64_t currencyId() const { return _currencyId; }
    ServerPages* pages() const { return _pages; }
    KesoruTitleBar* titleBar() const { return _titleBar; }
    RecordForm* infoForm() const { return _info; }
    RecordForm* conversionForm() const { return _conversion; }
    RecordForm* invoiceForm() const { return _invoice; }
    // The card titled `title` now shown, or null.
    QWidget* card(const QString& title) const;

protected:
    void _charger() override { _load(); }
    void _applyTheme() override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    using Action = company_settings::Envoi;
    using Change = std::function<QCoro::Task<OperationResult>(ServerOperation& op)>;

    void _load();
    // A change through `op`, one at a time with every other (the saving flag held meanwhile): the
    // verdict shown, and the screen read again once the server holds it.
    void _runOn(ServerOperation* op, Change start, QString successMessage);
    // A save of the settings, checked against `tenu` when its reply is lost.
    void _runSave(Action action, company_settings::Tenu tenu, QString subject, QString successMessage);
    // Runs a change or an export with the saving flag held, cleared before `done`.
    void _whileSaving(QCoro::Task<ServiceResult> task, QString what, std::function<void(ServiceResult)> done);
    // Saving from now on; the returned end, called once or more, ends it once.
    std::function<void()> _savingUntilEnd();
    // A reset or a restore: a lost reply checked against the backups before anything else.
    void _runReset(Action action, QString successMessage, QString subject);
    void _runRestore(Action action, QString subject);
    void _startSaving();
    void _endSaving();
    void _showSaving();

    // The cards, from `typed` (the loaded texts, or those typed when only the palette changed).
    void _build(const company_settings::Saisie& typed);
    QWidget* _sectionCard(const QString& title, const QString& icon, QWidget* content);
    QWidget* _buildInfoForm(const company_settings::Saisie& typed);
    QWidget* _buildLogoSection();
    QWidget* _buildConversionForm(const company_settings::Saisie& typed);
    QWidget* _buildInvoiceForm(const company_settings::Saisie& typed);
    QWidget* _buildInvoicePreview();
    QWidget* _buildSuccursaleDataSection();
    QWidget* _buildGeneralResetSection();
    QWidget* _buildBackupsSection();
    QWidget* _buildSystemInfo();
    QWidget* _resetTile(const company_settings::Portee& scope);
    QComboBox* _succursaleDropdown(const QString& label, std::optional<int64_t>* selected, QVBoxLayout* into);
    void _refreshPreview();
    void _loadLogo();
    company_settings::Saisie _typed() const;

    void _saveInfo();
    void _saveConversion();
    void _saveInvoice();
    void _pickAndUploadLogo();
    void _openResetScopeDialog(const company_settings::Portee& scope);
    // `confirmed` with the password typed, once confirmed.
    void _confirmPasswordDialog(const QString& title, const QString& message, std::function<void(QString password)> confirmed);
    void _exportSelectedSuccursale();
    void _pickFileAndRestoreSuccursale();
    QPushButton* _guarded(QPushButton* button); // disabled while a change runs

    AuthService _auth;
    bool _loading = true;
    int _saving = 0; // changes and exports running
    int _loadGeneration = 0;
    int _buildGeneration = 0;
    bool _builtDark = false;
    std::optional<company_settings::Reglages> _reglages;
    ServerOperation* _reset = new ServerOperation(this);
    ServerOperation* _change = new ServerOperation(this);
    company_settings::SauvegardesConnues _sauvegardes = std::make_shared<std::set<int64_t>>();
    std::optional<int64_t> _secteur;
    QString _businessType = QStringLiteral("supermarket");
    int64_t _currencyId = 1;
    std::optional<int64_t> _resetSuccursale;
    std::optional<int64_t> _exportSuccursale;
    std::optional<int64_t> _restoreSuccursale;

    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _refresh = nullptr;
    ServerPages* _pages = nullptr;
    QVBoxLayout* _column = nullptr;
    QWidget* _cards = nullptr;
    RecordForm* _info = nullptr;
    RecordForm* _conversion = nullptr;
    RecordForm* _invoice = nullptr;
    QLabel* _logoTile = nullptr;
    QLabel* _previewLogo = nullptr;
    QLabel* _previewName = nullptr;
    QLabel* _previewAddress = nullptr;
    QLabel* _previewPhone = nullptr;
    QLabel* _previewFooter = nullptr;
    QList<QPushButton*> _whileIdle; // of the cards built last: `_build` empties it before it drops them
    QPushButton* _resetBranch = nullptr;
    QPushButton* _exportBranch = nullptr;
    QPushButton* _restoreBranch = nullptr;
};

} // namespace kesoru
