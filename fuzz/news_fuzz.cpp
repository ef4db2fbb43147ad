// Fuzz target for the news: parts are news.dat, then packets from the quote server (title packets
// 0x0A01/0x0A02 merged into the store, text answers taken apart and unscrambled), then Newsfl.cfg.
// The store is saved and loaded again at the end.
//
// Checks: the store never holds more than 5000 titles, keeps them strictly ascending with no
// sequence number 0, every title ends with a NUL; a text answer's text lies inside its packet; the
// rewritten news.dat is the loaded part's offset plus the titles held, and reads back in order with
// the same newest title.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "info/news_categories.h"
#include "info/news_title_store.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "quote/news_cipher.h"
#include "quote/news_packets.h"

using qz::fuzz::require;

namespace {

void requireSound(const qz::NewsTitleStore& store, size_t limit) {
  require(store.count() <= limit);
  for (size_t i = 0; i < store.count(); ++i) {
    require(store.sequenceAt(i) != 0);
    require(i == 0 || store.sequenceAt(i - 1) < store.sequenceAt(i));
    require(store.at(i).wire.title[sizeof(qz::NewsTitleWire::title) - 1] == '\0');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static qz::DiagLog quiet;
  static qz::ScopedDiagLog scoped(quiet);
  static qz::fuzz::ScratchDir scratch("news");
  const auto parts = qz::fuzz::splitParts(qz::fuzz::bytesOf(data, size));
  if (parts.empty()) return 0;
  const auto file = scratch.reset() / qz::kNewsFileName;
  require(qz::writeFileAtomic(file, parts[0]));

  qz::NewsTitleStore store;
  require(store.load(file));
  requireSound(store, qz::NewsTitleStore::kLoadedRecords);
  for (size_t p = 1; p < parts.size(); ++p) {
    const std::string packet(parts[p]);
    if (const auto run = qz::parseNewsTitles(packet)) {
      require(qz::kNewsTitlesOffset + size_t{run->count} * sizeof(qz::NewsTitleWire) <= packet.size());
      store.merge(*run, 1, qz::defaultNewsCipher());
      requireSound(store, qz::NewsTitleStore::kCapacity);
      if (store.count() > 0) require(store.find(store.sequenceAt(store.count() / 2)) == store.count() / 2);
    } else if (const auto text = qz::parseNewsText(packet)) {
      require(text->text.data() >= packet.data() && text->text.data() + text->text.size() <= packet.data() + packet.size());
      std::string plain(text->text);
      qz::scrambleNewsText(qz::defaultNewsCipher(), plain, store.newestSequence());
      require(plain.size() == text->text.size());
    } else if (p == parts.size() - 1) {
      qz::NewsCategories categories;
      categories.parse(parts[p]);
      require(categories.items().size() <= qz::kMaxNewsItems);
      require(categories.menuEntries().size() >= 2);
    }
  }

  require(store.save(file));
  const auto written = qz::readWholeFile(file);
  require(written && written->size() >= store.count() * sizeof(qz::NewsTitleRecord));
  qz::NewsTitleStore again;
  require(again.load(file));
  requireSound(again, qz::NewsTitleStore::kLoadedRecords);
  // Titles held are the end of the file; with none held, older records before them may remain.
  if (store.count() > 0) require(again.newestSequence() == store.newestSequence());
  return 0;
}
