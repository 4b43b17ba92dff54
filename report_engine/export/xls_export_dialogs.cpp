/*
 * Builds the options dialog and prepares the save and progress dialogs for the .xls export. The
 * options dialog copies the filter's settings into its controls when constructed and writes them
 * back only in accept(), after a typed page list has parsed, so a cancel or a refused list leaves
 * the filter untouched. Check boxes are found again by name: the table in the constructor and the
 * lookups in accept() must use the same strings. The two set-up functions change dialogs that the
 * caller owns, shows and destroys.
 */
#include "report_engine/export/xls_export_dialogs.h"

#include "report_engine/export/page_range.h"
#include "report_engine/resources/ui_texts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace report_engine {
namespace {

QString text(const char* key, const char* fallback) {
    return TrptUiTexts::instance().text(QString::fromLatin1(key), QString::fromUtf8(fallback));
}

}  // namespace

// Turns a parse result into the message shown to the user, shared by the dialog and by
// PagesToExport(). An accepted list gives an empty string.
QString pageListRefusal(const TrptPageList& list, int pageCount) {
    switch (list.Error) {
        case TrptPageList::Fault::None:
            return QString();
        case TrptPageList::Fault::Empty:
            return text("ExportEmptyPageList",
                        "The page list is empty. Type page numbers, such as 1,3,5-12.");
        // Part has already matched the digit pattern in this case, so inserting it first cannot
        // bring in a stray %2 before the page count is filled in.
        case TrptPageList::Fault::Beyond:
            return text("ExportPageBeyond",
                        "Page \"%1\" is not in the report. The report has %2 pages.")
                .arg(list.Part)
                .arg(pageCount);
        // Covers Syntax, Zero and Backwards, so "0", "7-3" and "abc" share one wording and differ
        // only in the quoted part.
        default:
            return text("ExportBadPageList",
                        "The page list is wrong: \"%1\". Separate page numbers and ranges by "
                        "commas, "
                        "such as 1,3,5-12.")
                .arg(list.Part);
    }
}

// Keeps a reference to filter, which must therefore outlive the dialog.
TrptXlsExportDialog::TrptXlsExportDialog(TrptXLSExport& filter, int pageCount, int currentPage,
                                         QWidget* parent)
    : QDialog(parent), m_filter(filter), m_pageCount(pageCount), m_currentPage(currentPage) {
    setWindowTitle(text("ExportOptionsCaption", "Export to Excel"));
    setLayoutDirection(Qt::RightToLeft);

    auto* range = new QGroupBox(text("ExportPageRange", "Page range"), this);
    auto* rangeLayout = new QGridLayout(range);
    m_all = new QRadioButton(text("ExportAllPages", "All"), range);
    m_current = new QRadioButton(text("ExportCurrentPage", "Current page"), range);
    m_list = new QRadioButton(text("ExportPageList", "Pages:"), range);
    // The stored list is shown even when another range is selected, so an earlier list can be
    // chosen again without retyping.
    m_listEdit = new QLineEdit(filter.PageList(), range);
    // Page numbers are typed with ASCII digits, whatever the direction around them.
    m_listEdit->setLayoutDirection(Qt::LeftToRight);
    m_listEdit->setPlaceholderText(QStringLiteral("1,3,5-12"));
    auto* hint = new QLabel(
        text("ExportPageListHint", "Separate page numbers and ranges by commas, such as 1,3,5-12"),
        range);
    hint->setWordWrap(true);
    // Makes the three buttons exclusive; the group has no appearance of its own and does not
    // affect the layout.
    auto* group = new QButtonGroup(this);
    group->addButton(m_all);
    group->addButton(m_current);
    group->addButton(m_list);
    rangeLayout->addWidget(m_all, 0, 0, 1, 2);
    rangeLayout->addWidget(m_current, 1, 0, 1, 2);
    rangeLayout->addWidget(m_list, 2, 0);
    rangeLayout->addWidget(m_listEdit, 2, 1);
    rangeLayout->addWidget(hint, 3, 0, 1, 2);
    switch (filter.PageRange()) {
        case TrptXlsPageRange::Current:
            m_current->setChecked(true);
            break;
        case TrptXlsPageRange::List:
            m_list->setChecked(true);
            break;
        default:
            m_all->setChecked(true);
            break;
    }
    // Set by hand because the buttons were checked before the signal below was connected, so that
    // first change is not seen by the field.
    m_listEdit->setEnabled(m_list->isChecked());
    connect(m_list, &QRadioButton::toggled, m_listEdit, &QLineEdit::setEnabled);
    // Typing a list chooses it.
    connect(m_listEdit, &QLineEdit::textEdited, this, [this] { m_list->setChecked(true); });

    auto* options = new QGroupBox(text("ExportOptions", "Options"), this);
    auto* optionsLayout = new QGridLayout(options);
    // Name is the lookup key for box(), while Key and Fallback only choose the visible caption.
    // Renaming a Name here without changing accept() would make box() return null there, and
    // accept() uses the result unchecked.
    const struct {
        const char* Name;
        const char* Key;
        const char* Fallback;
        bool Value;
    } boxes[] = {
        {"Continuous", "ExportContinuous", "Continuous", filter.SuppressPageHeadersFooters()},
        {"MergeCells", "ExportMergeCells", "Merge cells", filter.MergeCells()},
        {"Wysiwyg", "ExportWysiwyg", "WYSIWYG", filter.Wysiwyg()},
        {"ExportPictures", "ExportPictures", "Pictures", filter.ExportPictures()},
        {"AsText", "ExportAsText", "As text", filter.AsText()},
        {"Background", "ExportBackground", "Background", filter.Background()},
        {"FastExport", "ExportFast", "Fast export", filter.FastExport()},
        {"PageBreaks", "ExportPageBreaks", "Page breaks", filter.PageBreaks()},
        {"GridLines", "ExportGridLines", "Grid lines", filter.GridLines()},
        {"OpenAfterExport", "ExportOpenAfter", "Open after export", filter.OpenAfterExport()},
    };
    int index = 0;
    for (const auto& b : boxes) {
        auto* box = new QCheckBox(text(b.Key, b.Fallback), options);
        box->setChecked(b.Value);
        // Two boxes to a row: index 3 goes to row 1, column 1, and the ten boxes fill five rows.
        optionsLayout->addWidget(box, index / 2, index % 2);
        m_boxes.append({QString::fromLatin1(b.Name), box});
        ++index;
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(text("Ok", "OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(text("Cancel", "Cancel"));
    // accept() is virtual, so this connection reaches the override below and OK runs the page list
    // check before closing.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(range);
    layout->addWidget(options);
    layout->addWidget(buttons);
}

// Searches the pairs in order; a name that was not added in the constructor gives null.
QCheckBox* TrptXlsExportDialog::box(const QString& settingName) const {
    for (const auto& [name, box] : m_boxes) {
        if (name == settingName) {
            return box;
        }
    }
    return nullptr;
}

// Everything that can be refused is checked before the first setter runs, so the filter never ends
// up with half of the dialog's choices.
void TrptXlsExportDialog::accept() {
    QList<int> pages;
    if (m_list->isChecked()) {
        const TrptPageList list = TrptPageList::parse(m_listEdit->text(), m_pageCount);
        if (!list.ok()) {
            // Kept in the member even when m_showRefusals is off, in which case no message box
            // interrupts and the refusal can only be read from there.
            m_refusal = pageListRefusal(list, m_pageCount);
            if (m_showRefusals) {
                QMessageBox box(QMessageBox::Warning, text("ErrorCaption", "Error"), m_refusal,
                                QMessageBox::Ok, this);
                box.setLayoutDirection(Qt::RightToLeft);
                box.button(QMessageBox::Ok)->setText(text("Ok", "OK"));
                box.exec();
            }
            // Focus and selection return to the bad list, so that typing replaces it.
            m_listEdit->setFocus();
            m_listEdit->selectAll();
            return;  // the dialog stays open
        }
        pages = list.Pages;
    } else if (m_current->isChecked()) {
        // Forces the page into the report: with 12 pages, -1 becomes 0 and 12 becomes 11. The
        // inner max matters for an empty report, where the upper bound would be -1 and clamp()
        // requires it not to be below the lower one; the result is then page 0.
        pages = {std::clamp(m_currentPage, 0, std::max(m_pageCount - 1, 0))};
    } else {
        for (int i = 0; i < m_pageCount; ++i) {
            pages.append(i);
        }
    }
    m_pages = pages;
    m_filter.SetPageRange(m_list->isChecked()      ? TrptXlsPageRange::List
                          : m_current->isChecked() ? TrptXlsPageRange::Current
                                                   : TrptXlsPageRange::All);
    // Stored whichever range is selected, so with All or Current the text may be one that would
    // not parse. PagesToExport() reads it only for List, and parses it again there.
    m_filter.SetPageList(m_listEdit->text());
    // One box drives two settings in opposite directions, since EmptyLines has no box of its own.
    // The box starts from SuppressPageHeadersFooters alone: with the defaults, both true, pressing
    // OK without touching it turns EmptyLines off.
    const bool continuous = box(QStringLiteral("Continuous"))->isChecked();
    m_filter.SetSuppressPageHeadersFooters(continuous);
    m_filter.SetEmptyLines(!continuous);
    m_filter.SetMergeCells(box(QStringLiteral("MergeCells"))->isChecked());
    m_filter.SetWysiwyg(box(QStringLiteral("Wysiwyg"))->isChecked());
    m_filter.SetExportPictures(box(QStringLiteral("ExportPictures"))->isChecked());
    m_filter.SetAsText(box(QStringLiteral("AsText"))->isChecked());
    m_filter.SetBackground(box(QStringLiteral("Background"))->isChecked());
    m_filter.SetFastExport(box(QStringLiteral("FastExport"))->isChecked());
    m_filter.SetPageBreaks(box(QStringLiteral("PageBreaks"))->isChecked());
    m_filter.SetGridLines(box(QStringLiteral("GridLines"))->isChecked());
    m_filter.SetOpenAfterExport(box(QStringLiteral("OpenAfterExport"))->isChecked());
    // Called on the base class, as a plain accept() would call this method again. It closes the
    // dialog with the Accepted result that AskOptions() tests for.
    QDialog::accept();
}

void setUpXlsProgressDialog(QProgressDialog& dialog) {
    dialog.setWindowTitle(text("ExportProgressCaption", "Excel export"));
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setCancelButtonText(text("Cancel", "Cancel"));
    // Shows the window from the first step instead of after Qt's usual delay.
    dialog.setMinimumDuration(0);
    // Reaching the maximum would otherwise reset and hide the window; with both switched off it
    // stays until the caller destroys it.
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
}

void setUpXlsSaveDialog(QFileDialog& dialog, const QString& proposedName) {
    dialog.setWindowTitle(text("ExportSaveCaption", "Save the Excel export"));
    dialog.setLayoutDirection(Qt::RightToLeft);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's own dialog, so that it speaks the engine's language and direction on every desktop.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // The filter asks about replacing a file itself, in ConfirmOverwrite(), so leaving Qt's
    // question on would ask twice.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    dialog.setLabelText(QFileDialog::LookIn, text("ExportLookIn", "Look in:"));
    dialog.setLabelText(QFileDialog::FileName, text("ExportFileNameLabel", "File name:"));
    dialog.setLabelText(QFileDialog::FileType, text("ExportFileTypeLabel", "Files of type:"));
    dialog.setLabelText(QFileDialog::Accept, text("ExportSaveButton", "Save"));
    dialog.setLabelText(QFileDialog::Reject, text("Cancel", "Cancel"));
    dialog.setNameFilter(text("ExportXlsFilter", "Excel file (*.xls)"));
    // Completes a name that the user types without an extension; the code below does the same for
    // the proposed name.
    dialog.setDefaultSuffix(QStringLiteral("xls"));
    QString name = proposedName.isEmpty() ? QStringLiteral("report28") : proposedName;
    // An empty proposal becomes "report28.xls", "Sales" becomes "Sales.xls" and "SALES.XLS" stays
    // as it is, but "sales.xlsx" does not end in .xls and becomes "sales.xlsx.xls".
    if (!name.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive)) {
        name += QStringLiteral(".xls");
    }
    dialog.selectFile(name);
}

}  // namespace report_engine
