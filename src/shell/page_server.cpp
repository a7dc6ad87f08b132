// The application's own origin: every request of the web view for
// orbilux://app/... is answered from the embedded page files, with the page's
// content-security policy as a response header where the server gives one.
#include <libsoup/soup.h>

#include "shell/bridge_protocol.h"
#include "shell/shell_impl.h"

namespace orbilux {

void Shell::Impl::serve_request(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::optional<std::string> path = uri != nullptr ? app_uri_path(uri) : std::nullopt;
  if (!path || !config.serve) {
    g_autoptr(GError) error =
        g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not a page of this application");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  ShellAsset asset = config.serve(*path);

  // The bytes move into the stream; GBytes frees the string with them.
  auto* body = new std::string(std::move(asset.body));
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  const gint64 size = static_cast<gint64>(g_bytes_get_size(bytes));
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);

  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, asset.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset.content_type.c_str());
  if (asset.content_security_policy) {
    soup_message_headers_append(headers, "Content-Security-Policy", asset.content_security_policy->c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

}  // namespace orbilux
