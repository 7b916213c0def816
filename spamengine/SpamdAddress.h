#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spamengine {

// Where a spamd listens: a Unix socket path or a TCP host and port.
// Written as an absolute path ("/run/user/1000/spamd.sock") or as
// "host:port" ("127.0.0.1:783", "[::1]:783", "mail.example.org:783"); a
// host without a port gets spamd's port 783.
class SpamdAddress {
public:
    static constexpr int kDefaultPort = 783;

    SpamdAddress() = default;
    static SpamdAddress unixSocket(std::string path);
    static SpamdAddress tcp(std::string host, int port);

    // Reads one address. On failure returns false and says why in *error.
    [[nodiscard]] static bool parse(std::string_view text, SpamdAddress* address,
                                    std::string* error);
    // Reads a list separated by commas (blanks around entries are ignored),
    // as spamc's "-d host1,host2" takes it. An empty list is an error.
    [[nodiscard]] static bool parseList(std::string_view text, std::vector<SpamdAddress>* list,
                                        std::string* error);

    bool isUnixSocket() const { return m_port == 0; }
    const std::string& path() const { return m_host; }
    const std::string& host() const { return m_host; }
    int port() const { return m_port; }

    // The address as parse() reads it back.
    std::string toString() const;

    bool operator==(const SpamdAddress&) const = default;

private:
    std::string m_host; // the socket path for a Unix socket
    int m_port = 0;     // 0 for a Unix socket
};

} // namespace spamengine
