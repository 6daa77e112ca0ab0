// Writes the x86-64 walks at run time, from the head and tails of walks_x86_64.S (its templates
// and their layout) and the instruction that each walk as built keeps for its lines, as the DOS
// layer writes its bodies from the assembled entry and exit.
#include <string.h>

#include "block_layout.h"
#include "walk_writer.h"

const bool walk_writer_present = true;

// Where the templates' parts and fields lie: offsets into the head, the tails and the passes'
// two instructions, each field ending its instruction (see walks_x86_64.S).
struct walk_layout_record {
    uint32_t head_bytes;
    uint32_t skip_units_at;   // rel32 of the early return when there is no unit
    uint32_t skip_passes_at;  // ... or no pass
    uint32_t mask_at;         // imm32: the line's units less one
    uint32_t shift_at;        // imm8: their power of two, from units to lines
    uint32_t unit_bytes_at;   // imm32: what a unit advances the base
    uint32_t unit_code_at;    // imm32: the code of one unit
    uint32_t top_at;          // rel32 of the lea that takes the line's top
    uint32_t tail_bytes;
    uint32_t vector_tail_bytes;
    uint32_t advance_at;  // in the tail, imm32: what a line advances the base
    uint32_t loop_at;     // rel32 of the branch back to the top
    uint32_t passes_bytes;
    uint32_t top;           // in a walk as built: where its line starts
    uint32_t line_insn_at;  // ... and where the lines' instruction lies, after its length
};
static_assert(sizeof(walk_layout_record) == 15 * 4, "walks_x86_64.S writes 15 longs");

extern "C" {
extern const walk_layout_record walk_layout;
extern const unsigned char walk_head_template[];
extern const unsigned char walk_tail_template[];
extern const unsigned char walk_vector_tail_template[];
extern const unsigned char walk_passes_template[];
}

#define LINE_ALIGN 64
#define DISP32_BYTES 4
#define INT3 0xCC

static size_t round_up(size_t n) { return (n + LINE_ALIGN - 1) / LINE_ALIGN * LINE_ALIGN; }

static uint32_t read32(const unsigned char* at) {
    uint32_t v;
    memcpy(&v, at, sizeof v);
    return v;
}
static void write32(unsigned char* at, uint32_t v) { memcpy(at, &v, sizeof v); }
// A rel32 field: the distance from the field's end to target.
static void aim(unsigned char* code, size_t field, size_t target) {
    write32(code + field, (uint32_t)((int64_t)target - (int64_t)(field + DISP32_BYTES)));
}

// Where a walk as built keeps, in the padding after its head, the instruction of the lines
// written from it (with a 32-bit displacement) and, in the byte before it, its length: 0 for the
// empty walk (walk_x86_64.inc).
static const unsigned char* line_insn(block_routine* walk, size_t* length) {
    const unsigned char* at = (const unsigned char*)walk + walk_layout.line_insn_at;
    *length = at[0];
    return at + 1;
}

// The length of the walk's own accesses as built: the code of one unit (one block) over the
// block's accesses; 0 for the empty walk.
static size_t built_insn_bytes(block_routine* walk, uint16_t bits) {
    const unsigned char* code = (const unsigned char*)walk;
    const uint32_t accesses = BLOCK_BYTES / (bits / 8u);
    return read32(code + walk_layout.unit_code_at) / accesses;
}

static const unsigned char* tail_of(uint16_t bits, size_t* length) {
    // The AVX widths leave the upper halves of the vector registers clean.
    const bool vector = bits >= 256;
    *length = vector ? walk_layout.vector_tail_bytes : walk_layout.tail_bytes;
    return vector ? walk_vector_tail_template : walk_tail_template;
}

// Accesses of one unit of the plan.
static uint64_t unit_accesses(uint16_t bits, walk_plan plan, int32_t blocks) {
    const uint64_t per_block = BLOCK_BYTES / (bits / 8u);
    return plan.unit == WALK_UNIT_PASS ? per_block * (uint64_t)blocks : per_block;
}

size_t built_walk_bytes(block_routine* walk, uint16_t bits) {
    size_t tail = 0;
    tail_of(bits, &tail);
    return walk_layout.top + built_insn_bytes(walk, bits) * (BLOCK_BYTES / (bits / 8u)) +
           tail;
}

size_t walk_code_bytes(block_routine* walk, uint16_t bits, walk_plan plan, int32_t blocks) {
    if (plan.unit == WALK_AS_BUILT || blocks < 1) return 0;
    size_t insn = 0, tail = 0;
    line_insn(walk, &insn);
    tail_of(bits, &tail);
    const size_t prologue = plan.unit == WALK_UNIT_PASS ? walk_layout.passes_bytes : 0;
    const uint64_t line = unit_accesses(bits, plan, blocks) * plan.line_units * insn;
    return round_up(prologue + walk_layout.head_bytes) + (size_t)line + tail;
}

size_t write_walk(unsigned char* out, size_t room, block_routine* walk, uint16_t bits,
                  walk_plan plan, int32_t blocks) {
    // The mask and the shift want a power of two; no plan asks for more than 64 units a line.
    if (plan.line_units < 1 || plan.line_units > 64 || (plan.line_units & (plan.line_units - 1)))
        return 0;
    const size_t total = walk_code_bytes(walk, bits, plan, blocks);
    if (total == 0 || total > room) return 0;
    size_t insn_bytes = 0, tail_bytes = 0;
    const unsigned char* insn = line_insn(walk, &insn_bytes);
    const unsigned char* tail = tail_of(bits, &tail_bytes);
    const uint32_t step = bits / 8u;
    const bool passes = plan.unit == WALK_UNIT_PASS;

    // A line of whole passes counts passes as its units, in one pass of such lines.
    size_t at = 0;
    if (passes) {
        memcpy(out, walk_passes_template, walk_layout.passes_bytes);
        at = walk_layout.passes_bytes;
    }
    const size_t head = at;
    memcpy(out + head, walk_head_template, walk_layout.head_bytes);
    at = round_up(head + walk_layout.head_bytes);
    memset(out + head + walk_layout.head_bytes, INT3, at - head - walk_layout.head_bytes);
    const size_t top = at;

    // The line: per unit its blocks' accesses in ascending order, offsets from the unit's base.
    const uint32_t unit_blocks = passes ? (uint32_t)blocks : 1u;
    const uint32_t per_block = BLOCK_BYTES / step;
    for (uint32_t unit = 0; unit < plan.line_units; unit++) {
        for (uint32_t block = 0; block < unit_blocks && insn_bytes != 0; block++) {
            for (uint32_t i = 0; i < per_block; i++) {
                const uint32_t offset = (passes ? block : unit) * BLOCK_BYTES + i * step;
                memcpy(out + at, insn, insn_bytes);
                write32(out + at + insn_bytes - DISP32_BYTES, offset);
                at += insn_bytes;
            }
        }
    }
    const size_t unit_code = (at - top) / plan.line_units;
    const size_t tail_at = at;
    memcpy(out + tail_at, tail, tail_bytes);
    at += tail_bytes;

    const uint32_t unit_advance = passes ? 0u : BLOCK_BYTES;
    const size_t done = tail_at + tail_bytes - 1;  // the return
    aim(out, head + walk_layout.skip_units_at, done);
    aim(out, head + walk_layout.skip_passes_at, done);
    write32(out + head + walk_layout.mask_at, plan.line_units - 1u);
    unsigned char shift = 0;
    while ((1u << shift) < plan.line_units) shift++;
    out[head + walk_layout.shift_at] = shift;
    write32(out + head + walk_layout.unit_bytes_at, unit_advance);
    write32(out + head + walk_layout.unit_code_at, (uint32_t)unit_code);
    aim(out, head + walk_layout.top_at, top);
    write32(out + tail_at + walk_layout.advance_at, unit_advance * plan.line_units);
    aim(out, tail_at + walk_layout.loop_at, top);
    return at;
}
