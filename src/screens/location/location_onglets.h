#pragma once

#include "core/clock.h"
#include "screens/location/location_frame.h"
#include "services/auth_service.h"
#include "services/sync/sync_service.h"
#include "documents/location_documents.h"
#include "utils/print_context.h"
#include "utils/print_share_service.h"
#include "utils/receipt_output.h"
#include "viewmodels/location_reservations.h"
#include "widgets/date_range_dialog.h"
#include "widgets/kesoru_title_bar.h"
#include "theme/kesoru_tokens.h"
#include "widgets/module_list_screen.h"
#include "widgets/record_form_sheet.h"
#include "widgets/snack_bar.h"
#include "widgets/widget_print_context.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTabBar>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace kesoru {

struct LocationOngletsOptions {
    QString title;
    QString objectName;
    QString vide; // the empty list's text, also when nothing matches
    QString periodeTitre; // the period dialog's title
    QString onglets;      // the tab bar's object name
    QString nouvelOnglet; // the form, first
    QString listeOnglet;  // the list
    QCoro::Task<SyncResult> (*sync)() = nullptr;
    location_frame::Recu recu;
};

// A rental operation screen: a form tab that sends to the server beside the list of the branch's
// mirrored rows under a period bar. The rows are read locally, then again once the family's
// synchronisation succeeded; the receipts' company is read once, when the screen first opens.
template <class Row>
class LocationOnglets : public ModuleList<Row> {
public:
    // The branch's rows as stored.
    using Lecture = std::function<std::vector<Row>(int64_t succursaleId, int64_t companyId)>;

    QTabBar* tabBar() const { return _tabs; }

    void _setPeriode(std::optional<location::Periode> periode) {
        _periode = periode;
        _periodeButton->setText(QStringLiteral("📅 ") + location::textePeriodeBarre(_periode));
        _periodeClear->setVisible(_periode.has_value());
        this->applyCondition();
    }

    void _imprimer(const QString& id) {
        if (id.isEmpty()) return;
        // From the list a failed print says nothing.
        this->run(
            [](QCoro::Task<void> t) -> QCoro::Task<void> {
                try {
                    co_await t;
                } catch (...) {
                }
            }(_autoPrint(id)),
            QString());
    }

protected:
    LocationOnglets(LocationOngletsOptions o, QWidget* parent)
        : ModuleList<Row>({.title = o.title,
                           .objectName = o.objectName,
                           .search = false,
                           .filterChips = false,
                           .emptyText = o.vide,
                           .noMatchText = o.vide},
                          parent),
          _options(std::move(o)) {}

    // The load: the session's company and branch first (without a branch the list says so),
    // then `lecture`; `avant` reads what the rows' screen needs beside them, at the load only.
    void _lire(Lecture lecture, std::function<void(int64_t companyId)> avant = {}) {
        _lecture = std::move(lecture);
        _avant = std::move(avant);
        this->setLoader([this](ListPeriod) -> QCoro::Task<std::vector<Row>> {
            try {
                const AuthService& auth = AuthService::instance();
                _companyId = auth.getCompanyId();
                _succursaleId = auth.getSuccursaleId();
                this->setEmptyTexts(_succursaleId ? _options.vide : location::kAucuneSuccursale, _options.vide);
                if (!_companyId || !_succursaleId) co_return this->rows();
                if (_avant) _avant(*_companyId);
                co_return _lecture(*_succursaleId, *_companyId);
            } catch (const std::exception& e) {
                throw std::runtime_error("❌ " + std::string(e.what()));
            }
        });
    }

    // The export action, the period bar and the tabs; `tooltipEffacer` names the clear button.
    void _installerCadre(const QString& tooltipEffacer = QString()) {
        QObject::connect(this, &ModuleListScreen::loaded, this, [this] { _showTab(); });
        this->titleBar()->addAction(KesoruIcon::Share, QStringLiteral("Exporter en PDF"), [this] { _exporterPdf(); });

        auto* bar = new QWidget(this);
        auto* row = new QHBoxLayout(bar);
        row->setContentsMargins(0, 0, 0, 0);
        _periodeButton = new QPushButton(bar);
        _periodeButton->setObjectName(QStringLiteral("periodeBar"));
        _periodeClear = new QPushButton(QStringLiteral("✕"), bar);
        if (!tooltipEffacer.isEmpty()) _periodeClear->setToolTip(tooltipEffacer);
        row->addWidget(_periodeButton, 1);
        row->addWidget(_periodeClear);
        this->headerLayout()->addWidget(bar);
        QObject::connect(_periodeButton, &QPushButton::clicked, this, [this] {
            const QDate today = location::enQDateTime(Clock::now()).date();
            const DateRangeDialog::Range current = _periode ? DateRangeDialog::Range{_periode->debut, _periode->fin}
                                                            : DateRangeDialog::Range{today, today};
            this->run(DateRangeDialog::pick(this, _options.periodeTitre, QDate(2020, 1, 1), today.addDays(365), current),
                      QString(), [this](std::optional<DateRangeDialog::Range> r) {
                          if (r) _setPeriode(location::Periode{r->first, r->second});
                      });
        });
        QObject::connect(_periodeClear, &QPushButton::clicked, this, [this] { _setPeriode(std::nullopt); });
        _setPeriode(std::nullopt);

        _tabs = new QTabBar(this);
        _tabs->setObjectName(_options.onglets);
        _tabs->setDocumentMode(true);
        _tabs->addTab(_options.nouvelOnglet);
        _tabs->addTab(_options.listeOnglet);
        this->frameLayout()->insertWidget(1, _tabs);
    }

    // The form tab's page, built once the frame stands.
    void _installerPage(QScrollArea* page) {
        _page = page;
        this->frameLayout()->addWidget(_page, 1);
        _stylerPage();
        QObject::connect(_tabs, &QTabBar::currentChanged, this, [this](int) { _showTab(); });
    }

    void _charger() override {
        if (!_receipts) {
            _context = WidgetPrintContext::of(this);
            _receipts.emplace(_context);
            this->run(CompanyHeader::reload(_company, AuthService::instance().getCompanyId()), QString());
        }
        ModuleList<Row>::_charger();
        _showTab();
        _synchroniserEtRecharger();
    }

    // The form tab follows the screen's palette, which changes with the width.
    void _applyTheme() override {
        ModuleList<Row>::_applyTheme();
        _stylerPage();
    }
    void resizeEvent(QResizeEvent* event) override {
        ModuleList<Row>::resizeEvent(event);
        _stylerPage();
    }
    void _stylerPage() {
        if (!_page || !_tabs) return;
        const bool dark = this->usesDarkPalette();
        if (_pageDark == dark) return;
        _pageDark = dark;
        _page->setStyleSheet(location_frame::stylePage(_page->objectName(), dark));
        _page->viewport()->setAutoFillBackground(false);
        _tabs->setStyleSheet(styles::tabBar(dark));
        for (RecordForm* form : _page->findChildren<RecordForm*>()) form->setDark(dark);
        if (_noBranch) _noBranch->setStyleSheet(styles::mutedText(dark));
        _pageRestylee(dark);
    }
    // What the screen's form tab draws in its own colours, drawn again for the palette.
    virtual void _pageRestylee(bool dark) = 0;
    bool pageSombre() const { return _pageDark.value_or(false); }

    void _showTab() {
        const bool loading = this->isLoading();
        const bool form = !loading && _tabs->currentIndex() == 0;
        _tabs->setVisible(!loading);
        _page->setVisible(form);
        this->pagesArea()->setVisible(!form);
        if (_noBranch) _noBranch->setVisible(!_succursaleId);
        if (_contenu) _contenu->setVisible(_succursaleId.has_value());
    }

    void _synchroniserEtRecharger() { _rafraichir(); }

    // The same; `then`, when given, runs once it is over, whatever it gave (while the screen is
    // mounted): the steps that follow an accepted operation.
    void _rafraichir(std::function<void()> then = {}) {
        this->run(
            _options.sync(), QString(),
            [this](SyncResult r) {
                if (r != SyncResult::success || !_companyId || !_succursaleId) return;
                this->setRows(_lecture(*_succursaleId, *_companyId));
            },
            std::move(then));
    }

    QCoro::Task<void> _autoPrint(QString id) {
        if (!_receipts) co_return;
        QCoro::Task<void> printing = location_frame::imprimerRecu(*_receipts, _context, _company, _options.recu, id);
        co_await printing;
    }

    // The receipt of an accepted operation, then `then`: the operation stands whatever the
    // printing does, a failure only says so. Nothing follows once the screen closed.
    void _recuApres(QString id, std::function<void()> then) {
        this->run(_autoPrint(std::move(id)), QStringLiteral("Erreur réseau : "), [] {}, std::move(then));
    }

    // The period's report shared as a PDF; `vide` when the period holds no row.
    void _exporter(std::vector<Row> liste, const QString& vide, QString (*nom)(const QDate&),
                   QCoro::Task<QByteArray> (*pdf)(std::vector<Row>, std::optional<location::Periode>)) {
        if (liste.empty()) {
            SnackBar::warning(this, vide);
            return;
        }
        const QString name = nom(location::enQDateTime(Clock::now()).date());
        this->run(pdf(std::move(liste), _periode), QStringLiteral("Erreur : "), [this, name](QByteArray document) {
            this->run(PrintShareService::instance().sharePdf(this, document, name), QStringLiteral("Erreur : "));
        });
    }

    virtual void _exporterPdf() = 0;

    std::optional<int64_t> _companyId;
    std::optional<int64_t> _succursaleId;
    std::optional<location::Periode> _periode;
    std::shared_ptr<CompanyHeader> _company = std::make_shared<CompanyHeader>();
    std::shared_ptr<PrintContext> _context;
    std::optional<ReceiptOutput> _receipts;

    QTabBar* _tabs = nullptr;
    QScrollArea* _page = nullptr;
    QWidget* _noBranch = nullptr;
    QWidget* _contenu = nullptr; // the form tab's content, shown with a branch
    QPushButton* _periodeButton = nullptr;
    QPushButton* _periodeClear = nullptr;

private:
    std::optional<bool> _pageDark;
    LocationOngletsOptions _options;
    Lecture _lecture;
    std::function<void(int64_t)> _avant;
};

} // namespace kesoru
