#include "report_engine/layout/report_build_job.h"

#include "report_engine/data/query_fetcher.h"
#include "report_engine/layout/prepared_report.h"
#include "report_engine/layout/report_builder.h"
#include "report_engine/layout/text_measurer.h"
#include "report_engine/template/ado_query.h"
#include "report_engine/template/band.h"
#include "report_engine/template/report.h"

#include <QElapsedTimer>

#include <algorithm>
#include <exception>

namespace report_engine {

namespace {

// Rows laid out at most between two looks at the fetched rows and the clock.
constexpr int RowsPerStep = 20;

}  // namespace

TrptReportBuildJob::TrptReportBuildJob(const TrptReport& report, TrptPreparedReport& output,
                                       database::TConnection* connection)
    : m_report(report), m_output(output), m_connection(connection) {}

TrptReportBuildJob::~TrptReportBuildJob() {
    // The builder's datasets read the runs; the fetch thread writes them: it stops first.
    m_fetcher.reset();
    m_builder.reset();
}

void TrptReportBuildJob::setTextMeasurer(TrptTextMeasurer measurer) {
    m_measurer = std::make_unique<TrptTextMeasurer>(std::move(measurer));
}

void TrptReportBuildJob::start(Notify notify) {
    if (m_started) {
        return;
    }
    m_started = true;
    m_builder = std::make_unique<TrptReportBuilder>(m_report, m_output);
    m_builder->setDefaultDatabase(m_connection);
    m_builder->setFreeMeasuresWhenDone(m_freeMeasures);
    if (m_measurer) {
        m_builder->setTextMeasurer(std::move(*m_measurer));
        m_measurer.reset();
    }
    m_builder->setOnProgress([this](int rows, int pages) {
        m_rows = rows;
        m_pages = pages;
    });
    for (const auto& [name, dataSet] : m_dataSets) {
        m_builder->setDataSet(name, dataSet);
    }

    // The queries of the master data bands, in the order the layout opens them (twice over with a
    // double pass), each run fetched in turn on the fetch thread.
    std::vector<TrptQueryFetcher::Job> jobs;
    const auto given = [this](const QString& name) {
        return std::any_of(m_dataSets.begin(), m_dataSets.end(), [&](const auto& entry) {
            return entry.first.compare(name, Qt::CaseInsensitive) == 0;
        });
    };
    const int passes = m_report.EngineOptions().DoublePass() ? 2 : 1;
    for (int pass = 0; pass < passes; ++pass) {
        for (const auto& page : m_report.Pages()) {
            const TrptBand* band = page->findBand(TrptBandType::btMasterData);
            if (band == nullptr || band->DataSet().isEmpty() || given(band->DataSet())) {
                continue;
            }
            const QString name = band->DataSet();
            TrptRowSource* source = nullptr;
            for (const auto& [sourceName, given] : m_sources) {
                if (sourceName.compare(name, Qt::CaseInsensitive) == 0) {
                    source = given;
                }
            }
            const auto* query = dynamic_cast<const TrptADOQuery*>(m_report.FindDataSet(name));
            if (source == nullptr) {
                if (query == nullptr) {
                    continue;  // the layout reports what it cannot run
                }
                m_ownedSources.push_back(makeQueryRowSource(*query, m_connection));
                source = m_ownedSources.back().get();
            }
            TrptFetchedDataSet* fetched = nullptr;
            for (const auto& existing : m_fetched) {
                if (existing->name().compare(name, Qt::CaseInsensitive) == 0) {
                    fetched = existing.get();
                }
            }
            if (fetched == nullptr) {
                m_fetched.push_back(
                    std::make_unique<TrptFetchedDataSet>(name, [query](const QString& alias) {
                        return query != nullptr ? query->fieldOf(alias) : QString();
                    }));
                fetched = m_fetched.back().get();
                m_builder->setDataSet(name, fetched);
            }
            auto run = std::make_shared<TrptFetchRun>(name);
            fetched->addRun(run);
            m_order.emplace_back(fetched, run.get());
            jobs.push_back({source, std::move(run)});
        }
    }

    const bool planned = m_builder->start();
    // start() cleared the pages; the kept ones go first, and the new pages number on from them.
    for (const auto& page : m_leading) {
        m_output.addPage(*page);
    }
    m_pages = m_output.pageCount();
    m_fetcher = std::make_unique<TrptQueryFetcher>(std::move(jobs));
    m_fetcher->start(std::move(notify));
    if (!planned) {
        m_fetcher->cancel();
    }
}

int TrptReportBuildJob::safeRows() const {
    // The run the layout reads now or opens next: the first, in the order of the runs, that is its
    // dataset's pending one (the runs before it are used up).
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        const auto& [dataSet, run] = m_order[i];
        if (dataSet->pendingRun() != run) {
            continue;
        }
        if (!dataSet->isOpen()) {
            // Opening asks at once whether there is a row, and one step may print that row and
            // ask whether there is another.
            return run->available() >= 2 || run->ended() ? 1 : 0;
        }
        const int available = run->available();
        if (!run->ended()) {
            // One row stays ahead, so that whether there is a next row is known without waiting.
            return std::max(0, available - 1);
        }
        if (available > 0) {
            return available;
        }
        // The next step leaves this run and may open the next one.
        for (std::size_t j = i + 1; j < m_order.size(); ++j) {
            if (m_order[j].first->pendingRun() == m_order[j].second) {
                const TrptFetchRun* next = m_order[j].second;
                return next->available() >= 2 || next->ended() ? 1 : 0;
            }
        }
        return RowsPerStep;
    }
    return RowsPerStep;  // no fetched query ahead
}

bool TrptReportBuildJob::canStep() const {
    if (!m_started || m_finished) {
        return false;
    }
    if (m_cancelled || !m_builder->running()) {
        return m_fetcher->finished();
    }
    return safeRows() > 0;
}

bool TrptReportBuildJob::tick(int sliceMs, int untilCompletePages) {
    if (!m_started || m_finished) {
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (!m_cancelled && m_builder->running()) {
        const int rows = std::min(RowsPerStep, safeRows());
        if (rows <= 0) {
            break;  // the fetch thread sends news when rows arrive
        }
        try {
            m_builder->step(rows);
        } catch (const std::exception& error) {
            // A query that failed after its first rows: reported, and the build ends.
            m_output.addError(QString::fromUtf8(error.what()));
            m_builder->cancel();
        }
        if (clock.elapsed() >= sliceMs ||
            (untilCompletePages > 0 && completePages() >= untilCompletePages)) {
            break;
        }
    }
    if (m_cancelled || !m_builder->running()) {
        m_builder->cancel();
        m_fetcher->cancel();
        if (m_fetcher->finished()) {
            finish();
            return false;
        }
    }
    return true;
}

void TrptReportBuildJob::cancel() {
    m_cancelled = true;
    if (m_builder) {
        m_builder->cancel();
    }
    if (m_fetcher) {
        m_fetcher->cancel();
    }
}

void TrptReportBuildJob::finish() {
    m_fetcher->wait();
    m_pages = m_output.pageCount();
    m_finished = true;
}

int TrptReportBuildJob::completePages() const {
    const int count = m_output.pageCount();
    return m_finished ? count : std::max(0, count - 1);
}

}  // namespace report_engine
