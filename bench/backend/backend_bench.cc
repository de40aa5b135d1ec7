// Replays the interface's hot requests against the built-in schema (the manuscript tables with
// their totals triggers and access policies) over HTTP, as eight signed-in authors. Books of 30,
// 300 and 3,000 sections of real text (about 400 words each, cut from a generated novel) are
// created through the API, each shared by its owner with the seven others as co-authors (so
// most requests pass the collaborator branch of the policies); each author also has a book of
// 300 sections of its own. At 1, 8 and 64 keep-alive clients it measures the book tree read, a
// section save (new text and a new word count) in each shared book and in the authors' own
// books, and a daily-count upsert. Each figure stands beside its floor: the same requests
// handled in-process by the REST layer without HTTP, one at a time, on the same database.
//
// It also times each shared book's sections created in one request (as an import does)
// against the same rows written into a copy of the sections table without triggers
// (bench-schema.json), and checks that every total equals a fresh sum of its sections.
//
// With --postgres URL (an empty database) it runs everything on SQLite and on PostgreSQL and
// prints the two engines side by side. bench/backend/run.sh generates the text and starts a
// scratch PostgreSQL with fsync on.
//
// Usage: calamo-backend-bench --text BOOK.html [--seconds N] [--soak-seconds N]
//                             [--clients 1,8,64] [--sizes 30,300,3000]
//                             [--postgres postgresql://...]
#include <calamo/backend/service.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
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

constexpr size_t kAuthors = 8;

struct Request {
  std::string method;
  std::string path;   // after "/rest/v1/"
  std::string query;  // without "?"
  std::string body;
  std::string prefer;
};

// One list of requests per author; client c sends the list of author c % kAuthors.
using Workload = std::vector<std::vector<Request>>;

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

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Sections of about 400 words: the paragraphs of the generated book, grouped in reading order.
struct Text {
  std::string html;
  int words = 0;
};

int CountWords(const std::string& html) {
  int words = 0;
  bool in_tag = false, in_word = false;
  for (char ch : html) {
    if (ch == '<') in_tag = true;
    const bool space = in_tag || std::isspace(static_cast<unsigned char>(ch));
    if (!space && !in_word) ++words;
    in_word = !space;
    if (ch == '>') in_tag = false;
  }
  return words;
}

std::vector<Text> LoadSections(const std::string& path) {
  std::ifstream in(path);
  std::vector<Text> out;
  Text current;
  for (std::string line; std::getline(in, line);) {
    if (!(line.starts_with("<p") || line.starts_with("<blockquote") || line.starts_with("<ul") ||
          line.starts_with("<ol"))) {
      continue;
    }
    current.html += line;
    current.words += CountWords(line);
    if (current.words >= 400) out.push_back(std::exchange(current, Text{}));
  }
  return out;
}

struct Figures {
  double rps = 0, p50 = 0, p99 = 0;
  long errors = 0;
  std::string first_error;  // status and body of the first failed request
};

curl_slist* Headers(const std::string& apikey, const std::string& token,
                    const std::string& prefer) {
  curl_slist* h = curl_slist_append(nullptr, ("apikey: " + apikey).c_str());
  if (!token.empty()) h = curl_slist_append(h, ("Authorization: Bearer " + token).c_str());
  h = curl_slist_append(h, "Content-Type: application/json");
  if (!prefer.empty()) h = curl_slist_append(h, ("Prefer: " + prefer).c_str());
  return h;
}

// Sends one request on `curl`; returns the status (0 when the transfer failed).
long Send(CURL* curl, const std::string& base, const std::string& apikey, const std::string& token,
          const Request& r, std::string& out) {
  curl_slist* h = Headers(apikey, token, r.prefer);
  const std::string url = base + "/rest/v1/" + r.path + (r.query.empty() ? "" : "?" + r.query);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, h);
  out.clear();
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out);
  if (r.body.empty()) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(r.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(h);
  if (rc != CURLE_OK) {
    out = curl_easy_strerror(rc);
    return 0;
  }
  return status;
}

class Runner {
 public:
  Runner(std::string url, std::string apikey, std::vector<std::string> tokens)
      : url_(std::move(url)), apikey_(std::move(apikey)), tokens_(std::move(tokens)) {}

  // Each client keeps one connection and sends requests back to back until the deadline.
  Figures Run(const Workload& work, int clients, double seconds) {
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
        const size_t author = static_cast<size_t>(c) % work.size();
        const auto& requests = work[author];
        // Clients of one author start at different places in its list.
        size_t i = (static_cast<size_t>(c) / work.size()) * 7;
        while (Clock::now() < deadline) {
          const Request& r = requests[i++ % requests.size()];
          const auto start = Clock::now();
          const long status = Send(curl, url_, apikey_, tokens_[author], r, sink);
          const double ms = MsSince(start);
          if (status < 200 || status >= 300) {
            ++errors;
            std::lock_guard lock(first_error_mutex);
            if (first_error.empty())
              first_error = fmt::format("{} {}", status, sink.substr(0, 300));
          }
          latencies[static_cast<size_t>(c)].push_back(ms);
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

  // One request as `author`, timed; exits on failure (seeding must work).
  std::pair<double, json> Once(size_t author, const Request& r) {
    CURL* curl = curl_easy_init();
    std::string out;
    const auto start = Clock::now();
    const long status = Send(curl, url_, apikey_, tokens_[author], r, out);
    const double ms = MsSince(start);
    curl_easy_cleanup(curl);
    if (status < 200 || status >= 300) {
      std::fprintf(stderr, "bench: %s %s failed: %ld %s\n", r.method.c_str(), r.path.c_str(),
                   status, out.substr(0, 300).c_str());
      std::exit(1);
    }
    return {ms, json::parse(out, nullptr, false)};
  }

 private:
  std::string url_, apikey_;
  std::vector<std::string> tokens_;
};

json PostJson(const std::string& url, const std::string& apikey, const json& body) {
  CURL* curl = curl_easy_init();
  std::string out;
  const std::string text = body.dump();
  curl_slist* h = Headers(apikey, "", "");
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
  double floor_p50 = 0;  // the same requests in-process, one at a time
};

struct Create {
  int sections = 0;
  double http_ms = 0, plain_ms = 0, floor_ms = 0;
  bool exact = false;  // the book's totals equal a fresh sum afterwards
};

struct EngineRun {
  std::vector<Row> rows;
  std::vector<Create> creates;
  long errors = 0;
  std::vector<std::string> error_samples;  // "request at N clients: first error"
  std::string soak;
};

struct Settings {
  double seconds = 3;
  double soak_seconds = 0;
  std::vector<int> client_counts = {1, 8, 64};
  std::vector<int> sizes = {30, 300, 3000};
  std::vector<Text> texts;
};

// Seeds a database (SQLite in a temporary folder when `database_url` is empty) and measures it.
std::optional<EngineRun> Measure(const Settings& settings, const std::string& database_url) {
  EngineRun run;
  char dir_template[] = "/tmp/calamo-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(dir_template);

  // The bench measures the data API; its sign-ups skip the human verification.
  // A slow bulk create is measured, not cut off by the statement timeout.
  std::ofstream(dir / "settings.json")
      << R"({"captcha_enabled": false, "statement_timeout_ms": 600000})";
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
  std::vector<std::string> tokens, user_ids;
  for (size_t a = 0; a < kAuthors; ++a) {
    json session = PostJson(
        url + "/auth/v1/signup", key,
        {{"email", fmt::format("author{}@example.com", a)}, {"password", "bench password"}});
    if (!session.is_object() || !session.contains("access_token")) {
      std::fprintf(stderr, "bench: sign-up failed: %s\n", session.dump().c_str());
      return std::nullopt;
    }
    tokens.push_back(session["access_token"]);
    user_ids.push_back(session["user"]["id"]);
  }
  Runner runner(url, key, tokens);

  // The floor: the same REST layer over the same database, called without HTTP.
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
  std::vector<Caller> authors;
  for (const auto& id : user_ids) {
    authors.push_back(
        Caller{Role::kAuthenticated, id,
               json{{"sub", id}, {"role", "authenticated"}, {"aud", "authenticated"}}});
  }
  const Caller service_role{Role::kServiceRole, "", json{{"role", "service_role"}}};
  auto handle = [&](const Caller& caller, const Request& q) {
    HttpRequest r;
    r.method = q.method;
    r.path = "/rest/v1/" + q.path;
    r.query = q.query;
    r.body = q.body;
    r.headers["content-type"] = "application/json";
    if (!q.prefer.empty()) r.headers["prefer"] = q.prefer;
    return (*rest)->Handle(r, caller, q.path);
  };
  auto insert = [&](const Caller& caller, const std::string& table, const json& rows) {
    HttpResponse r =
        handle(caller, Request{"POST", table, "select=id", rows.dump(), "return=representation"});
    json out = json::parse(r.body, nullptr, false);
    if (r.status >= 300 || !out.is_array()) {
      std::fprintf(stderr, "bench: seeding %s failed: %s\n", table.c_str(), r.body.c_str());
      std::exit(1);
    }
    return out;
  };
  // The in-process p50 of `work`, one request at a time, cycling through the authors.
  auto floor_of = [&](const Workload& work, int count) {
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
      const size_t a = static_cast<size_t>(i) % work.size();
      const auto& list = work[a];
      const auto start = Clock::now();
      HttpResponse r =
          handle(authors[a], list[(static_cast<size_t>(i) / work.size()) % list.size()]);
      times.push_back(MsSince(start));
      if (r.status >= 300) {
        std::fprintf(stderr, "bench: in-process request failed: %s\n", r.body.c_str());
        std::exit(1);
      }
    }
    return Percentile(times, 0.5);
  };

  // A book of `size` sections for the owner (author 0) and its seven co-authors: ten sections
  // a chapter, ten chapters a part. Returns its id, chapter ids and the section rows to insert.
  struct Book {
    std::string id;
    json chapters, sections;
  };
  int book_number = 0;
  auto make_book = [&](int size, size_t owner = 0, bool shared = true) {
    const Caller& as = authors[owner];
    Book b;
    b.id = insert(as, "books",
                  json::array({{{"title", fmt::format("Bench book {}", ++book_number)},
                                {"user_id", user_ids[owner]}}}))[0]["id"];
    json collaborators = json::array();
    for (size_t a = 1; shared && a < kAuthors; ++a) {
      collaborators.push_back({{"book_id", b.id}, {"user_id", user_ids[a]}, {"role", "co_author"}});
    }
    if (shared) insert(service_role, "book_collaborators", collaborators);
    const int chapter_count = std::max(1, size / 10);
    json parts = json::array();
    for (int p = 0; p < (chapter_count + 9) / 10; ++p) {
      parts.push_back(
          {{"book_id", b.id}, {"title", fmt::format("Part {}", p + 1)}, {"order_index", p}});
    }
    json part_ids = insert(as, "parts", parts);
    json chapters = json::array();
    for (int c = 0; c < chapter_count; ++c) {
      chapters.push_back({{"book_id", b.id},
                          {"part_id", part_ids[static_cast<size_t>(c / 10)]["id"]},
                          {"title", fmt::format("Chapter {}", c + 1)},
                          {"status", "draft"},
                          {"order_index", c}});
    }
    b.chapters = insert(as, "chapters", chapters);
    b.sections = json::array();
    for (int s = 0; s < size; ++s) {
      const Text& t = settings.texts[static_cast<size_t>(s) % settings.texts.size()];
      b.sections.push_back({{"chapter_id", b.chapters[static_cast<size_t>(s / 10)]["id"]},
                            {"title", fmt::format("Section {}", s + 1)},
                            {"order_index", s % 10},
                            {"content", {{"html", t.html}}},
                            {"word_count", t.words},
                            {"status", "draft"}});
    }
    return b;
  };
  // The book's totals against a fresh sum of its sections.
  auto totals_exact = [&](const std::string& book) {
    HttpResponse r = handle(
        service_role,
        Request{"GET", "books",
                "select=current_word_count,parts(id,word_count),chapters(id,part_id,word_count,"
                "sections(word_count))&id=eq." +
                    book,
                "", ""});
    json out = json::parse(r.body, nullptr, false);
    if (!out.is_array() || out.size() != 1) return false;
    long sum = 0;
    std::map<std::string, long> by_part;
    for (const auto& c : out[0]["chapters"]) {
      long s = 0;
      for (const auto& x : c["sections"]) s += x["word_count"].get<long>();
      if (c["word_count"].get<long>() != s) return false;
      sum += s;
      if (c["part_id"].is_string()) by_part[c["part_id"]] += s;
    }
    for (const auto& p : out[0]["parts"]) {
      if (p["word_count"].get<long>() != by_part[p["id"]]) return false;
    }
    return out[0]["current_word_count"].get<long>() == sum;
  };

  // Each size: the sections created in one request over HTTP (the import's shape), the same
  // rows into the table without triggers, and in-process into a second book (the floor).
  std::vector<std::pair<int, Book>> books;
  for (int size : settings.sizes) {
    Book b = make_book(size);
    Create c;
    c.sections = size;
    auto [ms, ids] = runner.Once(
        0, Request{"POST", "sections", "select=id", b.sections.dump(), "return=representation"});
    c.http_ms = ms;
    for (size_t s = 0; s < b.sections.size(); ++s) b.sections[s]["id"] = ids[s]["id"];
    json plain = b.sections;
    for (auto& row : plain) row.erase("id");
    c.plain_ms =
        runner.Once(0, Request{"POST", "bench_sections_plain", "", plain.dump(), "return=minimal"})
            .first;
    Book other = make_book(size);
    const auto start = Clock::now();
    insert(authors[0], "sections", other.sections);
    c.floor_ms = MsSince(start);
    c.exact = totals_exact(b.id) && totals_exact(other.id);
    run.creates.push_back(c);
    books.emplace_back(size, std::move(b));
  }

  // The tree read of the middle book by every author.
  const std::string tree_book = books[books.size() / 2].second.id;
  const Request tree_request{
      "GET", "books",
      "select=id,title,current_word_count,parts(id,title,order_index,word_count),chapters(id,"
      "part_id,title,status,word_count,order_index,sections(id,title,status,word_count,"
      "order_index))&id=eq." +
          tree_book,
      "", ""};
  const Workload tree(kAuthors, std::vector<Request>{tree_request});

  // Saves: every save changes the text and the word count (one word more, then back), as
  // typing does. In the shared books each author edits its own share of the sections.
  auto save_list = [](const json& sections, size_t first, size_t stride) {
    std::vector<Request> list;
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t s = first; s < sections.size(); s += stride) {
        const json& row = sections[s];
        const int words = row["word_count"].get<int>() + (pass == 0 ? 1 : 0);
        std::string html = row["content"]["html"];
        if (pass == 0) html += "<p>More.</p>";
        list.push_back(Request{"PATCH", "sections", "id=eq." + row["id"].get<std::string>(),
                               json{{"content", {{"html", html}}},
                                    {"word_count", words},
                                    {"updated_at", "2026-01-01T00:00:00.000Z"}}
                                   .dump(),
                               "return=minimal"});
      }
    }
    return list;
  };
  std::vector<std::pair<std::string, Workload>> saves;
  for (const auto& [size, b] : books) {
    Workload work(kAuthors);
    for (size_t a = 0; a < kAuthors; ++a) work[a] = save_list(b.sections, a, kAuthors);
    saves.emplace_back(fmt::format("save-{}", size), std::move(work));
  }
  // And each author alone in a book of its own (300 sections): no row is shared between them.
  {
    Workload work(kAuthors);
    for (size_t a = 0; a < kAuthors; ++a) {
      Book own = make_book(300, a, false);
      json ids = runner
                     .Once(a, Request{"POST", "sections", "select=id", own.sections.dump(),
                                      "return=representation"})
                     .second;
      for (size_t s = 0; s < own.sections.size(); ++s) own.sections[s]["id"] = ids[s]["id"];
      work[a] = save_list(own.sections, 0, 1);
    }
    saves.emplace_back("save-own", std::move(work));
  }
  Workload upserts(kAuthors);
  for (auto& list : upserts) {
    for (int d = 1; d <= 28; ++d) {
      list.push_back({"POST", "bench_daily_word_counts", "on_conflict=user_id,date",
                      json{{"date", fmt::format("2026-02-{:02d}", d)}, {"words", d * 10}}.dump(),
                      "resolution=merge-duplicates,return=minimal"});
    }
  }

  // The bulk creates leave a large write-ahead log on SQLite: fold it into the database now, so
  // that the first step measured does not pay for it.
  if (auto done = (*db)->Checkpoint(); !done) {
    std::fprintf(stderr, "bench: checkpoint failed: %s\n", done.error().message.c_str());
  }
  std::vector<std::pair<std::string, const Workload*>> steps = {{"tree-read", &tree}};
  for (const auto& [name, work] : saves) steps.emplace_back(name, &work);
  steps.emplace_back("upsert", &upserts);
  for (const auto& [name, work] : steps) {
    floor_of(*work, 30);  // warm the cache
    const double floor = floor_of(*work, 200);
    for (int clients : settings.client_counts) {
      Figures f = runner.Run(*work, clients, settings.seconds);
      run.errors += f.errors;
      if (!f.first_error.empty()) {
        run.error_samples.push_back(
            fmt::format("{} at {} clients: {}", name, clients, f.first_error));
      }
      run.rows.push_back(Row{name, clients, std::move(f), floor});
    }
  }
  for (auto& c : run.creates) {
    c.exact = c.exact && std::all_of(books.begin(), books.end(),
                                     [&](const auto& b) { return totals_exact(b.second.id); });
  }

  if (settings.soak_seconds > 0) {
    Workload mixed(kAuthors);
    for (size_t a = 0; a < kAuthors; ++a) {
      mixed[a].push_back(tree_request);
      for (const auto& [name, work] : saves) {
        mixed[a].insert(mixed[a].end(), work[a].begin(), work[a].end());
      }
      mixed[a].insert(mixed[a].end(), upserts[a].begin(), upserts[a].end());
    }
    runner.Run(mixed, 8, std::min(10.0, settings.soak_seconds));  // warm-up
    const long start_kib = ResidentKiB();
    Figures f = runner.Run(mixed, 8, settings.soak_seconds);
    const long end_kib = ResidentKiB();
    run.soak = fmt::format(
        "{:.0f} s mixed at 8 clients, {:.0f} req/s, {} errors; RSS {} -> {} KiB ({:.2f}x)",
        settings.soak_seconds, f.rps, f.errors, start_kib, end_kib,
        start_kib > 0 ? static_cast<double>(end_kib) / static_cast<double>(start_kib) : 0.0);
  }

  rest->reset();
  db->reset();
  (*service)->Stop();
  std::filesystem::remove_all(dir);
  return run;
}

const Row* Find(const EngineRun& run, const std::string& request, int clients) {
  for (const auto& r : run.rows) {
    if (r.request == request && r.clients == clients) return &r;
  }
  return nullptr;
}

std::vector<int> ParseList(const std::string& text) {
  std::vector<int> out;
  std::stringstream ss(text);
  for (std::string n; std::getline(ss, n, ',');) out.push_back(std::stoi(n));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::string postgres_url, text_file;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--seconds") settings.seconds = std::stod(argv[i + 1]);
    if (flag == "--soak-seconds") settings.soak_seconds = std::stod(argv[i + 1]);
    if (flag == "--postgres") postgres_url = argv[i + 1];
    if (flag == "--text") text_file = argv[i + 1];
    if (flag == "--clients") settings.client_counts = ParseList(argv[i + 1]);
    if (flag == "--sizes") settings.sizes = ParseList(argv[i + 1]);
  }
  settings.texts = LoadSections(text_file);
  if (settings.texts.empty() || settings.sizes.empty() || settings.client_counts.empty()) {
    std::fprintf(stderr,
                 "usage: calamo-backend-bench --text BOOK.html [--sizes 30,300,3000] ... "
                 "(bench/backend/run.sh makes the text)\n");
    return 2;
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

  std::printf("p50/p99 over HTTP; floor: the same requests in-process, p50 (x: p50 / floor)\n\n");
  std::printf("%-10s %7s", "request", "clients");
  for (const auto& [engine, run] : runs) {
    std::printf(" | %-8s %6s %7s %7s %7s %6s %4s", engine.c_str(), "req/s", "p50 ms", "p99 ms",
                "floor", "x", "err");
  }
  std::printf("\n");
  const auto& first = runs.front().second.rows;
  for (size_t i = 0; i < first.size(); ++i) {
    std::printf("%-10s %7d", first[i].request.c_str(), first[i].clients);
    for (const auto& [engine, run] : runs) {
      const Row& r = run.rows[i];
      const Figures& f = r.figures;
      std::printf(" | %-8s %6.0f %7.2f %7.2f %7.2f %6.2f %4ld", "", f.rps, f.p50, f.p99,
                  r.floor_p50, r.floor_p50 > 0 ? f.p50 / r.floor_p50 : 0.0, f.errors);
    }
    std::printf("\n");
  }
  long total_errors = 0;
  const std::string smallest = fmt::format("save-{}", settings.sizes.front());
  const std::string largest = fmt::format("save-{}", settings.sizes.back());
  for (const auto& [engine, run] : runs) {
    std::printf("\n%s:\n", engine.c_str());
    for (const auto& c : run.creates) {
      std::printf(
          "  %d sections in one request: %.0f ms; without triggers %.0f ms (%.2fx, goal within "
          "2x); in-process %.0f ms; totals exact: %s\n",
          c.sections, c.http_ms, c.plain_ms, c.plain_ms > 0 ? c.http_ms / c.plain_ms : 0.0,
          c.floor_ms, c.exact ? "yes" : "NO");
    }
    if (const Row* tree = Find(run, "tree-read", 1)) {
      std::printf("  tree read p50 (1 client) / floor: %.2fx (goal within 2x)\n",
                  tree->floor_p50 > 0 ? tree->figures.p50 / tree->floor_p50 : 0.0);
    }
    const Row* small = Find(run, smallest, 1);
    const Row* large = Find(run, largest, 1);
    if (small && large && small != large) {
      std::printf("  section save p50 (1 client), %s / %s: %.2fx (goal within 1.3x)\n",
                  largest.c_str(), smallest.c_str(),
                  small->figures.p50 > 0 ? large->figures.p50 / small->figures.p50 : 0.0);
    }
    for (int size : settings.sizes) {
      if (const Row* r = Find(run, fmt::format("save-{}", size), 8)) {
        std::printf(
            "  section save p99 at 8 clients, one shared book of %d sections: %.2f ms (goal under "
            "10 ms)\n",
            size, r->figures.p99);
      }
    }
    if (const Row* r = Find(run, "save-own", 8)) {
      std::printf(
          "  section save p99 at 8 clients, each in a book of its own: %.2f ms (goal under 10 "
          "ms)\n",
          r->figures.p99);
    }
    std::printf("  errors: %ld (goal: 0)\n", run.errors);
    for (const auto& sample : run.error_samples) std::printf("    %s\n", sample.c_str());
    if (!run.soak.empty()) std::printf("  soak: %s\n", run.soak.c_str());
    total_errors += run.errors;
    for (const auto& c : run.creates) total_errors += c.exact ? 0 : 1;
  }
  if (runs.size() > 1) {
    std::printf("\npostgres / sqlite, p50:\n");
    const auto& s = runs[0].second;
    const auto& p = runs[1].second;
    for (size_t i = 0; i < s.rows.size(); ++i) {
      if (s.rows[i].clients != settings.client_counts.front()) continue;
      std::printf("  %-10s at %d client(s): %.2fx\n", s.rows[i].request.c_str(), s.rows[i].clients,
                  s.rows[i].figures.p50 > 0 ? p.rows[i].figures.p50 / s.rows[i].figures.p50 : 0.0);
    }
  }
  return total_errors == 0 ? 0 : 1;
}
