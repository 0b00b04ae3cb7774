#include "testing/test_pki.hpp"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>

namespace velaro::testing {
namespace {

namespace fs = std::filesystem;

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
    throw std::runtime_error("test certificate command failed: " + command);
  }
}

std::string slurp(const fs::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void make_root(const fs::path& dir, const std::string& name) {
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
      " -subj '/CN=" +
      name +
      "' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign"
      " -keyout " +
      (dir / (name + ".key")).string() + " -out " + (dir / (name + ".pem")).string());
}

ServerCertificate make_leaf(const fs::path& dir, const std::string& name, const std::string& root,
                            const std::string& alt_names) {
  const fs::path key = dir / (name + ".key"), csr = dir / (name + ".csr"), pem = dir / (name + ".pem"),
                 ext = dir / (name + ".ext");
  std::ofstream(ext) << "subjectAltName=" << alt_names << "\nextendedKeyUsage=serverAuth\n"
                     << "basicConstraints=critical,CA:FALSE\n";
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + name + "'" + " -keyout " +
      key.string() + " -out " + csr.string());
  run("openssl x509 -req -days 2 -in " + csr.string() + " -CA " + (dir / (root + ".pem")).string() + " -CAkey " +
      (dir / (root + ".key")).string() + " -CAcreateserial -extfile " + ext.string() + " -out " + pem.string());
  return {pem, key};
}

fs::path make_folder() {
  std::string pattern = (fs::temp_directory_path() / "velaro-pki-XXXXXX").string();
  return ::mkdtemp(pattern.data());
}

}  // namespace

const TestPki& TestPki::shared() {
  static const fs::path dir = make_folder();
  static const TestPki pki = [] {
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    });
    make_root(dir, "trusted-root");
    make_root(dir, "foreign-root");
    TestPki made;
    made.trusted_root_pem = slurp(dir / "trusted-root.pem");
    made.loopback = make_leaf(dir, "loopback", "trusted-root", "IP:127.0.0.1,DNS:localhost");
    made.foreign = make_leaf(dir, "foreign", "foreign-root", "IP:127.0.0.1,DNS:localhost");
    made.other_host = make_leaf(dir, "other-host", "trusted-root", "DNS:other.example");
    return made;
  }();
  return pki;
}

}  // namespace velaro::testing
