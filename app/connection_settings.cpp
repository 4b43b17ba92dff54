#include "app/connection_settings.h"

#include "database/connection.h"
#include "database/database_error.h"
#include "database/text_conversion.h"
#include "platform/registry.h"

namespace app {

namespace {

// Wipes the secrets however the caller leaves.
class TCredentials {
public:
    ~TCredentials() {
        database::SecureWipe(User);
        database::SecureWipe(Password);
    }
    std::u16string User;
    std::u16string Password;
};

}  // namespace

void ReadConnectionSettings(std::u16string& Provider, std::u16string& DataBase,
                            std::u16string& ServerName, std::u16string& User,
                            std::u16string& Password) {
    platform::TRegistry registry(platform::KEY_ALL_ACCESS);
    registry.SetRootKey(platform::HKEY_CURRENT_USER);
    // When the open fails every value reads as empty text; the connection then fails on its own.
    registry.OpenKey(kSettingsKey, true);
    Provider = registry.ReadString(u"Provider");
    DataBase = registry.ReadString(u"DataBase");
    ServerName = registry.ReadString(u"ServerName");
    User = registry.ReadString(u"User");
    Password = registry.ReadString(u"Password");
    registry.CloseKey();
}

std::u16string BuildConnectionString(const std::u16string& Provider, const std::u16string& DataBase,
                                     const std::u16string& ServerName) {
    return u"Provider = " + Provider + u";Initial Catalog=" + DataBase + u";Data Source=" +
           ServerName;
}

bool ConnectFromSettings(database::TConnection& connection) {
    std::u16string provider, dataBase, serverName;
    TCredentials credentials;
    ReadConnectionSettings(provider, dataBase, serverName, credentials.User, credentials.Password);
    connection.Close();
    connection.SetConnectionString(BuildConnectionString(provider, dataBase, serverName));
    try {
        connection.Open(credentials.User, credentials.Password);
    } catch (...) {  // any failure of the open is the same to the user
        return false;
    }
    return true;
}

}  // namespace app
