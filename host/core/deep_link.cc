/*
 * Picks the program's own links out of a list of strings and passes them to the page in order of
 * arrival. Receive filters, then sends or queues depending on page_listens_; TakeWaiting sets that
 * flag and empties the queue, and PageReplaced clears it. All three hold mutex_ while they touch
 * this state.
 */
#include "core/deep_link.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/config.h"

namespace calamo::host {

bool IsDeepLink(std::string_view address) {
  // Links are short; anything huge or carrying control characters is not one we hand to the page.
  if (address.size() > 8192) return false;
  if (std::any_of(address.begin(), address.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return false;
  }
  for (std::string_view scheme : kHostConfig.deep_link_schemes) {
    // The length test comes first, so nothing below reads past the end. For the scheme "calamo", a
    // bare "calamo:" has 7 characters, not more than 6 + 1, and is refused.
    if (address.size() <= scheme.size() + 1 || address[scheme.size()] != ':') continue;
    if (std::equal(scheme.begin(), scheme.end(), address.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> DeepLinksIn(const std::vector<std::string>& arguments) {
  std::vector<std::string> links;
  for (const auto& argument : arguments) {
    if (IsDeepLink(argument)) links.push_back(argument);
  }
  return links;
}

void DeepLinkInbox::Receive(const std::vector<std::string>& links) {
  const std::vector<std::string> accepted = DeepLinksIn(links);
  if (accepted.empty()) return;
  MutexLock lock(mutex_);
  if (page_listens_) {
    // Sent under the lock, so that a link received on another thread cannot overtake it.
    if (send_) send_(accepted);
    return;
  }
  waiting_.insert(waiting_.end(), accepted.begin(), accepted.end());
  // With 30 waiting and 5 new, 35 exceeds 32, so the 3 at the front go.
  if (waiting_.size() > kMaxWaiting) {
    waiting_.erase(waiting_.begin(),
                   waiting_.begin() + static_cast<std::ptrdiff_t>(waiting_.size() - kMaxWaiting));
  }
}

std::vector<std::string> DeepLinkInbox::TakeWaiting() {
  MutexLock lock(mutex_);
  // Flag and queue change under one lock, so a link arriving meanwhile is either in this answer or
  // goes through send_.
  page_listens_ = true;
  return std::exchange(waiting_, {});
}

void DeepLinkInbox::PageReplaced() {
  MutexLock lock(mutex_);
  page_listens_ = false;
}

}  // namespace calamo::host
