// On Windows the key is kept DPAPI-protected for the signed-in user: another account on the
// PC, or a copy of the file on another PC, cannot turn it back into the key.
#include <windows.h>
// After windows.h.
#include <dpapi.h>

#include <stdexcept>

#include "core/text_file.h"
#include "platform/machine_key_store.h"

namespace korvel::platform {
namespace {

// LocalFree for the buffers DPAPI hands back.
struct LocalBlob {
  DATA_BLOB blob{0, nullptr};
  ~LocalBlob() {
    if (blob.pbData) {
      SecureZeroMemory(blob.pbData, blob.cbData);
      LocalFree(blob.pbData);
    }
  }
};

DATA_BLOB input_blob(std::string_view bytes) {
  DATA_BLOB in;
  in.cbData = static_cast<DWORD>(bytes.size());
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()));
  return in;
}

}  // namespace

std::string seal_machine_key(std::string_view key) {
  DATA_BLOB in = input_blob(key);
  LocalBlob out;
  if (!CryptProtectData(&in, L"Korvel machine key", nullptr, nullptr, nullptr,
                        CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
    throw std::runtime_error("cannot protect the machine key (DPAPI error " +
                             std::to_string(GetLastError()) + ")");
  }
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

std::optional<std::string> unseal_machine_key(std::string_view stored, std::string& problem) {
  if (stored.empty()) {
    problem = "the file is empty";
    return std::nullopt;
  }
  DATA_BLOB in = input_blob(stored);
  LocalBlob out;
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                          &out.blob)) {
    problem =
        "DPAPI cannot unprotect it for this user (error " + std::to_string(GetLastError()) + ")";
    return std::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

// The data home lies in the user's own profile; the protection is DPAPI's.
void write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  core::write_file_atomic(path, bytes);
}

}  // namespace korvel::platform
