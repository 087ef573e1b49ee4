#pragma once

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace guitest {

// One application object for all the tests of a program, gone before the program's static objects are.
// A test file registers it once: `[[maybe_unused]] const auto *const app = guitest::registerApplication();`
class ApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_application = std::make_unique<QApplication>(m_argc, m_argv); }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[9] = "gui_test";
    char *m_argv[2] = { m_name, nullptr };
    std::unique_ptr<QApplication> m_application;
};

inline ::testing::Environment *registerApplication()
{
    return ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);
}

} // namespace guitest
