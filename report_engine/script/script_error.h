#pragma once

#include "runtime/error.h"

#include <QString>

namespace report_engine {

// An error of the expression language; what() gives the UTF-8 text, message() the text itself.
class TrptScriptError : public runtime::EError {
public:
    explicit TrptScriptError(const QString& message)
        : runtime::EError(message.toStdU16String()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// A value that cannot be converted to the type asked for.
class TrptConvertError : public TrptScriptError {
public:
    using TrptScriptError::TrptScriptError;
};

// A syntax error in an expression or a memo text; position is the 0-based offset in the text.
class TrptParseError : public TrptScriptError {
public:
    TrptParseError(const QString& message, qsizetype position)
        : TrptScriptError(message), m_position(position) {}
    qsizetype position() const { return m_position; }

private:
    qsizetype m_position;
};

}  // namespace report_engine
