#include "viewer/render/plugin.h"

#include <dlfcn.h>

namespace scsrender {

namespace {

// The folder of the library holding the document builder, with its slash;
// empty when it cannot be told.
std::string BuilderFolder() {
  // Looked up by name, so that the writers need not know the builder's
  // header: every process that draws pages has loaded its library.
  void* builderFunction = dlsym(RTLD_DEFAULT, "RDX_GetCountryCode");
  Dl_info info{};
  if (builderFunction == nullptr || dladdr(builderFunction, &info) == 0 ||
      info.dli_fname == nullptr)
    return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void* LoadPlugin(const char* file, const char* symbol, std::string* error) {
  void* plugin = nullptr;
  if (const std::string folder = BuilderFolder(); !folder.empty())
    plugin = dlopen((folder + file).c_str(), RTLD_NOW | RTLD_LOCAL);
  // The first failure's reason is the one worth telling, unless the loader
  // finds it elsewhere.
  const char* why = plugin == nullptr ? dlerror() : nullptr;
  const std::string first = why != nullptr ? why : "";
  if (plugin == nullptr) plugin = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    const char* again = dlerror();
    *error = std::string("cannot load ") + file + ": " +
             (!first.empty() ? first : again != nullptr ? again : "not found");
    return nullptr;
  }
  void* address = dlsym(plugin, symbol);
  if (address == nullptr) *error = std::string("cannot load ") + file + ": it has no " + symbol;
  return address;
}

}  // namespace scsrender
