// The walk shared by the readers of the tool's JSON settings files (host
// profile, style map): objects whose keys each set one part, and faults
// that name their JSON path ("/fonts/0/name: wants a string").
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace tagtext::tool {

class JsonFields {
 public:
  explicit JsonFields(std::string* error) : error_(error) {}

 protected:
  // False, with "PATH: message" as the error ("/" for the whole document).
  bool Fail(const std::string& path, const std::string& message) {
    if (error_ != nullptr) *error_ = (path.empty() ? std::string("/") : path) + ": " + message;
    return false;
  }

  // Calls field(key, value, path) for each key of the object `v` at `at`,
  // until one returns false; a value that is no object fails with `wants`.
  // A key the field does not know is its to fail, as UnknownKey(path).
  template <typename Field>
  bool EachKey(const nlohmann::json& v, const std::string& at, const std::string& wants,
               Field&& field) {
    if (!v.is_object()) return Fail(at, wants);
    for (auto it = v.begin(); it != v.end(); ++it)
      if (!field(it.key(), it.value(), at + "/" + it.key())) return false;
    return true;
  }
  bool UnknownKey(const std::string& path) { return Fail(path, "unknown key"); }

  bool Boolean(const nlohmann::json& v, const std::string& at, bool& out) {
    if (!v.is_boolean()) return Fail(at, "wants true or false");
    out = v.get<bool>();
    return true;
  }

  std::string* error_;
};

}  // namespace tagtext::tool
