/*
 * Tests SpamdClient against FakeSpamd servers on a Unix socket or loopback TCP: the HEADERS
 * request it sends and the result it builds from the answer, how each daemon failure becomes
 * Failed with a message naming the server, the size limits on message and answer, failover across
 * addresses, PING, and cancellation. clientFor sets 2 s connect and total time-outs so failing
 * cases end quickly. Several cases read fake.requests() or fake.connections() to check what
 * actually reached the daemon.
 */
#include "spamengine/SpamdClient.h"

#include "FakeSpamd.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using spamengine::SpamdAddress;
using spamengine::SpamdCheckResult;
using spamengine::SpamdClient;
using testsupport::FakeSpamd;
using Failure = SpamdClient::Failure;

namespace {

const std::string kMessage = "From: a@example.org\r\nSubject: hi\r\n\r\nHello\r\n";
// The tests= list of X-Spam-Status is folded across two lines, so the client must join it to get
// the rule list.
const std::string kHeaders = "From: a@example.org\r\nSubject: hi\r\n"
                             "X-Spam-Status: No, score=-0.3 required=5.0 tests=ALL_TRUSTED,\r\n"
                             "\tMISSING_DATE autolearn=ham version=4.0.1\r\n\r\n";

FakeSpamd::Script answering(std::string bytes) {
    // bytes is captured by value, so the script keeps its own copy after answering returns.
    return [bytes](const FakeSpamd::Request&) { return FakeSpamd::Response{bytes}; };
}

SpamdClient clientFor(const FakeSpamd& fake) {
    SpamdClient client({fake.address()});
    client.setConnectTimeout(2s);
    client.setTotalTimeout(2s);
    return client;
}

} // namespace

TEST(SpamdClientTest, CheckSendsOneHeadersRequestAndBuildsTheAnswer) {
    for (const auto transport : {FakeSpamd::Transport::UnixSocket, FakeSpamd::Transport::Tcp}) {
        SCOPED_TRACE(transport == FakeSpamd::Transport::Tcp ? "tcp" : "unix");
        FakeSpamd fake(answering(FakeSpamd::headersAnswer("Spam: False ; -0.3 / 5.0", kHeaders)),
                       transport);
        SpamdClient client = clientFor(fake);
        client.setUserName("alice");
        SpamdCheckResult result;
        std::string error;
        ASSERT_EQ(client.check(kMessage, &result, &error), Failure::None) << error;

        // The answer joins score, rules and header block with "#": -0.3, then
        // ALL_TRUSTED,MISSING_DATE taken from the folded tests= list, then kHeaders as received.
        EXPECT_EQ(result.answer(), "-0.3#ALL_TRUSTED,MISSING_DATE#" + kHeaders);
        EXPECT_FALSE(result.isSpam);
        EXPECT_EQ(result.server, fake.address());
        const auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 1u);
        // Content-length is the byte count of kMessage, and User carries the name given to
        // setUserName.
        EXPECT_EQ(requests[0].head,
                  "HEADERS SPAMC/1.5\r\nContent-length: " + std::to_string(kMessage.size()) +
                      "\r\nUser: alice\r\n\r\n");
        EXPECT_EQ(requests[0].body, kMessage);
    }
}

TEST(SpamdClientTest, FailuresOfTheDaemonBecomeErrorsOfTheCheck) {
    struct Case {
        const char* name;
        FakeSpamd::Response response;
        bool readRequest;
        const char* errorPart;
    };
    const std::string ok = FakeSpamd::headersAnswer("Spam: True ; 9.0 / 5.0", kHeaders);
    // "closes at once" answers before reading, with no bytes, so the client finds the connection
    // closed; "silence" and "slow trickle" hold the connection open until the 2 s time-out.
    const Case cases[] = {
        {"error code", {"SPAMD/1.0 76 Bad header line: x\r\n"}, true, "EX_PROTOCOL"},
        {"temporary failure", {"SPAMD/1.0 75 Timeout\r\n"}, true, "EX_TEMPFAIL"},
        {"short answer", {ok.substr(0, ok.size() - 10)}, true, "short"},
        {"status line only", {"SPAMD/1.1 0 EX_OK\r\n"}, true, "short"},
        {"garbled", {"hello there\r\n"}, true, "garbled"},
        {"no spam line",
         {"SPAMD/1.1 0 EX_OK\r\nContent-length: 0\r\n\r\n"},
         true,
         "without a Spam line"},
        {"closes at once", {""}, false, "spamd at"},
        {"silence", {"", {}, true}, true, "did not answer within the time-out of 2 s"},
        {"slow trickle", {ok.substr(0, 5), 0ms, true}, true, "did not answer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The script captures c by reference; the fake is destroyed at the end of each pass, so it
        // never outlives the case it reads.
        FakeSpamd fake([&](const FakeSpamd::Request&) { return c.response; },
                       FakeSpamd::Transport::UnixSocket, c.readRequest);
        SpamdCheckResult result;
        std::string error;
        EXPECT_EQ(clientFor(fake).check(kMessage, &result, &error), Failure::Failed);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        // Every error must name the address of the daemon that failed.
        EXPECT_NE(error.find(fake.address().toString()), std::string::npos) << error;
    }
}

TEST(SpamdClientTest, AnEndlessAnswerFailsOnceItOutgrowsAnyHeaderBlock) {
    // No Content-length: the content would run to the end of the connection.
    const std::string endless =
        "SPAMD/1.1 0 EX_OK\r\nSpam: False ; 0.0 / 5.0\r\n\r\n" + std::string(400 * 1024, 'x');
    FakeSpamd fake(answering(endless));
    SpamdClient client = clientFor(fake);
    // With a 1000-byte message limit, the client must give up on the oversized answer before the
    // whole 400 KiB arrives.
    client.setMaxMessageSize(1000);
    SpamdCheckResult result;
    std::string error;
    EXPECT_EQ(client.check(kMessage, &result, &error), Failure::Failed);
    EXPECT_NE(error.find("the answer runs past"), std::string::npos) << error;
}

TEST(SpamdClientTest, OversizedMessageIsRefusedWithoutBeingSent) {
    FakeSpamd fake(answering(FakeSpamd::headersAnswer("Spam: False ; 0.0 / 5.0", kHeaders)));
    SpamdClient client = clientFor(fake);
    // The default limit is 500 × 1024 = 512000 bytes; one byte more, 512001, is refused before any
    // connection, so connections stays 0.
    ASSERT_EQ(client.maxMessageSize(), 500u * 1024u);
    SpamdCheckResult result;
    std::string error;
    EXPECT_EQ(client.check(std::string(500 * 1024 + 1, 'x'), &result, &error), Failure::Refused);
    EXPECT_NE(error.find("512001 bytes"), std::string::npos) << error;
    EXPECT_EQ(fake.connections(), 0);
    // Exactly at the limit it goes.
    EXPECT_EQ(client.check(std::string(500 * 1024, 'x'), &result, &error), Failure::None) << error;
}

TEST(SpamdClientTest, FailsOverToTheNextAddressOnlyWhenConnectingFails) {
    FakeSpamd second(answering(FakeSpamd::headersAnswer("Spam: False ; 1.0 / 5.0", kHeaders)),
                     FakeSpamd::Transport::Tcp);
    // Connecting to this path fails, so the client moves on to the next address.
    const SpamdAddress dead = SpamdAddress::unixSocket("/nonexistent/spamd.sock");
    SpamdClient client({dead, second.address()});
    client.setConnectTimeout(2s);
    client.setTotalTimeout(2s);
    SpamdCheckResult result;
    std::string error;
    ASSERT_EQ(client.check(kMessage, &result, &error), Failure::None) << error;
    EXPECT_EQ(result.server, second.address());

    // A daemon that is reached but fails does not send the message on.
    FakeSpamd failing(answering("SPAMD/1.0 70 Internal error\r\n"));
    client.setAddresses({failing.address(), second.address()});
    EXPECT_EQ(client.check(kMessage, &result, &error), Failure::Failed);
    EXPECT_EQ(second.connections(), 1);

    // Both addresses are expected to refuse a connection, giving NoConnection with both named in
    // the error.
    client.setAddresses({dead, SpamdAddress::tcp("127.0.0.1", 1)});
    EXPECT_EQ(client.check(kMessage, &result, &error), Failure::NoConnection);
    EXPECT_NE(error.find("/nonexistent/spamd.sock"), std::string::npos) << error;
    EXPECT_NE(error.find("127.0.0.1:1"), std::string::npos) << error;

    // An empty address list is Refused, not NoConnection.
    client.setAddresses({});
    EXPECT_EQ(client.check(kMessage, &result, &error), Failure::Refused);
}

TEST(SpamdClientTest, PingWantsPong) {
    FakeSpamd pong(answering("SPAMD/1.5 0 PONG\r\n"));
    std::string error;
    EXPECT_EQ(clientFor(pong).ping(&error), Failure::None) << error;
    ASSERT_EQ(pong.requests().size(), 1u);
    // The PING request is just the request line and an empty line: no Content-length, no User.
    EXPECT_EQ(pong.requests()[0].head, "PING SPAMC/1.5\r\n\r\n");

    FakeSpamd other(answering("SPAMD/1.5 0 EX_OK\r\n\r\n"));
    // A success code whose message is not PONG fails the ping.
    EXPECT_EQ(clientFor(other).ping(&error), Failure::Failed);
    EXPECT_NE(error.find("instead of PONG"), std::string::npos) << error;
}

TEST(SpamdClientTest, CancellationCutsAWaitingRequestShortAndStopsLaterOnes) {
    FakeSpamd silent([](const FakeSpamd::Request&) {
        FakeSpamd::Response response;
        response.hang = true;
        return response;
    });
    spamengine::SpamdCancellation cancellation;
    SpamdClient client({silent.address()});
    // A 30 s total time-out leaves the cancellation as the only way the check ends within the
    // test.
    client.setTotalTimeout(30s);
    client.setCancellation(&cancellation);

    Failure failure = Failure::None;
    std::string error;
    std::thread check([&] {
        SpamdCheckResult result;
        failure = client.check(kMessage, &result, &error);
    });
    // Waiting for the request to arrive (up to 1000 × 5 ms) makes the cancel hit a check that is
    // waiting for its answer.
    for (int i = 0; i < 1000 && silent.requests().empty(); ++i) {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_EQ(silent.requests().size(), 1u);
    cancellation.cancel();
    check.join();
    EXPECT_EQ(failure, Failure::Cancelled);
    EXPECT_NE(error.find("cancelled"), std::string::npos) << error;

    // A cancelled client stays cancelled: ping fails at once without connecting, so the connection
    // count remains 1.
    EXPECT_EQ(client.ping(&error), Failure::Cancelled);
    EXPECT_EQ(silent.connections(), 1) << "a request after the cancel connected";
}
