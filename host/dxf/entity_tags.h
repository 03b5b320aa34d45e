// One object's tags as the reader collects them (an entity, a table record,
// a block's head) and the values read from them the same way by the loader
// and the entity builder: the object's handle, its text as the database
// keeps it. The tags are views into the drawing's bytes, which outlive them;
// an EntityTags is reused from object to object by its one owner.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "host/dxf/dxf.h"
#include "host/dxf/tags.h"

namespace host::dxf {

// One entity's tags after its "0 TYPE" tag, with the first tag of each
// group code below 400 indexed (outside 102 groups and embedded objects):
// the codes repeat, so the index names the first, and repeated ones (the
// vertices of a polyline) are read from the list.
class EntityTags {
 public:
  EntityTags() { std::fill(std::begin(first_), std::end(first_), -1); }
  void clear() {
    // Only the slots in use are reset: entities are small, the index is not.
    for (const int code : used_) first_[code] = -1;
    used_.clear();
    tags.clear();
  }
  void add(const Tag& tag, bool indexed) {
    if (indexed && tag.code < kIndexed && first_[tag.code] < 0) {
      first_[tag.code] = static_cast<int>(tags.size());
      used_.push_back(tag.code);
    }
    tags.push_back(tag);
  }
  const Tag* find(int code) const {
    if (code < 0 || code >= kIndexed || first_[code] < 0) return nullptr;
    return &tags[static_cast<std::size_t>(first_[code])];
  }
  std::vector<Tag> tags;

 private:
  static constexpr int kIndexed = 400;
  int first_[kIndexed];
  std::vector<int> used_;
};

// Reads the tags of one entity or record, up to (not including) the next
// group code 0, which is left in `pending`. `noteHandle` gets the object's
// own handle: its first 5, or 105 for a dimension style (whose 5 is a block
// name). False on a malformed tag (the reader's error says which).
template <class NoteHandle>
bool collectTags(TagReader& reader, Tag& pending, bool& havePending, EntityTags& into,
                 bool dimensionStyle, NoteHandle&& noteHandle) {
  into.clear();
  Tag tag;
  int braceDepth = 0;
  bool embedded = false;
  bool handleSeen = false;
  while (reader.next(tag)) {
    if (tag.code == 0) {
      // The next object's head: kept for the section's loop.
      pending = tag;
      havePending = true;
      return true;
    }
    if (tag.code == 999) continue;
    // An object's own handle is its first 5 (105 for a dimension style);
    // later 5s are other things (sort handles, a style's block name).
    if (!handleSeen && (tag.code == 105 || (tag.code == 5 && !dimensionStyle))) {
      handleSeen = true;
      noteHandle(tag);
    }
    if (tag.code == 102) {
      const std::string_view v = trimSpaces(tag.value);
      if (!v.empty() && v.front() == '{')
        ++braceDepth;
      else if (v == "}" && braceDepth > 0)
        --braceDepth;
      into.add(tag, false);
      continue;
    }
    if (tag.code == 101) embedded = true;
    into.add(tag, braceDepth == 0 && !embedded);
  }
  return reader.error().empty();
}

// Text of the file as the database keeps it: code page 932.
std::string toDb(const Drawing& drawing, std::string_view fileText);

// The warning for a handle value that is not one.
std::string notHexadecimalMessage(std::string_view value);

// The object's own handle (its 105, else its first 5 outside 102 groups); 0
// when it has none or it is not a number.
inline std::uint64_t handleOf(const EntityTags& entity) {
  const Tag* tag = entity.find(105);
  if (tag == nullptr) tag = entity.find(5);
  if (tag == nullptr) return 0;
  return parseHandle(tag->value).value_or(0);
}

}  // namespace host::dxf
