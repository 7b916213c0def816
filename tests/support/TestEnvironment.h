#pragma once

#include "support/TempDir.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// Sets an environment variable for the lifetime of the object and puts the
// old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const std::string& name, const std::string& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A private world for one test: a temporary folder holding the registry
// (MAILHOST_REGISTRY), the application-data folder (XDG_CONFIG_HOME, so the
// user home is its parent) and HOME. Nothing of the user's is touched.
class IsolatedEnvironment {
public:
    IsolatedEnvironment();

    const TempDir& root() const { return m_root; }
    std::filesystem::path registryDir() const { return m_root / "registry"; }
    std::filesystem::path homeDir() const { return m_root.path(); }
    std::filesystem::path appDataDir() const { return m_root / ".config"; }

private:
    TempDir m_root;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};

} // namespace testsupport
