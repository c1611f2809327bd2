// The TLS library's call-backs for the client side: a private key's
// passphrase is always empty, and a server certificate that failed
// verification is logged and refused. Called on whichever thread performs a
// handshake; they only read their arguments and write the log.
#pragma once

#include <Poco/Net/InvalidCertificateHandler.h>
#include <Poco/Net/PrivateKeyPassphraseHandler.h>

namespace Poco::Vintrel {

// Log category of the rejected-certificate line.
constexpr char kCategoryCertificate[] = "certificate";

class MyEmptyPassphraseHandler : public Poco::Net::PrivateKeyPassphraseHandler {
 public:
  explicit MyEmptyPassphraseHandler(bool server_side);
  ~MyEmptyPassphraseHandler() override;
  void onPrivateKeyRequested(const void* sender, std::string& passphrase) override;
};

class MyRejectCertificateHandler : public Poco::Net::InvalidCertificateHandler {
 public:
  explicit MyRejectCertificateHandler(bool server_side);
  ~MyRejectCertificateHandler() override;
  void onInvalidCertificate(const void* sender, Poco::Net::VerificationErrorArgs& error) override;
};

}  // namespace Poco::Vintrel
