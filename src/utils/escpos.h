#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace kesoru::escpos {

enum class Align { Left, Center, Right };

struct Style {
    Align align = Align::Left;
    bool bold = false;
    bool doubleSize = false;   // double width and double height
    bool doubleHeight = false; // double height alone (the width stays)

    friend bool operator==(const Style&, const Style&) = default;
};

// One column of a row: its width on the 12-unit grid of the line.
struct Column {
    QString text;
    int width = 12;
    Style style;
};

// ESC/POS commands for a 58 mm printer: 384 dots a line, 12-dot characters (32 a line, 16 at
// double size), text as Latin-1 bytes. Style commands are sent only when a line's style differs
// from the one before; every text line repeats the code table, as printers that lose it
// between lines need.
class Generator {
public:
    static constexpr int kLineDots = 384;
    static constexpr int kCharDots = 12;
    static constexpr int kColumnGap = 5; // dots kept free between row columns
    static constexpr int kCp1252 = 16;   // the code table the default printer profile gives to CP1252

    // ESC t n: the code table of every later line.
    QByteArray setGlobalCodeTable(int table = kCp1252);
    // A whole-width line.
    QByteArray text(const QString& text, Style style = {});
    // Columns on one line; a text longer than its column continues on the next line, in the
    // same column.
    QByteArray row(const QList<Column>& columns);
    // A rule of `ch` across the line.
    QByteArray hr(QChar ch = QLatin1Char('-'));
    QByteArray feed(int lines);        // ESC d n
    QByteArray emptyLines(int lines);  // LF × n
    QByteArray cut();                  // five LF, then GS V 0x30
    // The image as black and white dots (GS v 0), at most a line wide.
    QByteArray image(const QImage& image, Align align = Align::Center);

    static int charDots(const Style& style) { return style.doubleSize ? 2 * kCharDots : kCharDots; }
    static QByteArray encode(const QString& text); // Latin-1, "?" beyond it, control characters as blanks

private:
    QByteArray _styles(const Style& style);
    QByteArray _text(const QByteArray& encoded, const Style& style, int position);
    static int _columnStart(int gridIndex);

    Style _current;
    int _codeTable = kCp1252;
};

} // namespace kesoru::escpos
