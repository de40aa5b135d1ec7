// Deep links: addresses of the program's own URL scheme ("calamo:"), given on the command line
// when the system opens such a link, or handed over by a second launch to the running program.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "calamo/base/thread_annotations.h"

namespace calamo::host {

// True for an address of one of the configured deep-link schemes (scheme compared without regard
// to case, as URL schemes are). Only the scheme is checked; the page parses the rest.
bool IsDeepLink(std::string_view address);

// The deep links among program arguments, in order; everything else is ignored, since the
// program takes no options of its own.
std::vector<std::string> DeepLinksIn(const std::vector<std::string>& arguments);

// The links on their way to the page. A link can come before the page is able to take it: on the
// command line of the first launch, or from a second launch while the page still loads. Such
// links wait here until the page asks for them (deep_link.get_current), which it does once it
// listens for new ones; from then on each new link is sent at once, until another page loads.
// Every link reaches the page once, in the order the links came.
//
// Threads: any; `send` runs on the thread that received the link, under the inbox's lock.
class DeepLinkInbox {
 public:
  // At most this many links wait; beyond it the oldest are dropped.
  static constexpr size_t kMaxWaiting = 32;
  using Send = std::function<void(const std::vector<std::string>& links)>;

  explicit DeepLinkInbox(Send send) : send_(std::move(send)) {}

  // Links handed to the program; anything IsDeepLink does not accept is left out.
  void Receive(const std::vector<std::string>& links) CALAMO_EXCLUDES(mutex_);
  // The page listens now: answers the links that waited for it, which are its to handle.
  std::vector<std::string> TakeWaiting() CALAMO_EXCLUDES(mutex_);
  // Another page has replaced the one that listened; links wait again until it asks.
  void PageReplaced() CALAMO_EXCLUDES(mutex_);

 private:
  Mutex mutex_;
  Send send_;
  bool page_listens_ CALAMO_GUARDED_BY(mutex_) = false;
  std::vector<std::string> waiting_ CALAMO_GUARDED_BY(mutex_);
};

}  // namespace calamo::host
