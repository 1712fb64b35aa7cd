// A second look at a server whose certificate failed the installer's check
// (curl 60), which libcurl reports as one code: whether the certificate is
// untrusted or names another host, and the names it holds.
#pragma once

#include <curl/curl.h>

#include <string>
#include <vector>

struct CertificateLook {
  bool seen = false;               // the certificate could be read at all
  bool chainTrusted = false;       // the installer's trust accepts it, its names aside
  bool outsideValidity = false;    // expired, or not valid yet
  std::string host;                // the host the address names
  std::vector<std::string> names;  // the DNS names and IP addresses it is for
  bool namesHost = false;          // one of them is the host
};

// Connects to the address's server twice without sending a request: once
// with the installer's trust but no host-name check, which tells an
// untrusted chain from a certificate for another host; once without any
// check, only to read the names the certificate holds. Nothing the server
// says is believed or kept but those names, which are only shown.
CertificateLook LookAtCertificate(const std::string& url, const curl_blob& trust);

// Whether a certificate name (a DNS name, perhaps "*.example.com", or an
// IP address) covers the host, as TLS clients match them.
bool CertificateNameCovers(const std::string& name, const std::string& host);
