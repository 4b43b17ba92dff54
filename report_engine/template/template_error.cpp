/*
 * Builds an error's text, inserting Message last so that a %1 inside it stays literal.
 */
#include "report_engine/template/template_error.h"

namespace report_engine {

QString TrptTemplateError::toText() const {
    return QStringLiteral("line %1, column %2: %3").arg(Line).arg(Column).arg(Message);
}

}  // namespace report_engine
