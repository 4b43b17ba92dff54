// The template's property tables: one list per object kind, shared by the reader and the writer
// so that everything written is read back the same way.
#pragma once

#include <QString>

#include <functional>
#include <vector>

namespace report_engine {

class TrptADOQuery;
class TrptBand;
class TrptDataPage;
class TrptEngineOptions;
class TrptMemoView;
class TrptPreviewOptions;
class TrptPrintOptions;
class TrptReportOptions;
class TrptReportPage;

namespace template_properties {

template <class T>
struct Property {
    QString name;
    std::function<QString(const T&)> get;
    // Returns an empty text on success, else what is wrong with the value.
    std::function<QString(T&, const QString&)> set;
    // Written by the writer (false for settings a template may carry but that the host keeps).
    bool written = true;
};

template <class T>
using Table = std::vector<Property<T>>;

const Table<TrptMemoView>& memo();
const Table<TrptBand>& band();
const Table<TrptReportPage>& reportPage();
const Table<TrptDataPage>& dataPage();
const Table<TrptADOQuery>& adoQuery();
const Table<TrptReportOptions>& reportOptions();
const Table<TrptPrintOptions>& printOptions();
const Table<TrptPreviewOptions>& previewOptions();
const Table<TrptEngineOptions>& engineOptions();

template <class T>
const Property<T>* find(const Table<T>& table, const QString& name) {
    for (const Property<T>& property : table) {
        if (property.name == name) {
            return &property;
        }
    }
    return nullptr;
}

// Text forms of the shared value types.
QString doubleToText(double value);
bool textToDouble(const QString& text, double& value);

}  // namespace template_properties
}  // namespace report_engine
