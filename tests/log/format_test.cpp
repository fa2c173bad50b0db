// Names, time texts and the journal's CSV, each against written-out expectations.

#include "csv_record.h"
#include "log_format.h"
#include "log_test_support.h"
#include "reading_row.h"

#include <gtest/gtest.h>

using loadpanel::protocol::Reading;

using namespace loadpanel::log;

namespace {

// Checks the texts of a log without writing a file: the file name and time cell made from a
// moment, the names recognised as logs, the order of a row's cells, and the journal's CSV in both
// directions. Most tests run over tables whose cases carry the input and the expected result. The
// round trip instead encodes fields with AppendCsvField and expects DecodeJournal to return them,
// while the damaged journals are written by hand, since the encoder would not produce them.
struct TimeCase {
    std::time_t when;
    const char* fileName;
    const char* timeCell;
};

void PrintTo(const TimeCase& c, std::ostream* out) {
    *out << c.fileName;
}

class LogTimeTexts : public testing::TestWithParam<TimeCase> {
protected:
    // The expected texts are fixed UTC times, so any other zone would shift them.
    void SetUp() override { UseUtc(); }
};

TEST_P(LogTimeTexts, FileNameAndTimeCellFollowTheirPatterns) {
    EXPECT_EQ(FormatLogFileName(GetParam().when), GetParam().fileName);
    EXPECT_EQ(FormatLogTime(GetParam().when), GetParam().timeCell);
    // Ties the two functions together: a name the formatter makes must also be recognised as a
    // log's name.
    EXPECT_TRUE(IsLogFileName(GetParam().fileName));
}

// 1767225599 is the last second of 2025 in UTC, where an error of one second or one zone changes
// the year. 1782864000 is a midnight, which shows that zeros are padded to two digits.
INSTANTIATE_TEST_SUITE_P(Moments, LogTimeTexts,
                         testing::Values(TimeCase{kMonday, "2026-01-05_09时07分03秒", "2026-01-05 09时:07分:03秒"},
                                         TimeCase{1767225599, "2025-12-31_23时59分59秒", "2025-12-31 23时:59分:59秒"},
                                         TimeCase{1782864000, "2026-07-01_00时00分00秒", "2026-07-01 00时:00分:00秒"}));

struct NameCase {
    const char* name;
    bool isLog;
};

void PrintTo(const NameCase& c, std::ostream* out) {
    *out << c.name;
}

class LogFileNames : public testing::TestWithParam<NameCase> {};

TEST_P(LogFileNames, OnlyOurNamesCountAsLogs) {
    EXPECT_EQ(IsLogFileName(GetParam().name), GetParam().isLog);
}

// A repeat number such as "_2" or "_17" may follow the time, but "_0" and a bare "_" are refused.
// The leading "x" shows that the whole name has to match, not just a part of it.
INSTANTIATE_TEST_SUITE_P(
    Names, LogFileNames,
    testing::Values(NameCase{"2026-01-05_09时07分03秒", true}, NameCase{"2026-01-05_09时07分03秒_2", true},
                    NameCase{"2026-01-05_09时07分03秒_17", true}, NameCase{"2026-01-05_09时07分03秒_0", false},
                    NameCase{"2026-01-05_09时07分03秒_", false}, NameCase{"2026-01-05_09:07:03", false},
                    NameCase{"data", false}, NameCase{"x2026-01-05_09时07分03秒", false}));

TEST(LogRowTexts, DischargeTimeIsJoinedWithALeadingSpace) {
    const LogRowTexts row = MakeLogRowTexts("a", "b", "c", "d", "e", "f", "g", "01", "02", "03");
    // Ten arguments become eight cells: the first seven pass through as they are, and the last
    // three share the eighth.
    EXPECT_EQ(row.cells, (std::array<std::string, 8>{"a", "b", "c", "d", "e", "f", "g", " 01:02:03"}));
}

TEST(LogRowTexts, ARowFromAReadingTakesTheDisplayElementsInColumnOrder) {
    Reading reading;
    // The display order is not the column order: element 7 (31℃) moves up to cell 3, elements 5, 3
    // and 4 fill cells 4 to 6, and the empty element 6 goes nowhere.
    reading.aiShow = {"1.234A", "12.34V", "15.23W", "1234mAh", "15.23Wh", "0.123Ω", "", "31℃"};
    reading.dischargeTime = {"01", "02", "03"};
    EXPECT_EQ(LogRowOf(reading).cells, (std::array<std::string, 8>{"1.234A", "12.34V", "15.23W", "31℃", "0.123Ω",
                                                                   "1234mAh", "15.23Wh", " 01:02:03"}));
}

class CsvRoundTrip : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(CsvRoundTrip, AnyTextComesBackUnchanged) {
    // Starts with the UTF-8 byte order mark, which the decoder has to drop, or it would stick to
    // the first field.
    std::string text = "\xEF\xBB\xBF";
    // The same record twice: the second comes back right only if the decoder found the true end of
    // the first, even with line breaks inside its fields.
    for (int record = 0; record < 2; ++record) {
        for (std::size_t i = 0; i < GetParam().size(); ++i) {
            if (i > 0) {
                text.push_back(',');
            }
            AppendCsvField(text, GetParam()[i]);
        }
        text.append("\r\n");
    }
    const std::vector<JournalRecord> records = DecodeJournal(text);
    ASSERT_EQ(records.size(), 2u) << text;
    for (const JournalRecord& record : records) {
        EXPECT_EQ(record.fields, GetParam());
        EXPECT_FALSE(record.repaired);
    }
}

// Three empty fields must come back as a record of three, unlike an empty line, which the decoder
// skips.
INSTANTIATE_TEST_SUITE_P(
    Fields, CsvRoundTrip,
    testing::Values(std::vector<std::string>{"1", "2026-01-05 09时:07分:03秒", "1.234A", " 01:02:03"},
                    std::vector<std::string>{"say \"hi\"", "a,b", "\"", "\"\"", ","},
                    std::vector<std::string>{"line\r\nbreak", "lf\nonly", "cr\ronly", "trailing "},
                    std::vector<std::string>{"", "", ""}, std::vector<std::string>{"31℃", "0.123Ω", "放电时间"}));

// Damaged journals: every record that can be read comes back, damage stays within its line, and what was
// not read exactly as written is marked.
struct DamagedCase {
    const char* name;
    // A std::string rather than a char pointer, because the NulBytes case has a zero byte inside
    // and needs its length of 7 given.
    std::string text;
    std::vector<std::vector<std::string>> fields;
    // One flag per decoded record, in the same order as fields.
    std::vector<bool> repaired;
};

void PrintTo(const DamagedCase& c, std::ostream* out) {
    *out << c.name;
}

class DamagedJournal : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedJournal, EveryReadableRecordComesBackAndDamageIsMarked) {
    const std::vector<JournalRecord> records = DecodeJournal(GetParam().text);
    EXPECT_EQ(Fields(records), GetParam().fields);
    std::vector<bool> repaired;
    for (const JournalRecord& record : records) {
        repaired.push_back(record.repaired);
    }
    EXPECT_EQ(repaired, GetParam().repaired);
}

const std::string kReplacement = "\xEF\xBF\xBD";

// A last record without a line end is marked even when its fields look complete, as with "c,d". An
// unclosed quote loses only its quote mark: "12V is read as 12V and the next line starts afresh,
// whereas a properly closed quote may span lines. Invalid UTF-8 gives one replacement per bad
// byte, so the three bytes ed a0 80 become three. An unexpected number of fields is not marked:
// the run-together line keeps its four fields with repaired false.
INSTANTIATE_TEST_SUITE_P(
    Journals, DamagedJournal,
    testing::Values(
        DamagedCase{"CutShortByACrash", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}, {false, true}},
        DamagedCase{"CutShortInsideAQuote", "a,b\r\n\"c\r\nd", {{"a", "b"}, {"c"}, {"d"}}, {false, true, true}},
        DamagedCase{"StrayQuoteInAField",
                    "a,b\r\n1,12\"3V\r\n2,x\r\n",
                    {{"a", "b"}, {"1", "12\"3V"}, {"2", "x"}},
                    {false, true, false}},
        DamagedCase{"UnclosedQuoteDoesNotSwallowTheRest",
                    "a,b\r\n1,\"12V\r\n2,x\r\n3,y\r\n",
                    {{"a", "b"}, {"1", "12V"}, {"2", "x"}, {"3", "y"}},
                    {false, true, false, false}},
        DamagedCase{"TextAfterAClosingQuote", "1,\"a\"b,c\r\n2,d\r\n", {{"1", "a\"b", "c"}, {"2", "d"}}, {true, false}},
        DamagedCase{"InvalidUtf8",
                    "1,\xff\xfeV\r\n2,\xe6\x94\r\n3,\xed\xa0\x80\r\n",
                    {{"1", kReplacement + kReplacement + "V"},
                     {"2", kReplacement + kReplacement},
                     {"3", kReplacement + kReplacement + kReplacement}},
                    {true, true, true}},
        DamagedCase{"NulBytes", std::string("1,a\0b\r\n", 7), {{"1", "a" + kReplacement + "b"}}, {true}},
        DamagedCase{
            "TwoRecordsRunTogether", "1,a,b\r\n2,c3,d,e\r\n", {{"1", "a", "b"}, {"2", "c3", "d", "e"}}, {false, false}},
        DamagedCase{"EmptyLinesSkipped", "a\r\n\r\n\n\r\nb\r\n", {{"a"}, {"b"}}, {false, false}},
        DamagedCase{"BareLineFeeds", "a,b\nc,\"d\ne\"\n", {{"a", "b"}, {"c", "d\ne"}}, {false, false}},
        DamagedCase{"OnlyTheMark", "\xEF\xBB\xBF", {}, {}},
        DamagedCase{
            "ALongFieldWhole", "1," + std::string(40000, 'x') + "\r\n", {{"1", std::string(40000, 'x')}}, {false}}),
    [](const testing::TestParamInfo<DamagedCase>& tested) { return std::string(tested.param.name); });

} // namespace
