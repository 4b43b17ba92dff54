#pragma once

#include "report_engine/preview/text_search.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace report_engine {

// The preview's find dialog: the text, match case, whole words. Find asks the preview to search
// from its current position; the dialog stays open for the next search (F3 does the same).
class TrptFindDialog : public QDialog {
public:
    explicit TrptFindDialog(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    TrptSearchOptions options() const;
    void setOptions(const TrptSearchOptions& options);

    void setOnFind(std::function<void()> handler) { m_onFind = std::move(handler); }

    QLineEdit* textEdit() const { return m_text; }
    QCheckBox* matchCaseBox() const { return m_matchCase; }
    QCheckBox* wholeWordsBox() const { return m_wholeWords; }
    QPushButton* findButton() const { return m_find; }

private:
    QLineEdit* m_text;
    QCheckBox* m_matchCase;
    QCheckBox* m_wholeWords;
    QPushButton* m_find;
    std::function<void()> m_onFind;
};

}  // namespace report_engine
