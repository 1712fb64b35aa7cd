// What the network tests share: addresses on the scenario server, the test
// CA as TLS trust, files in the folder the server serves, the body pattern.
#pragma once

#include <curl/curl.h>

#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kTestPort = TALVORIA_TEST_PORT;

// Listeners of the scenario server, as offsets from kTestPort.
enum TestListener : int {
  LocalhostCertificate = 0,
  OtherHostCertificate = 1,  // valid chain, issued for other.talvoria.test
  ExpiredCertificate = 2,    // issued for localhost by the test CA, expired
  SelfSignedCertificate = 3, // localhost, signed by nobody the client trusts
  // localhost, signed by the test CA, naming a CRL distribution point that
  // refuses connections.
  RevocationUnreachableCertificate = 5,
  // localhost, signed by the test CA, listed as revoked in the CRL that its
  // distribution point (plain HTTP on kTestPort + 7) serves.
  RevokedCertificate = 6,
};

// "https://localhost:PORT" + pathAndQuery (which starts with '/').
std::string TestUrl(const std::string& pathAndQuery, TestListener listener = LocalhostCertificate);

// A /raw URL: the server answers with exactly `head`, then `bodyBytes` bytes
// of the pattern, then closes. extraQuery ("&stall=0" ...) is appended.
std::string RawResponseUrl(const std::string& head, std::uint64_t bodyBytes,
                           const std::string& extraQuery = "");

// A /files URL of a file in the served folder.
std::string FileUrl(const std::string& name, const std::string& query = "");

// A download that is certainly under way and cannot finish until the test
// acts: a /phased URL of a served file whose requests numbered after+1 to
// after+count (the probe is request 1) send `bytes` body bytes and then hold
// their connection until the client leaves. Every other request is served
// whole. The request count is the URL's own (a fresh key per call); `query`
// adds /files parameters for every request ("tag=..." to log them).
std::string HeldFileUrl(const std::string& name, int after, int count, std::uint64_t bytes,
                        const std::string& query = "");

// Every byte that is not unreserved becomes %XX.
std::string PercentEncode(const std::string& bytes);

// The scenario server's body pattern: the byte at offset i is i % 251.
std::string PatternBytes(std::uint64_t offset, std::size_t length);

// Writes a file into the served folder (T:\testdata\www); a UTF-8 name such
// as "a/b.bin" gets its folders made. The file is replaced whole, so a
// request made meanwhile is served the old or the new copy. False on failure.
bool WriteServedFile(const std::string& name, const std::string& data);

// The test CA (T:\testca\ca.pem) as trust; a test fails if it is missing.
curl_blob TestCaTrust();

// A PEM blob that trusts only the self-signed certificate, so that the
// test CA's certificates meet an unknown issuer.
curl_blob ForeignTrust();

// What the installer's built-in manifest address answers (tests using these
// hold the RESOURCE_LOCKS builtin_manifest): the given document, or the answer
// of another path on the scenario server (e.g. from RawPath).
void ServeBuiltinManifest(const std::string& body);
void AliasBuiltinManifest(const std::string& pathAndQuery);

// The path and query of a /raw answer (see RawResponseUrl).
std::string RawPath(const std::string& head, std::uint64_t bodyBytes,
                    const std::string& extraQuery = "");

// Every request head the scenario server received with ?tag=<tag>, in order.
std::string FetchLog(const std::string& tag);

// The same, one head (without its blank line) per entry.
std::vector<std::string> LoggedRequests(const std::string& tag);

// The "a-b" of a request head's "Range: bytes=a-b"; empty without one.
std::string RequestedRange(const std::string& head);
