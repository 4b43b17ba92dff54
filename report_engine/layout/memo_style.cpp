/*
 * Turns a template band and memo into the style that the memo's printed items share. Enumerations,
 * colours, rotation and font height are converted to the prepared page's terms, and the other
 * settings are copied over. A font height given as a cell height can't be converted by arithmetic
 * alone, so the font itself is measured for it.
 */
#include "report_engine/layout/memo_style.h"

#include "report_engine/layout/text_measurer.h"
#include "report_engine/template/display_format.h"
#include "report_engine/template/memo_view.h"

#include <QFontMetricsF>

namespace report_engine {

namespace {

// No colour becomes 0, whose zero alpha means no fill where the result is a FillColor.
std::uint32_t argbOf(const TrptColor& color) {
    if (color.kind() == TrptColor::Kind::None) {
        return 0;
    }
    return static_cast<std::uint32_t>(color.resolve().rgba());
}

}  // namespace

TrptPreparedBandKind preparedBandKindOf(TrptBandType type) {
    switch (type) {
        case TrptBandType::btReportTitle:
            return TrptPreparedBandKind::Title;
        case TrptBandType::btPageHeader:
            return TrptPreparedBandKind::PageHeader;
        case TrptBandType::btMasterHeader:
            return TrptPreparedBandKind::MasterHeader;
        case TrptBandType::btMasterData:
            return TrptPreparedBandKind::MasterData;
        case TrptBandType::btMasterFooter:
            return TrptPreparedBandKind::MasterFooter;
        case TrptBandType::btReportSummary:
            return TrptPreparedBandKind::Summary;
        case TrptBandType::btPageFooter:
            return TrptPreparedBandKind::PageFooter;
    }
    // Reached only for a value that is none of the enumerators above. The switch has no default,
    // so the compiler can warn when a new band type has no mapping.
    return TrptPreparedBandKind::MasterData;
}

// Each call makes a new style. The page store numbers styles by address, so a call per item
// instead of per memo would add one style there for each item.
std::shared_ptr<TrptPreparedStyle> preparedStyleOf(const TrptBand& band, const TrptMemoView& memo) {
    auto style = std::make_shared<TrptPreparedStyle>();
    style->Band = band.Name();
    style->BandKind = preparedBandKindOf(band.type());
    style->Object = memo.Name();
    const TrptFont& font = memo.Font();
    style->Font.Name = font.Name();
    style->Font.Bold = (font.Style() & fsBold) != 0;
    style->Font.Italic = (font.Style() & fsItalic) != 0;
    style->Font.Underline = (font.Style() & fsUnderline) != 0;
    style->Font.StrikeOut = (font.Style() & fsStrikeOut) != 0;
    // A negative height is the character height with its sign turned: -13 gives 13.
    if (font.Height() < 0) {
        style->Font.Height = -font.Height();
    } else {
        // A positive height is the cell height (ascent + descent); find the character height.
        TrptPreparedFont probe = style->Font;
        // The probe takes over the name, bold and italic set above, since they affect the metrics.
        // If the cell measures 125 at height 100, a cell height of 20 gives 20 * 100 / 125 = 16.
        probe.Height = 100;
        const QFontMetricsF metrics(makeReportFont(probe));
        const double cell = metrics.ascent() + metrics.descent();
        style->Font.Height = cell > 0 ? font.Height() * 100 / cell : font.Height();
    }
    style->Color = argbOf(font.Color());
    style->FillColor = argbOf(memo.Color());
    switch (memo.HAlign()) {
        case TrptHAlign::haLeft:
            style->HAlign = TrptTextHAlign::Left;
            break;
        case TrptHAlign::haRight:
            style->HAlign = TrptTextHAlign::Right;
            break;
        case TrptHAlign::haCenter:
            style->HAlign = TrptTextHAlign::Center;
            break;
        case TrptHAlign::haBlock:
            style->HAlign = TrptTextHAlign::Justify;
            break;
    }
    switch (memo.VAlign()) {
        case TrptVAlign::vaTop:
            style->VAlign = TrptTextVAlign::Top;
            break;
        case TrptVAlign::vaBottom:
            style->VAlign = TrptTextVAlign::Bottom;
            break;
        case TrptVAlign::vaCenter:
            style->VAlign = TrptTextVAlign::Center;
            break;
    }
    style->RightToLeft = memo.RTLReading();
    // The remainder keeps the sign, so 360 is added and the remainder taken again: -90 gives 270,
    // 450 gives 90. Other angles aren't rounded: 45 stays 45, which textFrame() treats as
    // unturned.
    style->Rotation = ((memo.Rotation() % 360) + 360) % 360;
    style->GapX = memo.GapX();
    style->GapY = memo.GapY();
    style->LineSpacing = memo.LineSpacing();
    style->WordWrap = memo.WordWrap();
    style->Clip = memo.Clipped();
    style->FrameTyp = memo.Frame().Typ();
    style->FrameWidth = memo.Frame().Width();
    style->FrameColor = argbOf(memo.Frame().Color());
    style->FrameStyle = static_cast<int>(memo.Frame().Style());
    if (memo.DisplayFormat().Kind() == TrptFormatKind::fkNumeric) {
        style->NumberFormat = memo.DisplayFormat().FormatStr();
    }
    return style;
}

}  // namespace report_engine
