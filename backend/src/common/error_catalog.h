// Every error code the backend answers with, its HTTP status and when it is used, per API area.
// A failure names one of these entries: Fail(errors::auth::kWeakPassword, "...") (common/result.h).
// A code keeps one status, except where the peer's own server answers the same code with two
// statuses and clients or tests rely on both; those pairs are marked below.
//
// Each area renders an Error in one shape, built in one place:
//   REST (/rest/v1), and the server outside the areas  ErrorResponse, common/error_response.h:
//       {"code", "message", "details", "hint"}
//   auth (/auth/v1)          auth::AuthErrorResponse (auth/auth_service.h):
//       {"code": status, "error_code": code, "msg": message}
//   storage (/storage/v1)    storage::StorageErrorResponse (storage/storage_service.h):
//       {"statusCode": "<status>", "error": code, "message": message}
//   functions (/functions/v1) functions::FunctionErrorResponse (functions/function_registry.h):
//       {"error": message}; the code is not sent.
// Other errors of PostgreSQL pass through with their own SQLSTATE and the status PostgREST gives
// it (db/postgres_database.cc: StatusForSqlState).
#pragma once

#include <string_view>

namespace calamo::backend {

struct ErrorKind {
  int status;
  std::string_view code;
};

namespace errors {

// PostgREST's codes for /rest/v1 and the functions called through /rest/v1/rpc.
namespace rest {
// A schema or policy document is invalid, the database cannot be opened, or a request failed in
// a way the server did not expect.
inline constexpr ErrorKind kInternal{500, "PGRST000"};
// The database is busy, or a connection to it could not be made or was lost: try again.
inline constexpr ErrorKind kDatabaseUnavailable{503, "PGRST001"};
// The server is still starting (migrating, loading the schema): try again shortly.
inline constexpr ErrorKind kNotReady{503, "PGRST002"};
// The select, filter or order parameters cannot be parsed, or use an unsupported operator.
inline constexpr ErrorKind kBadQuery{400, "PGRST100"};
// RPC: a method other than GET or POST, or GET on a function that is not read-only.
inline constexpr ErrorKind kRpcMethod{405, "PGRST101"};
// The request body is not JSON, or not the object or array of objects the request needs.
inline constexpr ErrorKind kBadBody{400, "PGRST102"};
// A filter or order names a relation that is not embedded in the select.
inline constexpr ErrorKind kNotEmbedded{400, "PGRST108"};
// Accept: application/vnd.pgrst.object+json, but the result is not exactly one row.
inline constexpr ErrorKind kNotOneRow{406, "PGRST116"};
// A method the REST path does not answer.
inline constexpr ErrorKind kUnsupportedMethod{405, "PGRST117"};
// The URL is not /rest/v1/<table> or /rest/v1/rpc/<function>.
inline constexpr ErrorKind kInvalidPath{404, "PGRST125"};
// An embedding names a table with no foreign key to the embedding table.
inline constexpr ErrorKind kNoRelationship{400, "PGRST200"};
// An embedding could follow more than one foreign key; the hint lists them.
inline constexpr ErrorKind kAmbiguousEmbedding{300, "PGRST201"};
// No exposed function of that name takes these arguments.
inline constexpr ErrorKind kFunctionNotFound{404, "PGRST202"};
// A body or columns= names a column the table does not have.
inline constexpr ErrorKind kColumnNotFound{400, "PGRST204"};
// The table is not in the schema or not exposed through REST.
inline constexpr ErrorKind kTableNotFound{404, "PGRST205"};
}  // namespace rest

// PostgreSQL SQLSTATEs the backend raises itself (REST shape), as the database would.
namespace sqlstate {
// A value is outside its type's range.
inline constexpr ErrorKind kOutOfRange{400, "22003"};
// A date or time value cannot be read.
inline constexpr ErrorKind kInvalidDatetime{400, "22007"};
// An argument of a server function is not one of the values it accepts.
inline constexpr ErrorKind kInvalidParameter{400, "22023"};
// A value cannot be read as its type (a list of ids, a jsonb operand, text search words).
inline constexpr ErrorKind kInvalidText{400, "22P02"};
// Row-level security or a grant refuses the request. PostgREST answers 401 for an anonymous
// caller (sign in first) and 403 for a signed-in one; postgrest-js and the tests rely on both.
inline constexpr ErrorKind kNotSignedIn{401, "42501"};
inline constexpr ErrorKind kPolicyViolation{403, "42501"};
// A filter names a column the table does not have.
inline constexpr ErrorKind kUndefinedColumn{400, "42703"};
// An operator does not apply to the column's type.
inline constexpr ErrorKind kUndefinedOperator{400, "42883"};
// A cast names a type that does not exist.
inline constexpr ErrorKind kUndefinedType{400, "42704"};
// on_conflict names columns without a unique constraint.
inline constexpr ErrorKind kNoConflictTarget{400, "42P10"};
// A request asks for more than a server function allows at once.
inline constexpr ErrorKind kTooMany{400, "54000"};
// Constraint violations, as PostgreSQL reports them and db/sqlite_database.cc maps SQLite's onto
// them (the status is PostgREST's): a duplicate key, a missing referenced row, a null in a NOT
// NULL column, a failed CHECK, another integrity error.
inline constexpr ErrorKind kUniqueViolation{409, "23505"};
inline constexpr ErrorKind kForeignKeyViolation{409, "23503"};
inline constexpr ErrorKind kNotNullViolation{400, "23502"};
inline constexpr ErrorKind kCheckViolation{400, "23514"};
inline constexpr ErrorKind kIntegrityViolation{400, "23000"};
// A statement ran past the statement timeout and was stopped (SQLite's progress handler in
// db/sqlite_database.cc; PostgreSQL's statement_timeout).
inline constexpr ErrorKind kStatementTimeout{500, "57014"};
// An internal database failure (also what tests use to simulate one).
inline constexpr ErrorKind kDatabaseFailure{500, "XX000"};
// Stored data that fails its own check (a packed text whose frame is damaged, db/packed_text.h),
// as PostgreSQL reports a damaged page.
inline constexpr ErrorKind kDamagedData{500, "XX001"};
}  // namespace sqlstate

// GoTrue's error codes for /auth/v1 (supabase-js reads error_code and status).
namespace auth {
// A field is missing or malformed (email, password, grant type, verify type, metadata…).
inline constexpr ErrorKind kValidationFailed{400, "validation_failed"};
// The body is not JSON.
inline constexpr ErrorKind kBadJson{400, "bad_json"};
// The human check (captcha) answer is missing or wrong.
inline constexpr ErrorKind kCaptchaFailed{400, "captcha_failed"};
// Wrong email or password.
inline constexpr ErrorKind kInvalidCredentials{400, "invalid_credentials"};
// Password sign-in before the address was confirmed.
inline constexpr ErrorKind kEmailNotConfirmed{400, "email_not_confirmed"};
// A refresh token that does not exist or was revoked.
inline constexpr ErrorKind kRefreshTokenNotFound{400, "refresh_token_not_found"};
// A refresh token used again after its reuse interval.
inline constexpr ErrorKind kRefreshTokenAlreadyUsed{400, "refresh_token_already_used"};
// A banned user: 400 from the token grants (password, refresh), 403 from verify, as GoTrue
// answers; the protocol tests check both.
inline constexpr ErrorKind kUserBanned{400, "user_banned"};
inline constexpr ErrorKind kUserBannedVerify{403, "user_banned"};
// An endpoint that needs a user's bearer token got none.
inline constexpr ErrorKind kNoAuthorization{401, "no_authorization"};
// The bearer token cannot be verified.
inline constexpr ErrorKind kBadJwt{403, "bad_jwt"};
// An admin endpoint called without the service role.
inline constexpr ErrorKind kNotAdmin{403, "not_admin"};
// The token's session no longer exists (signed out elsewhere): supabase-js signs out locally.
inline constexpr ErrorKind kSessionNotFound{403, "session_not_found"};
// The user of a valid token no longer exists: 403 as GoTrue answers since v2.145, which
// supabase-js's signOut treats as already signed out.
inline constexpr ErrorKind kUserFromTokenNotFound{403, "user_not_found"};
// A user looked up by id (admin endpoints, a token's owner inside a grant) does not exist: 404,
// as GoTrue's admin API answers and the protocol tests check.
inline constexpr ErrorKind kUserNotFound{404, "user_not_found"};
// An email link or code that is unknown, used, expired or out of tries.
inline constexpr ErrorKind kOtpExpired{403, "otp_expired"};
// No such auth endpoint.
inline constexpr ErrorKind kNotFound{404, "not_found"};
// Sign-up or an address change to an address another account has.
inline constexpr ErrorKind kEmailExists{422, "email_exists"};
// A password too short or too long.
inline constexpr ErrorKind kWeakPassword{422, "weak_password"};
// A password or address change on a session not started by a password (or reset link) in the
// last few minutes: sign in again first. GoTrue's code for a change that needs a fresh proof.
inline constexpr ErrorKind kReauthenticationNeeded{401, "reauthentication_needed"};
// A new password equal to the old one.
inline constexpr ErrorKind kSamePassword{422, "same_password"};
// Sign-up while the settings turn it off.
inline constexpr ErrorKind kSignupDisabled{422, "signup_disabled"};
// Too many requests from one address or client.
inline constexpr ErrorKind kOverRequestRateLimit{429, "over_request_rate_limit"};
// A mail asked for again within the wait (recovery, confirmation, account mails).
inline constexpr ErrorKind kOverEmailSendRateLimit{429, "over_email_send_rate_limit"};
// The server failed (hashing, sending mail, counting a rate limit, a missing part).
inline constexpr ErrorKind kUnexpectedFailure{500, "unexpected_failure"};
}  // namespace auth

// Storage's error names for /storage/v1 (storage-js reads statusCode, error and message).
namespace storage {
// A body, parameter, multipart upload or option that is malformed.
inline constexpr ErrorKind kInvalidRequest{400, "InvalidRequest"};
// A bucket name that is empty, too long or has characters outside the allowed set.
inline constexpr ErrorKind kInvalidBucketName{400, "InvalidBucketName"};
// An object name that is empty, too long, or escapes its bucket.
inline constexpr ErrorKind kInvalidKey{400, "InvalidKey"};
// A bearer token or signed URL token that is expired or malformed.
inline constexpr ErrorKind kInvalidJwt{400, "InvalidJWT"};
// The same for a caller whose token resolved to an error other than 401.
inline constexpr ErrorKind kInvalidJwtRefused{403, "InvalidJWT"};
// A signed URL whose token was not signed by this server or names another object.
inline constexpr ErrorKind kInvalidSignature{400, "InvalidSignature"};
// Missing or refused credentials (401), or a row-level rule refuses the caller (403): storage
// names both Unauthorized.
inline constexpr ErrorKind kUnauthorized{401, "Unauthorized"};
inline constexpr ErrorKind kForbidden{403, "Unauthorized"};
// No such object (or route).
inline constexpr ErrorKind kNotFound{404, "not_found"};
// No such bucket.
inline constexpr ErrorKind kBucketNotFound{404, "Bucket not found"};
// A bucket or object that exists already (without upsert).
inline constexpr ErrorKind kDuplicate{409, "Duplicate"};
// Deleting a bucket that still holds objects: 409 with InvalidRequest, as storage answers.
inline constexpr ErrorKind kBucketNotEmpty{409, "InvalidRequest"};
// An object over its bucket's size limit.
inline constexpr ErrorKind kPayloadTooLarge{413, "Payload too large"};
// A content type the bucket does not allow.
inline constexpr ErrorKind kInvalidMimeType{415, "invalid_mime_type"};
// The object could not be written, or the service is missing a part.
inline constexpr ErrorKind kInternalError{500, "InternalError"};
}  // namespace storage

// Server functions under /functions/v1 (the body shows the message only; the code is logged).
namespace functions {
// A body or field that is missing or malformed, or an invalid link.
inline constexpr ErrorKind kInvalidRequest{400, "invalid_request"};
// The human check answer is wrong.
inline constexpr ErrorKind kCaptchaFailed{400, "captcha_failed"};
// The caller may not do this (not signed in, someone else's address).
inline constexpr ErrorKind kForbidden{403, "forbidden"};
// The feature is off or the thing asked for does not exist.
inline constexpr ErrorKind kNotFound{404, "not_found"};
// The request needs a signed-in user.
inline constexpr ErrorKind kNotSignedIn{401, "not_signed_in"};
// A method other than POST.
inline constexpr ErrorKind kMethodNotAllowed{405, "method_not_allowed"};
// A well-formed request the function declines to carry out.
inline constexpr ErrorKind kRejected{422, "rejected"};
// A mail asked for again too soon.
inline constexpr ErrorKind kOverEmailSendRateLimit{429, "over_email_send_rate_limit"};
// Too many requests from one user or address (support tickets).
inline constexpr ErrorKind kOverRequestRateLimit{429, "over_request_rate_limit"};
// The function failed on the server (storing, counting).
inline constexpr ErrorKind kUnexpectedFailure{500, "unexpected_failure"};
// The mail server did not take the message.
inline constexpr ErrorKind kMailFailed{502, "mail_failed"};
// A text over the size one request may hand to the language model.
inline constexpr ErrorKind kTooLarge{413, "payload_too_large"};
// Every place for a language model request stayed taken until the time-out.
inline constexpr ErrorKind kAssistantBusy{429, "assistant_busy"};
// The language model refused the request or answered what cannot be read.
inline constexpr ErrorKind kModelFailed{502, "model_failed"};
// No language model is configured for a request that needs one.
inline constexpr ErrorKind kModelUnavailable{503, "model_unavailable"};
// The language model did not answer within llm_timeout_seconds.
inline constexpr ErrorKind kModelTimeout{504, "model_timeout"};
}  // namespace functions

// The server as a whole: credentials of every area, start-up and local resources.
namespace server {
// No apikey header or parameter.
inline constexpr ErrorKind kNoApiKey{401, "no_api_key"};
// An apikey that is neither the publishable nor the service role key.
inline constexpr ErrorKind kInvalidApiKey{401, "invalid_api_key"};
// A bearer token that is malformed, badly signed, has no subject or a role not allowed.
inline constexpr ErrorKind kJwtInvalid{401, "PGRST301"};
// A bearer token past its expiry or for another audience.
inline constexpr ErrorKind kJwtExpired{401, "PGRST303"};
// A path under no API area and no file of the interface.
inline constexpr ErrorKind kNotFound{404, "not_found"};
// A method other than GET or HEAD outside the API areas.
inline constexpr ErrorKind kMethodNotAllowed{405, "method_not_allowed"};
// Start-up and configuration: a setting, the keys file or the data folder is unusable, or a
// local resource (a mail file) cannot be written. The message names what and where; these
// reach the log and the start-up error, not a client.
inline constexpr ErrorKind kInternal{500, "internal"};
// The mail server did not take the message.
inline constexpr ErrorKind kMailFailed{502, "mail_failed"};
}  // namespace server

// The connection layer (http/http_server.cc), before a request reaches any API: REST shape.
namespace http {
// Bytes that are not an HTTP request, or a request path that cannot be decoded.
inline constexpr ErrorKind kMalformedRequest{400, "PGRST400"};
// A body over max_body_bytes.
inline constexpr ErrorKind kPayloadTooLarge{413, "PGRST413"};
// A header field over the limit Beast can store; refused before it is stored.
inline constexpr ErrorKind kHeaderTooLarge{431, "PGRST431"};
// Too many connections or buffered bodies at once; the answer carries Retry-After.
inline constexpr ErrorKind kBusy{503, "PGRST503"};
// A handler threw or built an answer that cannot be sent; the server lives on.
inline constexpr ErrorKind kInternal{500, "PGRST000"};
}  // namespace http

}  // namespace errors
}  // namespace calamo::backend
