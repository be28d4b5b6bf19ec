// Scripting.Dictionary and the Scripting.FileSystemObject subset that
// logging macros use (text files in the program's 8-bit code page).
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <climits>

#include "Internal.h"
#include "platform/Codec1252.h"

namespace vbs {

namespace {

bool Is(const QString& name, const char* n) {
  const QLatin1String l(n);
  return name.size() == l.size() && name.compare(l, Qt::CaseInsensitive) == 0;
}
// False both when the argument list is too short and when the place was left blank, as in f(a, ,
// b).
bool Given(const std::vector<Variant>& a, size_t k) { return k < a.size() && !a[k].IsMissing(); }

// Arguments checks of the engine's own objects.
void Count(const std::vector<Variant>& a, size_t lo, size_t hi) {
  // A blank argument still counts towards the size, so only the length of the list is checked
  // here.
  if (a.size() < lo || a.size() > hi) Throw(450);
}

// Runs a member; a script error it raises becomes the caller's error.
template <typename F>
bool Guarded(InvokeError& err, F member) {
  // Lets members call Throw at any depth. Only ScriptException is caught; an unknown name takes
  // the other route, with the member setting err.number and returning false itself.
  try {
    return member();
  } catch (const ScriptException& e) {
    err.number = e.number;
    err.description = e.description;
    err.source = e.source;
    return false;
  }
}

// Keeps the entries in a vector in insertion order and a hash from key identity to vector
// position. The two must agree after each change, so whatever moves entries or alters a key ends
// with Reindex.
class Dictionary : public IDispatchLike {
 public:
  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& a, Variant& result,
              InvokeError& err) override {
    return Guarded(err, [&] { return Call(name, kind, a, result, err); });
  }
  QString TypeName() const override { return QStringLiteral("Dictionary"); }
  bool Enumerate(std::vector<Variant>& items) override {
    // For Each walks the keys, not the items.
    for (auto& e : entries_) items.push_back(e.first);
    return true;
  }

 private:
  bool Call(const QString& name, InvokeKind kind, std::vector<Variant>& a, Variant& result, InvokeError& err) {
    if (name.isEmpty() || Is(name, "item")) {
      if (kind == InvokeKind::Get) {
        Count(a, 1, 1);
        int k = Find(a[0]);
        // On an empty dictionary, reading d("x") gets -1 from Find, inserts at position 0, returns
        // Empty and leaves Count at 1.
        if (k < 0) k = Insert(a[0], Variant());  // reading a missing key adds it
        result = entries_[k].second;
      } else {
        // In an assignment the new value comes last: a[0] is the key, a[1] the item.
        Count(a, 2, 2);
        if (kind == InvokeKind::Set && !a[1].IsObject()) Throw(424);
        int k = Find(a[0]);
        if (k < 0) Insert(a[0], a[1]);
        else entries_[k].second = a[1];
      }
      return true;
    }
    if (Is(name, "add")) {
      Count(a, 2, 2);
      if (kind != InvokeKind::Get) Throw(450);
      // The identity is built once, for the duplicate check and the insertion alike.
      DKey k = KeyOf(a[0]);
      if (index_.contains(k)) Throw(457);
      Insert(std::move(k), a[0], a[1]);
      return true;
    }
    if (Is(name, "exists")) {
      Count(a, 1, 1);
      result = Variant::Bool(Find(a[0]) >= 0);
      return true;
    }
    if (Is(name, "count")) {
      Count(a, 0, 0);
      result = Variant::Long(static_cast<int32_t>(entries_.size()));
      return true;
    }
    if (Is(name, "keys") || Is(name, "items")) {
      Count(a, 0, 0);
      bool keys = Is(name, "keys");
      std::vector<Variant> out;
      out.reserve(entries_.size());
      // Both lists follow entry order, so element n of Keys belongs to element n of Items.
      for (auto& e : entries_) out.push_back(keys ? e.first : e.second);
      result = Variant::Array(ArrayData::FromList(std::move(out)));
      return true;
    }
    if (Is(name, "remove")) {
      Count(a, 1, 1);
      int k = Find(a[0]);
      if (k < 0) Throw(32811);
      entries_.erase(entries_.begin() + k);
      // Erasing shifts the later entries down: with a, b, c at 0, 1, 2, removing b puts c at 1,
      // and its old index would point past the end. The rebuild makes each removal linear in the
      // number of entries.
      Reindex();
      return true;
    }
    if (Is(name, "removeall")) {
      Count(a, 0, 0);
      entries_.clear();
      index_.clear();
      return true;
    }
    if (Is(name, "key")) {
      // Key can only be assigned: a[0] names the present key and a[1] its replacement.
      if (kind == InvokeKind::Get) Throw(450);
      Count(a, 2, 2);
      int k = Find(a[0]);
      if (k < 0) Throw(32811);
      if (Find(a[1]) >= 0) Throw(457);
      // The entry is renamed in place, so it keeps its item and its position in the order.
      entries_[k].first = a[1];
      Reindex();
      return true;
    }
    if (Is(name, "comparemode")) {
      if (kind == InvokeKind::Get) {
        Count(a, 0, 0);
        result = Variant::Long(textMode_ ? 1 : 0);
      } else {
        Count(a, 1, 1);
        // The hash holds identities built under the current mode, so the mode may change only
        // while there are no entries.
        if (!entries_.empty()) Throw(5);
        textMode_ = a[0].ToLong() == 1;
      }
      return true;
    }
    err.number = 438;
    return false;
  }
  // A key's identity: its kind and its text; a string key shares the
  // script's text rather than copying it.
  struct DKey {
    // Keeps kinds apart whose text is equal: the string "1" and the number 1 differ in tag and are
    // two keys.
    char16_t tag = 0;
    QString text;
    bool operator==(const DKey& o) const { return tag == o.tag && text == o.text; }
  };
  // Must hash the same fields operator== compares, or equal keys could be missed.
  friend size_t qHash(const DKey& k, size_t seed) { return qHashMulti(seed, k.tag, k.text); }
  DKey KeyOf(const Variant& in) const {
    // The argument may be a reference to a script variable, so the kind is taken from the value
    // behind it.
    const Variant& v = in.Deref();
    switch (v.Type()) {
      // In text mode the identity is lower-cased while the entry keeps the key as written, so
      // "Log" and "LOG" find one entry.
      case vtString: return {u's', textMode_ ? v.StrVal().toLower() : v.StrVal()};
      case vtEmpty: return {u'e', QString()};
      case vtNull: return {u'z', QString()};
      // Objects match by address: the same object is the same key, and two objects with equal
      // contents are not.
      case vtObject: return {u'o', QString::number(reinterpret_cast<quintptr>(v.ObjVal().get()))};
      case vtArray: Throw(13);
      // Numeric types meet as Double, so Long 1 and Double 1.0 are one key. 17 digits are enough
      // to tell any two different doubles apart.
      default: return {u'n', ops::FormatDouble(v.ToDouble(), 17)};
    }
  }
  // Gives the position in entries_, or -1 when the key is absent. An array as key raises 13 in
  // KeyOf.
  int Find(const Variant& key) const { return index_.value(KeyOf(key), -1); }
  int Insert(const Variant& key, const Variant& item) { return Insert(KeyOf(key), key, item); }
  // The caller must have made sure that k is absent; a second insertion would redirect the index
  // and leave the older entry unreachable by key.
  int Insert(DKey k, const Variant& key, const Variant& item) {
    // Uses the size before the append, which is the position the new entry is about to take.
    index_.insert(std::move(k), static_cast<int>(entries_.size()));
    entries_.emplace_back(key, item);
    return static_cast<int>(entries_.size()) - 1;
  }
  void Reindex() {
    index_.clear();
    for (size_t k = 0; k < entries_.size(); ++k) index_.insert(KeyOf(entries_[k].first), static_cast<int>(k));
  }

  // Key and item, in order of insertion.
  std::vector<std::pair<Variant, Variant>> entries_;
  // Values are positions in entries_, valid only until an entry is removed.
  QHash<DKey, int> index_;
  bool textMode_ = false;
};

// Windows separators in scripts written for the Windows program.
QString LocalPath(const QString& p) {
  QString s = p;
  // "C:\logs\a.txt" becomes "C:/logs/a.txt"; a drive letter is left as it is.
  s.replace('\\', '/');
  return s;
}

// Reading and writing work differently. A read stream loads and decodes the whole file in Open and
// then moves pos_ through text_, with the file already closed; a write stream encodes each piece
// and passes it to file_.
class TextStream : public IDispatchLike {
 public:
  // mode 1 read, 2 write, 8 append
  static std::shared_ptr<TextStream> Open(const QString& path, int mode, bool create, bool unicode) {
    QString lp = LocalPath(path);
    QFileInfo fi(lp);
    // The checks go from general to particular, each with its own error: no name 52, missing
    // parent folder 76, a folder in place of a file 70.
    if (lp.isEmpty()) Throw(52);
    if (!fi.absoluteDir().exists()) Throw(76);
    if (fi.isDir()) Throw(70);
    auto ts = std::make_shared<TextStream>();
    ts->mode_ = mode;
    ts->unicode_ = unicode;
    ts->file_.setFileName(lp);
    if (mode == 1) {
      if (!fi.exists()) {
        if (!create) Throw(53);
        // Reading with create set makes an empty file first, so the stream opens and is at its end
        // at once.
        if (!ts->file_.open(QIODevice::WriteOnly)) Throw(70);
        ts->file_.close();
      }
      if (!ts->file_.open(QIODevice::ReadOnly)) Throw(70);
      // The text is a snapshot: changes made to the file afterwards do not show in this stream.
      QByteArray b = ts->file_.readAll();
      ts->file_.close();
      ts->text_ = Decode(b);
      return ts;
    }
    if (!fi.exists() && !create) Throw(53);
    // Taken before the open below, which may create or empty the file. An existing file of zero
    // bytes counts as new.
    bool existed = fi.exists() && fi.size() > 0;
    QIODevice::OpenMode om = mode == 8 ? (QIODevice::WriteOnly | QIODevice::Append) : (QIODevice::WriteOnly | QIODevice::Truncate);
    if (!ts->file_.open(om)) Throw(70);
    // The UTF-16 little-endian mark belongs at the very start, so it is left out when appending to
    // a file that has content.
    if (unicode && !(mode == 8 && existed)) ts->file_.write("\xFF\xFE", 2);
    return ts;
  }
  ~TextStream() override {
    // A script that drops its stream without calling Close still gets its buffered text written.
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
    // The first bytes of the file choose the encoding, not the unicode argument of Open. The bytes
    // FF FE 41 00 42 00 skip the mark and give (6 - 2) / 2 = 2 units, "AB"; an odd last byte is
    // dropped.
    if (b.startsWith("\xFF\xFE")) {
      return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData() + 2), (b.size() - 2) / 2);
    }
    if (b.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(b.mid(3));
    return zplat::FromAnsi(b.constData(), static_cast<std::size_t>(b.size()));
  }
  void Put(const QString& s) {
    if (closed_) Throw(52);
    if (mode_ == 1) Throw(54);
    QByteArray out;
    // Each UTF-16 unit takes two bytes, written in the machine's own byte order.
    if (unicode_) out = QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    else {
      std::string b = zplat::ToAnsi(s);
      out = QByteArray(b.data(), static_cast<int>(b.size()));
    }
    // A short write raises 57 and leaves the line and column counters as they were.
    if (file_.write(out) != out.size()) Throw(57);
    for (QChar c : s) {
      // Starting at column 1, "ab\r\n" moves the column to 4 and the LF then starts the next line
      // at 1. A CR alone only advances the column.
      if (c == '\n') { ++line_; col_ = 1; } else ++col_;
    }
  }
  // Guards the members that look at text_, which is filled for mode 1 only. AtEndOfStream is among
  // them, so asking a write stream raises 54.
  void NeedRead() const {
    if (closed_) Throw(52);
    if (mode_ != 1) Throw(54);
  }
  bool Call(const QString& name, std::vector<Variant>& a, Variant& result, InvokeError& err) {
    if (Is(name, "write")) { Count(a, 1, 1); Put(a[0].ToString()); return true; }
    if (Is(name, "writeline")) {
      Count(a, 0, 1);
      // Without an argument, or with a blank one, only the line end is written.
      Put((a.empty() || a[0].IsMissing() ? QString() : a[0].ToString()) + QStringLiteral("\r\n"));
      return true;
    }
    if (Is(name, "writeblanklines")) {
      Count(a, 1, 1);
      int32_t n = a[0].ToLong();
      if (n < 0) Throw(5);
      QString s;
      // Stops at 1048576 line ends however large n is, which bounds the string built in memory.
      for (int32_t k = 0; k < n && k < (1 << 20); ++k) s += QStringLiteral("\r\n");
      Put(s);
      return true;
    }
    if (Is(name, "readline")) {
      Count(a, 0, 0);
      NeedRead();
      // Reading at the end raises 62, so scripts test AtEndOfStream first; an empty file is at its
      // end from the start.
      if (pos_ >= text_.size()) Throw(62);
      int st = pos_;
      while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
      QString ln = text_.mid(st, pos_ - st);
      // The line break is consumed but not returned. In "a\r\nb" the first call stops at 1, moves
      // to 3 and returns "a". A break at the very end of the file does not produce an extra empty
      // line.
      if (pos_ < text_.size()) {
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
      // The sum is formed in the wider type and then cut to the text length, so a large n neither
      // overflows pos_ nor moves it past the end.
      pos_ = std::min<qsizetype>(text_.size(), static_cast<qsizetype>(pos_) + n);
      return true;
    }
    if (Is(name, "skipline")) {
      Count(a, 0, 0);
      NeedRead();
      if (pos_ >= text_.size()) Throw(62);
      while (pos_ < text_.size() && text_[pos_] != '\n' && text_[pos_] != '\r') ++pos_;
      // Consumes the break by the same rules as ReadLine, with CRLF as one.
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
      result = Variant::Bool(pos_ >= text_.size());
      return true;
    }
    if (Is(name, "atendofline")) {
      Count(a, 0, 0);
      NeedRead();
      // The end test comes first, as it keeps text_[pos_] within range.
      result = Variant::Bool(pos_ >= text_.size() || text_[pos_] == '\r' || text_[pos_] == '\n');
      return true;
    }
    // Line and Column have no state check and also answer on write streams and after Close.
    if (Is(name, "line")) { Count(a, 0, 0); result = Variant::Long(line_); return true; }
    if (Is(name, "column")) { Count(a, 0, 0); result = Variant::Long(col_); return true; }
    if (Is(name, "close")) {
      Count(a, 0, 0);
      if (file_.isOpen()) file_.close();
      // Close may be repeated. The flag is needed besides file_.isOpen(), because a read stream's
      // file is closed from the start.
      closed_ = true;
      return true;
    }
    err.number = 438;
    return false;
  }

  QFile file_;
  // Holds 1, 2 or 8 as passed to Open, and decides whether reading or writing is allowed.
  int mode_ = 1;
  bool unicode_ = false;
  bool closed_ = false;
  QString text_;
  // Index of the next unread character in text_; equal to its size at the end.
  int pos_ = 0;
  int32_t line_ = 1, col_ = 1;
};

// A file's time stamp as a Date (local time, whole seconds).
Variant DateOf(const QDateTime& when) {
  const QDateTime local = when.toLocalTime();
  const QDate d = local.date();
  const QTime t = local.time();
  // Whole days plus a fraction of a day: noon on 1 January 1900 is 2 + 0.5 = 2.5.
  return Variant::Date(ops::DateSerial(d.year(), d.month(), d.day()) + ops::TimeSerial(t.hour(), t.minute(), t.second()));
}

// A size: Long while it fits, else Double.
Variant SizeOf(qint64 n) {
  // 2147483647 is still a Long; one byte more gives a Double.
  return n <= INT32_MAX ? Variant::Long(static_cast<int32_t>(n)) : Variant::Double(static_cast<double>(n));
}

// Resolves a relative path against the process's current directory.
QString Absolute(const QString& path) { return QFileInfo(path).absoluteFilePath(); }

// Declared ahead because Common and EntryCollection create these objects before both classes are
// complete.
std::shared_ptr<IDispatchLike> MakeFile(const QString& path);
std::shared_ptr<IDispatchLike> MakeFolder(const QString& path);

// Members both objects share; false when name is none of them.
bool Common(const QString& name, const QString& path, std::vector<Variant>& a, Variant& result) {
  // An empty name is the default member, so a file or folder used as a plain value gives its path.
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
    // Not every file system records a creation time; the time of the last metadata change stands
    // in when it is absent.
    result = DateOf(Is(name, "datelastmodified") ? fi.lastModified()
                    : Is(name, "datecreated")    ? (fi.birthTime().isValid() ? fi.birthTime() : fi.metadataChangeTime())
                                                 : fi.lastRead());
    return true;
  }
  if (Is(name, "parentfolder")) {
    Count(a, 0, 0);
    const QString parent = QFileInfo(path).absolutePath();
    // The root has no parent and gives Nothing; for "/logs/a.txt" the parent is "/logs".
    result = path == QLatin1String("/") ? Variant::Nothing() : Variant::Object(MakeFolder(parent));
    return true;
  }
  return false;
}

// Scripting.File: what GetFile and a folder's Files give.
class FileObject : public IDispatchLike {
 public:
  // Keeps the path alone. Each call asks the file system again, so size and dates are current and
  // not those at creation.
  explicit FileObject(QString path) : path_(std::move(path)) {}
  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& a, Variant& result,
              InvokeError& err) override {
    return Guarded(err, [&] {
      if (kind != InvokeKind::Get) Throw(450);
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
        // "a.txt" gives "TXT File" and "a.tar.gz" gives "GZ File", since the suffix starts after
        // the last dot.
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
  // Remembers the folder and the kind of entry, not a listing; Count and For Each read the
  // directory anew each time.
  EntryCollection(QString dir, bool folders) : dir_(std::move(dir)), folders_(folders) {}
  bool Invoke(const QString& name, InvokeKind kind, std::vector<Variant>& a, Variant& result,
              InvokeError& err) override {
    return Guarded(err, [&] {
      if (kind != InvokeKind::Get) Throw(450);
      if (!QFileInfo(dir_).isDir()) Throw(76);
      if (Is(name, "count")) {
        Count(a, 0, 0);
        result = Variant::Long(static_cast<int32_t>(Names().size()));
        return true;
      }
      if (name.isEmpty() || Is(name, "item")) {
        Count(a, 1, 1);
        const QString n = a[0].ToString();
        const QFileInfo fi(QDir(dir_).filePath(n));
        // An entry of the other kind counts as missing, so a subfolder's name looked up in Files
        // raises 53. A name containing '/' is refused the same way.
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
    // A folder that has vanished makes the enumeration fail by its return value, where Invoke
    // raises 76.
    if (!QFileInfo(dir_).isDir()) return false;
    for (const QString& n : Names()) items.push_back(Variant::Object(Make(QDir(dir_).filePath(n))));
    return true;
  }

 private:
  std::shared_ptr<IDispatchLike> Make(const QString& path) const { return folders_ ? MakeFolder(path) : MakeFile(path); }
  QStringList Names() const {
    // Hidden entries are included, and "." and ".." are left out of the folders.
    const QDir::Filters which = folders_ ? QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden
                                         : QDir::Files | QDir::Hidden | QDir::System;
    return QDir(dir_).entryList(which, QDir::Name | QDir::IgnoreCase);
  }
  QString dir_;
  bool folders_;
};

// Bytes of all files below a folder (a folder's Size); links are not followed.
qint64 TreeSize(const QString& dir, int depth) {
  // Bounds the recursion: the starting folder is depth 0, and anything below depth 64 adds nothing
  // to the sum.
  if (depth > 64) return 0;
  qint64 total = 0;
  // Leaving out symbolic links avoids endless loops and counting a linked tree twice.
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
      // Checked on every call, as the folder may have been removed since GetFolder.
      if (!QFileInfo(path_).isDir()) Throw(76);
      if (Common(name, path_, a, result)) return true;
      if (Is(name, "files") || Is(name, "subfolders")) {
        auto c = std::make_shared<EntryCollection>(path_, Is(name, "subfolders"));
        // Without arguments the collection itself is the result, for Count or For Each.
        if (a.empty()) {
          result = Variant::Object(std::move(c));
          return true;
        }
        // d.Files("name"): the arguments go to the collection's Item
        return c->Invoke(QString(), InvokeKind::Get, a, result, err);
      }
      if (Is(name, "size")) {
        Count(a, 0, 0);
        // Walks the whole tree on each call, so the cost grows with the number of entries below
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

// Holds no state: it turns script arguments into local paths, checks them, and hands back streams,
// files and folders that work on their own afterwards.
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
    // "C:\logs\" becomes "C:/logs/", loses its trailing slash and gives "logs". The root "/" keeps
    // its one character and gives an empty name.
    QString s = LocalPath(p);
    while (s.size() > 1 && s.endsWith('/')) s.chop(1);
    int k = s.lastIndexOf('/');
    return k < 0 ? s : s.mid(k + 1);
  }
  bool Call(const QString& name, std::vector<Variant>& a, Variant& result, InvokeError& err) {
    if (Is(name, "createtextfile")) {
      Count(a, 1, 3);
      // Overwriting is the default, so an existing file is emptied unless the script passes False.
      bool overwrite = Given(a, 1) ? a[1].ToBool() : true;
      bool unicode = Given(a, 2) ? a[2].ToBool() : false;
      QString p = a[0].ToString();
      if (!overwrite && QFileInfo::exists(LocalPath(p))) Throw(58);
      result = Variant::Object(TextStream::Open(p, 2, true, unicode));
      return true;
    }
    if (Is(name, "opentextfile")) {
      Count(a, 1, 4);
      int mode = Given(a, 1) ? a[1].ToLong() : 1;
      if (mode != 1 && mode != 2 && mode != 8) Throw(5);
      bool create = Given(a, 2) ? a[2].ToBool() : false;
      int format = Given(a, 3) ? a[3].ToLong() : 0;
      // Only -1 selects UTF-16 for writing; any other format value, like the default 0, writes the
      // 8-bit code page.
      result = Variant::Object(TextStream::Open(a[0].ToString(), mode, create, format == -1));
      return true;
    }
    if (Is(name, "fileexists")) {
      Count(a, 1, 1);
      QFileInfo fi(LocalPath(a[0].ToString()));
      // A folder of that name does not count as a file.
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
      // Creates one level only, so the parent must already exist.
      if (!QFileInfo(p).absoluteDir().exists()) Throw(76);
      if (!QDir().mkdir(p)) Throw(70);
      return true;
    }
    if (Is(name, "buildpath")) {
      Count(a, 2, 2);
      QString p = a[0].ToString(), n = a[1].ToString();
      // Adds a separator only where none is present: "C:\logs" and "a.txt" give "C:\logs/a.txt",
      // while "C:" stays a bare drive prefix. Backslashes already in the text are kept.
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
      // The last dot divides the name: "a.tar.gz" has base "a.tar" and extension "gz". Without a
      // dot the whole name is the base and the extension is empty.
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
      // "/logs/a.txt" gives "/logs", "/logs" gives "/" because its only slash is at index 0, and a
      // bare "a.txt" gives an empty string.
      result = Variant::Str(k < 0 ? QString() : k == 0 ? QStringLiteral("/") : s.left(k));
      return true;
    }
    if (Is(name, "getfile")) {
      Count(a, 1, 1);
      const QString p = LocalPath(a[0].ToString());
      if (p.isEmpty()) Throw(5);
      const QFileInfo fi(p);
      if (!fi.exists() || fi.isDir()) Throw(53);
      // The object stores an absolute path, so a later change of the current directory does not
      // make it point elsewhere.
      result = Variant::Object(MakeFile(Absolute(p)));
      return true;
    }
    if (Is(name, "getfolder")) {
      Count(a, 1, 1);
      const QString p = LocalPath(a[0].ToString());
      if (p.isEmpty()) Throw(5);
      if (!QFileInfo(p).isDir()) Throw(76);
      // Cleaning removes a trailing slash, which would leave the folder's Name empty, and lets the
      // comparisons with "/" recognise the root.
      result = Variant::Object(MakeFolder(QDir::cleanPath(Absolute(p))));
      return true;
    }
    if (Is(name, "getabsolutepathname")) {
      Count(a, 1, 1);
      // Works on the text of the path; the file need not exist.
      result = Variant::Str(QFileInfo(LocalPath(a[0].ToString())).absoluteFilePath());
      return true;
    }
    err.number = 438;
    return false;
  }
};

}  // namespace

// Each call gives a new, empty dictionary, so scripts share one only by passing the object along.
std::shared_ptr<IDispatchLike> MakeDictionary() { return std::make_shared<Dictionary>(); }
std::shared_ptr<IDispatchLike> MakeFileSystemObject() { return std::make_shared<FileSystemObject>(); }

}  // namespace vbs
