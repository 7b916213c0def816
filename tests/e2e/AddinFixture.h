#pragma once

// The world of an end-to-end test of the add-in: a private registry, home
// and Maildir; the engine component and the add-in registered with
// `mailhost regsvr`, as a user installs them; the add-in's options and the
// engine's settings written where they live; a scripted spamd for exact
// scores (the engine's Servers setting points at it); and mailhost run as
// its own program. Test messages say how the scripted spamd answers them:
//   X-Test-Score: 5.01      the score (default 0)
//   X-Test-Error: yes       spamd answers with an error
//   X-Test-Delay: 300       milliseconds before the answer
//   X-Test-No-Status: yes   the new header block has no X-Spam-Status
//   X-Test-Empty: yes       the new header block is empty
// Every request's subject is recorded in the order spamd got them.

#include "e2e/MailhostRunner.h"

#include "FakeSpamd.h"
#include "support/SourceTree.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"

#include "win/Registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// One line of `mailhost list`.
struct ListedItem {
    std::string entryId;
    std::string kind;
    bool unread = false;
    std::string subject;
};

// What `mailhost show` tells of a message.
struct ShownItem {
    std::string folder;
    bool unread = false;
    std::string subject;
    std::map<std::string, std::string> properties;
    std::string headers;
};

class AddinFixture : public ::testing::Test {
protected:
    static constexpr const char* kOptionsKey = "Software\\VEK Software\\mailhost";
    static constexpr const char* kEngineKey = "Software\\VEK Software\\VekSpamAssassin";

    void SetUp() override {
        m_qpa = std::make_unique<testsupport::ScopedEnv>("QT_QPA_PLATFORM", "offscreen");
        const std::filesystem::path runtime = m_env.root() / "runtime";
        std::filesystem::create_directories(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        m_runtime = std::make_unique<testsupport::ScopedEnv>("XDG_RUNTIME_DIR", runtime.string());
        m_lang = std::make_unique<testsupport::ScopedEnv>("LANG", "C.UTF-8");
        m_lcAll = std::make_unique<testsupport::ScopedEnv>("LC_ALL", "C.UTF-8");
    }

    std::string bin(const std::string& name) const {
        const char* dir = std::getenv("MORAVELIX_BIN_DIR");
        return std::string(dir != nullptr ? dir : ".") + "/" + name;
    }
    std::string store() const { return (m_env.root() / m_storeName).string(); }
    // Later commands use a fresh store of that name.
    void useStore(const std::string& name) { m_storeName = name; }
    const testsupport::IsolatedEnvironment& env() const { return m_env; }

    // Registers the engine component and the add-in.
    void registerModules() {
        for (const char* module : {"VekSpamAssassin.so", "Moravelix.so"}) {
            MailhostResult r = m_runner.run({"regsvr", bin(module)});
            ASSERT_EQ(0, r.exitCode) << module << ": " << r.err;
        }
    }

    // The scripted spamd, with the engine pointed at it.
    void useScriptedSpamd() {
        m_spamd = std::make_unique<testsupport::FakeSpamd>(
            [this](const testsupport::FakeSpamd::Request& r) { return answer(r); });
        setEngine("Servers", m_spamd->address().toString());
    }

    void setOption(const std::string& name, const std::string& value) {
        setText(kOptionsKey, name, value);
    }
    void setEngine(const std::string& name, const std::string& value) {
        setText(kEngineKey, name, value);
    }

    static void setText(const std::string& path, const std::string& name,
                        const std::string& value) {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0,
                                                 KEY_ALL_ACCESS, nullptr, &key, nullptr));
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }

    // A message file; extra holds header lines ("X-Test-Score: 9\n").
    std::string message(const std::string& name, const std::string& subject,
                        const std::string& extra = "",
                        const std::string& from = "Alice <alice@example.org>") {
        const std::filesystem::path file = m_env.root() / "mail" / name;
        std::filesystem::create_directories(file.parent_path());
        testsupport::writeFile(file, "Return-Path: <alice@example.org>\n"
                                     "Received: from mail.example.org by mx.example.net; "
                                     "Mon, 7 Dec 2026 09:12:40 +0100\n"
                                     "From: " +
                                         from + "\nTo: Bob <bob@example.net>\nSubject: " + subject +
                                         "\nDate: Mon, 7 Dec 2026 09:12:31 +0100\nMessage-ID: <" +
                                         name + "@example.org>\n" + extra + "\nHello Bob.\n");
        return file.string();
    }

    // Puts a message straight into a folder's cur/ (as another mail
    // program may), so that it was never reported as new mail.
    void placeInFolder(const std::string& maildirFolder, const std::string& file, bool read) {
        static int counter = 0;
        const std::filesystem::path folder = std::filesystem::path(store()) / maildirFolder;
        for (const char* sub : {"cur", "new", "tmp"}) {
            std::filesystem::create_directories(folder / sub);
        }
        const std::filesystem::path cur = folder / "cur";
        const std::string name =
            "1765000000.M" + std::to_string(++counter) + "P1.e2e:2," + (read ? "S" : "");
        std::filesystem::copy_file(file, cur / name);
    }

    MailhostResult host(std::vector<std::string> args) {
        args.insert(args.begin(), {"--store", store(), "--wait-timeout", "120"});
        return m_runner.run(std::move(args));
    }

    // `run` with the steps; fails the test when mailhost fails.
    MailhostResult run(const std::vector<std::string>& steps) {
        std::vector<std::string> args = {"run"};
        args.insert(args.end(), steps.begin(), steps.end());
        MailhostResult r = host(args);
        EXPECT_EQ(0, r.exitCode) << r.err;
        return r;
    }

    // A folder's EntryID, as `mailhost folders` gives it.
    std::string folderId(const std::string& name) {
        std::istringstream in(host({"folders"}).out);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(name + "\t", 0) == 0) {
                return line.substr(line.rfind('\t') + 1);
            }
        }
        ADD_FAILURE() << "no folder " << name;
        return "";
    }

    std::vector<ListedItem> list(const std::string& folder) {
        std::vector<ListedItem> items;
        std::istringstream in(host({"list", folder}).out);
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> f;
            std::size_t from = 0;
            for (int i = 0; i < 3; ++i) {
                const std::size_t tab = line.find('\t', from);
                f.push_back(line.substr(from, tab - from));
                from = tab + 1;
            }
            items.push_back({f[0], f[1], f[2] == "U", line.substr(from)});
        }
        return items;
    }

    // The item of folder whose subject ends with the text.
    std::optional<ListedItem> find(const std::string& folder, const std::string& subjectEnd) {
        for (const ListedItem& item : list(folder)) {
            if (item.subject.size() >= subjectEnd.size() &&
                item.subject.compare(item.subject.size() - subjectEnd.size(), subjectEnd.size(),
                                     subjectEnd) == 0) {
                return item;
            }
        }
        return std::nullopt;
    }

    ShownItem show(const std::string& entryId) {
        ShownItem item;
        std::istringstream in(host({"show", entryId}).out);
        bool inHeaders = false;
        for (std::string line; std::getline(in, line);) {
            if (inHeaders) {
                item.headers += line + "\n";
            } else if (line.rfind("Folder: ", 0) == 0) {
                item.folder = line.substr(8);
            } else if (line.rfind("Flags: ", 0) == 0) {
                item.unread = line.substr(7) == "unread";
            } else if (line.rfind("Subject: ", 0) == 0) {
                item.subject = line.substr(9);
            } else if (line.rfind("  \"", 0) == 0) {
                const std::size_t close = line.find("\" = \"");
                const std::size_t end = line.rfind("\" (type");
                item.properties[line.substr(3, close - 3)] =
                    line.substr(close + 5, end - close - 5);
            } else if (line == "Transport headers:") {
                inHeaders = true;
            }
        }
        return item;
    }

    // The subjects spamd was asked about, in order.
    std::vector<std::string> checkedSubjects() {
        std::lock_guard lock(m_mutex);
        return m_checked;
    }
    void forgetChecked() {
        std::lock_guard lock(m_mutex);
        m_checked.clear();
    }

    // Called with the subject when a request arrives, before the answer.
    std::function<void(const std::string& subject)> onRequest;

private:
    static std::string headerValue(const std::string& head, const std::string& name) {
        std::istringstream in(head);
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 &&
                line[name.size()] == ':') {
                const std::size_t start = line.find_first_not_of(' ', name.size() + 1);
                return start == std::string::npos ? "" : line.substr(start);
            }
        }
        return "";
    }

    testsupport::FakeSpamd::Response answer(const testsupport::FakeSpamd::Request& request) {
        if (request.head.rfind("PING", 0) == 0) {
            return {"SPAMD/1.5 0 PONG\r\n"};
        }
        const std::string& body = request.body;
        std::size_t end = body.find("\r\n\r\n");
        if (end == std::string::npos) {
            end = body.find("\n\n");
        }
        const std::string head = end == std::string::npos ? body : body.substr(0, end);
        const std::string subject = headerValue(head, "Subject");
        {
            std::lock_guard lock(m_mutex);
            m_checked.push_back(subject);
        }
        if (onRequest) {
            onRequest(subject);
        }
        testsupport::FakeSpamd::Response response;
        const std::string delay = headerValue(head, "X-Test-Delay");
        if (!delay.empty()) {
            response.delay = std::chrono::milliseconds(std::stoi(delay));
        }
        if (!headerValue(head, "X-Test-Error").empty()) {
            response.bytes = "SPAMD/1.1 74 EX_IOERR\r\n\r\n";
            return response;
        }
        std::string score = headerValue(head, "X-Test-Score");
        if (score.empty()) {
            score = "0.0";
        }
        const bool spam = std::stod(score) > 5.0;
        std::string headers;
        if (headerValue(head, "X-Test-Empty").empty()) {
            if (headerValue(head, "X-Test-No-Status").empty()) {
                headers += std::string("X-Spam-Status: ") + (spam ? "Yes" : "No") +
                           ", score=" + score + " required=5.0 tests=E2E_RULE\r\n";
            } else {
                headers += "X-Test-Checked: yes\r\n";
            }
            std::string rest = head;
            // Line ends as spamd sends them.
            for (std::size_t at = 0; (at = rest.find('\n', at)) != std::string::npos; at += 2) {
                if (at == 0 || rest[at - 1] != '\r') {
                    rest.insert(at, "\r");
                }
            }
            headers += rest + "\r\n";
        }
        response.bytes = testsupport::FakeSpamd::headersAnswer(
            std::string("Spam: ") + (spam ? "True" : "False") + " ; " + score + " / 5.0", headers);
        return response;
    }

    testsupport::IsolatedEnvironment m_env;
    MailhostRunner m_runner{m_env.root().path()};
    std::unique_ptr<testsupport::ScopedEnv> m_qpa, m_runtime, m_lang, m_lcAll;
    std::unique_ptr<testsupport::FakeSpamd> m_spamd;
    std::string m_storeName = "Maildir";
    std::mutex m_mutex;
    std::vector<std::string> m_checked;
};

} // namespace e2e
