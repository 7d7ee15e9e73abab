// How often the code page detector picks a code page that reads the file
// right: text in many languages (none of it the models' training text),
// written as SCS in the code pages of their countries, short (one line)
// and long (every sentence, many times over). A pick counts as right when
// it decodes the file to the same text (37 and 1140 differ in one code point
// only). Prints a table per family of code pages, and the time detection
// takes on a 100 MB input.
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "viewer/docbuilder/codepages.h"
#include "viewer/docbuilder/iconv_util.h"
#include "viewer/job/detect_codepage.h"
#include "viewer/job/input.h"

namespace {

struct Sample {
  const char* language;
  const char* family;
  int32_t codePage;
  const char* iconvName;
  std::vector<const char*> sentences;
};

const std::vector<Sample>& Samples() {
  static const std::vector<Sample> samples = {
      {"English", "Latin-1", 37, "IBM037",
       {"The parcel was collected from the warehouse on Tuesday morning.",
        "Our records show that two boxes were damaged during transport.",
        "Please send the signed form back to us before the end of next week!"}},
      {"English (UK)", "Latin-1", 285, "IBM285",
       {"The fee of £40 covers the annual inspection of your boiler.",
        "Engineers visit between eight and six on weekdays.",
        "Cancellations made less than a day ahead are charged at £15."}},
      {"German", "Latin-1", 273, "IBM273",
       {"Das Paket wurde am Dienstagmorgen aus dem Lager abgeholt.",
        "Laut unseren Unterlagen wurden zwei Kisten beim Transport beschädigt.",
        "Bitte schicken Sie das unterschriebene Formular bis Ende nächster Woche zurück.",
        "Die Prüfung der Schäden übernimmt unser Außendienst."}},
      {"German (euro)", "Latin-1", 1141, "IBM1141",
       {"Der Versand kostet 12 € je Sendung.", "Für Rücksendungen über 50 € zahlen wir die Gebühr."}},
      {"Danish", "Latin-1", 277, "IBM277",
       {"Pakken blev hentet på lageret tirsdag morgen.",
        "Ifølge vores optegnelser blev to kasser beskadiget under transporten.",
        "Send venligst den underskrevne blanket tilbage inden udgangen af næste uge."}},
      {"Norwegian", "Latin-1", 277, "IBM277",
       {"Pakken ble hentet på lageret tirsdag morgen.",
        "Ifølge våre opplysninger ble to kasser skadet under transporten.",
        "Vennligst send det signerte skjemaet tilbake før utgangen av neste uke."}},
      {"Swedish", "Latin-1", 278, "IBM278",
       {"Paketet hämtades från lagret på tisdagsmorgonen.",
        "Enligt våra uppgifter skadades två lådor under transporten.",
        "Skicka tillbaka det underskrivna formuläret före slutet av nästa vecka."}},
      {"Finnish", "Latin-1", 278, "IBM278",
       {"Paketti noudettiin varastosta tiistaiaamuna.",
        "Tietojemme mukaan kaksi laatikkoa vaurioitui kuljetuksen aikana.",
        "Lähettäkää allekirjoitettu lomake takaisin ensi viikon loppuun mennessä."}},
      {"Italian", "Latin-1", 280, "IBM280",
       {"Il pacco è stato ritirato dal magazzino martedì mattina.",
        "Secondo i nostri dati due scatole sono state danneggiate durante il trasporto.",
        "La preghiamo di rispedire il modulo firmato entro la fine della prossima settimana."}},
      {"Spanish", "Latin-1", 284, "IBM284",
       {"El paquete se recogió del almacén el martes por la mañana.",
        "Según nuestros registros, dos cajas sufrieron daños durante el transporte.",
        "¿Podría devolvernos el formulario firmado antes del final de la próxima semana?"}},
      {"Catalan", "Latin-1", 284, "IBM284",
       {"El paquet es va recollir del magatzem dimarts al matí.",
        "Segons els nostres registres, dues caixes es van fer malbé durant el transport.",
        "Us preguem que ens torneu el formulari signat abans del final de la setmana vinent."}},
      {"French", "Latin-1", 297, "IBM297",
       {"Le colis a été retiré de l'entrepôt mardi matin.",
        "D'après nos dossiers, deux caisses ont été endommagées pendant le transport.",
        "Veuillez nous renvoyer le formulaire signé avant la fin de la semaine prochaine."}},
      {"French (euro)", "Latin-1", 1147, "IBM1147",
       {"Les frais de port s'élèvent à 9 € par envoi.", "Au-delà de 60 €, la livraison est gratuite."}},
      {"Icelandic", "Latin-1", 871, "IBM871",
       {"Pakkinn var sóttur á lagerinn á þriðjudagsmorgun.",
        "Samkvæmt gögnum okkar skemmdust tveir kassar í flutningi.",
        "Vinsamlegast sendið undirritaða eyðublaðið til baka fyrir lok næstu viku."}},
      {"Portuguese", "Latin-1", 37, "IBM037",
       {"A encomenda foi levantada do armazém na terça-feira de manhã.",
        "Segundo os nossos registos, duas caixas ficaram danificadas durante o transporte.",
        "Por favor, devolva o formulário assinado até ao fim da próxima semana."}},
      {"Dutch", "Latin-1", 37, "IBM037",
       {"Het pakket is dinsdagochtend bij het magazijn opgehaald.",
        "Volgens onze gegevens zijn twee dozen tijdens het vervoer beschadigd.",
        "Stuur het ondertekende formulier vóór het einde van volgende week terug."}},
      {"Polish", "Latin-2", 870, "IBM870",
       {"Paczkę odebrano z magazynu we wtorek rano.",
        "Według naszych danych dwie skrzynie zostały uszkodzone w transporcie.",
        "Prosimy odesłać podpisany formularz do końca przyszłego tygodnia."}},
      {"Czech", "Latin-2", 870, "IBM870",
       {"Balík byl vyzvednut ze skladu v úterý ráno.",
        "Podle našich záznamů byly při přepravě poškozeny dvě bedny.",
        "Pošlete nám prosím podepsaný formulář zpět do konce příštího týdne."}},
      {"Slovak", "Latin-2", 870, "IBM870",
       {"Balík bol vyzdvihnutý zo skladu v utorok ráno.",
        "Podľa našich záznamov sa počas prepravy poškodili dve debny.",
        "Pošlite nám, prosím, podpísaný formulár späť do konca budúceho týždňa."}},
      {"Hungarian", "Latin-2", 870, "IBM870",
       {"A csomagot kedd reggel vették fel a raktárból.",
        "Nyilvántartásunk szerint két láda megsérült szállítás közben.",
        "Kérjük, küldje vissza az aláírt űrlapot a jövő hét végéig."}},
      {"Croatian", "Latin-2", 870, "IBM870",
       {"Paket je preuzet iz skladišta u utorak ujutro.",
        "Prema našim podacima, dvije su kutije oštećene tijekom prijevoza.",
        "Molimo vratite potpisani obrazac do kraja sljedećeg tjedna."}},
      {"Turkish", "Turkish", 1026, "IBM1026",
       {"Paket salı sabahı depodan teslim alındı.",
        "Kayıtlarımıza göre taşıma sırasında iki koli hasar gördü.",
        "Lütfen imzalı formu gelecek haftanın sonuna kadar geri gönderin."}},
      {"Greek", "Greek", 875, "IBM875",
       {"Το δέμα παραλήφθηκε από την αποθήκη την Τρίτη το πρωί.",
        "Σύμφωνα με τα αρχεία μας, δύο κιβώτια υπέστησαν ζημιά κατά τη μεταφορά.",
        "Παρακαλούμε επιστρέψτε το υπογεγραμμένο έντυπο έως το τέλος της επόμενης εβδομάδας."}},
      {"Russian", "Cyrillic", 1025, "IBM1025",
       {"Посылку забрали со склада во вторник утром.",
        "По нашим данным, две коробки были повреждены при перевозке.",
        "Пожалуйста, верните подписанный бланк до конца следующей недели."}},
      {"Bulgarian", "Cyrillic", 1025, "IBM1025",
       {"Пратката беше взета от склада във вторник сутринта.",
        "Според нашите данни две кашони са повредени по време на транспорта.",
        "Моля, върнете подписания формуляр до края на следващата седмица."}},
      {"Hebrew", "Hebrew", 424, "IBM424",
       {"החבילה נאספה מהמחסן ביום שלישי בבוקר.",
        "לפי הרישומים שלנו שתי קופסאות ניזוקו במהלך ההובלה.",
        "נא להחזיר את הטופס החתום עד סוף השבוע הבא."}},
      {"Arabic", "Arabic", 420, "IBM420",
       {"تم استلام الطرد من المستودع صباح يوم الثلاثاء.",
        "حسب سجلاتنا تضرر صندوقان اثناء النقل.",
        "يرجى اعادة النموذج الموقع قبل نهاية الاسبوع القادم."}},
      {"Thai", "Thai", 838, "IBM9030",
       {"พัสดุถูกรับจากคลังสินค้าเมื่อเช้าวันอังคาร",
        "ตามบันทึกของเรา กล่องสองใบได้รับความเสียหายระหว่างการขนส่ง",
        "กรุณาส่งแบบฟอร์มที่ลงนามแล้วกลับมาภายในสิ้นสัปดาห์หน้า"}},
      {"Japanese", "Japanese", 939, "IBM939",
       {"荷物は火曜日の朝に倉庫から引き取られました。",
        "記録によると、輸送中に箱が二つ破損しました。",
        "署名した用紙を来週末までにご返送ください。"}},
      {"Korean", "Korean", 933, "IBM933",
       {"소포는 화요일 아침에 창고에서 수거되었습니다.",
        "기록에 따르면 운송 중에 상자 두 개가 파손되었습니다.",
        "서명한 양식을 다음 주말까지 보내 주십시오."}},
      {"Chinese (Simplified)", "Simplified Chinese", 935, "IBM935",
       {"包裹已于星期二早上从仓库取走。", "根据我们的记录，运输途中有两个箱子损坏。",
        "请在下周末之前寄回签好字的表格。"}},
      {"Chinese (Traditional)", "Traditional Chinese", 937, "IBM937",
       {"包裹已於星期二早上從倉庫取走。", "根據我們的記錄，運輸途中有兩個箱子損壞。",
        "請在下週末之前寄回簽好字的表格。"}},
  };
  return samples;
}

const char* IconvName(int32_t codePage) {
  for (const rdx::CodePageInfo& c : rdx::CodePageCatalogue())
    if (c.number == codePage) {
      // A mixed CCSID's row names its single-byte half's converter; whole
      // files of it (with SO/SI) decode through the mixed one.
      switch (codePage) {
        case 930: return "IBM930";
        case 939: return "IBM939";
        case 933: return "IBM933";
        case 935: return "IBM935";
        case 937: return "IBM937";
        default: return c.iconvName;
      }
    }
  return "IBM037";
}

// iconv's conversion of the whole text; empty when it fails.
std::string Convert(const std::string& in, const char* to, const char* from) {
  rdx::Converter conv(to, from);
  std::string out(in.size() * 4 + 16, '\0');
  const int n = conv.Convert(in.data(), in.size(), out.data(), out.size());
  if (n < 0) return {};
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

int main() {
  struct Tally {
    int right = 0, total = 0;
  };
  std::map<std::string, Tally> shortFiles, longFiles;
  std::vector<std::string> wrong;
  int skipped = 0;
  for (const Sample& s : Samples()) {
    for (const bool isLong : {false, true}) {
      // Short: the first sentence. Long: every sentence, forty times over.
      std::string utf8;
      const int rounds = isLong ? 40 : 1;
      for (int r = 0; r < rounds; ++r)
        for (const char* sentence : s.sentences) {
          utf8 += sentence;
          utf8 += '\n';
          if (!isLong) break;
        }
      // One line at a time, each ended by NL, as a printer's lines are.
      std::string scs;
      size_t from = 0;
      bool ok = true;
      while (from < utf8.size()) {
        const size_t nl = utf8.find('\n', from);
        const std::string line = Convert(utf8.substr(from, nl - from), s.iconvName, "UTF-8");
        if (line.empty()) ok = false;
        scs += line + '\x15';
        from = nl + 1;
      }
      if (!ok) {
        ++skipped;
        std::printf("skipped: %s is not all in %s\n", s.language, s.iconvName);
        continue;
      }
      scsjob::MemorySource source(scs);
      const scsjob::CodePageGuess g = scsjob::DetectCodePage(source);
      const std::string truth = Convert(scs, "UTF-8", IconvName(s.codePage));
      const std::string read = Convert(scs, "UTF-8", IconvName(g.codePage));
      Tally& t = (isLong ? longFiles : shortFiles)[s.family];
      ++t.total;
      if (read == truth && !truth.empty()) {
        ++t.right;
      } else {
        wrong.push_back(std::string(s.language) + (isLong ? " (long)" : " (short)") + ": " +
                        std::to_string(s.codePage) + " read as " + g.Describe());
      }
    }
  }
  std::printf("\n| family | short files right | long files right |\n|---|---|---|\n");
  Tally allShort, allLong;
  for (const auto& [family, t] : shortFiles) {
    const Tally& l = longFiles[family];
    std::printf("| %s | %d of %d | %d of %d |\n", family.c_str(), t.right, t.total, l.right,
                l.total);
    allShort.right += t.right, allShort.total += t.total;
    allLong.right += l.right, allLong.total += l.total;
  }
  std::printf("| all | %d of %d | %d of %d |\n", allShort.right, allShort.total, allLong.right,
              allLong.total);
  if (!wrong.empty()) std::printf("\nread otherwise:\n");
  for (const std::string& w : wrong) std::printf("  %s\n", w.c_str());
  if (skipped != 0) std::printf("%d files skipped\n", skipped);

  // The time for a 100 MB input: the sample alone is read.
  std::string big;
  const std::string line = Convert("Die Prüfung der Schäden übernimmt der Außendienst.",
                                   "IBM273", "UTF-8") + '\x15';
  big.reserve(100u << 20);
  while (big.size() < (100u << 20)) big += line;
  scsjob::MemorySource source(std::move(big));
  scsjob::DetectCodePage(source);  // tables built once, as in any process that detects twice
  const auto start = std::chrono::steady_clock::now();
  const scsjob::CodePageGuess g = scsjob::DetectCodePage(source);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("\n100 MB input: %s in %.1f ms\n", g.Describe().c_str(), ms);
  return 0;
}
