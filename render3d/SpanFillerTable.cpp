// The textured filler table: which filler serves which target, texel source, texture size,
// blend and depth. begin looks the filler up here once per primitive batch.
#include <iterator>

#include "render3d/SpanFillers.h"

namespace Manta {

// clang-format off
const TexturedFillerRow texturedFillerTable[56] = {
//  target source         size             blend         depth  name                  filler
    {32, Src::Direct, Sz::Exactly256, Blend::Plain, false, "span32Dir256Plain", span32Dir256Plain, nullptr},
    {32, Src::Paletted, Sz::Exactly256, Blend::Plain, false, "span32Pal256Plain", span32Pal256Plain, nullptr},
    {32, Src::Direct, Sz::Exactly256, Blend::Key, false, "span32Dir256Key", span32Dir256Key, nullptr},
    {32, Src::Paletted, Sz::Exactly256, Blend::Key, false, "span32Pal256Key", span32Pal256Key, nullptr},
    {32, Src::Direct, Sz::Exactly256, Blend::Add, false, "span32Dir256Add", span32Dir256Add, nullptr},
    {32, Src::Paletted, Sz::Exactly256, Blend::Add, false, "span32Pal256Add", span32Pal256Add, nullptr},
    {32, Src::Direct, Sz::Exactly256, Blend::Light, false, "span32Dir256Light", span32Dir256Light, nullptr},
    {32, Src::Paletted, Sz::Exactly256, Blend::Light, false, "span32Pal256Light", span32Pal256Light, nullptr},
    {32, Src::Direct, Sz::Exactly256, Blend::Mul, false, "span32Dir256Mul", span32Dir256Mul, nullptr},
    {32, Src::Paletted, Sz::Exactly256, Blend::Mul, false, "span32Pal256Mul", span32Pal256Mul, nullptr},
    {32, Src::Direct, Sz::Any, Blend::Plain, false, "span32DirAnyPlain", span32DirAnyPlain, nullptr},
    {32, Src::Paletted, Sz::Any, Blend::Plain, false, "span32PalAnyPlain", span32PalAnyPlain, nullptr},
    {32, Src::Direct, Sz::Any, Blend::Key, false, "span32DirAnyKey", span32DirAnyKey, nullptr},
    {32, Src::Paletted, Sz::Any, Blend::Key, false, "span32PalAnyKey", span32PalAnyKey, nullptr},
    {32, Src::Direct, Sz::Any, Blend::Add, false, "span32DirAnyAdd", span32DirAnyAdd, nullptr},
    {32, Src::Paletted, Sz::Any, Blend::Add, false, "span32PalAnyAdd", span32PalAnyAdd, nullptr},
    {32, Src::Direct, Sz::Any, Blend::Light, false, "span32DirAnyLight", span32DirAnyLight, nullptr},
    {32, Src::Paletted, Sz::Any, Blend::Light, false, "span32PalAnyLight", span32PalAnyLight, nullptr},
    {32, Src::Direct, Sz::Any, Blend::Mul, false, "span32DirAnyMul", span32DirAnyMul, nullptr},
    {32, Src::Paletted, Sz::Any, Blend::Mul, false, "span32PalAnyMul", span32PalAnyMul, nullptr},
    {32, Src::Direct, Sz::Exactly256, Blend::Plain, true, "span32Dir256PlainZ", nullptr, span32Dir256PlainZ},
    {32, Src::Paletted, Sz::Exactly256, Blend::Plain, true, "span32Pal256PlainZ", nullptr, span32Pal256PlainZ},
    {32, Src::Direct, Sz::Exactly256, Blend::Key, true, "span32Dir256KeyZ", nullptr, span32Dir256KeyZ},
    {32, Src::Paletted, Sz::Exactly256, Blend::Key, true, "span32Pal256KeyZ", nullptr, span32Pal256KeyZ},
    {32, Src::Direct, Sz::Exactly256, Blend::Add, true, "span32Dir256AddZ", nullptr, span32Dir256AddZ},
    {32, Src::Paletted, Sz::Exactly256, Blend::Add, true, "span32Pal256AddZ", nullptr, span32Pal256AddZ},
    {32, Src::Direct, Sz::Exactly256, Blend::Light, true, "span32Dir256LightZ", nullptr, span32Dir256LightZ},
    {32, Src::Paletted, Sz::Exactly256, Blend::Light, true, "span32Pal256LightZ", nullptr, span32Pal256LightZ},
    {32, Src::Direct, Sz::Exactly256, Blend::Mul, true, "span32Dir256MulZ", nullptr, span32Dir256MulZ},
    {32, Src::Paletted, Sz::Exactly256, Blend::Mul, true, "span32Pal256MulZ", nullptr, span32Pal256MulZ},
    {32, Src::Direct, Sz::Any, Blend::Plain, true, "span32DirAnyPlainZ", nullptr, span32DirAnyPlainZ},
    {32, Src::Paletted, Sz::Any, Blend::Plain, true, "span32PalAnyPlainZ", nullptr, span32PalAnyPlainZ},
    {32, Src::Direct, Sz::Any, Blend::Key, true, "span32DirAnyKeyZ", nullptr, span32DirAnyKeyZ},
    {32, Src::Paletted, Sz::Any, Blend::Key, true, "span32PalAnyKeyZ", nullptr, span32PalAnyKeyZ},
    {32, Src::Direct, Sz::Any, Blend::Add, true, "span32DirAnyAddZ", nullptr, span32DirAnyAddZ},
    {32, Src::Paletted, Sz::Any, Blend::Add, true, "span32PalAnyAddZ", nullptr, span32PalAnyAddZ},
    {32, Src::Direct, Sz::Any, Blend::Light, true, "span32DirAnyLightZ", nullptr, span32DirAnyLightZ},
    {32, Src::Paletted, Sz::Any, Blend::Light, true, "span32PalAnyLightZ", nullptr, span32PalAnyLightZ},
    {32, Src::Direct, Sz::Any, Blend::Mul, true, "span32DirAnyMulZ", nullptr, span32DirAnyMulZ},
    {32, Src::Paletted, Sz::Any, Blend::Mul, true, "span32PalAnyMulZ", nullptr, span32PalAnyMulZ},
    {16, Src::Direct, Sz::Exactly256, Blend::Plain, false, "span16Dir256Plain", span16Dir256Plain, nullptr},
    {16, Src::Paletted, Sz::Exactly256, Blend::Plain, false, "span16Pal256Plain", span16Pal256Plain, nullptr},
    {16, Src::Direct, Sz::Exactly256, Blend::Key, false, "span16Dir256Key", span16Dir256Key, nullptr},
    {16, Src::Paletted, Sz::Exactly256, Blend::Key, false, "span16Pal256Key", span16Pal256Key, nullptr},
    {16, Src::Direct, Sz::Any, Blend::Plain, false, "span16DirAnyPlain", span16DirAnyPlain, nullptr},
    {16, Src::Paletted, Sz::Any, Blend::Plain, false, "span16PalAnyPlain", span16PalAnyPlain, nullptr},
    {16, Src::Direct, Sz::Any, Blend::Key, false, "span16DirAnyKey", span16DirAnyKey, nullptr},
    {16, Src::Paletted, Sz::Any, Blend::Key, false, "span16PalAnyKey", span16PalAnyKey, nullptr},
    {16, Src::Direct, Sz::Exactly256, Blend::Plain, true, "span16Dir256PlainZ", nullptr, span16Dir256PlainZ},
    {16, Src::Paletted, Sz::Exactly256, Blend::Plain, true, "span16Pal256PlainZ", nullptr, span16Pal256PlainZ},
    {16, Src::Direct, Sz::Exactly256, Blend::Key, true, "span16Dir256KeyZ", nullptr, span16Dir256KeyZ},
    {16, Src::Paletted, Sz::Exactly256, Blend::Key, true, "span16Pal256KeyZ", nullptr, span16Pal256KeyZ},
    {16, Src::Direct, Sz::Any, Blend::Plain, true, "span16DirAnyPlainZ", nullptr, span16DirAnyPlainZ},
    {16, Src::Paletted, Sz::Any, Blend::Plain, true, "span16PalAnyPlainZ", nullptr, span16PalAnyPlainZ},
    {16, Src::Direct, Sz::Any, Blend::Key, true, "span16DirAnyKeyZ", nullptr, span16DirAnyKeyZ},
    {16, Src::Paletted, Sz::Any, Blend::Key, true, "span16PalAnyKeyZ", nullptr, span16PalAnyKeyZ},};
// clang-format on

namespace {

// Where the row for the five properties stands in the table's order, or −1 for none.
int rowIndex(int targetBits, TexelSource source, TextureSize size, Blend blend, bool depth) {
    // Each two-way property becomes 0 or 1 in the order the table lists it: direct before
    // paletted, 256 before any size, no depth test before depth test.
    const int s = source == Src::Paletted ? 1 : 0, z = size == Sz::Any ? 1 : 0, d = depth ? 1 : 0;
    // The formulas take the numeric values of Blend to follow the order of the table's rows. If
    // they did not, the caller's check of the row would notice and fall back to its search.
    const int b = int(blend);
    // The 32-bit rows come first: 20 for each depth setting, 10 for each size, then a direct and
    // paletted pair for each blend. Paletted, any size, Add with depth gives 20 + 10 + 4 + 1 = 35,
    // which is span32PalAnyAddZ. The range test matters because a blend value of 5 would run into
    // the next size's rows.
    if (targetBits == 32 && b >= 0 && b <= int(Blend::Mul)) return 20 * d + 10 * z + 2 * b + s;
    // The 16-bit rows start at 40 and have only two blends, so the groups shrink to 8 for depth
    // and 4 for size. Direct, any size, Key with depth gives 40 + 8 + 4 + 2 + 0 = 54, which is
    // span16DirAnyKeyZ. The highest index is 55, the last row.
    if (targetBits == 16 && (blend == Blend::Plain || blend == Blend::Key)) return 40 + 8 * d + 4 * z + 2 * b + s;
    // Reached for other pixel sizes and for Add, Light and Mul on 16 bits, none of which have a
    // row.
    return -1;
}

// Compares all five properties. Depth has to match too because it decides the call shape: rows
// with depth set only the last filler pointer, rows without it only the one before, and the other
// is null.
bool rowFits(const TexturedFillerRow& row, int targetBits, TexelSource source, TextureSize size, Blend blend,
             bool depth) {
    return row.targetBits == targetBits && row.source == source && row.size == size && row.blend == blend &&
           row.depth == depth;
}

}  // namespace

// begin asks for every primitive batch (a sprite is one): the row is found at its place in the
// table's order, which the search behind it would find as well.
const TexturedFillerRow* findTexturedFiller(int targetBits, TexelSource source, TextureSize size, Blend blend,
                                            bool depth) {
    const int index = rowIndex(targetBits, source, size, blend, depth);
    // The bound is tested before the row is read, and the row must then match in full. Reordering
    // the table can therefore cost time but cannot return the wrong filler.
    if (index >= 0 && index < int(std::size(texturedFillerTable)) &&
        rowFits(texturedFillerTable[index], targetBits, source, size, blend, depth))
        return &texturedFillerTable[index];
    // Runs when the computed place is missing or holds a different row. A combination without a
    // filler goes through all 56 rows before giving up.
    for (const TexturedFillerRow& row : texturedFillerTable)
        if (rowFits(row, targetBits, source, size, blend, depth)) return &row;
    // Null means that no filler serves the combination, for example Add on a 16-bit target, so
    // callers must check before using the row. A row that is found belongs to the constant table
    // and is not the caller's to free.
    return nullptr;
}

// Gives the kernel that matches a row's filler, or null when the filler has to do its spans alone.
// span32Dir256AddZ can get one, for example, while span32Pal256Add cannot, since its texels go
// through a palette.
TexturedSpanKernel directKernelOf(const TexturedFillerRow& row) {
    const bool direct32 = row.targetBits == 32 && row.source == Src::Direct;
    // Light and Mul are left out because these kernels only copy or add; the routing record has a
    // separate field for the light kernel.
    const bool copiesOrAdds = row.blend == Blend::Plain || row.blend == Blend::Key || row.blend == Blend::Add;
    // The processor is asked last, only for rows that qualify. The comparison relies on
    // VectorLevel rising with capability, so any level below avx512 gives null.
    if (!direct32 || !copiesOrAdds || vectorLevel() < VectorLevel::avx512) return nullptr;
    // Size, blend and depth choose among the kernels, so the result has to stay paired with the
    // row it was asked for.
    return detail::directKernelFor(row.size == Sz::Exactly256, row.blend, row.depth);
}

FlatDepthKernel flatDepthKernelFor(int targetBits) {
    // The kernel writes whole 32-bit pixels, so a 16-bit target cannot use it. The level test must
    // come before any call, because a processor without AVX-512 would stop on its instructions.
    // Null leaves the spans to the flat depth filler.
    return targetBits == 32 && vectorLevel() >= VectorLevel::avx512 ? Avx512::flatDepth32 : nullptr;
}

}  // namespace Manta
