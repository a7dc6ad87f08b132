/*
 * Serializes the two records sent to the page as compact JSON. ordered_json keeps members in
 * assignment order, and an absent optional becomes null.
 */
#include "updater/update_records.h"

#include <nlohmann/json.hpp>

#include "util/json_text.h"

namespace orbilux {

std::string serialize_update_info(const UpdateInfo& info) {
  nlohmann::ordered_json j;
  j["version"] = info.version;
  j["notes"] = info.notes ? nlohmann::ordered_json(*info.notes) : nlohmann::ordered_json(nullptr);
  return compact_json(j);
}

std::string serialize_download_progress(const DownloadProgress& progress) {
  nlohmann::ordered_json j;
  j["downloaded"] = progress.downloaded;
  j["total"] = progress.total ? nlohmann::ordered_json(*progress.total) : nlohmann::ordered_json(nullptr);
  return j.dump();
}

}  // namespace orbilux
