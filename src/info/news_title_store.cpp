#include "info/news_title_store.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "info/insert_search.h"
#include "platform/diag_log.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"

namespace qz {

NewsTitleStore::NewsTitleStore() {
  // One block for the whole store: inserts and evictions are moves inside it.
  m_titles.reserve(kCapacity);
}

namespace {

constexpr size_t kTitleWidth = sizeof(NewsTitleWire::title);

// The title field holds its text and NULs after it, at least one: text that fills the field is
// cut at a character boundary, and whatever followed a NUL is cleared.
void terminateTitle(char (&title)[kTitleWidth]) {
  size_t length = strnlen(title, kTitleWidth);
  if (length == kTitleWidth) length = gbkSafePrefixLength(std::string_view(title, kTitleWidth), kTitleWidth - 1);
  std::memset(title + length, 0, kTitleWidth - length);
}

}  // namespace

NewsTitleRecord NewsTitleStore::toStored(const NewsTitleWire& wire, uint16_t sourceId, const NewsCipher& cipher) {
  NewsTitleRecord r;
  r.wire = wire;
  r.sourceId = sourceId;
  char* title = r.wire.title;
  size_t end = kTitleWidth;
  while (end > 0 && (title[end - 1] == ' ' || title[end - 1] == '\0')) --end;
  std::memset(title + end, 0, kTitleWidth - end);
  // A NUL inside the text ends it; what follows is not shown.
  const size_t length = strnlen(title, kTitleWidth);
  std::memset(title + length, 0, kTitleWidth - length);
  scrambleNewsTitle(cipher, std::span<char>(title, length), wire.sequence, wire.category);
  terminateTitle(r.wire.title);
  return r;
}

std::string NewsTitleStore::titleText(const NewsTitleRecord& record) {
  return gbkToUtf8(fixedField(record.wire.title, kTitleWidth));
}

// ---------------------------------------------------------------- news.dat

bool NewsTitleStore::load(const std::filesystem::path& file) {
  m_titles.clear();
  m_writeOffset = 0;
  const auto bytes = readWholeFile(file);
  if (!bytes) return false;
  const size_t records = bytes->size() / sizeof(NewsTitleRecord);
  const size_t first = records > kLoadedRecords ? records - kLoadedRecords : 0;
  m_writeOffset = static_cast<uint64_t>(first) * sizeof(NewsTitleRecord);
  std::vector<NewsTitleRecord> loaded(records - first);
  if (!loaded.empty()) std::memcpy(loaded.data(), bytes->data() + m_writeOffset, loaded.size() * sizeof(NewsTitleRecord));
  // Kept from the newest down: a record stays when it is non-zero and older than the one kept
  // after it, so the titles held are strictly ascending whatever the file holds.
  std::vector<NewsTitleRecord> kept;
  kept.reserve(loaded.size());
  uint32_t after = 0;
  for (size_t i = loaded.size(); i-- > 0;) {
    const uint32_t seq = loaded[i].wire.sequence;
    if (seq == 0 || (after != 0 && seq >= after)) continue;
    terminateTitle(loaded[i].wire.title);
    kept.push_back(loaded[i]);
    after = seq;
  }
  if (kept.size() != loaded.size())
    diagLog().write("Error: " + file.filename().string() + ": " + std::to_string(loaded.size() - kept.size()) +
                    " records out of order or without a sequence number dropped");
  m_titles.assign(kept.rbegin(), kept.rend());
  return true;
}

bool NewsTitleStore::save(const std::filesystem::path& file) const {
  std::string out;
  if (m_writeOffset > 0) {
    // The records before the loaded ones stay as they are.
    const auto existing = readWholeFile(file);
    if (existing && existing->size() >= m_writeOffset) out.assign(*existing, 0, static_cast<size_t>(m_writeOffset));
  }
  out.append(reinterpret_cast<const char*>(m_titles.data()), m_titles.size() * sizeof(NewsTitleRecord));
  return writeFileAtomic(file, out);
}

// ---------------------------------------------------------------- merging

void NewsTitleStore::evict(size_t k) {
  k = std::min(k, m_titles.size());
  if (k == 0) return;
  if (m_onEvict) m_onEvict(k < m_titles.size() ? m_titles[k].wire.sequence : 0);
  m_titles.erase(m_titles.begin(), m_titles.begin() + static_cast<std::ptrdiff_t>(k));
  m_writeOffset = 0;
}

void NewsTitleStore::insertAt(size_t position, const NewsTitleRecord& record) {
  m_titles.insert(m_titles.begin() + static_cast<std::ptrdiff_t>(position), record);
}

NewsTitleStore::MergeResult NewsTitleStore::merge(const NewsTitleRun& run, uint16_t sourceId, const NewsCipher& cipher) {
  if (run.count > kCapacity) {
    diagLog().write("Error: news title packet of " + std::to_string(run.count) + " titles refused");
    return MergeResult::Rejected;
  }
  std::vector<NewsTitleRecord> incoming;
  incoming.reserve(run.count);
  for (size_t i = 0; i < run.count; ++i) {
    const NewsTitleWire wire = run.at(i);
    if (wire.sequence != 0) incoming.push_back(toStored(wire, sourceId, cipher));
  }
  const auto bySequence = [](const NewsTitleRecord& a, const NewsTitleRecord& b) {
    return a.wire.sequence < b.wire.sequence;
  };
  const auto notAscending = [](const NewsTitleRecord& a, const NewsTitleRecord& b) {
    return a.wire.sequence >= b.wire.sequence;
  };
  if (std::adjacent_find(incoming.begin(), incoming.end(), notAscending) != incoming.end()) {
    // A repeated number keeps its last title, as the merge would.
    std::stable_sort(incoming.begin(), incoming.end(), bySequence);
    std::vector<NewsTitleRecord> unique;
    for (const NewsTitleRecord& r : incoming) {
      if (!unique.empty() && unique.back().wire.sequence == r.wire.sequence)
        unique.back() = r;
      else
        unique.push_back(r);
    }
    incoming = std::move(unique);
  }
  return mergeRecords(std::move(incoming));
}

NewsTitleStore::MergeResult NewsTitleStore::mergeRecords(std::vector<NewsTitleRecord> incoming) {
  const size_t n = incoming.size();
  if (n > kCapacity) return MergeResult::Rejected;
  if (n == 0) return MergeResult::Merged;
  if (m_titles.empty()) {
    m_titles = std::move(incoming);
    m_writeOffset = 0;
    return MergeResult::Merged;
  }
  const uint32_t firstIn = incoming.front().wire.sequence;
  const uint32_t lastIn = incoming.back().wire.sequence;
  if (newestSequence() < firstIn) {
    if (m_titles.size() + n > kCapacity) evict(m_titles.size() + n - kCapacity);
    m_titles.insert(m_titles.end(), incoming.begin(), incoming.end());
    return MergeResult::Merged;
  }
  if (lastIn >= oldestSequence()) {
    const auto keyAt = [this](size_t i) { return m_titles[i].wire.sequence; };
    for (size_t i = 0; i < n; ++i) {
      const NewsTitleRecord& t = incoming[i];
      const InsertPosition at = findInsertPosition(m_titles.size(), 0, m_titles.size() - 1, t.wire.sequence, keyAt);
      if (at.kind == InsertKind::Found) {
        m_titles[at.position] = t;
      } else if (at.kind == InsertKind::InsertBefore) {
        if (m_titles.size() < kCapacity) {
          insertAt(at.position, t);
        } else if (at.position > 0) {
          evict(1);
          insertAt(at.position - 1, t);
        }
        // Full, and older than every title held: it would be the next to go, so it is not kept.
      } else {
        const size_t remaining = n - i;
        if (m_titles.size() + remaining > kCapacity) evict(m_titles.size() + remaining - kCapacity);
        m_titles.insert(m_titles.end(), incoming.begin() + static_cast<std::ptrdiff_t>(i), incoming.end());
        break;
      }
    }
    return MergeResult::Merged;
  }
  // Every incoming title is older than the oldest held.
  if (m_titles.size() + n > kCapacity) return MergeResult::Dropped;
  m_titles.insert(m_titles.begin(), incoming.begin(), incoming.end());
  return MergeResult::Merged;
}

// ---------------------------------------------------------------- lookup

std::optional<size_t> NewsTitleStore::find(uint32_t key) const {
  if (m_titles.empty() || key == 0) return std::nullopt;
  size_t lo = 0;
  size_t hi = m_titles.size() - 1;
  const uint32_t first = sequenceAt(lo);
  const uint32_t last = sequenceAt(hi);
  if (key <= first) return key == first ? std::optional<size_t>(lo) : std::nullopt;
  if (key >= last) return key == last ? std::optional<size_t>(hi) : std::nullopt;
  // first < key < last, so hi >= lo + 2. The first probe guesses from the spread of the numbers.
  double d = static_cast<double>(last - key) / static_cast<double>(last - first);
  if (d < 0.4) d += 0.03;
  if (d > 0.6) d -= 0.03;
  const size_t e = static_cast<size_t>(d * static_cast<double>(hi - lo));
  size_t probe = e == 0 ? hi - 1 : hi - std::min(e, hi);
  if (probe <= lo) probe = lo + 1;
  while (true) {
    const uint32_t k = sequenceAt(probe);
    if (k == key) return probe;
    if (k < key)
      lo = probe;
    else
      hi = probe;
    if (hi - lo <= 1) break;
    probe = (lo + hi) / 2;
  }
  // The numbers were not in order after all: look at every title, the newest first.
  for (size_t i = m_titles.size(); i-- > 0;)
    if (sequenceAt(i) == key) return i;
  return std::nullopt;
}

const NewsTitleRecord* NewsTitleStore::title(uint32_t sequence) const {
  const auto i = find(sequence);
  return i ? &m_titles[*i] : nullptr;
}

}  // namespace qz
