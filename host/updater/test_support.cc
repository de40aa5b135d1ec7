/*
 * Supplies the updater's tests with real inputs: files in throwaway folders, tar.gz packages,
 * minisign signatures and TLS certificates made by command-line tools, and an HTTPS server to
 * fetch them from. The tools go through Run, and when one fails its log is read back with ReadFile
 * to form the exception text. The certificates have to exist before the server is constructed; the
 * server's thread starts in its constructor and ends in its destructor. That thread and the test's
 * threads share the answer table and the request list under one mutex.
 */
#include "updater/test_support.h"

#include <archive.h>
#include <archive_entry.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace calamo::updater::testing {

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "calamo-updater-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has filled in the X's inside pattern itself. Resolving links here lets tests compare
  // path() with paths that went through fs::canonical.
  path_ = fs::canonical(pattern);
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void WriteFile(const fs::path& path, std::string_view contents, bool executable) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
  if (executable) fs::permissions(path, fs::perms(0755));
}

// A file that cannot be opened gives an empty string, just like an empty file, so a log can be put
// into an error message without checking that it exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::string Base64(std::string_view bytes) {
  // EVP_EncodeBlock writes four characters for each started group of three bytes plus a closing
  // NUL, hence the extra byte; its result leaves the NUL out. For 5 bytes the buffer is 4 * 2 + 1
  // = 9 and n is 8. Empty input gives n = 0 and an empty string.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Waits for the program to end. The result is -1 when it could not be started or was ended by a
// signal, so callers need only compare with 0. argv must hold at least the program name.
int Run(const std::vector<std::string>& argv, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Appending lets several commands share one log, as the openssl steps do. Standard error is
  // duplicated from the descriptor opened here, so this action has to come first.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                   O_WRONLY | O_CREAT | O_APPEND, 0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  std::vector<std::string> owned = argv;
  std::vector<char*> args;
  for (auto& a : owned) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string MakeTarGz(const std::vector<ArchiveEntry>& entries) {
  // libarchive writes into this fixed 1 MiB buffer and cannot grow it, so the compressed archive
  // has to fit.
  std::string bytes(1 << 20, '\0');
  std::size_t used = 0;
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open_memory(a, bytes.data(), bytes.size(), &used);
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
    switch (e.type) {
      case ArchiveEntry::Type::kFile:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, static_cast<la_int64_t>(e.contents.size()));
        break;
      case ArchiveEntry::Type::kDirectory:
        archive_entry_set_filetype(entry, AE_IFDIR);
        break;
      case ArchiveEntry::Type::kSymlink:
        archive_entry_set_filetype(entry, AE_IFLNK);
        archive_entry_set_symlink(entry, e.contents.c_str());
        break;
      // A hard link is a regular-file entry that names its target and has no data of its own,
      // which is why only kFile writes contents below.
      case ArchiveEntry::Type::kHardlink:
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_hardlink(entry, e.contents.c_str());
        break;
      case ArchiveEntry::Type::kFifo:
        archive_entry_set_filetype(entry, AE_IFIFO);
        break;
    }
    archive_write_header(a, entry);
    if (e.type == ArchiveEntry::Type::kFile) {
      archive_write_data(a, e.contents.data(), e.contents.size());
    }
    archive_entry_free(entry);
  }
  // Closing writes out the remaining compressed bytes and the gzip trailer, so used is final only
  // after this and the resize has to follow.
  archive_write_close(a);
  archive_write_free(a);
  bytes.resize(used);
  return bytes;
}

std::string MinisignKeys::PublicKeyBase64() const { return Base64(ReadFile(public_key_file)); }

std::string MinisignKeys::Sign(const fs::path& file, bool legacy) const {
  const fs::path signature = fs::path(file.string() + ".minisig");
  // Split at its spaces, the trusted comment given by -t has "test" where CheckSignedRelease looks
  // for a version, so Install refuses a package signed here even when the signature itself
  // verifies.
  std::vector<std::string> argv = {"minisign", "-S",
                                   "-s",       secret_key_file.string(),
                                   "-m",       file.string(),
                                   "-x",       signature.string(),
                                   "-t",       "calamo test release"};
  if (legacy) argv.push_back("-l");
  if (Run(argv, file.parent_path() / "minisign.log") != 0) {
    throw std::runtime_error("minisign -S failed: " +
                             ReadFile(file.parent_path() / "minisign.log"));
  }
  return ReadFile(signature);
}

MinisignKeys MakeMinisignKeys(const fs::path& folder) {
  fs::create_directories(folder);
  MinisignKeys keys{folder / "test.pub", folder / "test.key"};
  if (Run({"minisign", "-G", "-W", "-f", "-p", keys.public_key_file.string(), "-s",
           keys.secret_key_file.string()},
          folder / "minisign.log") != 0) {
    throw std::runtime_error("minisign -G failed: " + ReadFile(folder / "minisign.log"));
  }
  return keys;
}

TestCertificates MakeTestCertificates(const fs::path& folder) {
  fs::create_directories(folder);
  TestCertificates certs{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  const auto ca_key = (folder / "ca.key").string();
  const auto csr = (folder / "server.csr").string();
  const auto extensions = folder / "server.ext";
  // Clients that are given an IP address in the URL match it against the IP entry of
  // subjectAltName, not against the common name.
  WriteFile(extensions,
            "basicConstraints=CA:FALSE\n"
            "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
            "extendedKeyUsage=serverAuth\n");
  const fs::path log = folder / "openssl.log";
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
       "-nodes", "-keyout", ca_key, "-out", certs.ca_file.string(), "-days", "2", "-subj",
       "/CN=Calamo test release authority"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
       "-keyout", certs.server_key.string(), "-out", csr, "-subj", "/CN=127.0.0.1"},
      {"openssl", "x509", "-req", "-in", csr, "-CA", certs.ca_file.string(), "-CAkey", ca_key,
       "-CAcreateserial", "-out", certs.server_certificate.string(), "-days", "2", "-extfile",
       extensions.string()},
  };
  for (const auto& step : steps) {
    if (Run(step, log) != 0) throw std::runtime_error("openssl failed: " + ReadFile(log));
  }
  return certs;
}

HttpsTestServer::HttpsTestServer(const TestCertificates& certificates) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr ||
      SSL_CTX_use_certificate_chain_file(context, certificates.server_certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, certificates.server_key.c_str(), SSL_FILETYPE_PEM) !=
          1) {
    throw std::runtime_error("cannot set up the test TLS server");
  }
  context_ = context;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, so servers in parallel tests do not collide;
  // getsockname below reads the chosen one back for Url.
  address.sin_port = 0;
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last because Loop reads context_ and listener_. The socket is already listening, so a
  // client may connect as soon as the constructor returns.
  thread_ = std::thread([this] { Loop(); });
}

// The thread has to be joined before the socket and context are released, since Loop and Handle
// use both. An idle loop notices stopping_ within about 50 ms; a connection being handled is
// finished first.
HttpsTestServer::~HttpsTestServer() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

void HttpsTestServer::Serve(const std::string& path, int status, std::string body) {
  std::lock_guard lock(mutex_);
  answers_[path] = Answer{status, std::move(body)};
}

std::string HttpsTestServer::Url(std::string_view path) const {
  return fmt::format("https://127.0.0.1:{}{}", port_, path);
}

std::vector<HttpsTestServer::Request> HttpsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void HttpsTestServer::Loop() {
  while (!stopping_) {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 50) <= 0) continue;
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // Connections are handled one after another on this thread, so without these limits a client
    // that goes silent would block the ones behind it and the destructor's join.
    timeval timeout{5, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    Handle(socket);
    ::close(socket);
  }
}

void HttpsTestServer::Handle(int socket) {
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(static_cast<SSL_CTX*>(context_)),
                                                &SSL_free);
  SSL_set_fd(ssl.get(), socket);
  if (SSL_accept(ssl.get()) != 1) return;  // e.g. a client that does not trust our authority
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  Request request;
  std::istringstream lines(head);
  std::string line;
  std::getline(lines, line);
  std::istringstream first(line);
  std::string method;
  first >> method >> request.path;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    constexpr std::string_view kAgent = "user-agent: ";
    // Header names are case-insensitive, so the first 12 characters are lowered for the comparison
    // while the value keeps its case: "User-Agent: Calamo/1.2" gives "Calamo/1.2".
    std::string lower = line.substr(0, std::min(line.size(), kAgent.size()));
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == kAgent) request.user_agent = line.substr(kAgent.size());
  }
  Answer answer{404, "not found"};
  {
    std::lock_guard lock(mutex_);
    // Recorded before the answer is sent, so a client that has its response will find its request
    // in requests(), even for an unknown path.
    requests_.push_back(request);
    if (auto it = answers_.find(request.path); it != answers_.end()) answer = it->second;
  }
  std::string response = fmt::format("HTTP/1.1 {} Test\r\nConnection: close\r\n", answer.status);
  // HTTP allows neither a body nor Content-Length in a 204 response, so a body passed to Serve
  // with that status is dropped.
  if (answer.status != 204) {
    response += fmt::format("Content-Length: {}\r\n\r\n", answer.body.size());
    response += answer.body;
  } else {
    response += "\r\n";
  }
  std::size_t sent = 0;
  while (sent < response.size()) {
    const int n =
        SSL_write(ssl.get(), response.data() + sent,
                  static_cast<int>(std::min<std::size_t>(response.size() - sent, 1 << 16)));
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
  SSL_shutdown(ssl.get());
}

}  // namespace calamo::updater::testing
