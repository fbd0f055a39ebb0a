/*
 * Checks that text laid out once and kept in PdfTextCache looks the same on the page as text drawn
 * directly. The tests draw one set of sample cells on a page in both ways and compare the
 * extracted text or the rendered image. They also check which look-ups share a layout and what
 * happens when the cache is full.
 */
#include "utils/pdf_layout.h"

#include "support/pdf_reader.h"
#include "support/run_task.h"
#include "utils/pdf_helpers.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <functional>

namespace kesoru::test {
namespace {

struct Cell {
    const char* name;
    QString text;
    qreal width;
    Qt::Alignment align;
};

const std::vector<Cell>& cells() {
    // The cells cover the ways a text can break: not at all, between words, at a line feed, and
    // inside a run of 200 letters that offers no blank to break at.
    static const std::vector<Cell> all = {
        {"single line", QStringLiteral("12500.00 CDF"), 90, Qt::AlignRight},
        {"wrapped at words", QStringLiteral("Frais de bibliothèque et de laboratoire du deuxième trimestre"), 80, Qt::AlignLeft},
        {"empty", QString(), 60, Qt::AlignLeft},
        {"word wider than the box", QString(200, QLatin1Char('W')), 70, Qt::AlignHCenter},
        {"line break", QStringLiteral("KABILA Jean\nClasse 3"), 120, Qt::AlignLeft},
    };
    return all;
}

class PdfTextCacheTest : public ::testing::Test {
protected:
    // The member is initialised anew for each test, so the fonts must be loadable before the test
    // body starts.
    PdfTheme theme = runTask(PdfFonts::theme());

    // One A4 page with every cell drawn down the page by `draw`.
    static QByteArray page(const std::function<void(PdfFlow&, QPainter&, const Cell&, QPointF)>& draw) {
        PdfCanvas canvas;
        PdfFlow flow(canvas, 500);
        return flow.renderWith(kA4Points, [&](QPainter& p, QPdfWriter&) {
            qreal y = 20;
            for (const Cell& c : cells()) {
                draw(flow, p, c, QPointF(20, y));
                // The drawing boxes are 150 high, so steps of 160 keep them apart. The fifth
                // starts at 660 and ends at 810, still within the 842 points of an A4 page.
                y += 160;
            }
        });
    }
};

TEST_F(PdfTextCacheTest, ALaidOutTextMeasuresAndDrawsAsTheTextItself) {
    const QFont font = theme.base(9);
    {
        PdfCanvas canvas;
        PdfFlow flow(canvas, 500);
        PdfTextCache cache(flow);
        // The height from the cache must equal the one measured without it, since the space
        // reserved on a page depends on it.
        for (const Cell& c : cells())
            EXPECT_DOUBLE_EQ(cache.get(c.text, font, c.width, c.align).height, flow.wrappedHeight(c.text, font, c.width))
                << c.name;
    }
    const QByteArray direct = page([&](PdfFlow&, QPainter& p, const Cell& c, QPointF at) {
        PdfFlow::drawWrapped(p, QRectF(at, QSizeF(c.width, 150)), c.text, font, c.align, Qt::black);
    });
    const QByteArray cached = page([&](PdfFlow& flow, QPainter& p, const Cell& c, QPointF at) {
        PdfTextCache cache(flow);
        (void)cache.get(c.text, font, c.width, c.align); // the second look-up draws the kept layout
        PdfFlow::drawLaid(p, at, cache.get(c.text, font, c.width, c.align), c.text, font, c.width, c.align, Qt::black);
    });
    ASSERT_TRUE(readPdf(cached).ok);
    EXPECT_EQ(readPdf(cached).text(), readPdf(direct).text());
    // The image also catches a shift or another line break that the extracted text might not show.
    EXPECT_EQ(renderPdfPage(cached, 0, 2.0), renderPdfPage(direct, 0, 2.0));
}

TEST_F(PdfTextCacheTest, OneLayoutPerTextFontWidthAndAlignmentUpToItsCapacity) {
    PdfCanvas canvas;
    PdfFlow flow(canvas, 500);
    // Room for three layouts: the regular text, the bold one and the narrow one fill it, and the
    // right-aligned look-up is the fourth.
    PdfTextCache cache(flow, 3);
    const QFont base = theme.base(9);
    const QString text = QStringLiteral("Classe 3");
    const auto first = cache.get(text, base, 80, Qt::AlignLeft);
    // Equal pointers show that the kept layout itself came back and not a fresh one with the same
    // content.
    EXPECT_EQ(cache.get(text, base, 80, Qt::AlignLeft).layout, first.layout);
    // Any difference in what shapes or places the text is a layout of its own.
    EXPECT_NE(cache.get(text, theme.bold(9), 80, Qt::AlignLeft).layout, first.layout);
    EXPECT_NE(cache.get(text, base, 40, Qt::AlignLeft).layout, first.layout);
    EXPECT_EQ(cache.size(), 3u);
    // Full: the text is measured, and left to be laid out again where it is drawn.
    const auto past = cache.get(text, base, 80, Qt::AlignRight);
    // A full cache gives no layout but still a correct height. Alignment moves the lines without
    // changing how they break, so the height equals that of the first look-up.
    EXPECT_EQ(past.layout, nullptr);
    EXPECT_DOUBLE_EQ(past.height, first.height);
    EXPECT_EQ(cache.size(), 3u);
    const QByteArray fallback = page([&](PdfFlow& f, QPainter& p, const Cell& c, QPointF at) {
        // With a capacity of 0 nothing is kept, so drawLaid gets no layout and has to work from
        // the text, font, width and alignment passed beside it. The page must still match the
        // direct drawing.
        PdfTextCache full(f, 0);
        PdfFlow::drawLaid(p, at, full.get(c.text, base, c.width, c.align), c.text, base, c.width, c.align, Qt::black);
    });
    const QByteArray direct = page([&](PdfFlow&, QPainter& p, const Cell& c, QPointF at) {
        PdfFlow::drawWrapped(p, QRectF(at, QSizeF(c.width, 150)), c.text, base, c.align, Qt::black);
    });
    EXPECT_EQ(renderPdfPage(fallback, 0, 2.0), renderPdfPage(direct, 0, 2.0));
}

} // namespace
} // namespace kesoru::test
