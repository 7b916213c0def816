#pragma once

#include <functional>
#include <string>
#include <vector>

namespace scanbench {

// The command line of a scan benchmark: options that take a value, flags,
// and --help, which prints the usage line. A value that is not a number, a
// missing value or an unknown option throws std::invalid_argument.
class BenchOptions {
public:
    explicit BenchOptions(std::string usage);

    // --name N, kept within low..high.
    BenchOptions& number(const std::string& name, int* target, int low, int high);
    // --name alone.
    BenchOptions& flag(const std::string& name, bool* target);
    // --name VALUE, handed to take as it stands.
    BenchOptions& text(const std::string& name, std::function<void(const std::string&)> take);

    // False when --help was asked for (the usage is printed then).
    bool parse(int argc, char** argv) const;

private:
    struct Option {
        std::string name;
        bool takesValue;
        std::function<void(const std::string&)> take;
    };
    std::string m_usage;
    std::vector<Option> m_options;
};

} // namespace scanbench
