#include "report_engine/layout/report_builder.h"

#include "report_engine/data/ado_query_data_set.h"
#include "report_engine/data/report_data_set.h"
#include "report_engine/layout/text_measurer.h"
#include "report_engine/script/aggregate.h"
#include "report_engine/script/basic_context.h"
#include "report_engine/script/expression.h"
#include "report_engine/script/function_library.h"
#include "report_engine/script/memo_text.h"
#include "report_engine/script/script_error.h"
#include "report_engine/template/ado_query.h"
#include "report_engine/template/band.h"
#include "report_engine/template/display_format.h"
#include "report_engine/template/memo_view.h"
#include "report_engine/template/report.h"
#include "report_engine/template/report_page.h"

#include "database/connection.h"
#include "database/database_error.h"
#include "database/field.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <exception>

namespace report_engine {

namespace {

constexpr double UnitsPerMm = 96.0 / 25.4;
// A failing expression in every row would otherwise flood the error box.
constexpr int MaxErrors = 100;

TrptFieldKind kindOf(database::TFieldType type) {
    using database::TFieldType;
    if (database::IsTextType(type)) {
        return TrptFieldKind::Text;
    }
    if (database::IsIntegerType(type)) {
        return TrptFieldKind::Integer;
    }
    if (database::IsDateTimeType(type)) {
        return TrptFieldKind::DateTime;
    }
    switch (type) {
        case TFieldType::FtBoolean:
            return TrptFieldKind::Boolean;
        case TFieldType::FtCurrency:
            return TrptFieldKind::Currency;
        case TFieldType::FtFloat:
        case TFieldType::FtBCD:
            return TrptFieldKind::Float;
        case TFieldType::FtBytes:
            return TrptFieldKind::Blob;
        default:
            return TrptFieldKind::Other;
    }
}

QString fromU16(const std::u16string& text) {
    return QString::fromStdU16String(text);
}

TrptValue valueOf(const database::TField& field) {
    if (field.IsNull()) {
        return TrptValue();
    }
    const database::TFieldType type = field.DataType();
    if (database::IsIntegerType(type)) {
        return TrptValue(static_cast<long long>(field.AsLargeInt()));
    }
    if (database::IsFloatType(type)) {
        return TrptValue(field.AsFloat());
    }
    if (database::IsDateTimeType(type)) {
        return TrptValue::fromDateTime(field.AsDateTime());
    }
    if (type == database::TFieldType::FtBoolean) {
        return TrptValue(field.AsBoolean());
    }
    return TrptValue(fromU16(field.AsString()));
}

// Line breaks of any kind become '\n', as the prepared pages keep them.
QString normalizedBreaks(QString text) {
    if (text.contains(u'\r')) {
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(u'\r', u'\n');
    }
    return text;
}

std::uint32_t argbOf(const TrptColor& color) {
    if (color.kind() == TrptColor::Kind::None) {
        return 0;
    }
    return static_cast<std::uint32_t>(color.resolve().rgba());
}

TrptPreparedBandKind bandKindOf(TrptBandType type) {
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
    return TrptPreparedBandKind::MasterData;
}

std::shared_ptr<TrptPreparedStyle> styleOf(const TrptBand& band, const TrptMemoView& memo) {
    auto style = std::make_shared<TrptPreparedStyle>();
    style->Band = band.Name();
    style->BandKind = bandKindOf(band.type());
    style->Object = memo.Name();
    const TrptFont& font = memo.Font();
    style->Font.Name = font.Name();
    style->Font.Bold = (font.Style() & fsBold) != 0;
    style->Font.Italic = (font.Style() & fsItalic) != 0;
    style->Font.Underline = (font.Style() & fsUnderline) != 0;
    style->Font.StrikeOut = (font.Style() & fsStrikeOut) != 0;
    if (font.Height() < 0) {
        style->Font.Height = -font.Height();
    } else {
        // A positive height is the cell height (ascent + descent); find the character height.
        TrptPreparedFont probe = style->Font;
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
    return style;
}

// A memo whose whole text is one bracketed expression, with a display format: the format
// applies to the expression's value.
std::unique_ptr<TrptExpression> singleExpression(const TrptMemoView& memo) {
    const QString text = memo.Text();
    if (!memo.DisplayFormat().isSet() || text.size() < 3 || !text.startsWith(u'[') ||
        !text.endsWith(u']')) {
        return nullptr;
    }
    try {
        return TrptExpression::parse(text.mid(1, text.size() - 2));
    } catch (const TrptParseError&) {
        return nullptr;  // more than one expression, or literal text around it
    }
}

// A value as a display format writes it. Throws TrptScriptError.
QString formatted(const TrptValue& value, const TrptDisplayFormat& format) {
    if (value.isNull()) {
        return QString();
    }
    const QString& pattern = format.FormatStr();
    const TrptFunctionLibrary& library = TrptFunctionLibrary::global();
    switch (format.Kind()) {
        case TrptFormatKind::fkNumeric: {
            if (pattern.isEmpty()) {
                return value.toText();
            }
            QString text = library
                               .call(QStringLiteral("FormatFloat"),
                                     {TrptValue(pattern), TrptValue(value.toDouble())})
                               .toText();
            if (!format.DecimalSeparator().isEmpty()) {
                text.replace(u'.', format.DecimalSeparator());
            }
            return text;
        }
        case TrptFormatKind::fkDateTime:
            if (pattern.isEmpty()) {
                return value.toText();
            }
            return library
                .call(QStringLiteral("FormatDateTime"),
                      {TrptValue(pattern), TrptValue::fromDateTime(value.toDateTime())})
                .toText();
        case TrptFormatKind::fkBoolean: {
            // "Yes;No": the first for true, the second for false.
            const QStringList words = pattern.split(u';');
            if (words.size() != 2) {
                return value.toText();
            }
            return value.toBool() ? words[0] : words[1];
        }
        case TrptFormatKind::fkText:
            break;
    }
    return value.toText();
}

}  // namespace

struct TrptReportBuilder::Impl {
    struct MemoPlan {
        const TrptMemoView* Memo = nullptr;
        std::shared_ptr<const TrptPreparedStyle> Style;
        std::unique_ptr<TrptMemoText> Text;  // null: literal or data-bound
        // The memo's one expression, when its text is nothing else and it has a display format.
        std::unique_ptr<TrptExpression> Single;
        QString Literal;
        bool Reported = false;  // an error of this memo is in the list already
    };
    struct BandPlan {
        const TrptBand* Band = nullptr;
        std::vector<MemoPlan> Memos;
    };
    struct PagePlan {
        const TrptReportPage* Design = nullptr;
        std::vector<std::unique_ptr<BandPlan>> Bands;
        BandPlan* Title = nullptr;
        BandPlan* PageHeader = nullptr;
        BandPlan* MasterHeader = nullptr;
        BandPlan* MasterData = nullptr;
        BandPlan* MasterFooter = nullptr;
        BandPlan* PageFooter = nullptr;
        BandPlan* Summary = nullptr;
        TrptReportDataSet* DataSet = nullptr;  // null: RowCount rows without data
        std::vector<TrptAggregate*> Aggregates;
    };

    // Fields come from the open datasets, report variables from their expressions.
    class Context : public TrptBasicContext {
    public:
        explicit Context(Impl& owner) : m_owner(owner) {}
        bool field(const QString& dataSet, const QString& alias, TrptFieldValue& value) override {
            TrptReportDataSet* data = m_owner.findOpenDataSet(dataSet);
            if (data == nullptr) {
                return false;
            }
            const database::TField* field = data->fieldByAlias(alias);
            if (field == nullptr) {
                return false;
            }
            value.Kind = kindOf(field->DataType());
            // Past the last row (an empty dataset) every field reads as NULL.
            value.Value = data->eof() ? TrptValue() : valueOf(*field);
            return true;
        }
        bool variable(const QString& name, TrptValue& value) override {
            for (const auto& [variableName, expression] : m_owner.Variables) {
                if (variableName.compare(name, Qt::CaseInsensitive) == 0) {
                    if (m_depth > 16) {
                        throw TrptScriptError(
                            QStringLiteral("variable \"%1\" refers to itself").arg(name));
                    }
                    ++m_depth;
                    try {
                        value = expression->evaluate(*this);
                    } catch (...) {
                        --m_depth;
                        throw;
                    }
                    --m_depth;
                    return true;
                }
            }
            return TrptBasicContext::variable(name, value);
        }

    private:
        Impl& m_owner;
        int m_depth = 0;
    };

    enum class Phase { Idle, PageBegin, Rows, PageEnd, Done };

    Impl(const TrptReport& report, TrptPreparedReport& output)
        : Report(report), Output(output), Ctx(*this) {}

    const TrptReport& Report;
    TrptPreparedReport& Output;
    TrptPreparedReport* Target = nullptr;  // Output, or the scratch of a counting first pass
    std::unique_ptr<TrptPreparedReport> Scratch;
    database::TConnection* Connection = nullptr;
    std::vector<std::pair<QString, TrptReportDataSet*>> GivenDataSets;
    std::vector<std::unique_ptr<TrptADOQueryDataSet>> OwnedDataSets;
    std::vector<std::pair<QString, std::unique_ptr<TrptExpression>>> Variables;
    std::vector<PagePlan> Pages;
    ProgressHandler Progress;
    TrptTextMeasurer Measurer;
    Context Ctx;
    // The dataset that findOpenDataSet found last, by the name it was asked for.
    QString LastDataSetName;
    TrptReportDataSet* LastDataSet = nullptr;

    Phase State = Phase::Idle;
    bool Cancelled = false;
    bool CountingPass = false;
    int ErrorCount = 0;
    std::size_t PageIndex = 0;
    int Rows = 0;
    int RowsLeft = 0;  // rows of a data band without dataset
    TrptPreparedPage* Current = nullptr;
    double CurrentY = 0;
    double Limit = 0;
    bool PageFresh = true;
    // Page columns of the master data band: the column in use, the top of the columns on this
    // page (negative before the first row) and the bottom of the longest one.
    int Column = 0;
    double ColumnsTop = -1;
    double ColumnsBottom = 0;

    void addError(const QString& message) {
        if (CountingPass) {
            return;  // the second pass reports it
        }
        if (ErrorCount < MaxErrors) {
            Output.addError(message);
        } else if (ErrorCount == MaxErrors) {
            Output.addError(
                QStringLiteral("More errors follow; only the first %1 are shown.").arg(MaxErrors));
        }
        ++ErrorCount;
    }

    TrptReportDataSet* findOpenDataSet(const QString& name) {
        // Every field of every row asks: the name is spelt as the last time, mostly.
        if (LastDataSet != nullptr && LastDataSet->active() && name == LastDataSetName) {
            return LastDataSet;
        }
        for (const PagePlan& page : Pages) {
            if (page.DataSet != nullptr && page.DataSet->active() &&
                page.DataSet->name().compare(name, Qt::CaseInsensitive) == 0) {
                LastDataSetName = name;
                LastDataSet = page.DataSet;
                return page.DataSet;
            }
        }
        return nullptr;
    }

    TrptReportDataSet* dataSetFor(const QString& name) {
        for (const auto& [given, dataSet] : GivenDataSets) {
            if (given.compare(name, Qt::CaseInsensitive) == 0) {
                return dataSet;
            }
        }
        for (const auto& owned : OwnedDataSets) {
            if (owned->name().compare(name, Qt::CaseInsensitive) == 0) {
                return owned.get();
            }
        }
        const TrptDataSet* definition = Report.findDataSet(name);
        const auto* query = dynamic_cast<const TrptADOQuery*>(definition);
        if (query == nullptr) {
            addError(definition == nullptr
                         ? QStringLiteral("The dataset \"%1\" does not exist.").arg(name)
                         : QStringLiteral("The dataset \"%1\" is of a kind that cannot be run.")
                               .arg(name));
            return nullptr;
        }
        OwnedDataSets.push_back(std::make_unique<TrptADOQueryDataSet>(*query, Connection));
        return OwnedDataSets.back().get();
    }

    std::unique_ptr<BandPlan> planBand(const TrptBand& band) {
        auto plan = std::make_unique<BandPlan>();
        plan->Band = &band;
        for (const auto& memo : band.memos()) {
            if (!memo->Visible()) {
                continue;
            }
            MemoPlan memoPlan;
            memoPlan.Memo = memo.get();
            memoPlan.Style = styleOf(band, *memo);
            if (!memo->isDataBound()) {
                if (memo->AllowExpressions()) {
                    try {
                        auto text =
                            std::make_unique<TrptMemoText>(TrptMemoText::parse(memo->Text()));
                        if (text->hasExpressions()) {
                            memoPlan.Single = singleExpression(*memo);
                            memoPlan.Text = std::move(text);
                        } else {
                            memoPlan.Literal = normalizedBreaks(memo->Text());
                        }
                    } catch (const TrptParseError& error) {
                        addError(QStringLiteral("%1: %2").arg(memo->Name(), error.message()));
                        memoPlan.Reported = true;
                    }
                } else {
                    memoPlan.Literal = normalizedBreaks(memo->Text());
                }
            }
            plan->Memos.push_back(std::move(memoPlan));
        }
        return plan;
    }

    bool plan() {
        LastDataSet = nullptr;
        Pages.clear();
        Variables.clear();
        for (const TrptVariable& variable : Report.Variables()) {
            try {
                Variables.emplace_back(variable.Name, TrptExpression::parse(variable.Value));
            } catch (const TrptParseError& error) {
                addError(QStringLiteral("variable %1: %2").arg(variable.Name, error.message()));
            }
        }
        for (const auto& design : Report.pages()) {
            PagePlan page;
            page.Design = design.get();
            for (const auto& band : design->bands()) {
                // A hidden data band still runs over its rows, for the totals and the fields
                // that other bands read.
                if (!band->Visible() && band->type() != TrptBandType::btMasterData) {
                    continue;
                }
                auto bandPlan = planBand(*band);
                BandPlan* raw = bandPlan.get();
                BandPlan** slot = nullptr;
                switch (band->type()) {
                    case TrptBandType::btReportTitle:
                        slot = &page.Title;
                        break;
                    case TrptBandType::btPageHeader:
                        slot = &page.PageHeader;
                        break;
                    case TrptBandType::btMasterHeader:
                        slot = &page.MasterHeader;
                        break;
                    case TrptBandType::btMasterData:
                        slot = &page.MasterData;
                        break;
                    case TrptBandType::btMasterFooter:
                        slot = &page.MasterFooter;
                        break;
                    case TrptBandType::btPageFooter:
                        slot = &page.PageFooter;
                        break;
                    case TrptBandType::btReportSummary:
                        slot = &page.Summary;
                        break;
                }
                if (*slot != nullptr) {
                    addError(QStringLiteral("Page %1 has more than one band of the kind of %2; %2 "
                                            "is not printed.")
                                 .arg(design->Name(), band->Name()));
                    continue;
                }
                *slot = raw;
                page.Bands.push_back(std::move(bandPlan));
            }
            if (page.MasterData != nullptr && !page.MasterData->Band->DataSet().isEmpty()) {
                page.DataSet = dataSetFor(page.MasterData->Band->DataSet());
                if (page.DataSet == nullptr) {
                    return false;
                }
            }
            // Every aggregate of the page counts the rows of its one data band.
            for (const auto& band : page.Bands) {
                for (MemoPlan& memo : band->Memos) {
                    // A memo with a single formatted expression prints that one; the other stays
                    // unused and must not count.
                    if (memo.Single != nullptr) {
                        for (TrptAggregate* aggregate : memo.Single->aggregates()) {
                            page.Aggregates.push_back(aggregate);
                        }
                    } else if (memo.Text != nullptr) {
                        for (TrptAggregate* aggregate : memo.Text->aggregates()) {
                            page.Aggregates.push_back(aggregate);
                        }
                    }
                }
            }
            Pages.push_back(std::move(page));
        }
        return !Pages.empty();
    }

    // --- Pages and bands -------------------------------------------------------------------

    const PagePlan& page() const { return Pages[PageIndex]; }

    void newPage(bool first) {
        const TrptReportPage& design = *page().Design;
        TrptPreparedPage blank;
        blank.Size = QSizeF(design.PaperWidth() * UnitsPerMm, design.PaperHeight() * UnitsPerMm);
        blank.Margins =
            QMarginsF(design.LeftMargin() * UnitsPerMm, design.TopMargin() * UnitsPerMm,
                      design.RightMargin() * UnitsPerMm, design.BottomMargin() * UnitsPerMm);
        blank.PaperSize = design.PaperSize();
        Current = &Target->addPage(blank);
        Column = 0;
        ColumnsTop = -1;
        ColumnsBottom = 0;
        Ctx.Page = Target->pageCount();
        CurrentY = blank.Margins.top();
        Limit = blank.Size.height() - blank.Margins.bottom();
        if (page().PageFooter != nullptr) {
            Limit -= page().PageFooter->Band->Height();
        }
        if (first && page().Title != nullptr) {
            printBand(*page().Title, false);
        }
        if (page().PageHeader != nullptr &&
            (Ctx.Page > 1 || page().PageHeader->Band->PrintOnFirstPage())) {
            printBand(*page().PageHeader, false);
        }
        if (!first && State == Phase::Rows && page().MasterHeader != nullptr &&
            page().MasterHeader->Band->ReprintOnNewPage()) {
            printBand(*page().MasterHeader, false);
        }
        PageFresh = true;
    }

    void finishPage(bool last) {
        const PagePlan& plan = page();
        if (Current == nullptr || plan.PageFooter == nullptr) {
            return;
        }
        const TrptBand& footer = *plan.PageFooter->Band;
        if ((last && !footer.PrintOnLastPage()) || (Ctx.Page == 1 && !footer.PrintOnFirstPage())) {
            return;
        }
        CurrentY = Limit;
        printBand(*plan.PageFooter, false);
    }

    QString memoText(MemoPlan& memo) {
        const TrptMemoView& view = *memo.Memo;
        QString text;
        if (view.isDataBound()) {
            TrptReportDataSet* data = findOpenDataSet(view.DataSet());
            const database::TField* field =
                data == nullptr ? nullptr : data->fieldByAlias(view.DataField());
            if (field == nullptr) {
                if (!memo.Reported) {
                    addError(QStringLiteral("%1: the field %2.\"%3\" cannot be read.")
                                 .arg(view.Name(), view.DataSet(), view.DataField()));
                    memo.Reported = true;
                }
                return QString();
            }
            // The field's display text as the dataset gives it; NULL prints empty.
            if (!data->eof() && !field->IsNull() &&
                !(view.HideZeros() && valueOf(*field).isZero())) {
                try {
                    text = view.DisplayFormat().isSet()
                               ? formatted(valueOf(*field), view.DisplayFormat())
                               : normalizedBreaks(fromU16(field->AsString()));
                } catch (const std::exception& error) {
                    addError(
                        QStringLiteral("%1: %2").arg(view.Name(), QString::fromUtf8(error.what())));
                }
            }
        } else if (memo.Single != nullptr) {
            try {
                const TrptValue value = memo.Single->evaluate(Ctx);
                // A zero is blanked before its format could write it as "0.00".
                if (!view.HideZeros() || !value.isZero()) {
                    text = normalizedBreaks(formatted(value, view.DisplayFormat()));
                }
            } catch (const std::exception& error) {
                if (!memo.Reported) {
                    const auto* scriptError = dynamic_cast<const TrptScriptError*>(&error);
                    addError(QStringLiteral("%1: %2").arg(
                        view.Name(), scriptError != nullptr ? scriptError->message()
                                                            : QString::fromUtf8(error.what())));
                    memo.Reported = true;
                }
                text.clear();
            }
        } else if (memo.Text != nullptr) {
            QString error;
            if (!memo.Text->tryEvaluate(Ctx, text, error, view.HideZeros())) {
                if (!memo.Reported) {
                    addError(QStringLiteral("%1: %2").arg(view.Name(), error));
                    memo.Reported = true;
                }
                text.clear();
            }
            text = normalizedBreaks(text);
        } else {
            text = memo.Literal;
        }
        return text;
    }

    // Lays a band out at the current position, starting a new page first when it does not fit or
    // asks for one (unless the page holds nothing else, where it prints regardless and is cut at
    // the foot).
    void printBand(BandPlan& plan, bool mayBreak) {
        const TrptBand& band = *plan.Band;
        const TrptReportPage& design = *page().Design;
        const bool columned = band.type() == TrptBandType::btMasterData && design.Columns() > 1;
        if (!columned && mayBreak && ColumnsTop >= 0) {
            // Bands after the data span the page again, below the longest column.
            CurrentY = std::max(CurrentY, ColumnsBottom);
            Column = 0;
            ColumnsTop = -1;
        }
        struct Laid {
            QString Text;
            double Height = 0;
            TrptTextMeasurer::Result Measured;
        };
        std::vector<Laid> laid(plan.Memos.size());
        double height = band.Height();
        auto layOut = [&] {
            height = band.Height();
            for (std::size_t i = 0; i < plan.Memos.size(); ++i) {
                MemoPlan& memo = plan.Memos[i];
                const TrptMemoView& view = *memo.Memo;
                laid[i].Text = memoText(memo);
                laid[i].Height = view.Height();
                laid[i].Measured =
                    Measurer.measure(*memo.Style, laid[i].Text, view.Width(), view.Height());
                const int rotation = memo.Style->Rotation;
                if (band.Stretched() && view.StretchMode() != TrptStretchMode::SmDontStretch &&
                    (rotation == 0 || rotation == 180)) {
                    height = std::max(height, view.Top() + laid[i].Measured.NeededHeight);
                }
            }
        };
        layOut();
        if (mayBreak && !PageFresh && (band.StartNewPage() || CurrentY + height > Limit + 1e-6)) {
            if (columned && !band.StartNewPage() && ColumnsTop >= 0 &&
                Column + 1 < design.Columns()) {
                ++Column;
                CurrentY = ColumnsTop;
            } else {
                finishPage(false);
                newPage(false);
                layOut();  // the page number has changed
            }
        }
        double left = Current->Margins.left();
        if (columned) {
            if (ColumnsTop < 0) {
                ColumnsTop = CurrentY;
            }
            const double gap = design.ColumnGap() * UnitsPerMm;
            const double width =
                design.ColumnWidth() > 0
                    ? design.ColumnWidth() * UnitsPerMm
                    : (design.printableWidth() - (design.Columns() - 1) * gap) / design.Columns();
            left += Column * (width + gap);
        }
        // A reader on another thread holds the same lock while it reads the page.
        auto guard = Target->lock();
        for (std::size_t i = 0; i < plan.Memos.size(); ++i) {
            const MemoPlan& memo = plan.Memos[i];
            const TrptMemoView& view = *memo.Memo;
            double memoHeight = view.Height();
            if (band.Stretched()) {
                if (view.StretchMode() == TrptStretchMode::SmMaxHeight) {
                    memoHeight = std::max(0.0, height - view.Top());
                } else if (view.StretchMode() == TrptStretchMode::SmActualHeight &&
                           (memo.Style->Rotation == 0 || memo.Style->Rotation == 180)) {
                    memoHeight = laid[i].Measured.NeededHeight;
                }
            }
            TrptPreparedItem item;
            item.Style = memo.Style;
            item.Box = QRectF(left + view.Left(), CurrentY + view.Top(), view.Width(), memoHeight);
            item.Lines = memoHeight == view.Height()
                             ? std::move(laid[i].Measured.Lines)
                             : Measurer
                                   .measureAgain(*memo.Style, laid[i].Measured, laid[i].Text,
                                                 view.Width(), memoHeight)
                                   .Lines;
            item.Text = std::move(laid[i].Text);
            Current->Items.push_back(std::move(item));
        }
        CurrentY += height;
        if (columned) {
            ColumnsBottom = std::max(ColumnsBottom, CurrentY);
        }
        if (mayBreak) {
            PageFresh = false;
        }
    }

    // --- Phases ------------------------------------------------------------------------------

    void beginPage() {
        PagePlan& plan = Pages[PageIndex];
        for (TrptAggregate* aggregate : plan.Aggregates) {
            aggregate->reset();
        }
        // The dataset opens before the title prints, so that the title reads the first row.
        if (plan.DataSet != nullptr) {
            try {
                plan.DataSet->open();
            } catch (const std::exception& error) {
                const auto* databaseError = dynamic_cast<const database::EDatabaseError*>(&error);
                addError(databaseError != nullptr ? fromU16(databaseError->Message())
                                                  : QString::fromUtf8(error.what()));
                State = Phase::Done;
                return;
            }
        }
        RowsLeft = plan.MasterData != nullptr && plan.DataSet == nullptr
                       ? plan.MasterData->Band->RowCount()
                       : 0;
        const bool empty = plan.DataSet != nullptr ? plan.DataSet->eof() : RowsLeft == 0;
        if (empty && plan.MasterData != nullptr && !Report.EngineOptions().PrintIfEmpty()) {
            closeData();
            nextPageOrDone();
            return;
        }
        newPage(true);
        if (plan.MasterHeader != nullptr) {
            printBand(*plan.MasterHeader, true);
        }
        State = Phase::Rows;
    }

    bool rowsLeft() const {
        const PagePlan& plan = page();
        if (plan.MasterData == nullptr) {
            return false;
        }
        return plan.DataSet != nullptr ? !plan.DataSet->eof() : RowsLeft > 0;
    }

    void printRow() {
        PagePlan& plan = Pages[PageIndex];
        ++Rows;
        Ctx.Line = Ctx.Line + 1;
        for (TrptAggregate* aggregate : plan.Aggregates) {
            try {
                aggregate->accumulate(Ctx);
            } catch (const TrptScriptError& error) {
                addError(error.message());
            }
        }
        if (plan.MasterData->Band->Visible()) {
            printBand(*plan.MasterData, true);
        }
        if (plan.DataSet != nullptr) {
            try {
                plan.DataSet->next();
            } catch (const std::exception& error) {
                const auto* databaseError = dynamic_cast<const database::EDatabaseError*>(&error);
                addError(databaseError != nullptr ? fromU16(databaseError->Message())
                                                  : QString::fromUtf8(error.what()));
                closeData();
                State = Phase::Done;
            }
        } else {
            --RowsLeft;
        }
    }

    void endPage() {
        PagePlan& plan = Pages[PageIndex];
        if (plan.MasterFooter != nullptr) {
            printBand(*plan.MasterFooter, true);
        }
        if (plan.Summary != nullptr) {
            printBand(*plan.Summary, true);
        }
        finishPage(PageIndex + 1 == Pages.size());
        closeData();
        nextPageOrDone();
    }

    void nextPageOrDone() {
        ++PageIndex;
        Current = nullptr;
        State = PageIndex < Pages.size() ? Phase::PageBegin : Phase::Done;
    }

    void closeData() {
        for (PagePlan& plan : Pages) {
            if (plan.DataSet != nullptr && plan.DataSet->active()) {
                plan.DataSet->close();
            }
        }
    }

    void startPass(TrptPreparedReport& target) {
        Target = &target;
        Target->clear();
        PageIndex = 0;
        Rows = 0;
        Ctx.Line = 0;
        Ctx.Page = 0;
        Current = nullptr;
        State = Phase::PageBegin;
    }
};

TrptReportBuilder::TrptReportBuilder(const TrptReport& report, TrptPreparedReport& output)
    : d(std::make_unique<Impl>(report, output)) {}

TrptReportBuilder::~TrptReportBuilder() {
    d->closeData();
}

database::TConnection* TrptReportBuilder::DefaultDatabase() const {
    return d->Connection;
}

void TrptReportBuilder::SetDefaultDatabase(database::TConnection* connection) {
    d->Connection = connection;
}

void TrptReportBuilder::setDataSet(const QString& name, TrptReportDataSet* dataSet) {
    d->GivenDataSets.emplace_back(name, dataSet);
}

const TrptReportBuilder::ProgressHandler& TrptReportBuilder::OnProgress() const {
    return d->Progress;
}

void TrptReportBuilder::SetOnProgress(ProgressHandler handler) {
    d->Progress = std::move(handler);
}

bool TrptReportBuilder::start() {
    d->closeData();
    d->Output.clear();
    d->ErrorCount = 0;
    d->Cancelled = false;
    d->LastDataSet = nullptr;
    d->OwnedDataSets.clear();
    d->Ctx.ConvertNulls = d->Report.EngineOptions().ConvertNulls();
    d->Ctx.ZeroDivisionGivesZero = d->Report.EngineOptions().ZeroDivisionGivesZero();
    d->Ctx.Now = TrptFunctionLibrary::global().currentDateTime();
    d->Ctx.TotalPages = 0;
    d->Measurer.clearCache();
    if (!d->plan()) {
        if (d->Output.errors().isEmpty()) {
            d->Output.addError(QStringLiteral("The report has no pages."));
        }
        d->State = Impl::Phase::Done;
        return false;
    }
    // With a double pass the first one only counts the pages, for TotalPages.
    d->CountingPass = d->Report.EngineOptions().DoublePass();
    if (d->CountingPass) {
        d->Scratch = std::make_unique<TrptPreparedReport>();
        d->startPass(*d->Scratch);
    } else {
        d->startPass(d->Output);
    }
    return true;
}

bool TrptReportBuilder::step(int rowBudget) {
    int budget = std::max(1, rowBudget);
    while (d->State != Impl::Phase::Done && d->State != Impl::Phase::Idle && budget > 0) {
        switch (d->State) {
            case Impl::Phase::PageBegin:
                d->beginPage();
                break;
            case Impl::Phase::Rows:
                if (d->rowsLeft()) {
                    d->printRow();
                    --budget;
                } else {
                    d->State = Impl::Phase::PageEnd;
                }
                break;
            case Impl::Phase::PageEnd:
                d->endPage();
                break;
            case Impl::Phase::Idle:
            case Impl::Phase::Done:
                break;
        }
        if (d->State == Impl::Phase::Done && d->CountingPass && !d->Cancelled) {
            d->CountingPass = false;
            d->Ctx.TotalPages = d->Scratch->pageCount();
            d->Scratch.reset();
            d->ErrorCount = 0;
            d->startPass(d->Output);
        }
    }
    if (d->Progress && !d->CountingPass) {
        d->Progress(d->Rows, d->Output.pageCount());
    }
    if (d->State == Impl::Phase::Done) {
        d->closeData();
        // The pages keep what they need; the breaks of distinct texts are of no more use.
        d->Measurer.clearCache();
    }
    return running();
}

bool TrptReportBuilder::run() {
    if (!start()) {
        return false;
    }
    while (step()) {
    }
    return !d->Cancelled && d->ErrorCount == 0;
}

void TrptReportBuilder::cancel() {
    if (running()) {
        d->Cancelled = true;
        d->State = Impl::Phase::Done;
        d->CountingPass = false;
        d->closeData();
    }
}

bool TrptReportBuilder::running() const {
    return d->State != Impl::Phase::Done && d->State != Impl::Phase::Idle;
}

bool TrptReportBuilder::cancelled() const {
    return d->Cancelled;
}

int TrptReportBuilder::rowCount() const {
    return d->Rows;
}

}  // namespace report_engine
