// The tray icon's images: the owl PNGs from the tray-image folder, converted to RGBA, or a
// drawn circle in the state's colour when a file is missing or unreadable. Any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "logger/log.h"
#include "platform/tray_icon.h"

namespace korvel::logger {

enum class IconState { active, refresh_needed, paused };

struct Rgb {
  int r, g, b;
};

// assets/tray under the application's base directory.
std::filesystem::path tray_images_dir();
std::string image_file_name(IconState state);
Rgb fallback_colour(IconState state);

// 64 x 64, background (30, 30, 30), a filled circle in `colour` inside the box from (8, 8)
// to (56, 56), corners included; alpha 255 throughout.
platform::TrayImage drawn_circle(Rgb colour);

// The PNG as RGBA; nullopt with `error` set when it cannot be decoded.
std::optional<platform::TrayImage> load_png(const std::filesystem::path& file, std::string& error);

// The state's image, made afresh: the file, else the circle. An unreadable file is logged as
// "Could not load owl icon from <path>: <error>".
platform::TrayImage icon_image(IconState state, const std::filesystem::path& images_dir, Log& log);

}  // namespace korvel::logger
