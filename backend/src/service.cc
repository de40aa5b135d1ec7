// The service assembled: settings, keys, database, the APIs, and the HTTP server in front.
#include <calamo/backend/service.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>

#include "assistant/assistant_functions.h"
#include "assistant/language_model.h"
#include "auth/auth_service.h"
#include "auth/crypto.h"
#include "auth/human_check.h"
#include "common/error_response.h"
#include "db/database.h"
#include "desktop/platform_heartbeat.h"
#include "export/manuscript_export.h"
#include "functions/account_functions.h"
#include "functions/function_registry.h"
#include "functions/profile_metadata.h"
#include "functions/unsubscribe.h"
#include "functions/user_data.h"
#include "http/http_server.h"
#include "mail/mailer.h"
#include "manuscript/planner_counts.h"
#include "planner/planner_export.h"
#include "planner/planner_procedures.h"
#include "progress/checkpoints.h"
#include "rest/rest_api.h"
#include "server/client_address.h"
#include "server/router.h"
#include "settings/settings.h"
#include "storage/storage_service.h"
#include "support/help_desk.h"

namespace calamo::backend {
namespace {

// The answer to requests that arrive while Init is still building the APIs. Retry-After is in
// seconds, so clients are told to come back after one.
HttpResponse NotReady() {
  HttpResponse r =
      ErrorResponse(MakeError(errors::rest::kNotReady, "The service is starting, try again"));
  r.SetHeader("Retry-After", "1");
  return r;
}

// Owns every part of the service and wires the parts together by raw pointer and reference. Init
// builds them in dependency order, the server's handler passes requests to router_ once ready_ is
// set, and Stop closes the server before the rest is torn down. The member order matters as well,
// because members are destroyed in reverse.
class ServiceImpl final : public Service {
 public:
  ~ServiceImpl() override { Stop(); }

  // Runs once, from Service::Start. Each step returns its error as text and leaves what was
  // already built in the members, so the destructor can clean up after a failure at any point.
  std::expected<void, std::string> Init(const ServiceOptions& options) {
    data_dir_ = options.data_dir.empty() ? DefaultDataDir() : options.data_dir;
    if (auto ok = settings::EnsurePrivateDir(data_dir_); !ok)
      return std::unexpected(ok.error().message);
    auto loaded = settings::LoadSettings(data_dir_);
    if (!loaded) return std::unexpected(loaded.error().message);
    settings_ = std::move(*loaded);
    // These overrides must come before the settings are used below: auth_options takes settings_,
    // and captcha_enabled decides whether human_check_ is created at all.
    if (options.desktop) {
      settings_.captcha_enabled = false;
      settings_.mailer_autoconfirm = true;
    }
    // Parsed before the server starts, so a malformed proxy entry stops startup, and the handler
    // can read proxies_ without a lock because it no longer changes.
    auto proxies =
        server::TrustedProxies::Parse(settings_.trusted_proxies, settings_.trusted_proxy_header);
    if (!proxies) return std::unexpected(proxies.error().message);
    proxies_ = std::move(*proxies);
    auto keys = settings::LoadOrCreateKeys(data_dir_);
    if (!keys) return std::unexpected(keys.error().message);
    keys_ = std::move(*keys);

    // Without a database URL the data lives in calamo.sqlite3 inside the data folder.
    const std::string db_url = options.database_url.empty()
                                   ? (data_dir_ / "calamo.sqlite3").string()
                                   : options.database_url;
    auto db = db::Database::Open(
        db_url, db::OpenOptions{.statement_timeout_ms = settings_.statement_timeout_ms});
    if (!db) {
      return std::unexpected(fmt::format("Cannot open the database: {}", db.error().message));
    }
    db_ = std::move(*db);

    http::ServerOptions server_options;
    server_options.host = options.listen_host;
    server_options.port = options.listen_port;
    server_options.handler_threads = settings_.handler_threads;
    server_options.max_body_bytes = settings_.max_body_bytes;
    server_options.max_header_bytes = settings_.max_header_bytes;
    server_options.request_timeout_seconds = settings_.request_timeout_seconds;
    server_options.idle_timeout_seconds = settings_.idle_timeout_seconds;
    server_options.max_connections = settings_.max_connections;
    server_options.max_buffered_body_bytes = settings_.max_buffered_body_bytes;
    // The server starts before the APIs exist because the real port is needed for url_, which
    // sign-in and the router take below. Until ready_ is set the handler touches nothing but that
    // flag, so the members may still be filled in on this thread.
    auto server = http::HttpServer::Start(
        server_options, [this](const HttpRequest& request, std::string_view client) {
          // The acquire load pairs with the release store at the end of Init: a handler thread
          // that sees true also sees router_ and everything it points to fully built.
          if (!ready_.load(std::memory_order_acquire)) return NotReady();
          return router_->Handle(request, proxies_.ClientAddress(request, client));
        });
    if (!server) return std::unexpected(server.error());
    server_ = std::move(*server);
    // The port comes from the running server, not from the options, so url_ names the one actually
    // in use.
    port_ = server_->port();
    std::string host = options.listen_host;
    if (host == "0.0.0.0") host = "127.0.0.1";
    if (host == "::") host = "::1";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    url_ = fmt::format("http://{}:{}", host, port_);

    auto rest = rest::RestApi::Create(
        *db_, rest::RestOptions{options.extra_schema_files, settings_.max_rows});
    if (!rest)
      return std::unexpected(fmt::format("Cannot load the schema: {}", rest.error().message));
    rest_ = std::move(*rest);
    // The procedures are added while requests are still answered with NotReady, so no request can
    // meet a half-filled set.
    manuscript::RegisterManuscriptProcedures(*rest_);
    planner::RegisterPlannerProcedures(*rest_);
    progress::RegisterProgressProcedures(*rest_);
    desktop::RegisterPlatformHeartbeat(*rest_);
    functions::RegisterProfileProcedures(*rest_);

    mailer_ = mail::MakeMailer(settings_, data_dir_);
    auth::AuthOptions auth_options;
    auth_options.db = db_.get();
    auth_options.keys = &keys_;
    auth_options.settings = settings_;
    auth_options.mailer = mailer_.get();
    auth_options.public_url = url_;
    auth_options.desktop = options.desktop;
    if (settings_.captcha_enabled) {
      // Without a key of its own, the challenges are signed with one derived from the JWT secret.
      auth::HumanCheckOptions check_options;
      // The label ties the derived key to this one purpose, so the JWT secret itself never signs
      // challenges. The same secret gives the same key each time; changing the label or the secret
      // changes the key.
      check_options.key = settings_.captcha_hmac_key.empty()
                              ? auth::Base64UrlEncode(auth::HmacSha256(
                                    keys_.jwt_secret, "calamo human verification key v1"))
                              : settings_.captcha_hmac_key;
      check_options.max_number = settings_.captcha_max_number;
      check_options.expiry_seconds = settings_.captcha_expiry_seconds;
      auto check = auth::HumanCheck::Create(*db_, std::move(check_options));
      if (!check) {
        return std::unexpected(
            fmt::format("Cannot start human verification: {}", check.error().message));
      }
      human_check_ = std::move(*check);
      auth_options.human_check = human_check_.get();
    }
    // The three callbacks let sign-in tell the REST side about account changes without depending
    // on it. Each passes on the connection it was given, so the REST work runs on the same
    // connection as the caller's. They capture this and use rest_, which therefore has to exist
    // before auth_ and outlive it.
    auth_options.on_user_created = [this](db::Connection& c, std::string_view id,
                                          std::string_view email, const nlohmann::json& meta) {
      return rest_->OnUserCreated(c, id, email, meta);
    };
    auth_options.on_user_signed_in = [this](db::Connection& c, std::string_view id) {
      return rest_->OnUserSignedIn(c, id);
    };
    auth_options.on_email_changed = [this](db::Connection& c, std::string_view id,
                                           std::string_view email) {
      return rest_->OnUserEmailChanged(c, id, email);
    };
    auto auth = auth::AuthService::Create(std::move(auth_options));
    if (!auth)
      return std::unexpected(fmt::format("Cannot start sign-in: {}", auth.error().message));
    auth_ = std::move(*auth);

    auto storage = storage::StorageService::Create(
        storage::StorageOptions{db_.get(), &keys_, data_dir_ / "storage", {}});
    if (!storage) {
      return std::unexpected(fmt::format("Cannot start storage: {}", storage.error().message));
    }
    storage_ = std::move(*storage);

    if (auto unsubscribe = functions::RegisterUnsubscribe(functions_, *db_, keys_.jwt_secret);
        !unsubscribe) {
      return std::unexpected(
          fmt::format("Cannot start server functions: {}", unsubscribe.error().message));
    }

    // human_check_ is null here when the captcha is switched off, as it is in desktop mode.
    functions::RegisterHumanCheck(functions_, human_check_.get());
    functions::RegisterUserDataFunctions(functions_, *db_, *rest_, *storage_);
    if (auto send =
            functions::RegisterSendEmail(functions_, *db_, *mailer_, settings_.send_email_per_hour);
        !send) {
      return std::unexpected(
          fmt::format("Cannot start server functions: {}", send.error().message));
    }

    auto help_desk = support::HelpDesk::Create(*db_, support::HelpDeskOptions{});
    if (!help_desk) {
      return std::unexpected(
          fmt::format("Cannot start the help desk: {}", help_desk.error().message));
    }
    help_desk_ = std::move(*help_desk);
    support::RegisterSendFeedback(functions_, *db_);
    // Each call to ExportReaders builds its own pair of closures over this object, so the two
    // registrations share no state beyond the APIs behind them.
    document::RegisterExportManuscript(functions_, ExportReaders());
    planner::RegisterPlannerExports(functions_, ExportReaders());
    // The registered functions get a raw pointer to the model. It is kept in a member declared
    // before functions_ so that it is destroyed after them.
    language_model_ = assistant::MakeLanguageModel(settings_);
    assistant::RegisterAssistantFunctions(
        functions_, assistant::AssistantOptions{db_.get(), language_model_.get(),
                                                settings_.llm_max_input_words});

    // Built last because it takes plain pointers to the other parts, which all have to exist by
    // now and outlive it.
    router_ = std::make_unique<server::Router>(
        server::RouterParts{&keys_, rest_.get(), auth_.get(), storage_.get(), &functions_,
                            options.interface_dir, url_, help_desk_.get()});
    // Opens the service to requests. Anything a handler may reach has to be assigned above this
    // line, since the release store publishes only the writes made before it.
    ready_.store(true, std::memory_order_release);
    return {};
  }

  // The export reads through the REST and storage APIs as its caller, so their access rules
  // are the export's.
  document::ExportReaders ExportReaders() {
    document::ExportReaders readers;
    // Builds a GET in memory and hands it straight to the REST API with the given caller, so no
    // socket or key check is involved. The table is passed twice, in the path and as Handle's own
    // argument.
    readers.read_rows = [this](const Caller& caller, std::string_view table,
                               std::string_view query) -> Result<nlohmann::json> {
      HttpRequest request;
      request.method = "GET";
      request.path = "/rest/v1/" + std::string(table);
      request.query = std::string(query);
      HttpResponse response = rest_->Handle(request, caller, table);
      auto body = nlohmann::json::parse(response.body, nullptr, false);
      // Anything but a 200 with parsable JSON is a failure. The API's own message is passed on
      // when the body is an object with a text "message"; otherwise the general sentence stands.
      if (response.status != 200 || body.is_discarded()) {
        std::string message = "The book could not be read";
        if (body.is_object() && body.contains("message") && body["message"].is_string())
          message = body["message"].get<std::string>();
        return Fail(errors::functions::kUnexpectedFailure, message);
      }
      return body;
    };
    // The path decides which access route applies. Bucket "covers" and name "a.png" give
    // object/authenticated/covers/a.png, or object/public/covers/a.png when public_read is set.
    // Handle gets this path without the /storage/v1/ prefix, which only the request carries.
    readers.read_object = [this](const Caller& caller, std::string_view bucket,
                                 std::string_view name, bool public_read) -> Result<std::string> {
      HttpRequest request;
      request.method = "GET";
      const std::string path =
          fmt::format("object/{}/{}/{}", public_read ? "public" : "authenticated", bucket, name);
      request.path = "/storage/v1/" + path;
      HttpResponse response = storage_->Handle(request, caller, path);
      if (response.status != 200)
        return Fail(errors::functions::kNotFound, "The cover could not be read");
      return std::move(response.body);
    };
    return readers;
  }

  std::string url() const override { return url_; }
  uint16_t port() const override { return port_; }
  std::string publishable_key() const override { return keys_.publishable_key; }

  // May be called more than once and from several threads: exchange lets only the first caller
  // through, and the destructor's call then does nothing. The null checks cover an Init that
  // failed before the server or database existed. The server stops first because its handlers use
  // the database.
  void Stop() override {
    if (stopped_.exchange(true)) return;
    if (server_) server_->Stop();
    // Fold the write-ahead log into the database file so the folder is self-contained.
    if (db_) (void)db_->Checkpoint();
  }

 private:
  std::filesystem::path data_dir_;
  settings::Settings settings_;
  settings::Keys keys_;
  // Declaration order is teardown order reversed: server_ goes first, then router_, then the APIs,
  // and db_ after everything that holds a pointer to it. Keep a new member below whatever it
  // points to.
  std::unique_ptr<db::Database> db_;
  std::unique_ptr<rest::RestApi> rest_;
  std::unique_ptr<mail::Mailer> mailer_;
  std::unique_ptr<assistant::LanguageModel> language_model_;
  std::unique_ptr<auth::HumanCheck> human_check_;
  std::unique_ptr<auth::AuthService> auth_;
  std::unique_ptr<storage::StorageService> storage_;
  functions::FunctionRegistry functions_;
  std::unique_ptr<support::HelpDesk> help_desk_;
  server::TrustedProxies proxies_;
  std::unique_ptr<server::Router> router_;
  std::unique_ptr<http::HttpServer> server_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> stopped_{false};
  std::string url_;
  uint16_t port_ = 0;
};

}  // namespace

// XDG_DATA_HOME counts only when it is an absolute path; a relative or empty value is ignored.
// With /data the result is /data/calamo-desktop; without it, HOME=/home/u gives
// /home/u/.local/share/calamo-desktop. If HOME is unset too, the folder is placed under the
// current directory.
std::filesystem::path DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "calamo-desktop";
  }
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" /
         "calamo-desktop";
}

// When Init fails, the half-built service is destroyed on return, and its destructor stops a
// server that was already listening.
std::expected<std::unique_ptr<Service>, std::string> Service::Start(const ServiceOptions& options) {
  auto service = std::make_unique<ServiceImpl>();
  if (auto ok = service->Init(options); !ok) return std::unexpected(ok.error());
  return service;
}

}  // namespace calamo::backend
