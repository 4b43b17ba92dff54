#pragma once

#include <string>

namespace database {
class TConnection;
}

namespace app {

// Where the settings live, relative to HKEY_CURRENT_USER.
inline constexpr char16_t kSettingsKey[] = u"Varda\\SubStation";

// Reads Provider, DataBase, ServerName, User and Password, in that order, from the current user's
// key, which is created empty when missing. A missing value (or a key that cannot be opened) reads
// as empty text. A value of a non-text type raises platform::ERegistryException
// "Invalid data type for '<name>'", and the values after it are not read.
void ReadConnectionSettings(std::u16string& Provider, std::u16string& DataBase,
                            std::u16string& ServerName, std::u16string& User,
                            std::u16string& Password);

// "Provider = P;Initial Catalog=D;Data Source=S", the values as read: no trimming or quoting.
std::u16string BuildConnectionString(const std::u16string& Provider, const std::u16string& DataBase,
                                     const std::u16string& ServerName);

// The program's own connection step without its user interface: reads the settings, closes the
// connection, assigns the connection string and opens with User and Password, which are wiped
// before it returns. False when the open failed (the provider's error is dropped, as the program
// shows none); the registry's error is not handled here.
bool ConnectFromSettings(database::TConnection& connection);

}  // namespace app
