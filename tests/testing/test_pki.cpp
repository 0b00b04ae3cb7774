/*
 * Makes a small set of certificates with the openssl command line and hands out one shared
 * description of it. The first call in a process takes a file lock, remakes the set if its mark is
 * missing or old, loads the trusted root's text and collects the paths of the server certificates.
 * Later calls return the same object without touching the disk.
 */
#include "testing/test_pki.hpp"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace velaro::testing {
namespace {

namespace fs = std::filesystem;

// Throws on any nonzero result. The tool's output is discarded, so the command in the message is
// the only clue; run it by hand to see the cause.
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

// Self-signed, with an unencrypted key (-nodes) so that nothing asks for a passphrase. The CA and
// keyCertSign extensions are what let it act as the issuer of the leaves.
void make_root(const fs::path& dir, const std::string& name) {
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 30"
      " -subj '/CN=" +
      name +
      "' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign"
      " -keyout " +
      (dir / (name + ".key")).string() + " -out " + (dir / (name + ".pem")).string());
}

// Where the certificate and key called `name` are kept in `dir`.
ServerCertificate leaf_files(const fs::path& dir, const std::string& name) {
  return {dir / (name + ".pem"), dir / (name + ".key")};
}

// The root called `root` must already exist in `dir`, since its key signs here. Clients match the
// host against `alt_names`, not against the CN.
void make_leaf(const fs::path& dir, const std::string& name, const std::string& root, const std::string& alt_names) {
  const auto [pem, key] = leaf_files(dir, name);
  const fs::path csr = dir / (name + ".csr"), ext = dir / (name + ".ext");
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(ext) << "subjectAltName=" << alt_names << "\nextendedKeyUsage=serverAuth\n"
                     << "basicConstraints=critical,CA:FALSE\n";
  run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=" + name + "'" + " -keyout " +
      key.string() + " -out " + csr.string());
  run("openssl x509 -req -days 30 -in " + csr.string() + " -CA " + (dir / (root + ".pem")).string() + " -CAkey " +
      (dir / (root + ".key")).string() + " -CAcreateserial -extfile " + ext.string() + " -out " + pem.string());
}

// The certificates last 30 days; a set older than 20 is made again.
bool still_fresh(const fs::path& made) {
  // A missing mark sets the error and counts as not fresh. Reusing a set for at most 20 of its 30
  // days leaves about 10 days of validity.
  std::error_code error;
  const auto when = fs::last_write_time(made, error);
  return !error && fs::file_time_type::clock::now() - when < std::chrono::days(20);
}

}  // namespace

const TestPki& TestPki::shared() {
  // The initializer runs once per process, and other threads wait for it. If it throws, the next
  // call tries again.
  static const TestPki pki = [] {
    // One folder per build tree (VELARO_TEST_PKI_FOLDER): the first test
    // process makes the set, the others read it. A process killed while making
    // it leaves no "made" mark, and the next one makes the set again.
    const fs::path dir = VELARO_TEST_PKI_FOLDER;
    fs::create_directories(dir);
    const int lock = ::open((dir / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Blocks until any other process making the set has finished, so the mark is checked only
    // afterwards.
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
      throw std::runtime_error("cannot lock the test certificates' folder " + dir.string());
    }
    const fs::path made_mark = dir / "made";
    if (!still_fresh(made_mark)) {
      fs::remove(made_mark);
      make_root(dir, "trusted-root");
      make_root(dir, "foreign-root");
      make_leaf(dir, "loopback", "trusted-root", "IP:127.0.0.1,DNS:localhost");
      // Same names as "loopback", so only the unknown issuer can make a client reject it.
      // "other-host" is the reverse: a good issuer, but the wrong name.
      make_leaf(dir, "foreign", "foreign-root", "IP:127.0.0.1,DNS:localhost");
      make_leaf(dir, "other-host", "trusted-root", "DNS:other.example");
      // Written last, once every command has succeeded. Its write time is what still_fresh() looks
      // at, not its text.
      std::ofstream(made_mark) << "made\n";
    }
    TestPki made;
    // Read while the lock is held, so no other process can be rewriting the file.
    made.trusted_root_pem = slurp(dir / "trusted-root.pem");
    ::close(lock);  // also lets the lock go
    made.loopback = leaf_files(dir, "loopback");
    made.foreign = leaf_files(dir, "foreign");
    made.other_host = leaf_files(dir, "other-host");
    return made;
  }();
  return pki;
}

}  // namespace velaro::testing
