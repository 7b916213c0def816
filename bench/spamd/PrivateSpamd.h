#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

// What the benchmarks need to reach the private spamd that the engine
// component starts: its socket, and spamc run against it as a mail system
// would run it.
namespace benchspamd {

// The socket of the private spamd the engine component in process pid
// started, or empty when there is none (yet).
std::filesystem::path privateSpamdSocket(pid_t pid);

// "spamc -x --headers -U socket < message", its output thrown away; true
// when spamc checked the message.
bool runSpamc(const std::string& spamc, const std::filesystem::path& socket,
              const std::filesystem::path& message);

} // namespace benchspamd
