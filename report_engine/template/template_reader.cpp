/*
 * Parses an XML template in one forward pass and fills the caller's report as it goes. The handler
 * for an element turns its attributes into properties through the shared tables or a plain name
 * list, then walks the child elements, each handler leaving the parser on its own end tag. Faults
 * are collected with their position and most do not stop the pass, so one run can show many of
 * them. References to datasets and master bands are only noted while reading and resolved after
 * the last element, because they may point forward. Finally the errors of this run are sorted into
 * text order.
 */
#include "report_engine/template/template_reader.h"

#include "report_engine/template/ado_query.h"
#include "report_engine/template/report.h"
#include "report_engine/template/template_properties.h"

#include <QHash>
#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>
#include <array>
#include <utility>

namespace report_engine {
namespace {

namespace tp = template_properties;

// Pairs element names with band types, matched case-sensitively. The writer's bandElement() holds
// the same pairs in the other direction, so a new band type needs an entry in both, or a written
// template is refused here with an unknown element.
constexpr std::array kBandElements{
    std::pair{"ReportTitle", TrptBandType::btReportTitle},
    std::pair{"PageHeader", TrptBandType::btPageHeader},
    std::pair{"MasterHeader", TrptBandType::btMasterHeader},
    std::pair{"MasterData", TrptBandType::btMasterData},
    std::pair{"MasterFooter", TrptBandType::btMasterFooter},
    std::pair{"PageFooter", TrptBandType::btPageFooter},
    std::pair{"ReportSummary", TrptBandType::btReportSummary},
};

struct Position {
    qint64 line = 0;
    qint64 column = 0;
};

class Reader {
public:
    // The parser reads straight from the stream, and the report and error list are held by
    // reference, so all three must outlive the Reader. The state is good for one run() only.
    Reader(QIODevice& stream, TrptReport& report, TrptTemplateErrors& errors)
        : m_xml(&stream), m_report(report), m_errors(errors) {}

    void run();

private:
    // The parser's position moves with each token. A handler that may report something after
    // reading children, or leave it to checkReferences(), has to save this while its own start tag
    // is still current.
    Position here() const { return {m_xml.lineNumber(), m_xml.columnNumber()}; }
    void error(const QString& message) { error(here(), message); }
    void error(Position at, const QString& message) {
        m_errors.append({at.line, at.column, message});
    }
    QString element() const { return m_xml.name().toString(); }

    template <class T>
    void readAttributes(T& object, const tp::Table<T>& table);
    // Every attribute of the current element must be in allowed; returns the values.
    QHash<QString, QString> readPlainAttributes(const QStringList& allowed,
                                                const QStringList& required);
    // Reports the element and skips it with all its descendants, so one unknown parent gives one
    // error and not one for each child.
    void unknownElement();
    // Reads child elements of the current one, calling child for each start element.
    template <class F>
    void readChildren(F child);
    void claimName(const QString& name, const QString& kind);

    void readReport();
    void readDataSetList();
    void readVariables();
    void readDataPage();
    void readAdoQuery();
    void readParameters(TrptADOQuery& query);
    void readFieldAliases(TrptADOQuery& query);
    void readReportPage();
    void readBand(TrptReportPage& page, TrptBandType type);
    void readMemo(TrptBand& band);
    void checkReferences();

    QXmlStreamReader m_xml;
    TrptReport& m_report;
    TrptTemplateErrors& m_errors;
    // One set of names serves queries, pages, bands and memos together, so a memo may not share a
    // name with a page either.
    QHash<QString, QString> m_names;  // lower-case name -> kind, for duplicates

    struct Reference {
        Position at;
        QString dataSet;
        QString what;
    };
    // Filled during the pass and looked up only in checkReferences(). The saved position lets the
    // late error still point at the element that holds the reference.
    QList<Reference> m_dataSetReferences;
    struct BandReference {
        Position at;
        // Points at the page owned by the report, not at a copy. It is used after parsing ends, so
        // the page must stay in place until then.
        TrptReportPage* page;
        QString band;
        QString what;
    };
    QList<BandReference> m_bandReferences;
};

// Must run before readChildren(), since the parser offers the attributes only while the start tag
// is the current token. The table's setter does both conversion and checking; a refused value is
// reported and the loop goes on to the next attribute. Properties without an attribute keep the
// value the object already had, which is how the defaults left out by the writer come back.
template <class T>
void Reader::readAttributes(T& object, const tp::Table<T>& table) {
    for (const QXmlStreamAttribute& attribute : m_xml.attributes()) {
        const QString name = attribute.qualifiedName().toString();
        const tp::Property<T>* property = tp::find(table, name);
        if (property == nullptr) {
            error(QStringLiteral("unknown property \"%1\" of %2").arg(name, element()));
            continue;
        }
        const QString value = attribute.value().toString();
        const QString problem = property->set(object, value);
        if (!problem.isEmpty()) {
            // Passing all the texts in one arg() call replaces the markers in a single pass, so a
            // value that itself contains "%1" is shown as it stands.
            error(QStringLiteral("bad value \"%1\" of %2.%3: %4")
                      .arg(value, element(), name, problem));
        }
    }
}

// Used for elements that have no property table. With two empty lists it accepts no attributes at
// all, and callers then ignore the result. An attribute that is present but empty satisfies
// required, because only its presence is tested; callers that need text check for that themselves.
QHash<QString, QString> Reader::readPlainAttributes(const QStringList& allowed,
                                                    const QStringList& required) {
    QHash<QString, QString> values;
    for (const QXmlStreamAttribute& attribute : m_xml.attributes()) {
        const QString name = attribute.qualifiedName().toString();
        if (!allowed.contains(name)) {
            error(QStringLiteral("unknown property \"%1\" of %2").arg(name, element()));
            continue;
        }
        values.insert(name, attribute.value().toString());
    }
    for (const QString& name : required) {
        if (!values.contains(name)) {
            error(QStringLiteral("%1 without %2").arg(element(), name));
        }
    }
    return values;
}

void Reader::unknownElement() {
    error(QStringLiteral("unknown element <%1>").arg(element()));
    m_xml.skipCurrentElement();
}

// Ends at the end tag of the current element or at a syntax error. The callback must consume its
// element up to and including its end tag, by readChildren(), readElementText() or
// skipCurrentElement(). If it did not, the next call would meet the child's end tag, take it for
// the parent's, and end the loop with siblings unread.
template <class F>
void Reader::readChildren(F child) {
    while (m_xml.readNextStartElement()) {
        child();
    }
}

void Reader::claimName(const QString& name, const QString& kind) {
    if (name.isEmpty()) {
        error(QStringLiteral("%1 without Name").arg(kind));
        return;
    }
    // Names are compared without regard to case: after "Memo1", a later "MEMO1" is a duplicate.
    // The first holder keeps the entry, and the caller still adds the second object to the report,
    // so its children are read and checked as well.
    const QString key = name.toLower();
    if (m_names.contains(key)) {
        error(
            QStringLiteral("duplicate name \"%1\" (already used by a %2)").arg(name, m_names[key]));
        return;
    }
    m_names.insert(key, kind);
}

void Reader::run() {
    // Read token by token up to the root so that a DTD can be refused before it is used.
    while (!m_xml.atEnd()) {
        const auto token = m_xml.readNext();
        // Returning here means no entity declared by the template is ever expanded, and nothing of
        // the report has been read yet.
        if (token == QXmlStreamReader::DTD) {
            error(QStringLiteral("document type declarations are not allowed"));
            return;
        }
        if (token == QXmlStreamReader::StartElement) {
            if (element() != u"Report") {
                error(QStringLiteral("the root element is <%1>, not <Report>").arg(element()));
                return;
            }
            readReport();
            break;
        }
    }
    // Anything after the root, and syntax errors anywhere.
    while (!m_xml.hasError() && !m_xml.atEnd()) {
        m_xml.readNext();
    }
    // A syntax error cuts the pass short, and datasets or bands further down were then never read.
    // Checking references at that point would report good ones as missing, so it is skipped.
    if (m_xml.hasError()) {
        error(QStringLiteral("XML: %1").arg(m_xml.errorString()));
        return;
    }
    checkReferences();
}

void Reader::readReport() {
    // A template without Version is accepted. Another version is reported, but its content is
    // still read, so errors in it are listed too.
    const auto attributes = readPlainAttributes({QStringLiteral("Version")}, {});
    if (attributes.contains(QStringLiteral("Version")) &&
        attributes.value(QStringLiteral("Version")) != u"1") {
        error(QStringLiteral("unsupported template version \"%1\"")
                  .arg(attributes.value(QStringLiteral("Version"))));
    }
    readChildren([this] {
        const QString name = element();
        if (name == u"ReportOptions") {
            // These options are changed on a copy and set back, while the other option groups are
            // edited in place through the reference their getter returns. As the copy starts from
            // the current values, a second ReportOptions element adds to the first.
            TrptReportOptions options = m_report.ReportOptions();
            readAttributes(options, tp::reportOptions());
            m_report.SetReportOptions(options);
            // These elements have no children of their own. The call is still needed: it reports
            // any that appear and moves the parser to the end tag.
            readChildren([this] { unknownElement(); });
        } else if (name == u"PrintOptions") {
            readAttributes(m_report.PrintOptions(), tp::printOptions());
            readChildren([this] { unknownElement(); });
        } else if (name == u"PreviewOptions") {
            readAttributes(m_report.PreviewOptions(), tp::previewOptions());
            readChildren([this] { unknownElement(); });
        } else if (name == u"EngineOptions") {
            readAttributes(m_report.EngineOptions(), tp::engineOptions());
            readChildren([this] { unknownElement(); });
        } else if (name == u"DataSets") {
            readDataSetList();
        } else if (name == u"Variables") {
            readVariables();
        } else if (name == u"Script") {
            readPlainAttributes({}, {});
            // A child element inside the text raises a parser error, which ends the whole pass,
            // unlike an unknown element elsewhere. A second Script element replaces the text of
            // the first.
            m_report.SetScript(m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement));
        } else if (name == u"DataPage") {
            readDataPage();
        } else if (name == u"ReportPage") {
            readReportPage();
        } else {
            unknownElement();
        }
    });
}

void Reader::readDataSetList() {
    readPlainAttributes({}, {});
    // Starting from the report's current list makes a repeated DataSets element extend it instead
    // of replacing it.
    QStringList names = m_report.DataSets();
    readChildren([this, &names] {
        if (element() != u"DataSet") {
            unknownElement();
            return;
        }
        const Position at = here();
        const auto values = readPlainAttributes({QStringLiteral("Name")}, {QStringLiteral("Name")});
        const QString name = values.value(QStringLiteral("Name"));
        if (!name.isEmpty()) {
            names << name;
            // The writer puts this list ahead of the DataPage that holds the queries, so a lookup
            // at this point would fail for valid templates.
            m_dataSetReferences.append({at, name, QStringLiteral("the report's dataset list")});
        }
        readChildren([this] { unknownElement(); });
    });
    m_report.SetDataSets(names);
}

void Reader::readVariables() {
    readPlainAttributes({}, {});
    QList<TrptVariable> variables = m_report.Variables();
    readChildren([this, &variables] {
        if (element() != u"Variable") {
            unknownElement();
            return;
        }
        const auto values = readPlainAttributes({QStringLiteral("Name"), QStringLiteral("Value")},
                                                {QStringLiteral("Name")});
        const QString name = values.value(QStringLiteral("Name"));
        if (!name.isEmpty()) {
            bool duplicate = false;
            for (const TrptVariable& variable : variables) {
                // Variables are kept apart from the object names in m_names, so a variable may be
                // called the same as a memo. Among themselves they are compared without case, and
                // the first one stays.
                duplicate = duplicate || variable.Name.compare(name, Qt::CaseInsensitive) == 0;
            }
            if (duplicate) {
                error(QStringLiteral("duplicate variable \"%1\"").arg(name));
            } else {
                variables.append({name, values.value(QStringLiteral("Value"))});
            }
        }
        readChildren([this] { unknownElement(); });
    });
    m_report.SetVariables(variables);
}

void Reader::readDataPage() {
    readAttributes(m_report.DataPage(), tp::dataPage());
    readChildren([this] {
        if (element() == u"ADOQuery") {
            readAdoQuery();
        } else {
            unknownElement();
        }
    });
}

void Reader::readAdoQuery() {
    auto query = std::make_unique<TrptADOQuery>();
    readAttributes(*query, tp::adoQuery());
    // The name is itself one of the attributes, so it can be claimed only after they have been
    // applied. The same order holds for pages, bands and memos.
    claimName(query->Name(), QStringLiteral("ADOQuery"));
    readChildren([this, &query] {
        const QString name = element();
        if (name == u"SQL") {
            readPlainAttributes({}, {});
            query->SetSQL(m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement));
        } else if (name == u"Parameters") {
            readParameters(*query);
        } else if (name == u"FieldAliases") {
            readFieldAliases(*query);
        } else {
            unknownElement();
        }
    });
    // The query is handed over only when complete, so nothing may use the local pointer after this
    // line.
    m_report.DataPage().addDataSet(std::move(query));
}

void Reader::readParameters(TrptADOQuery& query) {
    readPlainAttributes({}, {});
    QList<TrptQueryParameter> parameters = query.Parameters();
    readChildren([this, &parameters] {
        if (element() != u"Parameter") {
            unknownElement();
            return;
        }
        const auto values = readPlainAttributes(
            {QStringLiteral("Name"), QStringLiteral("DataType"), QStringLiteral("Expression")},
            {QStringLiteral("Name")});
        // Optional attributes that are absent become empty texts, which matches the writer leaving
        // empty ones out. Parameters keep their order in the text, and a repeated name adds
        // another entry.
        parameters.append({values.value(QStringLiteral("Name")),
                           values.value(QStringLiteral("DataType")),
                           values.value(QStringLiteral("Expression"))});
        readChildren([this] { unknownElement(); });
    });
    query.SetParameters(parameters);
}

void Reader::readFieldAliases(TrptADOQuery& query) {
    readPlainAttributes({}, {});
    QList<TrptFieldAlias> aliases = query.FieldAliases();
    readChildren([this, &aliases] {
        if (element() != u"Alias") {
            unknownElement();
            return;
        }
        const auto values = readPlainAttributes({QStringLiteral("Field"), QStringLiteral("Alias")},
                                                {QStringLiteral("Field"), QStringLiteral("Alias")});
        const QString field = values.value(QStringLiteral("Field"));
        const QString alias = values.value(QStringLiteral("Alias"));
        for (const TrptFieldAlias& entry : aliases) {
            // Only the alias has to be unique, ignoring case; one field may have several aliases.
            if (entry.Alias.compare(alias, Qt::CaseInsensitive) == 0) {
                error(QStringLiteral("duplicate field alias \"%1\"").arg(alias));
                // The early return must still consume this element, or the loop over the aliases
                // would end here and the rest would not be read.
                readChildren([this] { unknownElement(); });
                return;
            }
        }
        // Tests presence and not content, so an empty text that was written out explicitly is
        // kept.
        if (values.contains(QStringLiteral("Field")) && values.contains(QStringLiteral("Alias"))) {
            aliases.append({field, alias});
        }
        readChildren([this] { unknownElement(); });
    });
    query.SetFieldAliases(aliases);
}

void Reader::readReportPage() {
    auto page = std::make_unique<TrptReportPage>();
    readAttributes(*page, tp::reportPage());
    claimName(page->Name(), QStringLiteral("ReportPage"));
    // Reported and then raised to 1, so that the page that is kept has at least one column.
    if (page->Columns() < 1) {
        error(QStringLiteral("ReportPage.Columns must be at least 1"));
        page->SetColumns(1);
    }
    if (page->PaperWidth() > TrptReportPage::MaxPaperMm ||
        page->PaperHeight() > TrptReportPage::MaxPaperMm) {
        error(QStringLiteral("the paper of page \"%1\" is %2 x %3 mm; no side may exceed %4 mm")
                  .arg(page->Name(), tp::doubleToText(page->PaperWidth()),
                       tp::doubleToText(page->PaperHeight()),
                       tp::doubleToText(TrptReportPage::MaxPaperMm)));
        // What is kept of a refused page must still be drawable.
        page->SetPaperWidth(std::min(page->PaperWidth(), TrptReportPage::MaxPaperMm));
        page->SetPaperHeight(std::min(page->PaperHeight(), TrptReportPage::MaxPaperMm));
    }
    // Compared after the paper was cut to its limit, so the margins are judged against the size
    // that is kept. Margins that just use up the paper are refused too: 100 and 110 on a width of
    // 210 leave 0. The page is only reported and stays in the report.
    if (page->LeftMargin() + page->RightMargin() >= page->PaperWidth() ||
        page->TopMargin() + page->BottomMargin() >= page->PaperHeight()) {
        error(
            QStringLiteral("the margins of page \"%1\" leave no printable area").arg(page->Name()));
    }
    // The page goes into the report before its bands are read, because the band references noted
    // below need its final address.
    TrptReportPage* added = m_report.AddPage(std::move(page));
    readChildren([this, added] {
        const QString name = element();
        for (const auto& [elementName, type] : kBandElements) {
            if (name == QLatin1String(elementName)) {
                readBand(*added, type);
                return;
            }
        }
        unknownElement();
    });
}

void Reader::readBand(TrptReportPage& page, TrptBandType type) {
    const Position at = here();
    // The type is given at construction, so defaults that depend on it are in place before the
    // attributes override them.
    auto band = std::make_unique<TrptBand>(type);
    readAttributes(*band, tp::band());
    claimName(band->Name(), element());
    if (!band->DataSet().isEmpty()) {
        m_dataSetReferences.append(
            {at, band->DataSet(), QStringLiteral("band \"%1\"").arg(band->Name())});
    }
    if (!band->MasterBand().isEmpty()) {
        // The page is stored along with the name because a master band is looked for on the band's
        // own page only. It may stand after the band that names it.
        m_bandReferences.append({at, &page, band->MasterBand(), band->Name()});
    }
    TrptBand* added = page.addBand(std::move(band));
    readChildren([this, added] {
        if (element() == u"Memo") {
            readMemo(*added);
        } else {
            unknownElement();
        }
    });
}

void Reader::readMemo(TrptBand& band) {
    const Position at = here();
    auto memo = std::make_unique<TrptMemoView>();
    readAttributes(*memo, tp::memo());
    claimName(memo->Name(), QStringLiteral("Memo"));
    if (!memo->DataSet().isEmpty()) {
        m_dataSetReferences.append(
            {at, memo->DataSet(), QStringLiteral("memo \"%1\"").arg(memo->Name())});
    }
    // True when exactly one of the two is set. Both empty is a memo without a field, and both
    // filled is a bound one.
    if (memo->DataSet().isEmpty() != memo->DataField().isEmpty()) {
        error(at, QStringLiteral("memo \"%1\" needs both DataSet and DataField").arg(memo->Name()));
    }
    // The sign and full turns do not matter: -90 and 450 both leave 0, while 45 leaves 45 and is
    // reported. The value itself is not changed.
    if (memo->Rotation() % 90 != 0) {
        error(at,
              QStringLiteral("memo \"%1\": Rotation must be a multiple of 90").arg(memo->Name()));
    }
    if (memo->Frame().Typ() < 0 || memo->Frame().Typ() > 15) {
        error(at, QStringLiteral("memo \"%1\": Frame.Typ must be 0 to 15").arg(memo->Name()));
    }
    if (!TrptFont::isValidHeight(memo->Font().Height())) {
        error(at, QStringLiteral("memo \"%1\": Font.Height %2 is out of range; it must be from "
                                 "-%3 to -1 (a character height) or 1 to %3 (a cell height)")
                      .arg(memo->Name())
                      .arg(memo->Font().Height())
                      .arg(TrptFont::MaxHeight));
        // An invalid height is replaced by that of a default-made font, and the other font
        // settings stay. The font is changed on a copy and set back before the memo is handed to
        // the band.
        TrptFont font = memo->Font();
        font.SetHeight(TrptFont().Height());
        memo->SetFont(font);
    }
    band.addMemo(std::move(memo));
    readChildren([this] { unknownElement(); });
}

// Needs the complete report, so it runs last and only after a pass without syntax errors. Its
// errors land at the end of the list although their positions lie further up, which is why read()
// sorts afterwards.
void Reader::checkReferences() {
    for (const Reference& reference : m_dataSetReferences) {
        if (m_report.FindDataSet(reference.dataSet) == nullptr) {
            error(reference.at, QStringLiteral("%1 names the dataset \"%2\", which does not exist")
                                    .arg(reference.what, reference.dataSet));
        }
    }
    for (const BandReference& reference : m_bandReferences) {
        const TrptBand* master = reference.page->findBand(reference.band);
        // A band that exists on the page but has another type, such as a page header, is refused
        // just like a missing one.
        if (master == nullptr || master->type() != TrptBandType::btMasterData) {
            error(reference.at,
                  QStringLiteral("band \"%1\" names \"%2\" as its master band, which is no master "
                                 "data band of its page")
                      .arg(reference.what, reference.band));
        }
    }
}

}  // namespace

bool TrptTemplateReader::read(QIODevice& stream, TrptReport& report, TrptTemplateErrors& errors) {
    // Errors already in the list on entry are left where they are and do not affect the result;
    // only those added from here on are sorted and counted.
    const qsizetype before = errors.size();
    Reader(stream, report, errors).run();
    // References are checked at the end; report everything in the order of the text.
    std::stable_sort(errors.begin() + before, errors.end(),
                     [](const TrptTemplateError& a, const TrptTemplateError& b) {
                         // Line decides first, then column, so (3, 40) comes before (12, 2). Two
                         // bad attributes of one element share a position, and the stable sort
                         // keeps them in the order they were found.
                         return std::pair(a.Line, a.Column) < std::pair(b.Line, b.Column);
                     });
    return errors.size() == before;
}

}  // namespace report_engine
