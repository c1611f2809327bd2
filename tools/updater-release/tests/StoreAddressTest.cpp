// Where publish sends its requests: Amazon's own endpoint takes the bucket
// in the host name, any other endpoint in the path.
#include <gtest/gtest.h>

#include "ObjectStore.h"
#include "SigningKey.h"

namespace Vintrel::Release {
namespace {

TEST(StoreAddressTest, NamesTheHostTheBucketAndTheFolder) {
  struct Case {
    std::string target;
    std::string endpoint;
    std::string scheme;
    std::string host;
    std::uint16_t port;
    std::string bucket;
    std::string prefix;
    bool virtual_host;
  };
  const Case cases[] = {
      {"s3://releases/updates/", "", "https", "releases.s3.eu-west-1.amazonaws.com", 443, "releases", "updates", true},
      // A dotted bucket would not match the certificate's one-label wildcard.
      {"s3://releases.example.com", "", "https", "s3.eu-west-1.amazonaws.com", 443, "releases.example.com", "", false},
      {"s3://releases/a/b", "http://127.0.0.1:9000", "http", "127.0.0.1", 9000, "releases", "a/b", false},
      {"s3://releases", "HTTPS://store.example.com/", "https", "store.example.com", 443, "releases", "", false},
      {"s3://releases", "http://[::1]:9000", "http", "::1", 9000, "releases", "", false},
  };
  for (const Case& c : cases) {
    const StoreAddress address = ParseStoreAddress(c.target, c.endpoint, "eu-west-1");
    EXPECT_EQ(address.scheme, c.scheme) << c.target;
    EXPECT_EQ(address.host, c.host) << c.target;
    EXPECT_EQ(address.port, c.port) << c.target;
    EXPECT_EQ(address.bucket, c.bucket) << c.target;
    EXPECT_EQ(address.prefix, c.prefix) << c.target;
    EXPECT_EQ(address.virtual_host, c.virtual_host) << c.target;
    EXPECT_EQ(address.region, "eu-west-1");
  }
  for (const auto& [target, endpoint] : std::vector<std::pair<std::string, std::string>>{
           {"s3://ab", ""},
           {"s3://-releases", ""},
           {"s3://releases/a//b", ""},
           {"s3://releases//updates", ""},
           {"s3://releases/a/../b", ""},
           {"s3://releases/./b", ""},
           {"s3://releases/a?b", ""},
           {"releases/updates", ""},
           {"s3://releases", "ftp://store.example.com"},
           {"s3://releases", "https://user:secret@store.example.com"},
           {"s3://releases", "https://store.example.com/?x=1"},
       }) {
    EXPECT_THROW(ParseStoreAddress(target, endpoint, "us-east-1"), ReleaseError) << target << " " << endpoint;
  }
}

}  // namespace
}  // namespace Vintrel::Release
