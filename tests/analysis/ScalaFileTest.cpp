/*
 * Feeds scale files to ScalaFile, mostly as text in memory, and checks either the temperament that
 * comes out or the exact message of the refusal. A good scale yields twelve offsets in cents from
 * equal temperament, counted from the tonic. Most inputs are built by scaleWith, which spoils one
 * thing in an otherwise good scale, so a refusal can be put down to that one change. The last test
 * goes through real files on disk.
 */
#include "analysis/ScalaFile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
    ScalaFile::Result parse (const std::string& text, const juce::String& fileName = "scale.scl")
    {
        // The size is passed along with the data, so a NUL inside the text reaches the parser
        // instead of ending the input.
        return ScalaFile::parse (text.data(), text.size(), fileName);
    }

    // Twelve notes, the given one in place of the note k semitones up (1..12).
    std::string scaleWith (int k, const std::string& note, const std::string& count = "12")
    {
        std::string text = "A scale\n" + count + "\n";

        // No note has the number 0, so k = 0 gives the plain equal-tempered scale. The dot
        // matters: 100.0 is read as cents, while a number without one is a ratio.
        for (int i = 1; i <= 12; ++i)
            text += (i == k ? note : (i == 12 ? std::string ("2/1") : std::to_string (i * 100) + ".0")) + "\n";

        return text;
    }
}

// A file as people write them: comments anywhere, Windows line ends, ratios
// and cents mixed, text after the values, a description in Latin-1.
TEST (ScalaFile, ReadsTheNotesOfAScaleAsTheyAreWritten)
{
    // The twelfth note is a bare 2, which has no dot and so means the ratio 2/1, the octave. The
    // line after it would be refused as a note, so it also shows that reading stops at the count.
    const std::string scale = "! werck-like.scl\r\n"
                              "!\r\n"
                              "Caf\xe9 scale, mostly pure\r\n"
                              "  12   notes\r\n"
                              "! the notes\r\n"
                              " 256/243   limma\r\n"
                              "193.157\r\n"
                              "32/27\r\n"
                              "  5/4  pure third\r\n"
                              "4/3\r\n"
                              "1024/729\r\n"
                              "696.578\r\n"
                              "128/81\r\n"
                              "27/16\r\n"
                              "16/9\r\n"
                              "243/128 seventh\r\n"
                              "2\r\n"
                              "what follows the last note is not read\r\n";

    const auto read = parse (scale);
    ASSERT_TRUE (read.temperament.has_value()) << read.error;
    // The single Latin-1 byte e9 must come out as the same letter that UTF-8 writes in two bytes,
    // c3 a9.
    EXPECT_EQ (read.temperament->name, juce::String::fromUTF8 ("Caf\xc3\xa9 scale, mostly pure"));

    // Each offset is the note's cents less 100 for every semitone: 256/243 is 90.225 cents, so its
    // offset is -9.775. The tonic at index 0 is not written in the file, and the closing octave
    // has no offset of its own.
    const double expected[] = { 0.0, 1200.0 * std::log2 (256.0 / 243.0) - 100.0, 193.157 - 200.0, 1200.0 * std::log2 (32.0 / 27.0) - 300.0, 1200.0 * std::log2 (1.25) - 400.0, 1200.0 * std::log2 (4.0 / 3.0) - 500.0, 1200.0 * std::log2 (1024.0 / 729.0) - 600.0, 696.578 - 700.0, 1200.0 * std::log2 (128.0 / 81.0) - 800.0, 1200.0 * std::log2 (27.0 / 16.0) - 900.0, 1200.0 * std::log2 (16.0 / 9.0) - 1000.0, 1200.0 * std::log2 (243.0 / 128.0) - 1100.0 };

    for (size_t k = 0; k < 12; ++k)
        EXPECT_NEAR (read.temperament->offsets[k], expected[k], 1.0e-3) << k << " semitones up";
}

TEST (ScalaFile, AnEmptyDescriptionNamesTheScaleAfterItsFile)
{
    // The substr cuts the 11 characters of description and count off the ready-made scale, leaving
    // only its notes to go under a new header.
    const auto read = parse ("\n12\n" + scaleWith (0, "").substr (std::string ("A scale\n12\n").size()), "kirnberger 2.scl");
    ASSERT_TRUE (read.temperament.has_value()) << read.error;
    EXPECT_EQ (read.temperament->name, "kirnberger 2");

    const auto long_ = parse ("A description far longer than any header has room for, and then some more words\n12\n" + scaleWith (0, "").substr (std::string ("A scale\n12\n").size()));
    ASSERT_TRUE (long_.temperament.has_value());
    // A long description is cut to the limit, not refused.
    EXPECT_EQ (long_.temperament->name.length(), ScalaFile::largestNameLength);
}

// Each refused file leaves nothing behind but its message.
TEST (ScalaFile, RefusesWhatIsNotAScaleOfTwelveToTheOctave)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* error;
    };

    // Many rows would pass if read loosely: 4.0e2 is 400 cents, and the fraction past 2^53 is
    // almost exactly 5/4. Others show which check answers first: the NUL row also ends before its
    // first note, and the oversized one holds nothing but a comment. The tritave's 1902.0 is 1200
    // times log2 of 3, rounded to one decimal.
    const Case cases[] = {
        { "empty", "", "The file has no count of notes: it is not a scale file." },
        { "only comments", "! a.scl\n!\n", "The file has no count of notes: it is not a scale file." },
        { "a count that is not a number", "A scale\ntwelve\n", "The count of notes (\"twelve\") is not a whole number." },
        { "a negative count", "A scale\n-12\n", "The count of notes (\"-12\") is not a whole number." },
        { "seven notes", scaleWith (0, "", "7"), "The scale has 7 notes to the octave; the tuner takes scales of 12." },
        { "a count past any whole number", scaleWith (0, "", "99999999999999999999"), "The count of notes (\"99999999999999999999\") is not a whole number." },
        { "ends early", "A scale\n12\n100.0\n200.0\n", "The file ends before note 3 of 12." },
        { "a word for a note", scaleWith (4, "major third"), "Note 4 (\"major third\") is neither cents nor a ratio." },
        { "a zero denominator", scaleWith (4, "5/0"), "Note 4 (\"5/0\") is neither cents nor a ratio." },
        { "a negative ratio", scaleWith (4, "-5/4"), "Note 4 (\"-5/4\") is neither cents nor a ratio." },
        { "a ratio of zero", scaleWith (4, "0/4"), "Note 4 (\"0/4\") is neither cents nor a ratio." },
        { "two dots", scaleWith (4, "400.0.1"), "Note 4 (\"400.0.1\") is neither cents nor a ratio." },
        { "cents with an exponent", scaleWith (4, "4.0e2"), "Note 4 (\"4.0e2\") is neither cents nor a ratio." },
        { "too many digits", scaleWith (4, "400.0000000000001"), "Note 4 (\"400.0000000000001\") is neither cents nor a ratio." },
        { "a number past 2^53", scaleWith (4, "90071992547409930/72057594037927936"), "Note 4 (\"90071992547409930/72057594037927936\") is neither cents nor a ratio." },
        { "a tritave", scaleWith (12, "3/1"), "The scale repeats at 1902.0 cents, not at the octave (1200 cents)." },
        { "a stretched octave", scaleWith (12, "1200.5"), "The scale repeats at 1200.5 cents, not at the octave (1200 cents)." },
        { "a note far from its place", scaleWith (1, "150.1"), "Note 1 lies 50.1 cents from its equal-tempered pitch; the tuner takes at most 50." },
        { "notes out of order", scaleWith (2, "50.0"), "Note 2 lies -150.0 cents from its equal-tempered pitch; the tuner takes at most 50." },
        { "a NUL byte", std::string ("A scale\n12\n\0", 12), "The file is not text: it is not a scale file." },
        { "too large", std::string (ScalaFile::largestFileBytes + 1, '!'), "The file is larger than 64 KB: it is not a scale file." },
    };

    for (const auto& row : cases)
    {
        const auto result = parse (row.text);
        EXPECT_FALSE (result.temperament.has_value()) << row.name;
        EXPECT_EQ (result.error, row.error) << row.name;
    }

    // At the edge: 50 cents off is taken, as is a file of exactly 64 KB.
    EXPECT_TRUE (parse (scaleWith (1, "150.0")).temperament.has_value());
    // The padding follows the line end of the last note, where nothing is read any more, so only
    // the size of the file is put to the test.
    auto padded = scaleWith (0, "");
    padded += std::string (ScalaFile::largestFileBytes - padded.size(), ' ');
    EXPECT_TRUE (parse (padded).temperament.has_value());
}

TEST (ScalaFile, LoadRefusesAMissingOrHugeFileBeforeReadingIt)
{
    // createTempFile only picks an unused name, so the folder still has to be made.
    const auto folder = juce::File::createTempFile ("scala");
    ASSERT_TRUE (folder.createDirectory());

    EXPECT_EQ (ScalaFile::load (folder.getChildFile ("none.scl")).error, "The file cannot be found.");

    const auto huge = folder.getChildFile ("huge.scl");
    {
        // The stream's own scope flushes and closes it, so all 10 MB are on disk before load looks
        // at the file.
        juce::FileOutputStream out (huge);
        out.writeRepeatedByte ('!', 10 * 1024 * 1024);
    }
    EXPECT_EQ (ScalaFile::load (huge).error, "The file is larger than 64 KB: it is not a scale file.");

    const auto good = folder.getChildFile ("good.scl");
    good.replaceWithText (scaleWith (7, "3/2"));
    const auto read = ScalaFile::load (good);
    ASSERT_TRUE (read.temperament.has_value()) << read.error;
    // 3/2 is 701.955 cents, which is 1.955 above the seventh semitone.
    EXPECT_NEAR (read.temperament->offsets[7], 1.955, 1.0e-3);

    folder.deleteRecursively();
}
