#pragma once

#include "report_engine/template/color.h"
#include "report_engine/template/display_format.h"
#include "report_engine/template/font.h"
#include "report_engine/template/frame.h"
#include "report_engine/template/property.h"

#include <QString>

namespace report_engine {

enum class TrptHAlign { haLeft, haRight, haCenter, haBlock };
enum class TrptVAlign { vaTop, vaBottom, vaCenter };
enum class TrptStretchMode { SmDontStretch, SmActualHeight, SmMaxHeight };

// A text object. Left is measured from the left edge of the printable area, Top from the top of
// its band, all in screen units (96 per inch). Text holds literal text and bracketed expressions;
// with DataSet and DataField set the memo prints that field's display text instead.
// Alignment is physical: haLeft is the left edge whatever the reading direction.
class TrptMemoView {
    RPT_PROPERTY(QString, Name, QString())
    RPT_PROPERTY(double, Left, 0.0)
    RPT_PROPERTY(double, Top, 0.0)
    RPT_PROPERTY(double, Width, 0.0)
    RPT_PROPERTY(double, Height, 0.0)
    RPT_PROPERTY(QString, Text, QString())
    RPT_PROPERTY(QString, DataSet, QString())
    RPT_PROPERTY(QString, DataField, QString())
    RPT_PROPERTY(TrptFont, Font, TrptFont())
    RPT_PROPERTY(bool, ParentFont, false)
    RPT_PROPERTY(TrptFrame, Frame, TrptFrame())
    RPT_PROPERTY(TrptColor, Color, TrptColor::none())  // fill
    RPT_PROPERTY(TrptHAlign, HAlign, TrptHAlign::haLeft)
    RPT_PROPERTY(TrptVAlign, VAlign, TrptVAlign::vaTop)
    RPT_PROPERTY(double, GapX, 2.0)
    RPT_PROPERTY(double, GapY, 1.0)
    RPT_PROPERTY(double, LineSpacing, 2.0)
    RPT_PROPERTY(bool, RTLReading, false)
    RPT_PROPERTY(TrptStretchMode, StretchMode, TrptStretchMode::SmDontStretch)
    RPT_PROPERTY(int, Rotation, 0)  // degrees, counter-clockwise
    RPT_PROPERTY(bool, WordWrap, true)
    RPT_PROPERTY(bool, Clipped, true)
    RPT_PROPERTY(TrptDisplayFormat, DisplayFormat, TrptDisplayFormat())
    RPT_PROPERTY(bool, Wysiwyg, false)
    RPT_PROPERTY(bool, AllowExpressions, true)
    RPT_PROPERTY(bool, HideZeros, false)
    RPT_PROPERTY(bool, Visible, true)

public:
    bool isDataBound() const { return !FDataSet.isEmpty() && !FDataField.isEmpty(); }
    double right() const { return FLeft + FWidth; }
    double bottom() const { return FTop + FHeight; }
    friend bool operator==(const TrptMemoView&, const TrptMemoView&) = default;
};

}  // namespace report_engine
