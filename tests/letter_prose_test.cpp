// The prose the letter models are made from: what is kept of a manual
// page's roff and of a gettext catalogue, and the gzip members the pages
// come in.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/harness.h"
#include "viewer/job/letter_models/prose.h"

namespace {

using scsjob::prose::CatalogueProse;
using scsjob::prose::Gunzip;
using scsjob::prose::ManualProse;

// Each call starts with an empty string, so no case sees the prose of the one before it.
std::string Manual(const std::string& roff) {
  std::string text;
  ManualProse(roff, &text);
  return text;
}

// Escapes are treated in two ways. Font, size and zero-width escapes vanish without splitting the
// word, while special characters and escapes with a quoted argument leave a blank:
// a\h'1m'b\w'xyz'c becomes three words. Lines that keep no word give no output line at all.
TEST(LetterProse, ManualPageKeepsItsRunningText) {
  const struct {
    const char* name;
    // A doubled backslash in these literals is a single one in the roff.
    const char* roff;
    const char* prose;  // each word followed by a blank, each text line by NL
  } cases[] = {
      {"requests go, text lines stay", ".TH LS 1\n.SH BESCHREIBUNG\n.B ls\nListet Dateien auf.\n",
       "Listet Dateien auf. \n"},
      {"font escapes go", "Das \\fBProgramm\\fP liest \\f[I]Dateien\\f[] und \\f(CWmehr\\fR.\n",
       "Das Programm liest Dateien und mehr. \n"},
      {"special characters become blanks", "l\\(aqarchivio \\[bu] punto\n", "l archivio punto \n"},
      {"options, paths and variables go", "Mit \\-\\-help oder /etc/passwd und $HOME lesen\n",
       "Mit oder und lesen \n"},
      {"a hyphen stays a hyphen", "pre\\-elaborazioni\n", "pre-elaborazioni \n"},
      {"a comment ends the line", "Text \\\" kein Text\n.\\\" auch keiner\n", "Text \n"},
      {"size escapes go", "\\s-1KLEIN\\s0 und \\s+2groß\\s[0]\n", "KLEIN und groß \n"},
      {"escapes with a quoted argument", "a\\h'1m'b\\w'xyz'c\n", "a b c \n"},
      {"zero-width and non-breaking", "Punkt\\&. und\\ so\\~fort\n", "Punkt. und so fort \n"},
      {"examples go", "Vorher\n.nf\nrm \\-rf ordner\n.fi\nNachher\n", "Vorher \nNachher \n"},
      {"EX and EE too", "Vorher\n.EX\nzeile eins\n.EE\nNachher\n", "Vorher \nNachher \n"},
      {"tables too", "Vorher\n.TS\nl l.\nA\tB\n.TE\nNachher\n", "Vorher \nNachher \n"},
      {"a request line with blanks after the dot", ".  nf\nzeile\n.  fi\nText\n", "Text \n"},
      {"an escape cut at the line's end", "Ende\\\n", "Ende \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(Manual(c.roff), c.prose) << c.name;
}

// A catalogue of the entries (msgid, msgstr), in either byte order.
std::string Catalogue(const std::vector<std::pair<std::string, std::string>>& entries,
                      bool bigEndian) {
  // The layout is a header of seven 32-bit words, two tables of 8 bytes an entry, then the
  // strings. With 4 entries the tables start at 28 and 60 and the strings at 92.
  std::string out;
  // Writes byte by byte with shifts, so the result does not depend on the byte order of the
  // machine running the test.
  auto word = [&](uint32_t v) {
    for (int k = 0; k < 4; ++k)
      out += static_cast<char>(bigEndian ? v >> (24 - 8 * k) : v >> (8 * k));
  };
  const uint32_t n = static_cast<uint32_t>(entries.size());
  const uint32_t originals = 28, translations = originals + 8 * n;
  uint32_t at = translations + 8 * n;
  std::string strings;
  std::vector<uint32_t> table;
  // All originals come first, then all translations, which matches the two table offsets computed
  // above.
  for (bool translation : {false, true})
    for (const auto& e : entries) {
      const std::string& s = translation ? e.second : e.first;
      // The length leaves out the NUL that is appended after the string; the offset is taken
      // before the string is added.
      table.push_back(static_cast<uint32_t>(s.size()));
      table.push_back(at + static_cast<uint32_t>(strings.size()));
      strings += s + '\0';
    }
  word(0x950412de);
  word(0);
  word(n);
  word(originals);
  word(translations);
  word(0);
  word(0);
  for (uint32_t v : table) word(v);
  return out + strings;
}

// The entry with the empty msgid is the catalogue's header and gives no prose. The others lose the
// "~" and the "%1", and a newline inside a translation becomes a blank.
TEST(LetterProse, CatalogueGivesItsTranslations) {
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"", "Content-Type: text/plain; charset=UTF-8\n"},
      {"~File", "~Skrá"},
      {"Open %1", "Opna %1 núna"},
      {"Line one\nline two", "Lína eitt\nlína tvö"},
  };
  for (const bool bigEndian : {false, true}) {
    std::string text;
    ASSERT_TRUE(CatalogueProse(Catalogue(entries, bigEndian), &text)) << bigEndian;
    EXPECT_EQ(text, "Skrá \nOpna núna \nLína eitt lína tvö \n") << bigEndian;
  }
  std::string text;
  EXPECT_FALSE(CatalogueProse("no catalogue at all", &text));
  EXPECT_EQ(text, "");
  // Offsets past the end are left out, not read.
  std::string cut = Catalogue(entries, false);
  // The last translation takes 22 bytes with its NUL, so 2 of them remain. Its table entry now
  // points past the end, yet the call still succeeds with the other entries.
  cut.resize(cut.size() - 20);
  ASSERT_TRUE(CatalogueProse(cut, &text));
  EXPECT_EQ(text.find("tvö"), std::string::npos) << text;
}

TEST(LetterProse, GunzipsAManualPage) {
  // "Das ist gut.\n", as gzip -n writes it.
  const std::string gz = scstest::Hex(
      "1f 8b 08 00 00 00 00 00 02 03 73 49 2c 56 c8 2c 2e 51 48 2f 2d d1 e3 02 00 35 21 67 eb"
      "0d 00 00 00");
  std::string out;
  ASSERT_TRUE(Gunzip(gz, &out));
  EXPECT_EQ(out, "Das ist gut.\n");
  std::string broken = gz;
  // Index 12 lies in the compressed data, behind the 10-byte header, so the header is still valid
  // and the error has to be found while unpacking or checking.
  broken[12] = '\x00';
  EXPECT_FALSE(Gunzip(broken, &out));
  EXPECT_FALSE(Gunzip("short", &out));
}

}  // namespace
