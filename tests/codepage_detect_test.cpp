// The code page of a file nobody named one for: what its commands name,
// what its text reads best in, and 37 when there is nothing to tell by.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

#include "tests/harness.h"
#include "viewer/docbuilder/iconv_util.h"
#include "viewer/job/detect_codepage.h"
#include "viewer/job/input.h"
#include "viewer/job/scs_framer.h"

namespace {

using scsjob::CodePageReason;

// UTF-8 text in an EBCDIC encoding of iconv's, lines ended by NL.
std::string Ebcdic(const std::string& utf8, const char* encoding) {
  std::string out;
  size_t from = 0;
  // The test is <= so that the last line gets through even when it is empty: "" makes one pass and
  // yields a lone 0x15, and a text ending in a newline yields one more empty line. After the last
  // line, from is size + 1 and the loop ends.
  while (from <= utf8.size()) {
    size_t nl = utf8.find('\n', from);
    if (nl == std::string::npos) nl = utf8.size();
    const std::string line = utf8.substr(from, nl - from);
    // Four output bytes for each UTF-8 byte, plus 16, leave room for the shift bytes around
    // double-byte runs: a single kanji is 3 bytes of UTF-8 and becomes SO, two bytes and SI, that
    // is 4 bytes.
    std::string bytes(line.size() * 4 + 16, '\0');
    // A new converter for each line, so that a line starts unshifted whatever the one before it
    // ended in.
    rdx::Converter conv(encoding, "UTF-8");
    const int n = conv.Convert(line.data(), line.size(), bytes.data(), bytes.size());
    // A character the encoding lacks fails the test here and names the line. The line's bytes are
    // then left out, but its NL is still written.
    EXPECT_GE(n, 0) << "not in " << encoding << ": " << line;
    if (n > 0) out.append(bytes.data(), static_cast<size_t>(n));
    // The NL is added by hand because the text is split at the newline: converting '\n' itself
    // would give LF, 0x25 in IBM037, and not 0x15.
    out += '\x15';
    from = nl + 1;
  }
  return out;
}

// SCG naming a code page id (GCGID 101).
std::string SetCodePage(uint16_t cpgid) {
  // The length 6 is needed because the literal holds a zero byte. The count 07 includes itself:
  // 07, 01, 00 65, two bytes of id and a closing zero. The id goes high byte first, so 273
  // (0x0111) gives 2B D1 07 01 00 65 01 11 00, the same bytes the framer test below takes apart.
  return std::string("\x2B\xD1\x07\x01\x00\x65", 6) + static_cast<char>(cpgid >> 8) +
         static_cast<char>(cpgid & 0xFF) + std::string(1, '\0');
}

scsjob::CodePageGuess Guess(const std::string& bytes) {
  scsjob::MemorySource source(bytes);
  return scsjob::DetectCodePage(source);
}

// One input and what must be found in it. The encoding is how the text is written and codePage is
// what the detector must answer, and the two differ on purpose where the stream names a page:
// StreamNamesGerman writes its text in IBM037 and still expects 273.
struct DetectCase {
  const char* name;
  std::string prefix;  // bytes before the text
  const char* text;    // UTF-8
  const char* encoding;
  int32_t codePage;
  CodePageReason reason;
  // Left empty, the language is not checked, as in the Norwegian and Finnish rows.
  const char* language = "";  // letters: the language read
  // Appended as it stands, after the NL of the last text line; it lets a row put a command behind
  // the text.
  std::string suffix = "";     // bytes after the text
};

// GoogleTest finds this by the argument's type and prints a failing row by its name instead of
// dumping the bytes of the struct.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

// The first rows settle which command counts: id 300 is a double-byte half and stands for the
// mixed page 930, the unknown 999 is passed over for 1141, and a page named after the text does
// not name the file. The language rows follow, each written in the page it expects, except Thai,
// written in IBM9030 and read as 838. The last rows have too little to tell by, or read alike in
// several pages, and must stay at 37.
const DetectCase kCases[] = {
    {"StreamNamesGerman", SetCodePage(273), "Invoice 12 of 2024, total 14.50", "IBM037", 273,
     CodePageReason::kStream},
    {"StreamNamesJapaneseDoubleByte", SetCodePage(300), "ORDER 4711", "IBM037", 930,
     CodePageReason::kStream},
    {"StreamNamesAnUnknownIdThenAKnownOne", SetCodePage(999) + SetCodePage(1141),
     "Rechnung Nummer 7", "IBM1141", 1141, CodePageReason::kStream},
    {"StreamNamesAPageOnlyAfterText", "",
     "Please check the total amount of the invoice.\nPayment is due by the end of the month.",
     "IBM037", 37, CodePageReason::kDefault, "",
     SetCodePage(875) + Ebcdic("Η πληρωμή γίνεται μέχρι το τέλος.", "IBM875")},
    {"Japanese", "",
     "請求書の合計金額をご確認ください。\nお支払いは月末までにお願いいたします。", "IBM939", 939,
     CodePageReason::kStatistics},
    {"JapaneseHalfwidthKatakana", "",
     "ｾｲｷｭｳｼｮ ﾉ ｺﾞｳｹｲ ｷﾝｶﾞｸ ｦ ｺﾞｶｸﾆﾝ ｸﾀﾞｻｲ｡\n東京都千代田区　電話番号", "IBM930", 930,
     CodePageReason::kStatistics},
    {"Korean", "", "청구서의 합계 금액을 확인해 주십시오.\n대금은 월말까지 지불해 주시기 바랍니다.",
     "IBM933", 933, CodePageReason::kStatistics},
    {"SimplifiedChinese", "", "请核对发票上的总金额。\n货款请在月底之前支付，谢谢合作。", "IBM935",
     935, CodePageReason::kStatistics},
    {"TraditionalChinese", "", "請核對發票上的總金額。\n貨款請在月底之前支付，謝謝合作。",
     "IBM937", 937, CodePageReason::kStatistics},
    {"Greek", "", "Παρακαλούμε ελέγξτε το συνολικό ποσό του τιμολογίου.\nΗ πληρωμή γίνεται "
     "μέχρι το τέλος του μήνα.", "IBM875", 875, CodePageReason::kStatistics},
    {"Hebrew", "", "נא לבדוק את הסכום הכולל של החשבונית.\nהתשלום יבוצע עד סוף החודש.", "IBM424",
     424, CodePageReason::kStatistics},
    {"Arabic", "", "يرجى التحقق من المبلغ الكلي للفاتورة.\nيتم الدفع حتى نهاية الشهر.",
     "IBM420", 420, CodePageReason::kStatistics},
    {"Cyrillic", "", "Пожалуйста, проверьте общую сумму счёта.\nОплата производится до конца "
     "месяца.", "IBM1025", 1025, CodePageReason::kStatistics},
    {"Thai", "", "กรุณาตรวจสอบยอดรวมของใบแจ้งหนี้\nชำระเงินภายในสิ้นเดือน", "IBM9030", 838,
     CodePageReason::kStatistics},
    {"German", "", "Bitte prüfen Sie den Gesamtbetrag der Rechnung.\nDie Zahlung erfolgt bis "
     "zum Monatsende. Für Rückfragen stehen wir gerne zur Verfügung.", "IBM273", 273,
     CodePageReason::kStatistics, "de"},
    {"Danish", "", "Kontrollér venligst fakturaens samlede beløb.\nBetalingen skal ske inden "
     "månedens udgang. Spørgsmål besvares på kontoret.", "IBM277", 277,
     CodePageReason::kStatistics, "da"},
    {"French", "", "Veuillez vérifier le montant total de la facture.\nLe règlement est à "
     "effectuer avant la fin du mois. Merci de votre fidélité.", "IBM297", 297,
     CodePageReason::kStatistics, "fr"},
    {"Spanish", "", "Compruebe el importe total de la factura, por favor.\nEl pago se efectúa "
     "antes del fin de mes. ¿Tiene alguna pregunta? Llámenos mañana.", "IBM284", 284,
     CodePageReason::kStatistics, "es"},
    {"GermanWithTheEuro", "", "Der Gesamtbetrag der Rechnung beträgt 250 € für Büromöbel.\n"
     "Zahlbar bis zum Monatsende ohne Abzüge.", "IBM1141", 1141, CodePageReason::kStatistics,
     "de"},
    {"Icelandic", "", "Vinsamlegast athugið heildarupphæð reikningsins.\nGreiðsla þarf að "
     "berast fyrir lok mánaðarins. Þökkum viðskiptin.", "IBM871", 871,
     CodePageReason::kStatistics, "is"},
    {"IcelandicWithTheEuro", "", "Heildarupphæð reikningsins er 250 € fyrir skrifstofuhúsgögn.\n"
     "Greiðist fyrir mánaðamót án frádráttar.", "IBM1149", 1149, CodePageReason::kStatistics,
     "is"},
    {"Swedish", "", "Vänligen kontrollera fakturans totala belopp.\nBetalningen ska ske före "
     "månadens slut. Tack för att du handlar hos oss.", "IBM278", 278,
     CodePageReason::kStatistics, "sv"},
    {"Norwegian", "", "Vennligst kontroller fakturaens totale beløp.\nBetalingen må skje før "
     "utgangen av måneden. Takk for at du handler hos oss.", "IBM277", 277,
     CodePageReason::kStatistics},
    {"Finnish", "", "Tarkistakaa laskun kokonaissumma.\nMaksu on suoritettava kuun loppuun "
     "mennessä. Kiitämme yhteistyöstä ja hyvästä palvelusta.", "IBM278", 278,
     CodePageReason::kStatistics},
    {"Italian", "", "Si prega di verificare l'importo totale della fattura.\nIl pagamento è "
     "dovuto entro la fine del mese. Grazie per la fiducia accordata.", "IBM280", 280,
     CodePageReason::kStatistics, "it"},
    {"GermanInternational", "", "Bitte prüfen Sie die Rechnung [Nr. 12] genau!\nDie Zahlung "
     "erfolgt bis zum Monatsende. Für Rückfragen stehen wir gerne zur Verfügung!", "IBM500", 500,
     CodePageReason::kStatistics, "de"},
    {"EnglishWithBracketsKeeps37", "", "Please check the total [see note 3] of the invoice.\n"
     "Payment is due by the end of the month. Thank you!", "IBM037", 37,
     CodePageReason::kStatistics, "en"},
    {"Polish", "", "Prosimy sprawdzić łączną kwotę faktury.\nPłatność należy uregulować do "
     "końca miesiąca.", "IBM870", 870, CodePageReason::kStatistics, "pl"},
    {"Turkish", "", "Lütfen faturanın toplam tutarını kontrol ediniz.\nÖdeme ay sonuna kadar "
     "yapılır, teşekkür ederiz.", "IBM1026", 1026, CodePageReason::kStatistics, "tr"},
    {"EnglishKeeps37", "", "Please check the total amount of the invoice.\nPayment is due by "
     "the end of the month. Thank you!", "IBM037", 37, CodePageReason::kStatistics, "en"},
    {"UpperCaseReadsAlikeKeeps37", "", "INVOICE 4711\nTOTAL DUE 12.50", "IBM037", 37,
     CodePageReason::kDefault},
    {"DigitsAndBlanksKeep37", "", "12 345 6789\n  0001  0002  0003", "IBM037", 37,
     CodePageReason::kDefault},
    // One national character beside a letter repeated is no language.
    {"StrayCharacterBeforeOneLetterKeeps37", "", "{XXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXXX\n"
     "TEXT TEXT", "IBM037", 37, CodePageReason::kDefault},
    {"Empty", "", "", "IBM037", 37, CodePageReason::kDefault},
};

class Detect : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detect, Case) {
  const DetectCase& c = GetParam();
  // The prefix has to come first, since a code page command counts when it stands before the text.
  const scsjob::CodePageGuess g = Guess(c.prefix + Ebcdic(c.text, c.encoding) + c.suffix);
  EXPECT_EQ(g.codePage, c.codePage) << g.Describe();
  EXPECT_EQ(g.reason, c.reason) << g.Describe();
  if (*c.language != '\0') {
    EXPECT_EQ(g.language, c.language) << g.Describe();
  }
  // A guess from the text must have beaten something, so it carries a positive margin and at least
  // one runner-up. Nothing is asked of these fields when the page was named or is the default.
  if (g.reason == CodePageReason::kStatistics) {
    EXPECT_GT(g.margin, 0) << g.Describe();
    EXPECT_FALSE(g.runnersUp.empty()) << g.Describe();
  }
}

// The row's name becomes part of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Detect, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A large file is sampled over its whole length: text that starts only
// after many pages of digits is found, and what is read stays bounded.
TEST(DetectSample, SpreadOverALargeFile) {
  // The shift binds tighter than the comparison, so the loops fill up to 4 MiB and then 8 MiB.
  // Whole lines are added: a digit line is 39 characters and an NL, 40 bytes, so the digits stop
  // at 4194320. The Greek thus begins about halfway, where a sample of the beginning alone would
  // see only digits.
  std::string bytes;
  const std::string digits = Ebcdic("0001 0002 0003 0004 0005 0006 0007 0008", "IBM037");
  while (bytes.size() < 4u << 20) bytes += digits;
  const std::string greek =
      Ebcdic("Η πληρωμή γίνεται μέχρι το τέλος του μήνα, ευχαριστούμε πολύ.", "IBM875");
  while (bytes.size() < 8u << 20) bytes += greek;
  // A source that adds up the bytes it hands out. Bytes read twice count twice, so the sum bounds
  // the work done and not just the part of the file covered.
  struct Counting : scsjob::MemorySource {
    using MemorySource::MemorySource;
    int32_t ReadAt(uint64_t offset, uint32_t count, void* dest) override {
      const int32_t n = MemorySource::ReadAt(offset, count, dest);
      // Only a positive result is added: a negative one cast to uint64_t would turn into a huge
      // number and spoil the sum.
      if (n > 0) read += static_cast<uint64_t>(n);
      return n;
    }
    uint64_t read = 0;
  } source(bytes);
  // DetectCodePage sees the base type, but ReadAt is virtual, so its reads go through the counter.
  const scsjob::CodePageGuess g = scsjob::DetectCodePage(source);
  EXPECT_EQ(g.codePage, 875) << g.Describe();
  EXPECT_LE(source.read, scsjob::kSampleBytes);
}

TEST(DetectDescribe, SaysWhy) {
  // With the page named by a command and no text at all, the reason quotes the id found in the
  // stream. This wording and the default's are pinned in full, since nothing in them is measured.
  EXPECT_EQ(Guess(SetCodePage(1025)).Describe(), "1025 (named by the file: code page id 1025)");
  EXPECT_EQ(Guess(Ebcdic("0001", "IBM037")).Describe(),
            "37 (the default: no letters to tell by)");
  // Only the fixed parts of this line are matched. The bits a letter and the runners-up depend on
  // the letter statistics, so a change to those must not break the test.
  const std::string line = Guess(Ebcdic("Bitte prüfen Sie den Gesamtbetrag der Rechnung "
                                           "für Büromöbel.", "IBM273"))
                               .Describe();
  EXPECT_TRUE(line.starts_with("273 (detected from the text: letters read as de, ")) << line;
  EXPECT_NE(line.find(" bits a letter over "), std::string::npos) << line;
  EXPECT_NE(line.find("; runners-up "), std::string::npos) << line;
}

// The framer Inspect and the sample share: what its sink hears of a
// stream. T: text (S when shifted out), C: a control, K: a CSP command with
// its class, count and the parameters kept.
TEST(StreamFramer, TellsTextControlsAndCommands) {
  // Trace derives from nothing: the framer takes a sink of any type with these three calls. Each
  // event is written with a blank before it, which is why the expected strings begin with one.
  struct Trace {
    std::string events;
    void Text(uint8_t b, bool shifted) { Add(shifted ? "S" : "T", b); }
    void Control(uint8_t b, bool shifted) { Add(shifted ? "c" : "C", b); }
    void Command(uint8_t cls, uint32_t count, const uint8_t* params) {
      char text[64];
      // Six parameters are printed whatever the count, so those not sent must read as zero: 2B D2
      // 01 gives K D2, count 1 and twelve zeros. The longest text is 28 characters, well within
      // the buffer.
      std::snprintf(text, sizeof text, " K%02X/%u:%02X%02X%02X%02X%02X%02X", cls, count,
                    params[0], params[1], params[2], params[3], params[4], params[5]);
      events += text;
    }
    void Add(const char* kind, uint8_t b) {
      char text[8];
      std::snprintf(text, sizeof text, " %s%02X", kind, b);
      events += text;
    }
  };
  // A count includes itself, so 2B D2 09 is followed by eight parameters: 01 to 06 are kept, C7
  // and C8 are swallowed, and C1 is text again. An SO is reported before it takes effect, as C0E,
  // and an SI while still shifted, as c0F.
  const struct {
    const char* name;
    const char* hex;
    const char* events;
  } cases[] = {
      {"text and a line end", "C1 15 C2", " TC1 C15 TC2"},
      {"SCG: parameters are no text", "2B D1 07 01 00 65 01 11 00 C1",
       " C2B KD1/7:010065011100 TC1"},
      {"a count of 1: no parameters", "2B D2 01 C1", " C2B KD2/1:000000000000 TC1"},
      {"parameters past the sixth are not kept", "2B D2 09 01 02 03 04 05 06 C7 C8 C1",
       " C2B KD2/9:010203040506 TC1"},
      {"SA carries two bytes", "28 C1 C2 C3", " C28 TC3"},
      {"PP: AHPP takes an operand", "34 C0 C1 C2", " C34 TC2"},
      {"PP: another subcommand none", "34 D0 C1", " C34 TC1"},
      {"SO shifts until SI", "0E 45 41 0F C1", " C0E S45 S41 c0F TC1"},
  };
  for (const auto& c : cases) {
    const std::string bytes = scstest::Hex(c.hex);
    // A framer and a trace for each case, so that no shift or half-read command leaks into the
    // next.
    scsjob::StreamFramer framer;
    Trace trace;
    framer.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), trace);
    EXPECT_EQ(trace.events, c.events) << c.name;
  }
  // Restart frames afresh: out of a command and not shifted.
  scsjob::StreamFramer framer;
  Trace trace;
  // Cut off in both states at once: 0E has shifted out, and count 05 promises four parameters of
  // which only 01 came. Without Restart, C1 and C2 would be taken as the second and third
  // parameter and no text would be heard.
  const std::string cut = scstest::Hex("0E 2B D2 05 01");
  framer.Feed(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), trace);
  framer.Restart();
  // What the cut part reported is dropped, so that only the events after Restart are compared.
  trace.events.clear();
  const std::string rest = scstest::Hex("C1 C2");
  framer.Feed(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), trace);
  EXPECT_EQ(trace.events, " TC1 TC2");
}

// A single-byte or double-byte half maps to the mixed page a file is read in: 300 and 290 both
// give 930, 834 and 833 both give 933. A page that stands alone maps to itself, and 0 means the id
// names nothing usable, as with 1252.
TEST(DetectIds, MapToWhatFilesAreRead) {
  const struct {
    uint16_t id;
    int32_t ccsid;
  } cases[] = {{300, 930}, {290, 930}, {1027, 939}, {834, 933}, {833, 933}, {837, 935},
               {836, 935}, {835, 937}, {37, 37},    {1148, 1148}, {0, 0},    {1252, 0}};
  for (const auto& c : cases) EXPECT_EQ(scsjob::CcsidOfCodePageId(c.id), c.ccsid) << c.id;
}

}  // namespace
