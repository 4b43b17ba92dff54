#pragma once

#include "database/connection.h"

#include <QWidget>

#include <functional>

namespace app {

// The program's only form. It holds the components and runs the whole job from its creation
// handler; it is shown only when start-up fails in an unexpected way.
class TForm1 : public QWidget {
public:
    explicit TForm1(QWidget* parent = nullptr);

    // Owned by the form for the life of the process; login prompt off.
    database::TConnection ADOConnection1;

    // Returns only with ADOConnection1 open. On failure shows the fixed connection message in the
    // plain message box and, once confirmed, ends the process with exit code 0. A registry value of
    // a non-text type raises platform::ERegistryException before any connection attempt.
    void ConnectDatabase();

    // How the process ends after the connection message; std::exit by default.
    const std::function<void(int)>& OnTerminate() const { return FOnTerminate; }
    void SetOnTerminate(std::function<void(int)> value) { FOnTerminate = std::move(value); }

private:
    std::function<void(int)> FOnTerminate;
};

}  // namespace app
