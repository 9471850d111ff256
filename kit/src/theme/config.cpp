/*
 * Supplies the default theme and the named presets, and lays a preset's overrides over a
 * configuration. A colour role is a pair of light and dark values, and the mode is chosen later,
 * when the role is resolved. Overrides are optionals in the order that roles() lists its pointers,
 * so position alone joins an override to its field, and an empty one leaves the field as it was.
 */
#include <kelvane/theme/config.hpp>

#include <algorithm>

#include <kelvane/color.hpp>

namespace kelvane::theme {
namespace {

using color::rgb_hex;

constexpr RoleColor pair(std::uint32_t light, std::uint32_t dark) {
  return RoleColor::pair(rgb_hex(light), rgb_hex(dark));
}

// The name doubles as the label. A list shorter than kRoleCount leaves the remaining roles empty.
ThemePreset preset(const char* name, std::array<std::optional<RoleColor>, kRoleCount> roles) {
  ThemePreset p;
  p.name = ui::SharedString(name);
  p.label = p.name;
  p.overrides.roles = roles;
  return p;
}

} // namespace

ThemeConfig ThemeConfig::defaults() {
  // Fields not assigned below, such as text_size and the font weights, keep the initial values of
  // ThemeConfig.
  ThemeConfig c;
  c.palette = {pair(0x2A78D6, 0x3987E5), pair(0xEB6834, 0xD95926), pair(0x1BAF7A, 0x199E70),
               pair(0xEDA100, 0xC98500), pair(0xE87BA4, 0xD55181), pair(0x008300, 0x008300),
               pair(0x4A3AA7, 0x9085E9), pair(0xE34948, 0xE66767)};
  c.font_family = ui::SharedString(".SystemUIFont");
  c.primary = pair(0x005CBB, 0xABC7FF);
  c.error = pair(0xB3261E, 0xFFB4AB);
  c.warning = pair(0xC2410C, 0xC2410C);
  c.success = pair(0x1A7F37, 0x3FB950);
  c.surface = pair(0xFFFFFF, 0x1C1C1C);
  c.on_surface = pair(0x0F172A, 0xF5F5F5);
  c.on_surface_variant = pair(0x64748B, 0xA3A3A3);
  // The dark value is white at 8 percent alpha. The local pair helper takes no alpha, so this role
  // is built directly.
  c.surface_variant = RoleColor::pair(rgb_hex(0xE2E8F0), rgb_hex(0xFFFFFF, 0.08f));
  c.outline = pair(0xD1D9E0, 0x424242);
  return c;
}

// The order is a contract with the override lists in presets(): swapping two entries would send
// colours to the wrong roles. The pointers lead into this object and are valid only as long as it
// is.
std::array<RoleColor*, kRoleCount> ThemeConfig::roles() {
  return {&primary, &error, &warning, &success, &surface, &on_surface, &on_surface_variant,
          &surface_variant, &outline};
}

// Must keep the same order as the mutable overload.
std::array<const RoleColor*, kRoleCount> ThemeConfig::roles() const {
  return {&primary, &error, &warning, &success, &surface, &on_surface, &on_surface_variant,
          &surface_variant, &outline};
}

void ThemeOverrides::apply(ThemeConfig& config) const {
  std::array<RoleColor*, kRoleCount> targets = config.roles();
  for (std::size_t i = 0; i < kRoleCount; ++i)
    if (roles[i]) *targets[i] = *roles[i];
  if (mode) config.mode = *mode;
  if (palette) {
    // A shorter palette replaces only the leading colours, and surplus entries are ignored: three
    // entries set slots 0 to 2 and leave the others.
    const std::size_t n = std::min(palette->size(), kPaletteSize);
    for (std::size_t i = 0; i < n; ++i) config.palette[i] = (*palette)[i];
  }
  if (text_size) config.text_size = *text_size;
  if (font_family) config.font_family = *font_family;
  if (medium_weight) config.medium_weight = *medium_weight;
  if (strong_weight) config.strong_weight = *strong_weight;
}

std::vector<ThemePreset> presets() {
  std::vector<ThemePreset> list;
  // Has no overrides, so applying it leaves the configuration unchanged.
  list.push_back(preset("default", {}));
  // Only the first role, primary, is given; the others keep the colours of the configuration it is
  // applied to.
  list.push_back(preset("deeppink", {pair(0xC71585, 0xFF1493)}));
  // The values run in the order of roles(): primary first, and outline last, which is left empty
  // here.
  list.push_back(preset("rose-red",
                        {pair(0x984061, 0xFFB1C8), pair(0xBA1A1A, 0xFFB4AB),
                         pair(0xC2410C, 0xC2410C), pair(0x3C6939, 0xA2D39B),
                         pair(0xFFF8F8, 0x191113), pair(0x22191C, 0xF0DEE2),
                         pair(0x74565F, 0xD5C2C6), pair(0xE8D0D5, 0x3D3437), std::nullopt}));
  list.push_back(preset("rebecca-purple",
                        {pair(0x663399, 0x8B5CF6), pair(0xB3261E, 0xFFB4AB),
                         pair(0xC2410C, 0xC2410C), pair(0x2F6F4F, 0x7BD6A8),
                         pair(0xFDFCFF, 0x121016), pair(0x1C1B1F, 0xE8E0F0),
                         pair(0x6B6577, 0xA9A0B8), pair(0xE4DFEF, 0x332D40), std::nullopt}));
  return list;
}

} // namespace kelvane::theme
