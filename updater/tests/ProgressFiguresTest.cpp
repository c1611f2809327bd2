// The figures both views show of a download, and the rate behind them.
#include <gtest/gtest.h>

#include <chrono>

#include "DownloadFigures.h"
#include "TransferRate.h"

namespace Vintrel::Updater {
namespace {

using std::chrono::milliseconds;

TEST(ProgressFiguresTest, SizesRatesAndTimesReadAsAPersonSaysThem) {
  const std::pair<double, const char*> sizes[] = {
      {0, "0 B"}, {999, "999 B"}, {1000, "1.0 kB"}, {4109, "4.1 kB"}, {65536, "66 kB"}, {1.2e6, "1.2 MB"},
      {11.74e6, "11.7 MB"},
      {3.2e9, "3.2 GB"},
  };
  for (const auto& [bytes, text] : sizes) EXPECT_EQ(SizeText(bytes), text) << bytes;
  EXPECT_EQ(AmountText(5300000, 11700000), "5.3 of 11.7 MB");
  EXPECT_EQ(AmountText(12000, 64000), "12 of 64 kB");
  EXPECT_EQ(AmountText(100, 4109), "0.1 of 4.1 kB");
  EXPECT_EQ(RateText(400000), "400 kB/s");
  const std::pair<double, const char*> times[] = {
      {0.2, "1 s left"}, {13, "13 s left"}, {59.5, "1 min left"}, {61, "2 min left"}, {3600, "1 h 0 min left"},
      {7500, "2 h 5 min left"},
  };
  for (const auto& [seconds, text] : times) EXPECT_EQ(TimeLeftText(seconds), text) << seconds;
  EXPECT_EQ(PercentText(0.999), "99%");
  EXPECT_EQ(PercentText(-1), "0%");
}

TEST(ProgressFiguresTest, TheBarOffersItsFullestTextFirst) {
  const std::string dot = " \xc2\xb7 ";
  DownloadProgress progress{0.45, 5300000, 11700000, 400000.0};
  EXPECT_EQ(BarTexts(progress), (std::vector<std::string>{"45%" + dot + "5.3 of 11.7 MB" + dot + "16 s left",
                                                          "45%" + dot + "16 s left", "45%" + dot + "5.3 of 11.7 MB",
                                                          "45%"}));
  EXPECT_EQ(ProgressFigures(progress), (std::vector<std::string>{"45%", "5.3 of 11.7 MB", "400 kB/s", "16 s left"}));
  // Before the rate is known: no time left.
  progress.rate.reset();
  EXPECT_EQ(BarTexts(progress), (std::vector<std::string>{"45%" + dot + "5.3 of 11.7 MB", "45%"}));
  // Without a length: the bytes, and the rate once known.
  const DownloadProgress unknown{-1, 70000, 0, 20000.0};
  EXPECT_EQ(BarTexts(unknown), (std::vector<std::string>{"70 kB" + dot + "20 kB/s", "70 kB"}));
  EXPECT_EQ(ProgressFigures(DownloadProgress{-1, -5, 0, std::nullopt}), std::vector<std::string>{"0 B"});
}

// A resumed download: the part on disk, and the jump to it when the
// downloader reads it back, are not speed; nothing is told for 2 s, and the
// mean follows the latest seconds.
TEST(ProgressFiguresTest, TheRateCountsOnlyWhatThisRunReceives) {
  const TransferRate::Clock::time_point t0{};
  TransferRate rate;
  rate.BeginAttempt(1000000);
  rate.Sample(t0, 0);
  rate.Sample(t0 + milliseconds(100), 1000000);
  EXPECT_EQ(rate.Rate(), std::nullopt);
  std::int64_t done = 1000000;
  for (int step = 1; step <= 5; ++step) {
    done += 50000;
    rate.Sample(t0 + milliseconds(100 + 500 * step), done);
    if (step < 5) {
      EXPECT_EQ(rate.Rate(), std::nullopt) << step;
    }
  }
  ASSERT_TRUE(rate.Rate());
  EXPECT_DOUBLE_EQ(*rate.Rate(), 100000.0);
  // Ten seconds at a quarter of the speed: the mean is the new speed.
  for (int step = 1; step <= 20; ++step) {
    done += 12500;
    rate.Sample(t0 + milliseconds(2600 + 500 * step), done);
  }
  EXPECT_DOUBLE_EQ(*rate.Rate(), 25000.0);
  // A new attempt from what is on disk goes on counting from there: the
  // first half second after it brought nothing.
  rate.BeginAttempt(done);
  rate.Sample(t0 + milliseconds(13100), 0);
  rate.Sample(t0 + milliseconds(13600), done + 12500);
  EXPECT_DOUBLE_EQ(*rate.Rate(), 22500.0);
}

}  // namespace
}  // namespace Vintrel::Updater
