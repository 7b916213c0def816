/*
 * Tests SpamdReply::parse, which takes the bytes received so far and a flag telling whether the
 * connection has ended, and returns Incomplete, Complete or Failed with a reason. The cases cover
 * a HEADERS answer with Content-length, broken answers, PONG and an answer without Content-length
 * that runs to the end of the connection. rulesFromHeaderBlock, which reads the tests= list from
 * an X-Spam-Status header, is tested at the end.
 */
#include "spamengine/SpamdReply.h"

#include <gtest/gtest.h>

using spamengine::SpamdReply;
using State = SpamdReply::State;

TEST(SpamdReplyTest, HeadersAnswerIsTakenApart) {
    // Content-length 16 is exactly the 14 characters of "X-Spam-Flag: Y" plus CRLF.
    const std::string answer = "SPAMD/1.1 0 EX_OK\r\nContent-length: 16\r\n"
                               "Spam: True ; 1000.0 / 5.0\r\n\r\nX-Spam-Flag: Y\r\n";
    // Only a complete answer completes, however it arrives.
    for (std::size_t cut = 0; cut < answer.size(); ++cut) {
        SCOPED_TRACE(cut);
        SpamdReply reply;
        std::string error;
        // Any prefix must wait while the connection is open and fail once it has ended.
        EXPECT_EQ(SpamdReply::parse(answer.substr(0, cut), false, &reply, &error),
                  State::Incomplete);
        EXPECT_EQ(SpamdReply::parse(answer.substr(0, cut), true, &reply, &error), State::Failed);
        EXPECT_FALSE(error.empty());
    }
    SpamdReply reply;
    std::string error;
    ASSERT_EQ(SpamdReply::parse(answer, false, &reply, &error), State::Complete) << error;
    EXPECT_TRUE(reply.isSpam());
    EXPECT_EQ(reply.score(), "1000.0");
    EXPECT_EQ(reply.threshold(), "5.0");
    EXPECT_EQ(reply.content(), "X-Spam-Flag: Y\r\n");
}

TEST(SpamdReplyTest, BrokenAnswersFailWithAReason) {
    struct Case {
        const char* name;
        std::string data;
        bool atEnd;
        const char* errorPart;
    };
    // "error code before end" and "too much content" fail without waiting for the end; a 600-byte
    // run without a line break fails as no status line; "1,5" is not a number.
    static const Case cases[] = {
        {"error code", "SPAMD/1.0 76 Bad header line: Foo\r\n", true, "76 EX_PROTOCOL"},
        {"error code before end", "SPAMD/1.0 69 Service Unavailable\r\n", false, "EX_UNAVAILABLE"},
        {"unknown error code", "SPAMD/1.0 99 Odd\r\n", true, "error 99: Odd"},
        {"nothing", "", true, "without an answer"},
        {"not spamd", "HTTP/1.1 200 OK\r\n\r\n", true, "garbled status line"},
        {"no code", "SPAMD/1.1 x EX_OK\r\n\r\n", true, "garbled status line"},
        {"garbled spam line", "SPAMD/1.1 0 EX_OK\r\nSpam: Maybe ; 1 / 5\r\n\r\n", true,
         "garbled Spam line"},
        {"score not a number", "SPAMD/1.1 0 EX_OK\r\nSpam: True ; 1,5 / 5.0\r\n\r\n", true,
         "garbled Spam line"},
        {"garbled length", "SPAMD/1.1 0 EX_OK\r\nContent-length: -3\r\n\r\n", true,
         "Content-length"},
        {"header without colon", "SPAMD/1.1 0 EX_OK\r\nnonsense\r\n\r\n", true,
         "garbled header line"},
        {"short content", "SPAMD/1.1 0 EX_OK\r\nContent-length: 10\r\n\r\nabc", true,
         "only 3 of 10 bytes"},
        {"too much content", "SPAMD/1.1 0 EX_OK\r\nContent-length: 1\r\n\r\nabc", false,
         "more content"},
        {"endless status line", std::string(600, 'x'), false, "no status line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SpamdReply reply;
        std::string error;
        EXPECT_EQ(SpamdReply::parse(c.data, c.atEnd, &reply, &error), State::Failed);
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    }
}

TEST(SpamdReplyTest, PongAndAnswerWithoutLengthRunToTheEnd) {
    SpamdReply reply;
    std::string error;
    EXPECT_EQ(SpamdReply::parse("SPAMD/1.5 0 PONG\r\n", false, &reply, &error), State::Complete);
    EXPECT_EQ(reply.message(), "PONG");

    const std::string old = "SPAMD/1.1 0 EX_OK\r\nSpam: False ; -0.3 / 5.0\r\n\r\nA: b\r\n";
    // Without Content-length the answer stays Incomplete until the end flag, then everything after
    // the empty line is the content.
    EXPECT_EQ(SpamdReply::parse(old, false, &reply, &error), State::Incomplete);
    ASSERT_EQ(SpamdReply::parse(old, true, &reply, &error), State::Complete);
    EXPECT_FALSE(reply.isSpam());
    EXPECT_EQ(reply.score(), "-0.3");
    EXPECT_EQ(reply.content(), "A: b\r\n");
}

TEST(SpamdReplyTest, RulesComeFromTheStatusHeader) {
    struct Case {
        const char* name;
        const char* block;
        const char* rules;
    };
    // A folded continuation is joined, tests=none gives no rules, the header name matches in lower
    // case, tests= in another header is ignored, and the scan stops at the empty line.
    static const Case cases[] = {
        {"folded list",
         "Received: x\r\nX-Spam-Status: Yes, score=1000.0 required=5.0 tests=GTUBE,\r\n"
         "\tNO_RECEIVED,NO_RELAYS autolearn=no autolearn_force=no version=4.0.1\r\n"
         "X-Spam-Level: **\r\n\r\n",
         "GTUBE,NO_RECEIVED,NO_RELAYS"},
        {"no rule", "X-Spam-Status: No, score=0.0 required=5.0 tests=none\n\tautolearn=ham\n", ""},
        {"last line without end", "x-spam-status: No, score=0.1 tests=A_B", "A_B"},
        {"tests word only in another header", "Subject: tests=FAKE\r\n\r\n", ""},
        {"stops at the end of the header block",
         "X-Spam-Status: No, tests=ONE\r\n\r\n tests=BODY\r\n", "ONE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spamengine::rulesFromHeaderBlock(c.block), c.rules);
    }
}
