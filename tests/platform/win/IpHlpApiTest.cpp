/*
 * Tests GetNetworkParams against a resolv.conf file named by MAILHOST_RESOLV_CONF, which the
 * fixture points into a temporary folder. Each test writes that file and then checks the size
 * negotiation, which name servers are listed and in what order, the domain from the search line,
 * and the empty result when there is no usable server or no file.
 */
#include "win/IpHlpApi.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

class IpHlpApiTest : public ::testing::Test {
protected:
    void resolvConf(const std::string& text) {
        testsupport::writeFile(m_dir / "resolv.conf", text);
    }

    TempDir m_dir;
    // Built after m_dir because members initialize in declaration order; the variable names a file
    // that exists only once resolvConf writes it.
    ScopedEnv m_env{"MAILHOST_RESOLV_CONF", (m_dir / "resolv.conf").string()};
};

TEST_F(IpHlpApiTest, ListsTheIpv4NameServersInOrder) {
    resolvConf("# generated\n"
               "search example.org\n"
               "nameserver fe80::1\n"
               ";nameserver 9.9.9.9\n"
               "nameserver 10.0.0.53\n"
               "  nameserver\t192.168.100.200  # home\n");
    ULONG size = 0;
    ASSERT_EQ(GetNetworkParams(nullptr, &size), static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(size, sizeof(FIXED_INFO) + sizeof(IP_ADDR_STRING));
    ULONG small = sizeof(FIXED_INFO);
    std::vector<BYTE> buffer(small);
    EXPECT_EQ(GetNetworkParams(reinterpret_cast<PFIXED_INFO>(buffer.data()), &small),
              static_cast<DWORD>(ERROR_BUFFER_OVERFLOW));
    EXPECT_EQ(small, size);

    buffer.assign(size, 0xCC);
    ASSERT_EQ(GetNetworkParams(reinterpret_cast<PFIXED_INFO>(buffer.data()), &size),
              static_cast<DWORD>(ERROR_SUCCESS));
    const auto* info = reinterpret_cast<const FIXED_INFO*>(buffer.data());
    EXPECT_STREQ(info->DomainName, "example.org");
    EXPECT_STREQ(info->DnsServerList.IpAddress.String, "10.0.0.53");
    ASSERT_NE(info->DnsServerList.Next, nullptr);
    EXPECT_STREQ(info->DnsServerList.Next->IpAddress.String, "192.168.100.200");
    EXPECT_EQ(info->DnsServerList.Next->Next, nullptr);
    EXPECT_EQ(info->CurrentDnsServer, &info->DnsServerList);
}

TEST_F(IpHlpApiTest, NoServersGivesAnEmptyList) {
    // None of these texts holds an IPv4 server: empty, search only, nameserver without an address,
    // IPv6 only.
    for (const char* text : {"", "search x\n", "nameserver\n", "nameserver ::1\n"}) {
        SCOPED_TRACE(text);
        resolvConf(text);
        FIXED_INFO info;
        ULONG size = sizeof info;
        ASSERT_EQ(GetNetworkParams(&info, &size), static_cast<DWORD>(ERROR_SUCCESS));
        EXPECT_STREQ(info.DnsServerList.IpAddress.String, "");
        EXPECT_EQ(info.DnsServerList.Next, nullptr);
    }
    ScopedEnv missing("MAILHOST_RESOLV_CONF", (m_dir / "missing").string());
    FIXED_INFO info;
    ULONG size = sizeof info;
    ASSERT_EQ(GetNetworkParams(&info, &size), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_STREQ(info.DnsServerList.IpAddress.String, "");
    EXPECT_EQ(GetNetworkParams(&info, nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

} // namespace
