/*
 * Reads the schemes a proxy offers in its 407 and words the refusal. AskedSignIn sorts the offers
 * into one ProxySignIn value, which RefusedSignInText turns into a message; CanAnswerNtlm looks at
 * the credentials at hand instead of the response.
 */
#include "download/ProxySignIn.h"

#include <Poco/Net/SSPINTLMCredentials.h>

#include <boost/algorithm/string/predicate.hpp>

namespace Vintrel::Engine {

namespace net = Poco::Net;

ProxySignIn AskedSignIn(const net::HTTPResponse& response) {
  bool ntlm = false;
  bool kerberos = false;
  bool other = false;
  for (const auto& [name, value] : response) {
    if (!boost::algorithm::iequals(name, "Proxy-Authenticate")) continue;
    // Cuts off parameters such as a realm; a bare "NTLM" has no space and is kept whole.
    const std::string scheme = value.substr(0, value.find(' '));
    if (boost::algorithm::iequals(scheme, "NTLM")) {
      ntlm = true;
    } else if (boost::algorithm::iequals(scheme, "Negotiate") || boost::algorithm::iequals(scheme, "Kerberos")) {
      kerberos = true;
    } else {
      other = true;
    }
  }
  if (ntlm) return ProxySignIn::Ntlm;
  // Negotiate next to Basic gives Other, since Kerberos is then not the sole offer; so does a
  // response without the header.
  return kerberos && !other ? ProxySignIn::KerberosOnly : ProxySignIn::Other;
}

bool CanAnswerNtlm(const net::HTTPClientSession::ProxyConfig& config) {
  return !config.username.empty() || net::SSPINTLMCredentials::available();
}

std::string RefusedSignInText(const net::HTTPResponse& response, bool ntlm_tried) {
  switch (AskedSignIn(response)) {
    case ProxySignIn::KerberosOnly:
      return kKerberosUnsupported;
    case ProxySignIn::Ntlm:
      return ntlm_tried ? "the proxy refused the NTLM sign-in (407)"
                        : "the proxy asks for NTLM sign-in; give the credentials in the proxy's URL";
    case ProxySignIn::Other:
      break;
  }
  return "the proxy refused the sign-in (407)";
}

}  // namespace Vintrel::Engine
