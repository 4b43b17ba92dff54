#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace report_engine {

// The engine's user-interface texts, keyed by name. Every file under the resource folder
// :/report_engine/texts/ is read on first use, so another module adds its keys by shipping its own
// file there (or by setText at start). A key without a text keeps the caller's English fallback.
//
// File format: UTF-8, one "Key=Text" per line; blank lines and lines starting with '#' are
// skipped; in the text \n, \t and \\ stand for a line break, a tab and a backslash.
class TrptUiTexts {
public:
    // The process-wide set, used from the user-interface thread.
    static TrptUiTexts& instance();

    QString text(const QString& key, const QString& fallback) const;
    bool has(const QString& key) const { return m_texts.contains(key); }
    void setText(const QString& key, const QString& text) { m_texts.insert(key, text); }
    QStringList keys() const { return m_texts.keys(); }

    // Adds the entries of one file's content. False when a line is no entry; the good lines are
    // kept all the same, and errorString() names every bad line, one a line.
    bool parse(const QString& content);
    QString errorString() const { return m_error; }

private:
    QMap<QString, QString> m_texts;
    QString m_error;
};

}  // namespace report_engine
