#pragma once

// The concert pitch a person can set, A4 in whole hertz: the one definition
// that the processor, its host parameter and the face's control share.
struct ReferenceRange final
{
    static constexpr float lowestHz = 410.0f;
    static constexpr float highestHz = 480.0f;
    static constexpr float defaultHz = 440.0f;
};
