#include "database/tsql/translate_error.h"

#include "runtime/unicode.h"

namespace database::tsql {

namespace {

std::string ComposeMessage(const std::string& construct, int line, int column,
                           const std::string& detail) {
    std::string message = construct;
    if (!detail.empty()) {
        message += ": " + detail;
    }
    message += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    return message;
}

}  // namespace

// The base class is initialized first, so the message is composed from construct before the member
// initializer moves it away.
ETranslateError::ETranslateError(std::string construct, int line, int column, std::string detail)
    : runtime::EError(runtime::Utf8ToUtf16(ComposeMessage(construct, line, column, detail))),
      FConstruct(std::move(construct)),
      FLine(line),
      FColumn(column) {}

}  // namespace database::tsql
