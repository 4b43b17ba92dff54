#pragma once

#include "database/provider.h"
#include "database/tsql/translator.h"

#include <chrono>
#include <memory>
#include <optional>

namespace database {

class TSQLiteSession;

// A statement that can give its rows in pieces (translation.Split), read in pieces at the same
// time, each on a connection of its own, and merged into the statement's order (see
// tsql::TSortedSplit). Null when it is not worth it (a range of keys too small for two pieces)
// or when a piece cannot start (a connection that does not open, a writer in the way): nothing
// is left running then, and the caller reads the statement whole. Errors of the pieces once they
// run are the query's, as the whole statement's would be. One deadline holds for all.
std::unique_ptr<TProviderCursor> ReadInPieces(
    TSQLiteSession& session, std::shared_ptr<const tsql::TTranslation> translation,
    std::optional<std::chrono::steady_clock::time_point> deadline);

}  // namespace database
