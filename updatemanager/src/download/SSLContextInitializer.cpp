#include "download/SSLContextInitializer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/PrivateKeyFactory.h>
#include <Poco/Net/SSLManager.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "download/CertificateHandlers.h"
#include "download/TrustedAuthorities.h"
#include "log/Log.h"
#include "platform/FileType.h"
#include "platform/SystemAuthorities.h"

namespace Poco::Vintrel {

namespace um = ::Vintrel::Engine;
using Poco::Net::Context;
using Poco::Net::SSLManager;

namespace {

constexpr int kVerificationDepth = 9;

// Every "init" line that is written is flushed at once.
void LogInit(um::LogLevel level, const std::string& text) {
  um::CLog* log = um::CLog::GetInstance();
  if (!log->IsEnabled(um::kCategoryInit, level)) return;
  std::ostringstream message;
  message << text;
  log->Write(um::kCategoryInit, level, message);
  log->Buffers().StopThread();
}

// Adds every certificate of the built-in bundle to the context's store,
// straight from memory: a file written for OpenSSL to read would be a name
// another local user could plant first. How many were added.
std::size_t AddTrustedAuthorities(Context& context) {
  std::string bundle;
  for (std::size_t i = 0; i < um::kTrustedAuthorityPartCount; ++i) bundle += um::kTrustedAuthorityParts[i];
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size())),
                                                     BIO_free);
  if (!in) throw std::runtime_error("cannot read the built-in authorities");
  X509_STORE* store = SSL_CTX_get_cert_store(context.sslContext());
  std::size_t added = 0;
  while (X509* certificate = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, certificate) == 1) ++added;
    X509_free(certificate);
  }
  // The end of the bundle leaves a "no start line" error on the queue.
  ERR_clear_error();
  return added;
}

// Adds the system's own authorities: a company that inspects its TLS
// traffic installs its authority there. How many were added.
std::size_t AddSystemAuthorities(Context& context) {
  X509_STORE* store = SSL_CTX_get_cert_store(context.sslContext());
  std::size_t added = 0;
  for (const std::string& der : um::Platform::SystemAuthorities()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    X509* certificate = d2i_X509(nullptr, &bytes, static_cast<long>(der.size()));
    if (certificate == nullptr) continue;
    if (X509_STORE_add_cert(store, certificate) == 1) ++added;
    X509_free(certificate);
  }
  // One already in the built-in bundle is refused with an error left queued.
  ERR_clear_error();
  return added;
}

// OpenSSL's default locations, as it names them itself (SSL_CERT_FILE and
// SSL_CERT_DIR, or the places it was built with). The file is read at once,
// so it is handed over only when it is a regular file: reading a FIFO would
// wait for ever, with no deadline around it. The folder is only looked into
// for a certificate's hashed name while a chain is checked.
void AddDefaultLocations(Context& context) {
  X509_STORE* store = SSL_CTX_get_cert_store(context.sslContext());
  const char* named_file = std::getenv(X509_get_default_cert_file_env());
  const std::string file = named_file != nullptr ? named_file : X509_get_default_cert_file();
  if (um::Platform::IsRegularFile(file)) {
    X509_STORE_load_file(store, file.c_str());
  } else if (named_file != nullptr) {
    LogInit(um::kLogWarning, std::string("TLS set-up: ") + X509_get_default_cert_file_env() + " names '" + file +
                                 "', which is not a regular file: the authorities in it are not trusted");
  }
  const char* named_folder = std::getenv(X509_get_default_cert_dir_env());
  X509_STORE_load_path(store, named_folder != nullptr ? named_folder : X509_get_default_cert_dir());
  // A file that holds no certificate leaves an error queued.
  ERR_clear_error();
}

}  // namespace

SSLContextInitializer::SSLContextInitializer() {
  // Windows sockets must be started before any use; the static POCO library
  // leaves that to the program. Counted, and nothing to do elsewhere.
  Poco::Net::initializeNetwork();
  SSLManager& manager = SSLManager::instance();
  if (manager.privateKeyFactoryMgr().getFactory(kInitializerFactoryName) != nullptr) return;

  LogInit(um::kLogDebug, "TLS set-up: start");
  SSLManager::PrivateKeyPassphraseHandlerPtr passphrase(new MyEmptyPassphraseHandler(false));
  SSLManager::InvalidCertificateHandlerPtr certificates(new MyRejectCertificateHandler(false));
  manager.initializeClient(passphrase, certificates, nullptr);
  manager.privateKeyFactoryMgr().setFactory(kInitializerFactoryName,
                                            new Poco::Net::PrivateKeyFactoryImpl<MyEmptyPassphraseHandler>());

  try {
    // Strict verification: POCO skips the host-name check for loopback
    // peers under relaxed verification. OpenSSL's default locations are
    // trusted beside the built-in authorities, loaded here rather than by
    // POCO, which hands them to OpenSSL unchecked.
    Context::Ptr context(new Context(Context::CLIENT_USE, "", "", "", Context::VERIFY_STRICT, kVerificationDepth,
                                     false, kClientCipherList));
    const std::size_t added = AddTrustedAuthorities(*context);
    const std::size_t system = AddSystemAuthorities(*context);
    AddDefaultLocations(*context);
    manager.initializeClient(passphrase, certificates, context);
    LogInit(um::kLogInfo, "TLS set-up: client context ready, " + std::to_string(added) +
                              " built-in authorities trusted" +
                              (system == 0 ? "" : ", and " + std::to_string(system) + " of the system's"));
  } catch (const Poco::Exception& e) {
    LogInit(um::kLogError, "TLS set-up: cannot create the client context: " + e.displayText());
  } catch (const std::exception& e) {
    LogInit(um::kLogError, std::string("TLS set-up: cannot create the client context: ") + e.what());
  } catch (...) {
    LogInit(um::kLogError, "TLS set-up: cannot create the client context: unknown exception");
  }
}

SSLContextInitializer::~SSLContextInitializer() { Poco::Net::uninitializeNetwork(); }

}  // namespace Poco::Vintrel
