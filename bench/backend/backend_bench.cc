// Replays the interface's hot requests (the book tree read, a section save, a daily-count upsert)
// against a seeded database at 1, 8 and 64 keep-alive clients and prints requests per second,
// p50/p99 latency, errors, and the ratio of the tree read's p50 to the same request handled
// in-process without HTTP (the floor). With --soak-seconds it also runs a mixed load and prints
// the resident memory at its start and end.
//
// With --postgres URL (an empty database) it runs everything on SQLite and on PostgreSQL and
// prints the two engines side by side.
//
// Usage: calamo-backend-bench [--seconds N] [--soak-seconds N] [--clients 1,8,64]
//                             [--postgres postgresql://...]
#include <calamo/backend/service.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/database.h"
#include "rest/rest_api.h"

namespace {

using calamo::backend::Caller;
using calamo::backend::HttpRequest;
using calamo::backend::HttpResponse;
using calamo::backend::Role;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Request {
  std::string method;
  std::string path_and_query;  // after "/rest/v1/"
  std::string body;
  std::string prefer;
};

size_t Collect(char* data, size_t size, size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

long ResidentKiB() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

double Percentile(std::vector<double>& v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

struct Figures {
  double rps = 0, p50 = 0, p99 = 0;
  long errors = 0;
  std::string first_error;  // status and body of the first failed request
};

class Runner {
 public:
  Runner(std::string url, std::string apikey, std::string token)
      : url_(std::move(url)), apikey_(std::move(apikey)), token_(std::move(token)) {}

  // Each client keeps one connection and sends requests back to back until the deadline.
  Figures Run(const std::vector<Request>& requests, int clients, double seconds) {
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<long> errors{0};
    std::mutex first_error_mutex;
    std::string first_error;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&, c] {
        CURL* curl = curl_easy_init();
        std::string sink;
        size_t i = static_cast<size_t>(c);
        while (Clock::now() < deadline) {
          const Request& r = requests[i++ % requests.size()];
          curl_slist* h =
              curl_slist_append(curl_slist_append(nullptr, ("apikey: " + apikey_).c_str()),
                                ("Authorization: Bearer " + token_).c_str());
          h = curl_slist_append(h, "Content-Type: application/json");
          if (!r.prefer.empty()) h = curl_slist_append(h, ("Prefer: " + r.prefer).c_str());
          const std::string url = url_ + "/rest/v1/" + r.path_and_query;
          curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
          curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
          curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h);
          sink.clear();
          curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
          curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
          if (r.body.empty()) {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
          } else {
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.c_str());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
          }
          const auto start = Clock::now();
          const CURLcode rc = curl_easy_perform(curl);
          const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          long status = 0;
          curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
          if (rc != CURLE_OK || status < 200 || status >= 300) {
            ++errors;
            std::lock_guard lock(first_error_mutex);
            if (first_error.empty()) {
              first_error = rc != CURLE_OK ? curl_easy_strerror(rc)
                                           : fmt::format("{} {}", status, sink.substr(0, 300));
            }
          }
          latencies[static_cast<size_t>(c)].push_back(ms);
          curl_slist_free_all(h);
        }
        curl_easy_cleanup(curl);
      });
    }
    for (auto& t : threads) t.join();
    std::vector<double> all;
    for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
    Figures f;
    f.rps = static_cast<double>(all.size()) / seconds;
    f.errors = errors;
    f.first_error = std::move(first_error);
    f.p50 = Percentile(all, 0.50);
    f.p99 = Percentile(all, 0.99);
    return f;
  }

 private:
  std::string url_, apikey_, token_;
};

json PostJson(const std::string& url, const std::string& apikey, const json& body) {
  CURL* curl = curl_easy_init();
  std::string out;
  const std::string text = body.dump();
  curl_slist* h = curl_slist_append(nullptr, ("apikey: " + apikey).c_str());
  h = curl_slist_append(h, "Content-Type: application/json");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  curl_easy_perform(curl);
  curl_slist_free_all(h);
  curl_easy_cleanup(curl);
  return json::parse(out, nullptr, false);
}

struct Row {
  std::string request;
  int clients = 0;
  Figures figures;
};

struct EngineRun {
  std::vector<Row> rows;
  double floor_p50 = 0, tree_p50_1 = 0, save_p99_8 = -1;
  long errors = 0;
  std::vector<std::string> error_samples;  // "request at N clients: first error"
  std::string soak;
};

struct Settings {
  double seconds = 3;
  double soak_seconds = 0;
  std::vector<int> client_counts = {1, 8, 64};
};

// Seeds a database (SQLite in a temporary folder when `database_url` is empty) and measures it.
std::optional<EngineRun> Measure(const Settings& settings, const std::string& database_url) {
  const double seconds = settings.seconds;
  const double soak_seconds = settings.soak_seconds;
  const std::vector<int>& client_counts = settings.client_counts;
  EngineRun run;
  char dir_template[] = "/tmp/calamo-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(dir_template);

  // The bench measures the data API; its one sign-up skips the human verification.
  std::ofstream(dir / "settings.json") << R"({"captcha_enabled": false})";
  calamo::backend::ServiceOptions options;
  options.data_dir = dir;
  options.listen_port = 0;
  options.database_url = database_url;
  options.extra_schema_files = {CALAMO_BENCH_SCHEMA};
  auto service = calamo::backend::Service::Start(options);
  if (!service) {
    std::fprintf(stderr, "bench: %s\n", service.error().c_str());
    return std::nullopt;
  }
  const std::string url = (*service)->url();
  const std::string key = (*service)->publishable_key();
  json session = PostJson(url + "/auth/v1/signup", key,
                          {{"email", "bench@example.com"}, {"password", "bench password"}});
  if (!session.is_object() || !session.contains("access_token")) {
    std::fprintf(stderr, "bench: sign-up failed\n");
    return std::nullopt;
  }
  const std::string token = session["access_token"];
  const std::string user_id = session["user"]["id"];

  // The floor: the same REST layer over the same database file, called without HTTP.
  auto db = calamo::backend::db::Database::Open(
      database_url.empty() ? (dir / "calamo.sqlite3").string() : database_url);
  if (!db) {
    std::fprintf(stderr, "bench: cannot open the database in-process\n");
    return std::nullopt;
  }
  auto rest = calamo::backend::rest::RestApi::Create(
      **db, calamo::backend::rest::RestOptions{{CALAMO_BENCH_SCHEMA}});
  if (!rest) {
    std::fprintf(stderr, "bench: cannot open the database in-process\n");
    return std::nullopt;
  }
  Caller caller{Role::kAuthenticated, user_id,
                json{{"sub", user_id}, {"role", "authenticated"}, {"aud", "authenticated"}}};
  auto handle = [&](const std::string& method, const std::string& path, const std::string& query,
                    const std::string& body, const std::string& prefer) {
    HttpRequest r;
    r.method = method;
    r.path = "/rest/v1/" + path;
    r.query = query;
    r.body = body;
    r.headers["content-type"] = "application/json";
    if (!prefer.empty()) r.headers["prefer"] = prefer;
    return (*rest)->Handle(r, caller, path);
  };
  auto insert = [&](const std::string& table, const json& rows) {
    HttpResponse r = handle("POST", table, "select=id", rows.dump(), "return=representation");
    json out = json::parse(r.body, nullptr, false);
    if (r.status >= 300 || !out.is_array()) {
      std::fprintf(stderr, "bench: seeding %s failed: %s\n", table.c_str(), r.body.c_str());
      std::exit(1);
    }
    return out;
  };

  // A 100-chapter, 300-section book in 10 parts.
  const std::string book = insert("bench_books", json::array({{{"title", "Bench book"}}}))[0]["id"];
  json parts = json::array();
  for (int p = 0; p < 10; ++p) {
    parts.push_back(
        {{"book_id", book}, {"title", fmt::format("Part {}", p + 1)}, {"order_index", p}});
  }
  json part_ids = insert("bench_parts", parts);
  json chapters = json::array();
  for (int c = 0; c < 100; ++c) {
    chapters.push_back({{"part_id", part_ids[static_cast<size_t>(c / 10)]["id"]},
                        {"title", fmt::format("Chapter {}", c + 1)},
                        {"status", "draft"},
                        {"order_index", c % 10}});
  }
  json chapter_ids = insert("bench_chapters", chapters);
  const std::string paragraph = "<p>" + std::string(1500, 'w') + "</p>";
  json sections = json::array();
  for (int s = 0; s < 300; ++s) {
    sections.push_back({{"chapter_id", chapter_ids[static_cast<size_t>(s / 3)]["id"]},
                        {"title", fmt::format("Section {}", s + 1)},
                        {"content", {{"html", paragraph}}},
                        {"word_count", 250},
                        {"order_index", s % 3}});
  }
  json section_ids = insert("bench_sections", sections);

  const std::string tree_query =
      "select=id,title,word_count,bench_parts(id,title,order_index,bench_chapters(id,title,"
      "status,word_count,order_index,bench_sections(id,title,word_count,order_index)))&id=eq." +
      book;
  const std::vector<Request> tree = {{"GET", "bench_books?" + tree_query, "", ""}};
  std::vector<Request> saves;
  for (int s = 0; s < 300; s += 7) {
    saves.push_back(
        {"PATCH",
         "bench_sections?id=eq." + section_ids[static_cast<size_t>(s)]["id"].get<std::string>(),
         json{{"content", {{"html", paragraph + "<p>edit</p>"}}},
              {"word_count", 251},
              {"updated_at", "2026-01-01T00:00:00.000Z"}}
             .dump(),
         "return=minimal"});
  }
  std::vector<Request> upserts;
  for (int d = 1; d <= 28; ++d) {
    upserts.push_back({"POST", "bench_daily_word_counts?on_conflict=user_id,date",
                       json{{"date", fmt::format("2026-02-{:02d}", d)}, {"words", d * 10}}.dump(),
                       "resolution=merge-duplicates,return=minimal"});
  }

  // Floor first, on a warm cache.
  std::vector<double> floor;
  for (int i = 0; i < 300; ++i) {
    const auto start = Clock::now();
    HttpResponse r = handle("GET", "bench_books", tree_query, "", "");
    floor.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    if (r.status != 200) {
      std::fprintf(stderr, "bench: tree read failed in-process: %s\n", r.body.c_str());
      return std::nullopt;
    }
  }
  run.floor_p50 = Percentile(floor, 0.5);

  Runner runner(url, key, token);
  for (const auto& [name, requests] :
       {std::pair{"tree-read", tree}, std::pair{"section-save", saves},
        std::pair{"upsert", upserts}}) {
    for (int clients : client_counts) {
      Figures f = runner.Run(requests, clients, seconds);
      run.rows.push_back(Row{name, clients, f});
      run.errors += f.errors;
      if (!f.first_error.empty()) {
        run.error_samples.push_back(
            fmt::format("{} at {} clients: {}", name, clients, f.first_error));
      }
      if (std::string(name) == "tree-read" && clients == 1) run.tree_p50_1 = f.p50;
      if (std::string(name) == "section-save" && clients == 8) run.save_p99_8 = f.p99;
    }
  }

  if (soak_seconds > 0) {
    std::vector<Request> mixed = tree;
    mixed.insert(mixed.end(), saves.begin(), saves.end());
    mixed.insert(mixed.end(), upserts.begin(), upserts.end());
    runner.Run(mixed, 8, std::min(10.0, soak_seconds));  // warm-up
    const long start_kib = ResidentKiB();
    Figures f = runner.Run(mixed, 8, soak_seconds);
    const long end_kib = ResidentKiB();
    run.soak = fmt::format(
        "{:.0f} s mixed at 8 clients, {:.0f} req/s, {} errors; RSS {} -> {} KiB ({:.2f}x)",
        soak_seconds, f.rps, f.errors, start_kib, end_kib,
        start_kib > 0 ? static_cast<double>(end_kib) / static_cast<double>(start_kib) : 0.0);
  }

  rest->reset();
  db->reset();
  (*service)->Stop();
  std::filesystem::remove_all(dir);
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::string postgres_url;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds") settings.seconds = std::stod(argv[i + 1]);
    if (flag == "--soak-seconds") settings.soak_seconds = std::stod(argv[i + 1]);
    if (flag == "--postgres") postgres_url = argv[i + 1];
    if (flag == "--clients") {
      settings.client_counts.clear();
      std::stringstream ss(argv[i + 1]);
      for (std::string n; std::getline(ss, n, ',');) settings.client_counts.push_back(std::stoi(n));
    }
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::vector<std::pair<std::string, EngineRun>> runs;
  auto sqlite = Measure(settings, "");
  if (!sqlite) return 1;
  runs.emplace_back("sqlite", std::move(*sqlite));
  if (!postgres_url.empty()) {
    auto postgres = Measure(settings, postgres_url);
    if (!postgres) return 1;
    runs.emplace_back("postgres", std::move(*postgres));
  }
  curl_global_cleanup();

  std::printf("%-12s %7s", "request", "clients");
  for (const auto& [engine, run] : runs) {
    std::printf(" | %-8s %7s %8s %8s %6s", engine.c_str(), "req/s", "p50 ms", "p99 ms", "errors");
  }
  std::printf("\n");
  const auto& first = runs.front().second.rows;
  for (size_t i = 0; i < first.size(); ++i) {
    std::printf("%-12s %7d", first[i].request.c_str(), first[i].clients);
    for (const auto& [engine, run] : runs) {
      const Figures& f = run.rows[i].figures;
      std::printf(" | %-8s %7.0f %8.2f %8.2f %6ld", "", f.rps, f.p50, f.p99, f.errors);
    }
    std::printf("\n");
  }
  long total_errors = 0;
  for (const auto& [engine, run] : runs) {
    std::printf("\n%s:\n", engine.c_str());
    std::printf("  floor: tree read in-process p50 %.2f ms\n", run.floor_p50);
    std::printf("  tree read p50 (1 client) / floor: %.2fx (target: within 2x)\n",
                run.floor_p50 > 0 ? run.tree_p50_1 / run.floor_p50 : 0.0);
    if (run.save_p99_8 >= 0) {
      std::printf("  section save p99 at 8 clients: %.2f ms (target: under 10 ms)\n",
                  run.save_p99_8);
    }
    std::printf("  errors: %ld (target: 0)\n", run.errors);
    for (const auto& sample : run.error_samples) std::printf("    %s\n", sample.c_str());
    if (!run.soak.empty()) std::printf("  soak: %s\n", run.soak.c_str());
    total_errors += run.errors;
  }
  if (runs.size() > 1) {
    const auto& s = runs[0].second;
    const auto& p = runs[1].second;
    std::printf("\npostgres / sqlite, tree read p50 at 1 client: %.2fx\n",
                s.tree_p50_1 > 0 ? p.tree_p50_1 / s.tree_p50_1 : 0.0);
  }
  return total_errors == 0 ? 0 : 1;
}
