#pragma once

#include <QMarginsF>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace report_engine {

// Physical alignment: Left is the left edge whatever the reading direction.
enum class TextHAlign { Left, Right, Center, Justify };
enum class TextVAlign { Top, Center, Bottom };

// Frame.Typ bits.
enum FrameSide : int { FrameLeft = 1, FrameRight = 2, FrameTop = 4, FrameBottom = 8 };

struct PreparedFont {
    std::u16string Name = u"Vazir";
    double Height = 13;  // character (em) height in report units
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;

    bool operator==(const PreparedFont&) const = default;
};

// What every item printed from one memo has in common; shared by all its items, so a page holds
// per item only what changes from row to row.
struct PreparedStyle {
    std::u16string Band;    // name of the band the item was printed by
    std::u16string Object;  // name of the memo
    PreparedFont Font;
    std::uint32_t Color = 0xFF000000;  // ARGB
    std::uint32_t FillColor = 0;       // ARGB; alpha 0 = no fill
    TextHAlign HAlign = TextHAlign::Left;
    TextVAlign VAlign = TextVAlign::Top;
    bool RightToLeft = false;
    int Rotation = 0;  // degrees counter-clockwise: 0, 90, 180 or 270
    double GapX = 2;
    double GapY = 1;
    double LineSpacing = 2;
    bool WordWrap = true;
    bool Clip = true;
    int FrameTyp = 0;  // FrameSide bits
    double FrameWidth = 2;
    std::uint32_t FrameColor = 0xFF000000;
};

// One measured line of an item's text. Start and Length index the item's Text. Box is in the
// item's text frame: its origin is the item's top-left corner, turned with the text (for 90° the
// frame's origin is the bottom-left corner, x running up and y running right). Ascent places the
// baseline below Box.top().
struct PreparedLine {
    std::uint32_t Start = 0;
    std::uint32_t Length = 0;
    QRectF Box;
    double Ascent = 0;
};

// A memo as printed: its box on the page (report units, 96 per inch, from the paper's top-left
// corner), its printed text with line breaks as '\n', and the text broken into lines once, at
// layout, so that every output shows the same lines.
struct PreparedItem {
    std::shared_ptr<const PreparedStyle> Style;
    QRectF Box;
    std::u16string Text;
    std::vector<PreparedLine> Lines;

    const std::u16string& Band() const { return Style->Band; }
    const std::u16string& Object() const { return Style->Object; }
    std::u16string_view LineText(const PreparedLine& line) const {
        return std::u16string_view(Text).substr(line.Start, line.Length);
    }
    // The line's box on the page (the bounding box when the text is turned).
    QRectF LineBoxOnPage(const PreparedLine& line) const;
};

struct PreparedPage {
    QSizeF Size;        // paper size in report units
    QMarginsF Margins;  // in report units
    bool Landscape = false;
    int PaperSize = 9;  // paper size code of the template (9 = A4)
    std::vector<PreparedItem> Items;
};

// The result of a build: pages of items that the screen, the printer, PDF, PNG, find and the .xls
// grid read without laying out again. Pages are appended while a build runs; a reader may look at
// any page whose number is below PageCount() at any time (the page being filled included), from the
// building thread, or from another one through Lock().
class PreparedReport {
public:
    int PageCount() const;
    const PreparedPage& Page(int index) const;
    PreparedPage& Page(int index);
    PreparedPage& AddPage(const PreparedPage& blank);
    void Clear();

    // Build errors (query, expressions), each one message; pages built before an error are kept.
    const std::vector<std::u16string>& Errors() const { return FErrors; }
    void AddError(std::u16string message);

    // Held by the builder while it changes pages; a reader on another thread holds it to read.
    std::unique_lock<std::recursive_mutex> Lock() const {
        return std::unique_lock<std::recursive_mutex>(FMutex);
    }

private:
    // unique_ptr keeps a page where it is while later pages are appended.
    std::vector<std::unique_ptr<PreparedPage>> FPages;
    std::vector<std::u16string> FErrors;
    mutable std::recursive_mutex FMutex;
};

}  // namespace report_engine
