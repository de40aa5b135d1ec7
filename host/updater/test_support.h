// Helpers for the updater's tests: scratch folders, external tools (openssl, minisign, the
// release script), gzip tar archives built with libarchive, and a local HTTPS server.
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace calamo::updater::testing {

namespace fs = std::filesystem;

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void WriteFile(const fs::path& path, std::string_view contents, bool executable = false);
std::string ReadFile(const fs::path& path);
std::string Base64(std::string_view bytes);

// Runs a program (looked up on PATH) with its output going to `log`; its exit code.
int Run(const std::vector<std::string>& argv, const fs::path& log);

// One entry of a test archive.
struct ArchiveEntry {
  std::string path;
  enum class Type { kFile, kDirectory, kSymlink, kHardlink, kFifo } type = Type::kFile;
  std::string contents{};  // file contents, or the link target
  int mode = 0644;
};
std::string MakeTarGz(const std::vector<ArchiveEntry>& entries);

// A minisign key pair made by the real tool, without a password.
struct MinisignKeys {
  fs::path public_key_file;
  fs::path secret_key_file;
  std::string PublicKeyBase64() const;  // the compiled-in form
  // The .minisig text for `file`; `legacy` signs the file itself instead of its BLAKE2b hash.
  std::string Sign(const fs::path& file, bool legacy = false) const;
};
MinisignKeys MakeMinisignKeys(const fs::path& folder);

// A certificate authority and a server certificate for 127.0.0.1 / localhost, made by the
// openssl tool; trusted only by whoever is given `ca_file`.
struct TestCertificates {
  fs::path ca_file;
  fs::path server_certificate;
  fs::path server_key;
};
TestCertificates MakeTestCertificates(const fs::path& folder);

// A small HTTPS/1.1 server on 127.0.0.1 answering GET requests from a table of fixed answers.
class HttpsTestServer {
 public:
  struct Request {
    std::string path;
    std::string user_agent;
  };

  explicit HttpsTestServer(const TestCertificates& certificates);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  void Serve(const std::string& path, int status, std::string body = "");
  std::string Url(std::string_view path) const;  // https://127.0.0.1:PORT/path
  std::vector<Request> requests() const;

 private:
  struct Answer {
    int status;
    std::string body;
  };
  void Loop();
  void Handle(int socket);

  void* context_ = nullptr;  // SSL_CTX
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<Request> requests_;
  std::thread thread_;
};

}  // namespace calamo::updater::testing
