#include <gtest/gtest.h>

#include <set>
#include <string>

#include "api/Translation.h"
#include "core/UpdateFailure.h"
#include "platform/Process.h"

namespace Vintrel::Engine {
namespace {

// Every kind a failure can have is worded for the view, named for the
// relaunched product and known to the public interface; and the words are
// ones a script can match.
TEST(FailureVocabularyTest, EveryKindHasASentenceAWordAndAPublicKind) {
  for (int index = 1; index < kFailureKinds; ++index) {
    const auto kind = static_cast<FailureKind>(index);
    SCOPED_TRACE("kind " + std::to_string(index));
    const std::string sentence = SentenceOf(UpdateFailure(kind, "", 7));
    EXPECT_FALSE(sentence.empty());
    EXPECT_EQ(sentence.back(), '.');
    EXPECT_EQ(sentence.find('%'), std::string::npos);
    const std::string word = WordOf(kind);
    EXPECT_FALSE(word.empty());
    EXPECT_NE(word, "none");
    EXPECT_EQ(word.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << word;
    EXPECT_NE(Updates::PublicFailureOf(kind), Updates::Failure::None);
  }
  EXPECT_EQ(Updates::PublicFailureOf(FailureKind::None), Updates::Failure::None);
  EXPECT_STREQ(WordOf(static_cast<FailureKind>(kFailureKinds)), "none");
}

// What the relaunched product reads: one word per kind, the same for kinds
// that ask the same of the user. The sentences a user meets most say what
// to do.
TEST(FailureVocabularyTest, EachKindHasItsWordAndSentence) {
  const struct {
    FailureKind kind;
    const char* word;
    const char* sentence;
  } cases[] = {
      {FailureKind::Unreachable, "unreachable",
       "The update server cannot be reached. Check the internet connection, then try again."},
      {FailureKind::TimedOut, "unreachable", "The update server stopped answering. Try again later."},
      {FailureKind::Certificate, "certificate",
       "The server's certificate is not trusted. Check the computer's date and any proxy that inspects secure "
       "connections."},
      {FailureKind::Proxy, "proxy", "The proxy server failed on the way to the update server. Check the proxy settings."},
      {FailureKind::ServerError, "server-error", "The server refused the download. Try again later."},
      {FailureKind::BadReply, "server-error", "The server's reply could not be used. Try again later."},
      {FailureKind::NotFound, "not-found", "The server does not have the update. Try again later."},
      {FailureKind::Busy, "busy", "The server is busy. Try again in a few minutes."},
      {FailureKind::TooSlow, "too-slow", "The download was too slow. Check the internet connection, then try again."},
      {FailureKind::Unverified, "damaged", "The download was damaged. The next update fetches it again."},
      {FailureKind::Unsigned, "unsigned", "The release is not signed by its publisher."},
      {FailureKind::Expired, "expired", "The release information has expired. Check the computer's date."},
      {FailureKind::Rollback, "rollback", "The server offers an older release than the one installed."},
      {FailureKind::InstallFailed, "install-failed", "The installer reported an error."},
      {FailureKind::InstallCancelled, "cancelled", "The installer was cancelled."},
      {FailureKind::NoSpace, "no-space",
       "There is not enough free disk space for the download. Free some space, then try again."},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(WordOf(c.kind), c.word) << c.sentence;
    EXPECT_EQ(SentenceOf(c.kind), c.sentence) << c.word;
  }
  EXPECT_STREQ(kCancelledWord, "cancelled");
}

// A failure keeps what its component saw, for the log and the terminal; a
// download's refusal or broken connection is told by its transfer's fault.
TEST(FailureVocabularyTest, AFailureIsMadeWhereItHappened) {
  TransferFault refused;
  refused.kind = TransferFailure::Status;
  refused.detail = "Forbidden";
  refused.status = 403;
  const UpdateFailure reply = FailureOf(refused);
  EXPECT_EQ(reply.kind, FailureKind::ServerError);
  EXPECT_EQ(reply.detail, "Forbidden");
  EXPECT_EQ(reply.code, 403);
  EXPECT_EQ(DetailOf(reply), "HTTP 403: Forbidden");
  refused.status = 404;
  EXPECT_EQ(FailureOf(refused).kind, FailureKind::NotFound);
  EXPECT_EQ(FailureOf(DownloadFailure::TooSlow).kind, FailureKind::TooSlow);
  EXPECT_EQ(SentenceOf(FailureOf(DownloadFailure::None)), "");
  EXPECT_EQ(DetailOf(FailureOf(DownloadFailure::None)), "");

  TransferFault certificate;
  certificate.kind = TransferFailure::Certificate;
  certificate.detail = "certificate verify failed";
  const UpdateFailure download = FailureOf(DownloadFailure::Unreachable, certificate);
  EXPECT_EQ(download.kind, FailureKind::Certificate);
  EXPECT_EQ(DetailOf(download), "certificate verify failed");
  EXPECT_EQ(FailureOf(DownloadFailure::Refused, refused).kind, FailureKind::NotFound);
  EXPECT_EQ(FailureOf(DownloadFailure::Refused, TransferFault{}).kind, FailureKind::ServerError);
  // A file that failed its checks is that, whatever the transfer saw.
  EXPECT_EQ(FailureOf(DownloadFailure::Unverified, certificate).kind, FailureKind::Unverified);
  EXPECT_EQ(FailureOf(DownloadFailure::Unsigned, certificate).kind, FailureKind::Unsigned);

  Installer installer;
  installer.outcome = InstallOutcome::Failed;
  installer.exit_code = 5;
  EXPECT_EQ(SentenceOf(FailureOf(installer)), "The installer reported an error.");
  EXPECT_EQ(DetailOf(FailureOf(installer)), "exit code 5");
  installer.exit_code = Platform::kNotStarted;
  EXPECT_EQ(FailureOf(installer).kind, FailureKind::InstallNotStarted);
  installer.outcome = InstallOutcome::Cancelled;
  EXPECT_STREQ(WordOf(FailureOf(installer).kind), "cancelled");
}

}  // namespace
}  // namespace Vintrel::Engine
