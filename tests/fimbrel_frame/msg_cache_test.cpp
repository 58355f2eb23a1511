// Texts read once: the loader runs on first use only, until the owner resets.
#include <gtest/gtest.h>

#include "report/msg_cache.h"

namespace {

int loads;
const char* source = "first";

void load_two(msg_text_cache& cache)
{
    ++loads;
    cache.keep(0, source);
    cache.keep(1, "0123456789", 4);
}

TEST(msg_text_cache, LoadsOnFirstUseAndAgainOnlyAfterReset)
{
    loads = 0;
    msg_text_cache cache(3, load_two);
    EXPECT_EQ(loads, 0) << "nothing is read before the first use";
    EXPECT_STREQ(cache.text(0), "first");
    EXPECT_STREQ(cache.text(1), "0123") << "kept up to the limit";
    EXPECT_STREQ(cache.text(2), "") << "a slot the loader leaves alone";
    EXPECT_EQ(loads, 1);

    source = "second";
    EXPECT_STREQ(cache.text(0), "first") << "kept, not read again";
    cache.reset();
    EXPECT_STREQ(cache.text(0), "second");
    EXPECT_EQ(loads, 2);
    source = "first";
}

}  // namespace
