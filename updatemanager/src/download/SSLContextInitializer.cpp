#include "download/SSLContextInitializer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/PrivateKeyFactory.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/TemporaryFile.h>

#include <fstream>
#include <stdexcept>
#include <vector>

#include "foundation/KnownFolderPath.h"
#include "description/Resources.h"
#include "download/CertificateHandlers.h"
#include "download/TrustedAuthorities.h"
#include "log/Log.h"

namespace Poco::Vintrel {

namespace um = ::Vintrel::UpdateManager;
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

void WriteTrustedAuthorities(const std::string& path) {
  std::ofstream out(path, std::ios::out | std::ios::trunc);
  if (!out.is_open()) throw std::runtime_error("cannot open the trusted authorities file " + path);
  for (std::size_t i = 0; i < um::kTrustedAuthorityPartCount; ++i) out << um::kTrustedAuthorityParts[i];
  out.close();
  if (!out) throw std::runtime_error("cannot write the trusted authorities file " + path);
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

  std::vector<std::string> folders{"", um::Resources::GetInstance()->GetResourcesFolder()};
  std::string profile;
  if (um::KnownFolderPath(um::KnownFolder::Profile, profile)) folders.push_back(profile);

  for (const auto& folder : folders) {
    Poco::TemporaryFile file(folder);
    LogInit(um::kLogDebug, "TLS set-up: writing the trusted authorities to " + file.path());
    try {
      WriteTrustedAuthorities(file.path());
    } catch (const std::exception& e) {
      LogInit(um::kLogError, std::string("TLS set-up: cannot write the trusted authorities: ") + e.what());
      continue;
    } catch (...) {
      LogInit(um::kLogError, "TLS set-up: cannot write the trusted authorities");
      continue;
    }
    try {
      // Strict verification: POCO skips the host-name check for loopback
      // peers under relaxed verification.
      Context::Ptr context(new Context(Context::CLIENT_USE, "", "", file.path(), Context::VERIFY_STRICT,
                                       kVerificationDepth, true, kClientCipherList));
      manager.initializeClient(passphrase, certificates, context);
      LogInit(um::kLogInfo, "TLS set-up: client context ready, trusted authorities read from " + file.path());
      return;
    } catch (const Poco::Exception& e) {
      LogInit(um::kLogError, "TLS set-up: cannot create the client context: " + e.displayText());
    } catch (const std::exception& e) {
      LogInit(um::kLogError, std::string("TLS set-up: cannot create the client context: ") + e.what());
    } catch (...) {
      LogInit(um::kLogError, "TLS set-up: cannot create the client context: unknown exception");
    }
  }
}

SSLContextInitializer::~SSLContextInitializer() { Poco::Net::uninitializeNetwork(); }

}  // namespace Poco::Vintrel
