// The update feed's format: the appcast reader, the version compare and the web-address check.
// The reader never builds a tree: it keeps the element path (bounded in depth) and the fields
// of the item being read, and drops the feed at the first thing it does not accept.
#include "updater_feed.h"

#include "updater_gref.h"

#include <glib.h>

#include <algorithm>
#include <string>

namespace {

// Turns feed text into a list of releases and decides which of them is newer than a given version.
// parseAppcast drives GLib's parser, whose callbacks share one Reader: onStart chooses the field
// to fill, onText fills it, and onEnd closes it and lets finishItem keep or drop the item. A
// structural fault ends the whole parse, while a bad version, link or overlong field costs only
// its item. versionParts defines what a version is, both for accepting items and for
// compareVersions, which newestRelease relies on.
constexpr std::size_t kMaxVersionLength = 64;
// Also the longest address isWebAddress accepts, so it bounds the feed's own address too.
constexpr std::size_t kMaxLinkLength = 2048;
constexpr std::size_t kMaxTitleLength = 1024;
// Sixteen elements may be open at once; the seventeenth ends the parse.
constexpr int kMaxDepth = 16;

std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The parts of a dotted version with their leading zeros removed; empty when malformed.
std::optional<std::vector<std::string_view>> versionParts(std::string_view version) {
  if (version.empty() || version.size() > kMaxVersionLength) return std::nullopt;
  // The parts are views into the caller's text, which must outlive them.
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = version.find('.', start);
    std::string_view part = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // An empty part refuses "1..2", ".1" and "1."; for the last, start equals the text's length
    // and substr yields an empty view.
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    while (part.size() > 1 && part.front() == '0') part.remove_prefix(1);
    parts.push_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Trailing zero parts do not change the version: "1.0.0" is "1".
  while (parts.size() > 1 && parts.back() == "0") parts.pop_back();
  return parts;
}

int compareParts(std::string_view a, std::string_view b) {
  // Without leading zeros the longer number is the larger: "10" beats "9" by length. Equal lengths
  // compare as text, so no part is converted to an integer and none can overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::string_view localName(std::string_view name) {
  // The prefix is cut off without looking up its namespace: "x:version" and "version" are the same
  // here.
  const std::size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The reader's state between the parser's callbacks.
struct Reader {
  std::vector<std::string> path;  // local names of the open elements
  std::vector<UpdateRelease> releases;
  bool sawRoot = false;
  // The item being read.
  bool inItem = false;
  std::string version, link, title;
  // Points into this same Reader, so the object must stay in place during the parse.
  std::string* field = nullptr;  // the item's child whose text is being collected
  std::size_t fieldLimit = 0;
  bool fieldTooLong = false;
};

void fail(GError** error, const char* why) {
  // Setting the error makes GLib stop parsing, so a callback that fails must return at once.
  g_set_error_literal(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, why);
}

void takeVersionAttribute(Reader& reader, const gchar** names, const gchar** values) {
  // The first non-empty value wins: an attribute on the item goes before one on its enclosure. The
  // length is not checked here; versionParts does that in finishItem.
  for (int i = 0; names[i] != nullptr; ++i)
    if (localName(names[i]) == "version" && reader.version.empty()) reader.version = values[i];
}

void onStart(GMarkupParseContext*, const gchar* elementName, const gchar** names,
             const gchar** values, gpointer data, GError** error) {
  auto& reader = *static_cast<Reader*>(data);
  const std::string name(localName(elementName));
  if (reader.path.empty()) {
    // sawRoot stays set after the root closes, so a second top-level element is refused even if it
    // is "rss".
    if (reader.sawRoot || name != "rss") return fail(error, "not an RSS feed");
    reader.sawRoot = true;
  }
  if (static_cast<int>(reader.path.size()) >= kMaxDepth) return fail(error, "nested too deeply");
  const std::size_t depth = reader.path.size();  // 0 rss, 1 channel, 2 item, 3 its children
  reader.path.push_back(name);
  // An "item" anywhere but directly inside the channel is passed over, with its children.
  if (depth == 2 && name == "item" && reader.path[1] == "channel") {
    reader.inItem = true;
    reader.version.clear(), reader.link.clear(), reader.title.clear();
    reader.field = nullptr;
    reader.fieldTooLong = false;
    takeVersionAttribute(reader, names, values);
  } else if (depth == 3 && reader.inItem) {
    if (name == "version") reader.field = &reader.version, reader.fieldLimit = kMaxVersionLength;
    else if (name == "link") reader.field = &reader.link, reader.fieldLimit = kMaxLinkLength;
    else if (name == "title") reader.field = &reader.title, reader.fieldLimit = kMaxTitleLength;
    else if (name == "enclosure") takeVersionAttribute(reader, names, values);
    // onEnd has reset field after the previous child, so only a field opened just now is cleared.
    // A repeated element thus replaces the earlier one, and a "version" element replaces a version
    // taken from an attribute before it.
    if (reader.field != nullptr) reader.field->clear();
  }
}

void finishItem(Reader& reader) {
  reader.inItem = false;
  // An overlong field drops the item instead of being cut, since a shortened version or link could
  // still look valid.
  if (reader.fieldTooLong) return;
  const std::string version(trimmed(reader.version));
  const std::string link(trimmed(reader.link));
  if (!versionParts(version) || !isWebAddress(link)) return;
  reader.releases.push_back({version, link, std::string(trimmed(reader.title))});
}

void onEnd(GMarkupParseContext*, const gchar*, gpointer data, GError**) {
  auto& reader = *static_cast<Reader*>(data);
  // The index of the closing element, matching the depth onStart gave it. GLib reports an end only
  // for an element that was opened, so the path is not empty.
  const std::size_t depth = reader.path.size() - 1;
  if (depth == 3) reader.field = nullptr;
  if (depth == 2 && reader.inItem) finishItem(reader);
  reader.path.pop_back();
}

void onText(GMarkupParseContext*, const gchar* text, gsize length, gpointer data, GError**) {
  auto& reader = *static_cast<Reader*>(data);
  // Four open elements means text directly inside the field. Text in nested markup is skipped:
  // "a<b>x</b>c" gives "ac".
  if (reader.field == nullptr || reader.path.size() != 4) return;
  // GLib may deliver one element's text in several pieces, so the sum counts: 60 characters of a
  // version plus 5 more exceed 64. Surrounding white space counts as well, as trimming comes
  // later.
  if (reader.field->size() + length > reader.fieldLimit) {
    reader.fieldTooLong = true;
    return;
  }
  reader.field->append(text, length);
}

}  // namespace

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  const auto left = versionParts(a);
  const auto right = versionParts(b);
  if (!left || !right) return std::nullopt;
  const std::size_t count = std::max(left->size(), right->size());
  for (std::size_t i = 0; i < count; ++i) {
    // The shorter version is filled up with zeros: "1" against "1.0.1" compares 1-1, 0-0, 0-1 and
    // is older.
    const std::string_view x = i < left->size() ? (*left)[i] : "0";
    const std::string_view y = i < right->size() ? (*right)[i] : "0";
    if (const int order = compareParts(x, y); order != 0) return order;
  }
  return 0;
}

bool isWebAddress(std::string_view address) {
  if (address.empty() || address.size() > kMaxLinkLength) return false;
  // The cast matters where char is signed: bytes from 0x80 up would be negative and count as
  // control characters. Refusing zero bytes also means c_str() below shows the parser the whole
  // address.
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7f; }))
    return false;
  const std::string text(address);
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (uri == nullptr) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  // Evaluated before the unref, because scheme and host belong to the GUri.
  const bool web = (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) &&
                   host != nullptr && host[0] != '\0';
  g_uri_unref(uri);
  return web;
}

std::optional<std::vector<UpdateRelease>> parseAppcast(std::string_view text) {
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
  static const GMarkupParser parser = {onStart, onEnd, onText, nullptr, nullptr};
  Reader reader;
  // Without the CDATA flag such sections would go to the passthrough callback, which is not set,
  // and their text would be lost.
  GMarkupParseContext* context =
      g_markup_parse_context_new(&parser, G_MARKUP_TREAT_CDATA_AS_TEXT, &reader, nullptr);
  GError* rawError = nullptr;
  // end_parse runs only if the first call succeeded; it catches a feed that stops with elements
  // still open.
  const bool parsed =
      g_markup_parse_context_parse(context, text.data(), static_cast<gssize>(text.size()), &rawError) &&
      g_markup_parse_context_end_parse(context, &rawError);
  GErrorRef error(rawError);
  g_markup_parse_context_free(context);
  if (!parsed || !reader.sawRoot) return std::nullopt;
  return std::move(reader.releases);
}

std::optional<UpdateRelease> newestRelease(const std::vector<UpdateRelease>& releases,
                                           std::string_view currentVersion) {
  const UpdateRelease* newest = nullptr;
  for (const auto& release : releases) {
    // If currentVersion is malformed, every comparison is empty and no release is chosen.
    const auto order = compareVersions(release.version, currentVersion);
    if (!order || *order <= 0) continue;
    // With "1.1" running, a feed of 1.0, 1.2 and 1.10 gives 1.10. Equal versions such as "1.2" and
    // "1.2.0" keep the one listed first.
    if (newest == nullptr || compareVersions(release.version, newest->version).value_or(0) > 0)
      newest = &release;
  }
  if (newest == nullptr) return std::nullopt;
  return *newest;
}
