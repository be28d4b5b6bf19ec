#include "platform/Registry.h"

#include <QString>
#include <QStringDecoder>
#include <algorithm>
#include <atomic>
#include <ctime>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <pwd.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

#include "platform/Codec1252.h"
#include "platform/FileRead.h"
#include "platform/ScopeGuard.h"
#include "platform/Timeouts.h"

namespace zplat {
namespace {

// ---------------------------------------------------------------------------
// In-memory form of one .reg file.

// Case folding of Windows-1252 letters, as the registry compares names.
inline unsigned char FoldChar(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;  // S caron
    case 0x8C: return 0x9C;  // OE
    case 0x8E: return 0x9E;  // Z caron
    case 0x9F: return 0xFF;  // Y diaeresis
    default: return c;
  }
}

std::string Fold(std::string_view s) {
  std::string out(s.size(), '\0');
  for (std::size_t i = 0; i < s.size(); ++i) out[i] = static_cast<char>(FoldChar(static_cast<unsigned char>(s[i])));
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  // Names of one key mostly differ in their last characters (numbers).
  if (FoldChar(static_cast<unsigned char>(a.back())) != FoldChar(static_cast<unsigned char>(b.back()))) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldChar(static_cast<unsigned char>(a[i])) != FoldChar(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

struct Value {
  // Wide: a text that Windows-1252 cannot hold, kept as UTF-8 in data.
  enum Kind : uint8_t { Str, DWord, Raw, Wide };
  std::string name;
  Kind kind = Str;
  std::string data;  // Str: the text; Raw: everything after '=' as it stood
  uint32_t dword = 0;
};

// Keys with many values find them through an index of folded names, kept
// complete at every change (a shared key is only read, never re-indexed);
// small keys (the usual case) search their few values directly.
constexpr std::size_t kIndexFrom = 64;

// Hash of a name as the registry compares names (folded).
inline uint32_t NameHash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (char c : name) h = (h ^ FoldChar(static_cast<unsigned char>(c))) * 16777619u;
  return h;
}

struct Key {
  std::string path;  // full path with the root name, components joined by '\\'
  std::vector<Value> values;
  // From kIndexFrom values on: an open-addressing table of value positions
  // + 1 (0 = free), at most half full, probed by the folded name's hash.
  std::vector<uint32_t> table;

  const Value* Find(std::string_view name) const {
    if (values.size() >= kIndexFrom) {
      const std::size_t mask = table.size() - 1;
      for (std::size_t i = NameHash(name) & mask;; i = (i + 1) & mask) {
        const uint32_t at = table[i];
        if (at == 0) return nullptr;
        if (SameName(values[at - 1].name, name)) return &values[at - 1];
      }
    }
    for (const auto& v : values)
      if (SameName(v.name, name)) return &v;
    return nullptr;
  }
  Value* Find(std::string_view name) { return const_cast<Value*>(static_cast<const Key*>(this)->Find(name)); }

  // Adds a value whose name is not in the key yet.
  Value& Add(Value v) {
    values.push_back(std::move(v));
    if (values.size() == kIndexFrom) Reindex(table.size() / 2);  // keeps what Reserve made room for
    else if (values.size() > kIndexFrom) Slot(values.size() - 1);
    return values.back();
  }

  // Replaces the value of that name or adds it.
  void Put(Value v) {
    if (Value* old = Find(v.name)) *old = std::move(v);
    else Add(std::move(v));
  }

  void Reserve(std::size_t more) {
    values.reserve(values.size() + more);
    if (values.size() + more >= kIndexFrom) Reindex(values.size() + more);
  }

  void Erase(std::vector<Value>::iterator it) {
    values.erase(it);
    if (values.size() >= kIndexFrom) Reindex(0);
    else table.clear();
  }

  // Rebuilds the table for at least `room` values.
  void Reindex(std::size_t room) {
    std::size_t n = 64;
    while (n < 2 * std::max(room, values.size()) + 2) n *= 2;
    table.assign(n, 0);
    if (values.size() < kIndexFrom) return;
    for (std::size_t i = 0; i < values.size(); ++i) Place(i);
  }

 private:
  void Place(std::size_t index) {
    const std::size_t mask = table.size() - 1;
    std::size_t i = NameHash(values[index].name) & mask;
    while (table[i] != 0) i = (i + 1) & mask;
    table[i] = static_cast<uint32_t>(index + 1);
  }
  // Enters a new value, growing the table to stay at most half full.
  void Slot(std::size_t index) {
    if (table.size() < 2 * values.size() + 2) Reindex(values.size() * 2);
    else Place(index);
  }
};

// A document shares its keys with the copies made of it: a copy costs a
// pointer per key, and a change copies only the key it changes.
struct Doc {
  std::vector<std::shared_ptr<Key>> keys;
  std::unordered_map<std::string, std::size_t> index;  // folded path -> keys[]

  const Key* Find(const std::string& path) const {
    auto it = index.find(Fold(path));
    return it == index.end() ? nullptr : keys[it->second].get();
  }
  // The key for a change: this document's own copy of it.
  Key* FindMutable(const std::string& path) {
    auto it = index.find(Fold(path));
    return it == index.end() ? nullptr : &Own(it->second);
  }
  Key& Own(std::size_t i) {
    if (keys[i].use_count() > 1) keys[i] = std::make_shared<Key>(*keys[i]);
    return *keys[i];
  }

  Key& Ensure(const std::string& path) {
    std::string folded = Fold(path);
    auto it = index.find(folded);
    if (it != index.end()) return Own(it->second);
    keys.push_back(std::make_shared<Key>());
    keys.back()->path = path;
    index.emplace(std::move(folded), keys.size() - 1);
    return *keys.back();
  }

  // Creates the key and the parents it lacks (below the root), as an export lists them.
  Key& EnsureWithParents(const std::string& path) {
    std::size_t pos = path.find('\\');
    while (pos != std::string::npos) {
      pos = path.find('\\', pos + 1);
      if (pos == std::string::npos) break;
      const std::string parent = path.substr(0, pos);
      if (!index.count(Fold(parent))) Ensure(parent);
    }
    return Ensure(path);
  }

  // The key itself or any key below it; a root always exists.
  bool Exists(const std::string& path) const {
    if (path.find('\\') == std::string::npos) return true;
    const std::string folded = Fold(path);
    if (index.count(folded)) return true;
    const std::string prefix = folded + '\\';
    for (const auto& [p, i] : index)
      if (p.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
  }

  bool Remove(const std::string& path) {
    const std::string folded = Fold(path);
    const std::string prefix = folded + '\\';
    const std::size_t before = keys.size();
    keys.erase(std::remove_if(keys.begin(), keys.end(),
                              [&](const std::shared_ptr<Key>& k) {
                                const std::string f = Fold(k->path);
                                return f == folded || f.compare(0, prefix.size(), prefix) == 0;
                              }),
               keys.end());
    if (keys.size() == before) return false;
    Reindex();
    return true;
  }

  void Reindex() {
    index.clear();
    for (std::size_t i = 0; i < keys.size(); ++i) index.emplace(Fold(keys[i]->path), i);
  }
};

// ---------------------------------------------------------------------------
// Parsing. Anything that does not parse is skipped; nothing here may fail on
// a corrupt file.

std::string_view TrimWs(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Splits a key path at '\', dropping empty components. Components with
// control characters would break the line format: refused.
std::optional<std::string> NormalizePath(std::string_view path) {
  std::string out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('\\', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view comp = path.substr(i, j - i);
    if (!comp.empty()) {
      for (char c : comp)
        if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (!out.empty()) out.push_back('\\');
      out.append(comp);
    }
    i = j + 1;
  }
  return out;
}

// Reads a quoted text starting at s[pos] == '"'; pos ends after the closing quote.
std::optional<std::string> ReadQuoted(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string out;
  std::size_t i = pos + 1;
  for (;;) {
    // The run up to the next quote or escape is taken whole.
    std::size_t stop = i;
    while (stop < s.size() && s[stop] != '"' && s[stop] != '\\') ++stop;
    out.append(s.substr(i, stop - i));
    if (stop >= s.size()) return std::nullopt;
    if (s[stop] == '"') {
      pos = stop + 1;
      return out;
    }
    if (stop + 1 >= s.size()) {  // a lone backslash at the end stands for itself
      out.push_back('\\');
      return std::nullopt;
    }
    out.push_back(s[stop + 1]);
    i = stop + 2;
  }
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameName(s.substr(0, prefix.size()), prefix);
}

// "hex(1):" data: UTF-16LE text with a terminating zero, as an export writes
// texts that hold line breaks or characters beyond Windows-1252.
std::optional<QString> DecodeHexText(std::string_view list) {
  std::string bytes;
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && (list[i] == ' ' || list[i] == '\t' || list[i] == ',')) ++i;
    if (i >= list.size()) break;
    if (i + 1 >= list.size()) return std::nullopt;
    const int hi = HexDigit(list[i]), lo = HexDigit(list[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
    if (i < list.size() && list[i] != ',' && list[i] != ' ' && list[i] != '\t') return std::nullopt;
  }
  if (bytes.size() % 2) return std::nullopt;
  QString text;
  for (std::size_t k = 0; k + 1 < bytes.size(); k += 2)
    text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) |
                                            (static_cast<unsigned char>(bytes[k + 1]) << 8))));
  if (!text.isEmpty() && text.back() == QChar(0)) text.chop(1);
  return text;
}

// A text the 8-bit form holds as it is.
bool FitsAnsi(const QString& text) { return FromAnsi(ToAnsi(text)) == text; }

// Sets a string value from wide text: 8-bit where that loses nothing.
void SetText(Value& v, const QString& text) {
  if (FitsAnsi(text)) {
    v.kind = Value::Str;
    v.data = ToAnsi(text);
  } else {
    v.kind = Value::Wide;
    const QByteArray utf8 = text.toUtf8();
    v.data.assign(utf8.constData(), static_cast<std::size_t>(utf8.size()));
  }
}

QString TextOf(const Value& v) {
  if (v.kind != Value::Wide) return FromAnsi(v.data);
  // A text may itself start with U+FEFF; it is no byte-order mark here.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
  return utf8.decode(QByteArrayView(v.data.data(), static_cast<qsizetype>(v.data.size())));
}

// The 8-bit form of a string value (a wide one loses what 8 bits cannot hold).
std::string AnsiOf(const Value& v) { return v.kind == Value::Wide ? ToAnsi(TextOf(v)) : v.data; }

bool IsText(const Value& v) { return v.kind == Value::Str || v.kind == Value::Wide; }

void ParseValueLine(std::string_view line, Key& key) {
  std::size_t pos = 0;
  std::string name;
  if (line[0] == '@') {
    pos = 1;
  } else {
    auto n = ReadQuoted(line, pos);
    if (!n) return;
    name = std::move(*n);
  }
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  if (pos >= line.size() || line[pos] != '=') return;
  std::string_view rhs = TrimWs(line.substr(pos + 1));
  if (rhs.empty()) return;
  Value v;
  v.name = std::move(name);
  if (rhs[0] == '"') {
    std::size_t p = 0;
    auto text = ReadQuoted(rhs, p);
    if (!text || !TrimWs(rhs.substr(p)).empty()) return;
    v.kind = Value::Str;
    v.data = std::move(*text);
  } else if (StartsWithNoCase(rhs, "dword:")) {
    std::string_view hex = rhs.substr(6);
    if (hex.empty() || hex.size() > 8) return;
    uint32_t d = 0;
    for (char c : hex) {
      const int h = HexDigit(c);
      if (h < 0) return;
      d = d * 16 + static_cast<uint32_t>(h);
    }
    v.kind = Value::DWord;
    v.dword = d;
  } else if (StartsWithNoCase(rhs, "hex(1):")) {
    auto text = DecodeHexText(rhs.substr(7));
    if (!text) return;
    SetText(v, *text);
  } else if (rhs == "-") {
    return;  // deletion entry of an import file
  } else {
    // Other types (binary, multi-string, ...): kept as they stand so that
    // rewriting the file does not lose them; they read as nothing.
    v.kind = Value::Raw;
    v.data = std::string(rhs);
  }
  key.Put(std::move(v));
}

Doc Parse(const std::string& raw) {
  std::string converted;  // only for a UTF-16 file
  std::string_view all(raw);
  if (raw.size() >= 2 && static_cast<unsigned char>(raw[0]) == 0xFF && static_cast<unsigned char>(raw[1]) == 0xFE) {
    // A file saved by the Windows registry editor: UTF-16LE.
    QString text;
    for (std::size_t k = 2; k + 1 < raw.size(); k += 2)
      text.append(QChar(static_cast<char16_t>(static_cast<unsigned char>(raw[k]) |
                                              (static_cast<unsigned char>(raw[k + 1]) << 8))));
    converted = ToAnsi(text);
    all = converted;
  } else if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    all.remove_prefix(3);
  }

  Doc doc;
  Key* current = nullptr;
  std::size_t pos = 0;
  std::string joined;
  while (pos < all.size()) {
    std::size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = TrimWs(all.substr(pos, end - pos));
    pos = end + 1;
    // Hex lists continue on the next line after a trailing '\'.
    if (!line.empty() && line.back() == '\\' && line.front() != '[' && line.find("=\"") == std::string_view::npos) {
      joined.assign(line.substr(0, line.size() - 1));
      while (pos < all.size()) {
        end = all.find('\n', pos);
        if (end == std::string_view::npos) end = all.size();
        std::string_view next = TrimWs(all.substr(pos, end - pos));
        // Only hex lists continue; anything else starts a line of its own.
        if (next.find_first_not_of("0123456789abcdefABCDEF, \t\\") != std::string_view::npos) break;
        pos = end + 1;
        if (!next.empty() && next.back() == '\\') {
          joined.append(next.substr(0, next.size() - 1));
        } else {
          joined.append(next);
          break;
        }
      }
      line = joined;
    }
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      current = nullptr;
      const std::size_t close = line.rfind(']');
      if (close == std::string_view::npos || close < 2) continue;
      std::string_view inner = line.substr(1, close - 1);
      if (inner[0] == '-') continue;  // key deletion entry
      auto path = NormalizePath(inner);
      if (!path || path->empty()) continue;
      current = &doc.Ensure(*path);
      // Room for the lines up to the next key, so a key of many values
      // grows its list and index once.
      const std::size_t next = all.find("\n[", pos);
      const std::size_t lines = static_cast<std::size_t>(
          std::count(all.begin() + static_cast<std::ptrdiff_t>(std::min(pos, all.size())),
                     next == std::string_view::npos ? all.end() : all.begin() + static_cast<std::ptrdiff_t>(next), '\n'));
      current->Reserve(lines + 1);
      continue;
    }
    if (!current || (line[0] != '"' && line[0] != '@')) continue;
    ParseValueLine(line, *current);
  }
  return doc;
}

// ---------------------------------------------------------------------------
// Writing.

void AppendQuoted(std::string& out, std::string_view s) {
  out.push_back('"');
  for (;;) {
    std::size_t k = 0;
    while (k < s.size() && s[k] != '"' && s[k] != '\\') ++k;
    out.append(s.substr(0, k));
    if (k == s.size()) break;
    out.push_back('\\');
    out.push_back(s[k]);
    s.remove_prefix(k + 1);
  }
  out.push_back('"');
}

// The sort key of a path, as the registry editor lists keys: parents before
// children, components compared without regard to case (folded, with the
// separator below every other character).
std::string SortKey(std::string_view path) {
  std::string f = Fold(path);
  for (char& c : f)
    if (c == '\\') c = '\0';
  return f;
}

bool NeedsHex(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20) return true;
  return false;
}

std::string Serialize(const Doc& doc) {
  std::vector<std::pair<std::string, const Key*>> sorted;
  sorted.reserve(doc.keys.size());
  std::size_t estimate = 64;
  for (const auto& k : doc.keys) {
    sorted.emplace_back(SortKey(k->path), k.get());
    estimate += k->path.size() + 4;
    for (const auto& v : k->values) estimate += v.name.size() + v.data.size() + 8;
  }
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return static_cast<std::string_view>(a.first) < static_cast<std::string_view>(b.first);
  });
  std::vector<const Key*> order;
  order.reserve(sorted.size());
  for (const auto& [sortKey, k] : sorted) order.push_back(k);

  std::string out = "Windows Registry Editor Version 5.00\n\n";
  out.reserve(estimate + estimate / 8);
  char buf[32];
  for (const Key* k : order) {
    out += '[';
    out += k->path;
    out += "]\n";
    for (const auto& v : k->values) {
      if (v.name.empty())
        out += '@';
      else
        AppendQuoted(out, v.name);
      out += '=';
      switch (v.kind) {
        case Value::Str:
        case Value::Wide:
          if (v.kind == Value::Wide || NeedsHex(v.data)) {
            out += "hex(1):";
            const QString text = TextOf(v);
            for (qsizetype i = 0; i <= text.size(); ++i) {
              const char16_t c = i < text.size() ? text[i].unicode() : 0;
              std::snprintf(buf, sizeof buf, i ? ",%02x,%02x" : "%02x,%02x", c & 0xFF, c >> 8);
              out += buf;
            }
          } else {
            AppendQuoted(out, v.data);
          }
          break;
        case Value::DWord:
          std::snprintf(buf, sizeof buf, "dword:%08x", v.dword);
          out += buf;
          break;
        case Value::Raw:
          out += v.data;
          break;
      }
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------------------------
// Files, lock, cache.

const char* RootName(RegRoot root) {
  return root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

std::string HomeDir() {
  if (const char* h = std::getenv("HOME"); h && *h) return h;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string DirOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : (slash == 0 ? std::string("/") : path.substr(0, slash));
}

bool MakeDirs(const std::string& dir) {
  struct stat st{};
  if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (dir.empty() || dir == "/") return false;
  if (!MakeDirs(DirOf(dir))) return false;
  return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

// Files this large are not registry files: read as empty, never replaced.
constexpr std::size_t kMaxFile = 64u << 20;

// What the registry did with its files, for tests and benchmarks.
std::atomic<uint64_t> g_fileReads{0}, g_parses{0}, g_stores{0};

// The parsed form of the bytes last seen per file, with the file's identity
// (device, inode, size, change and modification times) at that moment.
// While the identity is unchanged the file is not read again, but only once
// the entry is trusted: the file was last changed well before it was read,
// so a later rewrite in place cannot carry the same time stamps. Until then
// every read compares the bytes (an editor that rewrites the file within
// one clock tick is still seen).
struct FileId {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  struct timespec mtime{}, ctime{};
  bool operator==(const FileId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

FileId IdOf(const struct stat& st) {
  FileId id;
  id.dev = st.st_dev;
  id.ino = st.st_ino;
  id.size = st.st_size;
  id.mtime = st.st_mtim;
  id.ctime = st.st_ctim;
  return id;
}

// Time stamps this close to the moment of reading may still be shared with
// a later change (coarse file-system clocks).
bool SettledBefore(const FileId& id, const struct timespec& readAt) {
  auto ns = [](const struct timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  const int64_t margin = static_cast<int64_t>(TimeoutMs("RegistrySettle", 2000)) * 1000000;
  return std::max(ns(id.mtime), ns(id.ctime)) + margin < ns(readAt);
}

struct CacheEntry {
  std::string bytes;
  std::shared_ptr<const Doc> doc;
  FileId id;
  bool trusted = false;
};

std::mutex g_cacheMutex;
std::unordered_map<std::string, CacheEntry>& Cache() {
  static std::unordered_map<std::string, CacheEntry> cache;
  return cache;
}

void Remember(const std::string& path, std::string bytes, std::shared_ptr<const Doc> doc, const FileId& id,
              bool trusted) {
  std::lock_guard<std::mutex> lock(g_cacheMutex);
  auto& cache = Cache();
  if (cache.size() > 32 && !cache.count(path)) cache.clear();  // test runs use many folders
  cache[path] = CacheEntry{std::move(bytes), std::move(doc), id, trusted};
}

const std::shared_ptr<const Doc>& EmptyDoc() {
  static const std::shared_ptr<const Doc> empty = std::make_shared<const Doc>();
  return empty;
}

struct timespec Now() {
  struct timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return t;
}

// The file as it is on disk now: a missing file is empty; nullptr when it
// exists but cannot be read whole (no permission, read error, not a plain
// file, too large). Readers take that as empty; writers refuse, so a file
// they could not read is never replaced by their one change.
std::shared_ptr<const Doc> Load(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? EmptyDoc() : nullptr;
  zplat::ScopeGuard closeFd([fd] { close(fd); });
  struct stat st{};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
  const FileId id = IdOf(st);
  const struct timespec readAt = Now();
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = Cache().find(path);
    if (it != Cache().end() && it->second.trusted && it->second.id == id) return it->second.doc;
  }
  std::string bytes;
  if (ReadRegularFile(fd, kMaxFile, bytes) != FileReadResult::Ok) return nullptr;
  g_fileReads.fetch_add(1, std::memory_order_relaxed);
  const bool trusted = SettledBefore(id, readAt);
  {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = Cache().find(path);
    if (it != Cache().end() && it->second.bytes == bytes) {
      it->second.id = id;
      it->second.trusted = trusted;
      return it->second.doc;
    }
  }
  g_parses.fetch_add(1, std::memory_order_relaxed);
  auto doc = std::make_shared<const Doc>(Parse(bytes));
  Remember(path, std::move(bytes), doc, id, trusted);
  return doc;
}

// Why the last write of this thread failed, for the user.
thread_local std::string t_failure;

void Failed(const std::string& what, int err) { t_failure = what + ": " + std::strerror(err); }

// Why a file that a writer must read first could not be read.
void FailedToRead(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) t_failure = path + ": " + std::strerror(EISDIR);
  else if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) t_failure = path + ": not a regular file";
  else Failed(path, access(path.c_str(), R_OK) != 0 ? errno : EIO);
}

// Takes the root's write lock; -1 when the folder or the lock file cannot be
// created (a root that is not writable).
int Lock(const std::string& path) {
  if (!MakeDirs(DirOf(path))) {
    Failed(DirOf(path), errno ? errno : ENOTDIR);
    return -1;
  }
  const std::string lockPath = path + ".lock";
  const int fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    Failed(lockPath, errno);
    return -1;
  }
  while (flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      Failed(lockPath, errno);
      close(fd);
      return -1;
    }
  }
  return fd;
}

void Unlock(int fd) {
  if (fd >= 0) close(fd);  // releases the flock
}

bool WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Replaces the file atomically; the caller holds the lock.
bool Store(const std::string& path, std::shared_ptr<const Doc> doc) {
  const std::string dir = DirOf(path);
  const auto slash = path.rfind('/');
  std::string tmp = dir + "/." + path.substr(slash + 1) + ".XXXXXX";
  const int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    Failed(path, errno);
    return false;
  }
  mode_t mode = 0644;
  struct stat old{};
  if (stat(path.c_str(), &old) == 0) mode = old.st_mode & 07777;
  std::string bytes = Serialize(*doc);
  errno = 0;
  const bool ok = fchmod(fd, mode) == 0 && WriteAll(fd, bytes) && fsync(fd) == 0;
  if (!ok) Failed(path, errno ? errno : EIO);
  close(fd);
  if (ok && rename(tmp.c_str(), path.c_str()) != 0) {
    Failed(path, errno);
    unlink(tmp.c_str());
    return false;
  }
  if (!ok) {
    unlink(tmp.c_str());
    return false;
  }
  if (const int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    fsync(dfd);  // makes the rename itself durable
    close(dfd);
  }
  g_stores.fetch_add(1, std::memory_order_relaxed);
  struct stat now{};
  // Just written, so never trusted by its time stamps yet.
  Remember(path, std::move(bytes), std::move(doc), stat(path.c_str(), &now) == 0 ? IdOf(now) : FileId{}, false);
  return true;
}

// ---------------------------------------------------------------------------
// Batches (per thread and root).

struct BatchState {
  int depth = 0;
  int lockFd = -1;
  bool failed = false;
  bool dirty = false;
  std::string path;
  std::shared_ptr<Doc> doc;
};

thread_local BatchState t_batch[2];

BatchState& BatchOf(RegRoot root) { return t_batch[root == RegRoot::CurrentUser ? 0 : 1]; }

// Read views (per thread and root): one copy of the file for all reads.
struct ViewState {
  int depth = 0;
  std::shared_ptr<const Doc> doc;
};

thread_local ViewState t_view[2];

ViewState& ViewOf(RegRoot root) { return t_view[root == RegRoot::CurrentUser ? 0 : 1]; }

// A view sees what this thread has just written.
void Refresh(RegRoot root, std::shared_ptr<const Doc> doc) {
  ViewState& v = ViewOf(root);
  if (v.depth > 0) v.doc = std::move(doc);
}

enum class Outcome { Fail, Same, Changed };

// Applies one change under the lock to the file as it is on disk (or to the
// active batch of this thread).
bool Change(RegRoot root, const std::function<Outcome(Doc&)>& fn) {
  BatchState& b = BatchOf(root);
  if (b.depth > 0) {
    if (b.failed) return false;
    const Outcome o = fn(*b.doc);
    if (o == Outcome::Changed) b.dirty = true;
    return o != Outcome::Fail;
  }
  const std::string path = TRegistry::FilePath(root);
  const int fd = Lock(path);
  if (fd < 0) return false;
  bool result = false;
  try {
    auto onDisk = Load(path);
    if (!onDisk) {
      FailedToRead(path);
      Unlock(fd);
      return false;
    }
    auto doc = std::make_shared<Doc>(*onDisk);
    const Outcome o = fn(*doc);
    if (o == Outcome::Same) {
      result = true;
      Refresh(root, onDisk);
    } else if (o == Outcome::Changed) {
      std::shared_ptr<const Doc> stored = doc;
      result = Store(path, std::move(doc));
      if (result) Refresh(root, std::move(stored));
    }
  } catch (...) {
    result = false;
  }
  Unlock(fd);
  return result;
}

std::shared_ptr<const Doc> Snapshot(RegRoot root) {
  BatchState& b = BatchOf(root);
  if (b.depth > 0 && !b.failed) return b.doc;
  ViewState& v = ViewOf(root);
  if (v.depth > 0 && v.doc) return v.doc;
  std::shared_ptr<const Doc> doc;
  try {
    doc = Load(TRegistry::FilePath(root));
  } catch (...) {
  }
  if (!doc) doc = EmptyDoc();
  if (v.depth > 0) v.doc = doc;
  return doc;
}

// Full path of an API key path: the root name plus the normalized path.
std::optional<std::string> FullPath(RegRoot root, const std::string& key) {
  auto rel = NormalizePath(key);
  if (!rel) return std::nullopt;
  std::string full = RootName(root);
  if (!rel->empty()) {
    full += '\\';
    full += *rel;
  }
  return full;
}

bool ValidName(const std::string& name) {
  return name.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool ParseDecimal(std::string_view s, int32_t& out) {
  s = TrimWs(s);
  if (s.empty()) return false;
  bool neg = false;
  std::size_t i = 0;
  if (s[0] == '-' || s[0] == '+') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i >= s.size()) return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (neg) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

TRegistry::TRegistry(RegRoot root) : root_(root) {}
TRegistry::~TRegistry() = default;

std::string TRegistry::FilePath(RegRoot root) {
  const char* file = root == RegRoot::CurrentUser ? "HKCU.reg" : "HKLM.reg";
  if (const char* dir = std::getenv("ZORVAN_REGISTRY_DIR"); dir && *dir) {
    std::string d(dir);
    if (d.back() != '/') d += '/';
    return d + file;
  }
  if (root == RegRoot::LocalMachine) return std::string("/etc/kestrowan/") + file;
  std::string base;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && x[0] == '/') base = x;
  else base = HomeDir() + "/.config";
  return base + "/kestrowan/" + file;
}

// A failed open leaves the key that was open before.
bool TRegistry::OpenKey(const std::string& key, bool canCreate) {
  auto full = FullPath(root_, key);
  if (!full) return false;
  bool ok = Snapshot(root_)->Exists(*full);
  if (!ok && canCreate) {
    ok = Change(root_, [&](Doc& d) {
      if (d.Exists(*full)) return Outcome::Same;
      d.EnsureWithParents(*full);
      return Outcome::Changed;
    });
  }
  if (!ok) return false;
  key_ = *NormalizePath(key);
  open_ = true;
  readOnly_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
  auto full = FullPath(root_, key);
  if (!full || !Snapshot(root_)->Exists(*full)) return false;
  key_ = *NormalizePath(key);
  open_ = true;
  readOnly_ = true;
  return true;
}

void TRegistry::CloseKey() {
  key_.clear();
  open_ = false;
  readOnly_ = false;
}

bool TRegistry::KeyExists(const std::string& key) const {
  auto full = FullPath(root_, key);
  return full && Snapshot(root_)->Exists(*full);
}

bool TRegistry::DeleteKey(const std::string& key) {
  auto full = FullPath(root_, key);
  if (!full || *full == RootName(root_)) return false;
  return Change(root_, [&](Doc& d) { return d.Remove(*full) ? Outcome::Changed : Outcome::Fail; });
}

bool TRegistry::ValueExists(const std::string& name) const {
  if (!open_) return false;
  auto doc = Snapshot(root_);
  const Key* k = doc->Find(*FullPath(root_, key_));
  return k && k->Find(name);
}

RegType TRegistry::GetDataType(const std::string& name) const {
  if (!open_) return RegType::None;
  auto doc = Snapshot(root_);
  const Key* k = doc->Find(*FullPath(root_, key_));
  const Value* v = k ? k->Find(name) : nullptr;
  if (!v) return RegType::None;
  return IsText(*v) ? RegType::String : v->kind == Value::DWord ? RegType::DWord : RegType::None;
}

std::optional<std::string> TRegistry::ReadString(const std::string& name) const {
  if (!open_) return std::nullopt;
  auto doc = Snapshot(root_);
  const Key* k = doc->Find(*FullPath(root_, key_));
  const Value* v = k ? k->Find(name) : nullptr;
  if (!v || !IsText(*v)) return std::nullopt;
  return AnsiOf(*v);
}

std::optional<int32_t> TRegistry::ReadInteger(const std::string& name) const {
  if (!open_) return std::nullopt;
  auto doc = Snapshot(root_);
  const Key* k = doc->Find(*FullPath(root_, key_));
  const Value* v = k ? k->Find(name) : nullptr;
  if (!v || v->kind != Value::DWord) return std::nullopt;
  return static_cast<int32_t>(v->dword);
}

namespace {
bool PutValue(RegRoot root, const std::string& fullKey, const std::string& name, Value::Kind kind,
              const std::string& text, uint32_t dword) {
  if (!ValidName(name)) return false;
  return Change(root, [&](Doc& d) {
    Key& k = d.EnsureWithParents(fullKey);
    Value* v = k.Find(name);
    if (v && v->kind == kind && (kind != Value::DWord ? v->data == text : v->dword == dword)) return Outcome::Same;
    if (!v) v = &k.Add(Value{name, kind, {}, 0});
    v->kind = kind;
    v->data = kind != Value::DWord ? text : std::string();
    v->dword = dword;
    return Outcome::Changed;
  });
}
}  // namespace

bool TRegistry::WriteString(const std::string& name, const std::string& value) {
  if (!open_ || readOnly_) return false;
  return PutValue(root_, *FullPath(root_, key_), name, Value::Str, value, 0);
}

bool TRegistry::WriteInteger(const std::string& name, int32_t value) {
  if (!open_ || readOnly_) return false;
  return PutValue(root_, *FullPath(root_, key_), name, Value::DWord, {}, static_cast<uint32_t>(value));
}

bool TRegistry::DeleteValue(const std::string& name) {
  if (!open_ || readOnly_) return false;
  const std::string full = *FullPath(root_, key_);
  return Change(root_, [&](Doc& d) {
    Key* k = d.FindMutable(full);
    if (!k) return Outcome::Fail;
    auto it = std::find_if(k->values.begin(), k->values.end(), [&](const Value& v) { return SameName(v.name, name); });
    if (it == k->values.end()) return Outcome::Fail;
    k->Erase(it);
    return Outcome::Changed;
  });
}

std::vector<std::string> TRegistry::GetValueNames() const {
  std::vector<std::string> out;
  if (!open_) return out;
  auto doc = Snapshot(root_);
  if (const Key* k = doc->Find(*FullPath(root_, key_)))
    for (const auto& v : k->values) out.push_back(v.name);
  return out;
}

std::vector<std::string> TRegistry::GetKeyNames() const {
  std::vector<std::string> out;
  if (!open_) return out;
  auto doc = Snapshot(root_);
  const std::string prefix = Fold(*FullPath(root_, key_)) + '\\';
  std::vector<std::string> seen;
  for (const auto& kp : doc->keys) {
    const Key& k = *kp;
    if (k.path.size() <= prefix.size() || Fold(std::string_view(k.path).substr(0, prefix.size())) != prefix) continue;
    std::string child = k.path.substr(prefix.size());
    child = child.substr(0, child.find('\\'));
    std::string folded = Fold(child);
    if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
    seen.push_back(std::move(folded));
    out.push_back(std::move(child));
  }
  return out;
}

std::string TRegistry::Sub(const std::string& section) const {
  if (key_.empty()) return section;
  if (section.empty()) return key_;
  return key_ + "\\" + section;
}

std::string TRegistry::ReadString(const std::string& section, const std::string& name, const std::string& def) const {
  auto full = FullPath(root_, Sub(section));
  if (!full) return def;
  auto doc = Snapshot(root_);
  const Key* k = doc->Find(*full);
  const Value* v = k ? k->Find(name) : nullptr;
  return v && IsText(*v) ? AnsiOf(*v) : def;
}

int32_t TRegistry::ReadInteger(const std::string& section, const std::string& name, int32_t def) const {
  auto full = FullPath(root_, Sub(section));
  if (!full) return def;
  auto doc = Snapshot(root_);
  const Key* k = doc->Find(*full);
  const Value* v = k ? k->Find(name) : nullptr;
  if (!v) return def;
  if (v->kind == Value::DWord) return static_cast<int32_t>(v->dword);
  int32_t out = def;
  if (v->kind == Value::Str && ParseDecimal(v->data, out)) return out;
  return def;
}

bool TRegistry::WriteString(const std::string& section, const std::string& name, const std::string& value) {
  if (readOnly_) return false;
  auto full = FullPath(root_, Sub(section));
  if (!full) return false;
  return PutValue(root_, *full, name, Value::Str, value, 0);
}

bool TRegistry::WriteInteger(const std::string& section, const std::string& name, int32_t value) {
  return WriteString(section, name, std::to_string(value));
}

// ---------------------------------------------------------------------------

TRegistryBatch::TRegistryBatch(RegRoot root) : root_(root) {
  BatchState& b = BatchOf(root_);
  active_ = true;
  if (b.depth++ > 0) return;  // joins the batch already running
  outer_ = true;
  b.failed = false;
  b.dirty = false;
  b.path = TRegistry::FilePath(root_);
  t_failure.clear();
  b.lockFd = Lock(b.path);
  if (b.lockFd < 0) {
    b.failed = true;
    return;
  }
  try {
    auto onDisk = Load(b.path);
    if (onDisk) {
      b.doc = std::make_shared<Doc>(*onDisk);
    } else {
      FailedToRead(b.path);
      b.failed = true;
    }
  } catch (...) {
    b.failed = true;
  }
}

TRegistryBatch::~TRegistryBatch() { Commit(); }

bool TRegistryBatch::Commit() {
  if (!active_) return true;
  active_ = false;
  BatchState& b = BatchOf(root_);
  if (!outer_) {
    if (b.depth > 0) --b.depth;  // 0 when the outer batch committed first
    return true;
  }
  bool ok = !b.failed;
  if (ok && b.dirty) {
    try {
      ok = Store(b.path, b.doc);
      if (ok) Refresh(root_, b.doc);
    } catch (...) {
      ok = false;
    }
  }
  Unlock(b.lockFd);
  b = BatchState{};
  return ok;
}


// ---------------------------------------------------------------------------

TRegistryView::TRegistryView(RegRoot root) : root_(root) { ++ViewOf(root_).depth; }

TRegistryView::~TRegistryView() {
  ViewState& v = ViewOf(root_);
  if (--v.depth == 0) v.doc.reset();
}

std::string RegistryFailure() { return t_failure; }

RegistryActivity RegistryActivityCounters() {
  return RegistryActivity{g_fileReads.load(), g_parses.load(), g_stores.load()};
}

std::optional<QString> TRegistry::ReadText(const std::string& name) const {
  if (!open_) return std::nullopt;
  auto doc = Snapshot(root_);
  const Key* k = doc->Find(*FullPath(root_, key_));
  const Value* v = k ? k->Find(name) : nullptr;
  if (!v || !IsText(*v)) return std::nullopt;
  return TextOf(*v);
}

QString TRegistry::ReadText(const std::string& section, const std::string& name, const QString& def) const {
  auto full = FullPath(root_, Sub(section));
  if (!full) return def;
  auto doc = Snapshot(root_);
  const Key* k = doc->Find(*full);
  const Value* v = k ? k->Find(name) : nullptr;
  return v && IsText(*v) ? TextOf(*v) : def;
}

bool TRegistry::WriteText(const std::string& section, const std::string& name, const QString& value) {
  if (readOnly_) return false;
  auto full = FullPath(root_, Sub(section));
  if (!full) return false;
  Value probe;
  SetText(probe, value);
  return PutValue(root_, *full, name, probe.kind, probe.data, 0);
}

}  // namespace zplat
