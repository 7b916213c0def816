#pragma once

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

// One QGuiApplication for a whole test program, made before the first test
// and gone after the last (the offscreen platform, used unless the caller
// chose another, keeps an in-process clipboard). Register it once per
// program:
//     const auto* const g_gui =
//         ::testing::AddGlobalTestEnvironment(new testsupport::GuiApplicationEnvironment);
class GuiApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QGuiApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[9] = "gui-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QGuiApplication> m_app;
};

} // namespace testsupport
