#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace registry_tool {

// Reads one secret (a line, without its line end) from standard input; nullopt at end of input.
using TSecretReader = std::function<std::optional<std::string>()>;

// The operator's tool over the current user's hive. Returns the exit code.
//   import FILE            merge a .reg file (keys, values, deletions) into the hive
//   list [KEY]             sub-keys and values of KEY (the root when omitted); secrets are masked
//   set KEY NAME [VALUE]   set a text value, creating the key; without VALUE it is read from
//                          standard input, and a secret (a name such as Password) must be given so
//   path                   print where the hive file is
// --hive FILE before the command picks another hive file.
int Run(const std::vector<std::string>& args, const TSecretReader& readSecret, std::ostream& out,
        std::ostream& err);

// Names whose values are never shown or taken from the command line.
bool IsSecretName(std::u16string_view name);

}  // namespace registry_tool
