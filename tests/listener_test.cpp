// What the module tells a listener (m_listen) while it splits, run in the
// scripted host: the facts of every piece and record, in order, for small
// programs in every mode, and that they agree with the pieces written.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "restate/text_output.h"
#include "seam/section_listener.h"
#include "seam/section_modes.h"
#include "tests/test_support.h"

namespace {

// A move that repeats the position (record 5) and the input's own end record (record 7).
const Lines k_repeat_and_end = joined({{"1011", "job"}, tool(1, 5), {"0", "0 1 1 5 -1 0"}, cut_to(1, 1, -1),
                                       cut_to(1, 1, -1), cut_to(4, 1, -1), {"1003", "0 0 50"}});

// Turns the start reason into the word the expected facts use. The argument is a plain integer, so
// the switch cannot rely on the compiler to notice a missing value; an unknown one becomes "?",
// which no expected list contains, and the comparison fails visibly.
const char* start_name(std::uint32_t start) {
    switch (start) {
        case k_piece_start_first: return "first";
        case k_piece_start_size: return "size";
        case k_piece_start_line: return "line";
        case k_piece_start_tool: return "tool";
        case k_piece_start_restart: return "restart";
        default: return "?";
    }
}

const char* fate_name(std::uint32_t fate) {
    switch (fate) {
        case k_record_copied: return "copied";
        case k_record_dropped: return "dropped";
        case k_record_held_back: return "held back";
        default: return "?";
    }
}

const char* generated_name(std::uint32_t kind) {
    switch (kind) {
        case k_generated_text: return "text";
        case k_generated_tool_change: return "tool change";
        case k_generated_restart_move: return "restart move";
        case k_generated_drill_restart: return "drill restart";
        case k_generated_drill_end: return "drill end";
        case k_generated_retract: return "retract";
        case k_generated_end: return "end";
        default: return "?";
    }
}

// The word chosen here ends up in the middle of an "ended" fact, so changing one means changing
// every expected list that holds it.
const char* trailer_name(std::uint32_t trailer) {
    switch (trailer) {
        case k_trailer_retract: return "retract";
        case k_trailer_at_clearance: return "at clearance";
        case k_trailer_drill_cycle_ended: return "drill cycle ended";
        case k_trailer_multi_axis: return "multi-axis";
        case k_trailer_none: return "none";
        default: return "?";
    }
}

std::string real(double value) {
    char text[k_real_text_size];
    // The second value bounds the string, so the buffer needs no terminating zero.
    return {text, format_real(value, text, true)};
}

// The test double: every fact it is told, as a line of text, and the
// piece names it was told.
struct FactLog {
    // All four callbacks append to this one list, so a single comparison checks the order between
    // pieces, records and generated records as well as their content.
    Lines facts;
    // One entry for each piece begun, so paths[i] belongs to the i-th "begun" fact. Each is a
    // string of its own and can be read after the split.
    Lines paths;
    std::size_t record_calls = 0;
    std::size_t generated_calls = 0;
    // Nonzero: the records of a piece it asks to be told of.
    std::size_t records_a_piece = 0;
    // Advances only while records_a_piece is nonzero, and starts again from zero at each begun
    // piece.
    std::size_t records_in_piece = 0;

    // The callbacks are static because the listener holds plain function pointers. The context
    // brings the object back, so it must be exactly the FactLog pointer that listener() stored.
    static FactLog& of(void* context) { return *static_cast<FactLog*>(context); }

    static void begun(void* context, const SectionPieceBegun* piece) {
        FactLog& log = of(context);
        // Makes the limit count per piece; without this reset, a listener that had its fill in
        // piece 1 would refuse after the first record of piece 2.
        log.records_in_piece = 0;
        log.paths.emplace_back(piece->path);
        log.facts.push_back("begun " + std::to_string(piece->number) + " " + start_name(piece->start) +
                            " at line " + std::to_string(piece->first_line));
    }
    static int record(void* context, const SectionRecord* record) {
        FactLog& log = of(context);
        ++log.record_calls;
        log.facts.push_back(std::string(fate_name(record->fate)) + " " + std::to_string(record->line));
        // Nonzero asks for more records, zero for no more of this piece. With a limit of 2 the
        // first record gives 1 < 2 and goes on, the second gives 2 < 2 and stops, so two are
        // logged: the fact is pushed before the answer is given. With no limit the counter is not
        // touched.
        return log.records_a_piece == 0 || ++log.records_in_piece < log.records_a_piece;
    }
    static void generated(void* context, std::uint32_t kind) {
        FactLog& log = of(context);
        ++log.generated_calls;
        log.facts.push_back(std::string("generated ") + generated_name(kind));
    }
    static void ended(void* context, const SectionPieceEnded* piece) {
        // Puts all the piece's totals into one line, so that one string comparison covers them. An
        // end other than k_piece_closed reads "given up". A ran_on of zero adds nothing, the drill
        // cycle gets its words, and another value is printed as its number so that a mismatch
        // shows what came.
        of(context).facts.push_back(
            "ended " + std::to_string(piece->number) + (piece->end == k_piece_closed ? " closed" : " given up") +
            ", " + trailer_name(piece->trailer) + " at z " + real(piece->cut_z) + ", copied " +
            std::to_string(piece->records_copied) + " dropped " + std::to_string(piece->records_dropped) +
            " held back " + std::to_string(piece->records_held_back) + ", trailer " +
            std::to_string(piece->trailer_bytes) + " bytes" +
            (piece->ran_on == 0 ? std::string()
             : piece->ran_on == k_ran_on_drill_cycle ? std::string(", ran on in a drill cycle")
                                                     : ", ran on " + std::to_string(piece->ran_on)));
    }

    // The result carries this object's address, so the log must stay alive and in place for as
    // long as the listener is set. The values are given by position and must follow the field
    // order of SectionListener.
    SectionListener listener(std::uint32_t wants) {
        return {k_section_listener_version, wants, this, begun, record, generated, ended};
    }
};

// Removes the listener when a test ends, however it ends.
struct Listening {
    Listening(FactLog& log, std::uint32_t wants) {
        const SectionListener listener = log.listener(wants);
        // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
        // used in a constructor.
        EXPECT_EQ(m_listen(&listener), 1);
    }
    // Passing null removes whichever listener is set at that moment, also one that a test put in
    // place of the first. Declare the log before this object, so that the listener goes before the
    // log it points to.
    ~Listening() { m_listen(nullptr); }
    // A copy would remove the listener when it was destroyed, while the original still counted on
    // it.
    Listening(const Listening&) = delete;
    Listening& operator=(const Listening&) = delete;
};

struct Case {
    const char* name;
    // Points at a constant that must outlive the static table in cases().
    const Lines* program;
    double size_kb;
    std::uint32_t by_tool;
    std::uint64_t from_line;
    std::vector<std::uint64_t> cut_lines;
    // The full list for k_listen_all. The tests that listen to less filter this list, so the
    // prefixes "begun ", "ended ", "generated " and "copied " matter to them.
    Lines facts;
};

// Runs `c` with every fact listened to; returns the log.
FactLog run_case(const ScratchDir& dir, const Case& c, std::uint32_t wants = k_listen_all) {
    write_file(dir / "a.TQX", crlf(*c.program));
    // The options are set after fresh_module, as in the other tests that configure the module.
    fresh_module();
    // The options point into c.cut_lines instead of holding the lines, so the case must still
    // exist when m_configure reads them.
    const SectionOptions options = section_options(c.by_tool, c.cut_lines.data(), c.cut_lines.size(), c.from_line);
    // EXPECT, since ASSERT does not compile in a function that returns a value.
    EXPECT_EQ(m_configure(&options), 1);
    FactLog log;
    const Listening listening(log, wants);
    split_file(dir / "a.TQX", c.size_kb);
    // The split is over, so no fact arrives while the log is handed back. The listener is removed
    // only after the return value has been made.
    return log;
}

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"one piece", &k_repeat_and_end, 1e35, 0, 0, {}, {
          "begun 1 first at line 1",
          "copied 1",
          "copied 3",
          "copied 5",
          "copied 7",
          "dropped 9",
          "copied 11",
          "dropped 13",
          "generated retract",
          "generated end",
          "ended 1 closed, retract at z -1, copied 5 dropped 2 held back 0, trailer 39 bytes",
         }},
        {"by size", &k_three_tools, 0.2, 0, 0, {}, {
          "begun 1 first at line 1",
          "copied 1",
          "copied 3",
          "copied 5",
          "copied 7",
          "copied 9",
          "copied 11",
          "copied 13",
          "copied 15",
          "copied 17",
          "generated retract",
          "generated end",
          "ended 1 closed, retract at z -1, copied 9 dropped 0 held back 0, trailer 39 bytes",
          "begun 2 size at line 19",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "generated tool change",
          "generated restart move",
          "generated restart move",
          "copied 19",
          "copied 21",
          "copied 23",
          "copied 25",
          "generated retract",
          "generated end",
          "ended 2 closed, retract at z -1, copied 4 dropped 0 held back 0, trailer 39 bytes",
          "begun 3 size at line 27",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "generated tool change",
          "generated restart move",
          "generated restart move",
          "generated retract",
          "generated end",
          "ended 3 closed, retract at z -1, copied 0 dropped 0 held back 0, trailer 39 bytes",
         }},
        {"by tool", &k_three_tools, 1e35, 1, 0, {}, {
          "begun 1 first at line 1",
          "copied 1",
          "copied 3",
          "copied 5",
          "copied 7",
          "copied 9",
          "generated retract",
          "generated end",
          "ended 1 closed, retract at z -1, copied 5 dropped 0 held back 0, trailer 39 bytes",
          "begun 2 tool at line 11",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "copied 11",
          "copied 13",
          "copied 15",
          "copied 17",
          "generated retract",
          "generated end",
          "ended 2 closed, retract at z -1, copied 4 dropped 0 held back 0, trailer 39 bytes",
          "begun 3 tool at line 19",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "copied 19",
          "copied 21",
          "copied 23",
          "copied 25",
          "generated retract",
          "generated end",
          "ended 3 closed, retract at z -1, copied 4 dropped 0 held back 0, trailer 39 bytes",
         }},
        {"cut lines", &k_three_tools, 1e35, 0, 0, {9, 20}, {
          "begun 1 first at line 1",
          "copied 1",
          "copied 3",
          "copied 5",
          "copied 7",
          "copied 9",
          "generated retract",
          "generated end",
          "ended 1 closed, retract at z -1, copied 5 dropped 0 held back 0, trailer 39 bytes",
          "begun 2 line at line 11",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "generated tool change",
          "generated restart move",
          "generated restart move",
          "copied 11",
          "copied 13",
          "copied 15",
          "copied 17",
          "copied 19",
          "copied 21",
          "copied 23",
          "copied 25",
          "generated retract",
          "generated end",
          "ended 2 closed, retract at z -1, copied 8 dropped 0 held back 0, trailer 39 bytes",
          "begun 3 line at line 27",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "generated tool change",
          "generated restart move",
          "generated restart move",
          "generated retract",
          "generated end",
          "ended 3 closed, retract at z -1, copied 0 dropped 0 held back 0, trailer 39 bytes",
         }},
        {"restart", &k_three_tools, 1e35, 0, 16, {}, {
          "begun 1 restart at line 15",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "generated tool change",
          "generated restart move",
          "copied 15",
          "copied 17",
          "copied 19",
          "copied 21",
          "copied 23",
          "copied 25",
          "generated retract",
          "generated end",
          "ended 1 closed, retract at z -1, copied 6 dropped 0 held back 0, trailer 39 bytes",
         }},
        {"restart at a tool change", &k_three_tools, 1e35, 0, 22, {}, {
          "begun 1 restart at line 19",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "copied 19",
          "copied 21",
          "copied 23",
          "copied 25",
          "generated retract",
          "generated end",
          "ended 1 closed, retract at z -1, copied 4 dropped 0 held back 0, trailer 39 bytes",
         }},
        {"restart and by tool", &k_three_tools, 1e35, 1, 5, {}, {
          "begun 1 restart at line 3",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "copied 3",
          "copied 5",
          "copied 7",
          "copied 9",
          "generated retract",
          "generated end",
          "ended 1 closed, retract at z -1, copied 4 dropped 0 held back 0, trailer 39 bytes",
          "begun 2 tool at line 11",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "copied 11",
          "copied 13",
          "copied 15",
          "copied 17",
          "generated retract",
          "generated end",
          "ended 2 closed, retract at z -1, copied 4 dropped 0 held back 0, trailer 39 bytes",
          "begun 3 tool at line 19",
          "generated text",
          "generated text",
          "generated text",
          "generated text",
          "copied 19",
          "copied 21",
          "copied 23",
          "copied 25",
          "generated retract",
          "generated end",
          "ended 3 closed, retract at z -1, copied 4 dropped 0 held back 0, trailer 39 bytes",
         }},
    };
    return table;
}

TEST(Listener, TellsEveryPieceAndRecordInOrder) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps the pieces of one from being in the way of the next.
        ScratchDir dir;
        const FactLog log = run_case(dir, c);
        EXPECT_EQ(log.facts, c.facts);
    }
}

// A listener of the pieces alone is called twice a piece, with the same
// piece facts, and never for a record.
TEST(Listener, PiecesAloneAreToldWithoutACallPerRecord) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const FactLog log = run_case(dir, c, k_listen_pieces);
        Lines piece_facts;
        for (const std::string& fact : c.facts) {
            // rfind with position 0 can match only at the start, so this is a test for a prefix.
            // The "ended" facts are kept whole, which also requires the totals to be right when no
            // record was told.
            if (fact.rfind("begun ", 0) == 0 || fact.rfind("ended ", 0) == 0) piece_facts.push_back(fact);
        }
        EXPECT_EQ(log.facts, piece_facts);
        EXPECT_EQ(log.record_calls, 0u);
        EXPECT_EQ(log.generated_calls, 0u);
    }
}

// A listener that asks no more records of a piece is told the records of
// the next piece again.
TEST(Listener, RecordsAreToldUntilTheListenerAsksNoMoreOfThePiece) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        write_file(dir / "a.TQX", crlf(*c.program));
        fresh_module();
        const SectionOptions options = section_options(c.by_tool, c.cut_lines.data(), c.cut_lines.size(), c.from_line);
        ASSERT_EQ(m_configure(&options), 1);
        FactLog log;
        // Must be set before the split, which is why this test does not use run_case: that
        // function makes its own log.
        log.records_a_piece = 2;
        {
            // Generated records are not asked for, so they are neither told nor counted against
            // the limit. The block removes the listener before the facts are compared.
            const Listening listening(log, k_listen_pieces | k_listen_records);
            split_file(dir / "a.TQX", c.size_kb);
        }
        Lines expected;
        std::size_t told = 0;
        for (const std::string& fact : c.facts) {
            if (fact.rfind("begun ", 0) == 0) told = 0;
            if (fact.rfind("generated ", 0) == 0) continue;
            // What is neither a begun nor an ended fact is a record here, copied or dropped;
            // generated ones were skipped above.
            const bool record = fact.rfind("begun ", 0) != 0 && fact.rfind("ended ", 0) != 0;
            // The 2 must equal records_a_piece. The count moves only for records, because the left
            // side is tested first.
            if (record && told++ >= 2) continue;
            expected.push_back(fact);
        }
        EXPECT_EQ(log.facts, expected);
    }
}

// The facts agree with the pieces written: each piece named as it was
// told, and holding one record for each record copied or generated.
TEST(Listener, FactsAgreeWithThePiecesWritten) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        const FactLog log = run_case(dir, c);
        std::vector<std::size_t> records;
        for (const std::string& fact : log.facts) {
            // Opens the counter that the next line raises. A piece's "begun" has to come before
            // its records, or back() would be called on an empty vector.
            if (fact.rfind("begun ", 0) == 0) records.push_back(0);
            if (fact.rfind("copied ", 0) == 0 || fact.rfind("generated ", 0) == 0) ++records.back();
        }
        // Fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(records.size(), log.paths.size());
        for (std::size_t i = 0; i < log.paths.size(); ++i) {
            // Two lines for each record. The second piece by size has 7 generated and 4 copied
            // records, so its file must have 22 lines. Dropped records are not counted, as they
            // are not written.
            EXPECT_EQ(crlf_lines(read_file(log.paths[i])).size(), 2 * records[i]) << log.paths[i];
        }
    }
}

TEST(Listener, NoListenerAndARemovedOneAreToldNothing) {
    ScratchDir dir;
    FactLog log;
    {
        // Set and removed at once, so the split below runs with no listener.
        const Listening listening(log, k_listen_all);
    }
    write_file(dir / "a.TQX", crlf(k_three_tools));
    fresh_module();
    split_file(dir / "a.TQX", 0.2);
    // Shows that the split did its work and wrote three pieces, so the empty log does not come
    // from a run in which nothing happened.
    EXPECT_EQ(dir.names(), (Lines{"a.TQX", "a1.TQX", "a2.TQX", "a3.TQX"}));
    EXPECT_TRUE(log.facts.empty());
}

TEST(Listener, RefusesWhatItCannotServeAndKeepsTheListener) {
    FactLog kept;
    const Listening listening(kept, k_listen_pieces);
    FactLog other;
    SectionListener later_version = other.listener(k_listen_all);
    // Each listener below differs from an acceptable one in a single point, so a refusal can have
    // only that cause.
    later_version.version = k_section_listener_version + 1;
    // Bit 3 stands for a fact outside k_listen_all.
    SectionListener unknown_fact = other.listener(k_listen_all | (1u << 3));
    SectionListener no_record = other.listener(k_listen_records);
    // Null for a function whose facts are asked for is refused; the same null is accepted further
    // down, where only pieces are wanted.
    no_record.record = nullptr;
    SectionListener no_generated = other.listener(k_listen_generated);
    no_generated.generated = nullptr;
    SectionListener no_end = other.listener(k_listen_pieces);
    no_end.piece_ended = nullptr;
    for (const SectionListener& refused : {later_version, unknown_fact, no_record, no_generated, no_end}) {
        EXPECT_EQ(m_listen(&refused), 0);
    }
    // Functions of facts not asked for may be null.
    SectionListener pieces_only = kept.listener(k_listen_pieces);
    pieces_only.record = nullptr;
    pieces_only.generated = nullptr;
    // Takes the place of the first listener but writes to the same log. The guard above removes
    // this one too when the test ends.
    EXPECT_EQ(m_listen(&pieces_only), 1);

    ScratchDir dir;
    write_file(dir / "a.TQX", crlf(k_three_tools));
    // The listener was set before this call and must still be told of the split that follows.
    fresh_module();
    split_file(dir / "a.TQX", 1e35);
    // Had one of the refused listeners been taken, its facts would be in this log.
    EXPECT_TRUE(other.facts.empty());
    EXPECT_EQ(kept.facts,
              (Lines{"begun 1 first at line 1",
                     "ended 1 closed, retract at z -1, copied 13 dropped 0 held back 0, trailer 39 bytes"}));
}

// A piece past the size inside a drill cycle says so as it ends when the
// cycle allows no cut (whole_drill_cycles), and only then.
TEST(Listener, APieceThatRanOnInADrillCycleSaysSo) {
    // Gives 27 records: tool change, rapid and "81" are 1 to 3, the holes at x 2 to 20 are 4 to
    // 22, "80" is 23, and a rapid with three cuts makes up 24 to 27. The cycle must be long enough
    // to pass 0.3 KB inside it.
    Lines program = joined({tool(1, 5), {"0", "0 0 0 5 -1 0"}, {"81", "0 1 0 -2 2 0 0 100 0 0 0 0"}});
    for (int x = 2; x <= 20; ++x) program = joined({program, {"100", "0 " + std::to_string(x) + " 0 -2"}});
    program = joined({program, {"80", ""}, {"0", "0 0 5 5 -1 0"}, cut_to(0, 5, -1), cut_to(9, 5, -1),
                      cut_to(9, 9, -1)});
    const Lines plain = {
        "begun 1 first at line 1",
        "ended 1 closed, drill cycle ended at z -2, copied 14 dropped 0 held back 0, trailer 23 bytes",
        "begun 2 size at line 29",
        "ended 2 closed, drill cycle ended at z -2, copied 8 dropped 0 held back 0, trailer 23 bytes",
        "begun 3 size at line 45",
        "ended 3 closed, retract at z -1, copied 5 dropped 0 held back 0, trailer 39 bytes",
    };
    const Lines whole = {
        "begun 1 first at line 1",
        "ended 1 closed, retract at z -1, copied 26 dropped 0 held back 0, trailer 39 bytes, ran on in a drill cycle",
        "begun 2 size at line 53",
        "ended 2 closed, retract at z -1, copied 1 dropped 0 held back 0, trailer 39 bytes",
    };
    for (const bool whole_drill_cycles : {false, true}) {
        SCOPED_TRACE(whole_drill_cycles ? "whole drill cycles" : "default rules");
        ScratchDir dir;
        write_file(dir / "a.TQX", crlf(program));
        fresh_module();
        SectionOptions options = section_options(0, nullptr, 0, 0);
        // Set on the finished options, since section_options takes no argument for it.
        options.whole_drill_cycles = whole_drill_cycles ? 1 : 0;
        ASSERT_EQ(m_configure(&options), 1);
        FactLog log;
        const Listening listening(log, k_listen_pieces);
        split_file(dir / "a.TQX", 0.3);
        EXPECT_EQ(log.facts, whole_drill_cycles ? whole : plain);
    }
}

// A piece that is never opened (its overwrite refused) is never begun.
TEST(Listener, APieceNotOpenedIsNotBegun) {
    ScratchDir dir;
    write_file(dir / "a.TQX", crlf(k_three_tools));
    write_file(dir / "a2.TQX", "kept");
    fresh_module();
    // The only answer goes to a2.TQX, the one piece name already present in the directory. The
    // refusal also ends the split: no third piece is begun.
    scripted_host().overwrite_answers = {false};
    FactLog log;
    const Listening listening(log, k_listen_pieces);
    split_file(dir / "a.TQX", 0.2);
    EXPECT_EQ(log.facts,
              (Lines{"begun 1 first at line 1",
                     "ended 1 closed, retract at z -1, copied 9 dropped 0 held back 0, trailer 39 bytes"}));
    EXPECT_EQ(read_file(dir / "a2.TQX"), "kept");
}

}  // namespace
