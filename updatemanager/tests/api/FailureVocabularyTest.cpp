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

// A failure keeps what its component saw, and the sentence carries the code
// where it names one.
TEST(FailureVocabularyTest, AFailureIsMadeWhereItHappened) {
  TransferFault refused;
  refused.kind = TransferFailure::Status;
  refused.detail = "Forbidden";
  refused.status = 403;
  const UpdateFailure reply = FailureOf(refused);
  EXPECT_EQ(reply.kind, FailureKind::ServerError);
  EXPECT_EQ(reply.detail, "Forbidden");
  EXPECT_EQ(reply.code, 403);
  refused.status = 404;
  EXPECT_EQ(FailureOf(refused).kind, FailureKind::NotFound);
  EXPECT_EQ(FailureOf(DownloadFailure::TooSlow).kind, FailureKind::TooSlow);
  EXPECT_EQ(SentenceOf(FailureOf(DownloadFailure::None)), "");

  Installer installer;
  installer.outcome = InstallOutcome::Failed;
  installer.exit_code = 5;
  EXPECT_EQ(SentenceOf(FailureOf(installer)), "The installer ended with exit code 5.");
  installer.exit_code = Platform::kNotStarted;
  EXPECT_EQ(FailureOf(installer).kind, FailureKind::InstallNotStarted);
  installer.outcome = InstallOutcome::Cancelled;
  EXPECT_STREQ(WordOf(FailureOf(installer).kind), "cancelled");
}

}  // namespace
}  // namespace Vintrel::Engine
