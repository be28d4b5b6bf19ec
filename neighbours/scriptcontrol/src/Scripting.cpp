// Scripting.Dictionary and the Scripting.FileSystemObject subset that
// logging macros use (text files in the program's 8-bit code page).
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Internal.h"
#include "platform/Codec1252.h"
#include "platform/FileRead.h"

namespace vbs {

namespace {

// Implements two families of script objects, both reached by member name through Invoke: a hash
// dictionary that keeps insertion order, and a file system object that hands out text streams,
// files, folders and collections of them. Invoke runs the member inside Guarded, so checks deep in
// a call may throw a script error and the caller still gets an InvokeError and false. An unknown
// member name sets 438 and returns false. File, folder and collection objects store a path, no
// open handle, and ask the disk again at each call. A text stream reads its whole text when
// opened, but writes through an open file until it is closed or dropped.
bool Is(const QString& name, const char* n) {
  const QLatin1String l(n);
  return name.size() == l.size() && name.compare(l, Qt::CaseInsensitive) == 0;
}
// An argument left out in the middle counts as not given: in CreateTextFile(p, , True) position 1
// is a missing marker, so the default holds while position 2 is used. The size test comes first so
// that a[k] stays in range.
bool Given(const std::vector<Variant>& a, size_t k) { return k < a.size() && !a[k].IsMissing(); }

// Arguments checks of the engine's own objects.
void Count(const std::vector<Variant>& a, size_t lo, size_t hi) {
  // Both bounds are inclusive. Members index a[0], a[1] and so on without a test of their own, so
  // this check has to run before the first access.
  if (a.size() < lo || a.size() > hi) Throw(450);
}

// Runs a member; a script error it raises becomes the caller's error.
template <typename F>
bool Guarded(InvokeError& err, F member) {
  try {
    // Only ScriptException is turned into an error record; any other exception passes through to
    // the caller of Invoke.
    return member();
  } catch (const ScriptException& e) {
    err.number = e.number;
    err.description = e.description;
    err.source = e.source;
    return false;
  }
}

// A finaliser that spreads every input bit over the word; a bijection, so
// two numbers (or objects) with the same hash are the same.
inline uint64_t Mix(uint64_t h) {
  // Each step can be undone: the shifts are xored back in, and the multipliers are odd, hence
  // invertible modulo 2^64. An even multiplier would let two numbers share a hash, and Same would
  // then take them for one key.
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return h;
}

// Unlike Mix alone this is no bijection, so Same still compares the text of strings. The length
// goes into the seed because the tail is padded with zeros: without it "a" and "a" followed by a
// null character would hash alike.
uint64_t HashText(QStringView s) {
  const char16_t* p = s.utf16();
  size_t n = static_cast<size_t>(s.size());
  uint64_t h = 0x9e3779b97f4a7c15ull ^ n;
  for (; n >= 4; p += 4, n -= 4) {
    uint64_t w;
    // Copied rather than read through a cast pointer, since the text need not be aligned for
    // 64-bit reads.
    std::memcpy(&w, p, sizeof w);
    h = (h ^ w) * 0xff51afd7ed558ccdull;
    // Multiplication carries bits upwards only; this brings the high half down before the next
    // word is mixed in.
    h ^= h >> 32;
  }
  if (n) {
    uint64_t w = 0;
    // One to three characters are left here. A key of six characters takes one round of the loop
    // above, then its last two fill the low four bytes of w on a little-endian machine.
    std::memcpy(&w, p, n * sizeof(char16_t));
    h = (h ^ w) * 0xff51afd7ed558ccdull;
  }
  return Mix(h);
}

// Scripting.Dictionary. A key's identity is its kind and value: strings by
// their text (lower-cased in text mode), numbers of every subtype by their
// value as a Double (Integer 1, Long 1 and 1.0 are one key, "1" another),
// objects by identity, Empty and Null a key each. The entries stay in
// insertion order, with holes where keys were removed (closed up once they
// outnumber the entries); an open-addressed index of 32-bit slots finds
// them (half the memory of wider slots, which matters once the index
// outgrows the caches).
class Dictionary : public IDispatchLike {
 public:
  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& a, Variant& result,
              InvokeError& err) override {
    return Guarded(err, [&] { return Call(MemberOf(name), kind, a, result, err); });
  }
  QString TypeName() const override { return QStringLiteral("Dictionary"); }
  // Appends to items the keys as they stand now, in insertion order, so later changes to the
  // dictionary do not alter the list handed out.
  bool Enumerate(std::vector<Variant>& items) override {
    items.reserve(items.size() + live_);
    for (const Entry& e : entries_)
      if (e.tag != kDead) items.push_back(e.key);
    return true;
  }
  bool Inline() const override { return true; }

 private:
  enum class M : uint8_t { Item, Add, Exists, Count, Keys, Items, Remove, RemoveAll, Key, CompareMode, None };
  // kDead is also the default of Entry::tag, so assigning Entry() is what turns an entry into a
  // hole.
  enum Tag : uint8_t { kDead, kString, kNumber, kObject, kEmpty, kNull };
  struct Entry {
    Variant key, item;
    // Kept in full so that Rebuild can place entries without hashing the keys again, and Same can
    // reject most other keys without touching their text.
    uint64_t hash = 0;
    Tag tag = kDead;
  };
  // A key looked up: filled by KeyOf.
  struct Probe {
    Tag tag = kDead;
    uint64_t hash = 0;
    // Points into the key's own Variant, or in text mode at folded below. The Probe must therefore
    // not be copied, and text must not be read once the key has been moved away; Fill uses just
    // tag, hash and folded.
    const QString* text = nullptr;
    QString folded;
  };
  // Index slots: 0 free, 1 a removed entry's, else the entry's number + 2,
  // and above it as many bits of its hash as room is left, so most probes
  // of other keys never touch an entry. Up to 2^24 - 2 entries there are 8
  // such bits; a larger dictionary gives them up.
  static constexpr uint32_t kFree = 0, kGone = 1;
  // With 24 index bits, entry 5 whose hash starts with byte 0xAB gets the slot 0xAB000007. With 32
  // index bits the hash byte is shifted past the end and the cast drops it. Adding 2 keeps the
  // slot of a live entry above kGone even when its hash byte is 0.
  uint32_t SlotOf(uint64_t hash, size_t entry) const {
    return static_cast<uint32_t>(((hash >> 56) << indexBits_) | (entry + 2));
  }
  size_t EntryOf(uint32_t slot) const { return (slot & IndexMask()) - 2; }
  // Widened to 64 bits because indexBits_ can be 32, and shifting a 32-bit value by its full width
  // is undefined. The result is then 0 for every slot, so the filter in Find passes them all and
  // Same decides.
  uint32_t HashBits(uint32_t slot) const { return static_cast<uint32_t>(static_cast<uint64_t>(slot) >> indexBits_); }
  uint32_t IndexMask() const { return static_cast<uint32_t>((uint64_t{1} << indexBits_) - 1); }

  // Name lookup runs for every member call: the length picks the member.
  static bool Ascii(const QString& name, const char* lower) {
    // The caller has matched the length already, which keeps lower[k] in range. Setting bit 0x20
    // lowers an ASCII letter ('I' 0x49 becomes 'i' 0x69), so lower must consist of lower-case
    // letters.
    for (qsizetype k = 0; k < name.size(); ++k) {
      const char16_t c = name[k].unicode();
      if (c >= 0x80) return name.compare(QLatin1String(lower), Qt::CaseInsensitive) == 0;
      if ((c | 0x20) != lower[k]) return false;
    }
    return true;
  }
  // An empty name means Item, which is how d(k) arrives. A new member needs an enum value, a test
  // under the length of its name and a case in Call.
  static M MemberOf(const QString& n) {
    switch (n.size()) {
      case 0: return M::Item;
      case 3: return Ascii(n, "add") ? M::Add : Ascii(n, "key") ? M::Key : M::None;
      case 4: return Ascii(n, "item") ? M::Item : Ascii(n, "keys") ? M::Keys : M::None;
      case 5: return Ascii(n, "count") ? M::Count : Ascii(n, "items") ? M::Items : M::None;
      case 6: return Ascii(n, "exists") ? M::Exists : Ascii(n, "remove") ? M::Remove : M::None;
      case 9: return Ascii(n, "removeall") ? M::RemoveAll : M::None;
      case 11: return Ascii(n, "comparemode") ? M::CompareMode : M::None;
      default: return M::None;
    }
  }

  bool Call(M m, InvokeKind kind, std::vector<Variant>& a, Variant& result, InvokeError& err) {
    switch (m) {
      case M::Item:
        if (kind == InvokeKind::Get) {
          Count(a, 1, 1);
          Probe p;
          // Lookup leaves p filled whenever it returns -1, which is the one case where Insert
          // needs it.
          ptrdiff_t k = Lookup(a[0], p);
          if (k < 0) k = Insert(p, std::move(a[0]), Variant());  // reading a missing key adds it
          result = entries_[static_cast<size_t>(k)].item;
        } else {
          Count(a, 2, 2);
          // Set demands an object as the value. The test stands before the lookup, so a refused
          // assignment adds no key.
          if (kind == InvokeKind::Set && !a[1].IsObject()) Throw(424);
          Probe p;
          const ptrdiff_t k = Lookup(a[0], p);
          if (k < 0) Insert(p, std::move(a[0]), std::move(a[1]));
          else entries_[static_cast<size_t>(k)].item = std::move(a[1]);
        }
        return true;
      case M::Add: {
        Count(a, 2, 2);
        if (kind != InvokeKind::Get) Throw(450);
        Probe p;
        KeyOf(a[0], p);
        // The duplicate is found before either argument is moved, so a failed Add leaves the
        // dictionary and the arguments as they were.
        if (Find(p) >= 0) Throw(457);
        Insert(p, std::move(a[0]), std::move(a[1]));
        return true;
      }
      case M::Exists: {
        Count(a, 1, 1);
        Probe p;
        // Unlike reading Item, this adds nothing. It does prime the shortcut in Lookup for an Item
        // call with the same key.
        result = Variant::Bool(Lookup(a[0], p) >= 0);
        return true;
      }
      case M::Count:
        Count(a, 0, 0);
        // Holes are not counted: after three Adds and one Remove entries_ may still have three
        // elements, while live_ is 2.
        result = Variant::Long(static_cast<int32_t>(live_));
        return true;
      case M::Keys:
      case M::Items: {
        Count(a, 0, 0);
        std::vector<Variant> out;
        out.reserve(live_);
        // Keys and Items walk the entries in the same order, so the two arrays match position by
        // position as long as the dictionary is unchanged between the calls.
        for (const Entry& e : entries_)
          if (e.tag != kDead) out.push_back(m == M::Keys ? e.key : e.item);
        result = Variant::Array(ArrayData::FromList(std::move(out)));
        return true;
      }
      case M::Remove: {
        Count(a, 1, 1);
        Probe p;
        KeyOf(a[0], p);
        size_t slot = 0;
        const ptrdiff_t k = Find(p, &slot);
        if (k < 0) Throw(32811);
        // The slot is marked as removed, not free, since Find stops at a free slot. If keys A and
        // B both start at slot 3 and B went into 4, freeing slot 3 would hide B. used_ stays as it
        // is for the same reason.
        slots_[slot] = kGone;
        // The remembered entry may be the one that goes, and the closing up below may renumber the
        // others.
        lastText_ = nullptr;
        // the values go when the dictionary is consistent again
        Entry gone = std::move(entries_[static_cast<size_t>(k)]);
        // Moving from an entry leaves its tag and hash in place, so the hole has to be made
        // explicitly or the entry would still be listed.
        entries_[static_cast<size_t>(k)] = Entry();
        if (textMode_) folded_[static_cast<size_t>(k)] = QString();
        --live_;
        // With 17 entries, 8 holes against 9 live ones are left alone, but 9 holes against 8 are
        // closed up. Entry numbers change here, so k must not be used afterwards.
        if (entries_.size() > 16 && entries_.size() - live_ > live_) Rebuild(true);
        return true;
      }
      case M::RemoveAll: {
        Count(a, 0, 0);
        std::vector<Entry> gone;
        // The old entries are destroyed on return, when the members below are already reset. With
        // slots_ empty, Find answers -1 at once and the next Insert builds a new index; the
        // compare mode stays.
        gone.swap(entries_);
        folded_.clear();
        slots_.clear();
        used_ = live_ = 0;
        lastText_ = nullptr;
        return true;
      }
      case M::Key: {
        if (kind == InvokeKind::Get) Throw(450);
        Count(a, 2, 2);
        Probe from, to;
        KeyOf(a[0], from);
        KeyOf(a[1], to);
        size_t slot = 0;
        // Both keys are looked up before anything changes, so a missing old key or a new key
        // already in use leaves the dictionary intact.
        const ptrdiff_t k = Find(from, &slot);
        if (k < 0) Throw(32811);
        if (Find(to) >= 0) Throw(457);
        // the entry keeps its place in the order under its new key
        slots_[slot] = kGone;
        lastText_ = nullptr;
        Entry& e = entries_[static_cast<size_t>(k)];
        // Holds the old key until the block ends, when the index already leads to the entry under
        // its new key.
        Variant old = std::move(e.key);
        Fill(static_cast<size_t>(k), to, std::move(a[1]));
        // May take the very slot just marked as removed, if the new key's probe passes it. The
        // item is not touched, so it stays with the entry.
        Place(e.hash, static_cast<size_t>(k));
        return true;
      }
      case M::CompareMode:
        if (kind == InvokeKind::Get) {
          Count(a, 0, 0);
          result = Variant::Long(textMode_ ? 1 : 0);
        } else {
          Count(a, 1, 1);
          // Hashes and folded_ depend on the mode, so it can change only while no entry holds a
          // key.
          if (live_ > 0) Throw(5);
          textMode_ = a[0].ToLong() == 1;
          lastText_ = nullptr;
          // No live entries does not mean no entries: removing all of three keys leaves three
          // holes. folded_ must match entries_ in length, as both are indexed by the same number.
          folded_.assign(textMode_ ? entries_.size() : 0, QString());
        }
        return true;
      case M::None: break;
    }
    err.number = 438;
    return false;
  }

  void KeyOf(const Variant& in, Probe& p) const {
    // A key passed by reference is identified by the value it refers to, not by the variable.
    const Variant& v = in.Deref();
    switch (v.Type()) {
      case vtString:
        p.tag = kString;
        if (textMode_) {
          p.folded = v.StrVal().toLower();
          p.text = &p.folded;
        } else {
          p.text = &v.StrVal();
        }
        p.hash = HashText(*p.text);
        return;
      // The tag keeps these apart from a number whose bits happen to be 1 or 2, as the hash alone
      // would not.
      case vtEmpty: p.tag = kEmpty; p.hash = Mix(1); return;
      case vtNull: p.tag = kNull; p.hash = Mix(2); return;
      case vtObject:
        p.tag = kObject;
        // The address is the identity, so two objects with equal contents are two keys.
        p.hash = Mix(reinterpret_cast<uintptr_t>(v.ObjVal().get()));
        return;
      case vtArray: Throw(13);
      default: {
        double d = v.ToDouble();
        // The test is true for -0 as well; its sign bit would otherwise give it a hash of its own.
        if (d == 0) d = 0;  // -0 and 0 are one key
        uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        p.tag = kNumber;
        p.hash = Mix(bits);
        return;
      }
    }
  }
  // Numbers, objects, Empty and Null are equal when their hashes are (Mix is a bijection).
  bool Same(size_t k, const Probe& p) const {
    const Entry& e = entries_[k];
    // The full 64-bit hash is compared, not just the bits in the slot, so text is compared almost
    // only when it is equal.
    if (e.hash != p.hash || e.tag != p.tag) return false;
    if (p.tag != kString) return true;
    return SameText(textMode_ ? folded_[k] : e.key.StrVal(), *p.text);
  }
  // The entry of a key, or -1; slot receives its index slot.
  ptrdiff_t Find(const Probe& p, size_t* slot = nullptr) const {
    if (slots_.empty()) return -1;
    // Works as a remainder because the index size is a power of two: Rebuild starts at 16 and
    // doubles.
    const size_t mask = slots_.size() - 1;
    // The entry number 0 is a dummy; HashBits shifts it off again and leaves the top byte of the
    // hash. The start position below comes from the low bits, so the filter still tells apart keys
    // that start at the same slot.
    const uint32_t bits = HashBits(SlotOf(p.hash, 0));
    for (size_t i = p.hash & mask;; i = (i + 1) & mask) {
      const uint32_t s = slots_[i];
      // A free slot ends the search, because Place would have used it for this key. Removed slots
      // are stepped over.
      if (s == kFree) return -1;
      if (s != kGone && HashBits(s) == bits && Same(EntryOf(s), p)) {
        if (slot) *slot = i;
        return static_cast<ptrdiff_t>(EntryOf(s));
      }
    }
  }
  static bool SameText(const QString& a, const QString& b) {
    return a.size() == b.size() &&
           (a.constData() == b.constData() || std::memcmp(a.constData(), b.constData(), a.size() * sizeof(QChar)) == 0);
  }
  // Find for a key as the script passes it. In binary mode the entry the
  // last string key found is tried first when the key is the same text
  // buffer: "If d.Exists(k) Then x = d(k)" looks one key up twice. p is
  // filled (for an Insert) whenever the answer is -1.
  ptrdiff_t Lookup(const Variant& key, Probe& p) {
    const Variant& v = key.Deref();
    // The address alone proves nothing, as a buffer may be changed in place or reused for another
    // string; the text is compared again below. On this path p stays empty, so callers may use it
    // only after -1.
    if (lastText_ && v.IsString() && v.StrVal().constData() == lastText_) {
      const Entry& e = entries_[lastEntry_];
      if (e.tag == kString && SameText(e.key.StrVal(), v.StrVal())) return static_cast<ptrdiff_t>(lastEntry_);
    }
    KeyOf(v, p);
    const ptrdiff_t k = Find(p);
    // Text mode is left out because p.text then points at the lowered copy inside the Probe, not
    // at the script's own buffer.
    if (k >= 0 && p.tag == kString && !textMode_) {
      lastText_ = p.text->constData();
      lastEntry_ = static_cast<size_t>(k);
    }
    return k;
  }
  // Sets everything of an entry but its item. In text mode folded_ must already have an element k,
  // and p.folded is moved out of the Probe.
  void Fill(size_t k, Probe& p, Variant key) {
    Entry& e = entries_[k];
    e.key = std::move(key);
    e.hash = p.hash;
    e.tag = p.tag;
    if (textMode_) folded_[k] = p.tag == kString ? std::move(p.folded) : QString();
  }
  // An entry's index slot: the first free or removed one along its probe.
  void Place(uint64_t hash, size_t entry) {
    // Place does not look for an equal key; callers have made sure with Find that there is none.
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i] > kGone) i = (i + 1) & mask;
    // A reused removed slot was counted in used_ when it was first taken, so only a free one adds
    // to the count.
    if (slots_[i] == kFree) ++used_;
    slots_[i] = SlotOf(hash, entry);
  }
  ptrdiff_t Insert(Probe& p, Variant key, Variant item) {
    // The new entry's number is entries_.size(), holes included, and its slot stores that plus 2.
    // Both must fit below the hash bits.
    if (entries_.size() + 2 > IndexMask()) {
      if (indexBits_ == 32) Throw(7);
      // Set before Rebuild, which writes all slots in the new layout; slots of the old layout
      // would be read wrongly. The width does not go back to 24 later, not even after RemoveAll.
      indexBits_ = 32;
      Rebuild(true);
    }
    // With 16 slots ten may be in use; the next insertion rebuilds. Removed slots count too, since
    // they lengthen searches as live ones do. An empty index also passes this test, which is how
    // the first one gets built.
    if ((used_ + 1) * 3 > slots_.size() * 2) Rebuild(false);
    entries_.emplace_back();
    if (textMode_) folded_.emplace_back();
    const size_t k = entries_.size() - 1;
    // A by-reference key is stored as a copy of its value, so changing the variable later cannot
    // alter a key behind its hash.
    Fill(k, p, key.IsByRef() ? Variant(key.Deref()) : std::move(key));
    entries_[k].item = std::move(item);
    ++live_;
    Place(entries_[k].hash, k);
    return static_cast<ptrdiff_t>(k);
  }
  // A fresh index for the live entries (closed up first when asked), a
  // third full at most; it grows at two thirds.
  void Rebuild(bool closeUp) {
    if (closeUp) {
      // Closing up gives entries new numbers, which makes lastEntry_ stale. Without it the numbers
      // stay, and so does the shortcut.
      lastText_ = nullptr;
      size_t to = 0;
      for (size_t from = 0; from < entries_.size(); ++from) {
        if (entries_[from].tag == kDead) continue;
        if (to != from) {
          entries_[to] = std::move(entries_[from]);
          if (textMode_) folded_[to] = std::move(folded_[from]);
        }
        ++to;
      }
      // Cuts off the tail of dead and moved-from entries left behind by the closing up.
      entries_.resize(to);
      if (textMode_) folded_.resize(to);
    }
    // The extra 1 leaves room for the entry about to be inserted. Four live entries need 15 slots
    // and get 16; five need 18 and get 32.
    size_t cap = 16;
    while (cap < (live_ + 1) * 3) cap *= 2;
    slots_.assign(cap, kFree);
    // The new index has no removed slots, so used_ starts again at zero and Place counts it up to
    // live_.
    used_ = 0;
    for (size_t k = 0; k < entries_.size(); ++k)
      if (entries_[k].tag != kDead) Place(entries_[k].hash, k);
  }

  std::vector<Entry> entries_;
  std::vector<QString> folded_;  // text mode: each entry's key lower-cased
  // Empty until the first insertion, then a power of two in length.
  std::vector<uint32_t> slots_;
  size_t live_ = 0;  // entries that hold a key
  size_t used_ = 0;  // slots not free
  int indexBits_ = 24;
  bool textMode_ = false;
  // Lookup's last find: the key's text buffer and its entry (nullptr: none,
  // reset whenever entries move or go).
  const QChar* lastText_ = nullptr;
  size_t lastEntry_ = 0;
};

// Windows separators in scripts written for the Windows program.
QString LocalPath(const QString& p) {
  // Only the separators change: "C:\logs\a.txt" becomes "C:/logs/a.txt", drive letter included.
  QString s = p;
  s.replace('\\', '/');
  return s;
}

// The most a script reads of one file (its text in memory takes twice that).
constexpr std::size_t kMaxReadBytes = std::size_t{64} << 20;

[[noreturn]] void NotRegular(const QString& path) {
  throw ScriptException(75, QStringLiteral("Path/File access error: %1 is not a regular file (a device, FIFO or socket)").arg(path));
}

// In mode 1 the file is read into text_ at once and file_ stays closed. In modes 2 and 8 file_ is
// open and text_ stays empty.
class TextStream : public IDispatchLike {
 public:
  // mode 1 read, 2 write, 8 append
  static std::shared_ptr<TextStream> Open(const QString& path, int mode, bool create, bool unicode) {
    QString lp = LocalPath(path);
    QFileInfo fi(lp);
    if (lp.isEmpty()) Throw(52);
    if (!fi.absoluteDir().exists()) Throw(76);
    if (fi.isDir()) Throw(70);
    // A FIFO, device or socket is refused before it is opened: opening one
    // may wait for good (a FIFO without its other end) and reading one may
    // never end (/dev/zero).
    if (fi.exists() && !fi.isFile()) NotRegular(lp);
    auto ts = std::make_shared<TextStream>();
    ts->mode_ = mode;
    ts->unicode_ = unicode;
    const QByteArray name = QFile::encodeName(lp);
    if (mode == 1) {
      if (!fi.exists()) {
        if (!create) Throw(53);
        // Creates the missing file, which is then read as an empty one by the common path below.
        // O_NONBLOCK keeps the call from waiting if a FIFO has appeared under the name meanwhile.
        const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0666);
        if (fd < 0) Throw(70);
        close(fd);
      }
      std::string bytes;
      switch (zplat::ReadRegularFile(name.toStdString(), kMaxReadBytes, bytes)) {
        case zplat::FileReadResult::Ok: break;
        case zplat::FileReadResult::NotFound: Throw(53);
        case zplat::FileReadResult::NotRegular: NotRegular(lp);
        case zplat::FileReadResult::TooLarge:
          throw ScriptException(7, QStringLiteral("Out of memory: %1 holds more than %2 MB, more than a script reads at once")
                                       .arg(lp, QString::number(kMaxReadBytes >> 20)));
        case zplat::FileReadResult::Error: Throw(70);
      }
      // fromRawData does not copy, so bytes must outlive the call; the decoded text has its own
      // storage.
      ts->text_ = Decode(QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())));
      return ts;
    }
    if (!fi.exists() && !create) Throw(53);
    // Taken before the file is opened, since O_TRUNC and O_CREAT change the answer.
    bool existed = fi.exists() && fi.size() > 0;
    // Opened without waiting, and checked again: the path may have changed since.
    const int fd = open(name.constData(),
                        O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (create ? O_CREAT : 0) | (mode == 8 ? O_APPEND : O_TRUNC),
                        0666);
    if (fd < 0) {
      if (errno == ENXIO) NotRegular(lp);  // a FIFO nobody reads
      Throw(70);
    }
    struct stat st {};
    // Asks the descriptor, not the path, so the answer concerns the file really opened. A FIFO
    // that has a reader opens without error and is caught here.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      close(fd);
      NotRegular(lp);
    }
    // Non-blocking mode was wanted for the open alone; the writes are to be ordinary blocking
    // ones.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    QIODevice::OpenMode om = mode == 8 ? (QIODevice::WriteOnly | QIODevice::Append) : QIODevice::WriteOnly;
    // With AutoCloseHandle the descriptor belongs to file_ once this succeeds; until then it has
    // to be closed by hand.
    if (!ts->file_.open(fd, om, QFileDevice::AutoCloseHandle)) {
      close(fd);
      Throw(70);
    }
    // The UTF-16 byte order mark belongs at the very start of a file. Appending to a file with
    // content therefore writes none, while appending to an empty one does.
    if (unicode && !(mode == 8 && existed)) ts->file_.write("\xFF\xFE", 2);
    return ts;
  }
  ~TextStream() override {
    if (file_.isOpen()) file_.close();
  }

  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& a, Variant& result,
              InvokeError& err) override {
    return Guarded(err, [&] {
      if (kind != InvokeKind::Get) Throw(450);
      return Call(name, a, result, err);
    });
  }
  QString TypeName() const override { return QStringLiteral("TextStream"); }

 private:
  static QString Decode(const QByteArray& b) {
    // The file's own mark picks the decoding; the format the script asked for plays no part in
    // reading. A stray last byte is dropped: 7 bytes are the mark, two characters and one byte
    // left over.
    if (b.startsWith("\xFF\xFE")) {
      return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2);
    }
    if (b.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(b.mid(3));
    return zplat::FromAnsi(b.constData(), static_cast<std::size_t>(b.size()));
  }
  void Put(const QString& s) {
    // Tested before the mode, so a closed stream gives 52 whichever way it was opened.
    if (closed_) Throw(52);
    if (mode_ == 1) Throw(54);
    QByteArray out;
    if (unicode_) out = QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    else {
      std::string b = zplat::ToAnsi(s);
      out = QByteArray(b.data(), static_cast<int>(b.size()));
    }
    if (file_.write(out) != out.size()) Throw(57);
    // Runs after the write has succeeded, so a failed one does not move the position. WriteLine
    // "ab" takes the column from 1 to 4, carriage return included, and the line feed then starts
    // the next line at 1.
    for (QChar c : s) {
      if (c == '\n') { ++line_; col_ = 1; } else ++col_;
    }
  }
  void NeedRead() const {
    if (closed_) Throw(52);
    if (mode_ != 1) Throw(54);
  }
  bool Call(const QString& name, std::vector<Variant>& a, Variant& result, InvokeError& err) {
    if (Is(name, "write")) { Count(a, 1, 1); Put(a[0].ToString()); return true; }
    if (Is(name, "writeline")) {
      Count(a, 0, 1);
      // Lines end in CR LF on any platform, and without an argument just the line end is written.
      Put((a.empty() || a[0].IsMissing() ? QString() : a[0].ToString()) + QStringLiteral("\r\n"));
      return true;
    }
    if (Is(name, "writeblanklines")) {
      Count(a, 1, 1);
      int32_t n = a[0].ToLong();
      if (n < 0) Throw(5);
      QString s;
      for (int32_t k = 0; k < n && k < (1 << 20); ++k) s += QStringLiteral("\r\n");
      Put(s);
      return true;
    }
    if (Is(name, "readline")) {
      Count(a, 0, 0);
      NeedRead();
      // Being at the end is an error here, not an empty line. "a" CR LF gives one line, and the
      // second ReadLine raises 62.
      if (pos_ >= text_.size()) Throw(62);
      int st = pos_;
      while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
      QString ln = text_.mid(st, pos_ - st);
      if (pos_ < text_.size()) {
        // CR LF counts as one line end, a lone CR or LF as one as well. The length test guards the
        // look at the next character.
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
      }
      ++line_;
      col_ = 1;
      result = Variant::Str(ln);
      return true;
    }
    if (Is(name, "readall")) {
      Count(a, 0, 0);
      NeedRead();
      if (pos_ >= text_.size()) Throw(62);
      result = Variant::Str(text_.mid(pos_));
      pos_ = text_.size();
      return true;
    }
    if (Is(name, "read")) {
      Count(a, 1, 1);
      NeedRead();
      int32_t n = a[0].ToLong();
      if (n < 0) Throw(5);
      if (pos_ >= text_.size()) Throw(62);
      result = Variant::Str(text_.mid(pos_, n));
      // Widened before adding, because n may be as large as 2147483647 and the sum would overflow
      // an int. Asking for more than is left gives the rest.
      pos_ = std::min<qsizetype>(text_.size(), static_cast<qsizetype>(pos_) + n);
      return true;
    }
    if (Is(name, "skipline")) {
      Count(a, 0, 0);
      NeedRead();
      if (pos_ >= text_.size()) Throw(62);
      while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
      if (pos_ < text_.size()) {
        if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
        ++pos_;
      }
      ++line_;
      return true;
    }
    if (Is(name, "atendofstream")) {
      Count(a, 0, 0);
      NeedRead();
      // Lets a script test for the end before a read, which would raise 62 there.
      result = Variant::Bool(pos_ >= text_.size());
      return true;
    }
    if (Is(name, "atendofline")) {
      Count(a, 0, 0);
      NeedRead();
      result = Variant::Bool(pos_ >= text_.size() || text_[pos_] == '\r' || text_[pos_] == '\n');
      return true;
    }
    if (Is(name, "line")) { Count(a, 0, 0); result = Variant::Long(line_); return true; }
    if (Is(name, "column")) { Count(a, 0, 0); result = Variant::Long(col_); return true; }
    if (Is(name, "close")) {
      Count(a, 0, 0);
      if (file_.isOpen()) file_.close();
      // Needed besides closing file_, since a reading stream has no open file to tell it apart. A
      // second Close does nothing.
      closed_ = true;
      return true;
    }
    err.number = 438;
    return false;
  }

  QFile file_;
  int mode_ = 1;
  bool unicode_ = false;
  bool closed_ = false;
  QString text_;
  int pos_ = 0;
  int32_t line_ = 1, col_ = 1;
};

// A file's time stamp as a Date (local time, whole seconds).
Variant DateOf(const QDateTime& when) {
  const QDateTime local = when.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  // The day is the whole part and the time the fraction, so 6:00 adds 0.25.
  return Variant::Date(ops::DateSerial(d.year(), d.month(), d.day()) + ops::TimeSerial(t.hour(), t.minute(), t.second()));
}

// A size: Long while it fits, else Double.
Variant SizeOf(qint64 n) {
  // 2147483647 bytes is still a Long, 2147483648 a Double, which holds whole numbers exactly up to
  // 2^53.
  return n <= INT32_MAX ? Variant::Long(static_cast<int32_t>(n)) : Variant::Double(static_cast<double>(n));
}

// A relative path is resolved against the current directory now, so the object keeps meaning the
// same file if that directory changes later.
QString Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

std::shared_ptr<IDispatchLike> MakeFile(const QString& path);
// Declared ahead because Common makes a parent folder object before FolderObject is defined.
std::shared_ptr<IDispatchLike> MakeFolder(const QString& path);

// Members both objects share; false when name is none of them.
bool Common(const QString& name, const QString& path, std::vector<Variant>& a, Variant& result) {
  if (name.isEmpty() || Is(name, "path")) {
    Count(a, 0, 0);
    result = Variant::Str(path);
    return true;
  }
  if (Is(name, "name")) {
    Count(a, 0, 0);
    result = Variant::Str(path == QLatin1String("/") ? QString() : QFileInfo(path).fileName());
    return true;
  }
  if (Is(name, "datelastmodified") || Is(name, "datecreated") || Is(name, "datelastaccessed")) {
    Count(a, 0, 0);
    const QFileInfo fi(path);
    // Some file systems record no creation time; the last change of the file's metadata stands in
    // for it then.
    result = DateOf(Is(name, "datelastmodified") ? fi.lastModified()
                    : Is(name, "datecreated")    ? (fi.birthTime().isValid() ? fi.birthTime() : fi.metadataChangeTime())
                                                 : fi.lastRead());
    return true;
  }
  if (Is(name, "parentfolder")) {
    Count(a, 0, 0);
    // Relies on a path without a trailing slash: for "/a/b/" this would give "/a/b", the folder
    // itself. GetFolder cleans its path for that reason.
    const QString parent = QFileInfo(path).absolutePath();
    result = path == QLatin1String("/") ? Variant::Nothing() : Variant::Object(MakeFolder(parent));
    return true;
  }
  return false;
}

// Scripting.File: what GetFile and a folder's Files give.
class FileObject : public IDispatchLike {
 public:
  explicit FileObject(QString path) : path_(std::move(path)) {}
  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& a, Variant& result,
              InvokeError& err) override {
    return Guarded(err, [&] {
      if (kind != InvokeKind::Get) Throw(450);
      // Made anew at each call because QFileInfo caches what it has read.
      const QFileInfo fi(path_);
      // the file went away after GetFile
      if (!fi.exists() || fi.isDir()) Throw(53);
      if (Common(name, path_, a, result)) return true;
      if (Is(name, "size")) {
        Count(a, 0, 0);
        result = SizeOf(fi.size());
        return true;
      }
      if (Is(name, "type")) {
        Count(a, 0, 0);
        // The last suffix counts: "a.txt" gives "TXT File", "a.tar.gz" gives "GZ File", and a name
        // without one gives "File".
        result = Variant::Str(fi.suffix().isEmpty() ? QStringLiteral("File") : fi.suffix().toUpper() + QStringLiteral(" File"));
        return true;
      }
      err.number = 438;
      return false;
    });
  }
  QString TypeName() const override { return QStringLiteral("File"); }

 private:
  QString path_;
};

// A folder's Files or SubFolders: Count, Item(name), For Each. A missing
// entry is 53 (File not found) among files, 76 (Path not found) among folders.
class EntryCollection : public IDispatchLike {
 public:
  EntryCollection(QString dir, bool folders) : dir_(std::move(dir)), folders_(folders) {}
  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& a, Variant& result,
              InvokeError& err) override {
    return Guarded(err, [&] {
      if (kind != InvokeKind::Get) Throw(450);
      if (!QFileInfo(dir_).isDir()) Throw(76);
      if (Is(name, "count")) {
        Count(a, 0, 0);
        // The folder is listed again at each call, so Count can differ between two calls when
        // files come or go.
        result = Variant::Long(static_cast<int32_t>(Names().size()));
        return true;
      }
      if (name.isEmpty() || Is(name, "item")) {
        Count(a, 1, 1);
        const QString n = a[0].ToString();
        const QFileInfo fi(QDir(dir_).filePath(n));
        // filePath returns an absolute name as it stands, and "x/y" would reach into a subfolder,
        // hence the test for '/'. An entry of the other kind counts as missing, such as a folder's
        // name among files.
        if (n.isEmpty() || n.contains('/') || !fi.exists() || fi.isDir() != folders_) Throw(folders_ ? 76 : 53);
        result = Variant::Object(Make(fi.absoluteFilePath()));
        return true;
      }
      err.number = 438;
      return false;
    });
  }
  QString TypeName() const override { return folders_ ? QStringLiteral("Folders") : QStringLiteral("Files"); }
  bool Enumerate(std::vector<Variant>& items) override {
    if (!QFileInfo(dir_).isDir()) return false;
    // The names are listed once, before the script's loop begins. An entry deleted during the loop
    // still comes up as an object, and its members then raise 53 or 76.
    for (const QString& n : Names()) items.push_back(Variant::Object(Make(QDir(dir_).filePath(n))));
    return true;
  }

 private:
  std::shared_ptr<IDispatchLike> Make(const QString& path) const { return folders_ ? MakeFolder(path) : MakeFile(path); }
  QStringList Names() const {
    // Hidden adds names that start with a dot; for files, System adds FIFOs, sockets and devices.
    const QDir::Filters which = folders_ ? QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                         : QDir::Files | QDir::Hidden | QDir::System;
    return QDir(dir_).entryList(which, QDir::Name | QDir::IgnoreCase);
  }
  QString dir_;
  bool folders_;
};

// Bytes of all files below a folder (a folder's Size); links are not followed.
qint64 TreeSize(const QString& dir, int depth) {
  // Bounds the recursion: the folder asked about is depth 0, and whatever lies deeper than 64
  // levels adds nothing.
  if (depth > 64) return 0;
  qint64 total = 0;
  const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden |
                                                        QDir::System | QDir::NoSymLinks);
  for (const QFileInfo& e : entries) total += e.isDir() ? TreeSize(e.absoluteFilePath(), depth + 1) : e.size();
  return total;
}

// Scripting.Folder: what GetFolder gives.
class FolderObject : public IDispatchLike {
 public:
  explicit FolderObject(QString path) : path_(std::move(path)) {}
  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& a, Variant& result,
              InvokeError& err) override {
    return Guarded(err, [&] {
      if (kind != InvokeKind::Get) Throw(450);
      if (!QFileInfo(path_).isDir()) Throw(76);
      if (Common(name, path_, a, result)) return true;
      if (Is(name, "files") || Is(name, "subfolders")) {
        auto c = std::make_shared<EntryCollection>(path_, Is(name, "subfolders"));
        if (a.empty()) {
          result = Variant::Object(std::move(c));
          return true;
        }
        // d.Files("name"): the arguments go to the collection's Item
        return c->Invoke(QString(), InvokeKind::Get, a, result, err);
      }
      if (Is(name, "size")) {
        Count(a, 0, 0);
        // Walks the whole tree at each call, so the cost grows with the number of entries below
        // the folder.
        result = SizeOf(TreeSize(path_, 0));
        return true;
      }
      if (Is(name, "isrootfolder")) {
        Count(a, 0, 0);
        result = Variant::Bool(path_ == QLatin1String("/"));
        return true;
      }
      err.number = 438;
      return false;
    });
  }
  QString TypeName() const override { return QStringLiteral("Folder"); }

 private:
  QString path_;
};

std::shared_ptr<IDispatchLike> MakeFile(const QString& path) { return std::make_shared<FileObject>(path); }
std::shared_ptr<IDispatchLike> MakeFolder(const QString& path) { return std::make_shared<FolderObject>(path); }

class FileSystemObject : public IDispatchLike {
 public:
  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& a, Variant& result,
              InvokeError& err) override {
    return Guarded(err, [&] {
      if (kind != InvokeKind::Get) Throw(450);
      return Call(name, a, result, err);
    });
  }
  QString TypeName() const override { return QStringLiteral("FileSystemObject"); }

 private:
  static QString NamePart(const QString& p) {
    // "C:\logs\" gives "logs". A lone "/" is not chopped and gives an empty name.
    QString s = LocalPath(p);
    while (s.size() > 1 && s.endsWith('/')) s.chop(1);
    int k = s.lastIndexOf('/');
    return k < 0 ? s : s.mid(k + 1);
  }
  bool Call(const QString& name, std::vector<Variant>& a, Variant& result, InvokeError& err) {
    if (Is(name, "createtextfile")) {
      Count(a, 1, 3);
      bool overwrite = Given(a, 1) ? a[1].ToBool() : true;
      bool unicode = Given(a, 2) ? a[2].ToBool() : false;
      QString p = a[0].ToString();
      // Open converts the path itself, but this test comes before it and needs the local form too.
      if (!overwrite && QFileInfo::exists(LocalPath(p))) Throw(58);
      result = Variant::Object(TextStream::Open(p, 2, true, unicode));
      return true;
    }
    if (Is(name, "opentextfile")) {
      Count(a, 1, 4);
      int mode = Given(a, 1) ? a[1].ToLong() : 1;
      if (mode != 1 && mode != 2 && mode != 8) Throw(5);
      bool create = Given(a, 2) ? a[2].ToBool() : false;
      // Any value but -1 means the 8-bit code page, and it matters only when writing.
      int format = Given(a, 3) ? a[3].ToLong() : 0;
      result = Variant::Object(TextStream::Open(a[0].ToString(), mode, create, format == -1));
      return true;
    }
    if (Is(name, "fileexists")) {
      Count(a, 1, 1);
      QFileInfo fi(LocalPath(a[0].ToString()));
      // A folder of that name gives False, as does a link whose target is gone.
      result = Variant::Bool(fi.exists() && !fi.isDir());
      return true;
    }
    if (Is(name, "folderexists")) {
      Count(a, 1, 1);
      result = Variant::Bool(QFileInfo(LocalPath(a[0].ToString())).isDir());
      return true;
    }
    if (Is(name, "deletefile")) {
      Count(a, 1, 2);
      QString p = LocalPath(a[0].ToString());
      QFileInfo fi(p);
      if (!fi.exists() || fi.isDir()) Throw(53);
      if (!QFile::remove(p)) Throw(70);
      return true;
    }
    if (Is(name, "createfolder")) {
      Count(a, 1, 1);
      QString p = LocalPath(a[0].ToString());
      if (QFileInfo::exists(p)) Throw(58);
      // Only the last level is created, so the parent has to be there.
      if (!QFileInfo(p).absoluteDir().exists()) Throw(76);
      if (!QDir().mkdir(p)) Throw(70);
      return true;
    }
    if (Is(name, "buildpath")) {
      Count(a, 2, 2);
      QString p = a[0].ToString(), n = a[1].ToString();
      // Adds a separator only where none ends the first part, and leaves the others as they are:
      // "C:\logs" and "a.txt" give "C:\logs/a.txt", while "C:" and "a" give "C:a".
      if (!p.isEmpty() && !p.endsWith('/') && !p.endsWith('\\') && !p.endsWith(':')) p += '/';
      result = Variant::Str(p + n);
      return true;
    }
    if (Is(name, "getfilename")) {
      Count(a, 1, 1);
      result = Variant::Str(NamePart(a[0].ToString()));
      return true;
    }
    if (Is(name, "getbasename") || Is(name, "getextensionname")) {
      Count(a, 1, 1);
      QString n = NamePart(a[0].ToString());
      // The last dot divides: "a.tar.gz" has base "a.tar" and extension "gz". Without a dot the
      // name is all base, and ".profile" has an empty base.
      int k = n.lastIndexOf('.');
      if (Is(name, "getbasename")) result = Variant::Str(k < 0 ? n : n.left(k));
      else result = Variant::Str(k < 0 ? QString() : n.mid(k + 1));
      return true;
    }
    if (Is(name, "getparentfoldername")) {
      Count(a, 1, 1);
      QString s = LocalPath(a[0].ToString());
      while (s.size() > 1 && s.endsWith('/')) s.chop(1);
      int k = s.lastIndexOf('/');
      // Works on the text alone: "/a/b/" gives "/a", "/a" gives "/", and "a" gives an empty
      // string.
      result = Variant::Str(k < 0 ? QString() : k == 0 ? QStringLiteral("/") : s.left(k));
      return true;
    }
    if (Is(name, "getfile")) {
      Count(a, 1, 1);
      const QString p = LocalPath(a[0].ToString());
      if (p.isEmpty()) Throw(5);
      const QFileInfo fi(p);
      if (!fi.exists() || fi.isDir()) Throw(53);
      result = Variant::Object(MakeFile(Absolute(p)));
      return true;
    }
    if (Is(name, "getfolder")) {
      Count(a, 1, 1);
      const QString p = LocalPath(a[0].ToString());
      if (p.isEmpty()) Throw(5);
      if (!QFileInfo(p).isDir()) Throw(76);
      // cleanPath drops a trailing slash and resolves "." and "..", which the Name, ParentFolder
      // and IsRootFolder members count on.
      result = Variant::Object(MakeFolder(QDir::cleanPath(Absolute(p))));
      return true;
    }
    if (Is(name, "getabsolutepathname")) {
      Count(a, 1, 1);
      // The path need not exist; a relative one is completed from the current directory.
      result = Variant::Str(QFileInfo(LocalPath(a[0].ToString())).absoluteFilePath());
      return true;
    }
    err.number = 438;
    return false;
  }
};

}  // namespace

std::shared_ptr<IDispatchLike> MakeDictionary() { return std::make_shared<Dictionary>(); }
std::shared_ptr<IDispatchLike> MakeFileSystemObject() { return std::make_shared<FileSystemObject>(); }

}  // namespace vbs
