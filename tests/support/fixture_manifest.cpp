#include "tests/support/fixture_manifest.h"

#include <fstream>
#include <iterator>
#include <string_view>

namespace zm::test {

const JsonValue* JsonValue::Get(const std::string& key) const {
  const auto* object = std::get_if<Object>(&value);
  if (!object) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

std::string JsonValue::Text(const std::string& fallback) const {
  const auto* s = std::get_if<std::string>(&value);
  return s ? *s : fallback;
}

double JsonValue::Number(double fallback) const {
  const auto* d = std::get_if<double>(&value);
  return d ? *d : fallback;
}

namespace {

class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : text_(text) {}

  JsonValue Document() {
    JsonValue v = Value();
    Space();
    if (at_ != text_.size()) Fail("text after the value");
    return v;
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    throw JsonError("JSON: " + what + " at byte " + std::to_string(at_));
  }
  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  char Peek() {
    Space();
    if (at_ >= text_.size()) Fail("unexpected end");
    return text_[at_];
  }
  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++at_;
  }
  bool Word(const char* word) {
    std::string w(word);
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }

  JsonValue Value() {
    JsonValue v;
    char c = Peek();
    if (c == '{') {
      ++at_;
      JsonValue::Object object;
      if (Peek() == '}') {
        ++at_;
      } else {
        for (;;) {
          if (Peek() != '"') Fail("expected a key");
          std::string key = String();
          Expect(':');
          object[key] = Value();
          if (Peek() == ',') {
            ++at_;
            continue;
          }
          Expect('}');
          break;
        }
      }
      v.value = std::move(object);
    } else if (c == '[') {
      ++at_;
      JsonValue::Array array;
      if (Peek() == ']') {
        ++at_;
      } else {
        for (;;) {
          array.push_back(Value());
          if (Peek() == ',') {
            ++at_;
            continue;
          }
          Expect(']');
          break;
        }
      }
      v.value = std::move(array);
    } else if (c == '"') {
      v.value = String();
    } else if (Word("true")) {
      v.value = true;
    } else if (Word("false")) {
      v.value = false;
    } else if (Word("null")) {
      v.value = nullptr;
    } else {
      v.value = NumberValue();
    }
    return v;
  }

  double NumberValue() {
    size_t start = at_;
    while (at_ < text_.size() &&
           std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos)
      ++at_;
    if (at_ == start) Fail("expected a value");
    try {
      return std::stod(text_.substr(start, at_ - start));
    } catch (const std::exception&) {
      at_ = start;
      Fail("bad number");
    }
  }

  uint32_t Hex4() {
    if (at_ + 4 > text_.size()) Fail("short \\u escape");
    uint32_t cp = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[at_++];
      cp <<= 4;
      if (h >= '0' && h <= '9') {
        cp |= uint32_t(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        cp |= uint32_t(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        cp |= uint32_t(h - 'A' + 10);
      } else {
        Fail("bad \\u escape");
      }
    }
    return cp;
  }

  static void AppendUtf8(uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) Fail("unterminated string");
      char c = text_[at_++];
      if (c == '"') return out;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) Fail("unterminated string");
      char e = text_[at_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          uint32_t cp = Hex4();
          // A UTF-16 surrogate pair stands for one code point.
          if (cp >= 0xD800 && cp < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
            at_ += 2;
            uint32_t low = Hex4();
            if (low < 0xDC00 || low >= 0xE000) Fail("unpaired surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(cp, out);
          break;
        }
        default:
          --at_;
          Fail("bad escape");
      }
    }
  }

  const std::string& text_;
  size_t at_ = 0;
};

const JsonValue& Required(const JsonValue& object, const std::string& key,
                          const std::string& where) {
  const JsonValue* v = object.Get(key);
  if (!v) throw std::runtime_error("fixture manifest: " + where + " has no \"" + key + "\"");
  return *v;
}

FixtureRecord ReadRecord(const JsonValue& f) {
  FixtureRecord r;
  r.file = Required(f, "file", "an entry").Text();
  const std::string where = "\"" + r.file + "\"";
  r.format = Required(f, "format", where).Text();
  r.bytes = int64_t(Required(f, "bytes", where).Number());
  r.sha256 = Required(f, "sha256", where).Text();
  const JsonValue& source = Required(f, "source", where);
  r.repo = Required(source, "repo", where + " source").Text();
  r.path = Required(source, "path", where + " source").Text();
  r.commit = Required(source, "commit", where + " source").Text();
  const JsonValue& licence = Required(f, "licence", where);
  r.licence = Required(licence, "name", where + " licence").Text();
  r.licenceText = Required(licence, "text", where + " licence").Text();
  if (const JsonValue* oracles = f.Get("oracles")) {
    if (const auto* tools = std::get_if<JsonValue::Object>(&oracles->value)) {
      for (const auto& [tool, view] : *tools) {
        ListerView l;
        l.status = view.Get("status") ? view.Get("status")->Text() : "";
        l.format = view.Get("format") ? view.Get("format")->Text() : "";
        const JsonValue* entries = view.Get("entries");
        if (entries && entries->AsArray()) {
          for (const JsonValue& e : *entries->AsArray()) {
            ListedMember m;
            m.name = e.Get("name") ? e.Get("name")->Text() : "";
            m.size = e.Get("size") ? int64_t(e.Get("size")->Number()) : -1;
            m.date = e.Get("date") ? e.Get("date")->Text() : "";
            l.members.push_back(std::move(m));
          }
        }
        r.listers[tool] = std::move(l);
      }
    }
  }
  return r;
}

}  // namespace

JsonValue ParseJson(const std::string& text) { return JsonParser(text).Document(); }

const std::vector<ListedMember>* FixtureRecord::ListingOf(const std::string& tool) const {
  auto it = listers.find(tool);
  return it == listers.end() || !it->second.Listed() ? nullptr : &it->second.members;
}

std::vector<const FixtureRecord*> FixtureManifest::OfFormat(const std::string& format) const {
  std::vector<const FixtureRecord*> out;
  for (const FixtureRecord& r : files) {
    if (r.format == format) out.push_back(&r);
  }
  return out;
}

const FixtureRecord* FixtureManifest::Find(const std::string& file) const {
  for (const FixtureRecord& r : files) {
    if (r.file == file) return &r;
  }
  return nullptr;
}

FixtureManifest LoadFixtureManifest(const std::string& folder) {
  const std::string path = folder + "/MANIFEST.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("fixture manifest: cannot read " + path);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  JsonValue document = ParseJson(text);
  const JsonValue& files = Required(document, "files", path);
  if (!files.AsArray()) throw std::runtime_error("fixture manifest: \"files\" is not a list");
  FixtureManifest m;
  m.folder = folder;
  for (const JsonValue& f : *files.AsArray()) m.files.push_back(ReadRecord(f));
  return m;
}

#ifdef ZM_FIXTURE_DIR
const FixtureManifest& RealFixtures() {
  static const FixtureManifest manifest = LoadFixtureManifest(ZM_FIXTURE_DIR);
  return manifest;
}
#endif

}  // namespace zm::test
