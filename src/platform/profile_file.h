#pragma once
// Profile (INI) files as the terminal's configuration files have always been read and written:
// "[section]" headers and "key=value" lines, names matched without regard to ASCII case, and the
// file kept as the user wrote it (comments, blank lines, order, line ends, bytes of lines we did
// not change). Files are GBK on disk; this API speaks UTF-8.
//
// Reading rules:
// - Section and key names are trimmed of spaces and tabs and compared with ASCII case folding;
//   other characters (Chinese names) compare byte for byte. The first spelling seen is the one
//   reported and kept in the file.
// - A section that appears twice is one section: the keys of the later part follow those of the
//   first. A key that appears twice in a section reads as its first value.
// - Values are trimmed of spaces and tabs; a value enclosed in a matching pair of double or single
//   quotes loses that one pair.
// - A header's name ends at its first ']'; text after it is ignored.
// - Lines starting with ';' or '#', blank lines and lines that are neither a header nor a
//   "key=value" line are kept on save but carry no meaning. So do keys above the first header.
// - A file that starts with a UTF-8 byte order mark is read (and written back) as UTF-8 with its
//   mark, since a user's editor made it so; every other file is GBK.
//
// Writing rules:
// - Setters change memory only and report whether anything changed; save() writes the whole file
//   atomically, and only when something changed, so an unchanged file is never touched.
// - A changed value rewrites only its own line; a new key goes after the last non-blank line of its
//   section, a new section at the end of the file. New lines use the file's line ends (CRLF for a
//   new file).
// - A value that would not read back as given (surrounding blanks, or already enclosed in quotes)
//   is written inside double quotes, so getString() after a reload returns exactly what was set.
// - Names and values containing NUL, CR or LF are refused (the setter returns false and nothing
//   changes): they cannot be stored in a line-based file. So are key names that could not be
//   read back as that key: empty, containing '=', or starting with '[', ';' or '#'; and section
//   names containing ']'.
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qz {

class ProfileFile {
 public:
  ProfileFile() = default;
  // Loads `path` if the file exists; otherwise starts empty with that path, to be created on save.
  explicit ProfileFile(std::filesystem::path path);

  // Replaces the contents with the file at `path`. Returns false if it cannot be read; the object
  // is then empty but keeps `path`, so a later save creates the file.
  bool load(const std::filesystem::path& path);
  // Reads a profile from its file contents (GBK, or UTF-8 after a byte-order mark); no path.
  void loadFromBytes(std::string_view bytes);
  const std::filesystem::path& path() const { return m_path; }

  std::string getString(std::string_view section, std::string_view key, std::string_view def = {}) const;
  // Reads like the old integer profile read: a missing key or an empty value gives `def`;
  // otherwise optional blanks, an optional sign and the leading decimal digits ("12abc" -> 12,
  // "abc" -> 0). Values beyond the int range saturate.
  int getInt(std::string_view section, std::string_view key, int def = 0) const;
  bool hasKey(std::string_view section, std::string_view key) const;
  bool hasSection(std::string_view section) const;
  // Section names in file order.
  std::vector<std::string> sections() const;
  // Distinct key names of a section in file order.
  std::vector<std::string> keys(std::string_view section) const;
  // Every key=value line of a section in file order, repeated keys included: list files (menus,
  // templates) are read line by line, and a repeated name there is still an item of the list.
  std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

  bool setString(std::string_view section, std::string_view key, std::string_view value);
  bool setInt(std::string_view section, std::string_view key, int value);
  // Removes every line of the key in the section (a repeated key would otherwise reappear).
  bool deleteKey(std::string_view section, std::string_view key);
  // Removes the section's headers and all their lines, comments included.
  bool deleteSection(std::string_view section);
  bool dirty() const { return m_dirty; }

  // Writes the file if anything changed. True when there was nothing to write or it was written;
  // false (the old file untouched, the changes still pending) when writing failed or no path is set.
  bool save();
  // Writes the whole file to `path` whether or not it changed, and makes `path` this file's path.
  bool saveAs(const std::filesystem::path& path);

  // Write-through forms: set, then save at once. False if the value was refused or saving failed.
  bool writeString(std::string_view section, std::string_view key, std::string_view value);
  bool writeInt(std::string_view section, std::string_view key, int value);

 private:
  enum class LineKind { Blank, Other, Entry, Removed };
  enum class LineEnd { None, Lf, CrLf };
  enum class SetResult { Refused, Unchanged, Changed };

  struct Line {
    std::string raw;  // bytes as on disk (GBK or UTF-8), without the line end
    std::string key;  // UTF-8, trimmed; entries only
    std::string value;  // UTF-8, trimmed and unquoted; entries only
    LineKind kind = LineKind::Other;
    LineEnd end = LineEnd::None;
  };
  // A header line and the lines up to the next header. Block 0 has no header: the lines above the
  // first section.
  struct Block {
    std::string folded;  // folded section name; empty for block 0
    std::string headerRaw;
    LineEnd headerEnd = LineEnd::None;
    bool removed = false;
    std::vector<Line> lines;
  };
  struct LineRef {
    size_t block = 0;
    size_t line = 0;
  };
  struct Section {
    std::string name;  // first spelling
    std::vector<size_t> blocks;  // in file order
    std::unordered_map<std::string, LineRef> keyIndex;  // folded key -> its first line
  };

  void clear();
  void parse(std::string_view bytes);
  std::string serialize() const;
  std::string toText(std::string_view raw) const;
  std::string toRaw(std::string_view text) const;
  const Section* findSection(std::string_view section) const;
  const Line* findEntry(std::string_view section, std::string_view key) const;
  SetResult set(std::string_view section, std::string_view key, std::string_view value);
  void appendLineAtEnd(std::string raw, LineKind kind);

  std::filesystem::path m_path;
  std::vector<Block> m_blocks{Block{}};
  std::unordered_map<std::string, Section> m_sections;  // folded name -> section
  LineEnd m_lineEnd = LineEnd::CrLf;
  bool m_utf8 = false;
  bool m_dirty = false;
};

}  // namespace qz
