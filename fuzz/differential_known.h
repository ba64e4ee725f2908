// Every known way in which this system's BMP reader and the reference decoder (stb_image 2.27)
// disagree, each with its reason. The differential target stops on any disagreement that no
// entry here explains; a new entry needs a reason that says why the difference is right (or
// names the reference decoder's fault), never "the fuzzer found it".
#pragma once
#include <cstdint>

#include "bmp_facts.h"

namespace fuzz {

// The kind decides which table entries known_difference may consult, so an entry written for one
// kind can never excuse another. The two refusal kinds are judged from the file's facts alone;
// colour is asked again for each differing channel of each pixel.
enum class Disagreement {
  reference_refuses,  // we decode the file, the reference decoder gives nothing
  we_refuse,          // the reference decoder gives a picture, we record an error
  colour,             // both decode; one channel of one pixel differs
};

// Where a colour disagreement lies.
struct PixelContext {
  // The refusal kinds are looked up with this default context, so their predicates must not read
  // it.
  Channel channel = kRed;
  // Stays -1 without a palette, so a predicate that reads it has to test f.palette first.
  int32_t index = -1;               // palette index of the pixel (palette pictures)
  // A property of the whole picture, which compare() works out once before it looks at single
  // pixels.
  bool our_alpha_all_zero = false;  // every pixel we decoded has alpha 0
};

// A plain function pointer is enough for the test because the lambdas capture nothing, which also
// lets the table be constexpr.
struct KnownDifference {
  const char* name;
  Disagreement kind;
  bool (*applies)(const BmpFacts&, const PixelContext&);
  const char* reason;
};

namespace known {

inline bool bit_field_bits(const BmpFacts& f) { return f.bits == 16 || f.bits == 32; }
// Counts set bits, not the distance between the outermost ones: 0x3FF00000 has 10 and is wide,
// 0x101 spans 9 bits but has 2 and is not.
inline bool wide(uint32_t mask) { return __builtin_popcount(mask) > 8; }

}  // namespace known

// Searched from the top, and the first match wins where several entries fit. A predicate should be
// as narrow as its reason, since whatever it matches no longer stops the differential target.
inline constexpr KnownDifference kKnownDifferences[] = {
    // The reference decoder refuses what we decode.
    {"info-header-size", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) { return !f.ref_info_size(); },
     "we read any info header of 12 or 16 and more bytes as far as its size says (OS/2 2.x, 52-byte "
     "headers); the reference knows the sizes 12, 40, 56, 108 and 124 only"},
    {"planes-0", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) { return f.planes != 1; },
     "we accept 0 planes as well as 1 (writers that leave the field 0); the reference wants 1"},
    {"run-length", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) { return f.run_length(); },
     "the reference has no run-length decoder; we decode BI_RLE8 and BI_RLE4"},
    {"bit-count", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) {
       // Matches any count outside the reference's list, for example 2 or 15.
       return f.bits != 1 && f.bits != 4 && f.bits != 8 && f.bits != 16 && f.bits != 24 && f.bits != 32;
     },
     "we unpack 2-bit rows and read any count from 9 to 32 bits through masks; the reference knows "
     "1, 4, 8, 16, 24 and 32"},
    {"bit-fields-bit-count", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) { return f.compression == 3 && !known::bit_field_bits(f); },
     "the reference takes bit fields only with 16 or 32 bits; we read palette and 24-bit rows as "
     "usual (masks only matter above 8 bits)"},
    {"core-header-masks", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) { return f.info_size == 12 && known::bit_field_bits(f); },
     "a 12-byte header has no compression field, so the reference finds no masks for 16 or 32 bits; "
     "we use the default masks"},
    {"pixel-offset", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) {
       // The stored offset is unsigned; the cast makes values from 2^31 on negative, so 0xFFFFFFFF
       // compares as -1. The widening to 64 bits then keeps that sign in the comparison.
       return !f.palette && int64_t{static_cast<int32_t>(f.offset_field)} != f.ref_pixel_start;
     },
     "the reference wants pixels of more than 8 bits right behind the headers (and masks); we seek to "
     "the stored offset: a palette in front of 16- or 24-bit pixels, a gap, or offset 0"},
    {"palette-count", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) {
       // Negative counts are left out on purpose: there the reference still returns a picture, and
       // "palette-offset-inside-headers" covers its colours. An offset with the top bit set does
       // belong here, as it turns negative in the cast.
       return f.palette && (f.ref_palette_count == 0 || f.ref_palette_count > 256 ||
                            static_cast<int32_t>(f.offset_field) < 0);
     },
     "the reference counts the palette from the pixel data offset and refuses none or more than "
     "256 entries; we always read 2^bits entries behind the info header"},
    {"zero-mask", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) {
       // Only the three colour masks count; an alpha mask of 0 does not make this entry apply.
       return f.ref_mask_path() && (!f.ref_masks[kRed] || !f.ref_masks[kGreen] || !f.ref_masks[kBlue]);
     },
     "a colour mask of 0: the reference refuses the file, we give that channel 0"},
    {"wide-mask", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) {
       const uint32_t* m = f.ref_masks;
       // Unlike in "zero-mask", the alpha mask counts too, and one wide mask among the four is
       // enough.
       return f.ref_mask_path() && (known::wide(m[kRed]) || known::wide(m[kGreen]) || known::wide(m[kBlue]) ||
                                    known::wide(m[kAlpha]));
     },
     "masks of more than 8 bits (10-bit colour): the reference refuses them, we keep each channel's "
     "top 8 bits"},
    {"equal-masks", Disagreement::reference_refuses,
     [](const BmpFacts& f, const PixelContext&) {
       const uint32_t* m = f.ref_masks;
       // Alpha plays no part in the comparison. Three masks of 0 are equal as well, so they match
       // here besides "zero-mask".
       return f.compression == 3 && (f.info_size == 40 || f.info_size == 56) && known::bit_field_bits(f) &&
              m[kRed] == m[kGreen] && m[kGreen] == m[kBlue];
     },
     "three equal masks behind a 40- or 56-byte header: the reference refuses them, we decode a grey"},

    // We refuse what the reference decodes.
    {"empty", Disagreement::we_refuse,
     [](const BmpFacts& f, const PixelContext&) { return f.width == 0 || f.height == 0; },
     "a width or height of 0: the reference gives an empty picture, our header check refuses it"},
    {"negative-compression", Disagreement::we_refuse,
     [](const BmpFacts& f, const PixelContext&) { return f.compression >= 0x80000000u && f.info_size != 12; },
     "compression values from 2^31 on: the reference reads them as negative ints, which pass its test "
     "for values of 4 and more (its fault), and decodes uncompressed rows; we refuse compression above 3"},
    {"cut-short", Disagreement::we_refuse,
     [](const BmpFacts& f, const PixelContext&) { return f.needed > f.size; },
     "the file ends before its headers, masks or rows: the reference reads zeros past the end, we "
     "fail with a read error (the rows read until then stay)"},

    // Both decode, and colours differ.
    {"index-past-reference-palette", Disagreement::colour,
     [](const BmpFacts& f, const PixelContext& p) { return f.palette && p.index >= f.ref_palette_count; },
     "the reference reads as many palette entries as fit before the pixel data offset (4 fewer "
     "behind a 12-byte header, its own slip) and leaves the rest of its table uninitialised; we "
     "always read 2^bits entries, whatever bytes follow, and entries past the end of the file as "
     "0xFFFFFFFF"},
    {"palette-offset-inside-headers", Disagreement::colour,
     [](const BmpFacts& f, const PixelContext&) { return f.palette && f.ref_palette_count < 0; },
     "a pixel data offset inside the headers (or 0) of a palette picture: the reference's palette "
     "count turns negative, it reads no palette and no pixels (uninitialised colours); we read "
     "the palette behind the info header and the rows from the offset (0: behind the palette)"},
    {"narrow-mask", Disagreement::colour,
     [](const BmpFacts& f, const PixelContext& p) {
       MaskSpan s = mask_span(f.masks[p.channel]);
       // Both sides must have used the same mask for this channel; otherwise the difference has
       // another cause and this entry must not hide it. The width is tested per channel, so a
       // narrow red does not excuse a wrong green.
       return !f.palette && f.masks[p.channel] == f.ref_masks[p.channel] && s.width >= 1 && s.width <= 3;
     },
     "channels of 1 to 3 bits: we leave the bits below the channel's own 0 (a set 1-bit channel gives "
     "0x80), the reference repeats them (0xFF)"},
    {"gapped-mask", Disagreement::colour,
     [](const BmpFacts& f, const PixelContext& p) {
       // For example 0xF0F: its span covers 12 bits, of which 8 are set, so the two decoders scale
       // different values. As above, the masks must agree first.
       return !f.palette && f.masks[p.channel] == f.ref_masks[p.channel] && !mask_span(f.masks[p.channel]).contiguous;
     },
     "a mask with gaps: we scale the span from its lowest to its highest set bit, the reference only "
     "the set bits"},
    {"masks-inside-56-byte-header", Disagreement::colour,
     [](const BmpFacts& f, const PixelContext&) {
       // The channel is not tested, because masks read from two different places can change any of
       // them.
       return f.compression == 3 && f.info_size == 56 && known::bit_field_bits(f);
     },
     "a 56-byte header holds the masks: we read them there (at 54), the reference reads the 12 bytes "
     "behind the header instead"},
    {"alpha-of-16-bit", Disagreement::colour,
     [](const BmpFacts& f, const PixelContext& p) {
       // This cannot hide a wrong alpha of ours: check_alpha_rule() has already demanded 0xFF for
       // the pixel before the channels are compared.
       return p.channel == kAlpha && f.bits == 16 && f.ref_masks[kAlpha] != 0;
     },
     "16-bit pixels are opaque in our 4-byte buffers; the reference takes their alpha through a "
     "V4/V5 alpha mask"},
    {"no-alpha-mask", Disagreement::colour,
     [](const BmpFacts& f, const PixelContext& p) {
       // Tests our mask, not the reference's, and check_alpha_rule() separately insists that our
       // alpha is 0 in this case.
       return p.channel == kAlpha && f.bits == 32 && f.masks[kAlpha] == 0;
     },
     "32-bit pixels without an alpha mask have alpha 0 in our buffers (no channel); the reference "
     "makes them opaque"},
    {"all-alpha-zero", Disagreement::colour,
     [](const BmpFacts& f, const PixelContext& p) {
       // One pixel with a non-zero alpha clears the flag for the whole picture, and alpha
       // differences are then no longer explained here.
       return p.channel == kAlpha && f.bits == 32 && f.compression == 0 && p.our_alpha_all_zero;
     },
     "uncompressed 32-bit pixels whose fourth bytes are all 0: the reference makes them opaque, we "
     "keep the file's alpha"},
};

// The first entry of the kind that explains the disagreement, or null.
inline const KnownDifference* known_difference(Disagreement kind, const BmpFacts& f, const PixelContext& p = {}) {
  for (const KnownDifference& k : kKnownDifferences) {
    // The kind is compared first, so predicates of other kinds are not run. The loop variable is a
    // reference, which makes the returned address that of the static table entry: it stays valid
    // for the whole run and nobody owns it.
    if (k.kind == kind && k.applies(f, p)) return &k;
  }
  // Null means unexplained; explain_or_fail() and compare() then stop the run with the file's
  // facts.
  return nullptr;
}

}  // namespace fuzz
