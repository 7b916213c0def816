/*
 * Tests SpamdAddress parsing of a single address and of a comma-separated list. A path is taken as
 * a Unix socket; otherwise it is host or host:port, with IPv6 hosts in brackets and 783 when no
 * port is given. Every accepted form must come back unchanged through toString and a second parse.
 */
#include "spamengine/SpamdAddress.h"

#include <gtest/gtest.h>

using spamengine::SpamdAddress;

TEST(SpamdAddressTest, ParsesTheWrittenForms) {
    struct Case {
        const char* text;
        bool ok;
        bool unixSocket;
        const char* host;
        int port;
    };
    // Refused: ports 0 and 65536, an empty port or host, a non-numeric port, an unbracketed IPv6
    // host with a port, an unclosed bracket and the empty text.
    static const Case cases[] = {
        {"/run/user/1000/spamd.sock", true, true, "/run/user/1000/spamd.sock", 0},
        {" 127.0.0.1:7830 ", true, false, "127.0.0.1", 7830},
        {"localhost", true, false, "localhost", 783},
        {"[::1]:784", true, false, "::1", 784},
        {"[::1]", true, false, "::1", 783},
        {"host:0", false, false, "", 0},
        {"host:65536", false, false, "", 0},
        {"host:x", false, false, "", 0},
        {"host:", false, false, "", 0},
        {":783", false, false, "", 0},
        {"::1:783", false, false, "", 0},
        {"[::1", false, false, "", 0},
        {"", false, false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SpamdAddress address;
        std::string error;
        ASSERT_EQ(SpamdAddress::parse(c.text, &address, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(address.isUnixSocket(), c.unixSocket);
        EXPECT_EQ(address.host(), c.host);
        EXPECT_EQ(address.port(), c.port);
        SpamdAddress again;
        // Parsing toString's output again must give an equal address.
        ASSERT_TRUE(SpamdAddress::parse(address.toString(), &again, &error));
        EXPECT_EQ(again, address);
    }
}

TEST(SpamdAddressTest, ListKeepsOrderAndRejectsBadOrEmptyLists) {
    std::vector<SpamdAddress> list;
    std::string error;
    // The empty item between two commas is skipped, so four items give three addresses, in order.
    ASSERT_TRUE(SpamdAddress::parseList("10.0.0.1:783, /tmp/s.sock,,localhost", &list, &error));
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], SpamdAddress::tcp("10.0.0.1", 783));
    EXPECT_EQ(list[1], SpamdAddress::unixSocket("/tmp/s.sock"));
    EXPECT_EQ(list[2], SpamdAddress::tcp("localhost", 783));

    EXPECT_FALSE(SpamdAddress::parseList(" , ", &list, &error));
    EXPECT_FALSE(SpamdAddress::parseList("a:1,b:x", &list, &error));
    // The error names the item that failed.
    EXPECT_NE(error.find("b:x"), std::string::npos);
}
