// The plan's printed table and the JSON report, compared whole.
#include <gtest/gtest.h>

#include "host/inspect/piece_table.h"
#include "host/inspect/report_json.h"
#include "tests/test_support.h"

namespace {

RunTable sample_run() {
    RunTable run;
    run.input = "dir/part.TQX";
    run.input_bytes = 1234;
    run.input_lines = 60;
    run.plan = true;
    PieceRow first;
    first.number = 1;
    first.path = "dir/part1.TQX";
    first.complete = true;
    first.bytes = 700;
    first.first_line = 1;
    first.last_line = 40;
    first.records_copied = 19;
    first.records_written = 21;
    // A whole and a fractional number in one list, to show that each prints in its short form:
    // "3,4.5" in the table, 3 and 4.5 in the JSON.
    first.tools = {3, 4.5};
    first.tool_changes = 2;
    first.cut_z = -1.25;
    first.trailer = PieceTrailer::retract;
    PieceRow last;
    last.number = 2;
    // The byte 0xFF can't occur in valid UTF-8. The table passes it through as it is, while the
    // JSON report must put the replacement character (EF BF BD) in its place.
    last.path = "dir/part2\xFF.TQX";
    last.existed = true;
    last.complete = true;
    last.bytes = 534;
    last.first_line = 41;
    last.last_line = 60;
    last.records_copied = 9;
    last.records_written = 16;
    last.tools = {4.5};
    last.tool_changes = 1;
    last.cut_z = 5;
    last.trailer = PieceTrailer::at_clearance;
    // At the end of the input the table names both the end and the trailer, "end of input (at
    // clearance)". The first piece leaves its end at the default and shows its trailer alone,
    // "retract".
    last.end = PieceEnd::end_of_input;
    last.start = PieceStart::size;
    run.pieces = {first, last};
    return run;
}

TEST(PlanTable, RowsInColumns) {
    const RunTable run = sample_run();
    // Compared as one text, so the padding between columns counts as much as the figures.
    const std::string expected =
        "piece      bytes  input lines          records  tool            cut at Z    starts   ends                         file\n"
        "    1        700  1-40                      19  3,4.5           -1.25       first    retract                      dir/part1.TQX\n"
        "    2        534  41-60                      9  4.5             5           size     end of input (at clearance)  dir/part2\xFF.TQX  (exists)\n";
    // The heading and the rows come without a line ending, so the test adds it. The true marks the
    // rows as a plan's.
    const std::string actual = table_heading() + "\n" + table_row(run.pieces[0], true) + "\n" +
                               table_row(run.pieces[1], true) + "\n";
    EXPECT_EQ(first_difference(expected, actual), "");
    // The same row as a stopped real run would show it, with the columns that can be empty
    // emptied.
    PieceRow stopped = run.pieces[1];
    stopped.end = PieceEnd::stopped;
    stopped.existed = true;
    stopped.first_line = stopped.last_line = 0;
    stopped.tools.clear();
    // With false for the plan, an existing file reads "(replaced)" instead of "(exists)".
    EXPECT_EQ(table_row(stopped, false),
              "    2        534  -                          9  -               5           size     stopped (at clearance)       "
              "dir/part2\xFF.TQX  (replaced)");
}

// A run with a piece that drills a hole again has a column for it.
TEST(PlanTable, HolesDrilledAgainInAColumnOfTheirOwn) {
    RunTable run = sample_run();
    EXPECT_FALSE(any_re_drills(run));
    // One row with a hole is enough to call for the column. The table prints only its X and Y; the
    // Z of -2.5 appears in the JSON report.
    run.pieces[1].re_drills = DrillHole{24, 72.5, -2.5};
    EXPECT_TRUE(any_re_drills(run));
    const std::string expected =
        "piece      bytes  input lines          records  tool            cut at Z    starts   ends                         re-drills             file\n"
        "    1        700  1-40                      19  3,4.5           -1.25       first    retract                      -                     dir/part1.TQX\n"
        "    2        534  41-60                      9  4.5             5           size     end of input (at clearance)  X24 Y72.5             dir/part2\xFF.TQX  (exists)\n";
    // The heading and every row need the same flag, or the columns would no longer line up. The
    // first piece has no hole and fills its place with "-".
    const std::string actual = table_heading(true) + "\n" + table_row(run.pieces[0], true, true) + "\n" +
                               table_row(run.pieces[1], true, true) + "\n";
    EXPECT_EQ(first_difference(expected, actual), "");
    EXPECT_EQ(hole_text(DrillHole{-0.125, 1e-9, 0}), "X-0.125 Y1e-09");
}

TEST(PlanTable, LongToolListsAreShortened) {
    PieceRow row;
    // (tools, the text in the column): at most 15 characters.
    const std::vector<std::pair<std::vector<double>, std::string>> cases = {
        {{101, 102, 103, 104, 105, 106}, "101,102,103,..."},
        {{1.5}, "1.5"},
        {{}, "-"},
        // Seven and eight tools fit; once "1,2,3,4,5,6,7" ran into the next column.
        {{1, 2, 3, 4, 5, 6, 7}, "1,2,3,4,5,6,7"},
        {{1, 2, 3, 4, 5, 6, 7, 8}, "1,2,3,4,5,6,7,8"},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, "1,2,3,4,5,6,..."},
        {{1, 2, 3, 4, 5, 6, 10, 11}, "1,2,3,4,5,6,..."},
        {{1, 2, 3, 4, 5, 6, 7, 10}, "1,2,3,4,5,6,..."},
        {{12.5, 1001}, "12.5,1001"},
        {{0.000123456789}, "0.000123456789"},
    };
    // The limit holds for the finished text, dots included. Tools 1 to 8 take 8 digits and 7
    // commas, exactly 15, and stay whole. Ending in 10 instead of 8 makes it 16, so the list is
    // cut to "1,2,3,4,5,6,...", again 15.
    for (const auto& [tools, text] : cases) {
        row.tools = tools;
        EXPECT_EQ(tools_text(row), text);
        EXPECT_LE(tools_text(row).size(), k_most_tools_text);
    }
}

TEST(Report, JsonOfTheRuns) {
    // Leaves most fields at their defaults to show how the report writes what is absent: null for
    // the size and the input records, an empty list for the pieces.
    RunTable stopped;
    stopped.input = "b.TQX";
    stopped.status = RunStatus::stopped;
    stopped.leftovers = {"b7.TQX", "b9.TQX"};
    stopped.max_bytes = 2000;
    RunTable first = sample_run();
    first.size_bytes = 500;
    // The report prints this flag as it is set and doesn't compare sizes itself: the first piece,
    // 700 bytes against a size of 500, still reads false in the expected text.
    first.pieces[1].over_size = true;
    first.pieces[1].re_drills = DrillHole{24, 72.5, -2.5};
    // What the run read: a line that is no record code (its text keeps
    // only valid UTF-8), no end record, moves dropped.
    first.input_records.known = true;
    first.input_records.records = 30;
    first.input_records.not_record_codes = 2;
    first.input_records.first_line = 41;
    first.input_records.first_text = "0 1. 2.\xFF";
    // The size of the line is a figure of its own, not the length of the text kept from it, which
    // is only 8 bytes here.
    first.input_records.first_size = 300;
    first.input_records.motion_records = 20;
    // 11 of 20 moves dropped is enough for the report to work out "unusual_drops" as true; no
    // field here sets it.
    first.input_records.dropped_moves = 11;
    first.input_records.tol = 0.5;
    // The raw string is closed and reopened around the version macro and the replacement
    // character, because neither macros nor escapes such as \xEF are expanded inside it. The
    // compiler joins the adjacent literals into one.
    const std::string expected = R"({
  "program": "tqxsplit",
  "version": ")" TQX_TEST_VERSION R"(",
  "format": 1,
  "runs": [
    {
      "input": "dir/part.TQX",
      "input_bytes": 1234,
      "input_lines": 60,
      "plan": true,
      "status": "completed",
      "size_bytes": 500,
      "max_size_bytes": null,
      "input_records": {
        "records": 30,
        "motion_records": 20,
        "moves_dropped": 11,
        "tolerance": 0.5,
        "unusual_drops": true,
        "not_record_codes": 2,
        "first_not_record_code": {
          "line": 41,
          "text": "0 1. 2.)" "\xEF\xBF\xBD" R"(",
          "bytes": 300
        },
        "ends_with_end_record": false
      },
      "pieces": [
        {
          "number": 1,
          "file": "dir/part1.TQX",
          "bytes": 700,
          "lines": {
            "first": 1,
            "last": 40
          },
          "records_copied": 19,
          "records": 21,
          "tools": [
            3,
            4.5
          ],
          "tool_changes": 2,
          "cut_z": -1.25,
          "starts": "first",
          "ends": "retract",
          "trailer": "retract",
          "complete": true,
          "existed": false,
          "over_size": false,
          "over_max_size": false,
          "no_input_record": false,
          "re_drills": null
        },
        {
          "number": 2,
          "file": "dir/part2)" "\xEF\xBF\xBD" R"(.TQX",
          "bytes": 534,
          "lines": {
            "first": 41,
            "last": 60
          },
          "records_copied": 9,
          "records": 16,
          "tools": [
            4.5
          ],
          "tool_changes": 1,
          "cut_z": 5,
          "starts": "size",
          "ends": "end of input",
          "trailer": "at clearance",
          "complete": true,
          "existed": true,
          "over_size": true,
          "over_max_size": false,
          "no_input_record": false,
          "re_drills": {
            "x": 24,
            "y": 72.5,
            "z": -2.5
          }
        }
      ],
      "leftovers": []
    },
    {
      "input": "b.TQX",
      "input_bytes": 0,
      "input_lines": 0,
      "plan": false,
      "status": "stopped",
      "size_bytes": null,
      "max_size_bytes": 2000,
      "input_records": null,
      "pieces": [],
      "leftovers": [
        "b7.TQX",
        "b9.TQX"
      ]
    }
  ]
}
)";
    // The runs appear in the order they are passed, and an empty difference means the texts are
    // equal.
    EXPECT_EQ(first_difference(expected, report_json({first, stopped})), "");
}

TEST(Report, WrittenWholeOrNotAtAll) {
    ScratchDir dir;
    std::string error;
    EXPECT_TRUE(write_file_atomically((dir / "r.json").string(), "{}\n", error));
    EXPECT_EQ(read_file(dir / "r.json"), "{}\n");
    // The folder "no" doesn't exist, so the write must fail and say why in the error text.
    EXPECT_FALSE(write_file_atomically((dir / "no" / "r.json").string(), "{}\n", error));
    EXPECT_FALSE(error.empty());
    // The listing also proves that neither call left a temporary file behind and that the failed
    // one didn't create the folder.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"r.json"});
}

}  // namespace
