/*
 * Builds element ids and gives them text, equality and a hash. A child id shares ownership of its
 * parent, so equality and text follow the chain upwards, while the hash takes in the parent's own
 * hash. GlobalElementId joins a whole path of ids into one text or one hash.
 */
#include <ui/element_id.hpp>

#include <fmt/format.h>

namespace ui {

namespace {

std::size_t mix(std::size_t seed, std::size_t value) {
  // The boost hash_combine step: cheap and good enough for short paths.
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

} // namespace

ElementId ElementId::child(const ElementId& parent, std::string_view name) {
  return ElementId(Kind::Child, SharedString(name), 0, std::make_shared<const ElementId>(parent));
}

ElementId ElementId::view(EntityId entity) {
  return ElementId(Kind::View, SharedString(), static_cast<std::int64_t>(entity.value), nullptr);
}

// The text is not unique: the name "a:1" and the named integer a with 1 both print as a:1.
std::string ElementId::to_string() const {
  switch (kind_) {
  case Kind::Name:
    return name_.str();
  case Kind::Integer:
    return fmt::format("{}", number_);
  case Kind::NamedInteger:
    return fmt::format("{}:{}", name_.view(), number_);
  case Kind::Child:
    return fmt::format("{}.{}", parent_->to_string(), name_.view());
  case Kind::View:
    return fmt::format("#{}", number_);
  }
  return {};
}

bool operator==(const ElementId& a, const ElementId& b) {
  // Differing hashes settle most unequal pairs without walking the parents; equal hashes prove
  // nothing, so the fields are still compared.
  if (a.hash_ != b.hash_) return false;
  if (a.kind_ != b.kind_ || a.number_ != b.number_ || a.name_ != b.name_) return false;
  if (a.kind_ != ElementId::Kind::Child) return true;
  return *a.parent_ == *b.parent_;
}

std::size_t ElementId::compute_hash() const {
  std::size_t h = mix(static_cast<std::size_t>(kind_), std::hash<std::string_view>()(name_.view()));
  h = mix(h, std::hash<std::int64_t>()(number_));
  if (parent_) h = mix(h, parent_->hash());
  return h;
}

std::string GlobalElementId::to_string() const {
  std::string text;
  for (const ElementId& id : path) {
    if (!text.empty()) text.push_back('/');
    text += id.to_string();
  }
  return text;
}

std::size_t GlobalElementId::hash_of(const std::vector<ElementId>& path) {
  // Starting from the length, an empty path hashes to 0.
  std::size_t h = path.size();
  for (const ElementId& id : path)
    h = mix(h, id.hash());
  return h;
}

} // namespace ui
