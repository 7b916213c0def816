/*
 * Parses spamd addresses that the user writes into SpamdAddress values, and prints them back. A
 * text starting with '/' is a Unix socket path, stored as the host with port 0. Any other text is
 * host[:port], where IPv6 hosts must be in brackets and kDefaultPort is used when no port is
 * given. parseList splits on commas, skips blank entries, and fails on the first bad entry or when
 * no entry is left.
 */
#include "spamengine/SpamdAddress.h"

#include <charconv>

namespace spamengine {

namespace {

// Trims only spaces and tabs; a text that is all blank gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// from_chars must use up the whole text, so "25a", "+25", "", "0" and "70000" all fail.
bool parsePort(std::string_view text, int* port) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535) {
        return false;
    }
    *port = value;
    return true;
}

} // namespace

SpamdAddress SpamdAddress::unixSocket(std::string path) {
    SpamdAddress address;
    address.m_host = std::move(path);
    address.m_port = 0;
    return address;
}

SpamdAddress SpamdAddress::tcp(std::string host, int port) {
    SpamdAddress address;
    address.m_host = std::move(host);
    address.m_port = port;
    return address;
}

bool SpamdAddress::parse(std::string_view text, SpamdAddress* address, std::string* error) {
    text = trimmed(text);
    if (text.empty()) {
        *error = "empty spamd address";
        return false;
    }
    if (text.front() == '/') {
        *address = unixSocket(std::string(text));
        return true;
    }

    std::string_view host = text;
    std::string_view portText;
    if (text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) {
            *error = "spamd address \"" + std::string(text) + "\" lacks the closing ']'";
            return false;
        }
        // "[::1]:783" gives host "::1" and port text "783"; "[::1]" alone keeps the default port.
        host = text.substr(1, close - 1);
        const auto rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                *error = "spamd address \"" + std::string(text) + "\" is not host:port";
                return false;
            }
            portText = rest.substr(1);
        }
    } else {
        const auto colon = text.rfind(':');
        if (colon != std::string_view::npos) {
            // More than one colon without brackets, as in "::1", is taken as an unbracketed IPv6
            // host and rejected.
            if (text.find(':') != colon) {
                *error = "IPv6 spamd address \"" + std::string(text) + "\" needs brackets";
                return false;
            }
            host = text.substr(0, colon);
            portText = text.substr(colon + 1);
        }
    }
    if (host.empty()) {
        *error = "spamd address \"" + std::string(text) + "\" has no host";
        return false;
    }
    int port = kDefaultPort;
    // The trailing-colon test catches "host:", whose port text is empty, so it fails instead of
    // getting the default port.
    if (!portText.empty() || text.back() == ':') {
        if (!parsePort(portText, &port)) {
            *error = "spamd address \"" + std::string(text) + "\" has an invalid port";
            return false;
        }
    }
    *address = tcp(std::string(host), port);
    return true;
}

bool SpamdAddress::parseList(std::string_view text, std::vector<SpamdAddress>* list,
                             std::string* error) {
    std::vector<SpamdAddress> result;
    while (true) {
        const auto comma = text.find(',');
        // With no comma, substr(0, npos) takes the rest as the last entry; "a, ,b" skips the blank
        // middle entry.
        const auto entry = trimmed(text.substr(0, comma));
        if (!entry.empty()) {
            SpamdAddress address;
            if (!parse(entry, &address, error)) {
                return false;
            }
            result.push_back(std::move(address));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        text.remove_prefix(comma + 1);
    }
    if (result.empty()) {
        *error = "no spamd address given";
        return false;
    }
    *list = std::move(result);
    return true;
}

std::string SpamdAddress::toString() const {
    if (isUnixSocket()) {
        return m_host;
    }
    // A colon in the host means IPv6, so it is bracketed again for parse to read back; host "::1"
    // with port 783 prints "[::1]:783".
    const bool v6 = m_host.find(':') != std::string::npos;
    return (v6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
}

} // namespace spamengine
