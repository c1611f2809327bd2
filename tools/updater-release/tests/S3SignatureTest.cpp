// Signatures against the worked examples Amazon publishes for S3's
// Signature Version 4 (a GET with a range, a PUT with a body, queries),
// made with the example credentials of those pages.
#include <gtest/gtest.h>

#include "S3Signature.h"
#include "support/Sha256.h"

namespace Vintrel::Release {
namespace {

constexpr char kDate[] = "20130524T000000Z";
constexpr char kEmptySha256[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(S3SignatureTest, SignsAmazonsWorkedExamples) {
  const S3Credentials credentials{"AKIAIOSFODNN7EXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", ""};
  const std::string host = "examplebucket.s3.amazonaws.com";
  const std::string put_sha256 = Engine::Testing::Sha256Hex("Welcome to Amazon S3.");
  struct Case {
    const char* name;
    S3SignedRequest request;
    const char* signed_headers;
    const char* signature;
  };
  const Case cases[] = {
      {"GET Object with a range",
       {"GET",
        "/test.txt",
        {},
        {{"host", host}, {"range", "bytes=0-9"}, {"x-amz-content-sha256", kEmptySha256}, {"x-amz-date", kDate}},
        kEmptySha256},
       "host;range;x-amz-content-sha256;x-amz-date",
       "f0e8bdb87c964420e857bd35b5d6ed310bd44f0170aba48dd91039c6036bdb41"},
      {"PUT Object, a '$' in its name",
       {"PUT",
        "/" + S3Escape("test$file.text", true),
        {},
        {{"date", "Fri, 24 May 2013 00:00:00 GMT"},
         {"host", host},
         {"x-amz-content-sha256", put_sha256},
         {"x-amz-date", kDate},
         {"x-amz-storage-class", "REDUCED_REDUNDANCY"}},
        put_sha256},
       "date;host;x-amz-content-sha256;x-amz-date;x-amz-storage-class",
       "98ad721746da40c64f1a55b78f14c238d841ea1380cd77a1b5971af0ece108bd"},
      {"GET Bucket lifecycle, a name without a value",
       {"GET",
        "/",
        {{"lifecycle", ""}},
        {{"host", host}, {"x-amz-content-sha256", kEmptySha256}, {"x-amz-date", kDate}},
        kEmptySha256},
       "host;x-amz-content-sha256;x-amz-date",
       "fea454ca298b7da1c68078a5d1bdbfbbe0d65c699e0f91ac7a200a0136783543"},
      {"GET Bucket list, the query out of order",
       {"GET",
        "/",
        {{"prefix", "J"}, {"max-keys", "2"}},
        {{"host", host}, {"x-amz-content-sha256", kEmptySha256}, {"x-amz-date", kDate}},
        kEmptySha256},
       "host;x-amz-content-sha256;x-amz-date",
       "34b48302e7b5fa45bde8084f4b7868a86f0a534bc59db6670ed5711ef69dc6f7"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(S3Authorization(c.request, credentials, "us-east-1", kDate),
              std::string("AWS4-HMAC-SHA256 Credential=AKIAIOSFODNN7EXAMPLE/20130524/us-east-1/s3/aws4_request, "
                          "SignedHeaders=") +
                  c.signed_headers + ", Signature=" + c.signature)
        << c.name;
  }
}

TEST(S3SignatureTest, EscapesAsS3SpellsPathsAndQueries) {
  EXPECT_EQ(S3Escape("files/My Setup+1.0 (x64)~_.exe", true), "files/My%20Setup%2B1.0%20%28x64%29~_.exe");
  EXPECT_EQ(S3Escape("a/b=c&d", false), "a%2Fb%3Dc%26d");
  EXPECT_EQ(S3Escape("\xc3\xa9", true), "%C3%A9");
  EXPECT_EQ(S3CanonicalQuery({{"prefix", "updates/files/"}, {"list-type", "2"}}),
            "list-type=2&prefix=updates%2Ffiles%2F");
  EXPECT_EQ(AmzDate(std::chrono::system_clock::from_time_t(1369353600)), kDate);
}

}  // namespace
}  // namespace Vintrel::Release
