#pragma once

#include <stdexcept>
#include <string>

namespace database::tsql {

// A query that cannot be run on SQLite: names the construct and where it starts (1-based line and
// column, columns counted in characters).
class ETranslateError : public std::runtime_error {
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
