#pragma once

#include "report_engine/template/data_page.h"
#include "report_engine/template/property.h"
#include "report_engine/template/report_options.h"
#include "report_engine/template/report_page.h"
#include "report_engine/template/template_error.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <utility>
#include <vector>

class QIODevice;

namespace report_engine {

class TrptPreparedReport;

// A report variable: a name that expressions may use, and the expression that gives its value.
struct TrptVariable {
    QString Name;
    QString Value;
    friend bool operator==(const TrptVariable&, const TrptVariable&) = default;
};

// The report component: it owns the loaded template's objects (data page, report pages) and
// carries the host's preview and engine settings, of which a template may change only a few.
class TrptReport {
    RPT_PROPERTY(TrptReportOptions, ReportOptions, TrptReportOptions())
    RPT_PROPERTY(TrptPrintOptions, PrintOptions, TrptPrintOptions())
    RPT_PROPERTY(TrptPreviewOptions, PreviewOptions, TrptPreviewOptions())
    RPT_PROPERTY(TrptEngineOptions, EngineOptions, TrptEngineOptions())
    RPT_PROPERTY(QStringList, DataSets, {})  // names of the datasets the report uses
    RPT_PROPERTY(QList<TrptVariable>, Variables, {})
    RPT_PROPERTY(QString, Script, QString())

public:
    TrptReport();
    ~TrptReport();
    TrptReport(const TrptReport&) = delete;
    TrptReport& operator=(const TrptReport&) = delete;

    // Mutable access to the option groups, for the host that sets them up in code.
    TrptPreviewOptions& PreviewOptions() { return FPreviewOptions; }
    TrptEngineOptions& EngineOptions() { return FEngineOptions; }
    TrptPrintOptions& PrintOptions() { return FPrintOptions; }

    TrptDataPage& DataPage() { return m_dataPage; }
    const TrptDataPage& DataPage() const { return m_dataPage; }
    const std::vector<std::unique_ptr<TrptReportPage>>& Pages() const { return m_pages; }
    // Takes ownership; returns the added page.
    TrptReportPage* AddPage(std::unique_ptr<TrptReportPage> page);
    TrptReportPage* FindPage(const QString& name) const;
    TrptDataSet* FindDataSet(const QString& name) const { return m_dataPage.findDataSet(name); }

    // Removes the template's content: pages, datasets, variables, script, report and print
    // options. The host's preview and engine settings stay.
    void Clear();

    // Clears the report and fills it from a template (UTF-8 XML). The preview settings keep the
    // host's values except OutlineVisible, OutlineWidth, OutlineExpand, PagesInCache and
    // ThumbnailVisible, and the engine settings except ConvertNulls, ZeroDivisionGivesZero and
    // DoublePass: those take the template's values, or the engine defaults where it is silent.
    // Never throws: every problem is gathered in Errors() (also returned as false); what could be
    // read stays loaded. A list rather than one errorString(): hosts show every problem of a
    // template, one a line, in the engine's error box.
    bool LoadFromStream(QIODevice& stream);
    bool LoadFromData(const QByteArray& data);
    bool LoadFromFile(const QString& fileName);
    const TrptTemplateErrors& Errors() const { return m_errors; }

    // Shows the report in the engine's preview window and builds it there: the prepared pages of
    // the last call are discarded when ClearLastReport is set (otherwise the new build is added
    // after them); the window opens modal and maximized as PreviewOptions() say; the call returns
    // when the window closes. Build errors are shown together in the engine's error box. The
    // template's queries run over the connection of the ADO adapter (TrptADOComponents, created
    // last), so a host does:
    //     report_engine::TrptADOComponents rptADOComponents1;  // lives as long as the report
    //     rptADOComponents1.SetDefaultDatabase(&ADOConnection1);
    //     rptReport1.ShowReport(true);
    // It needs a running QApplication, and the library report_engine_preview, where it is
    // defined (the template module itself knows nothing of windows).
    void ShowReport(bool ClearLastReport = true);
    // The pages of the last ShowReport; null before the first.
    const std::shared_ptr<TrptPreparedReport>& PreparedReport() const { return m_prepared; }
    void SetPreparedReport(std::shared_ptr<TrptPreparedReport> prepared) {
        m_prepared = std::move(prepared);
    }

    // Writes the template: what LoadFromStream reads back into an equal report. False when the
    // stream fails; the stream's errorString() says why.
    bool SaveToStream(QIODevice& stream) const;
    QByteArray SaveToData() const;

private:
    TrptDataPage m_dataPage;
    std::vector<std::unique_ptr<TrptReportPage>> m_pages;
    TrptTemplateErrors m_errors;
    // Owned with the report; of a type the template module does not know (hence shared_ptr,
    // which destroys it through the deleter of whoever made it).
    std::shared_ptr<TrptPreparedReport> m_prepared;
};

}  // namespace report_engine
