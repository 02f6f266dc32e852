#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace profile {

/// Equal byte for byte once A-Z are folded to a-z; every other byte must agree exactly.
/// Raises nothing.
bool NamesMatch(std::string_view a, std::string_view b);

/// A hash of `name` with A-Z folded to a-z, the same for every two names that NamesMatch calls
/// equal. Every byte of the name can change every bit of it, so names that differ only near
/// their end ("Player 17", "Player 18") spread as well as names that differ at their start.
/// Raises nothing.
std::uint64_t FoldedHash(std::string_view name);

/// The chosen profile names, looked up by their folded hash in an open-addressed table, so that
/// a name line costs one hash and mostly one probe however many profiles are chosen. Holds views
/// of the names it was given, which must outlive it.
class NameTable {
 public:
  using Hash = std::uint64_t (*)(std::string_view);

  /// The most names a table takes: half its slots, so that a probe mostly ends at its first.
  static constexpr std::size_t kMaxNames = 128;
  static constexpr std::size_t kSlots = 2 * kMaxNames;

  /// A table of `names`; names that match one already in it add nothing. `hash` must give the
  /// same value for names that NamesMatch calls equal. Raises std::length_error for more than
  /// kMaxNames names.
  explicit NameTable(std::span<const std::string> names, Hash hash = FoldedHash);

  /// Whether one of the names matches `name` (NamesMatch). Raises nothing.
  bool Contains(std::string_view name) const { return slots_[SlotOf(name, hash_(name))].used; }

  /// How many slots a look-up of `name` reads, the one that ends it included: what Contains
  /// costs. Raises nothing.
  std::size_t Probes(std::string_view name) const;

  /// The slot where the look-up of `name` starts. Raises nothing.
  std::size_t HomeSlot(std::string_view name) const { return hash_(name) % kSlots; }

 private:
  struct Slot {
    bool used = false;
    std::uint64_t hash = 0;
    std::string_view name;
  };

  /// The slot that holds `name`, or else the free slot where its probe ends. Raises nothing.
  std::size_t SlotOf(std::string_view name, std::uint64_t hash) const {
    std::size_t at = hash % kSlots;
    while (slots_[at].used && !(slots_[at].hash == hash && NamesMatch(slots_[at].name, name))) {
      at = (at + 1) % kSlots;
    }
    return at;
  }

  Hash hash_;
  std::array<Slot, kSlots> slots_;
};

}  // namespace profile
