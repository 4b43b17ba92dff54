#pragma once

// Include from exactly one file of a test program: gives the program the application object that
// fonts and painting need, with the report fonts registered.

#include "report_engine/resources/resources.h"

#include <gtest/gtest.h>
#include <QGuiApplication>

#include <memory>

namespace report_engine_test {

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "report_engine_tests";
        static char* argv[] = {name, nullptr};
        FApp = std::make_unique<QGuiApplication>(argc, argv);
        QString error;
        ASSERT_TRUE(report_engine::registerReportResources(error)) << error.toStdString();
    }
    void TearDown() override { FApp.reset(); }

private:
    std::unique_ptr<QGuiApplication> FApp;
};

inline ::testing::Environment* const RegisteredGuiEnvironment =
    ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace report_engine_test
