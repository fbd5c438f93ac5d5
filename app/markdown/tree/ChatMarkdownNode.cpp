/*
 * Holds the in-memory tree of a parsed markdown message and carries it to and from JSON. Node
 * attributes live in a small typed list and move to a JSON value once something arrives that the
 * list can't hold; readers check which form is in use. A tree can be written in two ways, as JSON
 * values or straight to text by a writer class, and both must give the same keys in the same
 * order. Reading is lenient: a wrong type or missing field mostly becomes a default, while a
 * payload that can't be parsed gives no result. A walk over the tree also collects which markdown
 * features it uses, in order of first appearance.
 */
#include "ChatMarkdownNode.h"

#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <type_traits>

#include "core/text/OutsideText.h"
#include "markdown/text/JsonMessageText.h"

namespace nolu {
namespace {

// Indexed by the numeric value of the node type, so the order here must follow the enum: index 2
// is "paragraph". Too many names fail to compile, but too few leave null pointers at the end. The
// names are also the stored form, so after a rename older JSON loads those nodes as unknown.
const std::array<const char*, kChatMarkdownNodeTypeCount>& typeNames() {
  static const std::array<const char*, kChatMarkdownNodeTypeCount> names = {
      "document",  "heading",      "paragraph",     "thematicBreak", "blockquote",  "list",      "listItem",
      "taskItem",  "codeBlock",    "table",         "tableHead",     "tableBody",   "tableRow",  "tableCell",
      "mathBlock", "mermaidBlock", "htmlBlockText", "footnoteDef",   "text",        "softBreak", "hardBreak",
      "emphasis",  "strong",       "strike",        "inlineCode",    "link",        "image",     "video",
      "audio",     "mathInline",   "autolink",      "footnoteRef",   "escapedText", "unknown"};
  return names;
}

// Same contract as typeNames(): position equals enum value, and the text is what gets stored. A
// stored feature whose name is no longer listed is dropped when read back.
const std::array<const char*, kChatMarkdownFeatureCount>& featureNames() {
  static const std::array<const char*, kChatMarkdownFeatureCount> names = {
      "heading", "thematicBreak", "blockquote", "list",  "taskList", "codeBlock",        "table",    "math",
      "mermaid", "link",          "image",      "video", "audio",    "inlineFormatting", "footnote", "html"};
  return names;
}

// Null gives an empty string and a string gives its bare content without quotes. Other values give
// their JSON text, so 12 becomes "12" and [1,2] becomes "[1,2]".
QString jsonStringForm(const MarkdownJson& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  return QString::fromStdString(v.dump());
}

// Strings, numbers, booleans and null kept; lists and maps copied; anything
// else (nlohmann holds nothing else) as its text.
MarkdownJson jsonSafeCopy(const MarkdownJson& v) {
  if (v.is_object()) {
    MarkdownJson out = MarkdownJson::object();
    for (auto it = v.begin(); it != v.end(); ++it) out[it.key()] = jsonSafeCopy(it.value());
    return out;
  }
  if (v.is_array()) {
    MarkdownJson out = MarkdownJson::array();
    for (const auto& e : v) out.push_back(jsonSafeCopy(e));
    return out;
  }
  // A binary value has no JSON notation of its own, so it is replaced by a string holding its
  // dump. This reaches nested values too, because lists and maps recurse through this function.
  if (v.is_binary()) return MarkdownJson(v.dump());
  return v;
}

// Accepts integers, floats cut toward zero (3.9 gives 3) and text that is a whole number once
// trimmed (" 12 " gives 12). Booleans, null and other text give nullopt, as their string form does
// not parse as a number.
std::optional<qint64> toInteger(const MarkdownJson& v) {
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) return qint64(v.get<double>());
  bool ok = false;
  const qint64 n = jsonStringForm(v).trimmed().toLongLong(&ok);
  if (ok) return n;
  return std::nullopt;
}

// Several node types share one feature, for example every table part maps to table. A hard break
// counts as inline formatting, while a soft break falls to the default with document, paragraph,
// text, escapedText and unknown, which carry no feature. A new node type also lands in the default
// until it gets a case here.
std::optional<ChatMarkdownFeature> featureOf(ChatMarkdownNodeType t) {
  using T = ChatMarkdownNodeType;
  using F = ChatMarkdownFeature;
  switch (t) {
    case T::heading:
      return F::heading;
    case T::thematicBreak:
      return F::thematicBreak;
    case T::blockquote:
      return F::blockquote;
    case T::list:
    case T::listItem:
      return F::list;
    case T::taskItem:
      return F::taskList;
    case T::codeBlock:
      return F::codeBlock;
    case T::table:
    case T::tableHead:
    case T::tableBody:
    case T::tableRow:
    case T::tableCell:
      return F::table;
    case T::mathBlock:
    case T::mathInline:
      return F::math;
    case T::mermaidBlock:
      return F::mermaid;
    case T::htmlBlockText:
      return F::html;
    case T::footnoteDef:
    case T::footnoteRef:
      return F::footnote;
    case T::hardBreak:
    case T::emphasis:
    case T::strong:
    case T::strike:
    case T::inlineCode:
      return F::inlineFormatting;
    case T::link:
    case T::autolink:
      return F::link;
    case T::image:
      return F::image;
    case T::video:
      return F::video;
    case T::audio:
      return F::audio;
    default:
      return std::nullopt;
  }
}

}  // namespace

// The JSON form is held through a unique_ptr, so a copy clones the value. Two attribute sets never
// share one, and changing the copy leaves the source alone.
ChatMarkdownAttrs::ChatMarkdownAttrs(const ChatMarkdownAttrs& other)
    : entries_(other.entries_), json_(other.json_ ? std::make_unique<MarkdownJson>(*other.json_) : nullptr) {}

ChatMarkdownAttrs& ChatMarkdownAttrs::operator=(const ChatMarkdownAttrs& other) {
  if (this != &other) {
    entries_ = other.entries_;
    json_ = other.json_ ? std::make_unique<MarkdownJson>(*other.json_) : nullptr;
  }
  return *this;
}

ChatMarkdownAttrs& ChatMarkdownAttrs::operator=(ChatMarkdownAttrs&& other) noexcept {
  // The self check is needed for correctness here, not just speed: the next step destroys our own
  // list, which would also be the source in a self-move.
  if (this != &other) {
    // Move construction hands a heap buffer over whole; assignment would not
    // free ours first.
    std::destroy_at(&entries_);
    // Rebuilds the list in the storage just destroyed. Nothing may read entries_ between these two
    // steps.
    std::construct_at(&entries_, std::move(other.entries_));
    json_ = std::move(other.json_);
  }
  return *this;
}

ChatMarkdownAttrs::~ChatMarkdownAttrs() = default;

// Null gives an empty set and a non-object is kept whole as JSON. An object is fed key by key
// through set(), and the first value that switches the set to JSON ends the loop.
ChatMarkdownAttrs ChatMarkdownAttrs::fromJson(const MarkdownJson& json) {
  ChatMarkdownAttrs a;
  if (json.is_null()) return a;
  if (!json.is_object()) {
    a.json_ = std::make_unique<MarkdownJson>(json);
    return a;
  }
  a.entries_.reserve(qsizetype(json.size()));
  for (auto it = json.begin(); it != json.end(); ++it) {
    a.set(it.key(), it.value());
    // For {"a":1,"b":[2],"c":3}, "a" enters the list and "b" forces the JSON form. At that point
    // "c" has not been read, so the partly built JSON is replaced by a copy of the full input.
    if (a.json_) {
      // A value the list does not hold: the whole map is kept as JSON.
      a.entries_.clear();
      a.json_ = std::make_unique<MarkdownJson>(jsonSafeCopy(json));
      return a;
    }
  }
  return a;
}

// A linear scan, meant for the handful of keys a node has. The pointer is only good until the list
// next grows or is cleared.
const ChatMarkdownAttrs::Entry* ChatMarkdownAttrs::find(std::string_view key) const {
  for (const Entry& e : entries_)
    if (e.key == key) return &e;
  return nullptr;
}

// Finds the entry or appends one, so keys stay unique and keep the order in which they were first
// set, which is also the order they are written in. The reference must be used before another key
// is added.
ChatMarkdownAttrs::Entry& ChatMarkdownAttrs::slot(std::string_view key) {
  for (Entry& e : entries_)
    if (e.key == key) return e;
  // The key made with the entry (it fits in place), not assigned into an
  // empty string after.
  return entries_.emplace_back(key);
}

MarkdownJson ChatMarkdownAttrs::valueOf(const Entry& e) const {
  switch (e.kind) {
    case Kind::boolean:
      return e.boolean;
    case Kind::integer:
      return e.integer;
    case Kind::text:
      return e.text;
    case Kind::null:
      break;
  }
  return nullptr;
}

// Moves the entries into a JSON object and empties the list, so the data lives in only one of the
// two forms. Does nothing when JSON is already held, even if that JSON is not an object; the
// caller has to deal with that case.
void ChatMarkdownAttrs::holdAsJson() {
  if (json_) return;
  json_ = std::make_unique<MarkdownJson>(MarkdownJson::object());
  for (const Entry& e : entries_) (*json_)[e.key] = valueOf(e);
  entries_.clear();
}

// The value into the JSON when the attributes are held as JSON; else the
// entry of `key` becomes `kind`, filled by `fill`. One of the two takes
// `value` (moved).
template <class V, class Fill>
void ChatMarkdownAttrs::store(std::string_view key, Kind kind, V& value, Fill&& fill) {
  if (json_) {
    (*json_)[std::string(key)] = std::move(value);
    return;
  }
  Entry& e = slot(key);
  e.kind = kind;
  // An entry can change kind when its key is set again. Old text is released here; old boolean and
  // integer fields may stay behind, so read them only after checking the kind.
  if (kind != Kind::text) e.text.clear();
  fill(e);
}

void ChatMarkdownAttrs::set(std::string_view key, std::nullptr_t) {
  std::nullptr_t none = nullptr;
  store(key, Kind::null, none, [](Entry&) {});
}

void ChatMarkdownAttrs::set(std::string_view key, bool value) {
  store(key, Kind::boolean, value, [&](Entry& e) { e.boolean = value; });
}

void ChatMarkdownAttrs::set(std::string_view key, qint64 value) {
  store(key, Kind::integer, value, [&](Entry& e) { e.integer = value; });
}

void ChatMarkdownAttrs::set(std::string_view key, std::string value) {
  store(key, Kind::text, value, [&](Entry& e) { e.text = std::move(value); });
}

// While the list is in use, null, booleans, strings and integers that fit a qint64 go to the typed
// overloads. Floats, lists, maps and larger integers switch the whole set to JSON, and nothing
// switches it back.
void ChatMarkdownAttrs::set(std::string_view key, const MarkdownJson& value) {
  if (!json_) {
    if (value.is_null()) return set(key, nullptr);
    if (value.is_boolean()) return set(key, value.get<bool>());
    // An unsigned value is compared with the signed maximum before it is converted.
    // 9223372036854775807 stays in the list, while 9223372036854775808 would turn negative and is
    // therefore kept as JSON.
    if (value.is_number_integer() && (!value.is_number_unsigned() ||
                                      value.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max())))
      return set(key, value.get<qint64>());
    if (value.is_string()) return set(key, value.get<std::string>());
  }
  holdAsJson();
  // A set made from a non-object, such as a bare array, has no keys to assign to, so its old value
  // is dropped for an empty object first.
  if (!json_->is_object()) *json_ = MarkdownJson::object();
  (*json_)[std::string(key)] = value;
}

// A key that was set to null counts as present, although text() returns an empty string for it
// just as for a missing key.
bool ChatMarkdownAttrs::contains(std::string_view key) const {
  if (json_) return jsonAt(key) != nullptr;
  return find(key) != nullptr;
}

// Call it only when json_ is set, since it is dereferenced without a check. A non-object has no
// keys and gives null. The pointer refers into json_ and must not outlive a change to it.
const MarkdownJson* ChatMarkdownAttrs::jsonAt(std::string_view key) const {
  if (!json_->is_object()) return nullptr;
  auto it = json_->find(key);
  return it == json_->end() ? nullptr : &*it;
}

// Gives the same text in both forms: true is "true" and 7 is "7" whether it comes from an entry or
// from a JSON dump. A missing key and a null value both give an empty string.
QString ChatMarkdownAttrs::text(std::string_view key) const {
  if (json_) {
    const MarkdownJson* v = jsonAt(key);
    return v ? jsonStringForm(*v) : QString();
  }
  const Entry* e = find(key);
  if (!e) return {};
  switch (e->kind) {
    case Kind::text:
      return QString::fromStdString(e->text);
    case Kind::boolean:
      return e->boolean ? QStringLiteral("true") : QStringLiteral("false");
    case Kind::integer:
      return QString::number(e->integer);
    case Kind::null:
      break;
  }
  return {};
}

// Strict about type: the text "true" or the number 1 gives nullopt, the same as a missing key.
std::optional<bool> ChatMarkdownAttrs::boolean(std::string_view key) const {
  if (json_) {
    const MarkdownJson* v = jsonAt(key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
  }
  const Entry* e = find(key);
  if (!e || e->kind != Kind::boolean) return std::nullopt;
  return e->boolean;
}

std::optional<qint64> ChatMarkdownAttrs::integer(std::string_view key) const {
  if (json_) {
    const MarkdownJson* v = jsonAt(key);
    if (!v || !v->is_number_integer()) return std::nullopt;
    return v->get<qint64>();
  }
  const Entry* e = find(key);
  if (!e || e->kind != Kind::integer) return std::nullopt;
  return e->integer;
}

// Unlike integer(), this also takes floats, cut toward zero (2.7 gives 2). Only the JSON branch
// has to handle them, because set() never puts a float in the list.
std::optional<int> ChatMarkdownAttrs::numberAsInt(std::string_view key) const {
  if (json_) {
    const MarkdownJson* v = jsonAt(key);
    if (!v || !v->is_number()) return std::nullopt;
    return v->get<int>();
  }
  const Entry* e = find(key);
  if (!e || e->kind != Kind::integer) return std::nullopt;
  return int(e->integer);
}

// The JSON form goes through jsonSafeCopy() again because set() may have stored a value with
// binary data in it since.
MarkdownJson ChatMarkdownAttrs::toJson() const {
  if (json_) return jsonSafeCopy(*json_);
  MarkdownJson out = MarkdownJson::object();
  for (const Entry& e : entries_) out[e.key] = valueOf(e);
  return out;
}

QString nodeTypeName(ChatMarkdownNodeType type) { return QString::fromLatin1(typeNames()[size_t(type)]); }

// The match is exact and case-sensitive. Names outside the table give nullopt, which
// ChatMarkdownNode::fromJson() turns into the unknown type.
std::optional<ChatMarkdownNodeType> nodeTypeFromName(const QString& name) {
  for (size_t i = 0; i < typeNames().size(); ++i)
    if (name == QLatin1String(typeNames()[i])) return ChatMarkdownNodeType(i);
  return std::nullopt;
}

QString featureName(ChatMarkdownFeature f) { return QString::fromLatin1(featureNames()[size_t(f)]); }

std::optional<ChatMarkdownFeature> featureFromName(const QString& name) {
  for (size_t i = 0; i < featureNames().size(); ++i)
    if (name == QLatin1String(featureNames()[i])) return ChatMarkdownFeature(i);
  return std::nullopt;
}

QString ChatMarkdownNode::attrText(const char* key) const { return attrs.text(key); }

// Written and read without recursion limits of their own: trees come from
// the parser (depth bounded) or from stored JSON (parsed with nlohmann's own
// depth, which is bounded by the payload we wrote).
MarkdownJson ChatMarkdownNode::toJson() const {
  MarkdownJson out = MarkdownJson::object();
  // Six keys each: sized once, as a large tree has tens of thousands of nodes.
  out.get_ref<MarkdownJson::object_t&>().reserve(6);
  // The keys are added in the order that RenderJsonWriter::node() writes them. A key added, moved
  // or removed here needs the same change there, or the two outputs drift apart.
  out["type"] = nodeTypeName(type).toStdString();
  MarkdownJson kids = MarkdownJson::array();
  kids.get_ref<MarkdownJson::array_t&>().reserve(children.size());
  for (const auto& c : children) kids.push_back(c.toJson());
  out["children"] = std::move(kids);
  // A document node is written with fixed values for attrs, source_range, normalized and
  // fallback_reason, whatever its fields hold. fromJson() in turn skips those keys for a document.
  out["attrs"] = type == ChatMarkdownNodeType::document ? MarkdownJson::object() : attrs.toJson();
  if (sourceRange && type != ChatMarkdownNodeType::document) {
    out["source_range"] = MarkdownJson{{"start", sourceRange->start}, {"end", sourceRange->end}};
  } else {
    out["source_range"] = nullptr;
  }
  out["normalized"] = type == ChatMarkdownNodeType::document ? true : normalized;
  if (fallbackReason && type != ChatMarkdownNodeType::document)
    out["fallback_reason"] = fallbackReason->toStdString();
  else
    out["fallback_reason"] = nullptr;
  return out;
}

// Never rejects a node for its shape: an unrecognised or missing type gives an unknown node that
// still keeps its children. Children that are not objects are dropped without notice.
ChatMarkdownNode ChatMarkdownNode::fromJson(const MarkdownJson& json) {
  ChatMarkdownNode n;
  const QString typeName = json.contains("type") ? jsonStringForm(json["type"]) : QString();
  n.type = nodeTypeFromName(typeName).value_or(ChatMarkdownNodeType::unknown);
  if (json.contains("children") && json["children"].is_array())
    for (const auto& c : json["children"])
      if (c.is_object()) n.children.push_back(fromJson(c));
  if (n.type == ChatMarkdownNodeType::document) return n;
  if (json.contains("attrs") && json["attrs"].is_object()) n.attrs = ChatMarkdownAttrs::fromJson(json["attrs"]);
  if (json.contains("source_range") && json["source_range"].is_object()) {
    const auto& r = json["source_range"];
    auto s = r.contains("start") ? toInteger(r["start"]) : std::nullopt;
    auto e = r.contains("end") ? toInteger(r["end"]) : std::nullopt;
    // The range is kept only when both ends can be read as integers; a lone start or end is
    // discarded.
    if (s && e) n.sourceRange = ChatMarkdownSourceRange{*s, *e};
  }
  // Only an explicit boolean false clears the flag. A missing key, null or a string such as
  // "false" leaves the node normalized.
  n.normalized = !(json.contains("normalized") && json["normalized"].is_boolean() && !json["normalized"].get<bool>());
  if (json.contains("fallback_reason") && !json["fallback_reason"].is_null())
    n.fallbackReason = jsonStringForm(json["fallback_reason"]);
  return n;
}

ChatMarkdownDocument makeDocument(std::vector<ChatMarkdownNode> children) {
  ChatMarkdownDocument d;
  d.type = ChatMarkdownNodeType::document;
  d.children = std::move(children);
  return d;
}

// Ensures the result has a document at its root: a stored tree that starts with another type, say
// a paragraph, becomes the single child of a new document.
ChatMarkdownDocument documentFromJson(const MarkdownJson& json) {
  ChatMarkdownNode n = ChatMarkdownNode::fromJson(json);
  if (n.type == ChatMarkdownNodeType::document) return n;
  std::vector<ChatMarkdownNode> kids;
  kids.push_back(std::move(n));
  return makeDocument(std::move(kids));
}

bool ChatMarkdownSemantics::contains(ChatMarkdownFeature f) const {
  return std::find(features.begin(), features.end(), f) != features.end();
}

// Keeps the list free of duplicates and in first-added order. fromDocument() appends directly
// instead, with a bit mask doing the same job.
void ChatMarkdownSemantics::add(ChatMarkdownFeature f) {
  if (!contains(f)) features.push_back(f);
}

ChatMarkdownSemantics ChatMarkdownSemantics::fromDocument(const ChatMarkdownDocument& document) {
  ChatMarkdownSemantics s;
  // Room for the few features of most messages, taken once.
  s.features.reserve(4);
  // Every render asks: the work list stays on the stack for most trees.
  QVarLengthArray<const ChatMarkdownNode*, 64> stack;
  // The stack holds bare pointers into the tree, so the document must stay alive and unchanged
  // during the walk.
  stack.append(&document);
  // The features met so far, one bit each: a node's is looked up once.
  static_assert(kChatMarkdownFeatureCount <= 32);
  std::uint32_t seen = 0;
  while (!stack.isEmpty()) {
    const ChatMarkdownNode* n = stack.back();
    stack.removeLast();
    if (auto f = featureOf(n->type)) {
      // The bit position is the feature's enum value, so heading (0) uses bit value 1 and table
      // (6) uses 64. This is why the feature count may not pass 32.
      const std::uint32_t bit = std::uint32_t(1) << unsigned(*f);
      if (!(seen & bit)) {
        seen |= bit;
        s.features.push_back(*f);
      }
    }
    // Children are pushed last to first so that the first one is popped next. For children A and
    // B, A and everything below it is visited before B, which gives the features in reading order.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.append(&*it);
  }
  return s;
}

MarkdownJson ChatMarkdownSemantics::toJson() const {
  MarkdownJson list = MarkdownJson::array();
  for (auto f : features) list.push_back(featureName(f).toStdString());
  return MarkdownJson{{"features", std::move(list)}};
}

ChatMarkdownSemantics ChatMarkdownSemantics::fromJson(const MarkdownJson& json) {
  ChatMarkdownSemantics s;
  // Malformed input gives an empty feature list, not an error. In the loop below, unknown names
  // are skipped and repeats are removed by add().
  if (!json.is_object() || !json.contains("features") || !json["features"].is_array()) return s;
  for (const auto& v : json["features"])
    if (auto f = featureFromName(jsonStringForm(v))) s.add(*f);
  return s;
}

bool ChatMarkdownValidationReport::hasErrors() const {
  for (const auto& d : diagnostics)
    if (d.severity == ChatMarkdownValidationSeverity::error) return true;
  return false;
}

bool ChatMarkdownValidationReport::has(const QString& code) const {
  for (const auto& d : diagnostics)
    if (d.code == code) return true;
  return false;
}

namespace {

// Writes the render JSON straight to text, byte for byte what dumping the
// node tree's JSON values gives, without building an object per node and key
// first (a large tree has tens of thousands). Values of unknown shape and
// every string that may need escaping still go through nlohmann's serializer.
// Whether none of the eight bytes at `p` is past ASCII, a control
// character, a quote or a backslash (bytewise tests on one word).
bool plainWord(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  constexpr std::uint64_t ones = 0x0101010101010101ULL;
  constexpr std::uint64_t high = 0x8080808080808080ULL;
  // Subtracting 0x20 from a smaller byte sets its top bit. The borrow may also mark the byte
  // above, but a borrow only starts at a byte that is itself a control character, so the answer
  // for the whole word stays right.
  const std::uint64_t control = (w - ones * 0x20) & ~w;
  // XOR turns each byte equal to a quote into zero, and the subtraction below then sets the top
  // bit of a zero byte. Backslashes are found in the same way.
  const std::uint64_t q = w ^ (ones * '"');
  const std::uint64_t b = w ^ (ones * '\\');
  const std::uint64_t quote = (q - ones) & ~q;
  const std::uint64_t backslash = (b - ones) & ~b;
  return ((w | control | quote | backslash) & high) == 0;
}

// Direct writes and the serializer append to the same string, so their output lands in call order.
// The writer keeps a reference, so that string must outlive it. Invalid UTF-8 is replaced by the
// serializer and does not throw.
class RenderJsonWriter {
 public:
  explicit RenderJsonWriter(std::string& out)
      : out_(out),
        serializer_(nlohmann::detail::output_adapter<char>(out), ' ', MarkdownJson::error_handler_t::replace) {}

  void raw(std::string_view text) { out_.append(text); }
  void value(const MarkdownJson& v) { serializer_.dump(v, false, false, 0); }
  // Strings that need no escaping (most of a tree's), booleans and null are
  // written as they stand; the rest as the serializer writes them.
  void scalar(const MarkdownJson& v) {
    if (v.is_string()) {
      if (ascii(v.get_ref<const std::string&>())) return;
    } else if (v.is_boolean()) {
      raw(v.get<bool>() ? "true" : "false");
      return;
    } else if (v.is_null()) {
      raw("null");
      return;
    }
    // Reached by numbers and by strings with a non-ASCII byte. In the latter case ascii() has
    // written nothing, so the string is not output twice.
    value(v);
  }
  // ASCII text straight from UTF-16; other text through UTF-8.
  void string(const QString& s) {
    if (asciiString(s.utf16(), std::size_t(s.size()))) return;
    const std::string utf8 = s.toStdString();
    if (!ascii(utf8)) value(MarkdownJson(utf8));
  }

  // Keys and type names are plain ASCII almost always: written as they are
  // when nothing in them needs escaping.
  void key(std::string_view k) {
    if (!ascii(k)) value(MarkdownJson(std::string(k)));
  }

  void attrs(const ChatMarkdownAttrs& a) {
    if (const MarkdownJson* json = a.json()) return attrs(*json);
    out_ += '{';
    bool first = true;
    for (const ChatMarkdownAttrs::Entry& e : a.entries()) {
      if (!first) out_ += ',';
      first = false;
      key(e.key);
      out_ += ':';
      switch (e.kind) {
        case ChatMarkdownAttrs::Kind::null:
          raw("null");
          break;
        case ChatMarkdownAttrs::Kind::boolean:
          raw(e.boolean ? "true" : "false");
          break;
        case ChatMarkdownAttrs::Kind::integer:
          integer(e.integer);
          break;
        case ChatMarkdownAttrs::Kind::text:
          if (!ascii(e.text)) value(MarkdownJson(e.text));
          break;
      }
    }
    out_ += '}';
  }

  void attrs(const MarkdownJson& a) {
    if (!a.is_object()) {
      value(jsonSafeCopy(a));
      return;
    }
    out_ += '{';
    bool first = true;
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!first) out_ += ',';
      first = false;
      key(it.key());
      out_ += ':';
      const MarkdownJson& v = it.value();
      // Nested values are copied first so that binary data at any depth is written as a string, as
      // ChatMarkdownAttrs::toJson() would give it.
      if (v.is_structured() || v.is_binary())
        value(jsonSafeCopy(v));
      else
        scalar(v);
    }
    out_ += '}';
  }

  // Recurses once per tree level. Key order and the fixed values for a document mirror
  // ChatMarkdownNode::toJson().
  void node(const ChatMarkdownNode& n) {
    const bool document = n.type == ChatMarkdownNodeType::document;
    raw(R"({"type":)");
    key(typeNames()[size_t(n.type)]);
    raw(R"(,"children":[)");
    for (std::size_t i = 0; i < n.children.size(); ++i) {
      if (i) out_ += ',';
      node(n.children[i]);
    }
    raw(R"(],"attrs":)");
    if (document || n.attrs.empty())
      raw("{}");
    else
      attrs(n.attrs);
    raw(R"(,"source_range":)");
    if (n.sourceRange && !document) {
      raw(R"({"start":)");
      integer(n.sourceRange->start);
      raw(R"(,"end":)");
      integer(n.sourceRange->end);
      out_ += '}';
    } else {
      raw("null");
    }
    raw(R"(,"normalized":)");
    raw(document || n.normalized ? "true" : "false");
    raw(R"(,"fallback_reason":)");
    if (n.fallbackReason && !document)
      string(*n.fallbackReason);
    else
      raw("null");
    out_ += '}';
  }

  void semantics(const ChatMarkdownSemantics& s) {
    raw(R"({"features":[)");
    for (std::size_t i = 0; i < s.features.size(); ++i) {
      if (i) out_ += ',';
      key(featureNames()[size_t(s.features[i])]);
    }
    raw("]}");
  }

 private:
  // A string of ASCII alone, written quoted and escaped as the serializer
  // escapes it; false (nothing written) for any other byte, which the
  // serializer then takes (it checks and replaces bad UTF-8).
  bool ascii(std::string_view s) { return asciiString(s.data(), s.size()); }

  // Short strings are escaped on the stack and appended at once; long ones
  // in blocks written into room for their longest escaping (six bytes each),
  // cut to what was written. No capacity check per byte.
  template <class Char>
  bool asciiString(const Char* s, std::size_t n) {
    constexpr std::size_t kShort = 48;
    constexpr std::size_t kBlock = 1024;
    if (n <= kShort) {
      // Room for the worst case: 48 characters at six bytes each plus two quotes, 290 bytes. On
      // failure the buffer is simply dropped and the output is untouched.
      char buf[kShort * 6 + 2];
      buf[0] = '"';
      char* end = escapeInto(buf + 1, s, n);
      if (!end) return false;
      *end++ = '"';
      out_.append(buf, std::size_t(end - buf));
      return true;
    }
    // The length before the opening quote, so that a failure in a later block can also remove the
    // quote and the blocks already written.
    const std::size_t mark = out_.size();
    out_ += '"';
    std::size_t used = out_.size();
    for (std::size_t i = 0; i < n; i += kBlock) {
      const std::size_t len = std::min(kBlock, n - i);
      // Grows to the worst case for this block, 6144 bytes for a full one. Bytes past `used` are
      // leftovers that the next block overwrites or the final resize cuts off.
      out_.resize(used + len * 6);
      // data() is fetched anew for each block, because the resize may have moved the buffer.
      char* end = escapeInto(out_.data() + used, s + i, len);
      if (!end) {
        out_.resize(mark);
        return false;
      }
      used = std::size_t(end - out_.data());
    }
    out_.resize(used);
    out_ += '"';
    return true;
  }

  // The JSON escaping of ASCII text at `p`; its end, or null at the first
  // other character.
  template <class Char>
  static char* escapeInto(char* p, const Char* s, std::size_t n) {
    // There is no increment here: either the eight-byte copy or the inner loop moves i forward.
    // The caller must provide six output bytes per input character, as no bounds are checked.
    for (std::size_t i = 0; i < n;) {
      // Eight bytes at a time while none needs a look; else those eight one
      // by one (text full of line breaks is not tried again at every byte).
      if constexpr (sizeof(Char) == 1) {
        if (i + 8 <= n && plainWord(s + i)) {
          std::memcpy(p, s + i, 8);
          p += 8;
          i += 8;
          continue;
        }
      }
      for (const std::size_t stop = std::min(n, i + 8); i < stop; ++i) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and slip past
        // the test for 0x80.
        const auto c = static_cast<std::make_unsigned_t<Char>>(s[i]);
        // Characters before this one are already at the output position, so the caller has to
        // discard them when it gets null.
        if (c >= 0x80) return nullptr;
        if (c >= 0x20 && c != '"' && c != '\\') {
          *p++ = char(c);
          continue;
        }
        *p++ = '\\';
        switch (c) {
          case '\b':
            *p++ = 'b';
            break;
          case '\t':
            *p++ = 't';
            break;
          case '\n':
            *p++ = 'n';
            break;
          case '\f':
            *p++ = 'f';
            break;
          case '\r':
            *p++ = 'r';
            break;
          case '"':
          case '\\':
            *p++ = char(c);
            break;
          default: {
            static const char hex[] = "0123456789abcdef";
            *p++ = 'u';
            *p++ = '0';
            *p++ = '0';
            *p++ = hex[c >> 4];
            *p++ = hex[c & 0xF];
            break;
          }
        }
      }
    }
    return p;
  }

  void integer(qint64 v) {
    // The longest qint64, -9223372036854775808, has 20 characters, so the conversion always fits
    // and its error code needs no check.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }

  std::string& out_;
  nlohmann::detail::serializer<MarkdownJson> serializer_;
};

}  // namespace

// Writes the JSON by hand, so commas and braces are part of the literals. Only the document and
// semantics may be absent, and they are then written as null. fromJson() looks up these same key
// names.
std::string ChatMarkdownRenderResult::toJsonUtf8() const {
  std::string out;
  // The two texts plus a tree that is usually a few times their size.
  out.reserve(std::size_t(originalText.size() + normalizedText.size()) * 4 + 256);
  RenderJsonWriter w(out);
  w.raw(R"({"version":1,"original_text":)");
  w.string(originalText);
  w.raw(R"(,"normalized_text":)");
  w.string(normalizedText);
  w.raw(R"(,"should_use_markdown":)");
  w.raw(shouldUseMarkdown ? "true" : "false");
  w.raw(R"(,"document":)");
  if (document)
    w.node(*document);
  else
    w.raw("null");
  w.raw(R"(,"semantics":)");
  if (semantics)
    w.semantics(*semantics);
  else
    w.raw("null");
  w.raw("}");
  return out;
}

QString ChatMarkdownRenderResult::toJson() const { return QString::fromStdString(toJsonUtf8()); }

// Gives nullopt for text that does not parse, for a root that is not an object and for an
// exception while reading. Other odd fields fall back to defaults. The version number is not
// looked at.
std::optional<ChatMarkdownRenderResult> ChatMarkdownRenderResult::fromJson(const QString& payload) {
  try {
    const MarkdownJson json = MarkdownJson::parse(payload.toStdString());
    if (!json.is_object()) return std::nullopt;
    ChatMarkdownRenderResult r;
    r.normalizedText = json.contains("normalized_text") ? jsonStringForm(json["normalized_text"]) : QString();
    // Normalized text is the one required field: if it is missing, null or empty, the whole
    // payload is refused, even when a document is present.
    if (r.normalizedText.isEmpty()) return std::nullopt;
    // A missing or null original text is replaced by the normalized one. An empty string that was
    // stored explicitly is kept.
    r.originalText = json.contains("original_text") && !json["original_text"].is_null()
                         ? jsonStringForm(json["original_text"])
                         : r.normalizedText;
    r.shouldUseMarkdown = json.contains("should_use_markdown") && json["should_use_markdown"].is_boolean() &&
                          json["should_use_markdown"].get<bool>();
    if (json.contains("document") && json["document"].is_object()) r.document = documentFromJson(json["document"]);
    if (json.contains("semantics") && json["semantics"].is_object())
      r.semantics = ChatMarkdownSemantics::fromJson(json["semantics"]);
    return r;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// Both texts start from the unwrapped message, so originalText can differ from the argument. Only
// the normalized text has its marks limited; the document, semantics and markdown flag keep their
// defaults.
ChatMarkdownRenderResult ChatMarkdownRenderResult::plainText(const QString& text) {
  ChatMarkdownRenderResult r;
  r.originalText = unwrapJsonMessageText(text);
  // Shown, a letter keeps a few marks (thousands stall the layout).
  r.normalizedText = boundCombiningMarks(r.originalText, kMaxBodyCombiningMarks);
  return r;
}

// Types not listed count as not inline, which includes escapedText and unknown. A new inline type
// must be added here as well.
bool isInlineNodeType(ChatMarkdownNodeType type) {
  switch (type) {
    case ChatMarkdownNodeType::text:
    case ChatMarkdownNodeType::softBreak:
    case ChatMarkdownNodeType::hardBreak:
    case ChatMarkdownNodeType::emphasis:
    case ChatMarkdownNodeType::strong:
    case ChatMarkdownNodeType::strike:
    case ChatMarkdownNodeType::inlineCode:
    case ChatMarkdownNodeType::link:
    case ChatMarkdownNodeType::image:
    case ChatMarkdownNodeType::video:
    case ChatMarkdownNodeType::audio:
    case ChatMarkdownNodeType::mathInline:
    case ChatMarkdownNodeType::autolink:
    case ChatMarkdownNodeType::footnoteRef:
      return true;
    default:
      return false;
  }
}

}  // namespace nolu
