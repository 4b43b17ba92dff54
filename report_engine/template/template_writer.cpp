/*
 * Writes a report as an XML template in one pass: option groups, dataset list, variables and
 * script first, then the data page with its queries, then the pages with their bands and memos.
 * Properties go through the same tables the reader uses, and those equal to a default-made object
 * are left out, since the reader starts from such an object. Sections without content are mostly
 * omitted for the same reason. Device failures are not checked on the way but once at the end,
 * where the device's own message is passed to the caller.
 */
#include "report_engine/template/template_writer.h"

#include "report_engine/template/ado_query.h"
#include "report_engine/template/report.h"
#include "report_engine/template/template_properties.h"

#include <QIODevice>
#include <QXmlStreamWriter>

namespace report_engine {
namespace {

namespace tp = template_properties;

// Has to agree with kBandElements in the reader, or the band cannot be read back. The switch has
// no default branch, so a compiler can warn about an enumerator that is not handled; the empty
// text after it is reached only by a value outside those listed.
QString bandElement(TrptBandType type) {
    switch (type) {
        case TrptBandType::btReportTitle:
            return QStringLiteral("ReportTitle");
        case TrptBandType::btPageHeader:
            return QStringLiteral("PageHeader");
        case TrptBandType::btMasterHeader:
            return QStringLiteral("MasterHeader");
        case TrptBandType::btMasterData:
            return QStringLiteral("MasterData");
        case TrptBandType::btMasterFooter:
            return QStringLiteral("MasterFooter");
        case TrptBandType::btPageFooter:
            return QStringLiteral("PageFooter");
        case TrptBandType::btReportSummary:
            return QStringLiteral("ReportSummary");
    }
    return {};
}

class Writer {
public:
    // The line breaks and indents go between elements only, where the reader skips them. Text such
    // as a script or SQL gets none added.
    explicit Writer(QIODevice& stream) : m_xml(&stream) { m_xml.setAutoFormatting(true); }

    bool run(const TrptReport& report);

private:
    // Properties that differ from a default-made object, plus those always written.
    template <class T>
    void attributes(const T& object, const T& defaults, const tp::Table<T>& table,
                    const QStringList& always = {}) {
        for (const tp::Property<T>& property : table) {
            if (!property.written) {
                continue;
            }
            const QString value = property.get(object);
            // Values are compared in their text form, so two that print the same count as equal.
            // Names listed in always are written even at their default; this is used for Name,
            // which the reader demands for queries, pages, bands and memos.
            if (always.contains(property.name) || value != property.get(defaults)) {
                m_xml.writeAttribute(property.name, value);
            }
        }
    }
    // Applies the same test as attributes() without the always list, so that a group with nothing
    // to say gets no element. The two tests must stay alike, or settings would be lost with their
    // element or empty elements would appear.
    template <class T>
    bool differs(const T& object, const T& defaults, const tp::Table<T>& table) {
        for (const tp::Property<T>& property : table) {
            if (property.written && property.get(object) != property.get(defaults)) {
                return true;
            }
        }
        return false;
    }
    // Element text with carriage returns kept: XML would turn a bare CR into LF when read.
    void text(const QString& text);

    QXmlStreamWriter m_xml;
};

void Writer::text(const QString& value) {
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] == u'\r') {
            m_xml.writeCharacters(value.mid(start, i - start));
            // Gives the character reference for CR, which a parser does not normalise. For
            // "a\r\nb" the loop writes "a", then the reference, and the rest after it is "\nb", so
            // both characters come back.
            m_xml.writeEntityReference(QStringLiteral("#13"));
            start = i + 1;
        }
    }
    m_xml.writeCharacters(value.mid(start));
}

bool Writer::run(const TrptReport& report) {
    const QStringList name{QStringLiteral("Name")};
    m_xml.writeStartDocument();
    m_xml.writeStartElement(QStringLiteral("Report"));
    // The reader reports an error for any other value, so the two must change together.
    m_xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("1"));

    // A property left out takes the default in force when the template is read. Changing a default
    // in one of these classes therefore also changes what templates already written mean.
    const TrptReportOptions reportDefaults;
    if (differs(report.ReportOptions(), reportDefaults, tp::reportOptions())) {
        m_xml.writeStartElement(QStringLiteral("ReportOptions"));
        attributes(report.ReportOptions(), reportDefaults, tp::reportOptions());
        m_xml.writeEndElement();
    }
    const TrptPrintOptions printDefaults;
    if (differs(report.PrintOptions(), printDefaults, tp::printOptions())) {
        m_xml.writeStartElement(QStringLiteral("PrintOptions"));
        attributes(report.PrintOptions(), printDefaults, tp::printOptions());
        m_xml.writeEndElement();
    }
    const TrptPreviewOptions previewDefaults;
    if (differs(report.PreviewOptions(), previewDefaults, tp::previewOptions())) {
        m_xml.writeStartElement(QStringLiteral("PreviewOptions"));
        attributes(report.PreviewOptions(), previewDefaults, tp::previewOptions());
        m_xml.writeEndElement();
    }
    const TrptEngineOptions engineDefaults;
    if (differs(report.EngineOptions(), engineDefaults, tp::engineOptions())) {
        m_xml.writeStartElement(QStringLiteral("EngineOptions"));
        attributes(report.EngineOptions(), engineDefaults, tp::engineOptions());
        m_xml.writeEndElement();
    }
    if (!report.DataSets().isEmpty()) {
        m_xml.writeStartElement(QStringLiteral("DataSets"));
        for (const QString& dataSet : report.DataSets()) {
            m_xml.writeEmptyElement(QStringLiteral("DataSet"));
            // An element begun with writeEmptyElement() still takes attributes until the next item
            // is written, and it closes itself. An extra writeEndElement() here would close
            // DataSets instead.
            m_xml.writeAttribute(QStringLiteral("Name"), dataSet);
        }
        m_xml.writeEndElement();
    }
    if (!report.Variables().isEmpty()) {
        m_xml.writeStartElement(QStringLiteral("Variables"));
        for (const TrptVariable& variable : report.Variables()) {
            m_xml.writeEmptyElement(QStringLiteral("Variable"));
            m_xml.writeAttribute(QStringLiteral("Name"), variable.Name);
            m_xml.writeAttribute(QStringLiteral("Value"), variable.Value);
        }
        m_xml.writeEndElement();
    }
    if (!report.Script().isEmpty()) {
        m_xml.writeStartElement(QStringLiteral("Script"));
        text(report.Script());
        m_xml.writeEndElement();
    }

    const TrptDataPage& dataPage = report.DataPage();
    // Written even when nothing differs from the defaults, unlike the option groups above.
    m_xml.writeStartElement(QStringLiteral("DataPage"));
    attributes(dataPage, TrptDataPage(), tp::dataPage(), name);
    const TrptADOQuery queryDefaults;
    for (const auto& dataSet : dataPage.dataSets()) {
        // ADOQuery is the only dataset element of the format, so datasets of another kind are
        // passed over.
        const auto* query = dynamic_cast<const TrptADOQuery*>(dataSet.get());
        if (query == nullptr) {
            continue;
        }
        m_xml.writeStartElement(QStringLiteral("ADOQuery"));
        attributes(*query, queryDefaults, tp::adoQuery(), name);
        if (!query->SQL().isEmpty()) {
            m_xml.writeStartElement(QStringLiteral("SQL"));
            text(query->SQL());
            m_xml.writeEndElement();
        }
        if (!query->Parameters().isEmpty()) {
            m_xml.writeStartElement(QStringLiteral("Parameters"));
            for (const TrptQueryParameter& parameter : query->Parameters()) {
                m_xml.writeEmptyElement(QStringLiteral("Parameter"));
                m_xml.writeAttribute(QStringLiteral("Name"), parameter.Name);
                // The reader gives an empty text for an absent DataType or Expression, so nothing
                // is lost by leaving out an empty one. Name is required there and is written in
                // any case.
                if (!parameter.DataType.isEmpty()) {
                    m_xml.writeAttribute(QStringLiteral("DataType"), parameter.DataType);
                }
                if (!parameter.Expression.isEmpty()) {
                    m_xml.writeAttribute(QStringLiteral("Expression"), parameter.Expression);
                }
            }
            m_xml.writeEndElement();
        }
        if (!query->FieldAliases().isEmpty()) {
            m_xml.writeStartElement(QStringLiteral("FieldAliases"));
            for (const TrptFieldAlias& alias : query->FieldAliases()) {
                m_xml.writeEmptyElement(QStringLiteral("Alias"));
                // Both attributes are written even when empty, because the reader takes an entry
                // only if both are present.
                m_xml.writeAttribute(QStringLiteral("Field"), alias.Field);
                m_xml.writeAttribute(QStringLiteral("Alias"), alias.Alias);
            }
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
    }
    m_xml.writeEndElement();

    const TrptReportPage pageDefaults;
    const TrptMemoView memoDefaults;
    for (const auto& page : report.Pages()) {
        m_xml.writeStartElement(QStringLiteral("ReportPage"));
        attributes(*page, pageDefaults, tp::reportPage(), name);
        for (const auto& band : page->bands()) {
            // Defaults are made for each band with its own type, just as the reader constructs it.
            // Comparing with a band of another type could drop a value that the reader would then
            // fill in differently.
            const TrptBand bandDefaults(band->type());
            m_xml.writeStartElement(bandElement(band->type()));
            attributes(*band, bandDefaults, tp::band(), name);
            for (const auto& memo : band->memos()) {
                m_xml.writeStartElement(QStringLiteral("Memo"));
                attributes(*memo, memoDefaults, tp::memo(), name);
                m_xml.writeEndElement();
            }
            m_xml.writeEndElement();
        }
        m_xml.writeEndElement();
    }

    m_xml.writeEndElement();
    m_xml.writeEndDocument();
    // The stream writer remembers a failure and ignores later writes, so this single test covers
    // the whole document.
    return !m_xml.hasError();
}

}  // namespace

// The error text is touched only on failure. Output goes straight to the stream, so a failed call
// can leave part of a document there, and the caller has to discard it.
bool TrptTemplateWriter::write(const TrptReport& report, QIODevice& stream, QString& error) {
    if (Writer(stream).run(report)) {
        return true;
    }
    // The XML writer fails only when its device does.
    error = stream.errorString();
    return false;
}

}  // namespace report_engine
