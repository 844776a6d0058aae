#include "logger/tray_images.h"

#include "config/install_layout.h"
#include "core/text_file.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace korvel::logger {

namespace fs = std::filesystem;

fs::path tray_images_dir() { return config::application_base_dir() / "assets" / "tray"; }

std::string image_file_name(IconState state) {
  return state == IconState::paused ? "owl_black_32.png" : "owl_32.png";
}

Rgb fallback_colour(IconState state) {
  switch (state) {
    case IconState::active:
      return {0, 128, 0};
    case IconState::refresh_needed:
      return {255, 165, 0};
    case IconState::paused:
      return {255, 0, 0};
  }
  return {0, 128, 0};
}

platform::TrayImage drawn_circle(Rgb colour) {
  constexpr int kSize = 64;
  // The box (8, 8)-(56, 56) with both ends included spans 49 pixels: centre 32, radius 24.5.
  constexpr double kCentre = 32.0;
  constexpr double kRadius = 24.5;
  platform::TrayImage image;
  image.width = kSize;
  image.height = kSize;
  image.rgba.resize(kSize * kSize * 4);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double dx = x - kCentre;
      const double dy = y - kCentre;
      const bool inside = dx * dx + dy * dy <= kRadius * kRadius;
      std::uint8_t* p = &image.rgba[(y * kSize + x) * 4];
      p[0] = static_cast<std::uint8_t>(inside ? colour.r : 30);
      p[1] = static_cast<std::uint8_t>(inside ? colour.g : 30);
      p[2] = static_cast<std::uint8_t>(inside ? colour.b : 30);
      p[3] = 255;
    }
  }
  image.label = "drawn circle (" + std::to_string(colour.r) + ", " + std::to_string(colour.g) +
                ", " + std::to_string(colour.b) + ")";
  return image;
}

std::optional<platform::TrayImage> load_png(const fs::path& file, std::string& error) {
  auto bytes = core::read_file(file);
  if (!bytes) {
    error = "cannot read the file";
    return std::nullopt;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes->data()),
                            static_cast<int>(bytes->size()), &width, &height, &channels, 4);
  if (!pixels) {
    const char* reason = stbi_failure_reason();
    error = reason ? reason : "not a PNG image";
    return std::nullopt;
  }
  platform::TrayImage image;
  image.width = width;
  image.height = height;
  image.rgba.assign(pixels, pixels + static_cast<size_t>(width) * height * 4);
  stbi_image_free(pixels);
  image.label = core::path_to_utf8(file.filename());
  return image;
}

platform::TrayImage icon_image(IconState state, const fs::path& images_dir, Log& log) {
  const fs::path file = images_dir / image_file_name(state);
  std::error_code ec;
  if (fs::exists(file, ec)) {
    std::string error;
    if (auto image = load_png(file, error)) return *image;
    log.error("Could not load owl icon from " + core::path_to_utf8(file) + ": " + error);
  }
  return drawn_circle(fallback_colour(state));
}

}  // namespace korvel::logger
