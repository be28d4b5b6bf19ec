// The maker's side of the setup signature.
//   patchwell_sign keygen <secret key file>   writes a new key pair, prints the public key (hex)
//   patchwell_sign sign <secret key file> <setup file>   writes <setup file>.sig
//   patchwell_sign verify <public key hex> <setup file>  checks <setup file>.sig
// The public key goes into Patchwell's built-in default or the per-machine
// setting "UpdatePublicKey"; the secret key never leaves the maker.
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool ReadAll(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::stringstream s;
  s << f.rdbuf();
  out = s.str();
  return true;
}

bool WriteAll(const std::string& path, const void* data, std::size_t n, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  const bool ok = write(fd, data, n) == static_cast<ssize_t>(n);
  return close(fd) == 0 && ok;
}

int Usage() {
  fprintf(stderr, "usage: patchwell_sign keygen <secret>|sign <secret> <file>|verify <public hex> <file>\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0 || argc < 3) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "keygen") {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
    crypto_sign_keypair(pk, sk);
    const bool ok = WriteAll(argv[2], sk, sizeof sk, 0600);
    sodium_memzero(sk, sizeof sk);
    if (!ok) return fprintf(stderr, "cannot write %s\n", argv[2]), 1;
    char hex[2 * sizeof pk + 1];
    puts(sodium_bin2hex(hex, sizeof hex, pk, sizeof pk));
    return 0;
  }
  if (argc < 4) return Usage();
  std::string data;
  if (!ReadAll(argv[3], data)) return fprintf(stderr, "cannot read %s\n", argv[3]), 1;
  unsigned char sig[crypto_sign_BYTES];
  if (cmd == "sign") {
    std::string sk;
    if (!ReadAll(argv[2], sk) || sk.size() != crypto_sign_SECRETKEYBYTES)
      return fprintf(stderr, "not a secret key: %s\n", argv[2]), 1;
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                         reinterpret_cast<const unsigned char*>(sk.data()));
    sodium_memzero(sk.data(), sk.size());
    return WriteAll(std::string(argv[3]) + ".sig", sig, sizeof sig, 0644) ? 0 : 1;
  }
  if (cmd == "verify") {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    std::size_t len = 0;
    std::string s;
    if (sodium_hex2bin(pk, sizeof pk, argv[2], strlen(argv[2]), nullptr, &len, nullptr) != 0 || len != sizeof pk ||
        !ReadAll(std::string(argv[3]) + ".sig", s) || s.size() != sizeof sig)
      return fprintf(stderr, "bad key or signature file\n"), 1;
    const bool ok = crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(s.data()),
                                                reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                                                pk) == 0;
    puts(ok ? "good signature" : "BAD signature");
    return ok ? 0 : 1;
  }
  return Usage();
}
