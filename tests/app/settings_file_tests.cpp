/*
 * Exercises SettingsFile in memory, with wide string streams in place of a disk file. Text goes in
 * through Parse or the setters and comes out through WriteToStream, the typed getters or the
 * notifications, and many checks rest on the rule that stored text must read back unchanged. The
 * helper Written makes the output readable in expectations. RecordingFile gathers setting events
 * and category hooks in one log, so tests can compare their order; a test clears that log after
 * its setup to see just the step it examines.
 */
#include "settings/settings_file.h"
#include "settings_test_folder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using Utility::SettingsFile;

namespace
{
    // Renders the document in its written form, "\r\n" shown as "|" for readable expectations.
    std::wstring Written(const SettingsFile& file)
    {
        std::wostringstream out;
        // An expectation rather than an assertion, since gtest allows fatal assertions only in
        // functions returning void. A failed write is reported and the partial text is still
        // shown.
        EXPECT_TRUE(file.WriteToStream(out));
        std::wstring text = out.str();
        std::wstring shown;
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            // Only a complete pair becomes a bar, so a lone CR or LF stays visible as a wrong line
            // end. Lines [S] and k=v come out as [S]|k=v|. The length test keeps the look-ahead
            // inside the text.
            if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n')
            {
                shown += L'|';
                // Skips the LF; the loop's own step has covered the CR.
                ++i;
            }
            else
                shown += text[i];
        }
        return shown;
    }

    // Records every notification in order.
    struct Recorder
    {
        std::vector<std::wstring> log;
        void Added(const std::wstring& c, const std::wstring& k) { log.push_back(L"added " + c + L"/" + k); }
        void Removed(const std::wstring& c, const std::wstring& k) { log.push_back(L"removed " + c + L"/" + k); }
        void Changed(const std::wstring& c, const std::wstring& k, const std::wstring& v) { log.push_back(L"changed " + c + L"/" + k + L"=" + v); }
    };

    // Setting events arrive through subscriptions and category events through virtual overrides.
    // Both append to the same log, which makes their relative order testable.
    class RecordingFile : public SettingsFile
    {
    public:
        Recorder recorder;
        RecordingFile()
        {
            SettingAdded.Subscribe(&recorder, &Recorder::Added);
            SettingRemoved.Subscribe(&recorder, &Recorder::Removed);
            SettingChanged.Subscribe(&recorder, &Recorder::Changed);
        }
        // The recorder is a member and dies before the base class with its events, so the
        // subscriptions that point to it are dropped here while both still exist.
        ~RecordingFile() override
        {
            SettingAdded.Unsubscribe(&recorder, &Recorder::Added);
            SettingRemoved.Unsubscribe(&recorder, &Recorder::Removed);
            SettingChanged.Unsubscribe(&recorder, &Recorder::Changed);
        }

    protected:
        void OnCategoryAdded(const std::wstring& c) override { recorder.log.push_back(L"category added " + c); }
        void OnCategoryRemoved(const std::wstring& c) override { recorder.log.push_back(L"category removed " + c); }
    };
}

TEST(SettingsFileTest, ParsesAndWritesTheTextFormat)
{
    struct Case
    {
        const wchar_t* what;
        // Blanks are trimmed at the ends of a line, not around the equals sign: "a = b" keeps its
        // inner blanks. The first equals sign divides, so y=a=b gives key y and value a=b. The
        // word end stops the reading only when it is the whole trimmed line.
        std::wstring input;
        // A failed parse keeps what came before the bad line, so the written form is checked for
        // these cases too: [S], k=v, [a returns false and still yields [S]|k=v|.
        bool ok;
        std::wstring written; // written form after the parse ("|" = CR LF)
    } cases[] = {
        {L"empty file", L"", true, L""},
        {L"sorted by code units, CRLF and LF", L"[UI]\r\nb=2\na=1\n[DISPLAY]\nx=y\n", true, L"[DISPLAY]|x=y|[UI]|a=1|b=2|"},
        {L"uppercase sorts before lowercase", L"[S]\nb=1\nB=2\n", true, L"[S]|B=2|b=1|"},
        {L"comments, blanks and surrounding spaces", L"; top\n\n  [S]  \n\t;c\n  k=v  \n", true, L"[S]|k=v|"},
        {L"no trimming inside a setting", L"[S]\na = b\n", true, L"[S]|a = b|"},
        {L"empty key, empty value, extra equals", L"[S]\n=v\nx=\ny=a=b\n", true, L"[S]|=v|x=|y=a=b|"},
        {L"empty category name", L"[]\nk=v\n", true, L"[]|k=v|"},
        {L"repeated header and key: last wins", L"[UI]\na=1\n[X]\n[UI]\na=2\n", true, L"[UI]|a=2|[X]|"},
        {L"end stops reading", L"[S]\na=1\nend\nb=2\n", true, L"[S]|a=1|"},
        {L"trimmed end stops reading", L"[S]\na=1\n  end \t\nb=2\n", true, L"[S]|a=1|"},
        {L"end=1 is a setting", L"[S]\nend=1\n", true, L"[S]|end=1|"},
        {L"bad header: ] not last", L"[a]b]\n", false, L""},
        {L"bad header: no ]", L"[S]\nk=v\n[a\n", false, L"[S]|k=v|"},
        {L"bad header: ]]", L"[a]]\n", false, L""},
        {L"one character setting", L"[S]\nx\n", false, L"[S]|"},
        {L"setting without =", L"[S]\nabc\n", false, L"[S]|"},
        {L"setting before any category", L"; c\n\nk=v\n", false, L""},
        {L"Latin-1 value", L"[S]\nname=J\u00f6rg\u00ff\n", true, L"[S]|name=J\u00f6rg\u00ff|"},
        {L"long line is read whole", L"[S]\nk=" + std::wstring(400, L'x') + L"\nz=1\n", true, L"[S]|k=" + std::wstring(400, L'x') + L"|z=1|"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        SettingsFile file;
        std::wistringstream in(test.input);
        EXPECT_EQ(file.Parse(in), test.ok);
        EXPECT_EQ(Written(file), test.written);
    }
}

TEST(SettingsFileTest, ParseErrorsNameTheCountedLine)
{
    struct Case
    {
        std::wstring input;
        std::string message;
        int physicalLine;
    } cases[] = {
        {L"; comment\n\n k=v\n", "Line 1: No categories have been specified", 3},
        {L"[S]\n;x\na=1\n[a]b]\n", "Line 3: Bad category specification", 4},
        {L"[S]\n\nabc\n", "Line 2: Failed to parse setting", 3},
    };
    for (const Case& test : cases)
    {
        SettingsFile file;
        std::wistringstream in(test.input);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(file.Parse(in));
        // Compared as a whole, so any further output on stderr would fail the test.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), test.message + "\n");
        EXPECT_EQ(file.GetSkippedLine(), test.physicalLine);
    }
}

TEST(SettingsFileTest, EndLineWithSettingsAfterItIsReported)
{
    SettingsFile file;
    // Nothing but a comment and a blank line follows end, so no setting is lost and the skipped
    // line stays 0.
    std::wistringstream quiet(L"[S]\na=1\nend\n; only a comment\n\n");
    EXPECT_TRUE(file.Parse(quiet));
    EXPECT_EQ(file.GetSkippedLine(), 0);

    std::wistringstream lossy(L"[S]\na=1\nend\nb=2\n");
    EXPECT_TRUE(file.Parse(lossy));
    EXPECT_EQ(file.GetSkippedLine(), 3);
    EXPECT_EQ(file.GetSkippedLineText(), L"end");
}

TEST(SettingsFileTest, WriteFailsOnACharacterAbove255)
{
    // Only a wide stream can bring such a character in; the setters refuse it.
    SettingsFile file;
    // This character is 256, the first one past the limit. Parsing accepts it, and the check comes
    // when the document is written.
    std::wistringstream in(L"[LOGIN]\nusername=\u0100\n");
    ASSERT_TRUE(file.Parse(in));
    std::wostringstream out;
    EXPECT_FALSE(file.WriteToStream(out));
}

// A setting whose written line would read back differently, or break the whole file, is refused
// before anything changes; what does read back the same is stored, however odd it looks.
TEST(SettingsFileTest, SettersRefuseWhatTheFileCannotCarry)
{
    // Each refusal follows from the written line. Key a=b with value c would give a=b=c and read
    // back as key a; an empty key and value give a lone equals sign, too short to parse. A
    // trailing blank is lost in a value but kept in a key, where the equals sign follows it.
    struct Case
    {
        const wchar_t* what;
        std::wstring category, key, value;
        bool stored;
    } cases[] = {
        {L"line feed in a value", L"LOGIN", L"username", L"a\nb", false},
        {L"line feed that would start a header", L"LOGIN", L"username", L"x\n[UI]", false},
        {L"carriage return at the end", L"LOGIN", L"username", L"a\r", false},
        {L"trailing blank", L"LOGIN", L"username", L"a ", false},
        {L"trailing tab", L"LOGIN", L"username", L"a\t", false},
        {L"leading blank in the key", L"LOGIN", L" username", L"a", false},
        {L"equals sign in the key", L"LOGIN", L"a=b", L"c", false},
        {L"key read as a comment", L"LOGIN", L";key", L"v", false},
        {L"key read as a header", L"LOGIN", L"[key", L"v", false},
        {L"empty key and value: '=' fails the whole file", L"LOGIN", L"", L"", false},
        {L"character past 255 in a value", L"LOGIN", L"username", L"\u4e2d", false},
        {L"character past 255 in a key", L"LOGIN", L"\u0100", L"v", false},
        {L"closing bracket in a category", L"A]B", L"k", L"v", false},
        {L"line feed in a category", L"A\nB", L"k", L"v", false},
        {L"empty value", L"LOGIN", L"username", L"", true},
        {L"leading blank in a value", L"LOGIN", L"username", L" a", true},
        {L"trailing blank in a key", L"LOGIN", L"user ", L"a", true},
        {L"carriage return inside a value", L"LOGIN", L"username", L"a\rb", true},
        {L"equals signs in a value", L"LOGIN", L"username", L"a=b=", true},
        {L"empty key with a value", L"LOGIN", L"", L"v", true},
        {L"value that looks like a header", L"LOGIN", L"k", L"[UI]", true},
        {L"blanks around a category name", L" A ", L"k", L"v", true},
        {L"empty category", L"", L"k", L"v", true},
        {L"Latin-1 and a NUL", L"LOGIN", L"username", std::wstring(L"J\u00f6rg\u00ff\0x", 7), true},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        RecordingFile file;
        // Gives each case one known setting, so a refusal can be checked to leave exactly one
        // category with one entry.
        file.SetString(L"LOGIN", L"username", L"kept");
        file.recorder.log.clear();
        SettingsTests::CapturedLog log;
        EXPECT_EQ(file.SetString(test.category, test.key, test.value), test.stored);
        // The query must agree with the setter, so that callers can ask first without changing
        // anything.
        EXPECT_EQ(SettingsFile::CanStore(test.category, test.key, test.value), test.stored);

        std::wostringstream out;
        ASSERT_TRUE(file.WriteToStream(out));
        SettingsFile reread;
        std::wistringstream in(out.str());
        ASSERT_TRUE(reread.Parse(in));
        // Compares the category maps and not the files with ==, which treats two empty categories
        // of different names as equal, as a later test shows.
        EXPECT_EQ(reread.GetCategories(), file.GetCategories()) << "what is stored reads back the same";
        std::wstring value;
        if (test.stored)
        {
            EXPECT_EQ(reread.GetString(test.category, test.key, value), SettingsFile::Found);
            EXPECT_EQ(value, test.value);
            EXPECT_TRUE(log.WarningText().empty());
        }
        else
        {
            EXPECT_TRUE(file.recorder.log.empty()) << "no notification for a refused value";
            EXPECT_EQ(file.GetCategoryNames(), std::vector<std::wstring>{L"LOGIN"});
            EXPECT_EQ(file.GetCategories().at(L"LOGIN").size(), 1u);
            EXPECT_NE(log.WarningText().find(L"refused"), std::wstring::npos);
        }
    }

    // AddSetting creates an empty value, so the key alone must survive.
    SettingsFile file;
    SettingsTests::CapturedLog log;
    // An empty key with an empty value would be written as a lone equals sign. The refusal comes
    // before the category is made, so LOGIN must not appear.
    EXPECT_EQ(file.AddSetting(L"LOGIN", L""), L"");
    EXPECT_FALSE(file.HasCategory(L"LOGIN"));
    EXPECT_NE(log.WarningText().find(L"refused"), std::wstring::npos);
}

TEST(SettingsFileTest, TextForTheLogIsCutAndEscaped)
{
    EXPECT_EQ(SettingsFile::DescribeText(L"plain J\u00f6rg"), L"plain J\u00f6rg");
    // The length 12 is passed because the text ends in a NUL that a plain literal would lose. CR,
    // LF and tab get short escapes, other control characters two hex digits, and a backslash is
    // doubled so that it cannot pass for an escape.
    EXPECT_EQ(SettingsFile::DescribeText(std::wstring(L"\x1b[31m\r\n\t\\\x7f\x85\0", 12)), L"\\x1B[31m\\r\\n\\t\\\\\\x7F\\x85\\x00");
    // Characters that reverse the text direction or separate lines are escaped by code point,
    // although they are no control bytes.
    EXPECT_EQ(SettingsFile::DescribeText(L"a\u202eb\u2028"), L"a\\u{202E}b\\u{2028}");
    const std::wstring huge(10'000'000, L'x');
    const std::wstring shown = SettingsFile::DescribeText(huge, 80);
    // The limit applies to the characters shown; the note with the full length is added after
    // them.
    EXPECT_EQ(shown, std::wstring(80, L'x') + L"... (10000000 characters)");
}

TEST(SettingsFileTest, TypedAccess)
{
    SettingsFile file;
    // The cases cover text around a number: the blank before 42 is skipped, 12abc gives 12 and
    // 0.5x gives 0.5, since reading stops at the first character that does not fit.
    std::wistringstream in(L"[S]\ni= 42 \nj=12abc\nk=abc\nbig=99999999999\nf=0.5x\nt=true\nT=True\nfl=false\n");
    ASSERT_TRUE(file.Parse(in));

    std::int32_t i = -1;
    EXPECT_EQ(file.GetInt(L"S", L"i", i), 0);
    EXPECT_EQ(i, 42);
    EXPECT_EQ(file.GetInt(L"S", L"j", i), 0);
    EXPECT_EQ(i, 12);
    // Status 0 means read, 1 that the text is not a usable value and 2 that the setting or its
    // category is missing. A failed conversion overwrites the 12 left in i with 0, so old contents
    // do not survive as a fallback.
    EXPECT_EQ(file.GetInt(L"S", L"k", i), 1);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(file.GetInt(L"S", L"big", i), 1);
    EXPECT_EQ(file.GetInt(L"S", L"none", i), 2);
    EXPECT_EQ(file.GetInt(L"X", L"i", i), 2);

    // Plain decimal texts and their neighbours, each read as the number stream reads it.
    const struct
    {
        const wchar_t* text;
        int status;
        // Compared only when the status is 0; in the failing rows it is a filler. The rows
        // 2147483647 and 2147483648 sit on either side of the 32-bit limit.
        std::int32_t value;
    } numbers[] = {{L"-7", 0, -7},           {L"-0", 0, 0},        {L"0042", 0, 42},      {L"999999999", 0, 999999999},
                   {L"2147483647", 0, 2147483647}, {L"-2147483648", 0, INT32_MIN}, {L"2147483648", 1, 0}, {L"-", 1, 0},
                   {L"+5", 0, 5},         {L"--5", 1, 0},       {L"", 1, 0}};
    for (const auto& number : numbers)
    {
        SettingsFile plain;
        ASSERT_TRUE(plain.SetString(L"S", L"n", number.text)) << number.text;
        std::int32_t read = -1;
        const int status = plain.GetInt(L"S", L"n", read);
        EXPECT_EQ(status, number.status) << number.text;
        if (number.status == 0)
        {
            EXPECT_EQ(read, number.value) << number.text;
        }
    }

    float f = -1;
    EXPECT_EQ(file.GetFloat(L"S", L"f", f), 0);
    EXPECT_EQ(f, 0.5f);
    EXPECT_EQ(file.GetFloat(L"S", L"k", f), 1);
    EXPECT_EQ(f, 0.0f);

    bool b = true;
    EXPECT_EQ(file.GetBool(L"S", L"t", b), 0);
    EXPECT_TRUE(b);
    // Matching is case-sensitive: True is an error and turns b to false, although it held true
    // before.
    EXPECT_EQ(file.GetBool(L"S", L"T", b), 1);
    EXPECT_FALSE(b);
    // Set back to true so that the false read next cannot be left over from the failed read.
    b = true;
    EXPECT_EQ(file.GetBool(L"S", L"fl", b), 0);
    EXPECT_FALSE(b);

    std::wstring s = L"x";
    EXPECT_EQ(file.GetString(L"S", L"none", s), 2);
    EXPECT_EQ(s, L"");

    struct FloatCase
    {
        float value;
        // Floats are stored with three significant digits, so precision is lost: a third becomes
        // 0.333 and 1234 becomes 1.23e+03, which reads back as 1230.
        const wchar_t* text;
    } floats[] = {{0.55f, L"0.55"}, {1.0f / 3.0f, L"0.333"}, {100.0f, L"100"}, {0.0f, L"0"}, {-2.5f, L"-2.5"}, {1234.0f, L"1.23e+03"}};
    for (const FloatCase& c : floats)
    {
        ASSERT_TRUE(file.SetFloat(L"F", L"v", c.value));
        file.GetString(L"F", L"v", s);
        EXPECT_EQ(s, c.text);
    }
    EXPECT_FALSE(file.SetString(L"S", L"x", static_cast<const wchar_t*>(nullptr)));
}

TEST(SettingsFileTest, SettersNotifyOnlyRealChanges)
{
    RecordingFile file;
    file.SetBool(L"c", L"k", true);
    // A new setting is created empty and then given its value, which is why one call raises added
    // before changed, after the category has been announced.
    EXPECT_EQ(file.recorder.log, (std::vector<std::wstring>{L"category added c", L"added c/k", L"changed c/k=true"}));
    file.recorder.log.clear();
    file.SetBool(L"c", L"k", true);
    // The new setting is already empty, so there is an added event but no changed event. The
    // repeated SetBool before it raises nothing.
    file.SetString(L"c", L"e", L"");
    EXPECT_EQ(file.recorder.log, (std::vector<std::wstring>{L"added c/e"}));

    file.recorder.log.clear();
    EXPECT_TRUE(file.RemoveSetting(L"c", L"k"));
    EXPECT_TRUE(file.RemoveSetting(L"c", L"e"));
    EXPECT_FALSE(file.RemoveSetting(L"c", L"e"));
    // Removing the last setting also removes its category, announced after the setting. The second
    // attempt on e returns false and adds no event.
    EXPECT_EQ(file.recorder.log, (std::vector<std::wstring>{L"removed c/k", L"removed c/e", L"category removed c"}));
    EXPECT_FALSE(file.HasCategory(L"c"));
}

TEST(SettingsFileTest, AssignRaisesExactlyTheDifferences)
{
    SettingsFile source;
    std::wistringstream in(L"[A]\nx=1\ny=2\n[B]\nz=3\n");
    ASSERT_TRUE(source.Parse(in));

    RecordingFile file;
    file.Assign(source);
    file.recorder.log.clear();

    // Differs from the assigned content in one value, so x and z must stay silent. Clearing and
    // refilling the document would raise events for them as well.
    SettingsFile changed = source;
    changed.SetString(L"A", L"y", L"5");
    file.Assign(changed);
    EXPECT_EQ(file.recorder.log, (std::vector<std::wstring>{L"changed A/y=5"}));

    file.recorder.log.clear();
    file.Assign(SettingsFile());
    // Each category is emptied before it is removed, and both levels go in sorted order.
    EXPECT_EQ(file.recorder.log, (std::vector<std::wstring>{L"removed A/x", L"removed A/y", L"category removed A", L"removed B/z", L"category removed B"}));

    file.recorder.log.clear();
    SettingsFile partial;
    // Set before m, yet its event comes last, because Assign walks the source in key order. Its
    // empty value raises added alone, while m also raises changed.
    partial.SetString(L"A", L"n", L"");
    partial.SetString(L"A", L"m", L"v");
    file.Assign(partial);
    EXPECT_EQ(file.recorder.log, (std::vector<std::wstring>{L"category added A", L"added A/m", L"changed A/m=v", L"added A/n"}));
}

TEST(SettingsFileTest, MergeEqualityAndCategoryRemoval)
{
    SettingsFile a, b;
    std::wistringstream ina(L"[x]\n"), inb(L"[y]\n");
    ASSERT_TRUE(a.Parse(ina));
    ASSERT_TRUE(b.Parse(inb));
    EXPECT_TRUE(a == b); // one empty category each

    a.SetString(L"S", L"k", L"1");
    EXPECT_FALSE(a == b);
    // Copies from a into b. The setting added to b afterwards does not reach a, so the two differ
    // again.
    a.MergeInto(b);
    b.SetString(L"S", L"other", L"2");
    std::wstring value;
    EXPECT_EQ(b.GetString(L"S", L"k", value), 0);
    EXPECT_EQ(value, L"1");
    EXPECT_FALSE(a == b);

    RecordingFile r;
    r.SetString(L"S", L"k", L"1");
    r.recorder.log.clear();
    EXPECT_TRUE(r.RemoveCategory(L"S"));
    EXPECT_FALSE(r.RemoveCategory(L"S"));
    // Removing a whole category raises neither setting events nor the category hook, unlike
    // removing its settings one by one. Code that relies on notifications does not hear of it.
    EXPECT_TRUE(r.recorder.log.empty());
    EXPECT_EQ(r.GetCategoryNames().size(), 0u);
}
