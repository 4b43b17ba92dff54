// Texts of letters, digits, spaces, marks and breaks in the report font, wrapped in boxes of any
// width: the lines cover the text in order, and (joiners and marks aside) they break where one
// layout of each whole paragraph breaks, though long runs without a break are laid out apart.
//
// Input: a flags byte (bit 0 right to left, bit 1 no wrapping, bits 2-3 alignment), a box width
// byte, then one byte per character, taken from a small alphabet so that long runs are common.
#include "report_engine/layout/arabic_forms.h"
#include "report_engine/layout/text_measurer.h"
#include "report_engine/resources/resources.h"

#include <QGuiApplication>
#include <QTextLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

using namespace report_engine;

// Letters, digits, marks, joiners and breaks that the report font has. Characters that another
// font must draw are left out: their font follows the script of the text before them, so at the
// start of a run laid out apart a neutral one (a bracket after Devanagari) can take another font
// and another width than in the whole paragraph.
const char16_t Alphabet[] = {
    u'a',   u'b',   u'w',   u'i',   u' ',   u' ',   u'\n',  u'1',   u'2',   u'/',   u'.',
    u'-',   u'\t',  0x00A0, 0x0628, 0x0631, 0x06CC, 0x06A9, 0x062E, 0x0637, 0x064E, 0x200C,
    0x200D, 0x0661, 0x06F2, u'(',   u')',   u'?',   u'!',   u',',   0x060C, 0x00AD, 0x200B,
};

// Never destroyed: at exit it would outlive the Qt state that its destructor reads.
QGuiApplication* application = nullptr;

[[noreturn]] void fail(const QString& text, const char* what, std::size_t line) {
    std::fprintf(stderr, "%s at line %zu of: %s\n", what, line, qPrintable(text));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    application = new QGuiApplication(*argc, *argv);
    QString error;
    if (!registerReportResources(error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 2 || size > 4002) {
        return 0;
    }
    TrptPreparedStyle style;
    style.Font.Name = QStringLiteral("Vazir");
    style.Font.Height = 13;
    style.RightToLeft = (data[0] & 1) != 0;
    style.WordWrap = (data[0] & 2) == 0;
    style.HAlign = static_cast<TrptTextHAlign>((data[0] >> 2) & 3);
    const double boxWidth = data[1] * 2.0;
    QString text;
    for (size_t i = 2; i < size; ++i) {
        text += QChar(Alphabet[data[i] % std::size(Alphabet)]);
    }

    TrptTextMeasurer measurer;
    const auto result = measurer.measure(style, text, boxWidth, 40);
    const double available = std::max(0.0, boxWidth - 2 * style.GapX);

    // The lines follow each other through the text, a line feed between paragraphs.
    qsizetype at = 0;
    for (std::size_t i = 0; i < result.Lines.size(); ++i) {
        const TrptPreparedLine& got = result.Lines[i];
        const bool nextParagraph = i > 0 && at < text.size() && text[at] == u'\n';
        if (got.Start != at + (nextParagraph ? 1 : 0) ||
            QStringView(text).mid(got.Start, got.Length).contains(u'\n')) {
            std::fprintf(stderr, "got %u+%u after %lld\n", got.Start, got.Length,
                         static_cast<long long>(at));
            fail(text, "lines that do not follow each other", i);
        }
        at = got.Start + got.Length;
    }
    if (at != text.size()) {
        fail(text, "lines that stop before the end", result.Lines.size());
    }
    // A run broken anywhere may end a line between a letter and the joiner, mark or soft hyphen
    // after it, where one layout of the whole paragraph keeps them in one cluster.
    const bool exact = std::none_of(text.cbegin(), text.cend(), [](QChar c) {
        return c == QChar(0x200C) || c == QChar(0x200D) || c == QChar(0x064E) || c == QChar(0x00AD);
    });
    if (!exact) {
        return 0;
    }

    // The whole paragraphs, each in one layout.
    const QFont font = makeReportFont(style.Font);
    const QString drawn = TrptFontForms(font).convert(text);
    QTextOption option;
    option.setWrapMode(style.WordWrap ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                      : QTextOption::NoWrap);
    option.setTextDirection(style.RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setUseDesignMetrics(true);
    const bool justify = style.HAlign == TrptTextHAlign::Justify && style.WordWrap && available > 0;
    option.setAlignment(justify ? Qt::AlignJustify : Qt::AlignLeft | Qt::AlignAbsolute);
    std::size_t line = 0;
    qsizetype start = 0;
    while (true) {
        qsizetype end = text.indexOf(u'\n', start);
        const bool last = end < 0;
        if (last) {
            end = text.size();
        }
        if (end == start) {
            if (line >= result.Lines.size() || result.Lines[line].Start != start ||
                result.Lines[line].Length != 0) {
                fail(text, "empty paragraph", line);
            }
            ++line;
        } else {
            QTextLayout layout(drawn.mid(start, end - start), font);
            layout.setTextOption(option);
            layout.beginLayout();
            for (QTextLine q = layout.createLine(); q.isValid(); q = layout.createLine()) {
                q.setLineWidth(style.WordWrap ? available : 1e9);
            }
            layout.endLayout();
            // A number that fits is measured glyph by glyph, in one line as the layout has it.
            for (int i = 0; i < layout.lineCount(); ++i, ++line) {
                const QTextLine q = layout.lineAt(i);
                if (line >= result.Lines.size()) {
                    fail(text, "too few lines", line);
                }
                if (result.Lines[line].Start != start + q.textStart() ||
                    result.Lines[line].Length != static_cast<std::uint32_t>(q.textLength())) {
                    std::fprintf(stderr, "got %u+%u, whole paragraph %lld+%d\n",
                                 result.Lines[line].Start, result.Lines[line].Length,
                                 static_cast<long long>(start + q.textStart()), q.textLength());
                    fail(text, "another break", line);
                }
            }
        }
        if (last) {
            break;
        }
        start = end + 1;
    }
    if (line != result.Lines.size()) {
        fail(text, "too many lines", line);
    }
    return 0;
}
