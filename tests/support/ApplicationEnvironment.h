#pragma once

#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace testsupport {

// One QApplication (widgets allowed) for a whole test program, made before
// the first test and gone after the last; the offscreen platform unless the
// caller chose another (the screenshot runs choose xcb under a real X
// server). Register it once per program:
//     const auto* const g_app =
//         ::testing::AddGlobalTestEnvironment(new testsupport::ApplicationEnvironment);
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[9] = "app-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

} // namespace testsupport
