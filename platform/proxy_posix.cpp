#include "platform/proxy.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// libcurl takes an empty variable for an unset one.
const char* Variable(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The first `bits` bits of two addresses of `size` bytes are equal.
bool SameNetwork(const unsigned char* a, const unsigned char* b, int bits) {
  int whole = bits / 8, rest = bits % 8;
  if (std::memcmp(a, b, static_cast<size_t>(whole)) != 0) return false;
  if (rest == 0) return true;
  unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (a[whole] & mask) == (b[whole] & mask);
}

// `token` ("address" or "address/bits") names the address `host` of family `family`.
bool AddressMatches(int family, const unsigned char* host, const std::string& token) {
  std::string address = token;
  int bits = family == AF_INET ? 32 : 128;
  auto slash = token.find('/');
  if (slash != std::string::npos) {
    address = token.substr(0, slash);
    std::string count = token.substr(slash + 1);
    if (count.empty() || count.size() > 3 || count.find_first_not_of("0123456789") != std::string::npos) return false;
    bits = std::atoi(count.c_str());
    if (bits > (family == AF_INET ? 32 : 128)) return false;
  }
  if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
    address = address.substr(1, address.size() - 2);
  }
  unsigned char network[16];
  if (inet_pton(family, address.c_str(), network) != 1) return false;
  return SameNetwork(host, network, bits);
}

}  // namespace

bool NoProxyNamesHost(const std::string& noProxy, const std::string& host) {
  if (noProxy.empty()) return false;
  if (noProxy == "*") return true;
  std::string name = host;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  if (!name.empty() && name.back() == '.') name.pop_back();
  name = Lower(name);
  unsigned char address[16];
  int family = inet_pton(AF_INET, name.c_str(), address) == 1    ? AF_INET
               : inet_pton(AF_INET6, name.c_str(), address) == 1 ? AF_INET6
                                                                 : 0;
  size_t at = 0;
  while (at < noProxy.size()) {
    size_t end = noProxy.find_first_of(", \t", at);
    if (end == std::string::npos) end = noProxy.size();
    std::string token = Lower(noProxy.substr(at, end - at));
    at = end + 1;
    if (token.empty()) continue;
    if (family != 0) {
      if (AddressMatches(family, address, token)) return true;
      continue;
    }
    if (token.front() == '.') token.erase(0, 1);
    if (!token.empty() && token.back() == '.') token.pop_back();
    if (token.empty()) continue;
    if (token == name) return true;
    if (token.size() < name.size() && name.compare(name.size() - token.size(), token.size(), token) == 0 &&
        name[name.size() - token.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::string ProxyForUrl(const std::string& scheme, const std::string& host) {
  const char* noProxy = Variable("no_proxy");
  if (noProxy == nullptr) noProxy = Variable("NO_PROXY");
  if (noProxy != nullptr && NoProxyNamesHost(noProxy, host)) return {};
  std::string name = Lower(scheme) + "_proxy";
  const char* proxy = Variable(name);
  if (proxy == nullptr && name != "http_proxy") {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    proxy = Variable(upper);
  }
  if (proxy == nullptr) proxy = Variable("all_proxy");
  if (proxy == nullptr) proxy = Variable("ALL_PROXY");
  if (proxy == nullptr) return {};
  std::string url = proxy;
  if (url.find("://") == std::string::npos) url = "http://" + url;
  return url;
}

}  // namespace platform
