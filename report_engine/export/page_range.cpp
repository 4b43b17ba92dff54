/*
 * Parses a typed page list piece by piece, stopping at the first fault and filling Pages only once
 * every piece has passed.
 */
#include "report_engine/export/page_range.h"

#include <QRegularExpression>

#include <set>

namespace report_engine {

TrptPageList TrptPageList::parse(const QString& text, int pageCount) {
    TrptPageList list;
    if (text.trimmed().isEmpty()) {
        list.Error = Fault::Empty;
        return list;
    }
    // ASCII digits only: a number is read with the digits 0 to 9, as everywhere in the system.
    static const QRegularExpression part(
        QStringLiteral("^\\s*([0-9]{1,9})\\s*(?:-\\s*([0-9]{1,9})\\s*)?$"));
    // The set sorts and removes duplicates: "3,1-3" gives 0, 1, 2.
    std::set<int> pages;
    for (const QString& piece : text.split(u',')) {
        const QRegularExpressionMatch match = part.match(piece);
        // Stored before the checks so that each refusal below already carries its piece; an empty
        // piece, as in "1,,3", is a Syntax fault.
        list.Part = piece.trimmed();
        if (!match.hasMatch()) {
            list.Error = Fault::Syntax;
            return list;
        }
        const int first = match.captured(1).toInt();
        const int last = match.captured(2).isEmpty() ? first : match.captured(2).toInt();
        if (first == 0 || last == 0) {
            list.Error = Fault::Zero;
            return list;
        }
        if (last < first) {
            list.Error = Fault::Backwards;
            return list;
        }
        if (last > pageCount) {
            list.Error = Fault::Beyond;
            return list;
        }
        // Runs only after the bound check, so a huge range such as 1-999999999 is refused rather
        // than expanded.
        for (int page = first; page <= last; ++page) {
            pages.insert(page - 1);
        }
    }
    list.Part.clear();
    list.Pages = QList<int>(pages.begin(), pages.end());
    return list;
}

}  // namespace report_engine
