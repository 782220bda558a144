/*
 * Keeps nine hash descriptor slots, created on first use with SHA-1, and looks descriptors up by
 * number or by name. Writes go through AddToSlots, which needs a full signature, size and version
 * match and a HAlgNum equal to the slot. Reads recheck signature and slot, so an empty slot yields
 * nullptr. HashWhole runs init, update and final once over one buffer.
 */
#include "engine/crypto/hash_registry.h"

#include "engine/crypto/sha1.h"

namespace zipengine {
namespace {

bool IsValidDesc(PHashDesc desc) {
    return desc && desc->HSig == HashDescSig && desc->HDSize == HashDescSize && desc->HDVersion == HashDescVersion;
}

// Reads use this lighter check because only AddToSlots stores into a slot, and it has already
// applied the full check.
bool SlotHolds(PHashDesc desc, int slot) {
    return desc && desc->HSig == HashDescSig && desc->HAlgNum == static_cast<uint32_t>(slot);
}

using Slots = std::array<PHashDesc, MaxHashAlgNum + 1>;

void AddToSlots(Slots& slots, int number, PHashDesc desc) {
    // Bad numbers or descriptors are dropped without notice; a valid one replaces whatever the
    // slot held.
    if (number < 0 || number > MaxHashAlgNum || !IsValidDesc(desc)) return;
    if (desc->HAlgNum != static_cast<uint32_t>(number)) return;
    slots[static_cast<size_t>(number)] = desc;
}

// The registry is created on first use with SHA-1 in it; a function-local static cannot be dropped by the
// linker the way an unreferenced initialiser in a static library can.
Slots& Registry() {
    static Slots slots = [] {
        Slots s{};
        AddToSlots(s, static_cast<int>(Sha1Descriptor().HAlgNum), &Sha1Descriptor());
        return s;
    }();
    return slots;
}

char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameNameIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

}  // namespace

void HashRegistryAdd(int number, PHashDesc desc) { AddToSlots(Registry(), number, desc); }

PHashDesc HashByNumber(int number) {
    if (number < 0 || number > MaxHashAlgNum) return nullptr;
    PHashDesc desc = Registry()[static_cast<size_t>(number)];
    return SlotHolds(desc, number) ? desc : nullptr;
}

PHashDesc HashByName(std::string_view name) {
    // Names over 19 characters are compared by their first 19; only ASCII letters fold, so "sha1"
    // finds "SHA1".
    name = name.substr(0, MaxHashNameLength);
    const Slots& slots = Registry();
    for (int slot = 0; slot <= MaxHashAlgNum; ++slot) {
        PHashDesc desc = slots[static_cast<size_t>(slot)];
        // Scanned from slot 0, so the lowest-numbered match wins.
        if (SlotHolds(desc, slot) && SameNameIgnoringAsciiCase(desc->HName, name)) return desc;
    }
    return nullptr;
}

void HashWhole(PHashDesc desc, THashDigest& digest, const void* data, uint32_t length) {
    if (!IsValidDesc(desc)) return;
    THashContext context;
    desc->HInit(context);
    desc->HUpdateXL(context, data, length);
    desc->HFinal(context, digest);
}

}  // namespace zipengine
