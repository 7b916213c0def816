#include "host/store/MessageHeaders.h"

#include <gtest/gtest.h>

using mailhost::MessageHeaders;

TEST(MessageHeaders, FindsTheSectionWhateverTheLineEnds) {
    static const struct {
        const char* raw;
        const char* section;
        std::size_t bodyStart;
        bool complete;
    } cases[] = {
        {"A: 1\nB: 2\n\nbody\n", "A: 1\nB: 2\n", 11, true},
        {"A: 1\r\nB: 2\r\n\r\nbody", "A: 1\r\nB: 2\r\n", 14, true},
        {"\nbody only\n", "", 1, true},
        {"A: 1\nB: 2\n", "A: 1\nB: 2\n", 10, false}, // no body at all
        {"A: 1", "A: 1", 4, false},
        {"", "", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        std::size_t bodyStart = 99;
        bool complete = !c.complete;
        EXPECT_EQ(MessageHeaders::sectionLength(c.raw, &bodyStart, &complete),
                  std::string(c.section).size());
        EXPECT_EQ(MessageHeaders::section(c.raw), c.section);
        EXPECT_EQ(bodyStart, c.bodyStart);
        EXPECT_EQ(complete, c.complete);
    }
}

TEST(MessageHeaders, ReplacingTheSectionKeepsTheBodyBytesAndTheFileLineEnds) {
    const std::string body = "line 1\r\n\r\nline 3 \xff\r\n";
    const std::string raw = "Subject: old\r\nX-Old: 1\r\n\r\n" + body;
    // The new block comes with bare LF, an empty line in the middle and no
    // final line end.
    const std::string out =
        MessageHeaders::replaceSection(raw, "X-Spam-Status: No\nX-Spam-Level: \n\nSubject: new");
    EXPECT_EQ(out, "X-Spam-Status: No\r\nX-Spam-Level: \r\nSubject: new\r\n\r\n" + body);

    EXPECT_EQ(MessageHeaders::replaceSection("A: 1\n", "B: 2\n"), "B: 2\n\n");

    // A CR at the end of a block's line is part of its line end; a line of
    // nothing but CR would otherwise become an empty line in front of the
    // new LF and push an empty line into the body.
    static const struct {
        const char* raw;
        const char* headers;
        const char* out;
    } crCases[] = {
        {"A: 1\n\nbody", "B: 2\n\r", "B: 2\n\nbody"},
        {"A: 1\n\nbody", "B: 2\r", "B: 2\n\nbody"},
        {"A: 1\nB: 2\r", "A: 1\nB: 2\r", "A: 1\nB: 2\n\n"}, // its own section put back
    };
    for (const auto& c : crCases) {
        SCOPED_TRACE(c.headers);
        EXPECT_EQ(MessageHeaders::replaceSection(c.raw, c.headers), c.out);
    }
}

TEST(MessageHeaders, FieldsAreUnfoldedAndMatchedWithoutRegardToCase) {
    const std::string section = "Subject: first\n part\nX-Subject: no\nsubject: second\n"
                                "Empty:\nFrom:   a@b.example  \n";
    EXPECT_EQ(MessageHeaders::field(section, "SUBJECT").value_or("?"), "first part");
    EXPECT_EQ(MessageHeaders::field(section, "Empty").value_or("?"), "");
    EXPECT_EQ(MessageHeaders::field(section, "From").value_or("?"), "a@b.example  ");
    EXPECT_FALSE(MessageHeaders::field(section, "To"));
    EXPECT_FALSE(MessageHeaders::field("Subject: in body\n", "Subj"));
}

TEST(MessageHeaders, SetFieldReplacesTheWholeFoldedFieldOrAppends) {
    EXPECT_EQ(MessageHeaders::setField("A: 1\r\nSubject: x\r\n  y\r\nB: 2\r\n", "Subject", "new"),
              "A: 1\r\nSubject: new\r\nB: 2\r\n");
    EXPECT_EQ(MessageHeaders::setField("A: 1", "Subject", "new"), "A: 1\nSubject: new\n");
    // A section that ends in an unfinished CR line end.
    EXPECT_EQ(MessageHeaders::setField("A: 1\r", "Subject", "new"), "A: 1\nSubject: new\n");
    EXPECT_EQ(MessageHeaders::setField("A: 1\nB: 2\n\r", "Subject", "new"),
              "A: 1\nB: 2\nSubject: new\n");
    EXPECT_EQ(MessageHeaders::setField("A: 1\r\n", "Subject", "one\n two"),
              "A: 1\r\nSubject: one\r\n two\r\n");
}
