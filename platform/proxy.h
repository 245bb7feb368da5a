// The proxy the user's environment names for a web address, by the rules libcurl applies to the same
// variables, so that the system download engine goes where the libcurl transfers go.
#pragma once

#include <string>

namespace platform {

// The proxy URL for a request of `scheme` ("http", "https") to `host` (a name, an IPv4 address, or an
// IPv6 address with or without brackets); empty for a direct connection. Unset and empty variables are
// the same. `<scheme>_proxy` first, then its upper-case form except for HTTP_PROXY (which a CGI
// program's client could set through a "Proxy:" header), then all_proxy and ALL_PROXY; none of them
// when no_proxy (else NO_PROXY) is "*" or names the host: entries separated by commas or blanks, a name
// matching itself and its subdomains (a leading or trailing dot ignored, case ignored), an address
// itself or, with "/bits", its network. A proxy without a scheme is an HTTP proxy ("http://" added).
std::string ProxyForUrl(const std::string& scheme, const std::string& host);

// Whether `noProxy`, a no_proxy value as above, names `host`.
bool NoProxyNamesHost(const std::string& noProxy, const std::string& host);

}  // namespace platform
