// Finds and loads the window module, so that a run without a window never loads SDL2 or the
// window system's libraries: the program and the library link none of them.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/presentation.h"
#include "platform/process.h"

#ifndef BP_MODULE_DIR_FROM_BIN
#define BP_MODULE_DIR_FROM_BIN "../lib/bildpuffer"
#endif
#ifndef BP_MODULE_DIR_INSTALLED
#define BP_MODULE_DIR_INSTALLED "/usr/local/lib/bildpuffer"
#endif

namespace bp {

namespace {

std::atomic<const PresentationModule*> g_loaded{nullptr};

// Appends text to the buffer while it fits; false once it does not.
bool append(char* buffer, size_t size, size_t* length, const char* text, size_t count) {
  if (*length + count >= size) return false;
  std::memcpy(buffer + *length, text, count);
  *length += count;
  buffer[*length] = 0;
  return true;
}

// The folder of the file that holds this code: an installed shared library, or the program
// (whose name the loader does not keep: /proc/self/exe has it). Empty when it cannot be told.
size_t own_folder(char* buffer, size_t size) {
  Dl_info info{};
  link_map* map = nullptr;
  char file[PATH_MAX];
  size_t length = 0;
  char real[PATH_MAX];
  const char* path = file;
  if (dladdr1(reinterpret_cast<void*>(&presentation_module_search_path), &info, reinterpret_cast<void**>(&map),
              RTLD_DL_LINKMAP) != 0 &&
      map && map->l_name && map->l_name[0] == '/') {
    length = std::strlen(map->l_name);
    if (length >= sizeof file) return 0;
    std::memcpy(file, map->l_name, length + 1);
    // A symbolic link to the library leads to the folder the library really lies in.
    if (::realpath(file, real)) path = real;
  } else {
    // The kernel names the program's file with its links resolved already.
    length = process_program_file(file, sizeof file - 1);
    file[length] = 0;
  }
  const char* slash = std::strrchr(path, '/');
  if (!slash || static_cast<size_t>(slash - path) >= size) return 0;
  length = slash == path ? 1 : static_cast<size_t>(slash - path);
  std::memcpy(buffer, path, length);
  buffer[length] = 0;
  return length;
}

// Loads the module at `path`; null with the reason when it is not a usable module.
const PresentationModule* load(const char* path, PresentFailure* why) {
  // Lazy: binding every function of SDL's fifty libraries at once would slow the window's start;
  // the module itself is linked to bind its own symbols now, so a missing one still fails here.
  void* handle = ::dlopen(path, RTLD_LAZY | RTLD_LOCAL);
  if (!handle) {
    const char* error = ::dlerror();
    present_failure_set(why, "the window module cannot be loaded: %s", error ? error : path);
    return nullptr;
  }
  // The module stays loaded: SDL and the window system's libraries are not made to be unloaded.
  auto entry = reinterpret_cast<PresentationModuleEntry>(::dlsym(handle, PRESENTATION_MODULE_ENTRY));
  const PresentationModule* module = entry ? entry() : nullptr;
  if (!module || module->abi != PRESENTATION_MODULE_ABI) {
    present_failure_set(why, "%s is not a window module of this build", path);
    return nullptr;
  }
  return module;
}

}  // namespace

size_t presentation_module_search_path(char* buffer, size_t size) {
  if (size == 0) return 0;
  buffer[0] = 0;
  size_t length = 0;
  if (const char* path = std::getenv("BILDPUFFER_MODULE_PATH")) {
    append(buffer, size, &length, path, std::strlen(path));
    return length;
  }
  char folder[PATH_MAX];
  size_t folder_length = own_folder(folder, sizeof folder);
  if (folder_length > 0) {
    const char* subfolders[] = {"", "/bildpuffer", ("/" BP_MODULE_DIR_FROM_BIN)};
    for (const char* sub : subfolders) {
      if (length > 0 && !append(buffer, size, &length, ":", 1)) return length;
      if (!append(buffer, size, &length, folder, folder_length) ||
          !append(buffer, size, &length, sub, std::strlen(sub))) {
        return length;
      }
    }
  }
  // A program that embeds the static library lies anywhere: the install's own folder comes last.
  if (length > 0 && !append(buffer, size, &length, ":", 1)) return length;
  append(buffer, size, &length, BP_MODULE_DIR_INSTALLED, std::strlen(BP_MODULE_DIR_INSTALLED));
  return length;
}

std::span<const PresentationMethod> presentation_window_methods(PresentFailure* why) {
  char search[4 * PATH_MAX];
  presentation_module_search_path(search, sizeof search);
  for (const char* folder = search; *folder;) {
    const char* end = std::strchr(folder, ':');
    size_t length = end ? static_cast<size_t>(end - folder) : std::strlen(folder);
    char path[PATH_MAX];
    int n = std::snprintf(path, sizeof path, "%.*s/%s", static_cast<int>(length), folder, PRESENTATION_MODULE_FILE);
    if (length > 0 && n > 0 && static_cast<size_t>(n) < sizeof path && ::access(path, F_OK) == 0) {
      const PresentationModule* module = load(path, why);
      if (!module) return {};
      g_loaded.store(module);
      return {module->methods, module->method_count};
    }
    folder += length + (end ? 1 : 0);
  }
  // The folders go last: a long list is cut at its end, not the words that say what to do.
  present_failure_set(why, "no window module %s (BILDPUFFER_MODULE_PATH names its folder) in %s",
                      PRESENTATION_MODULE_FILE, search[0] ? search : "an empty search path");
  return {};
}

const PresentationModule* presentation_module_loaded() { return g_loaded.load(); }

}  // namespace bp
