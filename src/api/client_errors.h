// Client error reports: tell the portal that a token refresh failed on this desktop. Fire and
// forget: nothing waits for the report, and a report that cannot be sent is only printed.
#pragma once

#include <string>

namespace zarno {

// "[{email} | {organization}] {message}", "[{email}] {message}" or the message unchanged, by
// which of the two texts are non-empty (an empty e-mail drops the whole prefix).
std::string client_error_message(const std::string& email, const std::string& organization_name,
                                 const std::string& message);

// The compact JSON body with keys in ascending order: "endpoint", "error_message",
// "error_type" ("token_refresh_failed"), "source" ("desktop"), "user_id".
std::string client_error_body(const std::string& endpoint, const std::string& error_message,
                              const std::string& user_id);

// Reads the stored e-mail and organisation name (errors give empty texts) on the caller's
// thread, then sends the report from a detached thread and returns at once. Never fails.
void report_client_error(std::string portal_url, std::string user_id, std::string endpoint,
                         std::string message);

// The report itself: POST {portal_url without trailing "/"}/api/client-errors with
// "Content-Type: application/json" and no authorisation. The reply is ignored; a send failure
// prints "⚠️ Failed to report token refresh error to portal: {}" on standard error.
void send_client_error_report(const std::string& portal_url, const std::string& email,
                              const std::string& organization_name, const std::string& message,
                              const std::string& endpoint, const std::string& user_id);

}  // namespace zarno
