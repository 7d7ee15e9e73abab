// MakeCairoPdfWriter and MakePngWriter in the command: the cairo plugin is
// loaded by the first of them and kept for the life of the process (its
// writers and cairo's caches may live until the end).
#include <mutex>
#include <string>
#include <utility>

#include "viewer/render/cairo_engine.h"
#include "viewer/render/plugin.h"
#include "viewer/render/writer_base.h"

namespace scsrender {

namespace {

struct Loaded {
  const CairoEngine* engine = nullptr;
  std::string error;  // why there is none
};

Loaded Load() {
  Loaded loaded;
  using Entry = const CairoEngine* (*)();
  const auto entry =
      reinterpret_cast<Entry>(LoadPlugin(kCairoEngineFile, kCairoEngineSymbol, &loaded.error));
  if (entry != nullptr && (loaded.engine = entry()) == nullptr)
    loaded.error = std::string("cannot load ") + kCairoEngineFile + ": it has no engine";
  if (loaded.engine == nullptr) loaded.error = "no cairo engine: " + loaded.error;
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
