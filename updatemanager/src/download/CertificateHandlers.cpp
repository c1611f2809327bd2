/*
 * Answers two call-backs of POCO's TLS layer without asking a user. The passphrase handler hands
 * back an empty string; the certificate handler writes one error line and then lets the failed
 * verification stand. Neither class keeps state of its own, and both pass server_side to the POCO
 * base, which registers them for that side's events.
 */
#include "download/CertificateHandlers.h"

#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/Net/VerificationErrorArgs.h>
#include <Poco/Timestamp.h>

#include "log/Log.h"

namespace Poco::Vintrel {

using ::Vintrel::Engine::kLogError;

MyEmptyPassphraseHandler::MyEmptyPassphraseHandler(bool server_side) : PrivateKeyPassphraseHandler(server_side) {}

MyEmptyPassphraseHandler::~MyEmptyPassphraseHandler() = default;

void MyEmptyPassphraseHandler::onPrivateKeyRequested(const void*, std::string& passphrase) { passphrase.clear(); }

MyRejectCertificateHandler::MyRejectCertificateHandler(bool server_side) : InvalidCertificateHandler(server_side) {}

MyRejectCertificateHandler::~MyRejectCertificateHandler() = default;

void MyRejectCertificateHandler::onInvalidCertificate(const void*, Poco::Net::VerificationErrorArgs& error) {
  const auto& certificate = error.certificate();
  const std::string format = Poco::DateTimeFormat::RFC1123_FORMAT;
  // The current time stands beside the validity dates so that a wrong client clock can be told
  // from an expired certificate. Depth 0 is the server's own certificate; higher numbers are
  // issuers up the chain.
  UPDATER_LOG(kCategoryCertificate, kLogError,
              "Rejected server certificate: now: " << Poco::DateTimeFormatter::format(Poco::Timestamp(), format)
                                                   << "; valid from: "
                                                   << Poco::DateTimeFormatter::format(certificate.validFrom(), format)
                                                   << "; expires on: "
                                                   << Poco::DateTimeFormatter::format(certificate.expiresOn(), format)
                                                   << "; issuer: " << certificate.issuerName()
                                                   << "; subject: " << certificate.subjectName()
                                                   << "; common name: " << certificate.commonName()
                                                   << "; depth: " << error.errorDepth()
                                                   << "; error: " << error.errorNumber() << "; message: "
                                                   << error.errorMessage());
  // False makes the handshake fail; true would accept the certificate despite the error.
  error.setIgnoreError(false);
}

}  // namespace Poco::Vintrel
