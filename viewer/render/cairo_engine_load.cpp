// MakeCairoPdfWriter and MakePngWriter in the command: the cairo plugin is
// loaded by the first of them and kept for the life of the process (its
// writers and cairo's caches may live until the end).
#include <dlfcn.h>

#include <mutex>
#include <string>
#include <utility>

#include "host/rdx.h"
#include "viewer/render/cairo_engine.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

struct Loaded {
  const CairoEngine* engine = nullptr;
  std::string error;  // why there is none
};

// The directory of the library holding the document builder, with its
// slash; empty when it cannot be told.
std::string BuilderDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&RDX_GetCountryCode), &info) == 0 || info.dli_fname == nullptr)
    return {};
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

Loaded Load() {
  Loaded loaded;
  void* plugin = nullptr;
  if (const std::string dir = BuilderDirectory(); !dir.empty())
    plugin = dlopen((dir + kCairoEngineFile).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) plugin = dlopen(kCairoEngineFile, RTLD_NOW | RTLD_LOCAL);
  if (plugin == nullptr) {
    const char* why = dlerror();
    loaded.error = std::string("cannot load the cairo engine: ") + (why ? why : kCairoEngineFile);
    return loaded;
  }
  using Entry = const CairoEngine* (*)();
  const auto entry = reinterpret_cast<Entry>(dlsym(plugin, kCairoEngineSymbol));
  if (entry == nullptr || (loaded.engine = entry()) == nullptr)
    loaded.error = std::string("cannot load the cairo engine: ") + kCairoEngineFile + " has no " +
                   kCairoEngineSymbol;
  return loaded;
}

const Loaded& Engine() {
  static const Loaded loaded = Load();
  return loaded;
}

// What a writer does when the engine cannot be loaded: every call fails
// with the reason, as a writer that cannot write.
class MissingEngineWriter : public WriterBase {
 public:
  MissingEngineWriter(const char* format, const std::string& why)
      : why_(std::string(format) + ": " + why) {
    Fail(why_);
  }
  std::unique_ptr<PartMaker> NewMaker() override { return std::make_unique<Maker>(why_); }
  bool AddPart(std::unique_ptr<PagePart>) override { return Fail(why_); }
  bool Finish() override { return Fail(why_); }

 private:
  class Maker : public PartMaker {
   public:
    explicit Maker(std::string why) : why_(std::move(why)) {}
    std::unique_ptr<PagePart> Make(const rdx::Page&, std::string* error) override {
      *error = why_;
      return nullptr;
    }

   private:
    std::string why_;
  };
  std::string why_;
};

}  // namespace

std::unique_ptr<PageWriter> MakeCairoPdfWriter(ByteSink out, const PdfSettings& settings) {
  const Loaded& loaded = Engine();
  if (loaded.engine == nullptr) return std::make_unique<MissingEngineWriter>("PDF", loaded.error);
  return loaded.engine->newPdfWriter(std::move(out), settings);
}

std::unique_ptr<PageWriter> MakePngWriter(PageSinkFactory sinkForPage, int dpi) {
  const Loaded& loaded = Engine();
  if (loaded.engine == nullptr) return std::make_unique<MissingEngineWriter>("PNG", loaded.error);
  return loaded.engine->newPngWriter(std::move(sinkForPage), dpi);
}

}  // namespace scsrender
