/*
 * Lays out a report template into prepared pages, as a small state machine that can be run a few
 * rows at a time. start() turns the template into plans: it resolves the datasets, sorts the bands
 * into their slots and parses the memo expressions. step() then takes each template page through
 * opening its data, printing its rows and ending it. Bands go to the pager, which calls back into
 * Impl to measure a band and then to fill it, both working on the texts kept in LaidOut. The plans
 * point into the template and the datasets, so neither may change or go away during a build. With
 * a double pass all phases run twice, first into a scratch report that only yields the page count.
 */
#include "report_engine/layout/report_builder.h"

#include "report_engine/data/data_set_factory.h"
#include "report_engine/data/report_data_set.h"
#include "report_engine/layout/band_pager.h"
#include "report_engine/layout/memo_evaluator.h"
#include "report_engine/layout/memo_style.h"
#include "report_engine/layout/report_variables.h"
#include "report_engine/layout/text_measurer.h"
#include "report_engine/script/aggregate.h"
#include "report_engine/script/basic_context.h"
#include "report_engine/script/function_library.h"
#include "report_engine/script/script_error.h"
#include "report_engine/template/band.h"
#include "report_engine/template/memo_view.h"
#include "report_engine/template/report.h"
#include "report_engine/template/report_page.h"

#include "runtime/error.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace report_engine {

namespace {

// A failing expression in every row would otherwise flood the error box.
constexpr int MaxErrors = 100;

QString messageOf(const std::exception& error) {
    return QString::fromStdU16String(runtime::MessageOf(error));
}

}  // namespace

struct TrptReportBuilder::Impl : TrptBandPager::Client {
    // What a memo needs in every row, worked out once while planning: its style and its parsed
    // text. The evaluator also holds the running totals of the memo, so one plan serves the whole
    // build.
    struct MemoPlan {
        std::shared_ptr<const TrptPreparedStyle> Style;
        TrptMemoEvaluator Text;
        bool Reported = false;  // an error of this memo is in the list already
    };
    struct BandPlan {
        const TrptBand* Band = nullptr;
        // Visible memos only, in the template's order. measure() and fill() use the same indexes
        // for LaidOut, so the list must not change between the two.
        std::vector<MemoPlan> Memos;
    };
    struct PagePlan {
        const TrptReportPage* Design = nullptr;
        // Each plan sits on the heap, so its address holds when the page plan moves into Pages.
        // The slots below, LastPlan and the pointers in Aggregates all rely on that.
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
        // Gives false both for a dataset that is not open and for an unknown alias, and leaves
        // value untouched then.
        bool field(const QString& dataSet, const QString& alias, TrptFieldValue& value) override {
            const TrptReportDataSet* data = m_owner.findOpenDataSet(dataSet);
            const int field = data == nullptr ? -1 : data->fieldIndex(alias);
            if (field < 0) {
                return false;
            }
            value.Kind = data->fieldKind(field);
            value.Value = data->fieldValue(field);
            return true;
        }
        // The report's own variables are asked first, so one of them hides a built-in variable of
        // the same name. Passing this context on lets a variable's expression read fields and
        // other variables in turn.
        bool variable(const QString& name, TrptValue& value) override {
            return m_owner.Variables.evaluate(name, *this, value) ||
                   TrptBasicContext::variable(name, value);
        }

    private:
        Impl& m_owner;
    };

    // The usual path is PageBegin, Rows, PageEnd and then PageBegin of the next template page, or
    // Done after the last. A template page without rows may go straight from PageBegin to the next
    // one, and a dataset that fails to open or to move on leads to Done at once.
    enum class Phase { Idle, PageBegin, Rows, PageEnd, Done };

    // Ctx and Pager keep a reference to this object, so it must stay at one address; the builder
    // holds it by pointer for its whole life.
    Impl(const TrptReport& report, TrptPreparedReport& output)
        : Report(report), Output(output), Ctx(*this), Pager(*this) {}

    const TrptReport& Report;
    TrptPreparedReport& Output;
    TrptPreparedReport* Target = nullptr;  // Output, or the scratch of a counting first pass
    std::unique_ptr<TrptPreparedReport> Scratch;
    database::TConnection* Connection = nullptr;
    std::vector<std::pair<QString, TrptReportDataSet*>> GivenDataSets;
    std::vector<std::unique_ptr<TrptReportDataSet>> OwnedDataSets;
    // Variables may depend on the page number, the row, the fields and the totals. A started page,
    // a new row, changed totals and a moved dataset are therefore followed by invalidate(), or a
    // band would print values of the row before.
    TrptReportVariables Variables;
    std::vector<PagePlan> Pages;
    ProgressHandler Progress;
    TrptTextMeasurer Measurer;
    Context Ctx;
    TrptBandPager Pager;
    // The memos of the band that the pager had measured last, laid out for it to place.
    struct Laid {
        QString Text;
        std::optional<double> Number;
        TrptTextMeasurer::Result Measured;
    };
    // One buffer for all bands: fill() must follow the measure() of the same band before another
    // band is measured, and it empties the texts as it goes.
    std::vector<Laid> LaidOut;
    BandPlan* LastPlan = nullptr;  // the plan that planOf found last
    // The dataset that findOpenDataSet found last, by the name it was asked for.
    QString LastDataSetName;
    TrptReportDataSet* LastDataSet = nullptr;

    Phase State = Phase::Idle;
    bool Cancelled = false;
    bool CountingPass = false;
    bool FreeMeasuresWhenDone = true;
    int ErrorCount = 0;
    int PlanErrorCount = 0;  // errors of the plan (syntax, bands), reported before any pass
    std::size_t PageIndex = 0;
    // Rows of the current pass over all template pages; startPass() sets it back, beginPage() does
    // not.
    int Rows = 0;
    int RowsLeft = 0;  // rows of a data band without dataset

    void addError(const QString& message) {
        if (CountingPass) {
            return;  // the second pass reports it
        }
        // Errors 1 to 100 go to the output, number 101 puts the closing notice there and later
        // ones are only counted. Errors of the plan take from the same limit: after 30 of them a
        // pass can still show 70.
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
        // The name is compared without case here but exactly in the shortcut above, so another
        // spelling costs a search and then becomes the remembered one. A closed dataset is never
        // returned, even when its name fits.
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

    // Looks first among the datasets given by the caller, then among those made for earlier pages,
    // and makes a new one last. Two template pages that name the same query so share one object,
    // which is closed at the end of the first page and opened again for the second. Null means
    // that the build cannot go on.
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
        const TrptDataSet* definition = Report.FindDataSet(name);
        if (definition == nullptr) {
            addError(QStringLiteral("The dataset \"%1\" does not exist.").arg(name));
            return nullptr;
        }
        try {
            OwnedDataSets.push_back(makeDataSet(*definition, Connection));
        } catch (const std::exception& error) {
            addError(messageOf(error));
            return nullptr;
        }
        return OwnedDataSets.back().get();
    }

    std::unique_ptr<BandPlan> planBand(const TrptBand& band) {
        auto plan = std::make_unique<BandPlan>();
        plan->Band = &band;
        for (const auto& memo : band.memos()) {
            if (!memo->Visible()) {
                continue;
            }
            MemoPlan memoPlan{preparedStyleOf(band, *memo), TrptMemoEvaluator(*memo)};
            // A memo with a syntax error stays in the plan, so its box and style are still
            // printed. Marking it as reported keeps its rows from repeating the error.
            if (!memoPlan.Text.parseError().isEmpty()) {
                addError(QStringLiteral("%1: %2").arg(memo->Name(), memoPlan.Text.parseError()));
                memoPlan.Reported = true;
            }
            plan->Memos.push_back(std::move(memoPlan));
        }
        return plan;
    }

    // Gives false when a data band names a dataset that cannot be had, or when the template has no
    // pages. Other errors are only listed and the layout goes on without the part concerned.
    bool plan() {
        LastDataSet = nullptr;
        Pages.clear();
        for (const QString& error : Variables.set(Report.Variables())) {
            addError(error);
        }
        for (const auto& design : Report.Pages()) {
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
                // The first band of a kind wins. The later one is dropped with its plan, so its
                // aggregates are not counted either, though syntax errors in its memos are listed
                // by now.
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
                for (const MemoPlan& memo : band->Memos) {
                    for (TrptAggregate* aggregate : memo.Text.aggregates()) {
                        page.Aggregates.push_back(aggregate);
                    }
                }
            }
            Pages.push_back(std::move(page));
        }
        return !Pages.empty();
    }

    // --- Pages and bands -------------------------------------------------------------------

    const PagePlan& page() const { return Pages[PageIndex]; }

    static const TrptBand* bandOf(const BandPlan* plan) {
        return plan == nullptr ? nullptr : plan->Band;
    }

    // The band must belong to the current template page. The pager asks for the same band when
    // measuring and when filling, so the last answer is kept; it has to be cleared whenever
    // PageIndex changes or the plans are rebuilt.
    BandPlan& planOf(const TrptBand& band) {
        if (LastPlan == nullptr || LastPlan->Band != &band) {
            for (const auto& plan : page().Bands) {
                if (plan->Band == &band) {
                    LastPlan = plan.get();
                    break;
                }
            }
        }
        return *LastPlan;
    }

    void printBand(BandPlan& plan, bool mayBreak) { Pager.print(*plan.Band, mayBreak); }

    // --- The pager's client ------------------------------------------------------------------

    void pageStarted(int number) override {
        Ctx.Page = number;
        Variables.invalidate();
    }

    bool rowsRunning() const override { return State == Phase::Rows; }

    // A memo that fails is reported once in a pass, not once per row; the text that the evaluator
    // returns is printed all the same. data stays null for a memo that is not bound to a field, or
    // whose dataset is not open.
    QString memoText(MemoPlan& memo, std::optional<double>* number = nullptr) {
        const TrptMemoView& view = memo.Text.memo();
        const TrptReportDataSet* data =
            view.isDataBound() ? findOpenDataSet(view.DataSet()) : nullptr;
        QString error;
        QString text = memo.Text.text(Ctx, data, error, number);
        if (!error.isEmpty() && !memo.Reported) {
            addError(QStringLiteral("%1: %2").arg(view.Name(), error));
            memo.Reported = true;
        }
        return text;
    }

    // Evaluates the texts as well as measuring them, and fill() prints exactly these texts, so the
    // height always belongs to what is printed. The result is never below the designed height.
    double measure(const TrptBand& band) override {
        BandPlan& plan = planOf(band);
        LaidOut.resize(plan.Memos.size());
        double height = band.Height();
        for (std::size_t i = 0; i < plan.Memos.size(); ++i) {
            MemoPlan& memo = plan.Memos[i];
            const TrptMemoView& view = memo.Text.memo();
            Laid& laid = LaidOut[i];
            laid.Text = memoText(memo, &laid.Number);
            // Only the height now: the lines are placed once the band's height is known.
            laid.Measured =
                Measurer.measureBreaks(*memo.Style, laid.Text, view.Width(), view.Height());
            const int rotation = memo.Style->Rotation;
            if (band.Stretched() && view.StretchMode() != TrptStretchMode::SmDontStretch &&
                (rotation == 0 || rotation == 180)) {
                // The lowest edge of a stretching memo decides: in a band 20 high, a memo at top 4
                // that needs 30 makes the band 34. Text at other angles than 0 and 180 leaves the
                // height alone.
                height = std::max(height, view.Top() + laid.Measured.NeededHeight);
            }
        }
        return height;
    }

    void fill(const TrptBand& band, TrptPreparedPage& page, QPointF origin,
              double height) override {
        const BandPlan& plan = planOf(band);
        for (std::size_t i = 0; i < plan.Memos.size(); ++i) {
            const MemoPlan& memo = plan.Memos[i];
            const TrptMemoView& view = memo.Text.memo();
            Laid& laid = LaidOut[i];
            double memoHeight = view.Height();
            if (band.Stretched()) {
                if (view.StretchMode() == TrptStretchMode::SmMaxHeight) {
                    // The memo reaches down to the band's lower edge: with a band height of 34 and
                    // a top of 4 it becomes 30 high. A memo that starts below that edge gets 0,
                    // not a negative height.
                    memoHeight = std::max(0.0, height - view.Top());
                } else if (view.StretchMode() == TrptStretchMode::SmActualHeight &&
                           (memo.Style->Rotation == 0 || memo.Style->Rotation == 180)) {
                    memoHeight = laid.Measured.NeededHeight;
                }
            }
            TrptPreparedItem item;
            item.Style = memo.Style;
            item.Box =
                QRectF(origin.x() + view.Left(), origin.y() + view.Top(), view.Width(), memoHeight);
            // The lines are placed before the text and the drawn parts are moved out of laid,
            // since placing them still reads both.
            item.Lines = Measurer.placeLines(*memo.Style, laid.Measured, laid.Text, view.Width(),
                                             memoHeight);
            item.Text = std::move(laid.Text);
            item.Drawn = std::move(laid.Measured.Drawn);
            item.Number = laid.Number;
            page.Items.push_back(std::move(item));
        }
    }

    // --- Phases ------------------------------------------------------------------------------

    void beginPage() {
        PagePlan& plan = Pages[PageIndex];
        LastPlan = nullptr;
        Pager.setBands({plan.Design, bandOf(plan.Title), bandOf(plan.PageHeader),
                        bandOf(plan.MasterHeader), bandOf(plan.PageFooter)});
        // Totals start anew on each template page, while Ctx.Line runs on over all of them.
        for (TrptAggregate* aggregate : plan.Aggregates) {
            aggregate->reset();
        }
        // The dataset opens before the title prints, so that the title reads the first row.
        if (plan.DataSet != nullptr) {
            try {
                plan.DataSet->open();
                Variables.invalidate();
            } catch (const std::exception& error) {
                addError(messageOf(error));
                State = Phase::Done;
                return;
            }
        }
        // Without a dataset the data band prints RowCount times: a RowCount of 3 gives three rows
        // that have no fields of their own. A page without a data band gets 0.
        RowsLeft = plan.MasterData != nullptr && plan.DataSet == nullptr
                       ? plan.MasterData->Band->RowCount()
                       : 0;
        const bool empty = plan.DataSet != nullptr ? plan.DataSet->eof() : RowsLeft == 0;
        // An empty data band skips the whole template page, its title and summary included, unless
        // PrintIfEmpty is set. A page with no data band at all is still laid out.
        if (empty && plan.MasterData != nullptr && !Report.EngineOptions().PrintIfEmpty()) {
            closeData();
            nextPageOrDone();
            return;
        }
        Pager.newPage(true);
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

    // The order matters: the totals take in the row before its band prints, and the dataset moves
    // on only afterwards. With the values 5 and 7 a sum in the data band so reads 5 and then 12.
    void printRow() {
        PagePlan& plan = Pages[PageIndex];
        ++Rows;
        Ctx.Line = Ctx.Line + 1;
        Variables.invalidate();
        for (TrptAggregate* aggregate : plan.Aggregates) {
            try {
                aggregate->accumulate(Ctx);
            } catch (const TrptScriptError& error) {
                // The row is printed in spite of the error. An aggregate has no mark like a memo's
                // Reported, so one that fails in each row adds an error each time, up to the
                // limit.
                addError(error.message());
            }
        }
        if (!plan.Aggregates.empty()) {
            Variables.invalidate();  // the totals have changed
        }
        if (plan.MasterData->Band->Visible()) {
            printBand(*plan.MasterData, true);
        }
        if (plan.DataSet != nullptr) {
            try {
                plan.DataSet->next();
                Variables.invalidate();  // bands after the rows read the fields as they now are
            } catch (const std::exception& error) {
                addError(messageOf(error));
                closeData();
                // PageEnd is left out here, so the master footer and the summary are not printed
                // with totals of only part of the rows.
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
        // The argument is true for the last template page only: of three pages, the one with index
        // 2. The data stays open until this call is done, since bands printed at the end may read
        // fields.
        Pager.finishPage(PageIndex + 1 == Pages.size());
        closeData();
        nextPageOrDone();
    }

    void nextPageOrDone() {
        ++PageIndex;
        LastPlan = nullptr;
        Pager.closePage();
        State = PageIndex < Pages.size() ? Phase::PageBegin : Phase::Done;
    }

    // Goes over all plans, as two of them may share a dataset; the check of active() then closes
    // it once and makes a repeated call harmless.
    void closeData() {
        for (PagePlan& plan : Pages) {
            if (plan.DataSet != nullptr && plan.DataSet->active()) {
                plan.DataSet->close();
            }
        }
    }

    // The errors found while planning stay in the output; each pass starts from no pages.
    void startPass(TrptPreparedReport& target) {
        Target = &target;
        Target->clearPages();
        ErrorCount = PlanErrorCount;
        // A counting pass reports nothing, so the memos' runtime errors are still to report.
        for (PagePlan& plan : Pages) {
            for (const auto& band : plan.Bands) {
                for (MemoPlan& memo : band->Memos) {
                    // A syntax error was listed while planning and stays marked, while a runtime
                    // error can be reported anew in this pass.
                    memo.Reported = !memo.Text.parseError().isEmpty();
                }
            }
        }
        Variables.invalidate();
        PageIndex = 0;
        Rows = 0;
        Ctx.Line = 0;
        Ctx.Page = 0;
        LastPlan = nullptr;
        Pager.start(*Target);
        State = Phase::PageBegin;
    }
};

TrptReportBuilder::TrptReportBuilder(const TrptReport& report, TrptPreparedReport& output)
    : d(std::make_unique<Impl>(report, output)) {}

TrptReportBuilder::~TrptReportBuilder() {
    // Datasets given by the caller outlive the builder and must not be left open, so they have to
    // exist until here.
    d->closeData();
}

database::TConnection* TrptReportBuilder::defaultDatabase() const {
    return d->Connection;
}

void TrptReportBuilder::setDefaultDatabase(database::TConnection* connection) {
    d->Connection = connection;
}

void TrptReportBuilder::setDataSet(const QString& name, TrptReportDataSet* dataSet) {
    d->GivenDataSets.emplace_back(name, dataSet);
}

const TrptReportBuilder::ProgressHandler& TrptReportBuilder::onProgress() const {
    return d->Progress;
}

void TrptReportBuilder::setOnProgress(ProgressHandler handler) {
    d->Progress = std::move(handler);
}

bool TrptReportBuilder::start() {
    // Closing goes through the dataset pointers of the old plans, so it must come before
    // OwnedDataSets is cleared below.
    d->closeData();
    d->Output.clear();
    // Pages beyond the template's page cache go to a file, so a long report keeps memory flat.
    d->Output.setPagesInCache(d->Report.PreviewOptions().PagesInCache());
    d->ErrorCount = 0;
    d->PlanErrorCount = 0;
    d->Cancelled = false;
    // It may point to one of the datasets freed in the next line.
    d->LastDataSet = nullptr;
    d->OwnedDataSets.clear();
    d->Ctx.ConvertNulls = d->Report.EngineOptions().ConvertNulls();
    d->Ctx.ZeroDivisionGivesZero = d->Report.EngineOptions().ZeroDivisionGivesZero();
    // Read once per build, so all pages and both passes show the same time.
    d->Ctx.Now = TrptFunctionLibrary::global().currentDateTime();
    d->Ctx.TotalPages = 0;
    // Emptied here and not between the passes, so the second pass can use the measurements of the
    // first.
    d->Measurer.clearCache();
    if (!d->plan()) {
        // If a dataset was missing, the plan has listed its own error, and this message would be
        // misleading.
        if (d->Output.errors().isEmpty()) {
            d->Output.addError(QStringLiteral("The report has no pages."));
        }
        d->State = Impl::Phase::Done;
        return false;
    }
    // Each pass sets its error count back to this number, so run() still returns false for an
    // error that only the planning found.
    d->PlanErrorCount = d->ErrorCount;
    // With a double pass the first one only counts the pages, for TotalPages.
    d->CountingPass = d->Report.EngineOptions().DoublePass();
    if (d->CountingPass) {
        d->Scratch = std::make_unique<TrptPreparedReport>();
        d->Scratch->setPagesInCache(d->Report.PreviewOptions().PagesInCache());
        d->startPass(*d->Scratch);
    } else {
        d->startPass(d->Output);
    }
    return true;
}

bool TrptReportBuilder::step(int rowBudget) {
    // At least one row, because with a budget of 0 the loop would do nothing and a caller that
    // steps until the end would never get there.
    int budget = std::max(1, rowBudget);
    while (d->State != Impl::Phase::Done && d->State != Impl::Phase::Idle && budget > 0) {
        switch (d->State) {
            case Impl::Phase::PageBegin:
                d->beginPage();
                break;
            case Impl::Phase::Rows:
                if (d->rowsLeft()) {
                    d->printRow();
                    // Only rows use up the budget; beginning and ending pages is free. step(20)
                    // over a page of 5 rows and one of 40 prints the 5, ends that page, begins the
                    // next and prints 15 of its rows. If the budget runs out on a page's last row,
                    // the page is ended by the next step.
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
        // Checked inside the loop, so the second pass starts with what is left of the budget. In a
        // report of 12 pages TotalPages is 0 during the first pass and 12 during the second. A
        // failure that ended the counting pass also leads here, and the second pass can then
        // report it.
        if (d->State == Impl::Phase::Done && d->CountingPass && !d->Cancelled) {
            d->CountingPass = false;
            d->Ctx.TotalPages = d->Scratch->pageCount();
            d->Scratch.reset();
            d->startPass(d->Output);
        }
    }
    // Silent while counting, as the rows would otherwise climb to the end and then start again
    // from zero.
    if (d->Progress && !d->CountingPass) {
        d->Progress(d->Rows, d->Output.pageCount());
    }
    if (d->State == Impl::Phase::Done) {
        d->closeData();
        // The pages keep what they need; the breaks of distinct texts are of no more use.
        if (d->FreeMeasuresWhenDone) {
            d->Measurer.clearCache();
        }
    }
    return running();
}

void TrptReportBuilder::setTextMeasurer(TrptTextMeasurer measurer) {
    d->Measurer = std::move(measurer);
}

void TrptReportBuilder::setFreeMeasuresWhenDone(bool free) {
    d->FreeMeasuresWhenDone = free;
}

bool TrptReportBuilder::run() {
    if (!start()) {
        return false;
    }
    while (step()) {
    }
    // False also when pages were made but an error was counted on the way, so the result does not
    // tell whether there is output.
    return !d->Cancelled && d->ErrorCount == 0;
}

void TrptReportBuilder::cancel() {
    // After the end of a build this changes nothing, so cancelled() stays false for one that ran
    // to its end. During a build the pages made so far remain, and no closing bands are printed.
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
