#pragma once

#include "screens/sector/form_of.h"
#include "screens/sector/sector_list.h"
#include "viewmodels/form_record.h"
#include "viewmodels/taxes_collecte.h"
#include "widgets/kesoru_screen.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class QLabel;
class QTabWidget;
class QVBoxLayout;

namespace kesoru {

class BusyButton;
class KesoruTitleBar;
class ModuleListScreen;

// A tax list: the local rows at once, then, online, the tax synchronisation in the background
// and the rows read again when it succeeded. The tax screens check no right of their own.
template <class Row>
class TaxesList : public SectorList<Row> {
public:
    explicit TaxesList(SectorListOptions o, QWidget* parent = nullptr) : SectorList<Row>(withTaxSync(std::move(o)), parent) {}

private:
    static SectorListOptions withTaxSync(SectorListOptions o) {
        o.sync = &SyncService::syncTaxCollectionOnly;
        o.mayWrite = [](const std::optional<User>&) { return true; };
        return o;
    }
};

// A screen of tabs, each a module list shown under the screen's title bar (their own bars
// hidden); a tab loads when first shown, "Actualiser" reloads the one shown.
class TaxesTabsScreen : public KesoruScreen {
    Q_OBJECT
public:
    TaxesTabsScreen(const QString& title, const QString& objectName, QWidget* parent = nullptr);

    void addTab(ModuleListScreen* tab, const QString& label);
    QTabWidget* tabs() const { return _tabs; }
    ModuleListScreen* tab(int index) const;
    KesoruTitleBar* titleBar() const { return _titleBar; }

protected:
    void _applyTheme() override;

private:
    KesoruTitleBar* _titleBar = nullptr;
    QTabWidget* _tabs = nullptr;
    std::vector<ModuleListScreen*> _pages;
};

namespace taxes_frame {

// The orange box under a list's period bar; hidden while `text` is empty.
QLabel* addMessageBox(ModuleListScreen* screen);
void setMessage(QLabel* box, const QString& text);
// The period bar of the tax lists: `days` days ending today, the picker from 1 January 2024 to
// tomorrow, no presets.
ModuleListScreen::Options windowOptions(ModuleListScreen::Options options, int days);
// The synchronisation started after a write, when the server answers; never awaited.
void syncAfterWrite(KesoruScreen* screen);
// The full-width green "Partager le rapport PDF" under the list ("Génération..." while busy).
BusyButton* addShareButton(ModuleListScreen* screen);

// The currencies a tax form offers.
std::vector<std::pair<QString, QString>> devises();

// An amount of a tax form, typed from empty: what does not read is 0, which the checks refuse.
template <class R>
typename FormOf<R>::Field champMontant(const char* column, QString label, QString key = {}) {
    return {column, std::move(label), {.key = std::move(key), .hint = QStringLiteral("0")}, [](const R&) { return Json(""); },
            [](const Json& held) { return Json(taxes::lireMontant(sector::texteSaisi(held))); }};
}

// A choice of a tax form by an id's text (a tax type, an agent); 0 when none reads.
template <class R>
typename FormOf<R>::Field champId(const char* column, QString label, QString key,
                                  std::vector<std::pair<QString, QString>> choices, int64_t R::*member) {
    return {column, std::move(label), {.key = std::move(key), .choices = std::move(choices)},
            [member](const R& r) { return Json(QString::number(r.*member)); },
            [](const Json& held) { return sector::idDuChoix(held, 0); }};
}

} // namespace taxes_frame

} // namespace kesoru
