#include "report_engine/preview/report_build_job.h"

#include "report_engine/layout/prepared_report.h"
#include "report_engine/layout/report_builder.h"

#include <QString>

#include <algorithm>
#include <exception>

namespace report_engine {

TrptReportBuildJob::TrptReportBuildJob(const TrptReport& report, TrptPreparedReport& output,
                                       database::TConnection* connection)
    : m_report(report), m_output(output), m_connection(connection) {}

TrptReportBuildJob::~TrptReportBuildJob() {
    cancel();
    wait();
}

void TrptReportBuildJob::start(Notify notify, int rowBudget) {
    if (m_started) {
        return;
    }
    m_started = true;
    m_notify = std::move(notify);
    m_thread = std::thread([this, rowBudget] { run(rowBudget); });
}

void TrptReportBuildJob::cancel() {
    m_cancel.store(true, std::memory_order_release);
}

void TrptReportBuildJob::wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

int TrptReportBuildJob::completePages() const {
    const int count = m_pages.load(std::memory_order_acquire);
    return finished() ? count : std::max(0, count - 1);
}

void TrptReportBuildJob::run(int rowBudget) {
    // The builder lives on this thread: it is not made to be shared, and only this thread touches it.
    try {
        TrptReportBuilder builder(m_report, m_output);
        builder.SetDefaultDatabase(m_connection);
        for (const auto& [name, dataSet] : m_dataSets) {
            builder.setDataSet(name, dataSet);
        }
        builder.SetOnProgress([this, &builder](int rows, int pages) {
            m_rows.store(rows, std::memory_order_release);
            const int before = m_pages.exchange(pages, std::memory_order_acq_rel);
            if (m_cancel.load(std::memory_order_acquire)) {
                builder.cancel();
            }
            if (m_notify && pages != before) {
                m_notify();
            }
        });
        const bool started = !m_cancel.load(std::memory_order_acquire) && builder.start();
        // start() cleared the pages; the kept ones go first, and the new pages number on from
        // them.
        for (const auto& page : m_leading) {
            m_output.addPage(*page);
        }
        m_pages.store(m_output.pageCount(), std::memory_order_release);
        if (started) {
            while (!m_cancel.load(std::memory_order_acquire) && builder.step(rowBudget)) {
            }
            builder.cancel();
        }
        m_pages.store(m_output.pageCount(), std::memory_order_release);
    } catch (const std::exception& error) {
        // The builder reports its own errors; anything else still must not end the program.
        m_output.addError(QString::fromUtf8(error.what()));
        m_pages.store(m_output.pageCount(), std::memory_order_release);
    }
    m_finished.store(true, std::memory_order_release);
    if (m_notify) {
        m_notify();
    }
}

}  // namespace report_engine
