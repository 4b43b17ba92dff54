/*
 * Fills a report object from a template, writes it back as one, and holds its pages. The file and
 * byte-array loads end in LoadFromStream, which clears the report, lets the reader write straight
 * into it and then merges the option groups; both saves end in the writer. Problems of a load
 * gather in m_errors, which Clear empties.
 */
#include "report_engine/template/report.h"

#include "report_engine/template/template_reader.h"
#include "report_engine/template/template_writer.h"

#include <QBuffer>
#include <QFile>

namespace report_engine {

TrptReport::TrptReport() = default;
TrptReport::~TrptReport() = default;

TrptReportPage* TrptReport::AddPage(std::unique_ptr<TrptReportPage> page) {
    m_pages.push_back(std::move(page));
    // This points at the page, not at the vector's slot, so it survives later additions; Clear
    // destroys the page.
    return m_pages.back().get();
}

TrptReportPage* TrptReport::FindPage(const QString& name) const {
    for (const auto& page : m_pages) {
        if (page->Name().compare(name, Qt::CaseInsensitive) == 0) {
            return page.get();
        }
    }
    return nullptr;
}

void TrptReport::Clear() {
    m_pages.clear();
    m_dataPage.clear();
    m_dataPage.SetName(QStringLiteral("Data"));
    FReportOptions = TrptReportOptions();
    FPrintOptions = TrptPrintOptions();
    FDataSets.clear();
    FVariables.clear();
    FScript.clear();
    m_errors.clear();
}

bool TrptReport::LoadFromStream(QIODevice& stream) {
    Clear();
    // The template's share of the options starts from the engine defaults.
    TrptPreviewOptions preview;
    TrptEngineOptions engine;
    const TrptPreviewOptions hostPreview = FPreviewOptions;
    const TrptEngineOptions hostEngine = FEngineOptions;
    // The reader writes into these members, so they hold engine defaults while it runs. Afterwards
    // the host's copies return and take over just the template-owned fields: a host OutlineWidth
    // of 200 becomes 120 when the template gives none.
    FPreviewOptions = preview;
    FEngineOptions = engine;
    const bool ok = TrptTemplateReader::read(stream, *this, m_errors);
    preview = FPreviewOptions;
    engine = FEngineOptions;
    FPreviewOptions = hostPreview;
    FPreviewOptions.assignTemplateOwned(preview);
    FEngineOptions = hostEngine;
    FEngineOptions.assignTemplateOwned(engine);
    return ok;
}

bool TrptReport::LoadFromData(const QByteArray& data) {
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return LoadFromStream(buffer);
}

bool TrptReport::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        // Clear comes before the append because it also empties m_errors.
        Clear();
        m_errors.append(
            {0, 0, QStringLiteral("cannot open %1: %2").arg(fileName, file.errorString())});
        return false;
    }
    return LoadFromStream(file);
}

bool TrptReport::SaveToStream(QIODevice& stream) const {
    QString error;  // the same text as the stream's errorString()
    return TrptTemplateWriter::write(*this, stream, error);
}

QByteArray TrptReport::SaveToData() const {
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    SaveToStream(buffer);
    return data;
}

}  // namespace report_engine
