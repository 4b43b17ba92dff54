// The SQL Server provider up to its network boundary: no server runs here, so these tests show that
// the driver is loaded, that the address and the login time-out reach it, and that failures come
// back as errors without the password.
#include "database/connection.h"
#include "database/database_error.h"
#include "database/text_conversion.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

using namespace database;

namespace {

const char16_t kPassword[] = u"S3cret-Pass!";

// A socket bound to 127.0.0.1 on a free port; listening or not.
class TLocalPort {
public:
    explicit TLocalPort(bool listen) {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves the port at 0, which asks the kernel to pick a free one; getsockname then
        // tells which.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t size = sizeof address;
        ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &size);
        FPort = ntohs(address.sin_port);
        if (listen) {
            ::listen(FSocket, 4);  // the kernel accepts; nobody ever answers
        } else {
            ::close(FSocket);
            // Marks the socket as gone, so the destructor does not close a descriptor number that
            // may since belong to something else. The port number is kept, and connecting to it is
            // refused.
            FSocket = -1;
        }
    }
    ~TLocalPort() {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    int Port() const { return FPort; }

private:
    int FSocket = -1;
    int FPort = 0;
};

// Returns how long the failed open took and puts the error's text in message. An open that
// succeeds is recorded as a failure but still timed, and message stays as it was.
double SecondsToOpen(TConnection& connection, std::u16string& message) {
    const auto start = std::chrono::steady_clock::now();
    try {
        connection.Open(u"operator", kPassword);
        ADD_FAILURE() << "the open succeeded";
    } catch (const EDatabaseError& e) {
        message = e.Message();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::u16string Address(int port) {
    return u"127.0.0.1," + Utf8ToUtf16(std::to_string(port));
}

TEST(SqlServerProvider, ClosedPortFailsWithoutWaitingForTheTimeOut) {
    TLocalPort closed(false);
    // The names vary in letter case and version suffix, and all of them must lead to the same
    // driver.
    for (const char16_t* provider : {u"SQLOLEDB", u"sqloledb.1", u"SQLNCLI11", u"MSOLEDBSQL19"}) {
        TConnection connection;
        // Twice the bound checked below, so an open that waited for the time-out cannot pass as a
        // refusal.
        connection.SetConnectionTimeout(60);
        connection.SetConnectionString(u"Provider = " + std::u16string(provider) +
                                       u";Initial Catalog=Sub;Data Source=" +
                                       Address(closed.Port()));
        std::u16string message;
        const double seconds = SecondsToOpen(connection, message);
        EXPECT_LT(seconds, 30.0) << "a refused connection waited for the login time-out";
        EXPECT_FALSE(connection.Connected());
        EXPECT_FALSE(message.empty());
        // The error text may quote connection settings, but the password must not be among them.
        EXPECT_EQ(message.find(kPassword), std::u16string::npos);
    }
}

TEST(SqlServerProvider, SilentListenerFailsAfterTheLoginTimeOut) {
    TLocalPort silent(true);
    TConnection connection;
    // The bounds below leave slack around these 2 seconds: 1.5 for timer rounding, 60 for a slow
    // machine.
    connection.SetConnectionTimeout(2);
    connection.SetConnectionString(u"Provider = MSOLEDBSQL;Initial Catalog=Sub;Data Source=tcp:" +
                                   Address(silent.Port()));
    std::u16string message;
    const double seconds = SecondsToOpen(connection, message);
    EXPECT_GE(seconds, 1.5) << "failed before the time-out; the listener was not reached";
    EXPECT_LT(seconds, 60.0) << "the login time-out was not applied";
    EXPECT_NE(message.find(u"HYT00"), std::u16string::npos)
        << Utf16ToUtf8(message);  // the time-out state
    EXPECT_FALSE(connection.Connected());
    EXPECT_EQ(message.find(kPassword), std::u16string::npos);
}

TEST(SqlServerProvider, UnknownProvidersAndBadValuesFailBeforeAnyNetwork) {
    // In turn: no provider name, an unknown one, no server, a closing brace, which would end a
    // braced ODBC value early, and the named-pipe prefix np: instead of tcp:.
    for (const char16_t* cs :
         {u"Provider = ;Initial Catalog=;Data Source=", u"Provider = Oracle;Data Source=x",
          u"Provider = SQLOLEDB ;Data Source=", u"Provider=SQLOLEDB;Data Source=srv\\I}N",
          u"Provider=SQLOLEDB;Data Source=np:srv"}) {
        TConnection connection;
        connection.SetConnectionString(cs);
        EXPECT_THROW(connection.Open(u"operator", kPassword), EDatabaseError);
        EXPECT_FALSE(connection.Connected());
    }
}

}  // namespace
