/*
 * ScopedEnv records a variable's earlier value, overwrites it, and on destruction restores it or
 * unsets it if there was none. IsolatedEnvironment creates the registry and config folders, then
 * points three variables at its temporary root.
 */
#include "support/TestEnvironment.h"

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace testsupport {

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : m_name(name) {
    // An unset variable leaves m_old empty, so the destructor unsets it.
    if (const char* old = std::getenv(name.c_str()))
        m_old = old;
    setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (m_old)
        setenv(m_name.c_str(), m_old->c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

IsolatedEnvironment::IsolatedEnvironment() : m_root("moravelix-env") {
    std::filesystem::create_directories(registryDir());
    std::filesystem::create_directories(appDataDir());
    // m_env is declared after m_root, so it is destroyed first: variables are restored before the
    // folder is deleted.
    m_env.push_back(std::make_unique<ScopedEnv>("MAILHOST_REGISTRY", registryDir().string()));
    m_env.push_back(std::make_unique<ScopedEnv>("XDG_CONFIG_HOME", appDataDir().string()));
    m_env.push_back(std::make_unique<ScopedEnv>("HOME", homeDir().string()));
}

} // namespace testsupport
