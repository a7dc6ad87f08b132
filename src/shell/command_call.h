// CommandCall: one call of a program command from the page, as the shell hands
// it to its command handler: the name, the argument object, and the reply.
// Plain value type; `reply` may be called once, from any thread.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace orbilux {

struct CommandCall {
  std::string name;
  // The page's argument object; an empty object when the page passed none.
  nlohmann::json args = nlohmann::json::object();
  // Resolves (ok = true) or rejects (ok = false) the page's promise with a
  // compact JSON text: the result, or the error as a JSON string.
  std::function<void(bool ok, std::string json)> reply;
};

}  // namespace orbilux
