/*
 * Turns MANIFEST.json into plain records that tests can search by name, format or lister. Loading
 * goes from the document to each entry and on to each lister's view. Fields that describe the file
 * itself are mandatory and throw when absent, while what the listers showed is optional and falls
 * back to defaults. The lookups hand out pointers into the loaded manifest, so it must outlive
 * them.
 */
#include "tests/support/fixture_manifest.h"

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace zm::test {

namespace {

using Json = nlohmann::json;

// The result refers into `object`, so the parsed document has to stay alive while it is used.
// `where` only serves the message.
const Json& Required(const Json& object, const char* key, const std::string& where) {
  if (!object.is_object() || !object.contains(key))
    throw std::runtime_error("fixture manifest: " + where + " has no \"" + key + "\"");
  return object.at(key);
}

// A string member, or `fallback` when it is missing or no string (a lister
// that named no format has null there).
std::string TextOf(const Json& object, const char* key, const std::string& fallback = "") {
  // On a value that is no object, find gives end(), so a malformed view or member yields the
  // fallback instead of throwing.
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : fallback;
}

ListerView ReadView(const Json& view) {
  ListerView l;
  l.status = TextOf(view, "status");
  l.format = TextOf(view, "format");
  auto entries = view.find("entries");
  if (entries == view.end() || !entries->is_array()) return l;
  for (const Json& e : *entries) {
    ListedMember m;
    m.name = TextOf(e, "name");
    auto size = e.find("size");
    // A missing or null size stays -1, which keeps it apart from a member that is really 0 bytes
    // long.
    m.size = size != e.end() && size->is_number() ? size->get<int64_t>() : -1;
    m.date = TextOf(e, "date");
    l.members.push_back(std::move(m));
  }
  return l;
}

FixtureRecord ReadRecord(const Json& f) {
  FixtureRecord r;
  r.file = Required(f, "file", "an entry").get<std::string>();
  // Built once the name is known, so later errors point at the entry, as in: "zip/a.zip" source
  // has no "repo".
  const std::string where = "\"" + r.file + "\"";
  r.format = Required(f, "format", where).get<std::string>();
  r.bytes = Required(f, "bytes", where).get<int64_t>();
  r.sha256 = Required(f, "sha256", where).get<std::string>();
  const Json& source = Required(f, "source", where);
  r.repo = Required(source, "repo", where + " source").get<std::string>();
  r.path = Required(source, "path", where + " source").get<std::string>();
  r.commit = Required(source, "commit", where + " source").get<std::string>();
  const Json& licence = Required(f, "licence", where);
  r.licence = Required(licence, "name", where + " licence").get<std::string>();
  r.licenceText = Required(licence, "text", where + " licence").get<std::string>();
  auto oracles = f.find("oracles");
  if (oracles != f.end() && oracles->is_object())
    for (const auto& [tool, view] : oracles->items()) r.listers[tool] = ReadView(view);
  return r;
}

}  // namespace

const std::vector<ListedMember>* FixtureRecord::ListingOf(const std::string& tool) const {
  auto it = listers.find(tool);
  // An unknown tool and one that listed no members both give null, so a non-null result has at
  // least one member.
  return it == listers.end() || !it->second.Listed() ? nullptr : &it->second.members;
}

std::vector<const FixtureRecord*> FixtureManifest::OfFormat(const std::string& format) const {
  std::vector<const FixtureRecord*> out;
  for (const FixtureRecord& r : files) {
    // The pointers lead into `files`; adding to or destroying that vector leaves them dangling.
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
  Json document;
  try {
    document = Json::parse(in);
  } catch (const Json::exception& e) {
    throw std::runtime_error("fixture manifest: " + path + ": " + e.what());
  }
  const Json& files = Required(document, "files", path);
  if (!files.is_array()) throw std::runtime_error("fixture manifest: \"files\" is not a list");
  FixtureManifest m;
  m.folder = folder;
  // A field of the wrong type makes get throw a Json exception, which becomes a runtime_error here
  // so callers catch one kind. The runtime_error from Required passes through unchanged.
  try {
    for (const Json& f : files) m.files.push_back(ReadRecord(f));
  } catch (const Json::exception& e) {
    throw std::runtime_error("fixture manifest: " + path + ": " + e.what());
  }
  return m;
}

#ifdef ZM_FIXTURE_DIR
const FixtureManifest& RealFixtures() {
  // Loaded on the first call; if that throws, the static stays uninitialised and the next call
  // tries again.
  static const FixtureManifest manifest = LoadFixtureManifest(ZM_FIXTURE_DIR);
  return manifest;
}
#endif

}  // namespace zm::test
