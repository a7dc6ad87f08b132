// Script hashes of the content-security policy. Shared by the build-time
// generator of the embedded page files and the core. Pure functions: any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orbilux {

// "'sha256-<standard base64>'" of `script` after every CR LF pair has been
// replaced by LF (browsers hash scripts with normalised line ends): 53 chars.
std::string csp_script_hash(std::string_view script);

// The bodies of the page's <script> elements that have no src attribute, in
// page order. Our pages are our own, so a scan of the tags is enough: it does
// not know about comments or CDATA.
std::vector<std::string> inline_scripts(std::string_view html);

}  // namespace orbilux
