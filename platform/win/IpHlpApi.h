#pragma once

// The IP helper's network parameters: host name, domain and the DNS servers,
// taken from the resolver configuration (/etc/resolv.conf, or the file named
// by $MAILHOST_RESOLV_CONF). Thread-safe.

#include "WinTypes.h"

constexpr std::size_t MAX_HOSTNAME_LEN = 128;
constexpr std::size_t MAX_DOMAIN_NAME_LEN = 128;
constexpr std::size_t MAX_SCOPE_ID_LEN = 256;

struct IP_ADDRESS_STRING {
    char String[16]; // dotted text, zero-terminated
};
using IP_MASK_STRING = IP_ADDRESS_STRING;

struct IP_ADDR_STRING {
    IP_ADDR_STRING* Next;
    IP_ADDRESS_STRING IpAddress;
    IP_MASK_STRING IpMask;
    DWORD Context;
};

struct FIXED_INFO {
    char HostName[MAX_HOSTNAME_LEN + 4];
    char DomainName[MAX_DOMAIN_NAME_LEN + 4];
    IP_ADDR_STRING* CurrentDnsServer;
    IP_ADDR_STRING DnsServerList; // the first server; Next links the others
    UINT NodeType;
    char ScopeId[MAX_SCOPE_ID_LEN + 4];
    UINT EnableRouting;
    UINT EnableProxy;
    UINT EnableDns;
};
using PFIXED_INFO = FIXED_INFO*;

// Fills info (a buffer of *size bytes: the FIXED_INFO followed by room for
// the further servers, which Next points into). A buffer that is too small
// (or null) gives ERROR_BUFFER_OVERFLOW and the size needed in *size;
// ERROR_INVALID_PARAMETER without size; ERROR_SUCCESS otherwise. Only IPv4
// name servers are listed (the structure has room for dotted IPv4 text
// only); when the configuration names none or cannot be read, the list is
// empty (DnsServerList.IpAddress.String is "").
DWORD GetNetworkParams(PFIXED_INFO info, ULONG* size);
