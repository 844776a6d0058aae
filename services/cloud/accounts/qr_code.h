// A QR code as an SVG picture, for the enrolment address an authenticator app scans. Pure;
// any thread.
#pragma once

#include <string>
#include <string_view>

namespace korvel::cloud::accounts {

// An <svg> element with one dark square per module and the quiet zone around them; `label`
// is its accessible name. Throws std::runtime_error when the text is too long for a code.
std::string qr_code_svg(std::string_view text, std::string_view label);

}  // namespace korvel::cloud::accounts
