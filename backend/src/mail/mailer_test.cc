/*
 * Checks what RenderMessage refuses and produces, then sends a message through the mailer
 * MakeMailer returns for default settings and inspects the stored file. No mail server is needed.
 */
#include "mail/mailer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

namespace calamo::backend::mail {
namespace {

// The cases are a line break in the recipient, one in the subject, and an empty recipient. The
// sender is valid throughout, so each refusal comes from the message itself.
TEST(MailerTest, RefusesHeaderInjection) {
  const MailMessage bad[] = {
      {"victim@example.com\r\nBcc: everyone@example.com", "Hi", "body", ""},
      {"a@example.com", "Subject\r\nBcc: x@example.com", "body", ""},
      {"", "Hi", "body", ""},
  };
  for (const auto& m : bad) EXPECT_FALSE(RenderMessage(m, "Calamo <a@b.c>", 0).has_value());
}

TEST(MailerTest, RendersUtf8SubjectsAndCrlfBodies) {
  // Time 0 makes the expected Date header the start of the Unix epoch.
  auto text = RenderMessage({"a@example.com", "Réinitialiser", "line1\nline2", ""},
                            "Calamo <no-reply@calamo.test>", 0);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("Subject: =?UTF-8?B?"), std::string::npos);
  EXPECT_NE(text->find("line1\r\nline2"), std::string::npos);
  EXPECT_NE(text->find("Date: Thu, 01 Jan 1970 00:00:00 +0000"), std::string::npos);
  EXPECT_NE(text->find("@calamo.test>"), std::string::npos);
}

TEST(MailerTest, WithoutSmtpMessagesGoToTheOwnerOnlyOutbox) {
  const auto dir = std::filesystem::temp_directory_path() / "calamo-mailer-test";
  // Clears what an interrupted run may have left, since the test expects exactly one file.
  std::filesystem::remove_all(dir);
  auto mailer = MakeMailer(settings::Settings{}, dir);
  ASSERT_TRUE(mailer->Send({"a@example.com", "Link", "https://x/verify?token=t", ""}).has_value());
  std::vector<std::filesystem::path> files;
  for (const auto& e : std::filesystem::directory_iterator(dir / "outbox"))
    files.push_back(e.path());
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".eml");
  struct stat st {};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  // The mask drops the file-type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((dir / "outbox").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  std::stringstream ss;
  ss << std::ifstream(files[0]).rdbuf();
  EXPECT_NE(ss.str().find("https://x/verify?token=t"), std::string::npos);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace calamo::backend::mail
