#pragma once

#include "report_engine/export/page_range.h"
#include "report_engine/export/xls_export.h"

#include <QDialog>
#include <QList>

class QCheckBox;
class QFileDialog;
class QLineEdit;
class QProgressDialog;
class QRadioButton;

namespace report_engine {

// The .xls export's options dialog, in the interface language and right to left: the page range
// (all, the current page, or a list such as 1,3,5-12) and one box per setting, each initialised
// from the filter. OK refuses a bad list with a message and stays open; otherwise it applies the
// boxes to the filter (continuous sets SuppressPageHeadersFooters to its state and EmptyLines to
// the opposite) and closes.
class TrptXlsExportDialog : public QDialog {
public:
    TrptXlsExportDialog(TrptXLSExport& filter, int pageCount, int currentPage,
                        QWidget* parent = nullptr);

    void accept() override;

    // The pages (0-based) chosen, valid after OK.
    const QList<int>& pages() const { return m_pages; }

    // For tests and for a look at the dialog.
    QRadioButton* allPagesButton() const { return m_all; }
    QRadioButton* currentPageButton() const { return m_current; }
    QRadioButton* pageListButton() const { return m_list; }
    QLineEdit* pageListEdit() const { return m_listEdit; }
    QCheckBox* box(const QString& settingName) const;
    // The message shown for a refused list (the last one), and whether such messages are shown
    // in a box (tests turn that off).
    QString lastRefusal() const { return m_refusal; }
    void setShowRefusals(bool show) { m_showRefusals = show; }

private:
    TrptXLSExport& m_filter;
    int m_pageCount;
    int m_currentPage;
    QRadioButton* m_all;
    QRadioButton* m_current;
    QRadioButton* m_list;
    QLineEdit* m_listEdit;
    QList<QPair<QString, QCheckBox*>> m_boxes;
    QList<int> m_pages;
    QString m_refusal;
    bool m_showRefusals = true;
};

// The message for a page list that TrptPageList refused, in the interface language.
QString pageListRefusal(const TrptPageList& list, int pageCount);

// The save dialog of the export, set up as the filter says: the proposed name with the .xls
// filter, right to left; the overwrite question is asked by the filter itself, in the interface
// language.
void setUpXlsSaveDialog(QFileDialog& dialog, const QString& proposedName);

// The progress window of the export: right to left, with a Cancel button.
void setUpXlsProgressDialog(QProgressDialog& dialog);

}  // namespace report_engine
