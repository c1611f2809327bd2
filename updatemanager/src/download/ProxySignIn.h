// What a proxy that answers 407 asks for, and whether the updater can
// answer it: Basic and NTLM (with the proxy URL's credentials, or on
// Windows the signed-in user's through SSPI); never Kerberos.
#pragma once

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>

#include <string>

namespace Vintrel::Engine {

enum class ProxySignIn {
  // Nothing the updater knows, or Basic (sent already when credentials
  // were given).
  Other,
  // NTLM among the schemes offered.
  Ntlm,
  // Negotiate or Kerberos only.
  KerberosOnly,
};

constexpr char kKerberosUnsupported[] = "the proxy asks for Kerberos sign-in, which is not supported";

// The sign-in the Proxy-Authenticate headers of `response` ask for.
ProxySignIn AskedSignIn(const Poco::Net::HTTPResponse& response);

// Whether NTLM can be answered with `config`: its credentials, or the
// system's own sign-in where POCO has it (SSPI on Windows).
bool CanAnswerNtlm(const Poco::Net::HTTPClientSession::ProxyConfig& config);

// The detail of a proxy's 407 the updater cannot get past: Kerberos, or a
// refused sign-in. Never a credential.
std::string RefusedSignInText(const Poco::Net::HTTPResponse& response, bool ntlm_tried);

}  // namespace Vintrel::Engine
