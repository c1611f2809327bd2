// SSLContextInitializer: starts the network for as long as it lives, and
// sets up, once per process, the default client
// context every HTTPS session uses: the trusted authorities carried by the
// program (plus OpenSSL's default locations, its file only when that is a
// regular file), strict verification of the
// server's certificate and host name, the allowed ciphers, and the handlers
// of Poco::Vintrel. A base of the update manager, so it runs on the message
// thread before any request. Failures are logged, never raised.
#pragma once

#include <Poco/Crypto/OpenSSLInitializer.h>

namespace Poco::Vintrel {

// The private-key factory registered under this name marks the set-up as done.
constexpr char kInitializerFactoryName[] = "MyEmptyPassphraseHandler";
constexpr char kClientCipherList[] = "ALL:!aNULL:!eNULL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";

class SSLContextInitializer : public Poco::Crypto::OpenSSLInitializer {
 public:
  SSLContextInitializer();
  virtual ~SSLContextInitializer();
};

}  // namespace Poco::Vintrel
