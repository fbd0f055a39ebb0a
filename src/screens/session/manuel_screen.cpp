/*
 * Shows a PDF manual read from a Qt resource or another path, moving from a loading text to either
 * the document or an error message. The constructor builds the stacked pages, renders the loading
 * state and queues one load on the event loop. The load fills either the bytes or the error, then
 * renders again, so the visible page follows from those two optionals alone.
 */
#include "screens/session/manuel_screen.h"

#include "core/log.h"
#include "theme/kesoru_theme.h"
#include "theme/kesoru_tokens.h"
#include "widgets/kesoru_title_bar.h"
#include "widgets/navigator.h"
#include "widgets/pdf_preview.h"

#include <QFile>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace kesoru {

namespace {
// Values are indexes into the stack, so they must keep the order of the addWidget calls in the
// constructor.
enum Page { LoadingPage, ErrorPage, DocumentPage };
}

QString ManuelScreen::defaultAssetPath() { return QStringLiteral(":/assets/manuel/manuel_kesoru.pdf"); }

ManuelScreen::ManuelScreen(QWidget* parent) : ManuelScreen(defaultAssetPath(), parent) {}

ManuelScreen::ManuelScreen(QString assetPath, QWidget* parent) : QWidget(parent), _assetPath(std::move(assetPath)) {
    setObjectName(QStringLiteral("ManuelScreen"));
    setFont(kesoruFont(14));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#ManuelScreen { background: %1; }").arg(styleColor(KesoruDesktopPalette(false).pageBackground())));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    _titleBar = new KesoruTitleBar(QStringLiteral("Manuel d'utilisation"), this);
    _titleBar->setLeadingAction(KesoruIcon::ArrowBack, QStringLiteral("Retour"), [this] {
        if (Navigator* nav = Navigator::of(this)) nav->pop();
    });
    root->addWidget(_titleBar);

    _pages = new QStackedWidget(this);
    auto* loading = new QLabel(QStringLiteral("Chargement..."), _pages);
    loading->setAlignment(Qt::AlignCenter);
    loading->setStyleSheet(styles::mutedText(false));
    _pages->addWidget(loading);
    _errorLabel = new QLabel(_pages);
    _errorLabel->setObjectName(QStringLiteral("manuelError"));
    _errorLabel->setAlignment(Qt::AlignCenter);
    _errorLabel->setWordWrap(true);
    _errorLabel->setFont(kesoruFont(16, QFont::Medium));
    _errorLabel->setStyleSheet(styles::textColor(toneColors(StatusTone::Danger, false).onTint));
    _pages->addWidget(_errorLabel);
    _preview = new PdfPreview(_pages);
    _pages->addWidget(_preview);
    root->addWidget(_pages, 1);

    // Neither bytes nor error is set yet, so this selects the loading page.
    _render();
    // After the first paint, so the indicator shows while the asset is read; a screen closed
    // before then reads nothing.
    QTimer::singleShot(0, this, &ManuelScreen::_load);
}

void ManuelScreen::_load() {
    QFile file(_assetPath);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray data = file.readAll();
        // A read error or an empty file leaves the bytes unset, which the next check treats like a
        // failed open.
        if (file.error() == QFile::NoError && !data.isEmpty()) _bytes = std::move(data);
    }
    if (!_bytes) {
        log(QStringLiteral("❌ Erreur chargement manuel: ") + file.errorString());
        _error = QStringLiteral("Impossible de charger le manuel.");
    }
    _render();
}

// An error wins over bytes; with neither, loading stays up.
void ManuelScreen::_render() {
    if (_error) {
        _errorLabel->setText(*_error);
        _pages->setCurrentIndex(ErrorPage);
    } else if (!_bytes) {
        _pages->setCurrentIndex(LoadingPage);
    } else {
        // Skips handing over a document the preview already holds, so rendering again does not
        // reload it.
        if (_preview->bytes() != *_bytes) _preview->setDocument(*_bytes, QStringLiteral("manuel_kesoru.pdf"));
        _pages->setCurrentIndex(DocumentPage);
    }
}

} // namespace kesoru
