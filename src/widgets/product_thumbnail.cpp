/*
 * Loads product photos over HTTP and paints them, either as one widget for one address or as a
 * cache that answers by address. Both turn the address into a full URL, await the reply in a
 * coroutine and hold only a guarded pointer meanwhile, so they may be destroyed during a load. In
 * the widget, the state and the busy flag choose between spinner, picture and icon, and a
 * generation counter ties each reply to the address that asked for it.
 */
#include "widgets/product_thumbnail.h"

#include "core/app_config.h"
#include "core/http.h"
#include "theme/kesoru_icons.h"
#include "theme/kesoru_mark.h"
#include "theme/kesoru_spinner.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace kesoru {

namespace {
const QColor kFill(0xF5, 0xF5, 0xF5);
const QColor kBorder(0xE0, 0xE0, 0xE0);
const QColor kIcon(0xBD, 0xBD, 0xBD);
} // namespace

ProductThumbnail::ProductThumbnail(std::optional<QString> address, int size, QWidget* parent, int radius)
    : QWidget(parent), _size(size), _radius(radius) {
    setFixedSize(size, size);
    _spinner = new KesoruSpinner(kesoruBrandBlue(), size >= 64 ? 22 : 16, this);
    _spinner->hide();
    setAddress(std::move(address));
}

QUrl ProductThumbnail::resolve(const QString& address) {
    const QUrl url(address);
    if (!url.scheme().isEmpty()) return url;
    return QUrl(AppConfig::serverBaseUrl()).resolved(url);
}

void ProductThumbnail::setAddress(std::optional<QString> address) {
    if (address && address->trimmed().isEmpty()) address.reset();
    _address = std::move(address);
    _image = QImage();
    // A reply counts only while its generation is current: with A requested at 1 and B at 2, A's
    // late reply finds 2 and is dropped instead of replacing B's picture.
    ++_generation;
    _state = _address ? State::loading : State::empty;
    _showSpinner();
    if (_address) _load();
    update();
}

void ProductThumbnail::setBusy(bool busy) {
    _busy = busy;
    _showSpinner();
    update();
}

void ProductThumbnail::_showSpinner() {
    _spinner->move((width() - _spinner->width()) / 2, (height() - _spinner->height()) / 2);
    _spinner->setVisible(_busy || _state == State::loading);
}

void ProductThumbnail::_load() {
    // The lambda captures nothing and takes what it needs as parameters: those are copied into the
    // coroutine's frame, while captures would die with this temporary lambda during the wait.
    [](QPointer<ProductThumbnail> self, QUrl url, int generation) -> QCoro::Task<void> {
        auto fetch = http::get(url, std::chrono::seconds(20));
        const http::Response response = co_await fetch;
        if (!self || self->_generation != generation) co_return;
        QImage image;
        if (response.replied() && response.status == 200) image.loadFromData(response.body);
        self->_image = image;
        self->_state = image.isNull() ? State::failed : State::loaded;
        self->_showSpinner();
        self->update();
    }(QPointer<ProductThumbnail>(this), resolve(*_address), _generation);
}

std::optional<QImage> ProductPhotos::photo(const QString& address) {
    if (address.trimmed().isEmpty()) return std::nullopt;
    const auto it = _photos.constFind(address);
    // A stored null image marks an address that already failed; it gives nothing and is not
    // requested again.
    if (it != _photos.constEnd()) return it->isNull() ? std::nullopt : std::optional<QImage>(*it);
    if (_loading.contains(address)) return std::nullopt;
    _loading.insert(address);
    [](QPointer<ProductPhotos> self, QString address) -> QCoro::Task<void> {
        auto fetch = http::get(ProductThumbnail::resolve(address), std::chrono::seconds(20));
        const http::Response response = co_await fetch;
        if (!self) co_return;
        QImage image;
        if (response.replied() && response.status == 200) image.loadFromData(response.body);
        self->_loading.remove(address);
        self->_photos.insert(address, image);
        if (!image.isNull()) emit self->ready(address);
    }(QPointer<ProductPhotos>(this), address);
    return std::nullopt;
}

// The image is scaled until both sides fill the box, then centred: 400x200 over a 100x100 box
// becomes 200x100, and the clip cuts 50 from the left and 50 from the right.
void drawPhotoCover(QPainter& p, const QRectF& box, const QImage& image, qreal radius) {
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.setClipPath(clip);
    const QImage cover = image.scaled(box.size().toSize(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    p.drawImage(QPointF(box.center().x() - cover.width() / 2.0, box.center().y() - cover.height() / 2.0), cover);
    p.restore();
}

void ProductThumbnail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, the 1-pixel pen covers whole pixels at the widget's edge instead of being
    // split over two.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(kBorder, 1));
    p.setBrush(kFill);
    p.drawRoundedRect(box, _radius, _radius);
    if (_busy || _state == State::loading) return;
    if (_state == State::loaded) {
        drawPhotoCover(p, box.adjusted(1, 1, -1, -1), _image, _radius - 1);
        return;
    }
    const int icon = iconSize();
    p.drawPixmap((width() - icon) / 2, (height() - icon) / 2,
                 kesoruIconPixmap(KesoruIcon::Restaurant, kIcon, icon, devicePixelRatioF()));
}

} // namespace kesoru
