/*
 * Makes, loads and uses an Ed25519 private key through OpenSSL. Generate and Load both hand the
 * raw key to a SigningKey as soon as they have it, so it is freed on each later throw, and Public
 * and Sign work on that owned key. OpenSSL failures are turned into ReleaseError.
 */
#include "SigningKey.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace Vintrel::Release {

namespace {

// The freeing function is a template argument, so the pointer needs no stored deleter. It must
// return void, which BIO_free_all does and BIO_free does not.
template <class T, void (*Release)(T*)>
struct Deleter {
  void operator()(T* value) const { Release(value); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using DigestContext = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;

void WriteNewFile(const std::string& path, const std::string& content) {
  // O_EXCL: an existing key, or anything else at that name, is never replaced.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) throw ReleaseError(path + ": " + std::strerror(errno));
  std::size_t written = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted call is simply repeated.
  while (written < content.size()) {
    const ssize_t count = ::write(fd, content.data() + written, content.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      // Saved first, because close and unlink may change errno. The unlink removes only a file
      // this call created, as O_EXCL made open fail otherwise.
      const std::string why = std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      throw ReleaseError(path + ": " + why);
    }
    written += static_cast<std::size_t>(count);
  }
  if (::close(fd) != 0) throw ReleaseError(path + ": " + std::strerror(errno));
}

}  // namespace

void SigningKey::Free::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }

SigningKey SigningKey::Generate(const std::string& path) {
  KeyContext context(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &raw) != 1) {
    throw ReleaseError("cannot make an Ed25519 key");
  }
  SigningKey key(raw);
  Bio memory(BIO_new(BIO_s_mem()));
  // No cipher is given, so the PEM has no passphrase and Load can read it without asking for one.
  if (!memory || PEM_write_bio_PrivateKey(memory.get(), raw, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    throw ReleaseError("cannot write the key as PEM");
  }
  char* data = nullptr;
  // `data` points into memory the BIO owns, so it is copied into a string while `memory` is alive.
  const long size = BIO_get_mem_data(memory.get(), &data);
  WriteNewFile(path, std::string(data, static_cast<std::size_t>(size)));
  return key;
}

SigningKey SigningKey::Load(const std::string& path) {
  Bio file(BIO_new_file(path.c_str(), "r"));
  if (!file) throw ReleaseError(path + ": cannot be read");
  EVP_PKEY* raw = PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr);
  if (raw == nullptr) throw ReleaseError(path + ": not a PEM private key");
  SigningKey key(raw);
  // PEM may hold other kinds of key, such as RSA; they are refused here because Public and Sign
  // count on Ed25519 sizes.
  if (EVP_PKEY_get_id(raw) != EVP_PKEY_ED25519) throw ReleaseError(path + ": not an Ed25519 key");
  return key;
}

Engine::PublicKey SigningKey::Public() const {
  Engine::PublicKey key{};
  std::size_t size = key.size();
  // `size` goes in as the room available and comes back as the length written, which must fill the
  // whole key.
  if (EVP_PKEY_get_raw_public_key(key_.get(), key.data(), &size) != 1 || size != key.size()) {
    throw ReleaseError("cannot read the public key");
  }
  return key;
}

std::vector<unsigned char> SigningKey::Sign(const std::string& message) const {
  DigestContext context(EVP_MD_CTX_new());
  std::vector<unsigned char> signature(64);
  std::size_t size = signature.size();
  // Ed25519 does its own hashing, so the digest must be null and the whole message is signed in
  // one call. Its signature is 64 bytes long, the size reserved above.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(context.get(), signature.data(), &size, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) != 1) {
    throw ReleaseError("cannot sign");
  }
  signature.resize(size);
  return signature;
}

}  // namespace Vintrel::Release
