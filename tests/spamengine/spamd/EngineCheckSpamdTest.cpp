#include "spamengine/check/EngineCheck.h"

#include "support/SourceTree.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

namespace {

std::filesystem::path sourceFile(const std::string& name) {
    return testsupport::sourceDir() / name;
}

int run(std::vector<std::string> args, std::string* out, std::string* err) {
    args.insert(args.begin(), "spamengine-check");
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    std::ostringstream o;
    std::ostringstream e;
    const int code = spamengine::runEngineCheck(static_cast<int>(argv.size()), argv.data(), o, e);
    *out = o.str();
    *err = e.str();
    return code;
}

// Instance folders of private daemons this process started.
int ownDaemonFolders() {
    int count = 0;
    const std::string prefix = "moravelix-spamd-" + std::to_string(::getpid()) + "-";
    for (const char* base : {static_cast<const char*>(std::getenv("XDG_RUNTIME_DIR")),
                             static_cast<const char*>("/tmp/moravelix-0")}) {
        std::error_code ec;
        if (!base) {
            continue;
        }
        for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
            count += entry.path().filename().string().rfind(prefix, 0) == 0 ? 1 : 0;
        }
    }
    return count;
}

} // namespace

// spamengine-check as a user runs it on a fresh machine: register the
// component, then check GTUBE and a plain message with the private spamd.
TEST(EngineCheckSpamdTest, GtubeScoresThousandThroughTheRegisteredComponent) {
    testsupport::IsolatedEnvironment env;
    // --register finds the module next to the running program; here the
    // program is the test, which lies in the same folder.
    std::string out;
    std::string err;
    ASSERT_EQ(run({"--register"}, &out, &err), 0) << err;

    const auto gtube = sourceFile("tests/fixtures/mail/gtube.eml").string();
    const auto plain = sourceFile("tests/fixtures/mail/plain.eml").string();
    ASSERT_EQ(run({"--local", gtube, plain}, &out, &err), 0) << err << out;
    EXPECT_NE(out.find("SpamAssassin 4.0.1, 10 check slots"), std::string::npos) << out;
    EXPECT_NE(out.find("== " + gtube + " (slot 0)\n1000.0#GTUBE#"), std::string::npos) << out;
    EXPECT_NE(out.find("== " + plain + " (slot 1)\n"), std::string::npos) << out;
    EXPECT_EQ(ownDaemonFolders(), 0) << "the component left its spamd behind";

    EXPECT_EQ(run({"--local", "/nonexistent/mail.eml"}, &out, &err), 1);
    EXPECT_NE(err.find("cannot read /nonexistent/mail.eml"), std::string::npos) << err;
    EXPECT_EQ(run({"--bogus"}, &out, &err), 2);
    EXPECT_EQ(run({"--local", gtube, "--prefs"}, &out, &err), 2);
    EXPECT_NE(err.find("--prefs needs a FILE"), std::string::npos) << err;
    EXPECT_EQ(run({"--help"}, &out, &err), 0);
    EXPECT_NE(out.find("Usage: spamengine-check"), std::string::npos);
}
