/*
 * Shows a small form for a search text and two options and leaves the searching itself to a
 * callback. The owner installs the handler with setOnFind(), and the handler can read text() and
 * options() back from the dialog. It is called only while the text is not empty, and pressing Find
 * does not itself close the dialog.
 */
#include "report_engine/preview/find_dialog.h"

#include "report_engine/preview/preview_support.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace report_engine {

TrptFindDialog::TrptFindDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("rptFindDialog"));
    setWindowTitle(uiText(QStringLiteral("FindCaption"), QStringLiteral("Find")));
    setLayoutDirection(Qt::RightToLeft);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_text = new QLineEdit(this);
    m_text->setMinimumWidth(260);
    form->addRow(uiText(QStringLiteral("FindText"), QStringLiteral("Text:")), m_text);
    layout->addLayout(form);
    m_matchCase =
        new QCheckBox(uiText(QStringLiteral("FindMatchCase"), QStringLiteral("Match case")), this);
    m_wholeWords = new QCheckBox(
        uiText(QStringLiteral("FindWholeWords"), QStringLiteral("Whole words")), this);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_wholeWords);
    auto* buttons = new QDialogButtonBox(this);
    m_find = buttons->addButton(uiText(QStringLiteral("FindButton"), QStringLiteral("Find")),
                                QDialogButtonBox::AcceptRole);
    m_find->setDefault(true);
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setText(uiText(QStringLiteral("Cancel"), QStringLiteral("Cancel")));
    layout->addWidget(buttons);
    // Starts disabled because the text is empty. textChanged also fires for setText(), so a text
    // preset by the caller enables the button too.
    m_find->setEnabled(false);
    connect(m_text, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_find->setEnabled(!text.isEmpty()); });
    // Listens to the button and leaves the box's accepted signal unconnected, so a click does not
    // close the dialog. Calling an empty std::function would throw, hence the test of m_onFind.
    connect(m_find, &QPushButton::clicked, this, [this] {
        if (m_onFind && !m_text->text().isEmpty()) {
            m_onFind();
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

QString TrptFindDialog::text() const {
    return m_text->text();
}

void TrptFindDialog::setText(const QString& text) {
    m_text->setText(text);
}

TrptSearchOptions TrptFindDialog::options() const {
    // Filled by position, so the order must follow the fields of TrptSearchOptions.
    return TrptSearchOptions{m_matchCase->isChecked(), m_wholeWords->isChecked()};
}

void TrptFindDialog::setOptions(const TrptSearchOptions& options) {
    m_matchCase->setChecked(options.MatchCase);
    m_wholeWords->setChecked(options.WholeWords);
}

}  // namespace report_engine
