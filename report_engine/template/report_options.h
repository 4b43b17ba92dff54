#pragma once

#include "report_engine/template/property.h"

#include <QDateTime>
#include <QString>

namespace report_engine {

// Facts about the report itself. A report without a Name lets the preview use its own caption.
class TrptReportOptions {
    RPT_PROPERTY(QString, Name, QString())
    RPT_PROPERTY(QString, Author, QString())
    RPT_PROPERTY(QString, Description, QString())

public:
    friend bool operator==(const TrptReportOptions&, const TrptReportOptions&) = default;
};

enum class TrptPrintPages { ppAll, ppOdd, ppEven };

// Print settings travel with the template.
class TrptPrintOptions {
    RPT_PROPERTY(QString, Printer, QString())
    RPT_PROPERTY(int, PrintOnSheet, 0)
    RPT_PROPERTY(int, Copies, 1)
    RPT_PROPERTY(bool, Collate, true)
    RPT_PROPERTY(QString, PageNumbers, QString())  // empty: all pages
    RPT_PROPERTY(TrptPrintPages, PrintPages, TrptPrintPages::ppAll)
    RPT_PROPERTY(bool, Reverse, false)
    RPT_PROPERTY(bool, ShowDialog, true)
    RPT_PROPERTY(int, PagesOnSheet, 1)

public:
    friend bool operator==(const TrptPrintOptions&, const TrptPrintOptions&) = default;
};

enum class TrptZoomMode { zmDefault, zmWholePage, zmPageWidth, zmManyPages };

// Preview settings. They belong to the host report component; a template may carry only the
// outline and thumbnail settings and the page-cache size (see TrptReport::LoadFromStream).
class TrptPreviewOptions {
    RPT_PROPERTY(bool, Modal, true)
    RPT_PROPERTY(bool, Maximized, true)
    RPT_PROPERTY(bool, AllowEdit, true)
    RPT_PROPERTY(unsigned, Buttons, 0xFFFFu)
    RPT_PROPERTY(bool, ShowCaptions, false)
    RPT_PROPERTY(double, Zoom, 1.0)
    RPT_PROPERTY(TrptZoomMode, ZoomMode, TrptZoomMode::zmDefault)
    // The ones below are the template's.
    RPT_PROPERTY(bool, OutlineVisible, false)
    RPT_PROPERTY(int, OutlineWidth, 120)
    RPT_PROPERTY(bool, OutlineExpand, true)
    RPT_PROPERTY(int, PagesInCache, 50)
    RPT_PROPERTY(bool, ThumbnailVisible, false)

public:
    // Takes the template-owned settings of other, keeps the rest.
    void assignTemplateOwned(const TrptPreviewOptions& other);
    friend bool operator==(const TrptPreviewOptions&, const TrptPreviewOptions&) = default;
};

// Preview toolbar flags (bit n of Buttons).
enum TrptPreviewButton : unsigned {
    PbPrint = 1u << 0,
    PbLoad = 1u << 1,
    PbSave = 1u << 2,
    PbExport = 1u << 3,
    PbZoom = 1u << 4,
    PbFind = 1u << 5,
    PbOutline = 1u << 6,
    PbPageSetup = 1u << 7,
    PbTools = 1u << 8,
    PbEdit = 1u << 9,
    PbNavigator = 1u << 10,
    PbExportQuick = 1u << 11,
    PbNoClose = 1u << 12,
    PbNoFullScreen = 1u << 13,
    PbNoEmail = 1u << 14,
    PbExtra = 1u << 15,
};

// Engine settings. Like the preview settings they belong to the host, except the three that
// change what a template's expressions compute: NULL conversion, division by zero, double pass.
class TrptEngineOptions {
    RPT_PROPERTY(bool, ConvertNulls, true)
    RPT_PROPERTY(bool, ZeroDivisionGivesZero, false)
    RPT_PROPERTY(bool, DoublePass, false)
    // Host-owned.
    RPT_PROPERTY(bool, ShowErrors, true)  // build errors go to the error box
    RPT_PROPERTY(bool, PrintIfEmpty, true)

public:
    void assignTemplateOwned(const TrptEngineOptions& other);
    friend bool operator==(const TrptEngineOptions&, const TrptEngineOptions&) = default;
};

}  // namespace report_engine
