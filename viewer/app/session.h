// One open SCS file driven as a viewer drives it: the document, the
// services and the filter, created in that order and destroyed in reverse.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "filter/filter_base.h"
#include "viewer/app/file_stream.h"
#include "viewer/docbuilder/document.h"
#include "viewer/services/mapper.h"

namespace scsview {

struct SessionSettings {
  int32_t codePage = 37;
  int32_t country = 1;
  bool wholeFile = false;    // RDX_PAG_End answers non-zero
  std::FILE* log = nullptr;  // the filter's log, when wanted
  std::FILE* trace = nullptr;  // the builder's journal, when wanted
};

class Session {
 public:
  Session() = default;
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Opens the input, makes the filter, sets the code page and opens it.
  bool Start(const std::string& input, const SessionSettings& settings, std::string* error);

  // Scans the whole file and answers the number of pages it indexed.
  int32_t Scan();
  // Converts from the current read position for one conversion call.
  void ConvertCall();
  bool Ended() const { return doc.docEndCount() != endsAtStart_; }
  void MarkEnds() { endsAtStart_ = doc.docEndCount(); }

  InputFile file;
  rdx::Document doc;
  svc::Mapper mapper;
  FilterBase* filter = nullptr;

 private:
  uint32_t endsAtStart_ = 0;
};

}  // namespace scsview
