// Plugins of the command: shared objects loaded the first time what they
// hold is asked for, so that a command that never needs them never loads
// them and what they link (the cairo engine, the server). Each is looked
// for beside the document builder's library, so beside the command's
// libraries wherever the tree was built, installed or copied, then where
// the dynamic loader looks. A plugin loaded stays for the life of the
// process: objects it made may live until the end.
#pragma once

#include <string>

namespace scsrender {

// The address of `symbol` in the plugin `file` (a file name, no folder);
// null with the reason in *error: "cannot load libx.so: <why>".
void* LoadPlugin(const char* file, const char* symbol, std::string* error);

// A plugin whose entry, `const Table* symbol()`, answers its table of
// functions: the table, or null with the reason, "no <what>: <why>".
template <typename Table>
struct LoadedTable {
  const Table* table = nullptr;
  std::string error;
};

template <typename Table>
LoadedTable<Table> LoadTable(const char* file, const char* symbol, const char* what,
                             const char* inside) {
  LoadedTable<Table> loaded;
  using Entry = const Table* (*)();
  const auto entry = reinterpret_cast<Entry>(LoadPlugin(file, symbol, &loaded.error));
  if (entry != nullptr && (loaded.table = entry()) == nullptr)
    loaded.error = std::string("cannot load ") + file + ": it has no " + inside;
  if (loaded.table == nullptr) loaded.error = std::string("no ") + what + ": " + loaded.error;
  return loaded;
}

}  // namespace scsrender
