#pragma once

#include "runtime/error.h"

#include <string>

namespace database::tsql {

// A query that cannot be run on SQLite: names the construct and where it starts (1-based line and
// column, columns counted in characters).
class ETranslateError : public runtime::EError {
public:
    ETranslateError(std::string construct, int line, int column, std::string detail = {});

    const std::string& Construct() const { return FConstruct; }
    int Line() const { return FLine; }
    int Column() const { return FColumn; }

private:
    std::string FConstruct;
    int FLine;
    int FColumn;
};

}  // namespace database::tsql
