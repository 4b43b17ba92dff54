#pragma once

#include <QList>
#include <QString>

namespace report_engine {

// A list of pages as the user types it: numbers from 1 and ranges, separated by commas, such as
// "1,3,5-12" (blanks around the parts are allowed). The pages come back 0-based, ascending, each
// once. A list that is empty, malformed, names page 0, runs backwards or names a page beyond
// pageCount is refused; the part at fault comes back in Part, so the message can show it.
struct TrptPageList {
    enum class Fault { None, Empty, Syntax, Zero, Backwards, Beyond };

    static TrptPageList parse(const QString& text, int pageCount);

    bool ok() const { return Error == Fault::None; }

    QList<int> Pages;
    Fault Error = Fault::None;
    QString Part;
};

}  // namespace report_engine
