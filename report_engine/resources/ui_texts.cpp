/*
 * Fills a key-to-text table from resource files and looks texts up in it. The first instance()
 * call parses the *.txt files in name order into one object; setText() replaces an existing entry,
 * so the later file wins for a repeated key.
 */
#include "report_engine/resources/ui_texts.h"

#include <QDir>
#include <QFile>

namespace report_engine {

namespace {

QString unescape(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Both characters are consumed together, so \\n gives a backslash and an n, not a line
        // break. An unknown pair such as \q, or a backslash at the end, is kept as it stands.
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const QChar next = text[i + 1];
            if (next == u'n' || next == u't' || next == u'\\') {
                out += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : QChar(u'\\');
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

TrptUiTexts& TrptUiTexts::instance() {
    static TrptUiTexts texts = [] {
        TrptUiTexts loaded;
        const QDir dir(QStringLiteral(":/report_engine/texts"));
        for (const QString& name :
             dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                loaded.parse(QString::fromUtf8(file.readAll()));
            }
        }
        return loaded;
    }();
    return texts;
}

QString TrptUiTexts::text(const QString& key, const QString& fallback) const {
    return m_texts.value(key, fallback);
}

bool TrptUiTexts::parse(const QString& content) {
    QStringList errors;
    const QStringList lines = content.split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (i == 0 && line.startsWith(QChar(0xFEFF))) {
            line.remove(0, 1);
        }
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) {
            continue;
        }
        // Only the first '=' divides: A=b=c gives key A and text b=c. A missing '=' leaves the key
        // empty, so both mistakes meet the same check.
        const qsizetype eq = line.indexOf(u'=');
        const QString key = eq < 0 ? QString() : line.left(eq).trimmed();
        if (key.isEmpty()) {
            errors.append(QStringLiteral("line %1: expected Key=Text").arg(i + 1));
            continue;
        }
        // Trimmed before unescaping, so a \n or \t written at either end survives.
        setText(key, unescape(line.mid(eq + 1).trimmed()));
    }
    m_error = errors.join(u'\n');
    return errors.isEmpty();
}

}  // namespace report_engine
