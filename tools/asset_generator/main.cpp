// Build-time generator of the application's assets.
//
//   kesoru_asset_generator manual <source.md> <out.pdf> [font.ttf …]
//   kesoru_asset_generator icon <out.png> <size>
//
// The manual source is a small subset of Markdown: "# " title, "## " section, "### " subsection,
// "- " list items, "> " a highlighted note, **bold**, and blank lines between paragraphs.

#include "theme/kesoru_mark.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>

#include <cstdio>

namespace {

// Returns 1 so that callers can write `return fail(...)`; `main` passes it on as the exit status.
int fail(const QString& message) {
    std::fprintf(stderr, "kesoru_asset_generator: %s\n", qPrintable(message));
    return 1;
}

// Escapes first and adds the tags after, or the `<b>` itself would be escaped. The match is the
// shortest one, so "**a** et **b**" gives two bold words and not one long run. An unclosed "**"
// stays as text.
QString inline_(const QString& text) {
    QString html = text.toHtmlEscaped();
    static const QRegularExpression bold(QStringLiteral("\\*\\*(.+?)\\*\\*"));
    html.replace(bold, QStringLiteral("<b>\\1</b>"));
    return html;
}

// The source as HTML for QTextDocument, with the manual's own look.
QString toHtml(const QString& source) {
    QString body;
    // Plain lines gather here until a blank line or another kind of block flushes them. They are
    // joined with spaces before the bold is looked for, so bold text may run over a line break.
    QStringList paragraph;
    bool inList = false;
    // Does nothing when no lines are pending, so each block can call it first to keep the source
    // order.
    auto flushParagraph = [&] {
        if (!paragraph.isEmpty()) body += QStringLiteral("<p>") + inline_(paragraph.join(QLatin1Char(' '))) + QStringLiteral("</p>\n");
        paragraph.clear();
    };
    auto closeList = [&] {
        if (inList) body += QStringLiteral("</ul>\n");
        inList = false;
    };
    bool firstSection = true;
    for (const QString& raw : source.split(QLatin1Char('\n'))) {
        // Trimming drops indentation and a carriage return at the line's end, so an indented "- "
        // item joins the same flat list. A marker needs its space and some text: "#Titre", or "# "
        // alone once trimmed, is read as paragraph text.
        const QString line = raw.trimmed();
        if (line.isEmpty()) {
            flushParagraph();
            closeList();
        } else if (line.startsWith(QLatin1String("# "))) {
            flushParagraph();
            closeList();
            // Only a "%" followed by a digit is a place marker, so the one in "100%" is left as it
            // is.
            body += QStringLiteral(
                        "<table width=\"100%\" cellpadding=\"22\" cellspacing=\"0\" bgcolor=\"#134E5B\"><tr><td>"
                        "<p class=\"kicker\">KESORU</p><h1>%1</h1></td></tr></table>\n<p class=\"gap\">&nbsp;</p>\n")
                        .arg(inline_(line.mid(2)));
        } else if (line.startsWith(QLatin1String("## "))) {
            flushParagraph();
            closeList();
            // Both values go in with a single `arg` call, so a "%1" or "%2" inside the heading's
            // text is not replaced in turn.
            body += QStringLiteral("<h2%1>%2</h2>\n")
                        .arg(firstSection ? QString() : QStringLiteral(" class=\"section\""), inline_(line.mid(3)));
            firstSection = false;
        } else if (line.startsWith(QLatin1String("### "))) {
            flushParagraph();
            closeList();
            body += QStringLiteral("<h3>%1</h3>\n").arg(inline_(line.mid(4)));
        } else if (line.startsWith(QLatin1String("- "))) {
            flushParagraph();
            // Opens the list at its first item only; the following items join it until another
            // block or a blank line closes it.
            if (!inList) body += QStringLiteral("<ul>\n");
            inList = true;
            body += QStringLiteral("<li>%1</li>\n").arg(inline_(line.mid(2)));
        } else if (line.startsWith(QLatin1String("> "))) {
            flushParagraph();
            closeList();
            body += QStringLiteral("<table width=\"100%\" cellpadding=\"12\" cellspacing=\"0\" bgcolor=\"#EAF4FB\">"
                                   "<tr><td><p class=\"note\">%1</p></td></tr></table>\n<p class=\"gap\">&nbsp;</p>\n")
                        .arg(inline_(line.mid(2)));
        } else {
            paragraph << line;
        }
    }
    // The source may end without a blank line, so what is still pending is written out here.
    flushParagraph();
    closeList();
    return QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>");
}

int makeManual(const QString& sourcePath, const QString& outPath, const QStringList& fonts) {
    QString family = QStringLiteral("Sans Serif");
    for (const QString& font : fonts) {
        const int id = QFontDatabase::addApplicationFont(font);
        if (id < 0) return fail(QStringLiteral("police illisible: ") + font);
        // The first font that loads names the document's base family. The later ones are only
        // registered, for instance as other weights. The fallback stays when a font reports no
        // family.
        if (family == QLatin1String("Sans Serif")) family = QFontDatabase::applicationFontFamilies(id).value(0, family);
    }
    QFile source(sourcePath);
    // Opened before the PDF writer is made, so an unreadable source ends the run without touching
    // the output.
    if (!source.open(QIODevice::ReadOnly)) return fail(QStringLiteral("source introuvable: ") + sourcePath);
    const QString text = QString::fromUtf8(source.readAll());

    QPdfWriter writer(outPath);
    writer.setTitle(QStringLiteral("Manuel d'utilisation - Kesoru Mobile"));
    writer.setCreator(QStringLiteral("Kesoru Mobile"));
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));

    QTextDocument document;
    QFont base(family);
    base.setPointSizeF(10.5);
    document.setDefaultFont(base);
    // Has to be set before `setHtml`, because the style sheet does not affect content that is
    // already there.
    document.setDefaultStyleSheet(QStringLiteral(
        "body { color: #1F2937; }"
        "h1 { color: #FFFFFF; font-size: 22pt; font-weight: 900; margin: 0; }"
        "p.kicker { color: #35D0A0; font-size: 9pt; font-weight: bold; margin: 0; }"
        "h2 { color: #134E5B; font-size: 15pt; font-weight: bold; margin-top: 18px; margin-bottom: 6px; }"
        "h3 { color: #2E8FD6; font-size: 11.5pt; font-weight: bold; margin-top: 10px; margin-bottom: 4px; }"
        "p { margin-top: 4px; margin-bottom: 6px; line-height: 135%; }"
        "p.note { color: #134E5B; margin: 0; }"
        "li { margin-bottom: 3px; }"
        "p.gap { font-size: 3pt; margin: 0; }"));
    document.setHtml(toHtml(text));
    // QTextDocument lays the pages out on the writer's page, with its own margins and numbers.
    document.print(&writer);
    if (!QFile::exists(outPath)) return fail(QStringLiteral("PDF non écrit: ") + outPath);
    return 0;
}

int makeIcon(const QString& outPath, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it is cleared before the mark is painted.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        kesoru::paintKesoruMark(painter, QRectF(0, 0, size, size));
    }
    if (!image.save(outPath, "PNG")) return fail(QStringLiteral("PNG non écrit: ") + outPath);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The platform plugin is chosen when the application object is built, so this must come first.
    // "offscreen" lets the tool run on a build machine without a display; a value already set is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Fonts are optional: with exactly four arguments, `mid(4)` is an empty list.
    if (args.size() >= 4 && args[1] == QLatin1String("manual")) return makeManual(args[2], args[3], args.mid(4));
    // Text that is not a number becomes size 0. That gives a null image, which cannot be saved, so
    // the run ends in `fail`.
    if (args.size() == 4 && args[1] == QLatin1String("icon")) return makeIcon(args[2], args[3].toInt());
    return fail(QStringLiteral("usage: manual <source.md> <out.pdf> [fonts…] | icon <out.png> <size>"));
}
