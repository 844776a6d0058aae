#include "dashboard/records.h"

namespace korvel::dashboard {

using core::Json;

Json to_json(const AppUsage& entry) {
  Json j = Json::object();
  j["name"] = entry.name;
  j["mins"] = entry.mins;
  return j;
}

Json to_json(const PatternEntry& entry) {
  Json j = Json::object();
  j["cls"] = entry.cls;
  j["bc"] = entry.bc;
  j["badge"] = entry.badge;
  j["desc"] = entry.desc;
  Json meta = Json::array();
  for (const auto& fact : entry.meta) {
    Json f = Json::object();
    f["v"] = fact.v;
    f["l"] = fact.l;
    meta.push_back(std::move(f));
  }
  j["meta"] = std::move(meta);
  return j;
}

Json to_json(const Recommendation& entry) {
  Json j = Json::object();
  j["title"] = entry.title;
  j["ptype"] = entry.ptype;
  j["cx"] = entry.cx;
  j["tool"] = entry.tool;
  j["saving"] = entry.saving;
  j["desc"] = entry.desc;
  return j;
}

Json to_json(const DiscoveryEntry& entry) {
  Json j = Json::object();
  j["q"] = entry.q;
  j["a"] = entry.a;
  return j;
}

}  // namespace korvel::dashboard
