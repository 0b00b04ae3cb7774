#pragma once
// Certificates made at test time (never checked in): a root the client is
// given, a root it is not, and server certificates signed by them.

#include <filesystem>
#include <string>

namespace velaro::testing {

struct ServerCertificate {
  std::filesystem::path certificate;  // PEM
  std::filesystem::path key;          // PEM
};

struct TestPki {
  std::string trusted_root_pem;
  ServerCertificate loopback;    // 127.0.0.1 and localhost, signed by the trusted root
  ServerCertificate foreign;     // 127.0.0.1, signed by a root the client does not know
  ServerCertificate other_host;  // only "other.example", signed by the trusted root

  // Made once per build tree and kept in it, read by every test process.
  static const TestPki& shared();
};

}  // namespace velaro::testing
