#include "shared/CommaText.h"

namespace shared {
namespace {
// The c > 0 test keeps bytes from 0x80 up from counting as blanks where char is signed.
bool IsSpace(char c) { return c > 0 && c <= ' '; }
}

std::vector<std::string> SplitCommaText(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipSpace = [&] {
    while (i < n && IsSpace(text[i])) ++i;
  };
  skipSpace();
  if (i >= n) return out;
  while (true) {
    std::string field;
    if (i < n && text[i] == '"') {
      ++i;
      // Without a closing quote the field runs to the end of the text.
      while (i < n) {
        if (text[i] == '"') {
          if (i + 1 < n && text[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        field += text[i++];
      }
      // anything after the closing quote up to a separator belongs to the field
      while (i < n && text[i] != ',' && !IsSpace(text[i])) field += text[i++];
    } else {
      while (i < n && text[i] != ',' && !IsSpace(text[i])) field += text[i++];
    }
    out.push_back(field);
    skipSpace();
    if (i < n && text[i] == ',') {
      ++i;
      skipSpace();
      if (i >= n) {  // trailing comma: one empty field
        out.emplace_back();
        break;
      }
      continue;
    }
    if (i >= n) break;
    // an unquoted blank ended the field and a new one starts here
  }
  return out;
}

std::string JoinCommaText(const std::vector<std::string>& fields) {
  std::string out;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (k) out += ',';
    const std::string& f = fields[k];
    // An empty field stands as "", so that a list of one empty field does
    // not read back as no field at all.
    bool quote = f.empty();
    for (char c : f)
      if (IsSpace(c) || c == ',' || c == '"') quote = true;
    if (!quote) {
      out += f;
      continue;
    }
    out += '"';
    for (char c : f) {
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  return out;
}
}  // namespace shared
