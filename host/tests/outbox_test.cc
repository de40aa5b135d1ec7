/*
 * Checks how stored mail becomes JSON for display. ReadOutboxMessage turns an id and the raw
 * message into id, to, subject, date and text; ListOutbox does this for the .eml files of a
 * folder, using the file name without its extension as the id.
 */
#include "core/outbox.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace calamo::host {
namespace {

// Lines end in CRLF as in real mail. The expected text has plain LF and no final line break, so
// reading must convert the one and trim the other.
constexpr const char* kPlain =
    "Date: Tue, 15 Dec 2026 04:45:07 +0000\r\nFrom: Calamo <no-reply@localhost>\r\n"
    "To: ada@example.org\r\nSubject: Reset your password\r\nMIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
    "Follow this link:\r\n\r\nhttp://127.0.0.1:5/auth/v1/verify?token=abc&type=recovery\r\n";

TEST(OutboxTest, ReadsHeadersAndThePlainText) {
  const auto m = ReadOutboxMessage("0001-x", kPlain);
  EXPECT_EQ(m["id"], "0001-x");
  EXPECT_EQ(m["to"], "ada@example.org");
  EXPECT_EQ(m["subject"], "Reset your password");
  EXPECT_EQ(m["date"], "2026-12-15T04:45:07Z");
  EXPECT_EQ(m["text"],
            "Follow this link:\n\nhttp://127.0.0.1:5/auth/v1/verify?token=abc&type=recovery");
}

TEST(OutboxTest, MultipartGivesItsPlainPartAndEncodedSubjectsAreDecoded) {
  const std::string eml =
      "Date: nonsense\r\nTo: b@example.org\r\nSubject: =?UTF-8?B?QmllbnZlbnVlLCDDqWNyaXZhaW4=?=\r\n"
      "Content-Type: multipart/alternative; boundary=\"calamo-x\"\r\n\r\n"
      "--calamo-x\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello there\r\n"
      "--calamo-x\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Hello there</p>\r\n"
      "--calamo-x--\r\n";
  const auto m = ReadOutboxMessage("2", eml);
  // The literal is split because a hex escape takes in as many hex digits as follow: "\xa9c" would
  // be read as one escape.
  EXPECT_EQ(m["subject"],
            "Bienvenue, \xc3\xa9"
            "crivain");
  // A date that cannot be read gives an empty string and does not fail the message.
  EXPECT_EQ(m["date"], "");
  EXPECT_EQ(m["text"], "Hello there");
}

TEST(OutboxTest, ListsNewestFirstSkipsOtherFilesAndAnswersEmptyWithoutAFolder) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("calamo-outbox-test-" + std::to_string(::getpid()));
  // A process id can be reused, and the next check needs the folder to be absent.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(ListOutbox(dir).value(), nlohmann::json::array());
  std::filesystem::create_directories(dir);
  // Written in the order 1, 3, 2, so creation order cannot pass for sorting. With a limit of 2,
  // message 1 falls off the end.
  for (const char* name : {"00000000000000000001-a.eml", "00000000000000000003-c.eml",
                           "00000000000000000002-b.eml", "notes.txt"}) {
    std::ofstream(dir / name) << kPlain;
  }
  const auto list = ListOutbox(dir, 2).value();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "00000000000000000003-c");
  EXPECT_EQ(list[1]["id"], "00000000000000000002-b");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace calamo::host
