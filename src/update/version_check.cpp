#include "update/version_check.h"

#include "core/text_file.h"
#include "core/timestamp.h"
#include "update/version_order.h"

namespace korvel::update {
namespace {

constexpr double kCacheTtlSeconds = 24 * 3600;
constexpr double kManifestTimeoutSeconds = 10;

UpdateCheckResult safe_result(const UpdateCheckContext& ctx, std::string error) {
  UpdateCheckResult r;
  r.current = r.latest = ctx.installed;
  r.error = std::move(error);
  return r;
}

std::optional<std::string> latest_version_of(const core::Json& manifest) {
  auto it = manifest.find("latest_version");
  if (it == manifest.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

UpdateCheckResult result_from(const UpdateCheckContext& ctx, const core::Json& manifest,
                              const std::string& latest, bool cached) {
  UpdateCheckResult r;
  r.current = ctx.installed;
  r.latest = latest;
  r.outdated = is_newer_version(r.current, r.latest);
  r.download_url = manifest.value("download_url", core::Json());
  r.changelog_url = manifest.value("changelog_url", core::Json());
  r.force_update_before = manifest.value("force_update_before", core::Json());
  r.cached = cached;
  return r;
}

std::filesystem::path cache_path(const UpdateCheckContext& ctx) {
  return ctx.home / "version_cache.json";
}

std::optional<UpdateCheckResult> from_cache(const UpdateCheckContext& ctx) {
  auto text = core::read_file(cache_path(ctx));
  if (!text) return std::nullopt;
  auto manifest = core::parse_json(*text);
  if (!manifest || !manifest->is_object()) return std::nullopt;
  auto at = manifest->find("_cached_at");
  if (at == manifest->end() || !at->is_string()) return std::nullopt;
  auto parsed = core::parse_timestamp(at->get_ref<const std::string&>());
  if (!parsed || !parsed->utc_offset_seconds) return std::nullopt;
  const double age = ctx.clock.now() - core::epoch_of(*parsed, ctx.clock);
  // A cache stamped in the future (the clock was set back since) is as good as expired.
  if (age > kCacheTtlSeconds || age < 0) return std::nullopt;
  auto latest = latest_version_of(*manifest);
  if (!latest) return std::nullopt;
  return result_from(ctx, *manifest, *latest, true);
}

void save_cache(const UpdateCheckContext& ctx, core::Json manifest) {
  manifest["_cached_at"] = core::utc_timestamp(ctx.clock);
  try {
    core::write_file_atomic(cache_path(ctx), core::dumps_indented(manifest));
  } catch (const std::exception&) {
    // Only means the manifest is fetched again next time.
  }
}

}  // namespace

core::Json UpdateCheckResult::to_json() const {
  core::Json j;
  j["current"] = current;
  j["latest"] = latest;
  j["outdated"] = outdated;
  j["download_url"] = download_url;
  j["changelog_url"] = changelog_url;
  j["force_update_before"] = force_update_before;
  j["cached"] = cached;
  j["error"] = error ? core::Json(*error) : core::Json();
  return j;
}

UpdateCheckResult check_for_updates(const UpdateCheckContext& ctx, bool force_refresh) {
  try {
    if (!force_refresh) {
      if (auto cached = from_cache(ctx)) return *cached;
    }
    platform::HttpRequest request;
    request.url = ctx.vendor_base_url + "downloads/latest.json";
    request.timeout(kManifestTimeoutSeconds);
    const platform::HttpResult answer = ctx.http.send(request);
    if (auto* failure = std::get_if<platform::TransportError>(&answer)) {
      return safe_result(ctx, "network_error: " + failure->description);
    }
    const auto& response = std::get<platform::HttpResponse>(answer);
    if (response.status != 200) return safe_result(ctx, "http_" + std::to_string(response.status));
    core::Json manifest;
    try {
      manifest = core::Json::parse(response.body);
    } catch (const core::Json::parse_error& e) {
      return safe_result(ctx,
                         std::string("json_parse_error: ") + e.what() + " (" + request.url + ")");
    }
    if (!manifest.is_object()) {
      return safe_result(
          ctx, "json_parse_error: the manifest is not a JSON object (" + request.url + ")");
    }
    auto latest = latest_version_of(manifest);
    if (!latest) return safe_result(ctx, "manifest_missing_latest_version");
    save_cache(ctx, manifest);
    return result_from(ctx, manifest, *latest, false);
  } catch (const std::exception& e) {
    return safe_result(ctx, std::string("network_error: ") + e.what());
  }
}

}  // namespace korvel::update
