// The installer waits for the product that started the updater to close:
// real parent processes that close at once, once the install waits for
// them, or not at all (the install goes ahead after 30 s), with the real
// binary headless.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "fixtures/UpdaterRunFixture.h"
#include "support/WaitFor.h"

namespace Vintrel::Updater::Testing {
namespace {

class ProductWaitTest : public UpdaterRunFixture {
 protected:
  void SetUp() override {
    UpdaterRunFixture::SetUp();
    Offer(Reply(200, InstallerScript(0)));
    // A product that starts the updater in the background and closes at
    // once, or (with LINGER=1) once the test has made "$0.go"; its name is
    // what the updater shows.
    const std::string launcher = (home_.Path() / "vintrel-start").string();
    Engine::Testing::WriteFile(launcher,
                               "#!/bin/sh\n\"$UPDATER\" \"$@\" &\necho $! > \"$0.pid\"\n"
                               "[ \"$LINGER\" = 1 ] && while [ ! -e \"$0.go\" ]; do sleep 0.1; done\nexit 0\n");
    fs::permissions(launcher, fs::owner_all);
  }

  // Runs the updater through the launcher, which lingers until the
  // updater waits for it when asked to, and waits for the updater to end.
  void RunFromLauncher(bool linger) {
    binary_ = (home_.Path() / "vintrel-start").string();
    wait_options_.clear();
    auto launcher = StartHeadless({}, {{"UPDATER", UPDATER_BINARY}, {"LINGER", linger ? "1" : "0"}});
    if (linger) {
      ASSERT_TRUE(Engine::Testing::WaitFor([&] { return Log().find("Waiting up to 30 s") != std::string::npos; }))
          << Log();
      Engine::Testing::WriteFile(binary_ + ".go", "");
    }
    ASSERT_EQ(launcher->Wait(), 0);
    const std::string pid = ReadFile(binary_ + ".pid");
    ASSERT_FALSE(pid.empty());
    // No longer the test's child: gone, or a zombie nobody reaps.
    ASSERT_TRUE(Engine::Testing::WaitFor(
        [&] {
          const std::string stat = ReadFile("/proc/" + pid.substr(0, pid.size() - 1) + "/stat");
          return stat.empty() || stat.find(") Z ") != std::string::npos;
        },
        std::chrono::seconds(90)))
        << Log();
  }
};

TEST_F(ProductWaitTest, TheInstallWaitsForTheProductThatStartedItToClose) {
  RunFromLauncher(true);
  EXPECT_TRUE(InstallerRan()) << Log();
  EXPECT_NE(Errors().find("Waiting for vintrel-start to close...\n"), std::string::npos) << Errors();
  const std::string log = Log();
  const auto closed = std::regex_search(log, std::regex(R"(vintrel-start \(process \d+\) closed after [0-9.]+ s)"));
  EXPECT_TRUE(closed) << log;
  EXPECT_NE(log.find("Waiting up to 30 s for vintrel-start (process "), std::string::npos) << log;
}

TEST_F(ProductWaitTest, AProductThatClosedAtOnceIsNotWaitedFor) {
  RunFromLauncher(false);
  EXPECT_TRUE(InstallerRan()) << Log();
  EXPECT_EQ(Errors().find("Waiting for"), std::string::npos) << Errors();
  EXPECT_EQ(Log().find("Waiting up to"), std::string::npos) << Log();
}

// A process that never closes holds the install for 30 s, no longer.
TEST_F(ProductWaitTest, AProcessThatDoesNotCloseHoldsTheInstallThirtySecondsThenItGoesAhead) {
  ChildProcess lingering({"/bin/sleep", "600"}, {}, (home_.Path() / "sleep.out").string());
  const std::string pid = std::to_string(lingering.Pid());
  auto updater = StartHeadless({"--wait-pid", pid});
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(updater->Wait(std::chrono::seconds(90)), 0) << Log();
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_TRUE(InstallerRan()) << Log();
  EXPECT_NE(Errors().find("Waiting for sleep to close...\n"), std::string::npos) << Errors();
  EXPECT_NE(Log().find("sleep (process " + pid + ") has not closed after 30 s; the install goes ahead"),
            std::string::npos)
      << Log();
  EXPECT_TRUE(lingering.Running());
}

// Another program holds the verified installer open for writing when it is
// to run: the failure names that program, and the installer stays for a
// manual install.
TEST_F(ProductWaitTest, AnInstallerHeldByAnotherProgramNamesItsHolder) {
  auto product = std::make_unique<ChildProcess>(std::vector<std::string>{"/bin/sleep", "600"}, Environment{},
                                                (home_.Path() / "sleep.out").string());
  auto updater = StartHeadless({"--wait-pid", std::to_string(product->Pid())});
  ASSERT_TRUE(Engine::Testing::WaitFor([&] { return Log().find("Waiting up to 30 s") != std::string::npos; }))
      << Log();
  const std::string installer = (Folder() / "setup.run").string();
  ChildProcess holder({"/bin/sh", "-c", "exec 3>>\"$1\"; exec tail -f /dev/null", "sh", installer}, {},
                      (home_.Path() / "holder.out").string());
  ASSERT_TRUE(Engine::Testing::WaitFor([&] {
    return ReadFile("/proc/" + std::to_string(holder.Pid()) + "/comm") == "tail\n";
  }));
  product.reset();
  EXPECT_EQ(updater->Wait(std::chrono::seconds(60)), 3) << Log();
  EXPECT_FALSE(InstallerRan());
  const std::string named = "setup.run is in use by tail (" + std::to_string(holder.Pid()) + ").";
  EXPECT_NE(Errors().find("Install failed: " + named + " The installer is kept for a manual install: " + installer),
            std::string::npos)
      << Errors();
  EXPECT_TRUE(fs::exists(installer));
  EXPECT_FALSE(ProductRelaunched());
}

}  // namespace
}  // namespace Vintrel::Updater::Testing
