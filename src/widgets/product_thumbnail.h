#pragma once

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;

namespace kesoru {

class KesoruSpinner;

// A product's photo in a rounded square: the picture loaded from its address (cropped to cover),
// a small progress circle while it loads, and a restaurant-menu mark without a picture or when
// it cannot be loaded. Holds no state of the product.
class ProductThumbnail : public QWidget {
    Q_OBJECT
public:
    enum class State { empty, loading, loaded, failed };

    ProductThumbnail(std::optional<QString> address, int size, QWidget* parent = nullptr, int radius = 8);

    void setAddress(std::optional<QString> address);
    std::optional<QString> address() const { return _address; }
    // An upload or removal under way: the progress circle, whatever the picture.
    void setBusy(bool busy);
    bool isBusy() const { return _busy; }
    State state() const { return _state; }
    int iconSize() const { return _size / 2; }

    // The full address of a photo path: kept when it has a scheme, else under the server's address.
    static QUrl resolve(const QString& address);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _load();
    void _showSpinner();

    std::optional<QString> _address;
    int _size;
    int _radius;
    bool _busy = false;
    State _state = State::empty;
    QImage _image;
    KesoruSpinner* _spinner = nullptr;
    int _generation = 0;
};

// The photos of products painted by a delegate (a grid of thousands of tiles): each address is
// loaded once, when a tile first asks for it, and `ready` tells the view to paint it.
class ProductPhotos : public QObject {
    Q_OBJECT
public:
    explicit ProductPhotos(QObject* parent = nullptr) : QObject(parent) {}
    // The photo once loaded; none while it loads or when it could not be (the tile keeps its mark).
    std::optional<QImage> photo(const QString& address);

signals:
    void ready(const QString& address);

private:
    QHash<QString, QImage> _photos; // a null image: the address gave no picture
    QSet<QString> _loading;
};

// Draws `image` over `box`, cropped to cover it, inside rounded corners.
void drawPhotoCover(QPainter& painter, const QRectF& box, const QImage& image, qreal radius);

} // namespace kesoru
