/*
 * Declares the invoice page for a single sale. The sale id, paper format and loading state are
 * read through from a shared view model, while the screen itself holds the widgets and the flag
 * for a print in progress. The accessors hand out its own child widgets as plain pointers, so
 * callers must not delete them or keep them longer than the screen.
 */
#pragma once

#include "documents/facture_pdf.h"
#include "viewmodels/facture_viewmodel.h"
#include "widgets/kesoru_screen.h"

#include <QCoro/QCoroTask>

#include <QWidget>

#include <cstdint>
#include <memory>

class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QMenu;

namespace kesoru {

class KesoruTitleBar;

// "/facture": the invoice of one stored sale, on screen as a card, printed through the system
// dialog or shared as a PDF in A4 or on 58 mm or 80 mm roll paper.
class FactureScreen : public KesoruScreen {
    Q_OBJECT
public:
    explicit FactureScreen(int64_t venteId, QWidget* parent = nullptr);

    int64_t venteId() const { return _vm->venteId(); }
    const FactureViewModel& viewModel() const { return *_vm; }
    bool isLoading() const { return _vm->isLoading(); }
    bool isPrinting() const { return _printing; }
    FactureFormat format() const { return _vm->format(); }
    void setFormat(FactureFormat format);

    KesoruTitleBar* titleBar() const { return _titleBar; }
    QToolButton* formatButton() const { return _formatButton; }
    QToolButton* shareButton() const { return _shareButton; }
    QToolButton* printButton() const { return _printButton; }
    QPushButton* shareFab() const { return _fab; }
    QMenu* formatMenu() const { return _formatMenu; }
    QWidget* card() const { return _card; }

protected:
    void _charger() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Static and given its own shared reference, so a load still suspended when the screen goes
    // away holds a live view model and never touches the screen.
    static QCoro::Task<void> _loadData(std::shared_ptr<FactureViewModel> vm);
    void _printFacture();
    void _printFactureSystem();
    void _render();
    void _renderFormatMenu();
    QWidget* _buildFacturePreview();
    void _placeFab();

    // Shared with the coroutine of _loadData, which may finish after this screen is destroyed.
    std::shared_ptr<FactureViewModel> _vm;
    bool _printing = false;
    KesoruTitleBar* _titleBar = nullptr;
    QToolButton* _formatButton = nullptr;
    QToolButton* _shareButton = nullptr;
    QToolButton* _printButton = nullptr;
    QMenu* _formatMenu = nullptr;
    QStackedWidget* _pages = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _card = nullptr;
    QPushButton* _fab = nullptr;
};

} // namespace kesoru
