// The refresh benchmarks' rule for the corpus server's answers (bench/RefreshCorpus.h): a refresh asks
// each channel once, and while the server answers 304 every request repeats the stored validators.
#include <gtest/gtest.h>

#include "bench/RefreshCorpus.h"

using namespace quillet::bench;

TEST(RefreshCorpusTest, ARefreshAsksEachChannelOnceWithItsValidatorsWhenTheyCount)
{
    struct Case {
        long long full, notModified;
        bool answering304;
        bool right;
    } cases[] = {
        {5, 0, false, true},  // cold or repeat: every answer whole
        {0, 5, true, true},   // repeat with 304: every request repeated its validators
        {5, 0, true, false},  // a repeat that got no 304: the validators were not sent
        {3, 2, true, false},  // some were not
        {4, 0, false, false}, // a channel not asked
        {6, 0, false, false}, // a channel asked twice
        {0, 5, false, false}, // 304 from a server that answers whole
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.full) + " whole, " + std::to_string(c.notModified) + " 304" +
                     (c.answering304 ? ", answering 304" : ""));
        const std::string wrong = WrongAnswers({c.full, c.notModified, 0}, 5, c.answering304);
        EXPECT_EQ(c.right, wrong.empty()) << wrong;
    }
    EXPECT_EQ("the requests were answered 5 times whole and 0 times 304, for 5 channels answered 304 when they "
              "repeat their validators",
              WrongAnswers({5, 0, 0}, 5, true));
}
