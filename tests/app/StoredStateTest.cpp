#include "app/StoredState.h"

#include <gtest/gtest.h>

TEST (StoredState, RoundTripsTheFrameworksEncoding)
{
    const juce::uint8 bytes[] = { 0x00, 0x00, 0xdc, 0x43, 0x01 };
    const juce::MemoryBlock original (bytes, sizeof (bytes));

    EXPECT_EQ (decodeStoredState (original.toBase64Encoding()), original);
}

TEST (StoredState, DamagedOrHostileTextDecodesToNothing)
{
    const juce::MemoryBlock fiveBytes ("abcde", 5);
    const auto good = fiveBytes.toBase64Encoding();
    const auto payload = good.fromFirstOccurrenceOf (".", false, false);

    for (const auto* text : { "", "not base64 at all", ".", "0.", "-5.AAAA", "5x.AAAA", "12345678901.AAAA" })
        EXPECT_TRUE (decodeStoredState (text).isEmpty()) << text;

    // Found by fuzzing: a UTF-8 sequence cut short by the end of the text made
    // the decoder read past it.
    EXPECT_TRUE (decodeStoredState (juce::String::fromUTF8 ("5...$\xce\xbc#\xda", 9)).isEmpty());

    // A size prefix far beyond what the text holds must not be believed.
    EXPECT_TRUE (decodeStoredState ("999999999." + payload).isEmpty());
    EXPECT_TRUE (decodeStoredState ("6." + payload).isEmpty());
    EXPECT_EQ (decodeStoredState ("5." + payload), fiveBytes);
}
