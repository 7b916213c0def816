/*
 * Builds the IP helper's network parameters from a resolver configuration: readResolver collects
 * dotted IPv4 name servers and a domain, and GetNetworkParams sizes and fills the caller's buffer.
 * The first server lives inside FIXED_INFO. Each further one is an IP_ADDR_STRING placed right
 * after it and chained through Next. A null or too-small buffer only gets the size it needs.
 */
#include "IpHlpApi.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct Resolver {
    std::vector<std::string> servers;
    std::string domain;
};

Resolver readResolver() {
    Resolver r;
    const char* path = std::getenv("MAILHOST_RESOLV_CONF");
    std::ifstream in(path && *path ? path : "/etc/resolv.conf");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string keyword, value;
        // Skips lines with fewer than two words, and lines starting with # or ;.
        if (!(words >> keyword >> value) || keyword[0] == '#' || keyword[0] == ';')
            continue;
        if (keyword == "nameserver") {
            in_addr addr{};
            // Only dotted IPv4 fits the 16 characters of IP_ADDRESS_STRING.
            if (inet_pton(AF_INET, value.c_str(), &addr) == 1)
                r.servers.push_back(value);
        } else if (keyword == "domain" || (keyword == "search" && r.domain.empty())) {
            // A domain line always overrides; search only fills a still-empty domain, with its
            // first word.
            r.domain = value;
        }
    }
    return r;
}

void copyText(char* out, std::size_t capacity, const std::string& text) {
    // Cuts to capacity - 1 characters and terminates, e.g. 20 characters into 16 bytes keep 15.
    std::size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

} // namespace

DWORD GetNetworkParams(PFIXED_INFO info, ULONG* size) {
    if (!size)
        return static_cast<DWORD>(ERROR_INVALID_PARAMETER);
    const Resolver r = readResolver();
    // E.g. three servers need sizeof(FIXED_INFO) plus two IP_ADDR_STRING entries.
    const std::size_t extra = r.servers.size() > 1 ? r.servers.size() - 1 : 0;
    const auto needed = static_cast<ULONG>(sizeof(FIXED_INFO) + extra * sizeof(IP_ADDR_STRING));
    if (!info || *size < needed) {
        *size = needed;
        return static_cast<DWORD>(ERROR_BUFFER_OVERFLOW);
    }
    std::memset(info, 0, needed);
    char host[256] = {};
    // The last byte stays zero, so a truncated host name is still terminated.
    if (gethostname(host, sizeof host - 1) == 0)
        copyText(info->HostName, sizeof info->HostName, host);
    copyText(info->DomainName, sizeof info->DomainName, r.domain);
    auto* more = reinterpret_cast<IP_ADDR_STRING*>(info + 1);
    IP_ADDR_STRING* entry = &info->DnsServerList;
    for (std::size_t i = 0; i < r.servers.size(); ++i) {
        if (i > 0) {
            entry->Next = &more[i - 1];
            entry = entry->Next;
        }
        copyText(entry->IpAddress.String, sizeof entry->IpAddress.String, r.servers[i]);
        copyText(entry->IpMask.String, sizeof entry->IpMask.String, "255.255.255.255");
    }
    info->CurrentDnsServer = r.servers.empty() ? nullptr : &info->DnsServerList;
    info->EnableDns = 1;
    return static_cast<DWORD>(ERROR_SUCCESS);
}
