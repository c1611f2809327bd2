/*
 * Checks a staged rollout from its text to the decision. RolloutShare reads a percentage as
 * hundredths of a percent, RolloutBucket draws a repeatable number for an installation, product
 * and version, and RolloutOffers decides from the share and the bucket.
 */
#include "description/Rollout.h"

#include <gtest/gtest.h>

#include <random>

namespace Vintrel::Engine {
namespace {

// One decimal counts as tenths: 12.5 gives 1250 and 12.05 gives 1205. A third decimal is refused
// rather than rounded, and so is a sign, a space or a bare point.
TEST(Rollout, SharesAreHundredthsOfAPercentUpToAHundred) {
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"0", 0},
      {"100", 10000},
      {"100.00", 10000},
      {"10", 1000},
      {"12.5", 1250},
      {"12.05", 1205},
      {"0.01", 1},
      {"007", 700},
      {"100.01", std::nullopt},
      {"101", std::nullopt},
      {"-1", std::nullopt},
      {"+5", std::nullopt},
      {"5.", std::nullopt},
      {".5", std::nullopt},
      {"1.234", std::nullopt},
      {"50%", std::nullopt},
      {" 50", std::nullopt},
      {"", std::nullopt},
      {"ten", std::nullopt},
      {"1e2", std::nullopt},
      {"1000", std::nullopt},
  };
  for (const auto& [text, share] : cases) EXPECT_EQ(RolloutShare(text), share) << '"' << text << '"';
}

// Random ids as the install id file holds them.
std::vector<std::string> Ids(std::size_t count) {
  // The fixed seed repeats the same ids on each run, so the statistical bounds below cannot fail
  // now and then by chance.
  std::mt19937_64 random(20261217);
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < count; ++i) {
    // Two 64-bit numbers of 16 hex digits each, and the terminator.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(random()),
                  static_cast<unsigned long long>(random()));
    ids.emplace_back(text);
  }
  return ids;
}

TEST(Rollout, ATenPercentRolloutReachesATenthOfTheInstallationsAndEachAlwaysGetsTheSameAnswer) {
  const auto ids = Ids(2000);
  int offered = 0;
  int offered_again_next_release = 0;
  for (const auto& id : ids) {
    const int bucket = RolloutBucket(id, "SKU-1", "2.0");
    ASSERT_GE(bucket, 0);
    ASSERT_LT(bucket, kRolloutBuckets);
    EXPECT_EQ(RolloutBucket(id, "SKU-1", "2.0"), bucket);
    // A share of 1000 is 10 percent; ids left out here do not count for the next release either.
    if (!RolloutOffers(1000, bucket)) continue;
    ++offered;
    if (RolloutOffers(1000, RolloutBucket(id, "SKU-1", "2.1"))) ++offered_again_next_release;
  }
  // 200 expected; the standard deviation is about 13.
  EXPECT_GT(offered, 150);
  // Both bounds lie 50 from the expected 200, nearly four deviations.
  EXPECT_LT(offered, 250);
  // A new release draws again: about a tenth of the first tenth, not all of it.
  EXPECT_LT(offered_again_next_release, 60);
  EXPECT_NE(RolloutBucket(ids[0], "SKU-1", "2.0"), RolloutBucket(ids[0], "SKU-2", "2.0"));
}

// The ends of the scale hold for any bucket: a share of 0 must leave out even bucket 0, and the
// full share must include the highest one.
TEST(Rollout, NoneAndAllAreExact) {
  for (const auto& id : Ids(200)) {
    const int bucket = RolloutBucket(id, "SKU-1", "2.0");
    EXPECT_FALSE(RolloutOffers(0, bucket));
    EXPECT_TRUE(RolloutOffers(kRolloutBuckets, bucket));
  }
}

}  // namespace
}  // namespace Vintrel::Engine
