#include "report_engine/resources/ui_texts.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace report_engine {

namespace {

std::u16string Unescape(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size()) {
            const char16_t next = text[i + 1];
            if (next == u'n' || next == u't' || next == u'\\') {
                out += next == u'n' ? u'\n' : next == u't' ? u'\t' : u'\\';
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t' || s.front() == u'\r')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t' || s.back() == u'\r')) {
        s.remove_suffix(1);
    }
    return s;
}

}  // namespace

UiTexts& UiTexts::Instance() {
    static UiTexts texts = [] {
        UiTexts loaded;
        const QDir dir(QStringLiteral(":/report_engine/texts"));
        for (const QString& name :
             dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) {
                loaded.Parse(QString::fromUtf8(file.readAll()).toStdU16String());
            }
        }
        return loaded;
    }();
    return texts;
}

std::u16string UiTexts::Text(std::u16string_view key, std::u16string_view fallback) const {
    const auto it = FTexts.find(key);
    return it != FTexts.end() ? it->second : std::u16string(fallback);
}

bool UiTexts::Has(std::u16string_view key) const {
    return FTexts.find(key) != FTexts.end();
}

void UiTexts::SetText(std::u16string_view key, std::u16string_view text) {
    FTexts.insert_or_assign(std::u16string(key), std::u16string(text));
}

std::vector<std::u16string> UiTexts::Keys() const {
    std::vector<std::u16string> keys;
    keys.reserve(FTexts.size());
    for (const auto& entry : FTexts) {
        keys.push_back(entry.first);
    }
    return keys;
}

std::vector<std::u16string> UiTexts::Parse(std::u16string_view content) {
    std::vector<std::u16string> errors;
    if (content.substr(0, 1) == u"\uFEFF") {
        content.remove_prefix(1);
    }
    std::size_t lineNumber = 0;
    while (!content.empty()) {
        ++lineNumber;
        const std::size_t end = content.find(u'\n');
        std::u16string_view line = content.substr(0, end);
        content.remove_prefix(end == std::u16string_view::npos ? content.size() : end + 1);
        const std::u16string_view trimmed = Trim(line);
        if (trimmed.empty() || trimmed.front() == u'#') {
            continue;
        }
        const std::size_t eq = trimmed.find(u'=');
        const std::u16string_view key =
            eq == std::u16string_view::npos ? std::u16string_view() : Trim(trimmed.substr(0, eq));
        if (key.empty()) {
            errors.push_back(u"line " + QString::number(lineNumber).toStdU16String() +
                             u": expected Key=Text");
            continue;
        }
        SetText(key, Unescape(Trim(trimmed.substr(eq + 1))));
    }
    return errors;
}

}  // namespace report_engine
