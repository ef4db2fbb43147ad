#include "trade/api/flow_store.h"

#include <charconv>
#include <optional>

#include "platform/file_util.h"

namespace qz {

namespace {

const char* const kFileNames[] = {kFlowTradingDayFile, kFlowPrivateFile, kFlowPublicFile, kFlowDialogFile,
                                  kFlowQueryFile};

// The first line of a file as a number; nullopt when missing or not a number.
template <class T>
std::optional<T> readNumber(const std::filesystem::path& path) {
  const auto bytes = readWholeFile(path);
  if (!bytes) return std::nullopt;
  std::string_view text(*bytes);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

bool isTradingDay(std::string_view day) {
  if (day.size() != 8) return false;
  for (char c : day)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

FlowStore::FlowStore(std::filesystem::path dir) : m_dir(std::move(dir)) {
  std::error_code ec;
  if (m_dir.empty()) m_dir = ".";
  std::filesystem::create_directories(m_dir, ec);
  const auto day = readWholeFile(m_dir / kFlowTradingDayFile);
  std::string_view text = day ? std::string_view(*day) : std::string_view();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // Sequences without the day they belong to cannot be trusted: they then start from 0.
  if (!isTradingDay(text)) return;
  m_day = std::string(text);
  m_private = readNumber<uint32_t>(m_dir / kFlowPrivateFile).value_or(0);
  m_public = readNumber<uint32_t>(m_dir / kFlowPublicFile).value_or(0);
  m_dialog = readNumber<int32_t>(m_dir / kFlowDialogFile).value_or(0);
  m_query = readNumber<int32_t>(m_dir / kFlowQueryFile).value_or(0);
}

uint32_t FlowStore::sequence(TraderTopic topic) const {
  switch (topic) {
    case TraderTopic::Private: return m_private;
    case TraderTopic::Public: return m_public;
    case TraderTopic::Dialog: break;
  }
  return 0;
}

void FlowStore::setTradingDay(std::string_view day) {
  if (!isTradingDay(day) || day == m_day) return;
  m_day = std::string(day);
  m_private = m_public = 0;
  m_dialog = m_query = 0;
  for (bool& dirty : m_dirty) dirty = true;
  flush();
}

void FlowStore::noteReturn(TraderTopic topic, uint32_t sequence) {
  uint32_t* stored = topic == TraderTopic::Private ? &m_private : topic == TraderTopic::Public ? &m_public : nullptr;
  if (!stored || sequence <= *stored) return;
  *stored = sequence;
  m_dirty[topic == TraderTopic::Private ? Private : Public] = true;
}

void FlowStore::noteAnswer(bool query, int32_t requestId) {
  int32_t& stored = query ? m_query : m_dialog;
  if (stored == requestId) return;
  stored = requestId;
  m_dirty[query ? Query : Dialog] = true;
}

bool FlowStore::dirty() const {
  for (bool d : m_dirty)
    if (d) return true;
  return false;
}

bool FlowStore::flush() {
  bool ok = true;
  for (int file = 0; file < FileCount; ++file) {
    if (!m_dirty[file]) continue;
    std::string text;
    switch (file) {
      case Day: text = m_day; break;
      case Private: text = std::to_string(m_private); break;
      case Public: text = std::to_string(m_public); break;
      case Dialog: text = std::to_string(m_dialog); break;
      case Query: text = std::to_string(m_query); break;
    }
    text += '\n';
    // Not forced to disk: an older sequence after a power failure only replays returns again.
    if (writeFileAtomic(m_dir / kFileNames[file], text, false, false)) {
      m_dirty[file] = false;
    } else {
      ok = false;
    }
  }
  return ok;
}

}  // namespace qz
