/*
 * Keeps a key pair as files under one base path and leaves the cryptography to openssl. The
 * constructor writes the .pem file that SignBase64 later signs with, so the folder must outlive
 * the object.
 */
#include "support/OpensslKey.h"

#include <stdexcept>
#include <vector>

#include "support/OpensslCommand.h"
#include "support/TempDir.h"

namespace Vintrel::Engine::Testing {
namespace {

// `file`'s bytes as openssl writes them in base64, on one line.
std::string Base64Of(const std::string& file) {
  OpenSsl({"base64", "-A", "-in", file, "-out", file + ".b64"});
  return ReadFile(file + ".b64");
}

}  // namespace

OpensslKey::OpensslKey(const std::string& folder, const std::string& name) : base_(folder + "/" + name) {
  OpenSsl({"genpkey", "-algorithm", "ed25519", "-out", base_ + ".pem"});
  OpenSsl({"pkey", "-in", base_ + ".pem", "-pubout", "-outform", "DER", "-out", base_ + ".pub.der"});
  const std::string der = ReadFile(base_ + ".pub.der");
  if (der.size() < 32) throw std::runtime_error("openssl wrote a short public key");
  // An Ed25519 public key in DER is a 12-byte header and the 32-byte key, 44 bytes in all; the
  // tail is the raw key.
  WriteFile(base_ + ".pub", der.substr(der.size() - 32));
  public_base64_ = Base64Of(base_ + ".pub");
}

std::string OpensslKey::SignBase64(const std::string& message) const {
  const std::string message_file = base_ + ".message";
  // Each call overwrites the same message and signature files, so two calls on one key must not
  // overlap.
  WriteFile(message_file, message);
  OpenSsl({"pkeyutl", "-sign", "-inkey", base_ + ".pem", "-rawin", "-in", message_file, "-out", base_ + ".sig"});
  return Base64Of(base_ + ".sig");
}

}  // namespace Vintrel::Engine::Testing
