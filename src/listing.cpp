// SPDX-License-Identifier: MIT
// "html.out": every removed tag and reference with the line it began on.
#include "morvel.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "os.h"

// "N - <", moved as one block, after the newline that ends the record
// before it, with which the walk by masks moves it (line[0]). It starts as
// line 0's.
alignas(32) static struct {
    char unused[31]; // cppcheck-suppress unusedStructMember ; it puts the head on 32 bytes
    char line[33];
} Record_start = {{}, {'\n', '0', ' ', '-', ' ', '<'}};
static char *const Head = Record_start.line + 1;

static const char Rule[] = "------------------------------------------------------";

bool Open_listing()
{
    return Open_output(Tagfile, "html.out", "Could not write tag file html.out.\n");
}

void Write_listing_header()
{
    static const char *const Weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char *const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t Processtime = time(nullptr);
    struct tm t {
    };
    Os_local_time(Processtime, t);
    char when[64];
    std::snprintf(when, sizeof when, "%s %s %02d %02d:%02d:%02d %4d", Weekdays[t.tm_wday % 7],
                  Months[t.tm_mon % 12], t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                  t.tm_year + 1900);

    Write_text(Tagfile, "\n");
    Write_text(Tagfile, Rule);
    Write_text(Tagfile, "\n\n");
    Write_text(Tagfile, Banner);
    Write_text(Tagfile, "Tags from ");
    Write_text(Tagfile, Inputfile);
    Write_text(Tagfile, " generated on ");
    Write_text(Tagfile, when);
    Write_text(Tagfile, "\n\n");
    Write_text(Tagfile, Rule);
    Write_text(Tagfile, "\n\n");
}

void Close_listing()
{
    Close_output(Tagfile);
}

// The line whose head ends in "00" (so that a line's last two digits are
// Pairs[line - Head_zero]), and the head's length. A head of one digit
// (lines 0 to 9) has the newline before it in place of a tens digit
// (One_digit). Those of one digit and of two are made afresh for every
// line, as Head_zero then holds no line: the lines of their hundred do not
// all have as many digits.
constexpr int64_t No_line = INT64_MIN / 4;
static int64_t Head_zero = No_line;
static size_t Head_length = 4;

// Where the last two digits of Head are, or for a head of one digit the
// newline before it and the digit.
static inline char *Digits_in_head()
{
    return Record_start.line + Head_length - 4;
}

struct Digit_pairs {
    char pair[100][2];
};
constexpr Digit_pairs Build_pairs(char tens)
{
    Digit_pairs d{};
    for (int i = 0; i < 100; i++) {
        d.pair[i][0] = tens != 0 ? tens : static_cast<char>('0' + i / 10);
        d.pair[i][1] = static_cast<char>('0' + i % 10);
    }
    return d;
}
static constexpr Digit_pairs Pairs = Build_pairs(0), One_digit = Build_pairs('\n');

// Adds `up` to the head's number in place, a digit at a time from the last
// while a carry goes on; false when the number would gain a digit.
static inline bool Count_head_up(uint64_t up)
{
    char *digit = Head + Head_length - 4; // the last
    uint64_t sum = static_cast<uint64_t>(*digit - '0') + up;
    while (sum > 9) {
        *digit = static_cast<char>('0' + sum % 10);
        if (digit == Head)
            return false;
        digit--;
        sum = static_cast<uint64_t>(*digit - '0') + sum / 10;
    }
    *digit = static_cast<char>('0' + sum);
    return true;
}

// "N - ", the head of every record, is kept ready for a hundred lines, those
// of its digits but the last two: each record gets those for its own line
// (Head_for). So a head is made afresh only where a line is in another
// hundred than the last record's, counted up in place from it, and a record
// needs no branch on whether its line moved on, which went either way on
// real pages. (By tens, with a head made in every tenth line, real pages
// with the listing took 1.03 to 1.04 times the CPU time, typical text 1.02
// to 1.04, dense markup 0.99 to 1.01.) Head_zero and Head_length stay in
// memory: the item walk has no register to spare for them. The two digits
// in Head are whatever the walk by masks put there last (List_block).
static inline const char *New_head(int64_t line)
{
    int64_t hundred = line - line % 100;
    bool counted = false;
    // a far line is made afresh, so that a count up stays short
    // (by hundreds: the last two digits, which every record writes over,
    // carry nothing into the others)
    if (Head_zero != No_line && hundred >= Head_zero && hundred - Head_zero <= 1000000)
        counted = Count_head_up(static_cast<uint64_t>(hundred - Head_zero));
    if (!counted) {
        Head_length = Format_number(line, Head);
        std::memcpy(Head + Head_length, " - <", sizeof " - <"); // with its NUL: room enough
        Head_length += 3;
    }
    if (Head_length <= 5) { // one digit or two: the hundred's lines have not all as many
        Head_zero = No_line;
        return (Head_length == 4 ? One_digit : Pairs).pair[line];
    }
    Head_zero = hundred;
    return Pairs.pair[line - hundred];
}

// A head is made out of the walks' way, so that the registers of their
// loops are not given up to it: all but the common one, below.
__attribute__((noinline)) static const char *New_head_apart(int64_t line)
{
    return New_head(line);
}

// The last two digits of the head of `line` (for one digit, the newline
// before it and the digit), its head made where its hundred is not the
// last head's (rarely: most lines with records are a few after the last).
static inline const char *Head_for(int64_t line)
{
    auto at = static_cast<uint64_t>(line - Head_zero);
    return at < 100 ? Pairs.pair[at] : New_head_apart(line);
}

// The head by one move, or by two of 16 bytes where the walk moves by 16
// (Put_block_span), and its last two digits over the ones moved: stored
// into Head, they would hold up the next record's move of the head, which
// waits for the store to land; real pages with the listing then took as
// long as with a branch on each record's line. A head of one digit has the
// byte before it written too, with the newline that is there: each record
// follows the newline of the one before, or the listing's head, or the
// spare bytes before the buffer.
template <bool By_16> static inline void Put_head(Cursor &c, const char *digits)
{
    if (By_16) {
        Bytes16 low = *reinterpret_cast<const Bytes16 *>(Head);
        Bytes16 high = *reinterpret_cast<const Bytes16 *>(Head + 16);
        *reinterpret_cast<Bytes16 *>(c.list) = low;
        *reinterpret_cast<Bytes16 *>(c.list + 16) = high;
    } else {
        *reinterpret_cast<Bytes32 *>(c.list) = *reinterpret_cast<const Bytes32 *>(Head);
    }
    c.list += Head_length;
    std::memcpy(c.list - 5, digits, 2);
}

// The head is followed by a tag's opener, which most records begin with.
template <bool By_16> static inline void Start_record(Cursor &c, char opener)
{
    Put_head<By_16>(c, Head_for(c.line));
    if (opener != '<')
        *c.list = static_cast<unsigned char>(opener);
    c.list++;
}

template <class Block> void List_record_start(Cursor &c, char opener)
{
    Start_record<Block::Move_size == 16>(c, opener);
}
#define MORVEL_LIST_RECORD_START(name, Block, target)                                              \
    template void List_record_start<Block>(Cursor &, char);
MORVEL_FOR_EACH_BLOCK(MORVEL_LIST_RECORD_START)

// The kept name (NUL bytes included), written again with its ';'.
void List_unknown_name(Cursor &c, const unsigned char *name, size_t length)
{
    Start_record<false>(c, '&');
    c.list = Put_span(c.list, name, length);
    std::memcpy(c.list, ";\n", 2);
    c.list += 2;
}

void Hold_name(Held_name &held)
{
    std::memcpy(held.text, Reference_kept(), Block_size); // strptr is at most Name_kept
    held.length = strptr;
}

// The bytes of an item up to its last, item[last]: mostly few, so that a
// half of Put_span's move is enough.
static inline unsigned char *Put_item(unsigned char *to, const unsigned char *item, size_t last)
{
    *reinterpret_cast<Bytes32 *>(to) = *reinterpret_cast<const Bytes32 *>(item);
    if (last >= 32)
        *reinterpret_cast<Bytes32 *>(to + 32) = *reinterpret_cast<const Bytes32 *>(item + 32);
    return to + last + 1;
}

// An item's record after its head: its bytes b[i, e) and a newline, where
// e, the record's end, is after a tag's '>' and at a reference's ';'.
static inline unsigned char *Put_record(unsigned char *list, const unsigned char *b, size_t i,
                                        size_t e)
{
    Put_item(list, b + i, e - i); // b[e] is then overwritten
    list[e - i] = '\n';
    return list + e - i + 1;
}

// The records of a block's items from its masks (`tags` and `refs` hold the
// bytes of each, `known` the ';' of known references), in input order: the
// head, the item up to its closer or the block's end, and the record's end
// (a newline after a tag's '>', in place of a reference's ';'). An item
// that goes on from the block before (`item_in`) writes only its bytes and
// end; a reference's name then begins with the text it had kept before this
// block, in `held`. An item that goes on into the next block writes its
// bytes to the end of this one, and no end. A record's line is the block's
// first plus the newlines of the text before it, as the item walk counts
// them.
template <size_t Move>
void List_block(Cursor &c, const Masks &m, uint64_t tags, uint64_t refs, bool item_in,
                uint64_t known, Held_name &held)
{
    const unsigned char *b = c.block;
    uint64_t items = tags | refs, tag_ends = tags & m.tag_ends;
    uint64_t reference_ends = refs & m.reference_ends, closers = tag_ends | reference_ends;
    uint64_t unknown = reference_ends & ~known;
    uint64_t starts = items & ~((items & ~closers) << 1 | Bit(item_in)); // each at its opener
    uint64_t text_newlines = m.newlines & ~items;
    if (item_in && closers == 0) { // the block is all inside it
        c.list = Put_span_by<Move>(c.list, b, c.end);
        return;
    }
    if (item_in) {
        size_t j = First_bit(closers);
        c.list = Put_record(c.list, b, 0, j + (tag_ends >> j & 1));
        if ((unknown >> j & 1) != 0) {
            Put_span_by<Move>(held.text + held.length, b, j);
            List_unknown_name(c, held.text, held.length + std::min(j, Name_kept - held.length));
        }
    }
    // The byte before each record's newline: a '>', the byte before a ';',
    // or the block's last, for an item that goes on into the next block.
    // (No other record ends there, and no ';' in the run loop is at 0.)
    uint64_t goes_on = (items & ~closers) >> 63;
    uint64_t before_ends =
        (tag_ends | reference_ends >> 1 | goes_on << 63) & ~(item_in ? Up_to_first(closers) : 0);
    // The items up to a newline of the text or an unknown name: their
    // records follow one another, each a head and the item; then the line
    // goes on, or the name is written again.
    uint64_t breaks = (text_newlines | unknown) & ~(item_in ? Up_to_first(closers) : 0);
    size_t i = 0;
    // The head's last two digits are put into Head for the runs' moves of
    // the head (line[0] on, for a head of one digit), at each newline, and
    // at the block's first line where they are not there yet: the move
    // waits for such a store (dense markup with -l took 1.015 times the
    // time on AVX2 with one at every block), and a store of them over each
    // record's head cost 5 %.
    if (starts != 0) {
        const char *digits = Head_for(c.line);
        if (std::memcmp(Digits_in_head(), digits, 2) != 0)
            std::memcpy(Digits_in_head(), digits, 2);
    }
    while (starts != 0) {
        uint64_t run = starts & Up_to_first(breaks);
        starts ^= run;
        if (run != 0) {
            // One head for the run, held in a register: the records' stores
            // would otherwise have it read again for each. Each is written
            // with the newline that ends the record before, over the one
            // that ended the last record (or the spare bytes before the
            // buffer, where a full one was written out). Each item moves by
            // a whole 64 bytes, with no test of its length: dense markup
            // with -l took 0.98 to 0.99 of the CPU time on AVX-512 and
            // AVX2, 1.01 on SSE2. (A half's move in the blocks without a
            // long item ran 2 % fewer instructions, in no less time.) They
            // move as the block type's spans do (Move): by one register on
            // AVX-512 (dense markup with -l 0.98 to 0.99 of its time), by
            // 16-byte ones on SSE2 (0.99; GCC copies 32-byte vectors on the
            // stack there).
            const Bytes32 head = *reinterpret_cast<const Bytes32 *>(Record_start.line);
            const size_t head_length = Head_length + 1;
            unsigned char *list = c.list - 1;
            for (; run != 0; run &= run - 1) {
                i = First_bit(run);
                *reinterpret_cast<Bytes32 *>(list) = head;
                size_t last = First_bit(before_ends);
                before_ends &= before_ends - 1;
                list = Put_span_by<Move>(list + head_length, b + i, last - i + 1);
            }
            *list = '\n';
            c.list = list + 1;
        }
        if (breaks == 0)
            break;
        size_t k = First_bit(breaks); // an unknown name ends the record of item i
        breaks &= breaks - 1;
        if ((unknown >> k & 1) != 0) { // its '&' and kept name again, and a ';'
            *reinterpret_cast<Bytes32 *>(c.list - 1) =
                *reinterpret_cast<const Bytes32 *>(Record_start.line);
            unsigned char *list =
                Put_item(c.list + Head_length, b + i, std::min(k - i - 1, Name_kept));
            list[0] = ';';
            list[1] = '\n';
            c.list = list + 2;
        } else {
            // the digits first: a head made for them may be of another length
            const char *digits = Head_for(++c.line);
            std::memcpy(Digits_in_head(), digits, 2);
        }
    }
    // An item that goes on has its bytes up to the input's end here, and no
    // record's end yet.
    if (goes_on != 0)
        c.list -= Block_size + 1 - c.end;
    c.line += Count_bits(breaks); // the newlines after the last item
}
// By the block type's moves (Move_size): one function each, so that GCC
// inlines each into its walk (two alike, merged into one, were not).
#define MORVEL_LIST_BLOCK(move)                                                                    \
    template void List_block<move>(Cursor &, const Masks &, uint64_t, uint64_t, bool, uint64_t,    \
                                   Held_name &);
MORVEL_LIST_BLOCK(16)
MORVEL_LIST_BLOCK(32)
MORVEL_LIST_BLOCK(64)
