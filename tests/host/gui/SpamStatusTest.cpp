/*
 * Tests SpamStatus::parse on values of the X-Spam-Status header. A parsed value gives the verdict
 * from a leading Yes or No in any case, the score from score= or the older hits=, an optional
 * required threshold, and the rule names from tests=. The word none gives no rules, and folds
 * inside the rule list are skipped whether or not the line end is still there. Empty text, text of
 * another shape, or a score with a decimal comma gives no value.
 */
#include "host/gui/SpamStatus.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using mailhost::SpamStatus;

TEST(SpamStatus, ScoreRulesAndVerdictFromWhatSpamAssassinWrites) {
    static const struct {
        const char* name;
        const char* header;
        bool parsed;
        bool spam;
        double score;
        // Optional because a header may omit required=; the "no required" case expects nullopt.
        std::optional<double> required;
        std::vector<std::string> rules;
    } cases[] = {
        {"spam",
         "Yes, score=7.3 required=5.0 tests=GTUBE,NO_RELAYS autolearn=no version=3.4.6",
         true,
         true,
         7.3,
         5.0,
         {"GTUBE", "NO_RELAYS"}},
        {"ham, negative score",
         "No, score=-2.6 required=5.0 tests=BAYES_00 autolearn=ham",
         true,
         false,
         -2.6,
         5.0,
         {"BAYES_00"}},
        {"rules folded over lines",
         "Yes, score=1000.0 required=5.0 tests=GTUBE,MISSING_DATE,\n\tMISSING_MID,\n"
         "\tNO_RECEIVED autolearn=no",
         true,
         true,
         1000.0,
         5.0,
         {"GTUBE", "MISSING_DATE", "MISSING_MID", "NO_RECEIVED"}},
        {"folded as the store unfolds it (tab left)",
         "Yes, score=7.3 required=5.0 tests=GTUBE,\tNO_RELAYS autolearn=no",
         true,
         true,
         7.3,
         5.0,
         {"GTUBE", "NO_RELAYS"}},
        {"no rule hit",
         "No, score=0.0 required=5.0 tests=none autolearn=unavailable",
         true,
         false,
         0.0,
         5.0,
         {}},
        {"older versions write hits",
         "No, hits=1.2 required=5.0 tests=AWL",
         true,
         false,
         1.2,
         5.0,
         {"AWL"}},
        {"no required", "Yes, score=9.9 tests=X", true, true, 9.9, std::nullopt, {"X"}},
        {"lower-case yes", "yes, score=6 required=5 tests=A", true, true, 6.0, 5.0, {"A"}},
        {"empty: no test ran", "", false, false, 0, std::nullopt, {}},
        {"someone else's header", "clean", false, false, 0, std::nullopt, {}},
        {"a broken score",
         "Yes, score=7,3 required=5.0 tests=A",
         false,
         false,
         0,
         std::nullopt,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<SpamStatus> status = SpamStatus::parse(c.header);
        ASSERT_EQ(c.parsed, status.has_value());
        // For input that is not parsed only the missing value is checked; the other expected
        // fields are zero placeholders.
        if (!status) {
            continue;
        }
        EXPECT_EQ(c.spam, status->isSpam);
        // EXPECT_DOUBLE_EQ allows a few units in the last place, so 7.3 read from text matches the
        // literal 7.3.
        EXPECT_DOUBLE_EQ(c.score, status->score);
        EXPECT_EQ(c.required, status->required);
        EXPECT_EQ(c.rules, status->rules);
    }
}
