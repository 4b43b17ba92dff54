/*
 * Maps the properties of each template object to and from text through tables of accessors. Each
 * table entry holds a name, a get that renders the field as text, a set that parses text and
 * stores it, and a flag telling whether the property is written out. An overload pair of toText
 * and fromText handles each value type, and the helpers prop, sub, fontStyle and nonNegative wrap
 * them around member pointers. Throughout, set returns an empty string for success or a message
 * for failure, and a failed set leaves the object as it was.
 */
#include "report_engine/template/template_properties.h"

#include "report_engine/template/ado_query.h"
#include "report_engine/template/band.h"
#include "report_engine/template/data_page.h"
#include "report_engine/template/memo_view.h"
#include "report_engine/template/report_options.h"
#include "report_engine/template/report_page.h"

#include <QStringList>

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <type_traits>

namespace report_engine {
namespace template_properties {

// Gives the shortest text that parses back to the same double, with a point as decimal separator
// in every locale: 0.1 becomes "0.1", not a row of seventeen digits. That form takes at most 24
// characters, so the buffer cannot run out and result.ec needs no check.
QString doubleToText(double value) {
    std::array<char, 40> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

// Accepts decimal or exponent notation with blanks around it, independent of the locale, so "1,5"
// fails and " 1.5 " gives 1.5. On failure value keeps what it had.
bool textToDouble(const QString& text, double& value) {
    const QByteArray latin = text.trimmed().toLatin1();
    if (latin.isEmpty() || latin.contains('\0')) {
        return false;
    }
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    // from_chars takes a minus sign but no plus sign, so a leading plus is skipped by hand.
    if (*begin == '+') {
        ++begin;
    }
    double parsed = 0.0;
    const auto result = std::from_chars(begin, end, parsed, std::chars_format::general);
    // Three separate refusals: no number or one out of range (ec), text left over after it, as in
    // "12px" (ptr), and the words "inf" and "nan", which from_chars itself accepts.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed)) {
        return false;
    }
    value = parsed;
    return true;
}

namespace {

// Names of enumerators, in the order of their values.
template <class E>
struct EnumNames;

// The position of a name is its enumerator's value, so a new enumerator needs its name at the same
// index. These strings are the spelling used in text and may differ from the C++ one, as
// smDontStretch does from SmDontStretch.
template <>
struct EnumNames<TrptHAlign> {
    static constexpr std::array names{"haLeft", "haRight", "haCenter", "haBlock"};
};
template <>
struct EnumNames<TrptVAlign> {
    static constexpr std::array names{"vaTop", "vaBottom", "vaCenter"};
};
template <>
struct EnumNames<TrptStretchMode> {
    static constexpr std::array names{"smDontStretch", "smActualHeight", "smMaxHeight"};
};
template <>
struct EnumNames<TrptFrameStyle> {
    static constexpr std::array names{"fsSolid",   "fsDash",       "fsDot",
                                      "fsDashDot", "fsDashDotDot", "fsDouble"};
};
template <>
struct EnumNames<TrptFormatKind> {
    static constexpr std::array names{"fkText", "fkNumeric", "fkDateTime", "fkBoolean"};
};
template <>
struct EnumNames<TrptOrientation> {
    static constexpr std::array names{"poPortrait", "poLandscape"};
};
template <>
struct EnumNames<TrptLockType> {
    static constexpr std::array names{"ltUnspecified", "ltReadOnly", "ltPessimistic",
                                      "ltOptimistic", "ltBatchOptimistic"};
};
template <>
struct EnumNames<TrptPrintPages> {
    static constexpr std::array names{"ppAll", "ppOdd", "ppEven"};
};
template <>
struct EnumNames<TrptZoomMode> {
    static constexpr std::array names{"zmDefault", "zmWholePage", "zmPageWidth", "zmManyPages"};
};

// True just for enums with an EnumNames specialization, since the primary template has no body and
// so no names member. This keeps the generic overloads away from int, bool and the bit-flag enums;
// an enum without a table fails to compile instead of being printed as a number.
template <class E>
concept NamedEnum = requires {
    EnumNames<E>::names;
};

// The order here is the order in which styleToText lists the styles.
const std::array kFontStyles{std::pair{fsBold, "fsBold"}, std::pair{fsItalic, "fsItalic"},
                             std::pair{fsUnderline, "fsUnderline"},
                             std::pair{fsStrikeOut, "fsStrikeOut"}};

// Value <-> text, one overload pair per property type.
QString toText(bool value) {
    return value ? QStringLiteral("True") : QStringLiteral("False");
}
QString toText(int value) {
    return QString::number(value);
}
QString toText(unsigned value) {
    return QString::number(value);
}
QString toText(double value) {
    return doubleToText(value);
}
QString toText(const QString& value) {
    return value;
}
QString toText(const TrptColor& value) {
    return value.toText();
}
template <NamedEnum E>
QString toText(E value) {
    // Indexes without a bounds check, so value must be a declared enumerator: TrptHAlign::haCenter
    // is 2 and picks the third name.
    return QString::fromLatin1(EnumNames<E>::names[static_cast<std::size_t>(value)]);
}

// As in the overloads below, the result is the error text, empty on success, and value is assigned
// only on success. True and False match in any case, but surrounding blanks are not trimmed.
QString fromText(const QString& text, bool& value) {
    if (text.compare(u"True", Qt::CaseInsensitive) == 0 || text == u"1") {
        value = true;
    } else if (text.compare(u"False", Qt::CaseInsensitive) == 0 || text == u"0") {
        value = false;
    } else {
        return QStringLiteral("expected True or False");
    }
    return {};
}

QString fromText(const QString& text, int& value) {
    bool ok = false;
    // toInt also refuses numbers beyond the range of int, so an overflow is reported with the same
    // message as a word.
    const int parsed = text.trimmed().toInt(&ok);
    if (!ok) {
        return QStringLiteral("expected an integer");
    }
    value = parsed;
    return {};
}

QString fromText(const QString& text, unsigned& value) {
    bool ok = false;
    const unsigned parsed = text.trimmed().toUInt(&ok);
    if (!ok) {
        return QStringLiteral("expected an unsigned integer");
    }
    value = parsed;
    return {};
}

QString fromText(const QString& text, double& value) {
    if (!textToDouble(text, value)) {
        return QStringLiteral("expected a number");
    }
    return {};
}

// Any text is valid, blanks included, so string properties never report an error.
QString fromText(const QString& text, QString& value) {
    value = text;
    return {};
}

QString fromText(const QString& text, TrptColor& value) {
    const auto color = TrptColor::fromText(text);
    if (!color) {
        return QStringLiteral("expected a colour name such as clBlack or #RRGGBB");
    }
    value = *color;
    return {};
}

template <NamedEnum E>
QString fromText(const QString& text, E& value) {
    const auto& names = EnumNames<E>::names;
    // The index of the match becomes the value: "hacenter" matches names[2] and yields haCenter.
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0) {
            value = static_cast<E>(i);
            return {};
        }
    }
    // Reached only when no name matched; the message lists every accepted spelling so that a
    // template's writer can pick one.
    QStringList all;
    for (const char* name : names) {
        all << QString::fromLatin1(name);
    }
    return QStringLiteral("expected one of %1").arg(all.join(QStringLiteral(", ")));
}

// Font.Style is a set; the plain unsigned overloads above stay for Buttons and the like.
QString styleToText(unsigned style) {
    QStringList parts;
    // Style 3 gives "fsBold,fsItalic" and 0 gives an empty string. Bits without a name in
    // kFontStyles leave no trace in the text.
    for (const auto& [bit, name] : kFontStyles) {
        if ((style & bit) != 0) {
            parts << QString::fromLatin1(name);
        }
    }
    return parts.join(u',');
}
// The inverse of styleToText: an empty string means no styles, a repeated name changes nothing
// because the bits are or-ed, and the order is free.
QString styleFromText(const QString& text, unsigned& style) {
    unsigned parsed = 0;
    for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        bool known = false;
        for (const auto& [bit, styleName] : kFontStyles) {
            if (name.compare(QLatin1String(styleName), Qt::CaseInsensitive) == 0) {
                parsed |= bit;
                known = true;
            }
        }
        // Blank parts, as in "fsBold, ,fsItalic", are passed over. An unknown name returns before
        // style is assigned, so a list is taken whole or not at all.
        if (!known && !name.isEmpty()) {
            return QStringLiteral("unknown font style \"%1\"").arg(name);
        }
    }
    style = parsed;
    return {};
}

// The basic entry builder. T and V are deduced from the member pointers, and V selects the toText
// and fromText overloads, so a new property type needs such a pair declared above this point. With
// written false the property can still be read but is marked as not to be saved.
template <class T, class V>
Property<T> prop(const char* name, const V& (T::*get)() const, void (T::*set)(const V&),
                 bool written = true) {
    return Property<T>{QString::fromLatin1(name),
                       [get](const T& object) { return toText((object.*get)()); },
                       [set](T& object, const QString& text) {
                           // Parsing goes into a local first, so the setter runs only with a
                           // complete value.
                           V value{};
                           QString error = fromText(text, value);
                           if (error.isEmpty()) {
                               (object.*set)(value);
                           }
                           return error;
                       },
                       written};
}

// A property of a sub-object, such as Font.Height of a memo.
template <class T, class S, class V>
Property<T> sub(const char* name, const S& (T::*getSub)() const, void (T::*setSub)(const S&),
                const V& (S::*get)() const, void (S::*set)(const V&)) {
    // The sub-object can be reached only through a const getter and a whole-object setter, hence
    // two pairs of member pointers: the outer pair moves the sub-object, the inner pair one field
    // of it.
    return Property<T>{
        QString::fromLatin1(name),
        [getSub, get](const T& object) { return toText(((object.*getSub)().*get)()); },
        [getSub, setSub, set](T& object, const QString& text) {
            V value{};
            QString error = fromText(text, value);
            if (error.isEmpty()) {
                // Copy, change one field, store back: setting Font.Height to "-16" keeps the
                // memo's font name, style and colour. Starting from a fresh S instead would reset
                // the fields set before it.
                S part = (object.*getSub)();
                (part.*set)(value);
                (object.*setSub)(part);
            }
            return error;
        },
        true};
}

// Does for Style what sub does for other font fields, but through styleToText and styleFromText.
// Style is a plain unsigned, so sub would pick the numeric overload and print 3 instead of
// "fsBold,fsItalic".
template <class T>
Property<T> fontStyle(const char* name, const TrptFont& (T::*getFont)() const,
                      void (T::*setFont)(const TrptFont&)) {
    return Property<T>{
        QString::fromLatin1(name),
        [getFont](const T& object) { return styleToText((object.*getFont)().Style()); },
        [getFont, setFont](T& object, const QString& text) {
            unsigned style = 0;
            QString error = styleFromText(text, style);
            if (error.isEmpty()) {
                TrptFont font = (object.*getFont)();
                font.SetStyle(style);
                (object.*setFont)(font);
            }
            return error;
        },
        true};
}

// Numbers that must not be negative.
template <class T, class V>
Property<T> nonNegative(const char* name, const V& (T::*get)() const, void (T::*set)(const V&)) {
    Property<T> property = prop(name, get, set);
    // The original set must be copied out before it is replaced, or the new lambda would have
    // nothing but itself to call.
    auto inner = property.set;
    property.set = [inner, get, set](T& object, const QString& text) {
        // A copy, not a reference: the getter returns the field itself, which would already show
        // the new value at the time of the restore.
        const V previous = (object.*get)();
        QString error = inner(object, text);
        // The value is stored first and checked afterwards. With Width 40 and the text "-5", inner
        // stores -5, the test fails, 40 goes back and the message is returned. Zero passes, and a
        // parse error from inner skips the check because nothing was stored.
        if (error.isEmpty() && (object.*get)() < V{}) {
            (object.*set)(previous);
            error = QStringLiteral("must not be negative");
        }
        return error;
    };
    return property;
}

}  // namespace

// Left, Top and the gaps may be negative, while Width and Height may not. A dotted name addresses
// a field of the memo's font, frame or display format. Frame.Typ goes through the int overload, so
// a frame with left and right sides reads "3", unlike Font.Style with its names.
const Table<TrptMemoView>& memo() {
    using M = TrptMemoView;
    // A function-local static is built once, on the first call, even when threads race for it;
    // later calls return the same table, so references to it stay valid until the program ends.
    // The other tables work alike.
    static const Table<M> table{
        prop("Name", &M::Name, &M::SetName),
        prop("Left", &M::Left, &M::SetLeft),
        prop("Top", &M::Top, &M::SetTop),
        nonNegative("Width", &M::Width, &M::SetWidth),
        nonNegative("Height", &M::Height, &M::SetHeight),
        prop("Text", &M::Text, &M::SetText),
        prop("DataSet", &M::DataSet, &M::SetDataSet),
        prop("DataField", &M::DataField, &M::SetDataField),
        sub("Font.Name", &M::Font, &M::SetFont, &TrptFont::Name, &TrptFont::SetName),
        sub("Font.Charset", &M::Font, &M::SetFont, &TrptFont::Charset, &TrptFont::SetCharset),
        sub("Font.Height", &M::Font, &M::SetFont, &TrptFont::Height, &TrptFont::SetHeight),
        fontStyle("Font.Style", &M::Font, &M::SetFont),
        sub("Font.Color", &M::Font, &M::SetFont, &TrptFont::Color, &TrptFont::SetColor),
        prop("ParentFont", &M::ParentFont, &M::SetParentFont),
        sub("Frame.Typ", &M::Frame, &M::SetFrame, &TrptFrame::Typ, &TrptFrame::SetTyp),
        sub("Frame.Width", &M::Frame, &M::SetFrame, &TrptFrame::Width, &TrptFrame::SetWidth),
        sub("Frame.Color", &M::Frame, &M::SetFrame, &TrptFrame::Color, &TrptFrame::SetColor),
        sub("Frame.Style", &M::Frame, &M::SetFrame, &TrptFrame::Style, &TrptFrame::SetStyle),
        prop("Color", &M::Color, &M::SetColor),
        prop("HAlign", &M::HAlign, &M::SetHAlign),
        prop("VAlign", &M::VAlign, &M::SetVAlign),
        prop("GapX", &M::GapX, &M::SetGapX),
        prop("GapY", &M::GapY, &M::SetGapY),
        prop("LineSpacing", &M::LineSpacing, &M::SetLineSpacing),
        prop("RTLReading", &M::RTLReading, &M::SetRTLReading),
        prop("StretchMode", &M::StretchMode, &M::SetStretchMode),
        prop("Rotation", &M::Rotation, &M::SetRotation),
        prop("WordWrap", &M::WordWrap, &M::SetWordWrap),
        prop("Clipped", &M::Clipped, &M::SetClipped),
        sub("DisplayFormat.Kind", &M::DisplayFormat, &M::SetDisplayFormat, &TrptDisplayFormat::Kind,
            &TrptDisplayFormat::SetKind),
        sub("DisplayFormat.FormatStr", &M::DisplayFormat, &M::SetDisplayFormat,
            &TrptDisplayFormat::FormatStr, &TrptDisplayFormat::SetFormatStr),
        sub("DisplayFormat.DecimalSeparator", &M::DisplayFormat, &M::SetDisplayFormat,
            &TrptDisplayFormat::DecimalSeparator, &TrptDisplayFormat::SetDecimalSeparator),
        prop("Wysiwyg", &M::Wysiwyg, &M::SetWysiwyg),
        prop("AllowExpressions", &M::AllowExpressions, &M::SetAllowExpressions),
        prop("HideZeros", &M::HideZeros, &M::SetHideZeros),
        prop("Visible", &M::Visible, &M::SetVisible),
    };
    return table;
}

// RowCount may be zero but not negative. DataSet and MasterBand are kept as plain names; nothing
// here checks that such an object exists.
const Table<TrptBand>& band() {
    using B = TrptBand;
    static const Table<B> table{
        prop("Name", &B::Name, &B::SetName),
        prop("Left", &B::Left, &B::SetLeft),
        prop("Top", &B::Top, &B::SetTop),
        nonNegative("Width", &B::Width, &B::SetWidth),
        nonNegative("Height", &B::Height, &B::SetHeight),
        prop("Stretched", &B::Stretched, &B::SetStretched),
        prop("StartNewPage", &B::StartNewPage, &B::SetStartNewPage),
        prop("PrintOnFirstPage", &B::PrintOnFirstPage, &B::SetPrintOnFirstPage),
        prop("PrintOnLastPage", &B::PrintOnLastPage, &B::SetPrintOnLastPage),
        prop("ReprintOnNewPage", &B::ReprintOnNewPage, &B::SetReprintOnNewPage),
        prop("DataSet", &B::DataSet, &B::SetDataSet),
        nonNegative("RowCount", &B::RowCount, &B::SetRowCount),
        prop("MasterBand", &B::MasterBand, &B::SetMasterBand),
        prop("Visible", &B::Visible, &B::SetVisible),
    };
    return table;
}

// The sizes are in millimetres, unlike those of bands and memos. Each setter stores its own field
// only, so setting Orientation does not swap PaperWidth and PaperHeight; a landscape sheet must
// give both as turned.
const Table<TrptReportPage>& reportPage() {
    using P = TrptReportPage;
    static const Table<P> table{
        prop("Name", &P::Name, &P::SetName),
        nonNegative("PaperSize", &P::PaperSize, &P::SetPaperSize),
        prop("Orientation", &P::Orientation, &P::SetOrientation),
        nonNegative("PaperWidth", &P::PaperWidth, &P::SetPaperWidth),
        nonNegative("PaperHeight", &P::PaperHeight, &P::SetPaperHeight),
        nonNegative("LeftMargin", &P::LeftMargin, &P::SetLeftMargin),
        nonNegative("RightMargin", &P::RightMargin, &P::SetRightMargin),
        nonNegative("TopMargin", &P::TopMargin, &P::SetTopMargin),
        nonNegative("BottomMargin", &P::BottomMargin, &P::SetBottomMargin),
        nonNegative("Columns", &P::Columns, &P::SetColumns),
        nonNegative("ColumnWidth", &P::ColumnWidth, &P::SetColumnWidth),
        nonNegative("ColumnGap", &P::ColumnGap, &P::SetColumnGap),
    };
    return table;
}

// TrptReport::Clear sets this name to "Data", which therefore holds when a template gives none.
const Table<TrptDataPage>& dataPage() {
    static const Table<TrptDataPage> table{
        prop("Name", &TrptDataPage::Name, &TrptDataPage::SetName),
    };
    return table;
}

const Table<TrptADOQuery>& adoQuery() {
    using Q = TrptADOQuery;
    // Name and UserName spell out the template arguments because a pointer to an inherited member
    // has the base class's type: deduction would then give a Property of the base, which does not
    // fit this table. With T given, the pointer converts to the derived class.
    static const Table<Q> table{
        prop<Q, QString>("Name", &Q::Name, &Q::SetName),
        prop<Q, QString>("UserName", &Q::UserName, &Q::SetUserName),
        prop("Database", &Q::Database, &Q::SetDatabase),
        nonNegative("CommandTimeout", &Q::CommandTimeout, &Q::SetCommandTimeout),
        prop("LockType", &Q::LockType, &Q::SetLockType),
        prop("CloseDataSource", &Q::CloseDataSource, &Q::SetCloseDataSource),
        prop("BCDToCurrency", &Q::BCDToCurrency, &Q::SetBCDToCurrency),
        prop("IgnoreDupParams", &Q::IgnoreDupParams, &Q::SetIgnoreDupParams),
    };
    return table;
}

// All three are strings, so setting them cannot fail.
const Table<TrptReportOptions>& reportOptions() {
    using R = TrptReportOptions;
    static const Table<R> table{
        prop("Name", &R::Name, &R::SetName),
        prop("Author", &R::Author, &R::SetAuthor),
        prop("Description", &R::Description, &R::SetDescription),
    };
    return table;
}

// Every entry keeps the default written flag, so a save can carry the full print setup. The counts
// refuse negative numbers but let zero through.
const Table<TrptPrintOptions>& printOptions() {
    using P = TrptPrintOptions;
    static const Table<P> table{
        prop("Printer", &P::Printer, &P::SetPrinter),
        nonNegative("PrintOnSheet", &P::PrintOnSheet, &P::SetPrintOnSheet),
        nonNegative("Copies", &P::Copies, &P::SetCopies),
        prop("Collate", &P::Collate, &P::SetCollate),
        prop("PageNumbers", &P::PageNumbers, &P::SetPageNumbers),
        prop("PrintPages", &P::PrintPages, &P::SetPrintPages),
        prop("Reverse", &P::Reverse, &P::SetReverse),
        prop("ShowDialog", &P::ShowDialog, &P::SetShowDialog),
        nonNegative("PagesOnSheet", &P::PagesOnSheet, &P::SetPagesOnSheet),
    };
    return table;
}

// The entries left as written are the same five that TrptPreviewOptions::assignTemplateOwned
// copies, and the two lists must stay in step. One that is written but not copied would be lost on
// loading, and one copied but not written would fall back to its default after a save and reload.
const Table<TrptPreviewOptions>& previewOptions() {
    using P = TrptPreviewOptions;
    static const Table<P> table{
        // The host's: read (and checked) but not taken over, so not written either.
        prop("Modal", &P::Modal, &P::SetModal, false),
        prop("Maximized", &P::Maximized, &P::SetMaximized, false),
        prop("AllowEdit", &P::AllowEdit, &P::SetAllowEdit, false),
        prop("Buttons", &P::Buttons, &P::SetButtons, false),
        prop("ShowCaptions", &P::ShowCaptions, &P::SetShowCaptions, false),
        prop("Zoom", &P::Zoom, &P::SetZoom, false),
        prop("ZoomMode", &P::ZoomMode, &P::SetZoomMode, false),
        prop("OutlineVisible", &P::OutlineVisible, &P::SetOutlineVisible),
        nonNegative("OutlineWidth", &P::OutlineWidth, &P::SetOutlineWidth),
        prop("OutlineExpand", &P::OutlineExpand, &P::SetOutlineExpand),
        nonNegative("PagesInCache", &P::PagesInCache, &P::SetPagesInCache),
        prop("ThumbnailVisible", &P::ThumbnailVisible, &P::SetThumbnailVisible),
    };
    return table;
}

// The first three match TrptEngineOptions::assignTemplateOwned. A template's ShowErrors or
// PrintIfEmpty is parsed, and a bad value reported, but LoadFromStream then puts the host's
// setting back.
const Table<TrptEngineOptions>& engineOptions() {
    using E = TrptEngineOptions;
    static const Table<E> table{
        prop("ConvertNulls", &E::ConvertNulls, &E::SetConvertNulls),
        prop("ZeroDivisionGivesZero", &E::ZeroDivisionGivesZero, &E::SetZeroDivisionGivesZero),
        prop("DoublePass", &E::DoublePass, &E::SetDoublePass),
        prop("ShowErrors", &E::ShowErrors, &E::SetShowErrors, false),
        prop("PrintIfEmpty", &E::PrintIfEmpty, &E::SetPrintIfEmpty, false),
    };
    return table;
}

}  // namespace template_properties
}  // namespace report_engine
