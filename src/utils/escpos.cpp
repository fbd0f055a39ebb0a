/*
 * Builds ESC/POS command bytes for a receipt printer; nothing is sent from here. text, row and
 * image go through _styles, which emits only what differs from the style last emitted, so one
 * generator's output must reach the printer whole and in order. row places columns on a
 * twelve-part grid and calls itself for text that does not fit.
 */
#include "utils/escpos.h"

#include <algorithm>
#include <cmath>

namespace kesoru::escpos {

namespace {
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values) out.append(char(v));
    return out;
}
} // namespace

QByteArray Generator::encode(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    // A control character inside a printed text (a name holding ESC) would be taken by the
    // printer as a command: it prints as a blank.
    for (char32_t c : text.toUcs4()) {
        // One byte per code point, so the size of the result is also the number of characters
        // printed: "é" becomes 0xE9, while "€" lies above 0xFF and becomes "?".
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) out.append(' ');
        else out.append(c <= 0xFF ? char(c) : '?');
    }
    return out;
}

QByteArray Generator::setGlobalCodeTable(int table) {
    _codeTable = table;
    return bytes({0x1B, 0x74, table});
}

QByteArray Generator::_styles(const Style& style) {
    QByteArray out;
    if (style.align != _current.align) out += bytes({0x1B, 0x61, 0x30 + int(style.align)});
    if (style.bold != _current.bold) out += bytes({0x1B, 0x45, style.bold ? 1 : 0});
    const auto size = [](const Style& s) { return s.doubleSize ? 0x11 : (s.doubleHeight ? 0x01 : 0x00); };
    // Sizes are compared, not flags: doubleSize wins over doubleHeight, so changing only
    // doubleHeight under it sends nothing.
    if (size(style) != size(_current)) out += bytes({0x1D, 0x21, size(style)});
    _current = style;
    return out;
}

QByteArray Generator::_text(const QByteArray& encoded, const Style& style, int position) {
    // The position goes low byte first: 300 dots is sent as 44, 1.
    QByteArray out = bytes({0x1B, 0x24, position % 256, position / 256});
    out += _styles(style);
    out += bytes({0x1C, 0x2E, 0x1B, 0x74, _codeTable});
    out += encoded;
    return out;
}

QByteArray Generator::text(const QString& text, Style style) {
    return _text(encode(text), style, 0) + '\n';
}

int Generator::_columnStart(int gridIndex) {
    // Column 0 is set apart because the formula would give -1 for it.
    return gridIndex == 0 ? 0 : kLineDots * gridIndex / 12 - 1;
}

QByteArray Generator::row(const QList<Column>& columns) {
    QByteArray out;
    QList<Column> next;
    QList<QByteArray> rest;
    bool more = false;
    int grid = 0;
    for (const Column& col : columns) {
        const int from = _columnStart(grid);
        const int to = _columnStart(grid + col.width) - kColumnGap;
        const int charWidth = charDots(col.style);
        // At least one character per line, however narrow the column; otherwise the recursion
        // below would never end.
        const int maxChars = std::max(1, (to - from) / charWidth);
        QByteArray encoded = encode(col.text);
        QByteArray overflow;
        if (encoded.size() > maxChars) {
            overflow = encoded.mid(maxChars);
            encoded.truncate(maxChars);
            more = true;
        }
        rest.append(overflow);
        int position = from;
        // A full-width column leaves alignment to the style command. For others the start is
        // computed: 48 dots of text between 99 and 195 start at 147 when right-aligned, at 123
        // when centred.
        if (col.width != 12) {
            const int width = int(encoded.size()) * charWidth;
            if (col.style.align == Align::Right) position = to - width;
            else if (col.style.align == Align::Center) position = int(std::lround(from + (to - from) / 2.0 - width / 2.0));
            position = std::max(position, 0);
        }
        out += _text(encoded, col.style, position);
        grid += col.width;
    }
    // _text adds no line feed, so the columns share one line until here.
    out += '\n';
    if (more) {
        QList<Column> following = columns;
        // Latin-1 turns each byte into the same code point, which encode maps back to the same
        // byte. Exhausted columns stay, empty, to hold their place in the grid.
        for (int i = 0; i < following.size(); ++i) following[i].text = QString::fromLatin1(rest[i]);
        out += row(following);
    }
    return out;
}

QByteArray Generator::hr(QChar ch) { return text(QString(kLineDots / kCharDots, ch)); }

QByteArray Generator::feed(int lines) { return bytes({0x1B, 0x64, lines}); }

QByteArray Generator::emptyLines(int lines) { return QByteArray(lines, '\n'); }

QByteArray Generator::cut() { return emptyLines(5) + bytes({0x1D, 0x56, 0x30}); }

QByteArray Generator::image(const QImage& source, Align align) {
    if (source.isNull()) return {};
    QImage img = source.width() > kLineDots ? source.scaledToWidth(kLineDots, Qt::SmoothTransformation) : source;
    img = img.convertToFormat(QImage::Format_ARGB32);
    // Eight dots per byte, rounded up: 100 pixels take 13 bytes.
    const int widthBytes = (img.width() + 7) / 8;
    QByteArray out;
    Style style = _current;
    style.align = align;
    out += _styles(style);
    // The printer takes the next widthBytes × height bytes as picture, so the loops must append
    // exactly that many.
    out += bytes({0x1D, 0x76, 0x30, 0x00, widthBytes % 256, widthBytes / 256, img.height() % 256, img.height() / 256});
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int xb = 0; xb < widthBytes; ++xb) {
            int byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = xb * 8 + bit;
                // Bits past the right edge stay 0 and print nothing.
                if (x >= img.width()) continue;
                const QRgb px = line[x];
                // Transparent counts as paper; dark pixels print.
                const bool dark = qAlpha(px) >= 128 && qGray(px) < 128;
                if (dark) byte |= 0x80 >> bit;
            }
            out.append(char(byte));
        }
    }
    out += '\n';
    return out;
}

} // namespace kesoru::escpos
