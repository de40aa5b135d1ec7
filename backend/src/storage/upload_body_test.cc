/*
 * Checks object names against accepted and refused examples, then feeds ReadUpload hand-built
 * requests for both kinds of body. The form requests come from the Multipart helper, whose default
 * boundary XyZ must match the delimiters written out in the bodies.
 */
#include "storage/upload_body.h"

#include <gtest/gtest.h>

namespace calamo::backend::storage {
namespace {

TEST(ObjectNameTest, AcceptsFoldersAndRefusesTricks) {
  // Spaces, non-ASCII letters and a leading dot in a segment are allowed; only a segment that is
  // exactly "." or ".." is refused.
  for (const char* ok : {"u/a.png", "u/sub/dir/file name.jpg", "ünï/cödé.png", "a", "u/.hidden"}) {
    EXPECT_TRUE(CheckObjectName(ok).has_value()) << ok;
  }
  // The elements are std::string so that the name with a NUL keeps all its 5 bytes. 0xff can't
  // start a UTF-8 sequence, and 1025 bytes is one over the limit.
  const std::string bad[] = {"",
                             "/abs.png",
                             "u/../x",
                             "..",
                             "u/./x",
                             "u//x",
                             "u/",
                             "u\\..\\x",
                             "u/\x01x",
                             "u/x\x7f",
                             "u/\xff.png",
                             std::string("u/a\0b", 5),
                             std::string(1025, 'a')};
  for (const auto& name : bad) {
    auto r = CheckObjectName(name);
    ASSERT_FALSE(r.has_value()) << name;
    EXPECT_EQ(r.error().http_status, 400);
    EXPECT_EQ(r.error().code, "InvalidKey");
  }
}

// Sets the boundary in the header only; the body must already contain the matching delimiters.
HttpRequest Multipart(std::string body, std::string boundary = "XyZ") {
  HttpRequest r;
  r.method = "POST";
  r.headers["content-type"] = "multipart/form-data; boundary=" + boundary;
  r.body = std::move(body);
  return r;
}

TEST(UploadBodyTest, ReadsTheFilePartAndFormFieldsAsTheClientSendsThem) {
  // Binary content, with the boundary text inside but never after a line break.
  const std::string bytes("\x89PNG\r\n\x1a--XyZ-inline\0tail", 22);
  // The bytes were built with an explicit length, as a plain C string would end at their NUL. The
  // bare 3600 must come back as max-age=3600, and the file part, though its name is empty, must be
  // picked by its file name.
  auto up = ReadUpload(
      Multipart("--XyZ\r\nContent-Disposition: form-data; name=\"cacheControl\"\r\n\r\n3600\r\n"
                "--XyZ\r\nContent-Disposition: form-data; name=\"metadata\"\r\n\r\n{\"k\":1}\r\n"
                "--XyZ\r\nContent-Disposition: form-data; name=\"\"; filename=\"blob\"\r\n"
                "Content-Type: image/png\r\n\r\n" +
                bytes + "\r\n--XyZ--\r\n"));
  ASSERT_TRUE(up.has_value()) << up.error().message;
  EXPECT_EQ(up->data, bytes);
  EXPECT_EQ(up->content_type, "image/png");
  EXPECT_EQ(up->cache_control, "max-age=3600");
  EXPECT_EQ(up->user_metadata, "{\"k\":1}");
}

TEST(UploadBodyTest, RawBodyUsesHeaders) {
  HttpRequest r;
  r.headers["content-type"] = "image/jpeg";
  r.headers["cache-control"] = "max-age=60";
  r.body = "jpeg bytes";
  auto up = ReadUpload(r);
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(up->data, "jpeg bytes");
  EXPECT_EQ(up->content_type, "image/jpeg");
  EXPECT_EQ(up->cache_control, "max-age=60");
}

TEST(UploadBodyTest, MalformedMultipartIsRefused) {
  // The first body fails at the search for a delimiter, the second at the search for the blank
  // line that ends the part's headers.
  for (const char* body : {"no delimiter at all", "--XyZ\r\nContent-Disposition: form-data\r\n",
                           "--XyZ\r\n\r\nunterminated part"}) {
    auto up = ReadUpload(Multipart(body));
    ASSERT_FALSE(up.has_value()) << body;
    EXPECT_EQ(up.error().http_status, 400);
  }
  // Here boundary= is present but has no value, so the request is refused before its body is
  // searched.
  EXPECT_FALSE(ReadUpload(Multipart("--\r\n--", "")).has_value()) << "empty boundary";
}

}  // namespace
}  // namespace calamo::backend::storage
