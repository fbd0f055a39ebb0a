#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

class QAbstractButton;
class QLabel;

namespace kesoru {
class KesoruDialog;
class KesoruTextField;
}

namespace kesoru::test {

// Types like a user, one key at a time. QTest::keyClicks aborts on non-ASCII text: those
// characters go as key events that carry only their text.
void typeText(QWidget* target, const QString& text);
void typeText(KesoruTextField* field, const QString& text);

// Runs the event loop until `done` holds; false on time-out.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// The visible button or label of `root` whose text is exactly `text`, or null.
QAbstractButton* findButton(const QWidget* root, const QString& text);
QLabel* findLabel(const QWidget* root, const QString& text);
// Every text a user can read in `root` now (labels and buttons that are visible).
QStringList visibleTexts(const QWidget* root);

// A user's click in the middle of the widget.
void click(QWidget* widget);

// The dialog open now (the latest one), waiting for it to appear; null on time-out.
KesoruDialog* waitForDialog(std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Saves the widget as a PNG under the test binary's folder, in "screenshots/"; returns the path.
QString saveScreenshot(QWidget* widget, const QString& name);

// The gap between the lightest and the darkest pixel of the widget's area as its window shows
// it, in grey levels (0–255): a text that can be read stands well out of what is behind it.
int shownContrast(const QWidget* widget);

// How many pixels of `area` in `picture` are of a clear hue: green (a success mark, the active
// card's border) or orange (a mark waiting).
enum class Hue { Green, Orange };
int pixelsOfHue(const QImage& picture, const QRect& area, Hue hue);

// A PNG of one colour, as a server serves a photo.
QByteArray solidPng(int width, int height, const QColor& color);

} // namespace kesoru::test
