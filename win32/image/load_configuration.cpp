// The executable's load configuration, linked into quorsetup.exe alone: its
// DependentLoadFlags make Windows (10 and later) look for the libraries that
// the static imports need in the system folder only, never beside the
// program, before any code of the program runs. GNU ld leaves the image's
// load-configuration entry empty; cmake/pe_load_config.py points it here.
#include <windows.h>

#include <cstddef>

namespace {

// 64 bytes is what Windows XP accepts for 32-bit images; 64-bit images take
// the whole structure of these headers. Both cover the flags.
constexpr DWORD kStructureSize =
    sizeof(void*) == 4 ? 64 : static_cast<DWORD>(sizeof(IMAGE_LOAD_CONFIG_DIRECTORY));
// The headers still call DependentLoadFlags by its old name, Reserved1.
static_assert(offsetof(IMAGE_LOAD_CONFIG_DIRECTORY, Reserved1) + sizeof(WORD) <= kStructureSize);

constexpr IMAGE_LOAD_CONFIG_DIRECTORY loadConfiguration() {
  IMAGE_LOAD_CONFIG_DIRECTORY configuration{};
  configuration.Size = kStructureSize;
  configuration.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
  return configuration;
}

}  // namespace

// The name the loader's convention gives the structure.
extern "C" [[gnu::used]] const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used = loadConfiguration();
