#pragma once

#include "report_engine/template/memo_view.h"
#include "report_engine/template/property.h"

#include <QString>

#include <memory>
#include <vector>

namespace report_engine {

enum class TrptBandType {
    btReportTitle,
    btPageHeader,
    btMasterHeader,
    btMasterData,
    btMasterFooter,
    btPageFooter,
    btReportSummary,
};

// A band of a report page; it owns its memos. Top orders the bands of one kind on the page in
// design; the layout prints them by kind (title, page header, master header, data, master footer,
// summary, page footer at the bottom).
class TrptBand {
    RPT_PROPERTY(QString, Name, QString())
    RPT_PROPERTY(double, Left, 0.0)
    RPT_PROPERTY(double, Top, 0.0)
    RPT_PROPERTY(double, Width, 0.0)
    RPT_PROPERTY(double, Height, 0.0)
    RPT_PROPERTY(bool, Stretched, false)
    RPT_PROPERTY(bool, StartNewPage, false)
    RPT_PROPERTY(bool, PrintOnFirstPage, true)  // page header and footer
    RPT_PROPERTY(bool, PrintOnLastPage, true)
    RPT_PROPERTY(bool, ReprintOnNewPage, false)  // master header
    RPT_PROPERTY(QString, DataSet, QString())    // master data: the dataset it runs over
    RPT_PROPERTY(int, RowCount, 0)               // master data without a dataset: this many rows
    // Master header and footer: the master data band they belong to; empty means the master
    // data band of the page (when there is one).
    RPT_PROPERTY(QString, MasterBand, QString())
    RPT_PROPERTY(bool, Visible, true)

public:
    explicit TrptBand(TrptBandType type) : m_type(type) {}
    TrptBandType type() const { return m_type; }

    const std::vector<std::unique_ptr<TrptMemoView>>& memos() const { return m_memos; }
    // Takes ownership; returns the added memo.
    TrptMemoView* addMemo(std::unique_ptr<TrptMemoView> memo);
    TrptMemoView* findMemo(const QString& name) const;

private:
    TrptBandType m_type;
    std::vector<std::unique_ptr<TrptMemoView>> m_memos;
};

}  // namespace report_engine
