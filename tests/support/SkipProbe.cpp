// Run by SkipIsFailure.SkippedCaseFails: a case that skips must end the binary as failed.
#include <gtest/gtest.h>

TEST(SkipProbe, SkipsAsAMissingToolWould) { GTEST_SKIP() << "no such tool"; }
